#pragma once

// Loopback connections, an in-memory portal, frame builders and a stand-in
// communicator shared by the socket, message and dispatch tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-socket.h"
#include "platform/qel-platformsocket.h"
#include "tests/library/communication/serialization-test-support.h"

namespace socktest {

using sertest::str;

inline std::string narrow(const QEL_WString& text)
{
    return str(text.toAscii());
}

// A socket that counts its writes (each one send while the connection's
// buffers take it whole) and keeps their bytes.
class CountingSocket : public QEL_Socket {
public:
    using QEL_Socket::QEL_Socket;

    void write(const void* pBuffer, size_t size, int32_t timeout) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mWrites;
            mBytes.append(static_cast<const char*>(pBuffer), size);
        }
        QEL_Socket::write(pBuffer, size, timeout);
    }
    int32_t writes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWrites;
    }
    std::string bytes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBytes;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWrites = 0;
        mBytes.clear();
    }

private:
    std::mutex mMutex;
    int32_t mWrites = 0;
    std::string mBytes;
};

// A listening loopback socket; accept gives the server side of one connection.
class Listener {
public:
    explicit Listener(int32_t family = QEL_PlatformSocket::FAMILY_INET)
    {
        const int32_t error = QEL_PlatformSocket::listenLoopback(family, 0, &mHandle, &mPort);
        if (error != 0) {
            ADD_FAILURE() << "cannot listen on loopback: error " << error;
        }
    }
    ~Listener() { closeListener(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return mPort; }

    // A counting server side is a CountingSocket.
    QEL_CountedPointer<QEL_Portal> accept(bool counting = false)
    {
        QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
        unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH];
        uint32_t length = 0;
        const int32_t error = QEL_PlatformSocket::accept(mHandle, &handle, address, &length);
        if (error != 0) {
            ADD_FAILURE() << "accept failed: error " << error;
            return QEL_CountedPointer<QEL_Portal>();
        }
        QEL_PlatformSocket::setNonBlocking(handle, 1);
        QEL_InetSocketAddr* pPeer = new QEL_InetSocketAddr(address, length);
        if (counting) {
            return QEL_CountedPointer<QEL_Portal>(new CountingSocket(handle, pPeer));
        }
        return QEL_CountedPointer<QEL_Portal>(new QEL_Socket(handle, pPeer));
    }

    void closeListener()
    {
        if (mHandle != QEL_PlatformSocket::INVALID_HANDLE) {
            QEL_PlatformSocket::close(mHandle);
            mHandle = QEL_PlatformSocket::INVALID_HANDLE;
        }
    }

private:
    QEL_PlatformSocket::Handle mHandle = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t mPort = 0;
};

// Both ends of one loopback connection, the client made by the factory.
struct Connection {
    QEL_CountedPointer<QEL_Portal> client;
    QEL_CountedPointer<QEL_Portal> server;
};

inline Connection connectLoopback(Listener& listener, bool countServer = false)
{
    QEL_ClientSocketFactory factory;
    Connection connection;
    connection.client = factory.mConnect(listener.port(), QEL_CString("127.0.0.1"), 0);
    connection.server = listener.accept(countServer);
    return connection;
}

inline QEL_Socket& socketOf(const QEL_CountedPointer<QEL_Portal>& portal)
{
    return static_cast<QEL_Socket&>(*portal);
}

// A portal over bytes in memory: reads take from the input and end with
// "premature eof" (QEL_InterruptedException) when it runs out; writes are
// collected, or fail with EPIPE once failWrites is set.
class MemoryPortal : public QEL_Portal {
public:
    explicit MemoryPortal(std::string input = std::string()) : mInput(std::move(input)) {}

    void read(void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        mReadSizes.push_back(size);
        if (mInput.size() - mReadPosition < size) {
            throw QEL_InterruptedException(__FILE__, __LINE__);
        }
        std::memcpy(pBuffer, mInput.data() + mReadPosition, size);
        mReadPosition += size;
    }
    void write(const void* pBuffer, size_t size, int32_t timeout) override
    {
        mWriteTimeouts.push_back(timeout);
        if (mFailWrites) {
            throw QEL_ErrnoException(32, __FILE__, __LINE__);
        }
        mOutput.append(static_cast<const char*>(pBuffer), size);
    }
    void stop(int32_t how) override { mStopped |= how; }

    std::string mInput;
    size_t mReadPosition = 0;
    std::string mOutput;
    bool mFailWrites = false;
    int32_t mStopped = 0;
    std::vector<size_t> mReadSizes;
    std::vector<int32_t> mWriteTimeouts;
};

inline QEL_CountedPointer<QEL_Portal> memoryPortal(std::string input = std::string())
{
    return QEL_CountedPointer<QEL_Portal>(new MemoryPortal(std::move(input)));
}

inline MemoryPortal& memoryOf(const QEL_CountedPointer<QEL_Portal>& portal)
{
    return static_cast<MemoryPortal&>(*portal);
}

// Each character of an ASCII text as two bytes, high byte first.
inline std::string utf16(const std::string& text)
{
    std::string bytes;
    for (char c : text) {
        bytes.push_back('\0');
        bytes.push_back(c);
    }
    return bytes;
}

// The bytes of the UTF-16 text back as ASCII (every high byte must be 0).
inline std::string ascii(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(bytes[i + 1]);
    }
    return text;
}

// A frame as the writer makes it; length < 0 announces the true length.
inline std::string frame(const std::string& text, bool serial = false, int64_t length = -1)
{
    const int64_t announced = length < 0 ? int64_t(2 * text.size()) : length;
    return utf16((serial ? ":serial{" : ":length{") + std::to_string(announced) + "}" + text) + std::string(2, '\0');
}

// The text of a message of the type with nothing of its own in the body.
inline std::string messageText(int32_t type, const std::string& body = std::string())
{
    return ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{" + std::to_string(type) +
           "}}:subtype{:int{0}}}:pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}" + body +
           "}}";
}

// Sets the frame limit for one test and puts the default back.
class FrameLimit {
public:
    explicit FrameLimit(int64_t bytes) { QEL_MessageBlock::setMaxFrameSize(bytes); }
    ~FrameLimit() { QEL_MessageBlock::setMaxFrameSize(QEL_MessageBlock::DEFAULT_MAX_FRAME_SIZE); }
    FrameLimit(const FrameLimit&) = delete;
    FrameLimit& operator=(const FrameLimit&) = delete;
};

// A communicator stand-in: frames what it is given onto a portal (or keeps
// the text when it has none), counts failures reported back, and hands out a
// return channel when a test has put one in.
class TestCommunicator : public QEL_PortalCommunicator {
public:
    explicit TestCommunicator(QEL_CountedPointer<QEL_Portal> portal = QEL_CountedPointer<QEL_Portal>())
        : mPortal(std::move(portal))
    {}

    void postMessage(QEL_MessageBlock& message) override
    {
        if (mFailPosts) {
            throw QEL_ErrnoException(32, __FILE__, __LINE__);
        }
        if (mPortal.get() != nullptr) {
            message.write(mPortal, 0);
        } else {
            message.write();
            mPosted.push_back(narrow(message.getBlockText()));
        }
    }
    QEL_OnlyPointer<QEL_ReturnChannel> takeReturnChannel() override
    {
        QEL_OnlyPointer<QEL_ReturnChannel> channel;
        channel = mChannel;
        return channel;
    }
    void onResponseFailure() override { ++mResponseFailures; }

    QEL_CountedPointer<QEL_Portal> mPortal;
    std::vector<std::string> mPosted;
    bool mFailPosts = false;
    int32_t mResponseFailures = 0;
    QEL_OnlyPointer<QEL_ReturnChannel> mChannel;
};

// Opens the catalogue and registers the test classes before each test: other
// tests of the program empty the class registry.
class CommunicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        QEL_Serializable::registerClass(new sertest::Empty());
        QEL_Serializable::registerClass(new sertest::Account());
        QEL_Serializable::registerClass(new sertest::AdminAccount());
    }
};

// The message text of an exception, narrowed.
inline std::string messageOf(const QEL_Exception& exception)
{
    return narrow(exception.getMessage());
}

}  // namespace socktest
