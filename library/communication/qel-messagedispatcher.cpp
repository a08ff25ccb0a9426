/*
 * Turns one frame from a portal into one handler call. A block is filled from the portal and
 * checked for a read error, then its version and header are read for the type, the handler is
 * looked up, and the block is rewound and handed over. The state is set before each stage and not
 * reset on a throw, so it still shows afterwards how far the message got.
 */
#include "library/communication/qel-messagedispatcher.h"

#include <string>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messageheader.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-messageversion.h"
#include "library/communication/qel-missinghandlerexception.h"
#include "library/thread/qel-defaulttrace.h"

QEL_MessageDispatcher::QEL_MessageDispatcher() : mState(WAITING), mCurrentType(-1) {}

QEL_MessageDispatcher::~QEL_MessageDispatcher() = default;

void QEL_MessageDispatcher::registerHandler(QEL_OnlyPointer<QEL_MessageHandler> handler)
{
    const int32_t key = handler->getKey();
    if (mHandlers.count(key) != 0) {
        // The offered handler goes with its holder.
        const std::string text = "handler with key " + std::to_string(key) + " allready registered";
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), text.c_str()));
    }
    mHandlers.emplace(key, std::unique_ptr<QEL_MessageHandler>(handler.release()));
}

int32_t QEL_MessageDispatcher::receive(const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    mState = WAITING;
    QEL_MessageBlock block(u"message");
    block.clearError();
    block.readAtLeast(pcPortal);
    QEL_WString errorText;
    if (block.takeError(errorText) != 0) {
        throw QEL_MessageStreamException(errorText);
    }
    mState = RECEIVED;
    return dispatch(block, pcPortal);
}

// A handler can call this again for a message inside its message, as the request handler does;
// state and current type then describe the inner message.
int32_t QEL_MessageDispatcher::dispatch(QEL_MessageBlock& block, const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    mState = READING_HEADER;
    QEL_MessageVersion version;
    block.readPart(version);
    QEL_MessageHeader header;
    block.readPart(header);
    mCurrentType = header.getType();
    QEL_TRACE(COMM_MAX, "dispatching message of type " << mCurrentType);
    const auto found = mHandlers.find(mCurrentType);
    if (found == mHandlers.end()) {
        throw QEL_MissingHandlerException(mCurrentType, __FILE__, __LINE__);
    }
    block.rewind();
    // A reference to the handler itself, not to its map entry: a handler may register others while
    // it runs, and a rehash would invalidate the iterator.
    QEL_MessageHandler& handler = *found->second;
    handler.setPortal(pcPortal.get());
    mState = HANDLING;
    const int32_t result = handler.handle(block);
    mState = HANDLED;
    return result;
}
