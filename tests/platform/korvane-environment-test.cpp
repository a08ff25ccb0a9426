// The effective user's name: the password database is read once for each
// effective user, and the name answered is always the one of the user the
// process is at the call.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvane-environment.h"

namespace {

std::mutex gLookupsLock;
std::map<uid_t, int> gLookups;  // guarded by gLookupsLock

int lookupsOf(uid_t uid)
{
    std::lock_guard<std::mutex> hold(gLookupsLock);
    return gLookups[uid];
}

}  // namespace

// Counts each reading of the database by the id asked for, then reads it.
extern "C" int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t length, struct passwd** result)
{
    using Real = int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
    {
        std::lock_guard<std::mutex> hold(gLookupsLock);
        ++gLookups[uid];
    }
    return real(uid, entry, buffer, length, result);
}

namespace {

// The name the database gives for an id, read past the function under test;
// empty when it has none.
std::string nameInDatabase(uid_t uid)
{
    std::vector<char> buffer(1 << 16);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
        return std::string();
    return result->pw_name;
}

// The process asks as each user of the sequence in turn (uid 0, the tests'
// own, is never asked, so that what other tests asked counts for nothing).
// Each row's ids are its own: the names found stay for the process's life.
struct NameCase {
    const char* name;
    std::vector<uid_t> sequence;
    std::map<uid_t, int> lookups;  // readings of the database expected, by id
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class EffectiveUserNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EffectiveUserNameTest, ReadsTheDatabaseOncePerUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing the effective user needs root";
    const NameCase& c = GetParam();
    std::map<uid_t, int> before;
    std::map<uid_t, std::string> expected;
    for (const auto& [uid, count] : c.lookups) {
        before[uid] = lookupsOf(uid);
        expected[uid] = nameInDatabase(uid);
    }
    for (uid_t uid : c.sequence) {
        ASSERT_EQ(::seteuid(uid), 0);
        std::string name = "left over";
        const bool found = korvane::platform::effectiveUserName(name);
        ASSERT_EQ(::seteuid(0), 0);
        EXPECT_EQ(found, !expected[uid].empty()) << "uid " << uid;
        if (found) {
            EXPECT_EQ(name, expected[uid]) << "uid " << uid;
        }
    }
    for (const auto& [uid, count] : c.lookups)
        EXPECT_EQ(lookupsOf(uid) - before[uid] - 1, count) << "uid " << uid;  // 1: nameInDatabase's own
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EffectiveUserNameTest,
    ::testing::Values(
        // A backup asks several times a stream as one user.
        NameCase{"OneUserManyCalls", {1, 1, 1, 1, 1, 1}, {{1, 1}}},
        // The daemon works as a client's user and back: each name stays
        // bound to its own user.
        NameCase{"UsersInTurn", {2, 65534, 2, 65534, 2}, {{2, 1}, {65534, 1}}},
        // An id without an entry is not remembered: one added later is found.
        NameCase{"UnknownUserAskedAgain", {54321, 54321, 3}, {{54321, 2}, {3, 1}}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Threads of one process ask at once: those that find no name kept yet
// read the database side by side and keep what they found.
TEST(EffectiveUserNameThreads, AllGetTheName)
{
    const std::string expected = nameInDatabase(geteuid());
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> names(8);
    std::vector<std::thread> threads;
    for (std::string& name : names)
        threads.emplace_back([&name] { korvane::platform::effectiveUserName(name); });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& name : names)
        EXPECT_EQ(name, expected);
}

}  // namespace
