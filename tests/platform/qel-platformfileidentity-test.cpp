// A thread that acts with another user's file-system rights: what that user
// may open, with its supplementary groups, only on that thread, and the
// daemon's own rights back however the scope is left.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/korvane-files.h"
#include "platform/korvane-toolrunner.h"
#include "platform/qel-platformfileidentity.h"

namespace {

// Checks that a scope built from an identity makes the calling thread open files with that user's
// file-system ids and groups, and that the thread's own ids return when the scope ends. The
// fixture makes, as root, a directory that anyone may pass through and in it a file that only root
// may read; its tests open this file inside and outside a scope and compare the answers. They need
// an effective user id of 0 and are skipped without it, while the last test needs the reverse.
constexpr uint32_t kNobody = 65534;
// A group nobody has; the identities below name it themselves.
constexpr uint32_t kSecondGroup = 4242;

// Really opens the file, so the kernel decides by the calling thread's file-system ids and groups.
// Every failure gives false, a missing file as well as a refused one, so a false means a refusal
// only where the file is known to exist.
bool opensForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

class FileIdentityTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, then with
        // mDir empty.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "taking another user's file-system ids needs root";
        }
        // Under /tmp, open to all, whatever TMPDIR or the checkout is.
        std::string pattern("/tmp/korvane-fsid-XXXXXX");
        // mkdtemp writes the chosen name over the X's, so it needs a string of its own that it may
        // change.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        // mkdtemp makes the directory with mode 0700. The search bit for others lets another user
        // reach the file, so what is then refused or allowed depends on the file's own mode.
        std::filesystem::permissions(mDir, std::filesystem::perms(0711));
        mSecret = mDir + "/secret";
        std::ofstream(mSecret) << "root only";
        // The stream is a temporary and closed by now. The mode is set outright because the one
        // given at creation depends on the umask.
        ASSERT_EQ(::chmod(mSecret.c_str(), 0600), 0);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }

    std::string mDir;
    std::string mSecret;
};

TEST_F(FileIdentityTest, TheScopeHasTheUsersRightsAndGivesTheThreadsOwnBack)
{
    const QEL_PlatformFileIdentity nobody(kNobody, kNobody, {kNobody});
    // Shows that the file opens with the daemon's own rights, so the refusal below can only come
    // from the scope.
    ASSERT_TRUE(opensForReading(mSecret));
    {
        const QEL_PlatformFileIdentity::Scope scope(nobody);
        ASSERT_EQ(scope.getError(), 0);
        EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), kNobody);
        EXPECT_EQ(QEL_PlatformFileIdentity::currentFileGroupId(), kNobody);
        EXPECT_FALSE(opensForReading(mSecret));
        EXPECT_EQ(korvane::platform::checkReadableByThread(mSecret.c_str()), EACCES);
        // Nor may the user make a file in root's directory.
        EXPECT_FALSE(std::ofstream(mDir + "/made").is_open());
    }
    // On Linux the file-system ids follow the effective ones, which SetUp found to be 0 for the
    // user.
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), 0u);
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileGroupId(), 0u);
    EXPECT_TRUE(opensForReading(mSecret));
    EXPECT_EQ(korvane::platform::checkReadableByThread(mSecret.c_str()), 0);
}

TEST_F(FileIdentityTest, AnExceptionLeavingTheScopeGivesTheIdsBack)
{
    const QEL_PlatformFileIdentity nobody(kNobody, kNobody, {});
    try {
        const QEL_PlatformFileIdentity::Scope scope(nobody);
        ASSERT_EQ(scope.getError(), 0);
        // Unwinding destroys the scope before the handler is entered, so the checks after the try
        // block see the thread as the destructor left it.
        throw std::runtime_error("left");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), 0u);
    EXPECT_TRUE(opensForReading(mSecret));
}

TEST_F(FileIdentityTest, ASupplementaryGroupReads)
{
    ASSERT_EQ(::chown(mSecret.c_str(), 0, kSecondGroup), 0);
    // Read for the group and nothing for others: the user 65534 does not own the file and can read
    // it only as a member of group 4242.
    ASSERT_EQ(::chmod(mSecret.c_str(), 0640), 0);
    {
        const QEL_PlatformFileIdentity::Scope scope(QEL_PlatformFileIdentity(kNobody, kNobody, {kNobody}));
        EXPECT_FALSE(opensForReading(mSecret));
    }
    const QEL_PlatformFileIdentity member(kNobody, kNobody, {kNobody, kSecondGroup});
    EXPECT_TRUE(member.hasGroup(kSecondGroup));
    // Lasts to the end of the test body and is gone before TearDown, which therefore removes the
    // directory with root's rights.
    const QEL_PlatformFileIdentity::Scope scope(member);
    ASSERT_EQ(scope.getError(), 0);
    EXPECT_TRUE(opensForReading(mSecret));
    EXPECT_EQ(korvane::platform::checkReadableByThread(mSecret.c_str()), 0);
}

TEST_F(FileIdentityTest, OnlyTheScopesThreadChanges)
{
    // Started before the scope: a thread started inside one would have the
    // identity from its start.
    std::latch entered(1);
    // Keeps the scope alive until the other thread has looked; without it the scope could end
    // first and the test would prove nothing.
    std::latch looked(1);
    // Starts at the value that would be wrong, so the 0 expected at the end must have been read by
    // the thread.
    uint32_t otherUser = kNobody;
    bool otherReads = false;
    std::thread other([&] {
        entered.wait();
        otherUser = QEL_PlatformFileIdentity::currentFileUserId();
        otherReads = opensForReading(mSecret);
        looked.count_down();
    });
    {
        const QEL_PlatformFileIdentity::Scope scope(QEL_PlatformFileIdentity(kNobody, kNobody, {}));
        // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends
        // the program, and would leave it waiting for the latch.
        EXPECT_EQ(scope.getError(), 0);
        entered.count_down();
        looked.wait();
        EXPECT_FALSE(opensForReading(mSecret));
    }
    other.join();
    // Both results are plain variables written by the other thread; the join before makes reading
    // them here free of a race.
    EXPECT_EQ(otherUser, 0u);
    EXPECT_TRUE(otherReads);
}

TEST(FileIdentity, ForUserHasTheDatabasesGroups)
{
    korvane::platform::UserIdentity root;
    ASSERT_TRUE(korvane::platform::lookupUser(0, root));
    const QEL_PlatformFileIdentity identity = QEL_PlatformFileIdentity::forUser(0);
    EXPECT_EQ(identity.getGid(), root.gid);
    EXPECT_TRUE(identity.hasGroup(root.gid));
    // An id the password database does not know owns nothing.
    const QEL_PlatformFileIdentity unknown = QEL_PlatformFileIdentity::forUser(3999999);
    EXPECT_EQ(unknown.getGid(), kNobody);
    EXPECT_TRUE(unknown.getGroups().empty());
}

TEST(FileIdentity, AProcessThatIsNotRootActsOnlyAsItself)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "a process that is not root is needed";
    }
    // One above the process's own id, so it is surely another user.
    const QEL_PlatformFileIdentity other(::geteuid() + 1, ::getegid(), {});
    EXPECT_EQ(other.usableHere(), EPERM);
    // A refused scope is still constructed: it reports EPERM through getError and leaves the
    // thread's ids as they were, so callers have to ask before they rely on it.
    const QEL_PlatformFileIdentity::Scope refused(other);
    EXPECT_EQ(refused.getError(), EPERM);
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), ::geteuid());
    const QEL_PlatformFileIdentity::Scope own{QEL_PlatformFileIdentity()};
    EXPECT_EQ(own.getError(), 0);
    // Asking for user 0 without being root is no error, yet the thread keeps its own id, as the
    // next check shows.
    const QEL_PlatformFileIdentity::Scope root(QEL_PlatformFileIdentity(0, 0, {}));
    EXPECT_EQ(root.getError(), 0);
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), ::geteuid());
}

}  // namespace
