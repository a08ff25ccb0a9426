#pragma once
// Runs one backup message and restore messages through the session factory's
// pipelines, with the file feeder and drain standing in for the file services
// of the data mover: every line fed or drained on a thread of its own. Until
// the data mover exists, this is how the tests, the benchmark and the demo
// drive a whole pipeline over stand-in server roots.
//
// Threading: one driver is used by one thread at a time; it starts the line
// threads of a run and joins them before the run returns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-muxkey.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-countedpointer.h"

namespace pipedrive {

struct Server {
    std::string name;      // the server key, as in a server entry
    std::string node;
    std::string password;  // never printed
    std::string managementClass = "STANDARD";
};

struct BackupSpec {
    std::vector<std::string> files;
    std::vector<Server> servers;  // one per copy
    int32_t compression = 0;      // 0, 1 (RLZ_8) or 4 (RLZ_32)
    uint32_t blockSize = 262144;
    std::string backupId;         // 16 characters
};

// What a backup left on the servers: per copy its mux key with the stored
// container's id attached once found, per file its object information.
struct BackupResult {
    std::vector<std::string> files;
    std::vector<uint64_t> bytes;
    std::vector<QEL_MuxKey> copies;
    std::vector<VornObjectInfo> objectInfos;
    bool succeeded = false;
    std::string failure;  // the first line failure's text
};

struct RestoreResult {
    std::vector<uint64_t> bytes;
    bool succeeded = false;
    std::string failure;
};

class Driver {
public:
    // The pool over the storage client's option file (BRVI_CONFIG), whose
    // directory holds one "<server>.opt" per server. The storage API must
    // be set up by the caller.
    Driver(const std::string& clientOptionFile, uint32_t blockSize, const QEL_FakeMode& fakeMode = QEL_FakeMode());
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // One backup message with every file (multiplexed when there are
    // several) to every server.
    BackupResult backup(const BackupSpec& spec);
    // The files of the given indexes into the targets, read from the copies
    // in the given order (the first one read first).
    RestoreResult restore(const BackupResult& stored, const std::vector<size_t>& files,
                          const std::vector<std::string>& targets, const std::vector<size_t>& copyOrder);

    QEL_SessionFactory& factory() { return *mpcFactory; }
    const std::shared_ptr<QEL_SimpleSessionFactory::SessionPool>& pool() const { return mpPool; }

private:
    QEL_ServerInfo serverInfo(const Server& server) const;
    uint64_t containerId(const QEL_MuxKey& key);

    std::shared_ptr<QEL_SimpleSessionFactory::SessionPool> mpPool;
    QEL_CountedPointer<QEL_SessionFactory> mpcFactory;
};

}  // namespace pipedrive
