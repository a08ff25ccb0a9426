// A restore reads back whatever the server object holds: the storage task
// must hand on only blocks whose data lies inside their buffers, or fail
// with a library exception. The first two bytes pick the block size (1 to
// 2048 bytes of payload); the rest is stored as one object in records of
// block size + 20 bytes (the last one as long as what is left), which the
// storage task then restores from a stand-in server root made for the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"
#include "tools/brvadm/brv-admin.h"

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

struct Server {
    std::string dir;
    std::string config;
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;

    Server()
    {
        std::string catalogue;
        if (!korvane::platform::getVariable("VORN_NLS_CATALOG_PATH", catalogue) || catalogue.empty()) {
            std::string self;
            korvane::platform::executablePath(self);
            catalogue = self.substr(0, self.find_last_of('/') + 1);
        }
        QEL_NlsWrapper_init("zarnerp.cat", catalogue.c_str(), 0, nullptr);
        fuzzsupport::makePrivateDirectory();
        dir = fuzzsupport::privateDirectory().string();
        std::filesystem::create_directories(dir + "/log");
        BRV_ServerConfig serverConfig;
        serverConfig.serverName = kServer;
        serverConfig.fsync = false;
        serverConfig.pwIterations = 1000;
        BRV_Admin::initRoot(dir + "/root", serverConfig);
        BRV_Admin(dir + "/root").addNode(kNode, kPassword);
        for (const char* name : {kServer, "dsm"}) {
            std::ofstream out(dir + "/" + name + ".opt", std::ios::trunc);
            out << "SERVERNAME " << kServer << "\nSTOREROOT " << dir << "/root\nNODENAME " << kNode << "\n";
        }
        config = dir + "/dsm.opt";
        QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(config.c_str()),
                                                QEL_WString((dir + "/log").c_str()));
        pool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(config.c_str()), 2, false,
                                                                  QEL_WString("SIMPLE"), 0);
        admin = std::make_unique<BRV_Admin>(dir + "/root");
    }
    ~Server()
    {
        admin.reset();
        pool.reset();
        QEL_ZarnApi::shutdown();
    }

    std::unique_ptr<BRV_Admin> admin;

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

// Stores the records as one object; its id.
uint64_t store(const uint8_t* data, size_t size, uint32_t record)
{
    QEL_ZARNSessionResouceController::Holder holder = server().pool->acquire(server().info());
    QEL_Brevik::Session& session = *holder->get();
    session.set_filespace(QEL_CString("lumomux"), QEL_CString("VORNV3"), QEL_CString("rr"));
    const std::string name = "\\" + std::string(kBid) + "_0";
    {
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        {
            QEL_OnlyPointer<brvObjName> pName =
                new_object_name(QEL_CString("lumomux"), QEL_WString(), QEL_WString(name.c_str()));
            QEL_Brevik::Object_Attributes attributes(dsStruct64_t{0, uint32_t(size)}, QEL_WString("STANDARD"), 0,
                                                     nullptr, false);
            QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
                pTransaction->createSendOperation(QEL_WString("fuzz"), pName, attributes);
            std::string bytes(reinterpret_cast<const char*>(data), size);
            for (size_t at = 0; at < size; at += record) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(record, size - at));
                pSend->send_block(QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(bytes.data() + at, n)));
            }
        }
        pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    }
    // Each input's object is deleted after its restore, so the store holds
    // one object and every input finds the same store.
    uint64_t id = 0;
    for (const auto& row : server().admin->objects(kNode, "lumomux", false)) {
        id = std::max(id, row.id);
    }
    return id;
}

void remove(uint64_t id)
{
    QEL_ZARNSessionResouceController::Holder holder = server().pool->acquire(server().info());
    QEL_Brevik::Session& session = *holder->get();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
    pTransaction->delete_object(dsStruct64_t{static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
    pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint32_t blockSize = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8) % 2048;
    uint64_t id = 0;
    try {
        id = store(data + 2, size - 2, blockSize + 20);
        restore(id, blockSize);
    } catch (const QEL_Exception&) {
    }
    if (id != 0) {
        remove(id);
    }
    return 0;
}
