/*
 * Keeps a client's associations in two maps, deals with failures and shuts the connection down.
 * addAssociation and registerRequest fill the maps, the lookups hand out shared pointers that stay
 * valid after the lock is gone, and dropAssociations empties both when the remote filter changes
 * or the connection ends. handleError tries to answer the sender first and falls back to logging
 * and closing, while a connection failure goes straight to close.
 */
#include "dravik/acceptor/qel-vornprocessconnection.h"

#include <utility>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-remotelogwriter.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

QEL_VornProcessConnection::Association::~Association() = default;

QEL_VornProcessConnection::QEL_VornProcessConnection(const QEL_CountedPointer<QEL_Portal>& pcPortal, uint32_t peerUid)
    : QEL_PortalCommunicator(pcPortal),
      mPeerUid(peerUid)
{}

QEL_VornProcessConnection::~QEL_VornProcessConnection()
{
    // Runs in the destructor body, while the mutexes and maps still exist for associations that
    // withdraw handles as they end.
    dropAssociations();
}

void QEL_VornProcessConnection::addAssociation(const AssociationPtr& pcAssociation)
{
    QEL_TRACE(EXTENDED, "QEL_VornProcessConnection::addAssociation");
    // Done before the name is entered, so whoever finds the association by name sees its
    // connection already set. weak_from_this yields nothing until a shared_ptr owns this object,
    // so a call from the constructor would set an empty connection.
    pcAssociation->setConnection(std::static_pointer_cast<QEL_VornProcessConnection>(weak_from_this().lock()));
    const QEL_WString name = pcAssociation->getName();
    AssociationPtr pcReplaced;
    {
        QEL_MutexLock lock(&mNameLock);
        // A new name gets an empty slot here, so pcReplaced stays empty and nothing is let go.
        AssociationPtr& slot = mByName[name];
        pcReplaced = std::move(slot);
        slot = pcAssociation;
    }
    // The replaced association ends here, outside the lock, when nothing
    // else holds it.
}

QEL_VornProcessConnection::AssociationPtr QEL_VornProcessConnection::getAssociation(const QEL_WString& name)
{
    QEL_MutexLock lock(&mNameLock);
    const auto found = mByName.find(name);
    return found == mByName.end() ? AssociationPtr() : found->second;
}

uint32_t QEL_VornProcessConnection::registerRequest(const AssociationPtr& pcAssociation)
{
    QEL_MutexLock lock(&mRequestLock);
    // The counter is not set back by unregisterRequest or dropAssociations: after 0 and 1 are
    // handed out and withdrawn, the next request gets 2.
    const uint32_t handle = mNextHandle++;
    mByHandle[handle] = pcAssociation;
    return handle;
}

bool QEL_VornProcessConnection::unregisterRequest(uint32_t handle)
{
    QEL_MutexLock lock(&mRequestLock);
    return mByHandle.erase(handle) != 0;
}

QEL_VornProcessConnection::AssociationPtr QEL_VornProcessConnection::getAssociation(uint32_t handle)
{
    QEL_MutexLock lock(&mRequestLock);
    const auto found = mByHandle.find(handle);
    return found == mByHandle.end() ? AssociationPtr() : found->second.lock();
}

void QEL_VornProcessConnection::close()
{
    QEL_TRACE(EXTENDED, "QEL_VornProcessConnection::close()");
    shutdown();
}

void QEL_VornProcessConnection::handleError(const QEL_Exception& exception, bool inHandler)
{
    QEL_TRACE(DRAVIK_MIN, "void QEL_VornProcessConnection::handleError");
    QEL_TRACE(DRAVIK_MIN, "inHandler=" << inHandler);
    // Returns early only when the answer was sent; a missing channel or a QEL_Exception from
    // sendError goes on to the logs and the close below.
    if (inHandler) {
        try {
            QEL_OnlyPointer<QEL_ReturnChannel> channel = takeReturnChannel();
            if (channel.get() != nullptr) {
                channel->sendError(exception.getMessage());
                return;
            }
            QEL_TRACE(DRAVIK_MIN, "no return channel for exception - will close socket");
        } catch (const QEL_Exception& failure) {
            QEL_TRACE(DRAVIK_MIN, "answer not sent: " << failure.getMessage().toAscii().data());
        }
    }
    const QEL_MsgString message = exception.getMessage();
    // A QEL_Exception from a log is absorbed so that the connection still gets closed; if the
    // local log throws, the peer's log is skipped.
    try {
        const std::shared_ptr<QEL_LogWriter> pcLocal = getLogWriter();
        if (pcLocal) {
            QEL_WString text = message.getText();
            text += u"\n";
            text += QEL_WString(QEL_StackTraceMark::getCallStack());
            pcLocal->log(QEL_MsgString(message.getNumber(), text, nullptr));
        }
        const std::shared_ptr<QEL_RemoteLogWriter> pcRemote = getRemoteLogWriter();
        if (pcRemote) {
            pcRemote->log(message);
        }
    } catch (const QEL_Exception& failure) {
        QEL_TRACE(DRAVIK_MIN, "error not logged: " << failure.getMessage().toAscii().data());
    }
    try {
        // True means the callback has taken over, so close is skipped; false or a QEL_Exception
        // leads to close.
        if (invokeShutdownCallback()) {
            return;
        }
    } catch (const QEL_Exception& failure) {
        QEL_TRACE(DRAVIK_MIN, "shutdown callback failed: " << failure.getMessage().toAscii().data());
    }
    close();
}

void QEL_VornProcessConnection::handleConnectionFailure(const QEL_Exception& exception)
{
    QEL_TRACE(EXTENDED,
              "QEL_VornProcessConnection::handleConnectionFailure: " << exception.getMessage().toAscii().data());
    close();
}

void QEL_VornProcessConnection::onResponseFailure()
{
    QEL_TRACE(DRAVIK_MIN, "Failed to respond to a message received from VORN:\n"
                              << QEL_StackTraceMark::getCallStack().data());
    // Nothing more leaves this connection; what arrives is still read.
    applyMessageFilter(
        new DefaultAllowedMessageFilter(QEL_MsgString(9319, "ABORT_OPERATION"), std::vector<QEL_WString>(),
                                        std::vector<int32_t>(), DefaultAllowedMessageFilter::STOP_SENDING),
        true);
}

void QEL_VornProcessConnection::onRemoteMessageFilterChanged(QEL_OnlyPointer<AllowedMessageFilter> filter)
{
    QEL_TRACE(EXTENDED, "QEL_VornProcessConnection::onRemoteMessageFilterChanged");
    // Ownership came with the parameter, so the filter is deleted here; its content plays no part
    // in the drop.
    delete filter.release();
    dropAssociations();
}

void QEL_VornProcessConnection::dropAssociations()
{
    HandleMap byHandle;
    NameMap byName;
    {
        QEL_MutexLock lock(&mRequestLock);
        byHandle.swap(mByHandle);
    }
    {
        QEL_MutexLock lock(&mNameLock);
        byName.swap(mByName);
    }
    // The associations end here, outside both locks: an ending association
    // may still withdraw its handles.
}
