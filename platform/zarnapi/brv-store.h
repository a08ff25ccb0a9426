// One server root as this process uses it: its paths, and the process's own
// lock file under "<root>/work", held with flock for as long as the process
// uses the root. Ids that a process has handed out but not committed are
// recorded with its token; when the lock of that token can be taken, the
// process is gone, and its uncommitted data files are leftovers to remove.
//
// Shared by every session of the process on the root (open() returns the
// same object while one is alive); its members are set at construction and
// only read afterwards.
#ifndef BRV_STORE_H
#define BRV_STORE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/zarnapi/brv-file.h"

class BRV_Catalogue;

class BRV_Store {
public:
    // Throws BRV_Error: BRV_RC_SERVER_NOT_FOUND when the root is not
    // initialised, BRV_RC_IO_ERROR when its work directory cannot be used.
    static std::shared_ptr<BRV_Store> open(const std::string& root);
    ~BRV_Store();

    const std::string& root() const { return mRoot; }
    const std::string& token() const { return mToken; }
    std::string dataDir() const { return BRV_File::join(mRoot, "data"); }
    std::string dataPath(uint64_t id) const { return BRV_File::join(dataDir(), std::to_string(id)); }
    std::string catalogPath() const { return BRV_File::join(mRoot, "catalog.db"); }
    std::string configPath() const { return BRV_File::join(mRoot, "server.conf"); }
    std::string lockPath() const { return BRV_File::join(mRoot, "lock"); }
    std::string actlogPath() const { return BRV_File::join(mRoot, "actlog.txt"); }
    std::string workDir() const { return BRV_File::join(mRoot, "work"); }

    // Removes the uncommitted data of processes that are gone, and the data
    // files of deleted objects that a commit could not remove. Returns the
    // number of files removed.
    uint64_t cleanup(BRV_Catalogue& catalogue);

    std::atomic<uint32_t> sessions{0};  // open sessions of this process on the root

    static bool isInitialised(const std::string& root);

private:
    explicit BRV_Store(const std::string& root);
    std::string mRoot;
    std::string mToken;
    BRV_File mTokenLock;
};

#endif
