/*
 * Runs an inquiry through the data mover's current session factory and sends the result back as a
 * single object. The inquiry runs inside handleMessage, so the calling thread is busy until it has
 * finished. Message, data mover, factory and result are each checked before use, and the send is
 * the last step, so a failure before it leaves the request without a result.
 */
#include "common/handlers/qel-inquirehandler.h"

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

}  // namespace

QEL_InquireHandler::QEL_InquireHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                       QEL_DataMover& dataMover)
    : QEL_VornHandler(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

QEL_InquireHandler::~QEL_InquireHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_InquireHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(COMM_MIN, "QEL_InquireHandler::handleMessage(poMessage)");
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (message.get() == nullptr) {
        gone(__LINE__);
    }
    const QEL_InquireMessage& request = QEL_InquireMessage::asInquireMessage(*message);
    if (dataMover.get() == nullptr) {
        gone(__LINE__);
    }
    // Fetched anew for each request, so an inquiry uses the factory that is current at that
    // moment; the local pointer is kept until the result has been sent.
    QEL_DataMover::SessionFactoryPtr factory = dataMover->getSessionFactory();
    if (factory.get() == nullptr) {
        gone(__LINE__);
    }
    QEL_OnlyPointer<QEL_InquiredMessage> result = factory->doInquire(request);
    if (result.get() == nullptr) {
        gone(__LINE__);
    }
    // The result goes out here by reference and is still owned by this method; the null return
    // below means there is no second reply.
    sendObject(*result);
    return QEL_OnlyPointer<QEL_Serializable>();
}
