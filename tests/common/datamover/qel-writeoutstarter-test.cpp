// The write-out starter: what it is handed is started on its own thread
// with a descriptor of its own, so the caller may close its file at once;
// what it cannot take is left to the caller; nothing handed over is lost
// when it ends, and no descriptor is left open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/datamover/qel-writeoutstarter.h"

namespace {

// Counts the process's open descriptors, so a row sees one left behind.
size_t openDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// What the starter's start saw, and a gate that holds it until opened.
struct Recorder {
    struct Seen {
        std::thread::id thread;
        ino_t inode = 0;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
    bool held = false;
    size_t entered = 0;

    int start(int fd)
    {
        struct stat status {};
        const bool known = ::fstat(fd, &status) == 0;
        std::unique_lock<std::mutex> guard(lock);
        ++entered;
        changed.notify_all();
        changed.wait(guard, [this] { return !held; });
        seen.push_back(Seen{std::this_thread::get_id(), known ? status.st_ino : 0});
        return 0;
    }
    void hold()
    {
        std::lock_guard<std::mutex> guard(lock);
        held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = false;
        }
        changed.notify_all();
    }
    void awaitEntered(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return entered >= count; });
    }
};

class WriteOutStarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "writeout-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(mDirectory); }

    // A file with some bytes in the page cache, and a descriptor of it.
    int openFile(const std::string& name, ino_t& inode)
    {
        const std::string path = mDirectory + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(70000, 'x');
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        struct stat status {};
        ::fstat(fd, &status);
        inode = status.st_ino;
        return fd;
    }

    std::string mDirectory;
    Recorder mRecorder;
};

TEST_F(WriteOutStarterTest, StartsOnItsOwnThreadAfterTheCallerClosedItsFile)
{
    const size_t before = openDescriptors();
    QEL_WriteOutStarter starter([this](int fd) { return mRecorder.start(fd); });
    ino_t inode = 0;
    const int fd = openFile("one", inode);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(starter.hand(fd));
    ::close(fd);
    starter.drain();
    ASSERT_EQ(mRecorder.seen.size(), 1u);
    EXPECT_NE(mRecorder.seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(mRecorder.seen[0].inode, inode) << "started for another file";
    // The starter's thread stays; its descriptor of the file does not.
    EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
}

struct RefusalCase {
    const char* name;
    size_t bound;
    size_t handedBefore;  // taken while the start is held
    bool validDescriptor;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteOutStarterRefusal : public WriteOutStarterTest, public ::testing::WithParamInterface<RefusalCase> {};

// Where the starter cannot take a file, the caller hears it and starts the
// write-out itself; everything taken is still started.
TEST_P(WriteOutStarterRefusal, LeavesTheFileToTheCaller)
{
    const RefusalCase& c = GetParam();
    const size_t before = openDescriptors();
    {
        QEL_WriteOutStarter starter([this](int fd) { return mRecorder.start(fd); }, c.bound);
        mRecorder.hold();
        std::vector<int> files;
        for (size_t i = 0; i < c.handedBefore; ++i) {
            ino_t inode = 0;
            files.push_back(openFile(std::string("f").append(std::to_string(i)), inode));
            ASSERT_TRUE(starter.hand(files.back())) << i;
            if (i == 0) {
                // The first is the thread's, held in its start: the rest wait.
                mRecorder.awaitEntered(1);
            }
        }
        ino_t inode = 0;
        const int last = c.validDescriptor ? openFile("last", inode) : -1;
        EXPECT_FALSE(starter.hand(last));
        mRecorder.release();
        starter.drain();
        EXPECT_EQ(mRecorder.seen.size(), c.handedBefore);
        for (const int fd : files) {
            ::close(fd);
        }
        if (last >= 0) {
            ::close(last);
        }
    }
    EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteOutStarterRefusal,
                         ::testing::Values(RefusalCase{"QueueFull", 3, 4, true},
                                           RefusalCase{"QueueOfOneFull", 1, 2, true},
                                           RefusalCase{"NoDescriptor", 3, 0, false},
                                           RefusalCase{"NoDescriptorBehindOthers", 3, 2, false}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The starter's end starts what still waits before its thread ends.
TEST_F(WriteOutStarterTest, ItsEndLeavesNothingUnstarted)
{
    const size_t before = openDescriptors();
    std::vector<int> files;
    {
        QEL_WriteOutStarter starter([this](int fd) { return mRecorder.start(fd); });
        mRecorder.hold();
        for (int i = 0; i < 3; ++i) {
            ino_t inode = 0;
            files.push_back(openFile(std::string("e").append(std::to_string(i)), inode));
            ASSERT_TRUE(starter.hand(files.back()));
        }
        mRecorder.awaitEntered(1);
        mRecorder.release();
    }
    EXPECT_EQ(mRecorder.seen.size(), 3u);
    for (const int fd : files) {
        ::close(fd);
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
