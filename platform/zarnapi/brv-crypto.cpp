#include "platform/zarnapi/brv-crypto.h"

#include <dlfcn.h>
#include <string.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brvapi.h"

namespace {

#define BRV_CRYPTO_TEXT(x) #x
#define BRV_CRYPTO_NUMBER(x) BRV_CRYPTO_TEXT(x)
// The library of the version the store was built against, by its soname.
constexpr const char* kLibrary = "libcrypto.so." BRV_CRYPTO_NUMBER(OPENSSL_VERSION_MAJOR);

struct Functions {
    decltype(&::SHA256) sha256 = nullptr;
    decltype(&::SHA256_Init) init = nullptr;
    decltype(&::SHA256_Update) update = nullptr;
    decltype(&::SHA256_Final) final = nullptr;
    decltype(&::HMAC) hmac = nullptr;
    decltype(&::EVP_sha256) evpSha256 = nullptr;
    decltype(&::RAND_bytes) randBytes = nullptr;
    decltype(&::CRYPTO_memcmp) memcmp = nullptr;
    std::string failure;  // empty when every function is bound
};

template <class F>
void bind(void* pLibrary, const char* pName, F& function, std::string& failure)
{
    function = reinterpret_cast<F>(::dlsym(pLibrary, pName));
    if (function == nullptr && failure.empty()) {
        failure = "no " + std::string(pName) + " in " + std::string(kLibrary);
    }
}

Functions bindAll()
{
    Functions bound;
    void* pLibrary = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr) {
        const char* pReason = ::dlerror();
        bound.failure = "cannot load " + std::string(kLibrary) + (pReason != nullptr ? ": " + std::string(pReason) : "");
        return bound;
    }
    bind(pLibrary, "SHA256", bound.sha256, bound.failure);
    bind(pLibrary, "SHA256_Init", bound.init, bound.failure);
    bind(pLibrary, "SHA256_Update", bound.update, bound.failure);
    bind(pLibrary, "SHA256_Final", bound.final, bound.failure);
    bind(pLibrary, "HMAC", bound.hmac, bound.failure);
    bind(pLibrary, "EVP_sha256", bound.evpSha256, bound.failure);
    bind(pLibrary, "RAND_bytes", bound.randBytes, bound.failure);
    bind(pLibrary, "CRYPTO_memcmp", bound.memcmp, bound.failure);
    return bound;
}

// Bound at the first call; the library stays loaded to the process's end.
// A static of the function, not std::call_once: a password's derivation
// calls the hash a few hundred thousand times, and call_once sets its
// thread-local callable and takes the once-guard on every call, fast path
// or not (from this shared library each a dynamic thread-local access);
// the static's guard is one load once it is made.
const Functions& functions()
{
    static const Functions bound = bindAll();
    return bound;
}

const Functions& required()
{
    const Functions& f = functions();
    if (!f.failure.empty()) {
        throw BRV_Error(BRV_RC_IO_ERROR, f.failure);
    }
    return f;
}

}  // namespace

void BRV_Crypto::sha256(const void* data, size_t size, unsigned char digest[SHA256_DIGEST_LENGTH])
{
    required().sha256(static_cast<const unsigned char*>(data), size, digest);
}

void BRV_Crypto::sha256Init(SHA256_CTX& context)
{
    required().init(&context);
}

void BRV_Crypto::sha256Update(SHA256_CTX& context, const void* data, size_t size)
{
    required().update(&context, data, size);
}

void BRV_Crypto::sha256Final(SHA256_CTX& context, unsigned char digest[SHA256_DIGEST_LENGTH])
{
    required().final(digest, &context);
}

bool BRV_Crypto::hmacSha256(const std::string& key, const std::string& data, std::string& mac)
{
    const Functions& f = required();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (f.hmac(f.evpSha256(), key.data(), static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length) == nullptr) {
        return false;
    }
    mac.assign(reinterpret_cast<char*>(out), length);
    cleanse(out, sizeof out);
    return true;
}

bool BRV_Crypto::randomBytes(unsigned char* out, size_t size)
{
    const Functions& f = functions();
    return f.failure.empty() && size <= 0x7FFFFFFF && f.randBytes(out, static_cast<int>(size)) == 1;
}

bool BRV_Crypto::equalInConstantTime(const void* a, const void* b, size_t size)
{
    return required().memcmp(a, b, size) == 0;
}

void BRV_Crypto::cleanse(void* data, size_t size)
{
    ::explicit_bzero(data, size);
}
