// SAP HANA's road through the built programs: trevle started as rodavezid
// backs up what HANA writes into named pipes and restores it into the pipes
// HANA reads, through the real daemon; the bytes read back are the bytes
// written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/dravik/handlers/road-test-support.h"

namespace {

namespace fs = std::filesystem;
using roadtest::contains;
using roadtest::Outcome;
using roadtest::readFile;

// A writer whose reader has gone gets an error, not the signal that would
// end the test program.
void blockPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One pipe's HANA end on a thread of its own: the writer of the bytes given
// (a backup) or the reader of what comes (a restore). The test holds an end
// of the pipe from the start (the read end for a backup, both for a
// restore), so the thread's open never waits for trevle, and once the test
// lets go a thread left alone ends.
class PipeEnd {
public:
    // A writer with the bytes, or a reader without.
    PipeEnd(const std::string& path, const std::string* pBytes) : mPath(path)
    {
        mHolder = ::open(path.c_str(), (pBytes != nullptr ? O_RDONLY : O_RDWR) | O_NONBLOCK);
        EXPECT_GE(mHolder, 0) << path;
        if (pBytes != nullptr) {
            mBytes = *pBytes;
            mThread = std::thread(&PipeEnd::write, this);
        } else {
            mThread = std::thread(&PipeEnd::read, this);
        }
    }
    ~PipeEnd() { finish(); }
    // Once trevle has ended: a reader's bytes.
    const std::string& finish()
    {
        if (mHolder >= 0) {
            ::close(mHolder);
            mHolder = -1;
        }
        if (mThread.joinable()) {
            mThread.join();
        }
        return mBytes;
    }

private:
    void write()
    {
        blockPipeSignal();
        const int fd = ::open(mPath.c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < mBytes.size();) {
            const ssize_t wrote = ::write(fd, mBytes.data() + done, mBytes.size() - done);
            if (wrote < 0 && errno != EINTR) {
                break;
            }
            done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void read()
    {
        const int fd = ::open(mPath.c_str(), O_RDONLY);
        for (char buffer[65536]; fd >= 0;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            mBytes.append(buffer, static_cast<size_t>(got));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    std::string mPath;
    int mHolder = -1;
    // The thread's until it is joined.
    std::string mBytes;
    std::thread mThread;
};

class HanaRoad : public roadtest::Road {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-hana-road-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mSapRoot = pattern;
        // The SAP system's directories above the daemon's exchange directory.
        fs::create_directories(mSapRoot / "TST/SYS/global/hdb/opt/hdbconfig");
        mEnvironment = {"SAPSYSTEMNAME=TST", "DRAVIK_SAP_ROOT=" + mSapRoot.string() + "/"};
        Road::SetUp();
        fs::create_symlink(fs::absolute(fs::path(mBin) / "trevle"), mDir / "rodavezid");
        for (const char* pName : {"databackup_0_1", "databackup_1_1"}) {
            mPipes.push_back((mDir / pName).string());
            ASSERT_EQ(::mkfifo(mPipes.back().c_str(), 0600), 0);
        }
    }
    void TearDown() override
    {
        Road::TearDown();
        std::error_code error;
        fs::remove_all(mSapRoot, error);
    }
    // rodavezid as HANA calls it; the result lines are in the output file.
    Outcome hana(const std::vector<std::string>& arguments, const std::string& output)
    {
        std::vector<std::string> argv{"-u", "SYSTEM", "-p", mProfile, "-o", output, "-s", "EB1", "-c", "1"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Outcome outcome = run((mDir / "rodavezid").string(), argv);
        outcome.output += readFile(output);
        return outcome;
    }

    fs::path mSapRoot;
    std::vector<std::string> mPipes;
};

// A data backup over two pipes and two sessions, as HANA's channels write
// them at once, and its restore into the same pipes.
TEST_F(HanaRoad, ADataBackupThroughNamedPipesComesBackThroughThem)
{
    ASSERT_EQ(storePassword().exitCode, 0);
    std::mt19937 random(815);
    std::vector<std::string> data;
    for (const size_t size : {size_t(3 * 1024 * 1024 + 5), size_t(70000)}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        data.push_back(bytes);
    }

    std::vector<std::string> backupList;
    std::vector<std::unique_ptr<PipeEnd>> writers;
    for (size_t i = 0; i < mPipes.size(); ++i) {
        backupList.push_back("#PIPE " + mPipes[i]);
        writers.push_back(std::make_unique<PipeEnd>(mPipes[i], &data[i]));
    }
    const Outcome backup =
        hana({"-f", "backup", "-i", writeList("H", backupList), "-l", "complete"}, (mDir / "backup.out").string());
    writers.clear();
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    const std::string log = readFile(mDir / "backup.out");
    size_t sessions = 0;
    for (size_t at = log.find("VQM5016I"); at != std::string::npos; at = log.find("VQM5016I", at + 1)) {
        ++sessions;
    }
    EXPECT_EQ(sessions, 2u) << log;
    const size_t saved = backup.output.find("\n#SAVED ");
    ASSERT_NE(saved, std::string::npos) << backup.output;
    const std::string bid = backup.output.substr(saved + 8, 16);
    for (size_t i = 0; i < mPipes.size(); ++i) {
        EXPECT_TRUE(contains(backup.output,
                             "\n#SAVED " + bid + " \"" + mPipes[i] + "\" " + std::to_string(data[i].size()) + "\n"))
            << backup.output;
    }

    std::vector<std::string> restoreList;
    std::vector<std::unique_ptr<PipeEnd>> readers;
    for (const std::string& pipe : mPipes) {
        restoreList.push_back("#EBID " + bid + " \"" + pipe + "\"");
        readers.push_back(std::make_unique<PipeEnd>(pipe, nullptr));
    }
    const Outcome restore = hana({"-f", "restore", "-i", writeList("R", restoreList)}, (mDir / "restore.out").string());
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    for (size_t i = 0; i < mPipes.size(); ++i) {
        EXPECT_TRUE(contains(restore.output, "\n#RESTORED " + bid + " \"" + mPipes[i] + "\"\n")) << restore.output;
        const std::string& restored = readers[i]->finish();
        EXPECT_EQ(restored.size(), data[i].size()) << mPipes[i];
        EXPECT_TRUE(restored == data[i]) << mPipes[i];
    }
}

}  // namespace
