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

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"

namespace pipedrive {

struct Server {
    std::string name;  // the server key, as in a server entry
    std::string node;
    std::string password;  // never printed
    std::string managementClass = "STANDARD";
};

struct BackupSpec {
    std::vector<std::string> files;
    std::vector<Server> servers;  // one per copy
    int32_t compression = 0;      // 0, 1 (RLZ_8) or 4 (RLZ_32)
    uint32_t blockSize = 262144;
    std::string backupId;  // 16 characters
    // The stream's index, the trailing number of its objects' descriptions
    // (version retention never deletes what carries 0).
    int32_t index = 0;
};

// What a backup left on the servers: its files and backup id, and per copy
// the mux key it was written under.
struct BackupResult {
    std::vector<std::string> files;
    std::vector<uint64_t> bytes;
    std::vector<QEL_MuxKey> copies;
    std::string backupId;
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
    // What the servers hold of the files of that backup id, as the data
    // mover's inquire handler asks for a restore (kind 1): per file its
    // locations, each with its container's restore info. The factory keeps
    // what it found, so a restore or deletion through it can follow.
    QEL_OnlyPointer<QEL_InquiredMessage> inquire(const std::vector<std::string>& files, const std::string& backupId,
                                                 const std::vector<QEL_ServerInfo>& servers, int32_t kind = 1,
                                                 bool latestOnly = false);
    // The files of the given indexes into the targets, found by an inquiry
    // of the copies' servers and read from the copies in the given order
    // (the first one read first).
    RestoreResult restore(const BackupResult& stored, const std::vector<size_t>& files,
                          const std::vector<std::string>& targets, const std::vector<size_t>& copyOrder);
    // The files of that backup id into the targets, from the locations an
    // inquiry of this driver found, read in the order they were found.
    RestoreResult restore(const QEL_InquiredMessage& found, const std::vector<std::string>& names,
                          const std::string& backupId, const std::vector<std::string>& targets);

    // The server entry of a server, with its management class.
    static QEL_ServerInfo serverInfo(const Server& server);

    QEL_SessionFactory& factory() { return *mpcFactory; }
    const std::shared_ptr<QEL_SimpleSessionFactory::SessionPool>& pool() const { return mpPool; }

private:
    std::shared_ptr<QEL_SimpleSessionFactory::SessionPool> mpPool;
    QEL_CountedPointer<QEL_SessionFactory> mpcFactory;
};

}  // namespace pipedrive
