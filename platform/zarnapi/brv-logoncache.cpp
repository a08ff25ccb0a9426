/*
 * Answers a repeated logon from an HMAC of the password instead of the slow derivation. verify()
 * turns the stored hash into a map key and compares HMACs under the mutex; on a miss it derives
 * outside the lock and records the HMAC only if the password was right. All entries depend on the
 * one random key, so it must not change once drawn.
 */
#include "platform/zarnapi/brv-logoncache.h"

#include "platform/zarnapi/brv-crypto.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brvapi.h"

namespace {
constexpr size_t kKeyLength = 32;

std::string entryKey(const std::string& root, const std::string& node, const BRV_PasswordHash& stored)
{
    std::string key = root;
    // Without the separators, root "/a" with node "bc" and root "/ab" with node "c" would give the
    // same key.
    key += '\0';
    key += node;
    key += '\0';
    key += stored.salt();
    key += '\0';
    key += stored.hash();
    key += '\0';
    key += std::to_string(stored.iterations());
    return key;
}
}  // namespace

BRV_LogonCache& BRV_LogonCache::instance()
{
    static BRV_LogonCache* cache = new BRV_LogonCache();  // lives to the end of the process
    return *cache;
}

BRV_LogonCache::~BRV_LogonCache()
{
    BRV_Crypto::cleanse(mKey.data(), mKey.size());
}

// Called with mMutex held.
std::string BRV_LogonCache::mac(const std::string& password)
{
    if (mKey.empty()) {
        unsigned char key[kKeyLength];
        if (!BRV_Crypto::randomBytes(key, sizeof key))
            throw BRV_Error(BRV_RC_IO_ERROR, "no random bytes for the logon cache");
        mKey.assign(reinterpret_cast<char*>(key), sizeof key);
        BRV_Crypto::cleanse(key, sizeof key);
    }
    std::string s;
    if (!BRV_Crypto::hmacSha256(mKey, password, s))
        throw BRV_Error(BRV_RC_IO_ERROR, "logon cache: HMAC failed");
    return s;
}

bool BRV_LogonCache::verify(const std::string& root, const std::string& node, const BRV_PasswordHash& stored,
                            const std::string& password, bool* derived)
{
    if (derived != nullptr)
        *derived = false;
    const std::string key = entryKey(root, node, stored);
    std::string given;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Needs the lock even before the lookup, because the first call draws mKey.
        given = mac(password);
        auto it = mKnown.find(key);
        if (it != mKnown.end() && it->second.size() == given.size() &&
            BRV_Crypto::equalInConstantTime(it->second.data(), given.data(), given.size()))
            return true;
    }
    // Wrong passwords are not remembered, so each such try counts and derives again.
    ++mDerivations;
    if (derived != nullptr)
        *derived = true;
    if (!stored.verify(password))
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    mKnown[key] = given;
    return true;
}
