// The bounded wait for a host-wide lock: a waiter sleeps until the holder
// lets go, not on a timer, and takes the lock however the holder let go.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/korvane-privatefiles.h"

namespace {

// How the holder lets go of the lock.
struct ReleaseCase {
    const char* name;
    std::function<void(int& fd)> letGo;
};

void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

// The system call a thread of this process sleeps in: its number, or -1
// while it runs or is not asleep.
long sleepingCall(long tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] != 'S') {
        return -1;
    }
    std::ifstream call(task + "/syscall");
    long number = -1;
    return call >> number ? number : -1;
}

class LockWait : public testing::TestWithParam<ReleaseCase> {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-lockwait-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        mPath = mDirectory + "/lock";
    }

    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(mDirectory, error);
    }

    std::string mDirectory;
    std::string mPath;
};

TEST_P(LockWait, TheWaiterSleepsUntilTheHolderLetsGo)
{
    int holder = -1;
    ASSERT_EQ(korvane::platform::openLockFile(mPath.c_str(), 0600, holder), 0);
    ASSERT_EQ(korvane::platform::lockExclusive(holder), 0);
    std::atomic<long> waiterTid{0};
    std::atomic<bool> finished{false};
    int result = -1;
    int waiter = -1;
    std::thread thread([&] {
        waiterTid = ::syscall(SYS_gettid);
        if (korvane::platform::openLockFile(mPath.c_str(), 0600, waiter) == 0) {
            result = korvane::platform::lockExclusiveWithin(waiter, 60000);
        }
        finished = true;
    });
    // The waiter's first sleep in a system call, once it has tried.
    long call = -1;
    while (!finished) {
        const long tid = waiterTid;
        call = tid != 0 ? sleepingCall(tid) : -1;
        if (call == SYS_poll || call == SYS_ppoll || call == SYS_nanosleep || call == SYS_clock_nanosleep) {
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(call == SYS_poll || call == SYS_ppoll) << "the waiter sleeps in system call " << call;
    GetParam().letGo(holder);
    thread.join();
    EXPECT_EQ(result, 0);
    if (waiter >= 0) {
        EXPECT_EQ(korvane::platform::unlockAndClose(waiter), 0);
    }
    if (holder >= 0) {
        ::close(holder);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, LockWait,
                         testing::Values(ReleaseCase{"HolderClosesTheFile",
                                                     [](int& fd) {
                                                         EXPECT_EQ(korvane::platform::unlockAndClose(fd), 0);
                                                         fd = -1;
                                                     }},
                                         ReleaseCase{"HolderUnlocksAndKeepsTheFileOpen",
                                                     [](int& fd) { EXPECT_EQ(::flock(fd, LOCK_UN), 0); }}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST(LockWaitBound, EndsWhenTheLockStaysHeld)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-lockwait-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/lock";
    int holder = -1;
    int waiter = -1;
    ASSERT_EQ(korvane::platform::openLockFile(path.c_str(), 0600, holder), 0);
    ASSERT_EQ(korvane::platform::openLockFile(path.c_str(), 0600, waiter), 0);
    ASSERT_EQ(korvane::platform::lockExclusive(holder), 0);
    EXPECT_EQ(korvane::platform::lockExclusiveWithin(waiter, 20), EWOULDBLOCK);
    EXPECT_EQ(korvane::platform::lockExclusiveWithin(waiter, 0), EWOULDBLOCK);
    EXPECT_EQ(korvane::platform::unlockAndClose(holder), 0);
    EXPECT_EQ(korvane::platform::lockExclusiveWithin(waiter, 0), 0);
    EXPECT_EQ(korvane::platform::unlockAndClose(waiter), 0);
    std::error_code error;
    std::filesystem::remove_all(pattern, error);
}

}  // namespace
