// The process's cache of verified logons: the slow derivation runs once per
// stored hash and password, and nothing but the stored hash it was verified
// against and the same password lets a logon through without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-logoncache.h"
#include "platform/zarnapi/brv-passwordhash.h"
#include "tests/platform/zarnapi/zarnapi-fixture.h"

namespace {

// Two stored hashes of the node: "old" for "first-secret", "new" for
// "second-secret" (the password changed).
struct Logon {
    // Root and node both tell remembered logons apart: the last case repeats a password for
    // another node and another root, and each is derived anew.
    const char* root;
    const char* node;
    // Selects the stored hash that the logon is checked against: false for the old one, true for
    // the new one.
    bool newHash;
    const char* password;
    bool accepted;
};

// The logons of a case run in order on one cache, so what each one costs depends on those before
// it.
struct LogonCase {
    const char* name;
    std::vector<Logon> logons;
    // Total for the whole case, refused logons included, since a refusal also takes a derivation.
    uint64_t derivations;
};

void PrintTo(const LogonCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvLogonCacheTest : public ::testing::TestWithParam<LogonCase> {};

TEST_P(BrvLogonCacheTest, DerivesOncePerStoredHashAndPassword)
{
    // Both hashes are made once, before the loop. Each make draws a new salt, so a hash made anew
    // for each logon would never equal the one a logon was verified against.
    const BRV_PasswordHash oldHash = BRV_PasswordHash::make("first-secret", 1000);
    const BRV_PasswordHash newHash = BRV_PasswordHash::make("second-secret", 1000);
    // A fresh cache for each case, so the count starts at 0 and no logon is known from another
    // case.
    BRV_LogonCache cache;
    uint64_t reported = 0;
    for (const Logon& logon : GetParam().logons) {
        // Cleared for each logon, so a true left by the one before is not counted again.
        bool derived = false;
        EXPECT_EQ(cache.verify(logon.root, logon.node, logon.newHash ? newHash : oldHash, logon.password, &derived),
                  logon.accepted)
            << logon.root << " " << logon.node << " " << logon.password;
        reported += derived ? 1 : 0;
    }
    // The cache's own count and the sum of what the callers were told have to agree with the case,
    // and so with each other.
    EXPECT_EQ(cache.derivations(), GetParam().derivations);
    EXPECT_EQ(reported, GetParam().derivations) << "each caller is told whether its logon was derived";
}

// In the second case the right password is derived, then the one with a trailing space and the
// empty one are derived and refused, which makes 3; the last logon adds none, so refusals do not
// push out the remembered one. In the third, both guesses are derived although they are equal, and
// the right password is the third. In the fourth, the old password costs a derivation against the
// new hash before it is refused, and the new password is derived once for its two logons.
INSTANTIATE_TEST_SUITE_P(Cases, BrvLogonCacheTest,
                         ::testing::Values(LogonCase{"ThreeOpensDeriveOnce",
                                                     {{"/r", "ALPHA", false, "first-secret", true},
                                                      {"/r", "ALPHA", false, "first-secret", true},
                                                      {"/r", "ALPHA", false, "first-secret", true}},
                                                     1},
                                           LogonCase{"AWrongPasswordAfterTheRightOneIsDerivedAndRefused",
                                                     {{"/r", "ALPHA", false, "first-secret", true},
                                                      {"/r", "ALPHA", false, "first-secret ", false},
                                                      {"/r", "ALPHA", false, "", false},
                                                      {"/r", "ALPHA", false, "first-secret", true}},
                                                     3},
                                           LogonCase{"RefusalsAreNotRemembered",
                                                     {{"/r", "ALPHA", false, "guess", false},
                                                      {"/r", "ALPHA", false, "guess", false},
                                                      {"/r", "ALPHA", false, "first-secret", true}},
                                                     3},
                                           LogonCase{"AChangedStoredHashRefusesTheOldPassword",
                                                     {{"/r", "ALPHA", false, "first-secret", true},
                                                      {"/r", "ALPHA", true, "first-secret", false},
                                                      {"/r", "ALPHA", true, "second-secret", true},
                                                      {"/r", "ALPHA", true, "second-secret", true}},
                                                     3},
                                           LogonCase{"AnotherNodeOrRootIsVerifiedOnItsOwn",
                                                     {{"/r", "ALPHA", false, "first-secret", true},
                                                      {"/r", "BETA", false, "first-secret", true},
                                                      {"/other", "ALPHA", false, "first-secret", true},
                                                      {"/other", "ALPHA", false, "first-secret", true}},
                                                     3}),
                         [](const ::testing::TestParamInfo<LogonCase>& info) { return std::string(info.param.name); });

// Through the library: a password changed while the process runs takes
// effect at the next open.
class BrvLogonTest : public ZarnapiTest {};

// Opens twice with the first password, so that it has been verified in this process, then changes
// the stored password and expects the first one to be refused without a restart.
TEST_F(BrvLogonTest, APasswordChangedMeanwhileRefusesTheOldOne)
{
    ASSERT_EQ(brvTerminate(open()), BRV_RC_OK);
    ASSERT_EQ(brvTerminate(open()), BRV_RC_OK);
    BRV_Admin::NodeSettings changed;
    changed.password = "Alpha-Changed-1111";
    admin().setNode("alpha", changed);
    uint32_t h = 0;
    // The default arguments still carry the first password. An answer taken from the earlier
    // logons without a look at the stored hash would let it in here.
    EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_LOGON_REFUSED);
    OpenArgs args;
    args.password = "Alpha-Changed-1111";
    ASSERT_EQ(brvTerminate(open(args)), BRV_RC_OK);
    // Asked again after the new password has been accepted: that logon must not open the node to
    // the old one.
    EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_LOGON_REFUSED);
}

}  // namespace
