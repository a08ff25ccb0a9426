#pragma once

// Started communicators on both ends of a loopback connection, hooks that
// record what they are told, and small handlers built from functions.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-responseexception.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/library/communication/socket-test-support.h"

namespace commtest {

using namespace socktest;

// Generous bound for waits that succeed at once unless the code is broken,
// so that a fault fails the test instead of hanging it.
constexpr std::chrono::seconds kPatience{30};

// What the hooks of a communicator were told, in order; waitable.
class Events {
public:
    // Notified under the lock, as the latch is: a waiter that returns may
    // destroy the events at once.
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
        mChanged.notify_all();
    }
    // True when at least count events have come.
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mEvents.size() >= count; });
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
};

// Counts down to zero; waiters wait with a bound.
class Latch {
public:
    explicit Latch(int32_t count) : mCount(count) {}
    // Notifies under the lock: a waiter that sees zero may destroy the latch
    // at once, so the condition must not be touched after the lock is gone.
    void countDown()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        --mCount;
        mZero.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mZero.wait_for(lock, kPatience, [&] { return mCount <= 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mZero;
    int32_t mCount;
};

// Records every hook call and then does what the base does.
class RecordingCommunicator : public QEL_PortalCommunicator {
public:
    explicit RecordingCommunicator(const QEL_CountedPointer<QEL_Portal>& portal) : QEL_PortalCommunicator(portal) {}

    void handleError(const QEL_Exception& exception, bool inHandler) override
    {
        mEvents.add(std::string(inHandler ? "error in handler: " : "error: ") + messageOf(exception));
        QEL_PortalCommunicator::handleError(exception, inHandler);
    }
    void handleConnectionFailure(const QEL_Exception& exception) override
    {
        mEvents.add("connection failure: " + messageOf(exception));
        QEL_PortalCommunicator::handleConnectionFailure(exception);
    }
    void onResponseFailure() override
    {
        mEvents.add("response failure");
        QEL_PortalCommunicator::onResponseFailure();
    }
    void onRemoteMessageFilterChanged(QEL_OnlyPointer<AllowedMessageFilter> filter) override
    {
        mEvents.add(std::string("peer applies ") + narrow(filter->getClassName()));
        QEL_PortalCommunicator::onRemoteMessageFilterChanged(std::move(filter));
    }

    Events mEvents;
};

// A serialisable handler made of a function.
class FunctionHandler : public QEL_SerializableHandler {
public:
    using Function = std::function<QEL_OnlyPointer<QEL_Serializable>(QEL_OnlyPointer<QEL_Serializable>)>;
    explicit FunctionHandler(Function function) : mFunction(std::move(function)) {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        return mFunction(std::move(message));
    }

private:
    Function mFunction;
};

// A numbered message of any type with one text.
class Note : public QEL_Message {
public:
    explicit Note(int32_t type = 230, const QEL_WString& text = QEL_WString()) : mText(text)
    {
        getHeader().setType(type);
    }
    using QEL_MessageBlock::write;
    void write() override
    {
        openSection();
        QEL_Message::write();
        putText(mText);
        applyWriteManipulator(end);
        applyWriteManipulator(end);
    }
    void read() override
    {
        QEL_Message::read();
        mText = getText();
        step();
        step();
    }
    QEL_WString mText;
};

// A numbered-message handler made of a function of the received note.
class NoteHandler : public QEL_MessageHandler {
public:
    using Function = std::function<int32_t(Note&)>;
    NoteHandler(int32_t type, Function function) : QEL_MessageHandler(type), mFunction(std::move(function)) {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        Note note(getKey());
        block.readNested(note);
        return mFunction(note);
    }

private:
    Function mFunction;
};

// The answer to an account: an admin account of the same user, port + 1.
inline QEL_OnlyPointer<QEL_Serializable> echo(QEL_OnlyPointer<QEL_Serializable> message)
{
    const auto& account = static_cast<const sertest::Account&>(*message);
    return QEL_OnlyPointer<QEL_Serializable>(
        new sertest::AdminAccount(account.mUser.data(), account.mPassword.data(), account.mPort + 1));
}

inline QEL_MsgString emptyMessage()
{
    return QEL_MsgString(-1, QEL_WString(), nullptr);
}

// The error kind and message of a request's failure; kind -1 when it did not
// fail with a response exception.
struct Failure {
    int32_t kind = -1;
    std::string message;
};

template <class Request>
Failure failureOf(Request request)
{
    Failure failure;
    try {
        request();
        failure.message = "no failure";
    } catch (const QEL_ResponseException& exception) {
        failure.kind = exception.getErrorKind();
        failure.message = messageOf(exception);
    } catch (const QEL_Exception& exception) {
        failure.message = "other failure: " + messageOf(exception);
    }
    return failure;
}

// Two communicators over one loopback connection. Tests register their
// handlers, then start; both are shut down and joined at the end.
class CommunicatorTest : public CommunicationTest {
protected:
    void SetUp() override
    {
        CommunicationTest::SetUp();
        QEL_Serializable::registerClass(new QEL_PortalCommunicator::AllowedMessageFilter());
        QEL_Serializable::registerClass(
            new QEL_PortalCommunicator::DefaultAllowedMessageFilter(emptyMessage(), {}, {}, 0));
        // The server's end counts its writes.
        mConnection = connectLoopback(mListener, true);
        ASSERT_NE(mConnection.server.get(), nullptr);
        mClient = std::make_shared<RecordingCommunicator>(mConnection.client);
        mServer = std::make_shared<RecordingCommunicator>(mConnection.server);
    }
    void TearDown() override
    {
        for (const auto& communicator : {mClient, mServer}) {
            communicator->shutdown();
            communicator->join();
        }
    }
    void start()
    {
        mClient->start();
        mServer->start();
    }

    Listener mListener;
    Connection mConnection;
    std::shared_ptr<RecordingCommunicator> mClient;
    std::shared_ptr<RecordingCommunicator> mServer;
};

}  // namespace commtest
