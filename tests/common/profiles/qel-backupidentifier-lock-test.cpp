// The lock of backup-identifier creation against what another user of the
// host (65534), or a stuck process of the same user, can do to it: each row
// prepares the temporary directory, then a child of this test makes an
// identifier and reports what came of it. Reading the report has a limit
// that only ends a child left hanging; it never paces the test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/profiles/qel-backupidentifier.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
// Long enough for no one but a holder that never lets go.
constexpr uint32_t kShortWait = 300;

std::string str(const QEL_CString& value)
{
    return std::string(value.data(), value.length());
}

// What the child's identifier creation came to.
struct Outcome {
    bool reported = false;  // false: the child hung or died
    std::string identifier;
    int32_t number = 0;  // the message number of a refusal
    std::string text;
};

// Runs the action in a child, under user 65534 when asked; true when it
// ended with 0.
bool inChild(bool asNobody, const std::function<bool()>& action)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(3);
        }
        ::_exit(action() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process that takes the exclusive lock of the path and holds it until
// the object goes.
class LockHolder {
public:
    LockHolder(bool asNobody, const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(mRelease) != 0) {
            return;
        }
        mPid = ::fork();
        if (mPid == 0) {
            ::close(ready[0]);
            ::close(mRelease[1]);
            if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(3);
            }
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "L", 1) != 1) {
                ::_exit(4);
            }
            char byte;
            while (::read(mRelease[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(mRelease[0]);
        char byte = 0;
        mHolding = mPid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder()
    {
        ::close(mRelease[1]);
        if (mPid > 0) {
            ::waitpid(mPid, nullptr, 0);
        }
    }
    bool holding() const { return mHolding; }

private:
    int mRelease[2] = {-1, -1};
    pid_t mPid = -1;
    bool mHolding = false;
};

struct LockCase {
    const char* name;
    bool needsNobody;
    // Prepares the temporary directory `temp`, whose own lock directory
    // for this user is `own`; may start a holder. False when it failed.
    std::function<bool(const std::string& temp, const std::string& own, std::unique_ptr<LockHolder>& holder)> prepare;
    const char* refusal;  // nullptr: an identifier is made; else a part of VQM8762E's text
    // Afterwards user 65534 tries to take a lock file of the creation.
    bool nobodyTriesAfterwards = false;
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class BidLock : public proftest::ProfileTest, public testing::WithParamInterface<LockCase> {
protected:
    void SetUp() override
    {
        if (GetParam().needsNobody) {
            if (::geteuid() != 0) {
                GTEST_SKIP() << "acting as another user needs root";
            }
            if (::getpwuid(kNobody) == nullptr) {
                GTEST_SKIP() << "the host has no user " << kNobody;
            }
        }
        cattest::giveArguments("test_common");
        proftest::ProfileTest::SetUp();
        // Under /tmp, whatever the checkout's place, so that user 65534
        // reaches it; sticky and open to all as a temporary directory is.
        char pattern[] = "/tmp/korvane-bidlock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mTemp = pattern;
        ASSERT_EQ(::chmod(mTemp.c_str(), 01777), 0);
        mOwn = mTemp + "/korvane-" + std::to_string(::geteuid());
    }
    void TearDown() override
    {
        mpHolder.reset();
        if (!mTemp.empty()) {
            std::error_code ignored;
            fs::remove_all(mTemp, ignored);
        }
        proftest::ProfileTest::TearDown();
    }

    // An identifier made in a child with TMPDIR at the scratch directory.
    Outcome createInChild()
    {
        int report[2];
        if (::pipe(report) != 0) {
            return Outcome();
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            QEL_System::setenv("TMPDIR", QEL_CString(mTemp.c_str()));
            std::string line;
            try {
                line = "ok " + str(CreateBID(QEL_CString("SAP___"), 0, kShortWait).toAscii());
            } catch (const QEL_Exception& exception) {
                line = "error " + std::to_string(exception.getMessage().getNumber()) + " " +
                       str(exception.getMessage().getText().toAscii());
            }
            const bool written = ::write(report[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(report[1]);
        std::string text;
        pollfd ready{report[0], POLLIN, 0};
        while (pid > 0 && ::poll(&ready, 1, 30000) == 1) {
            char buffer[512];
            const ssize_t got = ::read(report[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        ::close(report[0]);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        Outcome outcome;
        if (text.rfind("ok ", 0) == 0) {
            outcome.reported = true;
            outcome.identifier = text.substr(3);
        } else if (text.rfind("error ", 0) == 0) {
            outcome.reported = true;
            const size_t blank = text.find(' ', 6);
            outcome.number = std::atoi(text.substr(6, blank - 6).c_str());
            outcome.text = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        }
        return outcome;
    }

    std::string mTemp;
    std::string mOwn;
    std::unique_ptr<LockHolder> mpHolder;
};

TEST_P(BidLock, IsNeverPlantedNorHeldByAnother)
{
    const LockCase& c = GetParam();
    ASSERT_TRUE(c.prepare(mTemp, mOwn, mpHolder));
    const Outcome outcome = createInChild();
    ASSERT_TRUE(outcome.reported) << "the identifier's creation hung";
    if (c.refusal == nullptr) {
        EXPECT_EQ(outcome.identifier.substr(0, 7), "SAP___A") << outcome.text;
        EXPECT_EQ(outcome.identifier.size(), 16u) << outcome.text;
    } else {
        EXPECT_EQ(outcome.number, 8762) << outcome.identifier;
        EXPECT_NE(outcome.text.find(mOwn + "/korvane-bid.lock"), std::string::npos) << outcome.text;
        EXPECT_NE(outcome.text.find(c.refusal), std::string::npos) << outcome.text;
    }
    if (c.nobodyTriesAfterwards) {
        // Where the lock lies now and where it lay before.
        for (const std::string& path : {mOwn + "/korvane-bid.lock", mTemp + "/korvane-bid.lock"}) {
            EXPECT_FALSE(inChild(true,
                                 [&] {
                                     const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                                     return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                                 }))
                << "user " << kNobody << " took " << path;
        }
    }
}

bool nothing(const std::string&, const std::string&, std::unique_ptr<LockHolder>&)
{
    return true;
}

bool makeOwnDirectory(const std::string& own)
{
    return ::mkdir(own.c_str(), 0700) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BidLock,
    testing::Values(
        // Another user's FIFO at the lock's name in the temporary directory
        // hung every creation there.
        LockCase{"NobodysFifoInTheTemporaryDirectory", true,
                 [](const std::string& temp, const std::string&, std::unique_ptr<LockHolder>&) {
                     return inChild(true, [&] { return ::mkfifo((temp + "/korvane-bid.lock").c_str(), 0666) == 0; });
                 },
                 nullptr},
        // Another user holding a lock file of the temporary directory held
        // every creation.
        LockCase{"NobodyHoldsALockInTheTemporaryDirectory", true,
                 [](const std::string& temp, const std::string&, std::unique_ptr<LockHolder>& holder) {
                     holder = std::make_unique<LockHolder>(true, temp + "/korvane-bid.lock");
                     return holder->holding();
                 },
                 nullptr},
        // Another user who made the lock's directory first is refused, not
        // trusted.
        LockCase{"NobodysDirectoryAtTheLocksDirectory", true,
                 [](const std::string&, const std::string& own, std::unique_ptr<LockHolder>&) {
                     return inChild(true, [&] {
                         return ::mkdir(own.c_str(), 0777) == 0 && ::chmod(own.c_str(), 0777) == 0 &&
                                ::mkfifo((own + "/korvane-bid.lock").c_str(), 0666) == 0;
                     });
                 },
                 "uid 65534"},
        LockCase{"NobodysFifoAtTheLocksDirectory", true,
                 [](const std::string&, const std::string& own, std::unique_ptr<LockHolder>&) {
                     return inChild(true, [&] { return ::mkfifo(own.c_str(), 0666) == 0; });
                 },
                 "is no directory"},
        LockCase{"NobodysLinkAtTheLocksDirectory", true,
                 [](const std::string& temp, const std::string& own, std::unique_ptr<LockHolder>&) {
                     return inChild(true, [&] {
                         const std::string target = temp + "/elsewhere";
                         return ::mkdir(target.c_str(), 0777) == 0 && ::symlink(target.c_str(), own.c_str()) == 0;
                     });
                 },
                 "is no directory"},
        // Whatever stands at the name, the open never waits and takes only
        // a regular file.
        LockCase{"FifoAtTheLocksName", false,
                 [](const std::string&, const std::string& own, std::unique_ptr<LockHolder>&) {
                     return makeOwnDirectory(own) && ::mkfifo((own + "/korvane-bid.lock").c_str(), 0600) == 0;
                 },
                 "is no regular file"},
        LockCase{"DirectoryOpenToOthers", false,
                 [](const std::string&, const std::string& own, std::unique_ptr<LockHolder>&) {
                     return makeOwnDirectory(own) && ::chmod(own.c_str(), 0777) == 0;
                 },
                 "open to other users"},
        // A process of the same user that does not let go ends the wait
        // with the error instead of a hang.
        LockCase{"HeldByAnotherProcessOfTheUser", false,
                 [](const std::string&, const std::string& own, std::unique_ptr<LockHolder>& holder) {
                     if (!makeOwnDirectory(own)) {
                         return false;
                     }
                     holder = std::make_unique<LockHolder>(false, own + "/korvane-bid.lock");
                     return holder->holding();
                 },
                 "held it for more than"},
        LockCase{"NothingInTheWay", false, nothing, nullptr},
        // Once an identifier was made, another user can open no lock file
        // of it, so it can hold none.
        LockCase{"NobodyCanTakeTheLockOnceItIsMade", true, nothing, nullptr, true}),
    [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

}  // namespace
