/*
 * Passes each performance message to the association that serves the connection. The association's
 * name is searched for once and kept in mName, but the association itself is looked up again for
 * each message, so the handler holds no reference to it.
 */
#include "dravik/processadmin/qel-progresshandler.h"

#include "common/messages/qel-performancemessage.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/thread/qel-defaulttrace.h"

// Leaves the connection empty; handleMessage then raises VQM9203E.
QEL_ProgressHandler::QEL_ProgressHandler() = default;

QEL_ProgressHandler::QEL_ProgressHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : mpcConnection(pcConnection)
{}

QEL_ProgressHandler::~QEL_ProgressHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_ProgressHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_ProgressHandler::handleMessage");
    // The locked pointer keeps the connection alive until the call returns.
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    const QEL_PerformanceMessage& sample = QEL_PerformanceMessage::asPerformanceMessage(*message);
    // While none of the four names is found, mName stays empty and the next message repeats the
    // search. The loop does not stop at a match, so with both backup and archive present the name
    // becomes archive.
    if (mName.isEmpty()) {
        for (const char16_t* name : {u"backup", u"restore", u"archive", u"retrieve"}) {
            if (pcConnection->getAssociation(QEL_WString(name))) {
                mName = QEL_WString(name);
            }
        }
    }
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        QEL_VornProcessServiceAssociation::from(pcConnection->getAssociation(mName));
    if (!pcAssociation) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    pcAssociation->progress(sample);
    return QEL_OnlyPointer<QEL_Serializable>();
}
