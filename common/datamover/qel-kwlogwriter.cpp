/*
 * Wraps each text given to write in a new InfoMessage and posts it through the shared connector,
 * while the information and plain-text methods have empty bodies.
 */
#include "common/datamover/qel-kwlogwriter.h"

#include "common/messages/numbered/infomessage.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"

QEL_KWLogWriter::QEL_KWLogWriter(const QEL_WString& prefix, int32_t severityOffset,
                                 const std::shared_ptr<QEL_DravikConnector>& pcConnector)
    : QEL_LogWriter(prefix, static_cast<uint64_t>(severityOffset)),
      mpcConnector(pcConnector)
{}

QEL_KWLogWriter::~QEL_KWLogWriter() = default;

void QEL_KWLogWriter::info(const QEL_MsgString& /*message*/) {}

void QEL_KWLogWriter::print(const QEL_WString& /*text*/) {}

void QEL_KWLogWriter::printSecondary(const QEL_WString& /*text*/) {}

QEL_CString QEL_KWLogWriter::getType()
{
    return QEL_CString("Keelwise");
}

void QEL_KWLogWriter::write(const QEL_WString& text)
{
    // The constructor accepts an empty connector pointer; it is noticed only here, when the first
    // text is written, and raises VQM9203E.
    if (!mpcConnector) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    InfoMessage message;
    message.setInfoText(text);
    mpcConnector->postMessage(message);
}
