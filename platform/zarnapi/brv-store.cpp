/*
 * Keeps one shared object per server root in this process and removes data files that dead
 * processes left behind. open() looks the trimmed root up in a mutex-guarded map and builds a
 * store only when none is alive; the constructor then takes a lock file named after a random
 * token. cleanup() tries the lock files of other tokens: one that can be locked, or is absent,
 * marks its owner as gone. Data files go before their catalogue records, so an interrupted run can
 * be repeated.
 */
#include "platform/zarnapi/brv-store.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brvapi.h"

namespace {
std::mutex gStoresMutex;
// Weak entries let a store die with its last user; open() overwrites a dead one.
std::map<std::string, std::weak_ptr<BRV_Store>> gStores;  // guarded by gStoresMutex

// Makes "/srv/a//" and "/srv/a" the same map key; a lone "/" stays.
std::string normalise(std::string root)
{
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test keeps the subtraction from wrapping when the tail is longer.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

bool BRV_Store::isInitialised(const std::string& root)
{
    return BRV_File::isRegularFile(BRV_File::join(root, "server.conf")) &&
           BRV_File::isRegularFile(BRV_File::join(root, "catalog.db")) &&
           BRV_File::isDirectory(BRV_File::join(root, "data"));
}

std::shared_ptr<BRV_Store> BRV_Store::open(const std::string& rootPath)
{
    std::string root = normalise(rootPath);
    // Held through construction, so two threads cannot build two stores for one root.
    std::lock_guard<std::mutex> lock(gStoresMutex);
    auto it = gStores.find(root);
    if (it != gStores.end()) {
        if (std::shared_ptr<BRV_Store> s = it->second.lock())
            return s;
    }
    if (!isInitialised(root))
        throw BRV_Error(BRV_RC_SERVER_NOT_FOUND, "server root " + root + " is not initialised");
    std::shared_ptr<BRV_Store> s(new BRV_Store(root));
    gStores[root] = s;
    return s;
}

BRV_Store::BRV_Store(const std::string& root) : mRoot(root), mToken(BRV_File::randomToken())
{
    if (!BRV_File::makeDirectory(workDir()))
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot use " + workDir() + ": " + BRV_File::lastErrorText());
    // Locked before it gets its final name, so no cleaner ever sees it unlocked.
    std::string fresh = BRV_File::join(workDir(), ".new-" + mToken);
    std::string final = BRV_File::join(workDir(), mToken + ".lock");
    // An flock belongs to the open file, not to its name, so it survives the rename below.
    mTokenLock = BRV_File::openLock(fresh);
    if (!mTokenLock.isOpen() || !mTokenLock.lockExclusive() || ::rename(fresh.c_str(), final.c_str()) != 0) {
        // Read before removeFile, which could replace the last error.
        std::string why = BRV_File::lastErrorText();
        BRV_File::removeFile(fresh);
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot create the lock file " + final + ": " + why);
    }
}

BRV_Store::~BRV_Store()
{
    // Pending ids of this token (if any are left) are cleaned by the next
    // opener once the lock is gone, so the file is removed first.
    BRV_File::removeFile(BRV_File::join(workDir(), mToken + ".lock"));
    mTokenLock.close();
}

uint64_t BRV_Store::cleanup(BRV_Catalogue& catalogue)
{
    uint64_t removed = 0;
    // Counts the data files that were there to remove.
    const auto removeData = [&](const std::vector<uint64_t>& ids) {
        for (uint64_t id : ids) {
            // An id that was recorded but never written has no file and is not counted.
            if (BRV_File::fileSize(dataPath(id)) >= 0)
                ++removed;
            BRV_File::removeFile(dataPath(id));
        }
    };
    for (const std::string& token : catalogue.pendingTokens()) {
        // Ids under our own token may still belong to running transactions.
        if (token == mToken)
            continue;
        std::string lockFile = BRV_File::join(workDir(), token + ".lock");
        BRV_File f = BRV_File::openRead(lockFile);
        if (f.isOpen() && !f.tryLockExclusive())
            continue;  // its process is alive
        std::vector<uint64_t> ids = catalogue.pendingIds(token);
        removeData(ids);
        catalogue.dropPending(ids);
        if (f.isOpen())
            BRV_File::removeFile(lockFile);
    }
    std::vector<uint64_t> trash = catalogue.trashIds();
    removeData(trash);
    catalogue.forgetTrash(trash);
    // Lock files of processes that ended without pending ids.
    for (const std::string& name : BRV_File::listDirectory(workDir())) {
        if (!endsWith(name, ".lock") || name == mToken + ".lock")
            continue;
        std::string lockFile = BRV_File::join(workDir(), name);
        BRV_File f = BRV_File::openRead(lockFile);
        // A refused lock means a live owner, so its file stays.
        if (f.isOpen() && f.tryLockExclusive())
            BRV_File::removeFile(lockFile);
    }
    return removed;
}
