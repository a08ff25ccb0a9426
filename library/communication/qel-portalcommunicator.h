#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-messagedispatcher.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-responsemessage.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/thread/qel-condition.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-service.h"

class QEL_Exception;
class QEL_LogWriter;
class QEL_RemoteLogWriter;
class QEL_ReturnChannel;
class QEL_SerializableProxyHandler;

// One connection between two programs: it owns the portal and a service thread
// that reads one message at a time and runs the handler registered for its
// type (50 request, 51 response, 52 serialisable object, 53 log record, 54
// synchronisation, and the numbered messages the owner registers). Other
// threads post one-way messages or send requests and wait for the answer.
//
// Life: create it with std::make_shared (the service thread and the return
// channels hold it through std::shared_ptr), register handlers, set the local
// log writer, start; end it with shutdown followed by join. When the loop
// ends, every request still waiting gets VQM9300E (error kind 3), and so does
// every request made afterwards: no request waits for ever on a communicator
// that no longer reads.
//
// Time-outs are in seconds, 0 meaning no limit.
//
// Threading: the service thread is the only reader of the portal and runs
// every handler; a handler must therefore never wait for a response on its own
// communicator. Any thread may post, send and sync. Locks, all recursive:
//   mHandlerLock   handler registration and the ending of pending requests;
//   mStateLock     mNextHandle, mpcLogWriter, mpFilter, mpcPortal,
//                  mpShutdownCallback;
//   the response table lock (ResponseMessageHandler) and each request's own
//                  lock (ClientSendMessageHelper).
// The service thread never waits behind another thread's frame: while one is
// being written, its own frames (answers above all) are framed in memory and
// left for that sender to write after its frame. Otherwise two peers whose
// senders both write frames larger than the socket buffers, while both
// service threads wait to answer, would each wait for the other to read.
// Orders: the state lock, then the handler lock (a filter whose notice fails
// shuts down); the handler lock, then the table lock, which is let go before
// a request's lock is taken to answer it; the state lock, then the portal's
// write lock (post, and applyMessageFilter, which holds the state lock while
// its notice is written). No lock of the response table or of a request is
// held while a request is written, so two peers writing large requests to
// each other keep reading each other's answers.
class QEL_PortalCommunicator : public QEL_Service {
public:
    class AllowedMessageFilter;
    class DefaultAllowedMessageFilter;
    class AllowedMessageHandler;
    class ClientSendMessageHelper;
    class ServerSendMessageHelper;
    class SendedMessageHandler;
    class ResponseMessageHandler;
    class SyncMessage;
    class SyncHandler;
    class SendHold;

    // Any object the owner wants destroyed with the communicator.
    class Attachment {
    public:
        virtual ~Attachment();
    };

    // Told once that the connection has shut down: when the service loop ends,
    // or earlier when the owner calls invokeShutdownCallback itself.
    class ShutdownCallback {
    public:
        virtual ~ShutdownCallback();
        virtual void onShutdown() = 0;
    };

    // The phase name that every request of the system passes; it only shows in
    // the time-out message VQM9011E.
    static const char* const DEFAULT_PHASE;

    // Seconds a frame may take to leave when its caller sets no shorter
    // time-out: answers, notices, posts and requests alike.
    static constexpr int32_t DEFAULT_WRITE_TIME_LIMIT = 600;
    // The write time limit of every communicator, in seconds; 0 means none.
    // A frame that cannot be written within it means that the peer stopped
    // reading: the communicator shuts down, so that neither its service
    // thread nor any sender waits for that peer for ever. Any thread.
    static void setWriteTimeLimit(int32_t seconds);
    static int32_t getWriteTimeLimit();

    // Created stopped. A communicator without a portal refuses every post with
    // QEL_NullPointerException VQM9203E.
    explicit QEL_PortalCommunicator(const QEL_CountedPointer<QEL_Portal>& pcPortal = QEL_CountedPointer<QEL_Portal>());
    ~QEL_PortalCommunicator() override;
    QEL_PortalCommunicator(const QEL_PortalCommunicator&) = delete;
    QEL_PortalCommunicator& operator=(const QEL_PortalCommunicator&) = delete;

    // The service thread's body: serviceLoop.
    void runThread() override;
    virtual void serviceLoop();
    // One round (dispatchNext); always true.
    bool run() override;
    // True: failures never end the service by themselves.
    bool handleException(QEL_Exception& exception) override;

    // A request that waits for its answer: the object carried back, or the
    // response itself when the answer carries none (its getResult is the
    // peer's return code); an empty answer gives an empty pointer. Raises
    // QEL_TimeoutException VQM9011E (time-out, phase), QEL_ResponseException
    // for an error answer (VQM9300E, kind 3, when the connection ended), the
    // filter's refusal, or QEL_MessageStreamException when the request cannot
    // be written. The object stays the caller's.
    virtual QEL_OnlyPointer<QEL_Serializable> sendSerializable(QEL_Serializable* object, int32_t timeout = 0,
                                                               const QEL_CString& phase = DEFAULT_PHASE);
    // A request with a message of the caller's; the response, owned by the
    // caller. Fails as sendSerializable.
    virtual QEL_OnlyPointer<QEL_ResponseMessage> sendMessage(QEL_MessageBlock& message, int32_t timeout = 0,
                                                             const QEL_CString& phase = DEFAULT_PHASE);
    // One-way object; every failure passes unchanged (a broken stream as
    // QEL_MessageStreamException).
    virtual void postSerializable(QEL_Serializable* object);
    // One-way message; a broken stream raises QEL_UnknownException VQM9204E.
    virtual void postMessage(QEL_MessageBlock& message);
    // Returns once the peer has handled everything this side sent before.
    virtual void sync();
    // Installs the filter (see AllowedMessageFilter); unless fromPeer, a copy
    // with the notice flag goes to the peer, and a notice that cannot be sent
    // shuts the communicator down and lets go of the portal.
    virtual void applyMessageFilter(QEL_OnlyPointer<AllowedMessageFilter> filter, bool fromPeer);
    // The return channel of the request being handled, now the caller's, or an
    // empty pointer. Service thread only: whoever takes it answers it; a
    // channel left untaken is answered with the handler's result.
    virtual QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel();
    virtual void setAttachment(QEL_OnlyPointer<Attachment> attachment);
    // Replaces the callback (the communicator owns it).
    virtual void setShutdownCallback(QEL_OnlyPointer<ShutdownCallback> callback);

    // Hooks of the subclasses, called on the service thread. A failure while a
    // message was read or handled, unless the service is stopping; inHandler
    // tells whether a handler was running.
    virtual void handleError(const QEL_Exception& exception, bool inHandler);
    // The message stream broke (a VQM9204E wrapping the stream's text); the
    // base applies the disconnection filter, which ends the service.
    virtual void handleConnectionFailure(const QEL_Exception& exception);
    // A return channel could not send its answer.
    virtual void onResponseFailure();
    // The peer announced a filter it applies; the base drops it.
    virtual void onRemoteMessageFilterChanged(QEL_OnlyPointer<AllowedMessageFilter> filter);

    // The communicator owns the handler; its key is its message type. The
    // dispatcher reads its handlers without a lock: register before start, or
    // from a handler on the service thread.
    void registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler> handler);
    void registerSerializableHandler(const QEL_WString& className, QEL_OnlyPointer<QEL_SerializableHandler> handler);

    // The writer that receives the peer's log records.
    std::shared_ptr<QEL_LogWriter> getLogWriter();
    // An empty pointer installs a silent QEL_LogWriter.
    void setLogWriter(const std::shared_ptr<QEL_LogWriter>& pcWriter);
    // The writer whose records go to the peer.
    std::shared_ptr<QEL_RemoteLogWriter> getRemoteLogWriter();
    // Empty once the communicator has let go of it.
    QEL_CountedPointer<QEL_Portal> getPortal();

    // Stops the service, then both directions of the portal; failures are
    // traced and dropped. Also ends the waiting requests when the service
    // is not running. Any number of times, from any thread.
    void shutdown();
    // Runs the shutdown callback, if one is installed and has not run yet, and
    // lets go of it; true when one ran. Its failure passes to the caller.
    bool invokeShutdownCallback();

    // The header type of a message, -1 for a block that is no QEL_Message.
    static int32_t getMessageType(const QEL_MessageBlock& message);

    // Frames a hold keeps at most before they leave without waiting for its
    // end.
    static constexpr size_t MAX_HELD_BYTES = 64 * 1024;

protected:
    // The filter check under the state lock, then the frame write with the
    // time-out, or the write time limit when that is shorter or the time-out
    // is 0. A write that runs out of time shuts the communicator down. Every
    // send of the communicator goes through it.
    void post(QEL_MessageBlock& message, int32_t timeout);

private:
    int32_t dispatchNext();
    bool isFailureInHandler();
    // Tells the hooks, unless the service is stopping; kind 1 is a broken
    // stream, 2 a missing handler, 3 a bad parameter, 4 any other failure.
    void reportFailure(int32_t failureKind, const QEL_Exception& exception, bool inHandler);
    uint32_t takeNextHandle();
    void endPendingRequests();
    void checkFilter(AllowedMessageFilter& filter, QEL_MessageBlock& message);
    void stopPortal(int32_t how);
    // Writes the service thread's frames that waited behind another sender
    // (the caller being the last sender) and leaves the senders.
    void writeDeferred(const QEL_CountedPointer<QEL_Portal>& pcPortal, int32_t timeout);
    void shutDownAfterTimeOut(int32_t seconds);
    // One frame framed before, under the portal's write lock and by the
    // time-out; failures as the frame writer's (QEL_MessageStreamException).
    void writeFrameBytes(const QEL_CountedPointer<QEL_Portal>& pcPortal, const std::string& bytes, int32_t timeout);
    std::weak_ptr<QEL_PortalCommunicator> getWeakSelf();
    // A hold's start and end (SendHold), on the service thread; the end of
    // the outermost writes what is held and raises as post does.
    void holdSends();
    void endHold();
    // Writes the held frames; the caller being the service thread, no other
    // sender is writing.
    void writeHeld();
    // The service thread's frames, its count among the senders taken under
    // mSendLock by the caller and given back however the write ends.
    void writeOwnFrames(const QEL_CountedPointer<QEL_Portal>& pcPortal, const std::string& bytes, int32_t timeout);

    // Declared in the order they are to be released in reverse.
    QEL_OnlyPointer<Attachment> mpAttachment;
    QEL_Mutex mHandlerLock;
    QEL_Mutex mStateLock;
    QEL_CountedPointer<QEL_Portal> mpcPortal;             // guarded by mStateLock
    QEL_MessageDispatcher mDispatcher;                    // owns every handler
    uint32_t mNextHandle;                                 // guarded by mStateLock
    ResponseMessageHandler* mpResponseHandler;            // owned by mDispatcher
    SendedMessageHandler* mpRequestHandler;               // owned by mDispatcher
    QEL_SerializableProxyHandler* mpSerializableHandler;  // owned by mDispatcher
    std::shared_ptr<QEL_LogWriter> mpcLogWriter;          // guarded by mStateLock
    std::shared_ptr<QEL_RemoteLogWriter> mpcRemoteLogWriter;
    QEL_OnlyPointer<AllowedMessageFilter> mpFilter;        // guarded by mStateLock
    QEL_OnlyPointer<ShutdownCallback> mpShutdownCallback;  // guarded by mStateLock
    // Frames of the service thread that wait for another sender's frame to
    // end, and the number of senders writing or waiting to write; both
    // guarded by mSendLock, which is never held while writing.
    std::mutex mSendLock;
    std::deque<std::string> mDeferred;
    int32_t mSenders = 0;
    // Frames the service thread posted under a hold, in order, and the
    // holds open (service thread only). mHeld is guarded by mSendLock; it is
    // empty whenever another sender writes, since a sender takes it first.
    std::string mHeld;
    int32_t mHolds = 0;
    std::atomic<std::thread::id> mServiceThread{};
};

// Holds the frames that the communicator's service thread posts while it
// lives (a handler's log records, answers and next message), so that they
// leave in one write instead of one each: the same bytes in the same order,
// fewer system calls and fewer wake-ups of the peer. They leave when the
// outermost hold ends, at once when they pass MAX_HELD_BYTES, and before
// the frame of any other thread, so nothing is reordered. The service
// thread reads only after its handler has returned, and a handler never
// waits for its own peer, so no frame waits behind a read.
//
// Made on any other thread it holds nothing. release writes the held frames
// and raises what a failed post raises (QEL_MessageStreamException);
// without it, the destructor writes them on the way out (a handler's error
// path) and traces a failure instead of raising it.
class QEL_PortalCommunicator::SendHold {
public:
    explicit SendHold(const std::shared_ptr<QEL_PortalCommunicator>& pcCommunicator);
    ~SendHold();
    SendHold(const SendHold&) = delete;
    SendHold& operator=(const SendHold&) = delete;

    void release();

private:
    std::shared_ptr<QEL_PortalCommunicator> mpcCommunicator;  // empty when nothing is held
};

// What a communicator may still send, and whether it goes on reading and
// sending at all. A check allows by returning and refuses by throwing. The
// base allows everything. Travels as "QEL_PortalCommunicator::AllowedMessageFilter"
// version 1: the notice flag, set on the copy that tells the peer that its
// sender applies the filter.
class QEL_PortalCommunicator::AllowedMessageFilter
    : public QEL_SerializableClass<QEL_PortalCommunicator::AllowedMessageFilter> {
public:
    static constexpr const char16_t* kClassName = u"QEL_PortalCommunicator::AllowedMessageFilter";
    static constexpr int32_t kClassVersion = 1;

    AllowedMessageFilter();
    AllowedMessageFilter(const AllowedMessageFilter& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    AllowedMessageFilter& operator=(const AllowedMessageFilter& other);
    ~AllowedMessageFilter() override;

    AllowedMessageFilter* clone() const override { return new AllowedMessageFilter(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    virtual bool stopsDispatching() const;
    virtual bool stopsSending() const;
    virtual void checkClass(const QEL_Serializable& object, bool isResponse);
    virtual void checkMessageType(const QEL_MessageBlock& message, bool isResponse);
    virtual void checkNullPointer();
    virtual void checkReturnCode(int32_t returnCode);
    virtual void checkException(int32_t errorKind);

    bool isNotice() const { return mNotice; }
    void setNotice(bool notice) { mNotice = notice; }

    // The object as a filter; VQM9206E (its class name, the expected one)
    // when it is none. The taking form leaves a refused object with the caller
    // and gives an empty pointer for an empty one.
    static AllowedMessageFilter& asAllowedMessageFilter(QEL_Serializable& object);
    static QEL_OnlyPointer<AllowedMessageFilter> toAllowedMessageFilter(QEL_OnlyPointer<QEL_Serializable>& owned);

private:
    bool mNotice;
};

// The filter the system applies: flag bits 1 (return codes: refused with the
// filter's message rather than an empty one), 2 error responses may be sent,
// 4 empty responses may be sent, 8 stop dispatching, 16 stop sending; message
// types and classes (bases included) that may still be sent. Every refusal
// carries the filter's message.
class QEL_PortalCommunicator::DefaultAllowedMessageFilter
    : public QEL_SerializableClass<QEL_PortalCommunicator::DefaultAllowedMessageFilter, AllowedMessageFilter> {
public:
    static constexpr const char16_t* kClassName = u"QEL_PortalCommunicator::DefaultAllowedMessageFilter";
    static constexpr int32_t kClassVersion = 1;

    static constexpr int32_t RETURN_CODES = 1;
    static constexpr int32_t ERRORS = 2;
    static constexpr int32_t EMPTY_RESPONSES = 4;
    static constexpr int32_t STOP_DISPATCHING = 8;
    static constexpr int32_t STOP_SENDING = 16;

    // Unless the flags are exactly STOP_SENDING, the filter class itself is
    // added to the class names, so that filter notices can still be sent.
    DefaultAllowedMessageFilter(const QEL_MsgString& message, std::vector<QEL_WString> classNames,
                                std::vector<int32_t> numbers, int32_t flags);
    // Raises QEL_IllegalAccessException VQM9201E: a filter needs its message.
    DefaultAllowedMessageFilter();
    DefaultAllowedMessageFilter(const DefaultAllowedMessageFilter& other);
    DefaultAllowedMessageFilter& operator=(const DefaultAllowedMessageFilter& other);
    ~DefaultAllowedMessageFilter() override;

    DefaultAllowedMessageFilter* clone() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool stopsDispatching() const override;
    bool stopsSending() const override;
    void checkClass(const QEL_Serializable& object, bool isResponse) override;
    void checkMessageType(const QEL_MessageBlock& message, bool isResponse) override;
    void checkNullPointer() override;
    void checkReturnCode(int32_t returnCode) override;
    void checkException(int32_t errorKind) override;

    int32_t getFlags() const { return mFlags; }
    const QEL_MsgString& getMessage() const { return mMessage; }
    const std::vector<int32_t>& getNumbers() const { return mNumbers; }
    const std::vector<QEL_WString>& getClassNames() const { return mClassNames; }

    static DefaultAllowedMessageFilter& asDefaultAllowedMessageFilter(QEL_Serializable& object);
    static QEL_OnlyPointer<DefaultAllowedMessageFilter> toDefaultAllowedMessageFilter(
        QEL_OnlyPointer<QEL_Serializable>& owned);

private:
    [[noreturn]] void refuse() const;

    int32_t mFlags;
    QEL_MsgString mMessage;
    std::vector<int32_t> mNumbers;
    std::vector<QEL_WString> mClassNames;
};

// Receives the peer's filters: a notice goes to onRemoteMessageFilterChanged,
// any other filter is applied without a notice back. Service thread.
class QEL_PortalCommunicator::AllowedMessageHandler : public QEL_SerializableHandler {
public:
    explicit AllowedMessageHandler(QEL_PortalCommunicator* pCommunicator);
    ~AllowedMessageHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;

private:
    QEL_PortalCommunicator* mpCommunicator;  // the owner's owner
};

// The sending side of one request (type 50): the handle and the caller's
// message, and the answer once the service thread has delivered it. It goes
// ready -> sent -> responded -> ready again when the waiter takes the answer.
//
// Shared by the waiting sender and the response table, so that a delivery
// that found it in the table may still finish after its sender gave up.
// mLock guards every field but mpInner, which only the sending thread
// touches; mCondition is bound to mLock.
class QEL_PortalCommunicator::ClientSendMessageHelper : public QEL_Message {
public:
    explicit ClientSendMessageHelper(uint32_t handle);
    ~ClientSendMessageHelper() override;
    ClientSendMessageHelper(const ClientSendMessageHelper&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    ClientSendMessageHelper& operator=(const ClientSendMessageHelper& other);

    using QEL_MessageBlock::write;
    void write() override;
    // Raises VQM9201E: a request is only ever written here.
    void read() override;

    // ready -> sent, carrying the message until clearInner; VQM9211E
    // "!received" when it is not ready.
    void prepare(QEL_MessageBlock& message);
    void clearInner() { mpInner = nullptr; }
    // VQM9211E "responded" for a second answer.
    void deliver(QEL_OnlyPointer<QEL_ResponseMessage> response);
    // Waits; VQM9211E "received" when it was never sent, QEL_TimeoutException
    // VQM9011E after the time-out.
    QEL_OnlyPointer<QEL_ResponseMessage> waitForResponse(int32_t timeout, const QEL_CString& phase);

    uint32_t getHandle() const { return mHandle; }
    QEL_MessageBlock* getInner() const { return mpInner; }

private:
    QEL_Mutex mLock;
    uint32_t mHandle;
    QEL_MessageBlock* mpInner;  // not owned; only while the request is written
    QEL_OnlyPointer<QEL_ResponseMessage> mpResponse;
    QEL_Condition mCondition;
    bool mResponded;
    bool mReady;
};

// The receiving side's reading of a request: its handle, the inner message
// (a block named "message" over the same text and object), and the return
// channel made for the handle. Service thread.
class QEL_PortalCommunicator::ServerSendMessageHelper : public QEL_Message {
public:
    explicit ServerSendMessageHelper(QEL_PortalCommunicator* pCommunicator);
    ~ServerSendMessageHelper() override;
    ServerSendMessageHelper(const ServerSendMessageHelper&) = delete;
    ServerSendMessageHelper& operator=(const ServerSendMessageHelper& other);

    using QEL_MessageBlock::write;
    // Raises VQM9201E: a received request is only ever read.
    void write() override;
    // VQM9211E "poReturnChannel.isValid() == true" when read twice.
    void read() override;

    // VQM9211E "poReturnChannel.isValid() == false" when there is none.
    QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel();
    uint32_t getHandle() const { return mHandle; }
    QEL_MessageBlock& getInner();

private:
    QEL_PortalCommunicator* mpCommunicator;
    uint32_t mHandle;
    QEL_OnlyPointer<QEL_MessageBlock> mpInner;
    QEL_OnlyPointer<QEL_ReturnChannel> mpReturnChannel;
};

// Type 50: unwraps a request, keeps its return channel and dispatches the
// inner message. The state tells how far the request got: 0 idle, 1 reading,
// 2 the inner handler running, 3 it returned. A request whose inner message
// is itself a request is refused as a broken stream (QEL_MessageStreamException),
// so nesting never takes the service thread deeper. Service thread only.
class QEL_PortalCommunicator::SendedMessageHandler : public QEL_MessageHandler {
public:
    static constexpr int32_t IDLE = 0;
    static constexpr int32_t READING = 1;
    static constexpr int32_t HANDLING = 2;
    static constexpr int32_t HANDLED = 3;

    explicit SendedMessageHandler(QEL_PortalCommunicator* pCommunicator);
    ~SendedMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

    // Back to idle; the current channel, now the caller's.
    QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel();
    int32_t getState() const { return mState; }

private:
    QEL_OnlyPointer<QEL_ReturnChannel> mpReturnChannel;
    QEL_PortalCommunicator* mpCommunicator;
    int32_t mState;
};

// Type 51: hands each response to the request waiting under its handle; a
// response nobody waits for is dropped. Holds the response table.
//
// Threading: mLock (the response table lock) guards mTable and mEnded; it
// is never held while a request is written or answered.
class QEL_PortalCommunicator::ResponseMessageHandler : public QEL_MessageHandler {
public:
    using RequestPtr = std::shared_ptr<ClientSendMessageHelper>;
    using Table = std::unordered_map<uint32_t, RequestPtr>;

    ResponseMessageHandler();
    ~ResponseMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;

    // False once the pending requests were ended: nobody would answer.
    bool enter(uint32_t handle, const RequestPtr& request);
    // Takes the entry out when it is still this request's.
    void remove(uint32_t handle, const RequestPtr& request);
    // Every waiting request, taken out at once; later entries are refused.
    Table end();

private:
    QEL_Mutex mLock;
    Table mTable;
    bool mEnded;
};

// Type 54: nothing but the message parts; its handler answers 0 once every
// message before it has been handled.
class QEL_PortalCommunicator::SyncMessage : public QEL_Message {
public:
    SyncMessage();
    ~SyncMessage() override;
    using QEL_MessageBlock::write;
    void write() override;
    void read() override;
};

class QEL_PortalCommunicator::SyncHandler : public QEL_MessageHandler {
public:
    SyncHandler();
    ~SyncHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
};
