#include "platform/zarnapi/brv-passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brvapi.h"

BRV_PasswordHash::BRV_PasswordHash(std::string salt, std::string hash, uint32_t iterations)
    : mSalt(std::move(salt)), mHash(std::move(hash)), mIterations(iterations)
{
}

std::string BRV_PasswordHash::derive(const std::string& password, const std::string& salt, uint32_t iterations)
{
    unsigned char out[kHashLength];
    if (iterations == 0 || iterations > 0x7FFFFFFF ||
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof out, out) != 1)
        throw BRV_Error(BRV_RC_IO_ERROR, "password derivation failed");
    std::string s(reinterpret_cast<char*>(out), sizeof out);
    OPENSSL_cleanse(out, sizeof out);
    return s;
}

BRV_PasswordHash BRV_PasswordHash::make(const std::string& password, uint32_t iterations)
{
    unsigned char salt[kSaltLength];
    if (RAND_bytes(salt, sizeof salt) != 1)
        throw BRV_Error(BRV_RC_IO_ERROR, "no random bytes for the password salt");
    std::string s(reinterpret_cast<char*>(salt), sizeof salt);
    return BRV_PasswordHash(s, derive(password, s, iterations), iterations);
}

bool BRV_PasswordHash::verify(const std::string& password) const
{
    if (mHash.size() != kHashLength || mSalt.empty())
        return false;
    std::string d = derive(password, mSalt, mIterations);
    bool same = CRYPTO_memcmp(d.data(), mHash.data(), kHashLength) == 0;
    OPENSSL_cleanse(d.data(), d.size());
    return same;
}
