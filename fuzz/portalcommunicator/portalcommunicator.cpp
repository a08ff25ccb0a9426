// A peer's bytes drive one communicator's service loop: requests, answers,
// objects for the registered handlers, log records, synchronisation, filters
// and numbered messages, in any order and cut anywhere. Whatever arrives, the
// loop must answer what it can and end when the stream does, without a crash,
// a leak or a wait that never ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/logmessage.h"
#include "fuzz/driver/fuzz-inlinepolicy.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// The peer's bytes, then the end of the stream; what the communicator writes
// back is counted and dropped. Used by the service thread alone.
class PeerBytes : public QEL_Portal {
public:
    PeerBytes(const uint8_t* pData, size_t size) : mBytes(reinterpret_cast<const char*>(pData), size) {}

    void read(void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        if ((mStopped & CAN_READ) != 0 || mBytes.size() - mPosition < size) {
            throw QEL_InterruptedException(__FILE__, __LINE__);
        }
        std::memcpy(pBuffer, mBytes.data() + mPosition, size);
        mPosition += size;
    }
    // As a socket's read-ahead: the bytes that wait, here in pieces of 1 to 7
    // so that an item's delimiter falls inside a piece, at its end or beyond.
    size_t takeReceivedThrough(void* pBuffer, size_t size, size_t from, char stop, char otherStop) override
    {
        if ((mStopped & CAN_READ) != 0) {
            return 0;
        }
        const size_t available = std::min({size, mBytes.size() - mPosition, size_t{1} + mPosition % 7});
        size_t n = std::min(from, available);
        while (n < available) {
            const char c = mBytes[mPosition + n++];
            if (c == stop || c == otherStop) {
                break;
            }
        }
        std::memcpy(pBuffer, mBytes.data() + mPosition, n);
        mPosition += n;
        return n;
    }
    void write(const void* /*pBuffer*/, size_t size, int32_t /*timeout*/) override
    {
        if ((mStopped & CAN_WRITE) != 0) {
            throw QEL_InterruptedException(__FILE__, __LINE__);
        }
        mWritten += size;
    }
    void stop(int32_t how) override { mStopped |= how; }

private:
    std::string mBytes;
    size_t mPosition = 0;
    size_t mWritten = 0;
    int32_t mStopped = 0;
};

// A numbered message of the given class, read as its handler reads it.
template <class Message>
class NumberedHandler : public QEL_MessageHandler {
public:
    NumberedHandler() : QEL_MessageHandler(Message::TYPE) {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        Message message;
        block.readNested(message);
        return message.getHeader().getType();
    }
};

// Answers every object with a copy of it.
class EchoHandler : public QEL_SerializableHandler {
public:
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        return QEL_OnlyPointer<QEL_Serializable>(message->clone());
    }
};

// Versions are answered with nothing.
class SilentHandler : public QEL_SerializableHandler {
public:
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable>) override
    {
        return QEL_OnlyPointer<QEL_Serializable>();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The texts of the failures come from the catalogue (VORN_NLS_CATALOG_PATH).
    cattest::openCatalogue();
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
    QEL_Serializable::registerClass(new QEL_Number(int32_t(0)));
    QEL_Serializable::registerClass(new QEL_PortalCommunicator::AllowedMessageFilter());
    QEL_Serializable::registerClass(
        new QEL_PortalCommunicator::DefaultAllowedMessageFilter(QEL_MsgString(-1, QEL_WString(), nullptr), {}, {}, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QEL_CountedPointer<QEL_Portal> portal(new PeerBytes(data, size));
    const std::shared_ptr<QEL_PortalCommunicator> communicator = std::make_shared<QEL_PortalCommunicator>(portal);
    communicator->registerMessageHandler(new NumberedHandler<BackupMessage>());
    communicator->registerMessageHandler(new NumberedHandler<DeleteMessage>());
    communicator->registerMessageHandler(new NumberedHandler<LogMessage>());
    communicator->registerSerializableHandler(QEL_WString(u"QEL_Serializable"), new EchoHandler());
    communicator->registerSerializableHandler(QEL_WString(u"QEL_Version"), new SilentHandler());
    // The loop runs on this thread: the end of the bytes is a broken stream,
    // whose disconnection filter stops it; nothing else is needed to end it.
    communicator->startWithPolicy(std::make_shared<fuzzsupport::InlinePolicy>());
    communicator->join();
    communicator->shutdown();
    return 0;
}
