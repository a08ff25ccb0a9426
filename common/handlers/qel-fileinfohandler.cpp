/*
 * Passes one file information message on to two places: the data mover and the process-wide
 * setting of the fake restore allocator. The null check, the class check and the data mover check
 * all come before the first store, so a message that fails one of them changes neither place.
 */
#include "common/handlers/qel-fileinfohandler.h"

#include "common/messages/qel-fileinformationmessage.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

QEL_FileInfoHandler::QEL_FileInfoHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                         QEL_DataMover& dataMover)
    : QEL_VornHandler(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

QEL_FileInfoHandler::~QEL_FileInfoHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_FileInfoHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_FileInfoHandler::handleMessage");
    if (message.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    const QEL_FileInformationMessage& information = QEL_FileInformationMessage::asFileInformationMessage(*message);
    // Holds the data mover for the rest of the call; the handler itself keeps only a weak
    // reference, which yields null once the data mover is gone.
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (dataMover.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    dataMover->setFileInformation(information);
    QEL_FakeRestoreDataBlockAllocator::setFileInformation(information);
    return QEL_OnlyPointer<QEL_Serializable>();
}
