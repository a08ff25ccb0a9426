#include "platform/zarnapi/brv-passwordhash.h"

#include <cstring>

// The plain SHA-256 context (a value that copies without allocating) is
// what the derivation's loop needs; the library marks it deprecated in
// favour of its provider contexts, which allocate on every copy.
#include "platform/zarnapi/brv-crypto.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brvapi.h"

namespace {

constexpr size_t kBlock = SHA256_CBLOCK;          // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

// One block of PBKDF2-HMAC-SHA256 (RFC 8018): the value PKCS5_PBKDF2_HMAC
// gives for 32 bytes. The HMAC key's inner and outer states are hashed once
// and copied by value for each of the iterations, so that an iteration costs
// two compressions and nothing else; the library's own loop copies a
// provider context twice per iteration (an allocation, a clearing and a free
// each), which made a logon's 100,000 iterations take four times as long.
void deriveBlock(const std::string& password, const std::string& salt, uint32_t iterations, unsigned char out[kDigest])
{
    unsigned char key[kBlock] = {};
    if (password.size() > kBlock) {
        BRV_Crypto::sha256(password.data(), password.size(), key);
    } else if (!password.empty()) {
        std::memcpy(key, password.data(), password.size());
    }
    unsigned char pad[kBlock];
    SHA256_CTX inner;
    SHA256_CTX outer;
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
    BRV_Crypto::sha256Init(inner);
    BRV_Crypto::sha256Update(inner, pad, kBlock);
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
    BRV_Crypto::sha256Init(outer);
    BRV_Crypto::sha256Update(outer, pad, kBlock);

    static const unsigned char kFirstBlock[4] = {0, 0, 0, 1};
    unsigned char u[kDigest];
    SHA256_CTX c = inner;
    BRV_Crypto::sha256Update(c, salt.data(), salt.size());
    BRV_Crypto::sha256Update(c, kFirstBlock, sizeof kFirstBlock);
    BRV_Crypto::sha256Final(c, u);
    c = outer;
    BRV_Crypto::sha256Update(c, u, kDigest);
    BRV_Crypto::sha256Final(c, u);
    std::memcpy(out, u, kDigest);
    for (uint32_t n = 1; n < iterations; ++n) {
        c = inner;
        BRV_Crypto::sha256Update(c, u, kDigest);
        BRV_Crypto::sha256Final(c, u);
        c = outer;
        BRV_Crypto::sha256Update(c, u, kDigest);
        BRV_Crypto::sha256Final(c, u);
        for (size_t i = 0; i < kDigest; ++i)
            out[i] ^= u[i];
    }
    BRV_Crypto::cleanse(key, sizeof key);
    BRV_Crypto::cleanse(pad, sizeof pad);
    BRV_Crypto::cleanse(u, sizeof u);
    BRV_Crypto::cleanse(&inner, sizeof inner);
    BRV_Crypto::cleanse(&outer, sizeof outer);
    BRV_Crypto::cleanse(&c, sizeof c);
}

}  // namespace

BRV_PasswordHash::BRV_PasswordHash(std::string salt, std::string hash, uint32_t iterations)
    : mSalt(std::move(salt)),
      mHash(std::move(hash)),
      mIterations(iterations)
{}

std::string BRV_PasswordHash::derive(const std::string& password, const std::string& salt, uint32_t iterations)
{
    static_assert(kHashLength == kDigest, "the stored value is one block of the derivation");
    unsigned char out[kHashLength];
    if (iterations == 0 || iterations > 0x7FFFFFFF)
        throw BRV_Error(BRV_RC_IO_ERROR, "password derivation failed");
    deriveBlock(password, salt, iterations, out);
    std::string s(reinterpret_cast<char*>(out), sizeof out);
    BRV_Crypto::cleanse(out, sizeof out);
    return s;
}

BRV_PasswordHash BRV_PasswordHash::make(const std::string& password, uint32_t iterations)
{
    unsigned char salt[kSaltLength];
    if (!BRV_Crypto::randomBytes(salt, sizeof salt))
        throw BRV_Error(BRV_RC_IO_ERROR, "no random bytes for the password salt");
    std::string s(reinterpret_cast<char*>(salt), sizeof salt);
    return BRV_PasswordHash(s, derive(password, s, iterations), iterations);
}

bool BRV_PasswordHash::verify(const std::string& password) const
{
    if (mHash.size() != kHashLength || mSalt.empty())
        return false;
    std::string d = derive(password, mSalt, mIterations);
    bool same = BRV_Crypto::equalInConstantTime(d.data(), mHash.data(), kHashLength);
    BRV_Crypto::cleanse(d.data(), d.size());
    return same;
}
