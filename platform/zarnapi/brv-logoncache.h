// The logons this process has verified, so that the slow derivation of a
// node password runs once per process and stored hash, not at every session
// open. An entry is keyed by the stored hash it was verified against (root,
// node, salt, derived value, iterations) and holds an HMAC-SHA256 of the
// password under a random key drawn when the process first needs one; the
// clear text is never kept. A changed stored hash is another key, and another
// password does not match the HMAC: both are derived again.
//
// Threading: mMutex guards the key and the map; the derivation runs outside
// it, so logons of other nodes never wait for one another.
#ifndef BRV_LOGONCACHE_H
#define BRV_LOGONCACHE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/zarnapi/brv-passwordhash.h"

class BRV_LogonCache {
public:
    static BRV_LogonCache& instance();

    BRV_LogonCache() = default;
    ~BRV_LogonCache();
    BRV_LogonCache(const BRV_LogonCache&) = delete;
    BRV_LogonCache& operator=(const BRV_LogonCache&) = delete;

    // Whether password is the node's, stored as stored under root; derived
    // (when given) tells whether the slow derivation ran for the answer.
    // Throws BRV_Error when the random source or the derivation fails.
    bool verify(const std::string& root, const std::string& node, const BRV_PasswordHash& stored,
                const std::string& password, bool* derived = nullptr);
    // Derivations run so far (verifications the cache could not answer).
    uint64_t derivations() const { return mDerivations.load(); }

private:
    std::string mac(const std::string& password);

    std::mutex mMutex;
    std::string mKey;                           // guarded by mMutex; drawn at the first use
    std::map<std::string, std::string> mKnown;  // guarded by mMutex; stored hash -> HMAC of its password
    std::atomic<uint64_t> mDerivations{0};
};

#endif
