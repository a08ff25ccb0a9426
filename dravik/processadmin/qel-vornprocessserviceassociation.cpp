/*
 * Keeps the link between requests sent to a client and the callers waiting for the answers.
 * Sending registers the association with its connection under a new handle and, where a caller
 * waits, stores that caller's return channel under the same handle; taking the channel or
 * releasing the request ends the registration. The lock guards the channel map and the weak
 * connection pointer. The message handlers do nothing here, except that information texts go to
 * the controller's listener.
 */
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"

#include "common/messages/numbered/infomessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/profiles/qel-initmessage.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-mutexlock.h"

QEL_VornProcessServiceAssociation::QEL_VornProcessServiceAssociation() = default;

QEL_VornProcessServiceAssociation::QEL_VornProcessServiceAssociation(const ControlerPtr& pcControler)
    : mpcControler(pcControler)
{
    // Without a controller the listener stays null, getName returns an empty string and info drops
    // its texts.
    if (mpcControler) {
        mpListener = mpcControler->createActivityListener();
    }
}

QEL_VornProcessServiceAssociation::~QEL_VornProcessServiceAssociation()
{
    // Each waiting client hears VQM9302E from its channel's end.
    try {
        for (;;) {
            QEL_OnlyPointer<QEL_ReturnChannel> channel;
            {
                QEL_MutexLock lock(&mLock);
                if (mReturnChannels.empty()) {
                    break;
                }
                // Moved out under the lock but destroyed at the end of the loop pass, after the
                // inner block has released it, so the channel's closing answer is not sent with
                // the lock held.
                channel = std::move(mReturnChannels.begin()->second);
                mReturnChannels.erase(mReturnChannels.begin());
            }
        }
    } catch (const QEL_Exception&) {
    }
    mpListener = static_cast<QEL_VornProcessServiceAssociationActivityListener*>(nullptr);
}

QEL_WString QEL_VornProcessServiceAssociation::getName()
{
    return mpcControler ? mpcControler->getName() : QEL_WString();
}

void QEL_VornProcessServiceAssociation::setConnection(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
{
    QEL_MutexLock lock(&mLock);
    mpcConnection = pcConnection;
}

// The channel is passed by value, so a handler that does not override this one lets it end
// unanswered on return.
void QEL_VornProcessServiceAssociation::init(const QEL_InitMessage& /*message*/,
                                             QEL_OnlyPointer<QEL_ReturnChannel> /*channel*/)
{}

void QEL_VornProcessServiceAssociation::serviceResponse(const QEL_ServiceResponseMessage& /*message*/) {}

void QEL_VornProcessServiceAssociation::serviceDone(const QEL_ServiceDoneMessage& /*message*/) {}

void QEL_VornProcessServiceAssociation::serviceStarted(const QEL_ServiceStartedMessage& /*message*/) {}

void QEL_VornProcessServiceAssociation::progress(const QEL_PerformanceMessage& /*message*/) {}

void QEL_VornProcessServiceAssociation::info(const InfoMessage& message)
{
    if (mpListener.get() == nullptr) {
        return;
    }
    try {
        mpListener->onInfo(message.getInfoText());
    } catch (const QEL_Exception&) {
        // A listener's failure never ends the client's connection.
    }
}

void QEL_VornProcessServiceAssociation::sessionState(const QEL_ZarnSessionStateMessage& /*message*/,
                                                     QEL_OnlyPointer<QEL_ReturnChannel> /*channel*/)
{}

void QEL_VornProcessServiceAssociation::incrementVersion(const QEL_IncrementVersionMessage& /*message*/,
                                                         QEL_OnlyPointer<QEL_ReturnChannel> /*channel*/)
{}

void QEL_VornProcessServiceAssociation::sessionError(uint32_t /*handle*/) {}

uint32_t QEL_VornProcessServiceAssociation::sendRequest(QEL_OnlyPointer<QEL_ServiceMessage> pMessage)
{
    // The strong pointer keeps the connection alive until the message is posted, even if its other
    // owners let go meanwhile.
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = getConnection();
    if (!pcConnection) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Registered before posting, so the handle is known when the client's answer arrives.
    // shared_from_this needs this object to be owned by a shared_ptr already, which rules out a
    // call from a constructor.
    const uint32_t handle = pcConnection->registerRequest(shared_from_this());
    // Only a service response carries the handle to the client; other messages go out without it.
    if (auto* pResponse = dynamic_cast<QEL_ServiceResponseMessage*>(pMessage.get())) {
        // The response takes the number over.
        pResponse->setAttachment(new QEL_Number(handle));
    }
    try {
        pcConnection->postSerializable(pMessage.get());
    } catch (...) {
        // A message that was not posted gets no answer, so its registration is withdrawn before
        // the error goes on.
        pcConnection->unregisterRequest(handle);
        throw;
    }
    return handle;
}

uint32_t QEL_VornProcessServiceAssociation::sendRequest(QEL_OnlyPointer<QEL_ServiceMessage> pMessage,
                                                        QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    // Held across the send and the store: an answer that arrives at once on another thread waits
    // in takeReturnChannel until the channel is in the map. If the send throws, nothing is stored.
    QEL_MutexLock lock(&mLock);
    const uint32_t handle = sendRequest(std::move(pMessage));
    mReturnChannels[handle] = std::move(channel);
    return handle;
}

QEL_OnlyPointer<QEL_ReturnChannel> QEL_VornProcessServiceAssociation::takeReturnChannel(uint32_t handle)
{
    QEL_MutexLock lock(&mLock);
    // Stays empty for an unknown handle or one already taken, so a second call with the same
    // handle returns no channel. The registration is withdrawn in either case.
    QEL_OnlyPointer<QEL_ReturnChannel> channel;
    const auto found = mReturnChannels.find(handle);
    if (found != mReturnChannels.end()) {
        channel = std::move(found->second);
        mReturnChannels.erase(found);
    }
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (pcConnection) {
        pcConnection->unregisterRequest(handle);
    }
    return channel;
}

void QEL_VornProcessServiceAssociation::releaseRequest(uint32_t handle)
{
    // Ends only the registration; a channel stored under the handle stays in the map until it is
    // taken or the association is destroyed.
    QEL_MutexLock lock(&mLock);
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = mpcConnection.lock();
    if (pcConnection) {
        pcConnection->unregisterRequest(handle);
    }
}

std::shared_ptr<QEL_VornProcessConnection> QEL_VornProcessServiceAssociation::getConnection()
{
    QEL_MutexLock lock(&mLock);
    // Null when no connection was set or it is already gone; the association itself does not keep
    // it alive.
    return mpcConnection.lock();
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_VornProcessServiceAssociation::from(
    const QEL_VornProcessConnection::AssociationPtr& pcEntry)
{
    if (!pcEntry) {
        return std::shared_ptr<QEL_VornProcessServiceAssociation>();
    }
    // Shares ownership with the entry while pointing at the converted object, so the result keeps
    // the entry alive without a second reference count.
    return std::shared_ptr<QEL_VornProcessServiceAssociation>(pcEntry, pcEntry->asVornProcessServiceAssociation());
}
