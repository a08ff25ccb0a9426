/*
 * Runs both ends of a message connection over one portal. The service thread receives frames
 * through the dispatcher: requests are unwrapped, dispatched again and answered through a return
 * channel, while responses are matched by handle to the waiting sender. Senders go through post,
 * where the current filter may refuse the message; sendMessage then waits for the answer. Frames
 * posted by the service thread may be gathered or left to a busy sender, so that it can go on
 * reading. When the loop ends, waiting requests get an error, reading stops and the shutdown
 * callback runs. mStateLock guards filter and portal, mSendLock the waiting frames.
 */
#include "library/communication/qel-portalcommunicator.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-missinghandlerexception.h"
#include "library/communication/qel-remotelogwriter.h"
#include "library/communication/qel-responseexception.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-serializableproxyhandler.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

// Condition waits of requests.
constexpr uint32_t WAIT_TRACE = 0x28000;

// Collects the bytes of one frame, so that it can be written later as a whole.
class FrameBytes : public QEL_Portal {
public:
    // A memory portal has nothing to read, so an attempt fails instead of waiting.
    void read(void* /*pBuffer*/, size_t /*size*/, int32_t /*timeout*/) override
    {
        throw QEL_InterruptedException(__FILE__, __LINE__);
    }
    void write(const void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        mBytes.append(static_cast<const char*>(pBuffer), size);
    }
    void stop(int32_t /*how*/) override {}
    std::string take() { return std::move(mBytes); }

private:
    std::string mBytes;
};

[[noreturn]] void raiseIllegalState(const char* pCondition, int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, pCondition));
}

QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}

// For the "ignored" traces of failures that must not stop an ending.
void traceIgnored(const QEL_Exception& exception)
{
    QEL_TRACE(TRACE_ALL, narrow(exception.getMessage()).data() << " ignored.");
}

void traceIgnoredUnknown()
{
    QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
}

QEL_UnknownException unknownException(const QEL_WString& text, int32_t line)
{
    return QEL_UnknownException(QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), line, narrow(text).data()));
}

QEL_MsgString connectionEnded()
{
    return QEL_MsgString(9300, "VQM9300E");
}

// The helpers and filters are never assigned; assigning one to itself is
// harmless and does nothing.
template <class T>
T& refuseUnlessSelf(T& self, const T& other, int32_t line)
{
    if (&other != &self) {
        raiseIllegalAccess(__FILE__, line);
    }
    return self;
}

template <class T>
T& castFilter(QEL_Serializable& object, const char16_t* pExpected, int32_t line)
{
    T* pCast = object.isInstanceOf(QEL_WString(pExpected)) ? dynamic_cast<T*>(&object) : nullptr;
    if (pCast == nullptr) {
        throw QEL_IllegalParameterException(object.getClassName(), QEL_WString(pExpected), __FILE__, line);
    }
    return *pCast;
}

template <class T>
QEL_OnlyPointer<T> takeFilter(QEL_OnlyPointer<QEL_Serializable>& owned, const char16_t* pExpected, int32_t line)
{
    if (owned.get() == nullptr) {
        return QEL_OnlyPointer<T>();
    }
    // The cast comes before the release: if it raises, owned still holds the object and destroys
    // it. A null pointer was answered above with an empty one, not with an exception.
    T& cast = castFilter<T>(*owned, pExpected, line);
    owned.release();
    return QEL_OnlyPointer<T>(&cast);
}

}  // namespace

const char* const QEL_PortalCommunicator::DEFAULT_PHASE = "TIMEOUT_<PHASE>";

namespace {

// One limit for all communicators of the process, atomic so that it can be changed while others
// send. post reads it anew for each frame, so a change takes effect with the next post.
std::atomic<int32_t> writeTimeLimit{QEL_PortalCommunicator::DEFAULT_WRITE_TIME_LIMIT};

}  // namespace

void QEL_PortalCommunicator::setWriteTimeLimit(int32_t seconds)
{
    writeTimeLimit = seconds;
}

int32_t QEL_PortalCommunicator::getWriteTimeLimit()
{
    return writeTimeLimit.load();
}

QEL_PortalCommunicator::Attachment::~Attachment() = default;

QEL_PortalCommunicator::ShutdownCallback::~ShutdownCallback() = default;

// --- Construction and destruction ------------------------------------------------

QEL_PortalCommunicator::QEL_PortalCommunicator(const QEL_CountedPointer<QEL_Portal>& pcPortal)
    : QEL_Service(std::make_shared<QEL_ThreadServicePolicy>()),
      mpcPortal(pcPortal),
      mNextHandle(1),
      mpResponseHandler(nullptr),
      mpRequestHandler(nullptr),
      mpSerializableHandler(nullptr),
      mpcLogWriter(std::make_shared<QEL_LogWriter>()),
      mpcRemoteLogWriter(std::make_shared<QEL_RemoteLogWriter>(this))
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, COMM_MAX);
    try {
        // The dispatcher owns the handlers. The raw members stay valid beside it because it has no
        // way to drop a handler before it is destroyed itself.
        mpResponseHandler = new ResponseMessageHandler();
        mDispatcher.registerHandler(mpResponseHandler);
        mpRequestHandler = new SendedMessageHandler(this);
        mDispatcher.registerHandler(mpRequestHandler);
        mpSerializableHandler = new QEL_SerializableProxyHandler(this);
        mDispatcher.registerHandler(mpSerializableHandler);
        mDispatcher.registerHandler(new QEL_RemoteLogWriter::LogMessageHandler(this));
        mDispatcher.registerHandler(new SyncHandler());
        mpSerializableHandler->registerHandler(QEL_WString(AllowedMessageFilter::kClassName),
                                               new AllowedMessageHandler(this));
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
}

// The remote writer is handed out as a shared pointer and may outlive this object, to which it was
// given a plain pointer; detach must cut that link first.
QEL_PortalCommunicator::~QEL_PortalCommunicator()
{
    // Records logged from now on go to the remote writer's fallback.
    mpcRemoteLogWriter->detach();
}

// --- Service loop ----------------------------------------------------------------

void QEL_PortalCommunicator::runThread()
{
    serviceLoop();
}

void QEL_PortalCommunicator::serviceLoop()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, COMM_MAX);
    // Set before the first round: post and sendMessage compare against it to recognise calls made
    // from within a handler.
    mServiceThread = std::this_thread::get_id();
    try {
        while (runOnce()) {
        }
    } catch (...) {
        // Only a stop ends the loop; whatever ended it otherwise ends it too.
    }
    QEL_TRACE(TRACE_ALL, "terminating QEL_PortalCommunicator");
    // The steps of the ending are guarded one by one, so that a failure in one does not keep the
    // next from running. Waiting senders come first, since no more answers will be read for them.
    try {
        endPendingRequests();
    } catch (const QEL_Exception& exception) {
        traceIgnored(exception);
    } catch (...) {
        traceIgnoredUnknown();
    }
    // This call ends the read direction alone; a callback can still post if nothing else has
    // closed the write side.
    stopPortal(QEL_Portal::CAN_READ);
    try {
        invokeShutdownCallback();
    } catch (const QEL_Exception& exception) {
        traceIgnored(exception);
    } catch (...) {
        traceIgnoredUnknown();
    }
}

bool QEL_PortalCommunicator::run()
{
    try {
        dispatchNext();
    } catch (...) {
        // Failures were reported to the hooks; the loop goes on.
    }
    return true;
}

bool QEL_PortalCommunicator::handleException(QEL_Exception& /*exception*/)
{
    return true;
}

// Tells a failing handler from a message that could not be read. For a request the dispatcher is
// already HANDLING while the wrapper is still being read, so the request handler's own state
// decides: READING gives false, HANDLING true. With that state at IDLE the message was no request,
// or its channel was taken, and the dispatcher's state counts. It must be asked before
// dispatchNext takes the channel, which sets the state back to IDLE.
bool QEL_PortalCommunicator::isFailureInHandler()
{
    const int32_t requestState = mpRequestHandler->getState();
    if (requestState != SendedMessageHandler::IDLE) {
        return requestState == SendedMessageHandler::HANDLING;
    }
    return mDispatcher.getState() == QEL_MessageDispatcher::HANDLING;
}

// Kind 1 means the stream itself is broken and goes to handleConnectionFailure; the kinds 2 to 4
// go to handleError. While stopping nothing is reported, because a broken read is then the natural
// result of closing the portal.
void QEL_PortalCommunicator::reportFailure(int32_t failureKind, const QEL_Exception& exception, bool inHandler)
{
    if (isInState(STOPPING)) {
        return;
    }
    QEL_StackTraceMark mark(QEL_CString("caught here"), __FILE__, __LINE__);
    QEL_TRACE(COMM_MIN, "failure kind " << failureKind << ": " << narrow(exception.getMessage()).data());
    // A failing hook must not keep the request from its answer.
    try {
        if (failureKind == 1) {
            handleConnectionFailure(exception);
        } else {
            handleError(exception, inHandler);
        }
    } catch (const QEL_Exception& hookFailure) {
        traceIgnored(hookFailure);
    } catch (...) {
        traceIgnoredUnknown();
    }
}

int32_t QEL_PortalCommunicator::dispatchNext()
{
    // A channel that the previous round left behind answers VQM9302E as it goes.
    takeReturnChannel();

    int32_t result = 0;
    bool failed = false;
    QEL_MsgString errorText(-1, QEL_WString(), nullptr);
    try {
        // The catch order matters: the special exceptions stand before QEL_Exception, which would
        // otherwise take them. QEL_MessageStreamException is no QEL_Exception, so it is turned
        // into VQM9204E to give the hooks and the peer an ordinary message.
        result = mDispatcher.receive(getPortal());
    } catch (const QEL_MessageStreamException& exception) {
        failed = true;
        const QEL_UnknownException unknown = unknownException(exception.getMessage(), __LINE__);
        errorText = unknown.getMessage();
        reportFailure(1, unknown, false);
    } catch (const QEL_MissingHandlerException& exception) {
        failed = true;
        errorText = exception.getMessage();
        reportFailure(2, exception, false);
    } catch (const QEL_IllegalParameterException& exception) {
        failed = true;
        errorText = exception.getMessage();
        reportFailure(3, exception, isFailureInHandler());
    } catch (const QEL_Exception& exception) {
        failed = true;
        errorText = exception.getMessage();
        reportFailure(4, exception, isFailureInHandler());
    } catch (...) {
        failed = true;
        const QEL_UnknownException unknown = unknownException(QEL_WString("(...)"), __LINE__);
        errorText = unknown.getMessage();
        reportFailure(4, unknown, isFailureInHandler());
    }

    // A request that its handler did not answer itself gets its answer here,
    // also while stopping, so that the peer's sender is not left waiting.
    QEL_OnlyPointer<QEL_ReturnChannel> channel = takeReturnChannel();
    // Null when the message was no request, when the request broke off before its channel was
    // made, or when a handler has taken the channel to answer by itself.
    if (channel.get() != nullptr) {
        try {
            if (!failed) {
                channel->sendInt(result);
            } else {
                // A missing handler inside a request leaves the dispatcher in READING_HEADER,
                // state 2, and gives kind 2; a handler that raised leaves it in HANDLING, state 3,
                // and gives kind 0. That lets the peer tell a request that ran from one that no
                // handler saw.
                const int32_t errorKind = mDispatcher.getState() == QEL_MessageDispatcher::HANDLING ? 0 : 2;
                channel->sendError(errorText, errorKind);
            }
        } catch (...) {
            // Answered already by its handler (VQM9202E), or not sent: the
            // channel has reported that through onResponseFailure.
        }
    }
    return result;
}

// --- Sending ---------------------------------------------------------------------

void QEL_PortalCommunicator::post(QEL_MessageBlock& message, int32_t timeout)
{
    QEL_CountedPointer<QEL_Portal> pcPortal;
    {
        // Filter and portal are taken under one lock, so a filter being applied is either in force
        // for this message or comes after its check. A refusal raises here, before a byte is
        // written or a sender is counted.
        QEL_MutexLock lock(&mStateLock);
        if (mpFilter.get() != nullptr) {
            checkFilter(*mpFilter, message);
        }
        pcPortal = mpcPortal;
    }
    const int32_t limit = getWriteTimeLimit();
    // The smaller positive value wins. With a limit of 60, timeouts of 0 and 100 become 60 and 30
    // stays 30; with a limit of 0 the timeout is used as given.
    const int32_t bounded = limit > 0 && (timeout <= 0 || timeout > limit) ? limit : timeout;
    if (pcPortal.get() != nullptr && mServiceThread.load() == std::this_thread::get_id()) {
        // Framed in memory first: if another sender is writing, the frame
        // waits for it instead of this thread, which must go on reading.
        QEL_CountedPointer<QEL_Portal> pcMemory(new FrameBytes());
        message.write(pcMemory, 0);
        std::string bytes = static_cast<FrameBytes&>(*pcMemory).take();
        {
            std::lock_guard<std::mutex> lock(mSendLock);
            // The sender that is counted goes through writeDeferred before it leaves and writes
            // this frame there. mHeld is empty in this case, because whoever counts itself takes
            // the held bytes in the same locked step.
            if (mSenders > 0) {
                mDeferred.push_back(std::move(bytes));
                return;
            }
            // While a hold lasts, frames gather in one string and go out with a single write. Once
            // MAX_HELD_BYTES is reached they leave at once, and gathering starts anew.
            if (mHolds > 0) {
                mHeld += bytes;
                if (mHeld.size() < MAX_HELD_BYTES) {
                    return;
                }
                bytes = std::move(mHeld);
                mHeld.clear();
            }
            // Only this thread defers frames, so none can wait behind this one.
            ++mSenders;
        }
        writeOwnFrames(pcPortal, bytes, bounded);
        return;
    }
    std::string held;
    {
        std::lock_guard<std::mutex> lock(mSendLock);
        // Counting and taking the held bytes are one locked step: from here on the service thread
        // defers its frames instead of adding to mHeld, and the earlier ones go out first below.
        ++mSenders;
        // What the service thread holds was posted before this frame.
        held.swap(mHeld);
    }
    // An empty portal (let go after a failed filter notice) raises VQM9203E.
    try {
        if (!held.empty() && pcPortal.get() != nullptr) {
            writeFrameBytes(pcPortal, held, bounded);
        }
        message.write(pcPortal, bounded);
    } catch (const QEL_MessageStreamException& exception) {
        if (exception.isTimedOut()) {
            shutDownAfterTimeOut(bounded);
        }
        // Once counted, each way out goes through writeDeferred, since that is what lowers
        // mSenders. A missed call would make the service thread defer its frames for good, with
        // nobody to write them.
        writeDeferred(pcPortal, bounded);
        throw;
    } catch (...) {
        writeDeferred(pcPortal, bounded);
        throw;
    }
    writeDeferred(pcPortal, bounded);
}

void QEL_PortalCommunicator::holdSends()
{
    // Holds can nest, hence a count. It is changed without mSendLock; SendHold raises it only on
    // the service thread, which is also where post looks at it.
    ++mHolds;
}

void QEL_PortalCommunicator::endHold()
{
    // With two nested holds the inner end brings the count from 2 to 1 and writes nothing; the
    // outer one brings it to 0 and sends the gathered frames.
    if (--mHolds == 0) {
        writeHeld();
    }
}

void QEL_PortalCommunicator::writeHeld()
{
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(mSendLock);
        if (mHeld.empty()) {
            return;
        }
        bytes.swap(mHeld);
        ++mSenders;
    }
    // Let go after a failed filter notice, the portal takes nothing more.
    writeOwnFrames(getPortal(), bytes, getWriteTimeLimit());
}

void QEL_PortalCommunicator::writeOwnFrames(const QEL_CountedPointer<QEL_Portal>& pcPortal, const std::string& bytes,
                                            int32_t timeout)
{
    // The caller has counted itself in mSenders, and both ways out take that count back. Frames
    // for a portal that is gone are dropped without an exception. mSendLock is not held during the
    // write, so other threads can count themselves meanwhile.
    try {
        if (pcPortal.get() != nullptr) {
            writeFrameBytes(pcPortal, bytes, timeout);
        } else {
            QEL_TRACE(COMM_MIN, "frames dropped: the portal is gone");
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mSendLock);
        --mSenders;
        throw;
    }
    std::lock_guard<std::mutex> lock(mSendLock);
    --mSenders;
}

QEL_PortalCommunicator::SendHold::SendHold(const std::shared_ptr<QEL_PortalCommunicator>& pcCommunicator)
{
    // Holding applies to the service thread alone; anywhere else the object stays empty and
    // release does nothing. The shared pointer keeps the communicator alive until the gathered
    // frames are sent.
    if (pcCommunicator && pcCommunicator->mServiceThread.load() == std::this_thread::get_id()) {
        mpcCommunicator = pcCommunicator;
        mpcCommunicator->holdSends();
    }
}

QEL_PortalCommunicator::SendHold::~SendHold()
{
    try {
        release();
    } catch (const QEL_Exception& exception) {
        traceIgnored(exception);
    } catch (...) {
        traceIgnoredUnknown();
    }
}

void QEL_PortalCommunicator::SendHold::release()
{
    if (!mpcCommunicator) {
        return;
    }
    // The member is emptied before the write that may raise. A later release, or the destructor
    // after an exception, then finds nothing and cannot end the hold twice.
    const std::shared_ptr<QEL_PortalCommunicator> pcCommunicator = std::move(mpcCommunicator);
    mpcCommunicator.reset();
    pcCommunicator->endHold();
}

void QEL_PortalCommunicator::shutDownAfterTimeOut(int32_t seconds)
{
    // The frame is cut off and the peer does not read: nothing more can go
    // over this connection.
    QEL_TRACE(COMM_MIN, "frame not written within " << seconds << " seconds; shutting down");
    shutdown();
}

// Writes the frames the service thread left behind and then signs the caller off, who must have
// counted itself in mSenders. The test for an empty queue and the lowering of the count share one
// lock: a frame deferred just before is found by this loop, while one posted just after sees the
// lower count and, at 0, is written by the service thread itself.
void QEL_PortalCommunicator::writeDeferred(const QEL_CountedPointer<QEL_Portal>& pcPortal, int32_t timeout)
{
    for (;;) {
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(mSendLock);
            if (mDeferred.empty()) {
                --mSenders;
                return;
            }
            bytes = std::move(mDeferred.front());
            mDeferred.pop_front();
        }
        try {
            writeFrameBytes(pcPortal, bytes, timeout);
        } catch (...) {
            // The connection is going; the frames behind this one go with it.
            QEL_TRACE(COMM_MIN, "a deferred frame could not be written; dropped");
        }
    }
}

void QEL_PortalCommunicator::writeFrameBytes(const QEL_CountedPointer<QEL_Portal>& pcPortal, const std::string& bytes,
                                             int32_t timeout)
{
    try {
        // Started before the lock is taken, so waiting for another writer uses up the same time as
        // the write. The handlers below run after the lock has been released, so the shutdown does
        // not happen under it.
        QEL_FrameDeadline deadline;
        deadline.start(timeout);
        QEL_MutexLock lock(pcPortal->getWriteLock());
        pcPortal->write(bytes.data(), bytes.size(), deadline.secondsLeft());
    } catch (const QEL_TimeoutException& exception) {
        shutDownAfterTimeOut(timeout);
        throw QEL_MessageStreamException(exception.getMessage(), true);
    } catch (const QEL_Exception& exception) {
        throw QEL_MessageStreamException(exception.getMessage());
    }
}

void QEL_PortalCommunicator::postMessage(QEL_MessageBlock& message)
{
    try {
        post(message, 0);
    } catch (const QEL_MessageStreamException& exception) {
        throw unknownException(exception.getMessage(), __LINE__);
    }
}

void QEL_PortalCommunicator::postSerializable(QEL_Serializable* object)
{
    QEL_SerializableProxyMessage message(object);
    post(message, 0);
}

uint32_t QEL_PortalCommunicator::takeNextHandle()
{
    QEL_MutexLock lock(&mStateLock);
    // Wraps from 4294967295 to 0.
    return mNextHandle++;
}

QEL_OnlyPointer<QEL_ResponseMessage> QEL_PortalCommunicator::sendMessage(QEL_MessageBlock& message, int32_t timeout,
                                                                         const QEL_CString& phase)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, COMM_MAX);
    // The service thread is the only reader: a request of its own could never
    // see its answer, so it fails at once instead of hanging the connection.
    if (mServiceThread.load() == std::this_thread::get_id()) {
        QEL_TRACE(COMM_MIN, "request refused: sent from the communicator's own service thread");
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    const uint32_t handle = takeNextHandle();
    // Shared between this sender and the table. If the wait times out while the service thread is
    // delivering, the request lives on until that delivery is done.
    const ResponseMessageHandler::RequestPtr request = std::make_shared<ClientSendMessageHelper>(handle);
    request->prepare(message);
    // Entered before it is written, and written without any lock of the
    // table or the request: the service thread must stay free to deliver
    // other answers while a large request goes out.
    if (!mpResponseHandler->enter(handle, request)) {
        QEL_TRACE(COMM_MIN, "request for handle " << handle << " refused: the communicator has ended");
        throw QEL_ResponseException(3, connectionEnded());
    }
    try {
        post(*request, timeout);
    } catch (...) {
        // The inner message belongs to the caller and may be gone after this method returns, so
        // the request must let go of its pointer on success and on failure.
        request->clearInner();
        mpResponseHandler->remove(handle, request);
        throw;
    }
    request->clearInner();
    QEL_TRACE(COMM_MIN,
              "waiting on response for handle " << handle << "(" << static_cast<const void*>(request.get()) << ")");
    QEL_OnlyPointer<QEL_ResponseMessage> response;
    try {
        // The timeout counts anew for the wait: with 30, the write may take up to 30 seconds and
        // the answer another 30.
        response = request->waitForResponse(timeout, phase);
    } catch (...) {
        // A late response then finds nobody waiting and is dropped.
        mpResponseHandler->remove(handle, request);
        throw;
    }
    QEL_TRACE(COMM_MIN, "response for handle " << handle << " received");
    if (response->isError()) {
        QEL_TRACE(COMM_MIN, "response for handle " << handle << " was an exception");
        response->throwError();
    }
    return response;
}

QEL_OnlyPointer<QEL_Serializable> QEL_PortalCommunicator::sendSerializable(QEL_Serializable* object, int32_t timeout,
                                                                           const QEL_CString& phase)
{
    QEL_SerializableProxyMessage message(object);
    QEL_OnlyPointer<QEL_ResponseMessage> response = sendMessage(message, timeout, phase);
    if (response->getAnswerKind() == QEL_Message::TYPE_SERIALIZABLE) {
        return QEL_OnlyPointer<QEL_Serializable>(response->getSerializable());
    }
    return QEL_OnlyPointer<QEL_Serializable>(response.release());
}

void QEL_PortalCommunicator::sync()
{
    SyncMessage message;
    // The peer's SyncHandler answers 0. Since a service loop works through its messages one after
    // another, the answer shows that messages written earlier on the connection have been through
    // the peer's loop. The wait has no limit, and the service thread itself may not call this.
    sendMessage(message, 0, QEL_CString(DEFAULT_PHASE));
}

// --- Filters ---------------------------------------------------------------------

int32_t QEL_PortalCommunicator::getMessageType(const QEL_MessageBlock& message)
{
    const QEL_Message* pMessage = dynamic_cast<const QEL_Message*>(&message);
    return pMessage != nullptr ? pMessage->getHeader().getType() : -1;
}

// Judges what a message carries, not its wrapping. A request is replaced by its inner message, a
// return channel by its number, error or answer. What remains is judged by the class of its object
// if it is serialisable and by its type otherwise; nothing at all counts as a null pointer. For an
// object sent as a request, this leads to checkClass with isResponse false. The filter refuses by
// raising, so a plain return means the message may go.
void QEL_PortalCommunicator::checkFilter(AllowedMessageFilter& filter, QEL_MessageBlock& message)
{
    const QEL_MessageBlock* pJudged = &message;
    if (const auto* pRequest = dynamic_cast<const ClientSendMessageHelper*>(&message)) {
        pJudged = pRequest->getInner();
    }
    bool isResponse = false;
    if (const auto* pResponse = dynamic_cast<const QEL_ReturnChannel*>(pJudged)) {
        isResponse = true;
        switch (pResponse->getKind()) {
        case QEL_ReturnChannel::KIND_INT:
            filter.checkReturnCode(pResponse->getResult());
            return;
        case QEL_ReturnChannel::KIND_ERROR:
            filter.checkException(pResponse->getErrorKind());
            return;
        default:
            pJudged = pResponse->getAnswer();
            break;
        }
    }
    if (pJudged == nullptr) {
        filter.checkNullPointer();
        return;
    }
    const int32_t type = getMessageType(*pJudged);
    if (type == QEL_Message::TYPE_SERIALIZABLE) {
        // A proxy message attaches its object only as it is written.
        const auto* pProxy = dynamic_cast<const QEL_SerializableProxyMessage*>(pJudged);
        const QEL_Serializable* pObject = pProxy != nullptr ? pProxy->getObject() : pJudged->getSerializable();
        if (pObject == nullptr) {
            filter.checkNullPointer();
        } else {
            filter.checkClass(*pObject, isResponse);
        }
    } else if (type == QEL_Message::TYPE_RESPONSE) {
        // A response is only ever sent as a return channel, judged above.
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    } else {
        filter.checkMessageType(*pJudged, isResponse);
    }
}

void QEL_PortalCommunicator::stopPortal(int32_t how)
{
    try {
        QEL_CountedPointer<QEL_Portal> pcPortal = getPortal();
        pcPortal->stop(how);
    } catch (const QEL_Exception& exception) {
        traceIgnored(exception);
    } catch (...) {
        traceIgnoredUnknown();
    }
}

void QEL_PortalCommunicator::applyMessageFilter(QEL_OnlyPointer<AllowedMessageFilter> filter, bool fromPeer)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, COMM_MIN);
    if (filter.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Held to the end, so no other thread gets a message past the check in post before the filter
    // and its notice are in place. post and getPortal take the same lock again on this thread, so
    // it has to be recursive.
    QEL_MutexLock lock(&mStateLock);
    if (filter->stopsDispatching()) {
        QEL_TRACE(COMM_MIN, "stopping the dispatching of messages");
        stop();
        stopPortal(QEL_Portal::CAN_READ);
    }
    // In force before the notice is posted: the notice itself passes through this filter, which
    // must therefore allow the filter class.
    mpFilter = filter;
    if (!fromPeer) {
        QEL_TRACE(COMM_MIN, "sending a notification to my peer that I am applying a message filter.");
        try {
            // The notice is a marked copy. The mark makes the peer's handler report the filter to
            // onRemoteMessageFilterChanged instead of applying it to its own sending.
            QEL_OnlyPointer<AllowedMessageFilter> notice(mpFilter->clone());
            notice->setNotice(true);
            postSerializable(notice.get());
        } catch (...) {
            QEL_TRACE(COMM_MIN, "shutting down socket");
            try {
                shutdown();
            } catch (const QEL_Exception& exception) {
                traceIgnored(exception);
            } catch (...) {
                traceIgnoredUnknown();
            }
            // With the portal let go, later posts fail even where the filter would let them pass;
            // a peer that was not told of the filter gets nothing more.
            mpcPortal = QEL_CountedPointer<QEL_Portal>();
        }
    }
    // Writing is closed last, since the notice still had to go out.
    if (mpFilter->stopsSending()) {
        QEL_TRACE(COMM_MIN, "stopp posting/sending of all messages");
        stopPortal(QEL_Portal::CAN_WRITE);
    }
}

// --- Hooks -----------------------------------------------------------------------

void QEL_PortalCommunicator::handleError(const QEL_Exception& /*exception*/, bool /*inHandler*/) {}

void QEL_PortalCommunicator::handleConnectionFailure(const QEL_Exception& exception)
{
    // A refused post raises the filter's message, so senders that come later learn the failure
    // that broke the connection.
    QEL_TRACE(COMM_MIN, "QEL_PortalCommunicator::handleConnectionFailure");
    // Only log records (and filter notices) may still leave.
    applyMessageFilter(new DefaultAllowedMessageFilter(exception.getMessage(), std::vector<QEL_WString>(),
                                                       std::vector<int32_t>{QEL_Message::TYPE_LOG},
                                                       DefaultAllowedMessageFilter::STOP_DISPATCHING),
                       false);
}

void QEL_PortalCommunicator::onResponseFailure() {}

void QEL_PortalCommunicator::onRemoteMessageFilterChanged(QEL_OnlyPointer<AllowedMessageFilter> /*filter*/)
{
    QEL_TRACE(COMM_MIN, "QEL_PortalCommunicator::onRemoteMessageFilterChanged");
}

// --- Registration and accessors --------------------------------------------------

void QEL_PortalCommunicator::registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler> handler)
{
    QEL_TRACE(COMM_MAX, "registering handler " << static_cast<const void*>(handler.get()));
    // Keeps registrations apart from each other. The dispatcher looks handlers up without this
    // lock, so registration belongs before the start of the service loop or on its thread.
    QEL_MutexLock lock(&mHandlerLock);
    mDispatcher.registerHandler(std::move(handler));
}

void QEL_PortalCommunicator::registerSerializableHandler(const QEL_WString& className,
                                                         QEL_OnlyPointer<QEL_SerializableHandler> handler)
{
    QEL_TRACE(COMM_MAX, narrow(className).data() << "->" << static_cast<const void*>(handler.get()));
    QEL_MutexLock lock(&mHandlerLock);
    mpSerializableHandler->registerHandler(className, std::move(handler));
}

std::shared_ptr<QEL_LogWriter> QEL_PortalCommunicator::getLogWriter()
{
    QEL_MutexLock lock(&mStateLock);
    return mpcLogWriter;
}

void QEL_PortalCommunicator::setLogWriter(const std::shared_ptr<QEL_LogWriter>& pcWriter)
{
    // A null writer is replaced by a default one, so getLogWriter has something to return. pcNew
    // is declared before the lock: after the swap it holds the old writer, which is let go once
    // the lock is released.
    std::shared_ptr<QEL_LogWriter> pcNew = pcWriter ? pcWriter : std::make_shared<QEL_LogWriter>();
    QEL_MutexLock lock(&mStateLock);
    mpcLogWriter.swap(pcNew);
}

std::shared_ptr<QEL_RemoteLogWriter> QEL_PortalCommunicator::getRemoteLogWriter()
{
    return mpcRemoteLogWriter;
}

QEL_CountedPointer<QEL_Portal> QEL_PortalCommunicator::getPortal()
{
    QEL_MutexLock lock(&mStateLock);
    return mpcPortal;
}

QEL_OnlyPointer<QEL_ReturnChannel> QEL_PortalCommunicator::takeReturnChannel()
{
    // A handler that calls this during a request takes over the duty to answer: dispatchNext then
    // finds no channel and sends nothing.
    return mpRequestHandler->takeReturnChannel();
}

void QEL_PortalCommunicator::setAttachment(QEL_OnlyPointer<Attachment> attachment)
{
    mpAttachment = attachment;
}

void QEL_PortalCommunicator::setShutdownCallback(QEL_OnlyPointer<ShutdownCallback> callback)
{
    // Declared outside the locked block, so the replaced callback is destroyed after the lock is
    // gone and its destructor may call back into this object.
    QEL_OnlyPointer<ShutdownCallback> old;
    {
        QEL_MutexLock lock(&mStateLock);
        old = mpShutdownCallback;
        mpShutdownCallback = callback;
    }
}

bool QEL_PortalCommunicator::invokeShutdownCallback()
{
    QEL_OnlyPointer<ShutdownCallback> callback;
    {
        QEL_MutexLock lock(&mStateLock);
        // Moved out and not copied, so a callback runs at most once for each time it is set. It is
        // destroyed when this method returns.
        callback = mpShutdownCallback;
    }
    if (callback.get() == nullptr) {
        return false;
    }
    // Outside the lock: the callback may well send on this communicator.
    callback->onShutdown();
    return true;
}

std::weak_ptr<QEL_PortalCommunicator> QEL_PortalCommunicator::getWeakSelf()
{
    // Weak, so that a return channel does not keep the communicator alive. Empty while no shared
    // pointer owns this object, as in its constructor and destructor.
    return std::static_pointer_cast<QEL_PortalCommunicator>(weak_from_this().lock());
}

// --- Ending ----------------------------------------------------------------------

void QEL_PortalCommunicator::shutdown()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, COMM_MIN);
    stop();
    stopPortal(QEL_Portal::DUPLEX);
    // Never started, or ended already: no loop will end the waiting requests.
    if (isInState(STOPPED)) {
        try {
            endPendingRequests();
        } catch (const QEL_Exception& exception) {
            traceIgnored(exception);
        } catch (...) {
            traceIgnoredUnknown();
        }
    }
}

// Gives each waiting sender an error of kind 3 with VQM9300E, so that it does not wait for an
// answer nobody will read. end closes the table first, and a second call finds it empty, so both
// the loop and shutdown may come here.
void QEL_PortalCommunicator::endPendingRequests()
{
    QEL_MutexLock lock(&mHandlerLock);
    const ResponseMessageHandler::Table pending = mpResponseHandler->end();
    for (const auto& entry : pending) {
        try {
            QEL_OnlyPointer<QEL_ResponseMessage> response(new QEL_ResponseMessage());
            response->setError(3, connectionEnded());
            entry.second->deliver(std::move(response));
        } catch (const QEL_Exception& exception) {
            traceIgnored(exception);
        } catch (const std::bad_alloc&) {
            // Its sender waits on; nothing can be built for it now.
            QEL_TRACE(TRACE_ALL, "no memory to end the request " << entry.first << "; ignored.");
        }
    }
}

// --- Filters ---------------------------------------------------------------------

QEL_PortalCommunicator::AllowedMessageFilter::AllowedMessageFilter() : mNotice(false) {}

QEL_PortalCommunicator::AllowedMessageFilter::AllowedMessageFilter(const AllowedMessageFilter& other) = default;

QEL_PortalCommunicator::AllowedMessageFilter& QEL_PortalCommunicator::AllowedMessageFilter::operator=(
    const AllowedMessageFilter& other)
{
    return refuseUnlessSelf(*this, other, __LINE__);
}

QEL_PortalCommunicator::AllowedMessageFilter::~AllowedMessageFilter() = default;

void QEL_PortalCommunicator::AllowedMessageFilter::writeObject(QEL_Serialization& serialization) const
{
    // Each class level writes its own header and fields after those of its base, and readObject
    // has to follow the same order field by field.
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mNotice ? 1 : 0);
}

void QEL_PortalCommunicator::AllowedMessageFilter::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mNotice = serialization.readInt() != 0;
}

bool QEL_PortalCommunicator::AllowedMessageFilter::stopsDispatching() const
{
    return false;
}

bool QEL_PortalCommunicator::AllowedMessageFilter::stopsSending() const
{
    return false;
}

void QEL_PortalCommunicator::AllowedMessageFilter::checkClass(const QEL_Serializable& /*object*/, bool /*isResponse*/)
{}

void QEL_PortalCommunicator::AllowedMessageFilter::checkMessageType(const QEL_MessageBlock& /*message*/,
                                                                    bool /*isResponse*/)
{}

void QEL_PortalCommunicator::AllowedMessageFilter::checkNullPointer() {}

void QEL_PortalCommunicator::AllowedMessageFilter::checkReturnCode(int32_t /*returnCode*/) {}

void QEL_PortalCommunicator::AllowedMessageFilter::checkException(int32_t /*errorKind*/) {}

QEL_PortalCommunicator::AllowedMessageFilter& QEL_PortalCommunicator::AllowedMessageFilter::asAllowedMessageFilter(
    QEL_Serializable& object)
{
    return castFilter<AllowedMessageFilter>(object, kClassName, __LINE__);
}

QEL_OnlyPointer<QEL_PortalCommunicator::AllowedMessageFilter>
QEL_PortalCommunicator::AllowedMessageFilter::toAllowedMessageFilter(QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return takeFilter<AllowedMessageFilter>(owned, kClassName, __LINE__);
}

QEL_PortalCommunicator::DefaultAllowedMessageFilter::DefaultAllowedMessageFilter(const QEL_MsgString& message,
                                                                                 std::vector<QEL_WString> classNames,
                                                                                 std::vector<int32_t> numbers,
                                                                                 int32_t flags)
    : mFlags(flags),
      mMessage(message),
      mNumbers(std::move(numbers)),
      mClassNames(std::move(classNames))
{
    // The filter class is added so that the notice posted by applyMessageFilter passes the filter
    // it announces. With STOP_SENDING as the only flag the list stays as given.
    if (flags != STOP_SENDING) {
        mClassNames.push_back(QEL_WString(AllowedMessageFilter::kClassName));
    }
}

QEL_PortalCommunicator::DefaultAllowedMessageFilter::DefaultAllowedMessageFilter()
    : mFlags(0),
      mMessage(-1, QEL_WString(), nullptr)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_PortalCommunicator::DefaultAllowedMessageFilter::DefaultAllowedMessageFilter(
    const DefaultAllowedMessageFilter& other) = default;

QEL_PortalCommunicator::DefaultAllowedMessageFilter& QEL_PortalCommunicator::DefaultAllowedMessageFilter::operator=(
    const DefaultAllowedMessageFilter& other)
{
    return refuseUnlessSelf(*this, other, __LINE__);
}

QEL_PortalCommunicator::DefaultAllowedMessageFilter::~DefaultAllowedMessageFilter() = default;

QEL_PortalCommunicator::DefaultAllowedMessageFilter* QEL_PortalCommunicator::DefaultAllowedMessageFilter::clone() const
{
    return new DefaultAllowedMessageFilter(*this);
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::writeObject(QEL_Serialization& serialization) const
{
    // After the base part come flags, text, message number, the counted types and the counted
    // class names. The filter made by handleConnectionFailure writes a count of 1 with TYPE_LOG
    // and a count of 1 with the filter class that the constructor added.
    AllowedMessageFilter::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mFlags);
    serialization.writeString(mMessage.getText());
    serialization.writeInt(mMessage.getNumber());
    serialization.writeInt(int32_t(mNumbers.size()));
    for (const int32_t number : mNumbers) {
        serialization.writeInt(number);
    }
    serialization.writeInt(int32_t(mClassNames.size()));
    for (const QEL_WString& name : mClassNames) {
        serialization.writeString(name);
    }
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::readObject(QEL_Serialization& serialization)
{
    AllowedMessageFilter::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFlags = serialization.readInt();
    // Text before number, the reverse of the QEL_MsgString constructor: reading both into locals
    // first fixes the order, which argument evaluation would leave open.
    const QEL_WString text = serialization.readString();
    const int32_t number = serialization.readInt();
    mMessage = QEL_MsgString(number, text, nullptr);
    mNumbers.clear();
    mClassNames.clear();
    const int32_t numberCount = serialization.readInt();
    for (int32_t i = 0; i < numberCount; ++i) {
        mNumbers.push_back(serialization.readInt());
    }
    const int32_t nameCount = serialization.readInt();
    for (int32_t i = 0; i < nameCount; ++i) {
        mClassNames.push_back(serialization.readString());
    }
}

bool QEL_PortalCommunicator::DefaultAllowedMessageFilter::stopsDispatching() const
{
    return (mFlags & STOP_DISPATCHING) != 0;
}

bool QEL_PortalCommunicator::DefaultAllowedMessageFilter::stopsSending() const
{
    return (mFlags & STOP_SENDING) != 0;
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::refuse() const
{
    throw QEL_Exception(mMessage);
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::checkClass(const QEL_Serializable& object,
                                                                     bool /*isResponse*/)
{
    for (const QEL_WString& name : mClassNames) {
        // A name on the list admits subclasses of that class too, which is how a filter derived
        // from AllowedMessageFilter gets through. An empty list refuses every object.
        if (object.isInstanceOf(name)) {
            return;
        }
    }
    QEL_TRACE(COMM_MIN, "Message of type " << narrow(object.getClassName()).data() << "is rejected");
    refuse();
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::checkMessageType(const QEL_MessageBlock& message,
                                                                           bool /*isResponse*/)
{
    const int32_t type = getMessageType(message);
    for (const int32_t number : mNumbers) {
        if (number == type) {
            return;
        }
    }
    QEL_TRACE(COMM_MIN, "Message of type " << type << "is rejected");
    refuse();
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::checkNullPointer()
{
    if ((mFlags & EMPTY_RESPONSES) != 0) {
        return;
    }
    QEL_TRACE(COMM_MIN, "Null pointer not allowed to be returned to the peer");
    refuse();
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::checkException(int32_t /*errorKind*/)
{
    if ((mFlags & ERRORS) != 0) {
        return;
    }
    QEL_TRACE(COMM_MIN, "Exceptions are not allowed to be returned to the peer");
    refuse();
}

void QEL_PortalCommunicator::DefaultAllowedMessageFilter::checkReturnCode(int32_t /*returnCode*/)
{
    // Never allowed; the flag only chooses the filter's message over an empty one.
    if ((mFlags & RETURN_CODES) != 0) {
        QEL_TRACE(COMM_MIN, "Return codes not allowed to be returned to the peer");
        refuse();
    }
    throw QEL_Exception(1);
}

QEL_PortalCommunicator::DefaultAllowedMessageFilter&
QEL_PortalCommunicator::DefaultAllowedMessageFilter::asDefaultAllowedMessageFilter(QEL_Serializable& object)
{
    return castFilter<DefaultAllowedMessageFilter>(object, kClassName, __LINE__);
}

QEL_OnlyPointer<QEL_PortalCommunicator::DefaultAllowedMessageFilter>
QEL_PortalCommunicator::DefaultAllowedMessageFilter::toDefaultAllowedMessageFilter(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return takeFilter<DefaultAllowedMessageFilter>(owned, kClassName, __LINE__);
}

QEL_PortalCommunicator::AllowedMessageHandler::AllowedMessageHandler(QEL_PortalCommunicator* pCommunicator)
    : mpCommunicator(pCommunicator)
{}

QEL_PortalCommunicator::AllowedMessageHandler::~AllowedMessageHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_PortalCommunicator::AllowedMessageHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_OnlyPointer<AllowedMessageFilter> filter = AllowedMessageFilter::toAllowedMessageFilter(message);
    if (filter.get() == nullptr) {
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    if (filter->isNotice()) {
        QEL_TRACE(COMM_MIN, "peer is applying a message filter");
        mpCommunicator->onRemoteMessageFilterChanged(std::move(filter));
    } else {
        QEL_TRACE(COMM_MIN, "registering message filter");
        mpCommunicator->applyMessageFilter(std::move(filter), true);
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}

// --- Requests --------------------------------------------------------------------

QEL_PortalCommunicator::ClientSendMessageHelper::ClientSendMessageHelper(uint32_t handle)
    : mHandle(handle),
      mpInner(nullptr),
      mCondition(&mLock),
      mResponded(false),
      mReady(true)
{
    getHeader().setType(TYPE_REQUEST);
}

QEL_PortalCommunicator::ClientSendMessageHelper::~ClientSendMessageHelper() = default;

QEL_PortalCommunicator::ClientSendMessageHelper& QEL_PortalCommunicator::ClientSendMessageHelper::operator=(
    const ClientSendMessageHelper& other)
{
    return refuseUnlessSelf(*this, other, __LINE__);
}

void QEL_PortalCommunicator::ClientSendMessageHelper::write()
{
    openSection();
    QEL_Message::write();
    // The handle stands between the message head and the inner message, where
    // ServerSendMessageHelper::read expects it.
    putUInt(mHandle);
    if (mpInner == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    writePart(*mpInner);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_PortalCommunicator::ClientSendMessageHelper::read()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_PortalCommunicator::ClientSendMessageHelper::prepare(QEL_MessageBlock& message)
{
    QEL_MutexLock lock(&mLock);
    // The two flags describe three states. Ready is true at first; prepare turns it to false with
    // nothing responded, deliver sets responded, and waitForResponse returns to ready. After a
    // time-out ready stays false, so the same object cannot be prepared again.
    if (!mReady) {
        raiseIllegalState("!received", __LINE__);
    }
    mpInner = &message;
    mReady = false;
    mResponded = false;
}

void QEL_PortalCommunicator::ClientSendMessageHelper::deliver(QEL_OnlyPointer<QEL_ResponseMessage> response)
{
    QEL_MutexLock lock(&mLock);
    // A request takes one answer. The flag also remembers an answer that arrives before the sender
    // has begun to wait, which can happen because the request is in the table before it is
    // written.
    if (mResponded) {
        raiseIllegalState("responded", __LINE__);
    }
    mpResponse = response;
    mResponded = true;
    QEL_TRACE(WAIT_TRACE, "signaling condition " << static_cast<const void*>(&mCondition));
    mCondition.signal();
    QEL_TRACE(WAIT_TRACE, "signaled condition " << static_cast<const void*>(&mCondition));
}

QEL_OnlyPointer<QEL_ResponseMessage> QEL_PortalCommunicator::ClientSendMessageHelper::waitForResponse(
    int32_t timeout, const QEL_CString& phase)
{
    QEL_MutexLock lock(&mLock);
    if (mReady) {
        raiseIllegalState("received", __LINE__);
    }
    QEL_TRACE(WAIT_TRACE, "waiting for condition " << static_cast<const void*>(&mCondition));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 0);
    // Tests the flag and not the wake-up, so a spurious wake-up goes back to waiting and an answer
    // that is already there is taken without a wait, even past the deadline.
    while (!mResponded) {
        if (timeout <= 0) {
            mCondition.wait();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            break;
        }
        // In slices of at most an hour, so that no time-out overflows the wait.
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        try {
            // The added millisecond makes up for truncation: with 0.4 ms left the count is 0, and
            // the wait 1 instead of 0. With a timeout of 7200 the first slice is 3600000 ms.
            // Without slices 5000000 seconds would be 5000000000 ms, more than a uint32_t can
            // hold.
            mCondition.waitFor(uint32_t(left < 3600000 ? left : 3600000));
        } catch (const QEL_TimeoutException&) {
            // The loop decides by the clock.
        }
    }
    QEL_TRACE(WAIT_TRACE, "condition " << static_cast<const void*>(&mCondition) << " is released");
    if (!mResponded) {
        QEL_TRACE(DRAVIK_MIN, "timeout"
                                  << "=" << timeout);
        throw QEL_TimeoutException(QEL_MsgString(9011, "VQM9011E", std::to_string(timeout).c_str(), phase.data()));
    }
    mReady = true;
    mResponded = false;
    return QEL_OnlyPointer<QEL_ResponseMessage>(mpResponse.release());
}

QEL_PortalCommunicator::ServerSendMessageHelper::ServerSendMessageHelper(QEL_PortalCommunicator* pCommunicator)
    : mpCommunicator(pCommunicator),
      mHandle(0)
{
    getHeader().setType(TYPE_REQUEST);
}

QEL_PortalCommunicator::ServerSendMessageHelper::~ServerSendMessageHelper() = default;

QEL_PortalCommunicator::ServerSendMessageHelper& QEL_PortalCommunicator::ServerSendMessageHelper::operator=(
    const ServerSendMessageHelper& other)
{
    return refuseUnlessSelf(*this, other, __LINE__);
}

void QEL_PortalCommunicator::ServerSendMessageHelper::write()
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_PortalCommunicator::ServerSendMessageHelper::read()
{
    if (mpReturnChannel.get() != nullptr) {
        raiseIllegalState("poReturnChannel.isValid() == true", __LINE__);
    }
    QEL_Message::read();
    mHandle = getUInt();
    // The inner message stays unread here; its own handler reads it. Nothing
    // behind it is read.
    mpInner = new QEL_MessageBlock(u"message");
    readPart(*mpInner);
    // Made after the handle and the inner message were read, so a request that breaks off earlier
    // leaves no channel and gets no answer.
    mpReturnChannel = new QEL_ReturnChannel(mHandle, mpCommunicator->getWeakSelf());
}

QEL_OnlyPointer<QEL_ReturnChannel> QEL_PortalCommunicator::ServerSendMessageHelper::takeReturnChannel()
{
    if (mpReturnChannel.get() == nullptr) {
        raiseIllegalState("poReturnChannel.isValid() == false", __LINE__);
    }
    QEL_OnlyPointer<QEL_ReturnChannel> channel;
    channel = mpReturnChannel;
    return channel;
}

QEL_MessageBlock& QEL_PortalCommunicator::ServerSendMessageHelper::getInner()
{
    // Valid after read and as long as this helper lives; handle keeps it on its stack until the
    // inner dispatch returns.
    return *mpInner;
}

QEL_PortalCommunicator::SendedMessageHandler::SendedMessageHandler(QEL_PortalCommunicator* pCommunicator)
    : QEL_MessageHandler(QEL_Message::TYPE_REQUEST),
      mpCommunicator(pCommunicator),
      mState(IDLE)
{}

QEL_PortalCommunicator::SendedMessageHandler::~SendedMessageHandler() = default;

int32_t QEL_PortalCommunicator::SendedMessageHandler::handle(QEL_MessageBlock& block)
{
    if (mState != IDLE) {
        // No message of the system carries a request inside a request, and
        // each level would take the service thread one level deeper: a
        // stream that does is broken.
        throw QEL_MessageStreamException("a request inside a request is refused");
    }
    // The state stays as it is after a throw, for isFailureInHandler to look at; takeReturnChannel
    // brings it back to IDLE.
    mState = READING;
    ServerSendMessageHelper request(mpCommunicator);
    block.readNested(request);
    // Stored before the inner dispatch: if that raises, the local request is destroyed, but
    // dispatchNext still finds the channel here and can send the error.
    mpReturnChannel = request.takeReturnChannel();
    mState = HANDLING;
    // The same dispatcher runs a second time, inside its own handler call. A request whose handler
    // raises takes the dispatcher from HANDLING through READING_HEADER back to HANDLING, where it
    // stays, and dispatchNext answers with kind 0.
    const int32_t result = mpCommunicator->mDispatcher.dispatch(request.getInner(), mpCommunicator->getPortal());
    mState = HANDLED;
    return result;
}

QEL_OnlyPointer<QEL_ReturnChannel> QEL_PortalCommunicator::SendedMessageHandler::takeReturnChannel()
{
    // Reset even when no channel is there. If a handler takes the channel in the middle of a
    // request, isFailureInHandler falls back on the dispatcher's state, which is HANDLING at that
    // point and gives the same answer.
    mState = IDLE;
    QEL_TRACE(COMM_MAX, "poReturnChannel.peek()"
                            << "=" << static_cast<const void*>(mpReturnChannel.get()));
    QEL_OnlyPointer<QEL_ReturnChannel> channel;
    channel = mpReturnChannel;
    return channel;
}

QEL_PortalCommunicator::ResponseMessageHandler::ResponseMessageHandler()
    : QEL_MessageHandler(QEL_Message::TYPE_RESPONSE),
      mEnded(false)
{}

QEL_PortalCommunicator::ResponseMessageHandler::~ResponseMessageHandler() = default;

int32_t QEL_PortalCommunicator::ResponseMessageHandler::handle(QEL_MessageBlock& block)
{
    QEL_OnlyPointer<QEL_ResponseMessage> response(new QEL_ResponseMessage());
    block.readNested(*response);
    RequestPtr request;
    {
        // The request is removed from the table under the lock and served outside it, so delivery,
        // which takes the request's own lock, does not hold up senders entering theirs. Removal
        // also means that a second response with the same handle finds nothing.
        QEL_MutexLock lock(&mLock);
        const auto found = mTable.find(response->getHandle());
        if (found != mTable.end()) {
            request = found->second;
            mTable.erase(found);
        }
    }
    QEL_TRACE(COMM_MAX, "rc.val()"
                            << "=" << static_cast<const void*>(request.get()));
    // No entry means that the sender has given up, for example after a time-out, or that the
    // handle is unknown; the response is then dropped without an error.
    if (request) {
        request->deliver(std::move(response));
    }
    return 0;
}

bool QEL_PortalCommunicator::ResponseMessageHandler::enter(uint32_t handle, const RequestPtr& request)
{
    QEL_MutexLock lock(&mLock);
    // Tested under the lock that end takes: a request is either in the table that end hands out,
    // or refused here. None can slip in afterwards and wait for nothing.
    if (mEnded) {
        return false;
    }
    mTable[handle] = request;
    return true;
}

void QEL_PortalCommunicator::ResponseMessageHandler::remove(uint32_t handle, const RequestPtr& request)
{
    QEL_MutexLock lock(&mLock);
    const auto found = mTable.find(handle);
    // Handles wrap around, so the entry found may belong to a newer request; the comparison keeps
    // that one in the table.
    if (found != mTable.end() && found->second == request) {
        mTable.erase(found);
    }
}

QEL_PortalCommunicator::ResponseMessageHandler::Table QEL_PortalCommunicator::ResponseMessageHandler::end()
{
    // Taken by a swap, which cannot fail for want of memory: no request may be
    // left behind in the table.
    Table pending;
    QEL_MutexLock lock(&mLock);
    mEnded = true;
    pending.swap(mTable);
    return pending;
}

QEL_PortalCommunicator::SyncMessage::SyncMessage()
{
    getHeader().setType(TYPE_SYNC);
}

QEL_PortalCommunicator::SyncMessage::~SyncMessage() = default;

void QEL_PortalCommunicator::SyncMessage::write()
{
    openSection();
    QEL_Message::write();
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_PortalCommunicator::SyncMessage::read()
{
    QEL_Message::read();
    step();
    step();
}

QEL_PortalCommunicator::SyncHandler::SyncHandler() : QEL_MessageHandler(QEL_Message::TYPE_SYNC) {}

QEL_PortalCommunicator::SyncHandler::~SyncHandler() = default;

int32_t QEL_PortalCommunicator::SyncHandler::handle(QEL_MessageBlock& block)
{
    SyncMessage message;
    block.readNested(message);
    // The 0 becomes the answer: dispatchNext sends it through the request's return channel, which
    // wakes the sender waiting in sync.
    return 0;
}
