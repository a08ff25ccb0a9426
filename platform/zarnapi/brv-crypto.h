// The few functions of the crypto library the store uses (SHA-256, its HMAC,
// random bytes, a comparison in constant time), bound when the first of them
// is called rather than when the program starts: every program that loads
// this library (trevle, morsk, the daemon) would otherwise map and relocate
// the whole crypto library before its main, although only a logon, a new
// password or a random file name needs it, and a logon mostly runs on a
// thread of its own while the daemon makes the run's backup id.
#ifndef BRV_CRYPTO_H
#define BRV_CRYPTO_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstddef>
#include <string>

// Threading: every function may be called from any thread; the first call
// binds the library once for the process. A library that cannot be loaded
// makes each function but randomBytes raise BRV_Error (BRV_RC_IO_ERROR);
// randomBytes answers false.
class BRV_Crypto {
public:
    static void sha256(const void* data, size_t size, unsigned char digest[SHA256_DIGEST_LENGTH]);
    static void sha256Init(SHA256_CTX& context);
    static void sha256Update(SHA256_CTX& context, const void* data, size_t size);
    static void sha256Final(SHA256_CTX& context, unsigned char digest[SHA256_DIGEST_LENGTH]);
    // HMAC-SHA-256 of the data under the key: false when the library fails it.
    static bool hmacSha256(const std::string& key, const std::string& data, std::string& mac);
    static bool randomBytes(unsigned char* out, size_t size);
    static bool equalInConstantTime(const void* a, const void* b, size_t size);
    // Clears secrets so that the compiler cannot drop the clearing.
    static void cleanse(void* data, size_t size);
};

#endif
