#pragma once

#include "library/base/qel-onlypointer.h"

class QEL_MessageBlock;
class QEL_ReturnChannel;

// One connection between two programs: the portal, its receiving service
// thread, requests and their answers. Declared here with the operations that
// the return channels and the serialisable proxy handler of a connection call
// back; the communicator itself implements them together with its service
// loop and requests.
//
// Shared through std::shared_ptr like every service, so that a return channel
// can observe its communicator with a std::weak_ptr.
class QEL_PortalCommunicator {
public:
    virtual ~QEL_PortalCommunicator();

    // Frames a message onto the connection without waiting for an answer.
    virtual void postMessage(QEL_MessageBlock& message) = 0;
    // The return channel of the request being handled, or an empty pointer.
    virtual QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel() = 0;
    // Called by a return channel whose answer could not be sent.
    virtual void onResponseFailure() = 0;

protected:
    QEL_PortalCommunicator() = default;
    QEL_PortalCommunicator(const QEL_PortalCommunicator&) = delete;
    QEL_PortalCommunicator& operator=(const QEL_PortalCommunicator&) = delete;
};
