// The call set-up of trevle on a parsed profile: the overrides of -O, -S and
// -F, the suspension rule, the backup-id checks and the volume program's
// arguments; and the input list typed at the console.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "tests/common/storage/zarn-test-support.h"
#include "trevle/frontend/qel-brientry.h"
#include "trevle/frontend/qel-trevleprofilesetup.h"

namespace {

// Combines a parsed profile with a command line and checks what comes out. The fixture writes a
// small P.utl into the test's directory and parses it; the override tests hand that profile and a
// QEL_TrevleCommandLine to applyOverrides, then read the keywords back or catch the exception that
// refuses the call. Overrides are written into the profile itself, so a test that compares two
// calls parses a new profile for each. The volume argument tests work on plain word lists, and the
// input list tests feed QEL_BriEntry from memory instead of a console.
class ProfileSetupTest : public zarntest::ZarnTest {
protected:
    // Writes the file anew on each call, so a second call in one test does not see the first
    // call's extra lines. The extra text goes in ahead of the SERVER line as it stands, so each
    // keyword in it must bring its own line end.
    QEL_OnlyPointer<QEL_TrevleProfile> profile(const std::string& extraLines = std::string())
    {
        const std::string config = mDir + "/initTST.sap";
        std::ofstream(config).put('\n');
        const std::string path = mDir + "/P.utl";
        std::ofstream out(path, std::ios::trunc);
        out << "BACKUPIDPREFIX TSTBCK\nCONFIG_FILE " << config << "\n"
            << extraLines
            << "SERVER TESTSRV\nBREVIKNODE ALPHA\nBRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";
        // The parser opens the file by its path, so the buffered text has to be on disk before
        // parse runs; out would otherwise hold it until the function returns.
        out.close();
        QEL_TrevleCommandLine call;
        QEL_OnlyPointer<QEL_TrevleProfile> result = QEL_TrevleProfileSetup::createProfile(call);
        QEL_Profile::StandardParser parser{QEL_CString(path.c_str())};
        parser.parse(*result);
        return result;
    }
    static QEL_TrevleCommandLine call(const char* function)
    {
        QEL_TrevleCommandLine c;
        c.function = QEL_WString(function);
        c.type = QEL_WString(u"file");
        return c;
    }
    static std::string value(QEL_TrevleProfile& profile, const char* keyword)
    {
        // The presence check comes first so that a keyword with no value shows up as the word
        // <unset> in a failure message instead of being asked for.
        return profile.hasProperty(keyword) ? zarntest::str(profile.getSingleProperty(keyword, true)) : "<unset>";
    }
};

TEST_F(ProfileSetupTest, EveryFunctionButBackupSuspendsOffline)
{
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile("TARGET_DATABASE_SUSPEND NO\n");
    QEL_TrevleProfileSetup::applyOverrides(*p, call("restore"), "trevle");
    EXPECT_EQ(value(*p, "TARGET_DATABASE_SUSPEND"), "OFFLINE");
    // The first profile already carries OFFLINE from the restore call, so the backup call needs
    // one that still says NO; otherwise the check could not tell an untouched value from an
    // overwritten one.
    QEL_OnlyPointer<QEL_TrevleProfile> b = profile("TARGET_DATABASE_SUSPEND NO\n");
    QEL_TrevleProfileSetup::applyOverrides(*b, call("backup"), "trevle");
    EXPECT_EQ(value(*b, "TARGET_DATABASE_SUSPEND"), "NO");
}

TEST_F(ProfileSetupTest, DeviceClassAndForceOverrideTheProfile)
{
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    QEL_TrevleCommandLine c = call("inquire");
    c.deviceClass = QEL_CString("TAPE");
    // The value and its flag are separate fields, so a test that stands for a given option sets
    // both of them.
    c.hasDeviceClass = true;
    c.force = true;
    QEL_TrevleProfileSetup::applyOverrides(*p, c, "trevle");
    EXPECT_EQ(value(*p, "DEVICE_CLASS"), "TAPE");
    EXPECT_EQ(value(*p, "DELETE_FORCE"), "YES");

    QEL_OnlyPointer<QEL_TrevleProfile> b = profile();
    QEL_TrevleCommandLine forcedBackup = call("backup");
    forcedBackup.force = true;
    QEL_TrevleProfileSetup::applyOverrides(*b, forcedBackup, "trevle");
    // The same flag that gave YES for inquire leaves NO for a backup. The profile text does not
    // name the keyword, yet the result is NO and not <unset>.
    EXPECT_EQ(value(*b, "DELETE_FORCE"), "NO");
}

// One pairing of -P and -B with the number of the message that refuses it. A null pointer leaves
// the matching has flag at its default, which differs from passing an empty word.
struct BackupIdCase {
    const char* name;
    const char* prefix;    // nullptr: no -P
    const char* backupId;  // nullptr: no -B
    int32_t message;       // 0: accepted
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const BackupIdCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam because the fixture already derives from the
// GoogleTest base class through ZarnTest, and a second copy of that base would make the class
// ambiguous.
class BackupIdChecks : public ProfileSetupTest, public ::testing::WithParamInterface<BackupIdCase> {};

TEST_P(BackupIdChecks, FollowTheProfilesPrefix)
{
    const BackupIdCase& c = GetParam();
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    QEL_TrevleCommandLine line = call("backup");
    if (c.prefix != nullptr) {
        line.prefix = QEL_CString(c.prefix);
        line.hasPrefix = true;
    }
    if (c.backupId != nullptr) {
        line.backupId = QEL_CString(c.backupId);
        line.hasBackupId = true;
    }
    try {
        QEL_TrevleProfileSetup::applyOverrides(*p, line, "trevle");
        // Reached only when nothing was thrown, so a row that expects a refusal fails here. A row
        // that expects acceptance but gets an exception fails in the handler, where its number is
        // compared with 0.
        EXPECT_EQ(c.message, 0);
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMessage().getNumber(), c.message) << zarntest::str(exception.getMessage());
    }
}

// The profile's prefix is TSTBCK. TSTBCL with TSTBCL123 agrees with itself but not with the
// profile, which gives 8359. TSTBCK with TSTBCL123 differs at the sixth character, and TST ends
// before the prefix does, so both give 9206, as does either option without the other.
INSTANTIATE_TEST_SUITE_P(Table, BackupIdChecks,
                         ::testing::Values(BackupIdCase{"Neither", nullptr, nullptr, 0},
                                           BackupIdCase{"BackupIdWithoutPrefix", nullptr, "TSTBCK1234567890", 9206},
                                           BackupIdCase{"PrefixWithoutBackupId", "TSTBCK", nullptr, 9206},
                                           BackupIdCase{"Matching", "TSTBCK", "TSTBCKA123456789", 0},
                                           BackupIdCase{"OtherPrefix", "TSTBCL", "TSTBCL123", 8359},
                                           BackupIdCase{"BackupIdOfAnotherPrefix", "TSTBCK", "TSTBCL123", 9206},
                                           BackupIdCase{"BackupIdShorterThanPrefix", "TSTBCK", "TST", 9206}),
                         [](const ::testing::TestParamInfo<BackupIdCase>& info) { return info.param.name; });

struct PortCase {
    const char* name;
    const char* dravikLine;  // empty: no DRAVIK keyword
    const char* environment;
    const char* port;
    const char* host;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonAddress : public ProfileSetupTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DaemonAddress, ComesFromTheProfileAndTheEnvironment)
{
    const PortCase& c = GetParam();
    // Called for the P.utl it writes: read is led to that file by the path in the command line, so
    // the file must exist with this row's DRAVIK line before read runs.
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile(c.dravikLine);
    QEL_TrevleCommandLine line = call("backup");
    line.profilePath = QEL_WString((mDir + "/P.utl").c_str());
    line.hasProfile = true;
    // The variable belongs to the whole test process, so it is set just before the read and
    // emptied after it. An empty value counts as no port, as the row with 1500 and no environment
    // shows.
    QEL_System::setenv("DRAVIK_PORT", c.environment);
    const char* argv[] = {"trevle", nullptr};
    QEL_TrevleProfileSetup::Result result;
    QEL_OnlyPointer<QEL_TrevleProfile> fresh = QEL_TrevleProfileSetup::createProfile(line);
    QEL_TrevleProfileSetup::read(fresh, line, 1, argv, false, QEL_Time(), result);
    QEL_System::setenv("DRAVIK_PORT", "");
    EXPECT_EQ(zarntest::str(result.portText), c.port);
    EXPECT_EQ(zarntest::str(result.dravikHost), c.host);
}

// The environment sits between the two forms of the keyword. With 1600 in the environment, DRAVIK
// dbhost 1500 still gives 1500, while DRAVIK 1500 alone gives 1600 and falls back to 1500 only
// when the environment is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, DaemonAddress,
    ::testing::Values(PortCase{"HostAndPortWinOverTheEnvironment", "DRAVIK dbhost 1500\n", "1600", "1500", "dbhost"},
                      PortCase{"SinglePortYieldsToTheEnvironment", "DRAVIK 1500\n", "1600", "1600", ""},
                      PortCase{"SinglePortWithoutEnvironment", "DRAVIK 1500\n", "", "1500", ""},
                      PortCase{"OnlyTheEnvironment", "", "1700", "1700", ""}, PortCase{"Neither", "", "", "", ""}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// An empty vendorProfile means that the words after -p are passed on as they were typed.
struct VolumeArgumentsCase {
    const char* name;
    std::vector<std::string> argv;
    const char* vendorProfile;
    std::vector<std::string> expected;
};

void PrintTo(const VolumeArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class VolumeProgram : public ::testing::TestWithParam<VolumeArgumentsCase> {};

TEST_P(VolumeProgram, GetsItsOwnPathAndTheVendorProfile)
{
    const VolumeArgumentsCase& c = GetParam();
    // The pointers refer to the strings inside the parameter, which outlives the test body. No
    // null pointer closes the list, so the count passed along is what bounds it.
    std::vector<const char*> argv;
    for (const std::string& word : c.argv) {
        argv.push_back(word.c_str());
    }
    std::vector<std::string> got;
    for (const QEL_CString& word :
         QEL_TrevleProfileSetup::volumeArguments(QEL_CString("/opt/k/trevle_volume"), QEL_CString(c.vendorProfile),
                                                 static_cast<int32_t>(argv.size()), argv.data())) {
        got.push_back(zarntest::str(word));
    }
    EXPECT_EQ(got, c.expected);
}

// The first word gives way to the program's path in each row. With a vendor profile both a.utl and
// b.utl are replaced, so the count of words stays at seven. A -p in last place has no word after
// it, and the vendor profile is not appended.
INSTANTIATE_TEST_SUITE_P(Table, VolumeProgram,
                         ::testing::Values(VolumeArgumentsCase{"WithoutVendorProfile",
                                                               {"trevle", "-p", "a.utl", "-t", "volume"},
                                                               "",
                                                               {"/opt/k/trevle_volume", "-p", "a.utl", "-t", "volume"}},
                                           VolumeArgumentsCase{"VendorProfileReplacesEveryProfileWord",
                                                               {"trevle", "-p", "a.utl", "-p", "b.utl", "-t", "volume"},
                                                               "/v/vendor.prof",
                                                               {"/opt/k/trevle_volume", "-p", "/v/vendor.prof", "-p",
                                                                "/v/vendor.prof", "-t", "volume"}},
                                           VolumeArgumentsCase{"ProfileOptionLastHasNothingToReplace",
                                                               {"trevle", "-t", "volume", "-p"},
                                                               "/v/vendor.prof",
                                                               {"/opt/k/trevle_volume", "-t", "volume", "-p"}}),
                         [](const ::testing::TestParamInfo<VolumeArgumentsCase>& info) { return info.param.name; });

// When refused is true no file comes back, so the list field is not compared.
struct InputListCase {
    const char* name;
    const char* function;
    std::string typed;
    bool refused;
    std::string list;  // the temporary file's content
};

void PrintTo(const InputListCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputList : public ProfileSetupTest, public ::testing::WithParamInterface<InputListCase> {};

TEST_P(InputList, IsReadToTheEndOfInput)
{
    const InputListCase& c = GetParam();
    // fmemopen works directly on this buffer, so the copy must live until the stream is closed.
    // Each row types at least one character, since fmemopen may refuse a size of zero.
    std::string text = c.typed;
    std::FILE* input = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(input, nullptr);
    QEL_CountedPointer<QEL_BriCallback> callback(new QEL_BriCallback());
    QEL_BriEntry entry(callback);
    entry.setInput(input);
    try {
        QEL_OnlyPointer<QEL_TemporaryFile> file = entry.createInFile(QEL_CString(c.function));
        EXPECT_FALSE(c.refused);
        std::ifstream in(zarntest::str(file->getFileName()));
        // Stream buffer iterators copy each character as it is, so blank lines and a missing final
        // line end stay visible; formatted reading would skip them.
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.list);
    } catch (const QEL_Exception& exception) {
        EXPECT_TRUE(c.refused);
        EXPECT_EQ(exception.getMessage().getNumber(), 311);
    }
    // The test opened the stream and closes it itself, after both the accepted and the refused
    // path.
    std::fclose(input);
}

// A confirmation needs input after the list's end: fmemopen gives none, so
// the delete cases that go on read their answer from the list's last line
// only when it follows the end-of-input reset; the refusals show the rule.
INSTANTIATE_TEST_SUITE_P(
    Table, InputList,
    ::testing::Values(InputListCase{"InquireKeepsBlankLines", "inquire_detail", "a\n\nb\n", false, "a\n\nb\n"},
                      InputListCase{"BackupWithoutFinalLineEnd", "backup", "/d/f", false, "/d/f"},
                      InputListCase{"CheckAsksNothing", "check", "ignored\n", false, ""},
                      InputListCase{"DeleteWithoutAnswerIsRefused", "delete", "TSTBCK1 f\n", true, ""}),
    [](const ::testing::TestParamInfo<InputListCase>& info) { return info.param.name; });

}  // namespace
