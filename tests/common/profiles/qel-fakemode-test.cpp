// Simulation-mode settings: predicates, the checks per function, the
// serialised form.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-fakemode.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/profile-test-support.h"

namespace {

using proftest::str;

// Exercises the simulation settings: when they take effect, which combinations checkSettings
// refuses for a function, and how they are written, read, cast and copied. The mode numbers count
// only while the settings are enabled, and both the predicates and the checks depend on that. The
// refusals come from a table in which each row is one full set of settings, while the other tests
// build their objects by hand.
TEST(FakeModeTest, DefaultsSimulateNothingEvenWithModeBits)
{
    QEL_FakeMode mode;
    EXPECT_EQ(mode.getDiskMode(), 1);
    EXPECT_EQ(mode.getServerMode(), 1);
    EXPECT_FALSE(mode.isEnabled());
    // 3 and 2 both contain the bit 2, which the default 1 lacks. With the settings still disabled
    // this has no effect; the same values answer true once they are enabled.
    mode.setDiskMode(3);
    mode.setServerMode(2);
    EXPECT_FALSE(mode.isDiskDoNothing());
    EXPECT_FALSE(mode.isZarnDoNothing());
    mode.setEnabled(true);
    EXPECT_TRUE(mode.isDiskDoNothing());
    EXPECT_TRUE(mode.isZarnDoNothing());
    mode.setServerMode(1);
    EXPECT_FALSE(mode.isZarnDoNothing());
}

struct CheckCase {
    const char* name;
    const char* function;
    bool enabled;
    int32_t diskMode;
    int32_t serverMode;
    const char* prefix;
    int32_t fileSizeLimit;
    // Otherwise the exact text that checkSettings must put into its first argument.
    const char* error;  // empty when the settings pass
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class FakeModeCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FakeModeCheckTest, RefusesSettingsThatMakeNoSense)
{
    const CheckCase& c = GetParam();
    QEL_FakeMode mode;
    mode.setEnabled(c.enabled);
    mode.setDiskMode(c.diskMode);
    mode.setServerMode(c.serverMode);
    mode.setFilespacePrefix(c.prefix);
    mode.setFileSizeLimit(c.fileSizeLimit);
    // Filled beforehand to show that a passing check leaves the caller's text alone instead of
    // clearing it.
    QEL_CString error("untouched");
    const bool ok = mode.checkSettings(error, c.function);
    EXPECT_EQ(ok, std::string(c.error).empty());
    EXPECT_EQ(str(error), ok ? std::string("untouched") : std::string(c.error));
}

// These texts are compared in full, so a change of wording in the settings class has to be
// repeated here.
const char* const kSizeLimit = "FileSizeLimit does not make sense in connection with backup or DISK_DO_NOTHING!";
const char* const kPrefix = "The Vorn-Filespaceprefix has to be either 'fake' or 'sofake' (or must not be set)!";
const char* const kRestore =
    "The combination of RESTORE and FILESPACE_PREFIX=sofake and NO ZARN_DO_DOTHING does not "
    "make any sense and is forbidden!";

// SizeLimitBeforePrefix breaks two rules, limit 5 and prefix "FAKE", and must report the limit,
// which fixes the order of the checks. For a restore, limit 5 passes with disk mode 1 but not with
// an enabled disk mode 2. A "sofake" restore needs server mode 2 and the enabled flag together:
// mode 2 alone is still refused. "RESTORE" in capitals is not taken for a restore, so the same
// settings pass.
INSTANTIATE_TEST_SUITE_P(
    Settings, FakeModeCheckTest,
    ::testing::Values(CheckCase{"Defaults", "backup", false, 1, 1, "", 0, ""},
                      CheckCase{"SizeLimitOnBackup", "backup", false, 1, 1, "fake", 5, kSizeLimit},
                      CheckCase{"SizeLimitBeforePrefix", "backup", true, 1, 1, "FAKE", 5, kSizeLimit},
                      CheckCase{"SizeLimitWithoutDisk", "restore", true, 2, 1, "", 5, kSizeLimit},
                      CheckCase{"SizeLimitOnRestore", "restore", true, 1, 1, "", 5, ""},
                      CheckCase{"PrefixCaseMatters", "restore", true, 1, 1, "FAKE", 0, kPrefix},
                      CheckCase{"OtherPrefix", "inquire", true, 1, 1, "real", 0, kPrefix},
                      CheckCase{"SofakeRestoreNeedsNoServer", "restore", true, 1, 1, "sofake", 0, kRestore},
                      CheckCase{"SofakeRestoreBitsWithoutEnabled", "restore", false, 1, 2, "sofake", 0, kRestore},
                      CheckCase{"SofakeRestoreWithoutServer", "restore", true, 1, 2, "sofake", 0, ""},
                      CheckCase{"SofakeBackup", "backup", true, 1, 1, "sofake", 0, ""},
                      CheckCase{"FunctionCaseMatters", "RESTORE", true, 1, 1, "sofake", 0, ""}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(FakeModeTest, SerialisedSettingsReadBackWithNetworkThroughputLast)
{
    cattest::openCatalogue();
    proftest::registerClasses();
    QEL_FakeMode mode;
    mode.setEnabled(true);
    mode.setDiskMode(2);
    mode.setServerMode(3);
    mode.setFilespacePrefix("sofake");
    // From here on every number is different, so two fields swapped in the stream cannot cancel
    // out unnoticed.
    mode.setServerThroughput(11);
    mode.setDiskThroughput(12);
    mode.setNetworkThroughput(13);
    mode.setFileSizeLimit(14);
    mode.setCompressionSetting(15);
    // Ownership passes from the helper's pointer to this one, which frees the object at the end of
    // the test.
    QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(mode).release());
    EXPECT_TRUE(read->equals(mode));
    QEL_FakeMode* copy = QEL_FakeMode::asFakeMode(read.get());
    EXPECT_EQ(copy->getNetworkThroughput(), 13);
    EXPECT_EQ(copy->getCompressionSetting(), 15);
    EXPECT_EQ(str(copy->getFilespacePrefix()), "sofake");

    const std::string text = str(mode.toString());
    // Pins the order on the wire: disk mode 2, server mode 3, enabled 1, the prefix with its
    // length, then 11, 12, 14 and 15, and the network throughput 13 after the compression setting.
    // Readers depend on this order because the items carry no field names.
    EXPECT_NE(text.find("\nint=2\nint=3\nint=1\nstring=6,sofake\nint=11\nint=12\nint=14\nint=15\nint=13"),
              std::string::npos)
        << text;

    // Any non-zero value is enabled.
    std::string edited = text;
    // The following "\nstring" ties the match to the enabled flag, the number just before the
    // prefix. Only the six characters of "\nint=1" are replaced, so the string item stays whole.
    edited.replace(edited.find("\nint=1\nstring"), 6, "\nint=7");
    QEL_StringSerialization in(proftest::cstr(edited));
    QEL_FakeMode seven;
    // Reads into an existing object, which starts out disabled, so the flag can only have come
    // from the stream.
    seven.readObject(in);
    EXPECT_TRUE(seven.isEnabled());
}

TEST(FakeModeTest, CastAndAssignment)
{
    cattest::openCatalogue();
    QEL_Profile profile;
    EXPECT_THROW(QEL_FakeMode::asFakeMode(&profile), QEL_Exception);
    // A null pointer is refused with an exception as well, not passed through as null.
    EXPECT_THROW(QEL_FakeMode::asFakeMode(nullptr), QEL_Exception);
    QEL_FakeMode a;
    QEL_FakeMode b;
    a.setEnabled(true);
    // Assignment between two objects throws while self-assignment is tolerated; copySettings and
    // the copy constructor are the ways to transfer the values.
    EXPECT_THROW(b = a, QEL_Exception);
    EXPECT_NO_THROW(a = a);
    b.copySettings(a);
    EXPECT_TRUE(b.isEnabled());
    QEL_FakeMode copy(a);
    EXPECT_TRUE(copy.equals(a));
}

}  // namespace
