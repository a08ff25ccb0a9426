// The crypto binding's hash steps, made a few hundred thousand times by each
// password derivation, take no once-guard of the C library after the first
// call. (The library's one-call digest and HMAC take guards of their own.)
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/zarnapi/brv-crypto.h"

namespace {

std::atomic<int> gCounting{0};
std::atomic<int64_t> gOnces{0};

}  // namespace

// std::call_once runs through this on every call, fast path or not.
extern "C" int pthread_once(pthread_once_t* control, void (*routine)(void)) noexcept
{
    using Once = int (*)(pthread_once_t*, void (*)(void));
    static const Once next = reinterpret_cast<Once>(::dlsym(RTLD_NEXT, "pthread_once"));
    if (gCounting.load() > 0)
        ++gOnces;
    return next(control, routine);
}

namespace {

enum class Call { Update, Final };

struct OnceCase {
    const char* name;
    Call call;
};

void PrintTo(const OnceCase& c, std::ostream* os)
{
    *os << c.name;
}

class CryptoOnces : public ::testing::TestWithParam<OnceCase> {};

TEST_P(CryptoOnces, AreNoneAfterTheFirstCall)
{
    const OnceCase& c = GetParam();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Binds the library.
    BRV_Crypto::sha256("x", 1, digest);
    SHA256_CTX context;
    BRV_Crypto::sha256Init(context);
    const int64_t before = gOnces.load();
    ++gCounting;
    switch (c.call) {
    case Call::Update:
        for (int i = 0; i < 100; ++i)
            BRV_Crypto::sha256Update(context, "abc", 3);
        break;
    case Call::Final:
        for (int i = 0; i < 100; ++i) {
            BRV_Crypto::sha256Init(context);
            BRV_Crypto::sha256Final(context, digest);
        }
        break;
    }
    --gCounting;
    EXPECT_EQ(gOnces.load() - before, 0);
    if (c.call == Call::Update) {
        BRV_Crypto::sha256Final(context, digest);
        unsigned char expected[SHA256_DIGEST_LENGTH];
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "abc";
        BRV_Crypto::sha256(text.data(), text.size(), expected);
        EXPECT_EQ(std::memcmp(digest, expected, sizeof digest), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, CryptoOnces,
                         ::testing::Values(OnceCase{"Update", Call::Update}, OnceCase{"InitAndFinal", Call::Final}),
                         [](const ::testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.name); });

}  // namespace
