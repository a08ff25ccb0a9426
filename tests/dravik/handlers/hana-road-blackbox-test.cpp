// SAP HANA's road through the built programs: trevle started as rodavezid
// backs up what HANA writes into a named pipe and restores it into the pipe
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
        mPipe = (mDir / "hana.pipe").string();
        ASSERT_EQ(::mkfifo(mPipe.c_str(), 0600), 0);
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
    // HANA writes the bytes into the pipe while trevle backs it up. The test
    // holds a read end from the start, so the writer's open never waits for
    // trevle, and once the test lets go a writer left alone ends.
    Outcome backUpPipe(const std::string& bytes)
    {
        const int holder = ::open(mPipe.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(holder, 0);
        std::thread writer([this, &bytes] {
            blockPipeSignal();
            const int fd = ::open(mPipe.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote < 0 && errno != EINTR) {
                    break;
                }
                done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
        const std::string list = writeList("H", {"#PIPE " + mPipe});
        Outcome outcome = hana({"-f", "backup", "-i", list, "-l", "complete"}, (mDir / "backup.out").string());
        ::close(holder);
        writer.join();
        return outcome;
    }
    // HANA reads the pipe while trevle restores into it. The test holds both
    // ends, so the reader's open never waits for trevle and its end of data
    // comes once trevle and the test have let go.
    Outcome restorePipe(const std::string& backupId, std::string& restored)
    {
        const int holder = ::open(mPipe.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(holder, 0);
        std::thread reader([this, &restored] {
            const int fd = ::open(mPipe.c_str(), O_RDONLY);
            for (char buffer[65536]; fd >= 0;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    break;
                }
                restored.append(buffer, static_cast<size_t>(got));
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
        const std::string list = writeList("R", {"#EBID " + backupId + " \"" + mPipe + "\""});
        Outcome outcome = hana({"-f", "restore", "-i", list}, (mDir / "restore.out").string());
        ::close(holder);
        reader.join();
        return outcome;
    }

    fs::path mSapRoot;
    std::string mPipe;
};

TEST_F(HanaRoad, ADataBackupThroughANamedPipeComesBackThroughIt)
{
    ASSERT_EQ(storePassword().exitCode, 0);
    std::mt19937 random(815);
    std::string bytes(3 * 1024 * 1024 + 5, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }

    const Outcome backup = backUpPipe(bytes);
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    const size_t saved = backup.output.find("\n#SAVED ");
    ASSERT_NE(saved, std::string::npos) << backup.output;
    const std::string bid = backup.output.substr(saved + 8, 16);
    EXPECT_TRUE(contains(backup.output, "\n#SAVED " + bid + " \"" + mPipe + "\" " + std::to_string(bytes.size()) +
                                            "\n"))
        << backup.output;

    std::string restored;
    const Outcome restore = restorePipe(bid, restored);
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    EXPECT_TRUE(contains(restore.output, "\n#RESTORED " + bid + " \"" + mPipe + "\"\n")) << restore.output;
    EXPECT_EQ(restored.size(), bytes.size());
    EXPECT_TRUE(restored == bytes);
}

}  // namespace
