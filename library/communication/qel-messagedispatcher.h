#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-portal.h"

class QEL_MessageBlock;

// Takes one frame at a time from a portal, reads the message's header and
// hands the block to the handler registered for the message type.
//
// The state tells how far the current message got, so that a caller can tell
// a failure of a handler (3) from one before any handler ran: 0 waiting for a
// frame, 1 frame received, 2 header being read, 3 handler running, 4 handler
// returned.
//
// Threading: receive and dispatch run on the connection's receiving thread;
// handlers are registered before it receives or by a handler on that thread.
// The dispatcher itself takes no lock.
class QEL_MessageDispatcher {
public:
    static constexpr int32_t WAITING = 0;
    static constexpr int32_t RECEIVED = 1;
    static constexpr int32_t READING_HEADER = 2;
    static constexpr int32_t HANDLING = 3;
    static constexpr int32_t HANDLED = 4;

    QEL_MessageDispatcher();
    virtual ~QEL_MessageDispatcher();
    QEL_MessageDispatcher(const QEL_MessageDispatcher&) = delete;
    QEL_MessageDispatcher& operator=(const QEL_MessageDispatcher&) = delete;

    // Takes ownership. A second handler for a type raises
    // QEL_IllegalStateException VQM9211E; the first stays, the second is
    // destroyed.
    void registerHandler(QEL_OnlyPointer<QEL_MessageHandler> handler);
    // One frame, then dispatch; returns the handler's result. A broken frame
    // raises QEL_MessageStreamException.
    virtual int32_t receive(const QEL_CountedPointer<QEL_Portal>& pcPortal);
    // A type without handler raises QEL_MissingHandlerException VQM9209E.
    virtual int32_t dispatch(QEL_MessageBlock& block, const QEL_CountedPointer<QEL_Portal>& pcPortal);

    int32_t getState() const { return mState; }
    int32_t getCurrentType() const { return mCurrentType; }

private:
    std::unordered_map<int32_t, std::unique_ptr<QEL_MessageHandler>> mHandlers;
    int32_t mState;
    int32_t mCurrentType;
};
