// The file mutex with real locks: another process waits for it, one thread
// nests it while others wait, the lock file is private and never reached
// through a symbolic link, and a release without a hold is refused.
//
// Who holds or waits for a lock is read from the kernel (the process's own
// descriptors, the lock table), so no test has to guess how long a waiter
// needs.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-filemutex.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

using acceptortest::raisedId;

struct FlockEntry {
    bool waiting;  // else held
};

// How the kernel's lock lists name a file: major:minor:inode, the device
// numbers in hex; empty when the file is not there.
std::string lockName(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "";
    }
    char name[64];
    std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    return name;
}

std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
        words.push_back(word);
    }
    return words;
}

// The flock entries of the kernel's lock table on one file. The table is
// read a page at a time, and a lock taken or given back elsewhere between two
// pages shifts the rest, so an entry may be listed twice or not at all: good
// for seeing a waiter at last, not for counting holds.
std::vector<FlockEntry> flocksOn(const std::string& path)
{
    std::vector<FlockEntry> entries;
    const std::string file = lockName(path);
    if (file.empty()) {
        return entries;
    }
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        const std::vector<std::string> words = wordsOf(line);
        const bool waiting = words.size() > 1 && words[1] == "->";
        const size_t kind = waiting ? 2 : 1;
        if (words.size() < kind + 5 || words[kind] != "FLOCK") {
            continue;
        }
        if (words[kind + 4] == file) {
            entries.push_back({waiting});
        }
    }
    return entries;
}

// The flock holds of this process on one file: its descriptors that hold a
// lock of it, each listed once in the descriptor's own information (which
// only this process's threads change while a test reads it).
int ownHoldsOn(const std::string& path)
{
    const std::string file = lockName(path);
    int holds = 0;
    if (file.empty()) {
        return holds;
    }
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(descriptor.path());
        std::string line;
        while (std::getline(info, line)) {
            const std::vector<std::string> words = wordsOf(line);
            // "lock:" ordinal "FLOCK" kind mode pid file start end
            if (words.size() >= 7 && words[0] == "lock:" && words[2] == "FLOCK" && words[6] == file) {
                ++holds;
            }
        }
    }
    return holds;
}

bool someoneWaits(const std::vector<FlockEntry>& entries)
{
    for (const FlockEntry& entry : entries) {
        if (entry.waiting) {
            return true;
        }
    }
    return false;
}

bool readable(int fd)
{
    pollfd probe{fd, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0;
}

class FileMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        if (!std::ifstream("/proc/locks")) {
            GTEST_SKIP() << "the kernel's lock table is not readable";
        }
    }

    acceptortest::ScratchDirectory mDirectory;
    const std::string mPath = mDirectory.file("hana.lock");
};

TEST_F(FileMutexTest, LockCreatesAPrivateFileAndHoldsTheHostLockUntilUnlock)
{
    QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
    EXPECT_FALSE(std::filesystem::exists(mPath)) << "nothing happens before the first lock";
    mutex.lock();
    struct stat status {};
    ASSERT_EQ(::stat(mPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(ownHoldsOn(mPath), 1);
    mutex.unlock();
    EXPECT_EQ(ownHoldsOn(mPath), 0);
    EXPECT_TRUE(std::filesystem::exists(mPath)) << "the lock file stays for the next user";
}

// The child waits in its own lock until the parent unlocks: the kernel shows
// it waiting, and its answer comes only after the parent's release.
TEST_F(FileMutexTest, SecondProcessWaitsUntilTheFirstUnlocks)
{
    int go[2];
    int answer[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(answer), 0);
    // The child forks before this process holds anything, so it starts
    // without a copy of a held record.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(answer[0]);
        int status = 0;
        try {
            QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
            char byte;
            if (::read(go[0], &byte, 1) != 1) {
                ::_exit(2);
            }
            mutex.lock();
            const char locked = 'L';
            status = ::write(answer[1], &locked, 1) == 1 ? 0 : 3;
            mutex.unlock();
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    ::close(go[0]);
    ::close(answer[1]);

    QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
    mutex.lock();
    const char byte = 'G';
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    // Until the kernel lists the child as waiting, or the child answers or
    // ends (which would mean it did not wait).
    bool childWaits = false;
    while (!childWaits && !readable(answer[0])) {
        childWaits = someoneWaits(flocksOn(mPath));
        std::this_thread::yield();
    }
    EXPECT_TRUE(childWaits);
    EXPECT_FALSE(readable(answer[0])) << "the child got the lock while the parent held it";
    mutex.unlock();

    char reply = 0;
    EXPECT_EQ(::read(answer[0], &reply, 1), 1);
    EXPECT_EQ(reply, 'L');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(go[1]);
    ::close(answer[0]);
}

// One thread nests the lock on one descriptor; another thread of the process
// gets it only after both levels are given back.
TEST_F(FileMutexTest, NestedLockOfOneThreadKeepsOtherThreadsWaiting)
{
    QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
    mutex.lock();
    mutex.lock();
    EXPECT_EQ(ownHoldsOn(mPath), 1) << "one descriptor for both levels";

    std::latch started(1);
    std::atomic<bool> otherLocked{false};
    std::atomic<bool> otherLockedTooEarly{false};
    std::atomic<bool> released{false};
    std::thread other([&] {
        started.count_down();
        mutex.lock();
        otherLockedTooEarly = !released.load();
        otherLocked = true;
        mutex.unlock();
    });
    started.wait();
    mutex.unlock();
    EXPECT_FALSE(otherLocked.load()) << "one level still held";
    EXPECT_EQ(ownHoldsOn(mPath), 1) << "the host lock stays with the last level";
    released = true;
    mutex.unlock();
    other.join();
    EXPECT_TRUE(otherLocked.load());
    EXPECT_FALSE(otherLockedTooEarly.load());
    EXPECT_EQ(ownHoldsOn(mPath), 0);
}

TEST_F(FileMutexTest, TwoMutexesOfOnePathNestInOneThread)
{
    QEL_FileMutex first(QEL_CString(mPath.c_str()));
    QEL_FileMutex second(QEL_CString(mPath.c_str()));
    first.lock();
    second.lock();  // a second descriptor would wait for the first here
    EXPECT_EQ(ownHoldsOn(mPath), 1);
    EXPECT_EQ(raisedId([&] { second.unlock(); }), "");
    EXPECT_EQ(raisedId([&] { second.unlock(); }), "VQM9201E") << "each object gives back only its own holds";
    first.unlock();
    EXPECT_EQ(ownHoldsOn(mPath), 0);
}

struct RefusedCase {
    const char* name;
    // Sets up the scratch directory and answers the lock path to use.
    std::string (*prepare)(const acceptortest::ScratchDirectory& directory);
    const char* target;  // a file behind the lock path ("" for none)
    bool targetExists;   // it was there before, holding "keep", and must stay so
};

void PrintTo(const RefusedCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class FileMutexRefusesTest : public FileMutexTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FileMutexRefusesTest, LockRaisesAndLeavesTheFileSystemAlone)
{
    const RefusedCase& refused = GetParam();
    const std::string lockPath = refused.prepare(mDirectory);
    QEL_FileMutex mutex(QEL_CString(lockPath.c_str()));
    EXPECT_EQ(raisedId([&] { mutex.lock(); }), "VQM4008E");
    if (*refused.target != '\0') {
        const std::string target = mDirectory.file(refused.target);
        ASSERT_EQ(std::filesystem::exists(target), refused.targetExists) << "the link was followed";
        if (refused.targetExists) {
            std::ifstream in(target);
            std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(contents, "keep");
            EXPECT_EQ(flocksOn(target).size(), 0u);
        }
    }
    EXPECT_EQ(raisedId([&] { mutex.unlock(); }), "VQM9201E") << "a failed lock takes no hold";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileMutexRefusesTest,
                         ::testing::Values(RefusedCase{"DanglingSymbolicLink",
                                                       [](const acceptortest::ScratchDirectory& directory) {
                                                           std::filesystem::create_symlink(directory.file("elsewhere"),
                                                                                           directory.file("hana.lock"));
                                                           return directory.file("hana.lock");
                                                       },
                                                       "elsewhere", false},
                                           RefusedCase{"SymbolicLinkToAFile",
                                                       [](const acceptortest::ScratchDirectory& directory) {
                                                           std::ofstream(directory.file("victim")) << "keep";
                                                           std::filesystem::create_symlink(directory.file("victim"),
                                                                                           directory.file("hana.lock"));
                                                           return directory.file("hana.lock");
                                                       },
                                                       "victim", true},
                                           RefusedCase{"MissingDirectory",
                                                       [](const acceptortest::ScratchDirectory& directory) {
                                                           return directory.file("no/hana.lock");
                                                       },
                                                       "", false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileMutexTest, UnlockWithoutAHoldOfTheCallingThreadIsRefused)
{
    QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
    EXPECT_EQ(raisedId([&] { mutex.unlock(); }), "VQM9201E") << "never locked";
    mutex.lock();
    std::string otherThread;
    std::thread([&] { otherThread = raisedId([&] { mutex.unlock(); }); }).join();
    EXPECT_EQ(otherThread, "VQM9201E") << "a thread that does not hold it";
    EXPECT_EQ(ownHoldsOn(mPath), 1) << "the refused release changed nothing";
    mutex.unlock();
    EXPECT_EQ(raisedId([&] { mutex.unlock(); }), "VQM9201E") << "once more than locked";
}

TEST_F(FileMutexTest, DestroyingAHeldMutexReleasesItsHolds)
{
    {
        QEL_FileMutex mutex(QEL_CString(mPath.c_str()));
        mutex.lock();
        mutex.lock();
    }
    EXPECT_EQ(ownHoldsOn(mPath), 0);
    QEL_FileMutex again(QEL_CString(mPath.c_str()));
    again.lock();
    EXPECT_EQ(ownHoldsOn(mPath), 1);
    again.unlock();
}

TEST_F(FileMutexTest, AssignmentOnlyToItself)
{
    QEL_FileMutex first(QEL_CString(mPath.c_str()));
    QEL_FileMutex second(QEL_CString(mPath.c_str()));
    EXPECT_EQ(raisedId([&] { first = first; }), "");
    EXPECT_EQ(raisedId([&] { first = second; }), "VQM9201E");
}

}  // namespace
