// A restore reads back whatever the server object holds: the storage task
// must hand on only blocks whose data lies inside their buffers, or fail
// with a library exception. The first two bytes pick the block size (1 to
// 2048 bytes of payload); the rest is the server object, which the storage
// task restores in records of block size + 20 bytes (the last one as long
// as what is left).
//
// The server end is in memory: this file defines the storage API's calls
// that a restore makes (log-on, session information, the retrieval and the
// end of the session), and an executable's own definitions take the place
// of the storage library's. So an input costs no catalogue, no data file
// and no log-on to a store (a restore that fails drops its session, and the
// next one logs on again), nothing is written anywhere, and every input
// meets the same server: the object has one id, whatever came before.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-exception.h"
#include "platform/zarnapi/brvapi.h"

namespace {

const char* const kNode = "FUZZ";
const char* const kPassword = "Fuzz-Password-1";
const char* const kServer = "FUZZSRV";
const char* const kBid = "2026122700009999";

class Factory : public QEL_SimpleSessionFactory {
public:
    Factory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("restore"), QEL_WString(""), QEL_FakeMode(), false) {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

// The one object the server holds, and where its retrieval stands. Used by
// the fuzzing thread alone: the storage task reads on the caller's thread.
struct StoredObject {
    const char* pBytes = nullptr;
    size_t size = 0;
    size_t offset = 0;
    bool open = false;     // between the start and the end of a retrieval
    bool started = false;  // the object's first part was asked for
};

StoredObject gObject;

constexpr uint32_t kHandle = 7;
constexpr uint64_t kObjectId = (uint64_t{1} << 32) + 17;

uint64_t idOf(const brvUint64& id)
{
    return uint64_t{id.hi} << 32 | id.lo;
}

}  // namespace

// The server's answers, as the store's library gives them: an object
// retrieved once, in parts as large as the caller's buffer.
extern "C" int16_t brvInitEx(uint32_t* handle, brvInitIn* in, brvInitOut*)
{
    if (handle == nullptr || in == nullptr) {
        return BRV_RC_BAD_RECORD;
    }
    *handle = kHandle;
    return BRV_RC_OK;
}

extern "C" int16_t brvQuerySessInfo(uint32_t handle, brvSessInfo* info)
{
    return handle == kHandle && info != nullptr ? BRV_RC_OK : BRV_RC_BAD_RECORD;
}

extern "C" int16_t brvTerminate(uint32_t)
{
    gObject.open = false;
    return BRV_RC_OK;
}

extern "C" int16_t brvBeginGetData(uint32_t handle, uint8_t, uint32_t getType, brvGetList* list)
{
    if (handle != kHandle || list == nullptr || list->stVersion != BRV_GETLIST_VERSION || list->numObjId != 1 ||
        list->objId == nullptr || list->partialObjData != nullptr) {
        return BRV_RC_BAD_RECORD;
    }
    if (gObject.open) {
        return BRV_RC_WRONG_STATE;
    }
    if (getType != BRV_GETTYPE_ARCHIVE) {
        return BRV_RC_UNSUPPORTED_TYPE;
    }
    if (idOf(list->objId[0]) != kObjectId) {
        return BRV_RC_OBJ_UNKNOWN;
    }
    gObject.open = true;
    gObject.started = false;
    gObject.offset = 0;
    return BRV_RC_OK;
}

extern "C" int16_t brvGetObj(uint32_t handle, brvUint64* objId, brvDataBlk* data)
{
    if (handle != kHandle || objId == nullptr || data != nullptr) {
        return BRV_RC_BAD_RECORD;
    }
    if (!gObject.open || gObject.started) {
        return BRV_RC_WRONG_STATE;
    }
    if (idOf(*objId) != kObjectId) {
        return BRV_RC_OBJ_UNKNOWN;
    }
    gObject.started = true;
    return gObject.size > 0 ? BRV_RC_MORE_DATA : BRV_RC_FINISHED;
}

extern "C" int16_t brvGetData(uint32_t handle, brvDataBlk* data)
{
    if (handle != kHandle || data == nullptr || data->stVersion != BRV_DATABLK_VERSION) {
        return BRV_RC_BAD_RECORD;
    }
    data->numBytes = 0;
    if (!gObject.open || !gObject.started) {
        return BRV_RC_WRONG_STATE;
    }
    const size_t remaining = gObject.size - gObject.offset;
    if (remaining == 0) {
        return BRV_RC_FINISHED;
    }
    if (data->bufferLen == 0 || data->bufferPtr == nullptr) {
        return BRV_RC_BAD_RECORD;
    }
    const size_t part = std::min<size_t>(remaining, data->bufferLen);
    std::memcpy(data->bufferPtr, gObject.pBytes + gObject.offset, part);
    gObject.offset += part;
    data->numBytes = static_cast<uint32_t>(part);
    return gObject.offset < gObject.size ? BRV_RC_MORE_DATA : BRV_RC_FINISHED;
}

extern "C" int16_t brvEndGetData(uint32_t handle)
{
    if (handle != kHandle || !gObject.open) {
        return BRV_RC_WRONG_STATE;
    }
    gObject.open = false;
    return BRV_RC_OK;
}

namespace {

struct Server {
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;

    // The pool's option file is never read: the log-on above takes any.
    Server()
        : pool(std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString("fuzz.opt"), 2, false,
                                                                  QEL_WString("SIMPLE"), 0))
    {}

    QEL_ServerInfo info() const
    {
        QEL_ServerInfo server;
        server.setServerName(QEL_WString(kServer));
        server.setNodeName(QEL_WString(kNode));
        server.setPassword(QEL_WString(kPassword));
        server.setServerLabel(QEL_WString("STANDARD"));
        return server;
    }
};

Server& server()
{
    static Server instance;
    return instance;
}

void restore(uint64_t id, uint32_t blockSize)
{
    QEL_CountedPointer<Factory> pcFactory(new Factory());
    QEL_MuxKey where(QEL_WString(kBid), QEL_CString("fuzz"), server().info(), false, 0, 0);
    where.setRestoreInfo(new QEL_RestoreInfo(id, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
    const QEL_DataKey dataKey(QEL_WString("/f"), QEL_WString(kBid));
    QEL_RestoreMessage message;
    message.addDataKey(dataKey);
    message.addMuxKey(where);
    auto* pDescription = new QEL_Object_Description();
    pDescription->mObjectInfo.reset();
    pDescription->mObjectInfo.info.iBlockSizeDisk = static_cast<int32_t>(blockSize);
    pDescription->mObjectInfo.info.iNumMultiplex = 1;
    pcFactory->keepObjectDescription(QEL_SimpleSessionFactory::ObjDescKey(dataKey, where.getFullBackupDescription()),
                                     pDescription);
    QEL_CreationInfo creation(message, *pcFactory);
    creation.addServer(where);
    QEL_CountedPointer<QEL_ZarnTask> pcTask(new QEL_ZarnTask(creation, server().pool, 0));
    pcTask->start();
    for (int guard = 0; guard < 100000; ++guard) {
        QEL_OnlyPointer<QEL_DataMessage> pMessage = pcTask->read();
        if (pMessage.get() == nullptr) {
            break;
        }
        const QEL_DataBlock& block = pMessage->getDataBlock();
        if (block.getDataEnd() > block.getBufferEnd() || block.getDataStart() > block.getDataEnd() ||
            pMessage->getPayloadLength() > blockSize) {
            std::abort();
        }
    }
    pcTask->releaseResource();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    // The simulation settings the storage task asks for; the API is never
    // set up, since no call of this target reaches the store's library.
    QEL_ZarnApi::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint32_t blockSize = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8) % 2048;
    gObject = StoredObject{reinterpret_cast<const char*>(data) + 2, size - 2};
    try {
        restore(kObjectId, blockSize);
    } catch (const QEL_Exception&) {
    }
    gObject = StoredObject{};
    return 0;
}
