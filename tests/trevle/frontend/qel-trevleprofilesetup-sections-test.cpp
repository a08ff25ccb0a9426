// A volume call's profile file made of GLOBAL and CLIENT sections becomes
// one volume profile before anything else reads it: what moves over from
// each section, what the GLOBAL section's directory gets, which checks stop
// the call, and that other types keep the file as a plain profile.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"
#include "trevle/frontend/qel-trevleprofilesetup.h"

namespace {

using Words = std::vector<std::string>;

// The marker between two statements, as the value lists hold it.
const std::string kNext(1, '\0');

// Shared ground for the conversion, refusal and type tests: it gives each a real directory for the
// GLOBAL section, writes the profile file and reads back a converted profile's values.
class SectionConversionTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        // The base setup runs first because the paths below are built from mDir.
        zarntest::ZarnTest::SetUp();
        // The GLOBAL section's defaults and the volume program lie beside
        // the program.
        cattest::giveArguments("test_trevle_frontend");
        mPlenk = mDir + "/plenk";
        // Only the directory itself is made here, so a logs or shared directory found in it later
        // comes from the conversion.
        std::filesystem::create_directory(mPlenk);
    }

    // The file with "$PLENK" standing for the GLOBAL section's directory.
    std::string writeProfile(std::string text)
    {
        // In kGlobal the placeholder stands at offset 21, and the next search starts at 22, inside
        // the inserted path. That ends because the path's own last part is lower-case plenk. The
        // keyword PLENK_DIR is not hit, as it has no dollar sign.
        for (size_t at = text.find("$PLENK"); at != std::string::npos; at = text.find("$PLENK", at + 1)) {
            text.replace(at, 6, mPlenk);
        }
        const std::string path = mDir + "/sections.utl";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    // This profile's own values of the keyword, statement markers kept.
    static Words own(const QEL_TrevleProfile& profile, const char* keyword)
    {
        const auto found = profile.getValues().find(QEL_CString(keyword));
        if (found == profile.getValues().end()) {
            return {"<unset>"};
        }
        Words words;
        for (const QEL_CString& value : found->second) {
            words.push_back(zarntest::str(value));
        }
        return words;
    }

    static int messageOf(const QEL_Exception& exception) { return exception.getMessage().getNumber(); }

    std::string mPlenk;
    // A fixed start, so the trace file's name is known.
    const QEL_Time mStart{QEL_Time(1798380000)};
};

// Holds the placeholder, so it must go through writeProfile before it is a usable profile.
const char* const kGlobal = ">>> GLOBAL\nPLENK_DIR $PLENK\n<<<\n";
// Has no ZARN_BACKUP statement; the cases built on it therefore expect NO for the snapshot backup,
// next to the 2 taken from MAX_VERSIONS.
const char* const kClient = ">>> CLIENT\nBACKUPIDPREFIX VOLBCK\nMAX_VERSIONS 2\n<<<\n";

// One profile file and the values expected after conversion. The word lists hold a keyword's
// values in order, with kNext between two statements.
struct ConversionCase {
    const char* name;
    std::string file;
    Words backup;    // ZARN_BACKUP_FROM_SNAPSHOT
    Words versions;  // MAX_SNAPSHOT_VERSIONS
    const char* trace;
    const char* fips;
    const char* tlsMax;
    Words daemon;  // PLENKD; empty: this host and the default port
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionConversion : public SectionConversionTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(SectionConversion, BuildsTheVolumeProfile)
{
    const ConversionCase& c = GetParam();
    const std::string path = writeProfile(c.file);
    QEL_OnlyPointer<QEL_TrevleProfile> converted;
    try {
        converted = QEL_TrevleProfileSetup::convertSections(QEL_CString(path.c_str()), mStart);
    } catch (const QEL_Exception& exception) {
        // Reports the message text and leaves the test, so the null pointer is not dereferenced
        // below.
        FAIL() << zarntest::str(exception.getMessage());
    }
    QEL_TrevleProfile& profile = *converted;
    EXPECT_EQ(profile.getInterfaceMode(), QEL_TrevleProfile::VOLUME_MODE);
    EXPECT_EQ(own(profile, "ZARN_BACKUP_FROM_SNAPSHOT"), c.backup);
    EXPECT_EQ(own(profile, "MAX_SNAPSHOT_VERSIONS"), c.versions);
    // The section's statements left its chain: MAX_VERSIONS is the backup
    // interface's own version count and must not read the snapshot's.
    EXPECT_FALSE(profile.hasProperty("ZARN_BACKUP"));
    EXPECT_FALSE(profile.hasProperty("MAX_VERSIONS"));
    EXPECT_EQ(profile.getBackupVersions(), 0);
    // The CLIENT section stands behind the profile, as a SAP database.
    EXPECT_EQ(profile.getBackupIdPrefix(), QEL_CString("VOLBCK"));
    // Holds for the case whose CLIENT section says APPLICATION_TYPE ORACLE too, so the section's
    // own word does not decide.
    EXPECT_EQ(profile.getApplicationType(), QEL_VexpointProfileClient::SAP_ORACLE);

    // The GlobalValues case writes yes in lower case and expects YES, so the stored word is in
    // upper case.
    EXPECT_EQ(own(profile, "TRACE"), Words{c.trace});
    EXPECT_EQ(own(profile, "PLENK_DIR"), Words{mPlenk});
    // The name is built from the same start time that was handed to the conversion, formatted here
    // in the same way; a clock read inside the conversion would not match.
    EXPECT_EQ(own(profile, "TRACEFILE"),
              Words{mPlenk + "/logs/client." + zarntest::str(mStart.format("%Y%m%d%H%M%S")) + ".trace"});
    EXPECT_EQ(own(profile, "VXC_FIPS_MODE"), Words{c.fips});
    // The GLOBAL section spells this ENFORCE_TLS12; the converted profile holds it under
    // ENFORCE_TLSMAX.
    EXPECT_EQ(own(profile, "ENFORCE_TLSMAX"), Words{c.tlsMax});
    // The host name is known only at run time, so the table leaves the list empty and the default
    // pair is put together here.
    const Words daemon = c.daemon.empty() ? Words{zarntest::str(QEL_System::getHostName()), "57328"} : c.daemon;
    EXPECT_EQ(own(profile, "PLENKD"), daemon);
    for (const char* sub : {"/logs", "/shared"}) {
        struct stat info {};
        ASSERT_EQ(::stat((mPlenk + sub).c_str(), &info), 0) << sub;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << sub;
        // The mask drops the file type bits and leaves the permissions: full access for the owner
        // and none for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
    }
}

// EveryStatementMoves shows the joining: ZARN_BACKUP YES USE_FOR DISK1 followed by ZARN_BACKUP NO
// becomes YES, USE_FOR, DISK1, marker, NO under the new keyword. The section order makes no
// difference, and ADAPTIVE passes as a version count just as a number does.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionConversion,
    ::testing::Values(
        ConversionCase{"SectionDefaults", std::string(kGlobal) + kClient, {"NO"}, {"2"}, "NO", "AUTO", "NO", {}},
        ConversionCase{"GlobalValues",
                       ">>> GLOBAL\nPLENK_DIR $PLENK\nPLENKD dbhost 57400\nTRACE yes\nVXC_FIPS_MODE yes\n"
                       "ENFORCE_TLS12 YES\n<<<\n" +
                           std::string(kClient),
                       {"NO"},
                       {"2"},
                       "YES",
                       "YES",
                       "YES",
                       {"dbhost", "57400"}},
        ConversionCase{"SectionsInEitherOrder", std::string(kClient) + kGlobal, {"NO"}, {"2"}, "NO", "AUTO", "NO", {}},
        ConversionCase{"EveryStatementMoves",
                       std::string(kGlobal) +
                           ">>> CLIENT\nBACKUPIDPREFIX VOLBCK\nZARN_BACKUP YES USE_FOR DISK1\nZARN_BACKUP NO\n"
                           "MAX_VERSIONS 3\nMAX_VERSIONS 5 USE_FOR DISK1\n<<<\n",
                       {"YES", "USE_FOR", "DISK1", kNext, "NO"},
                       {"3", kNext, "5", "USE_FOR", "DISK1"},
                       "NO",
                       "AUTO",
                       "NO",
                       {}},
        ConversionCase{"AnyApplicationTypeBecomesSap",
                       std::string(kGlobal) +
                           ">>> CLIENT\nAPPLICATION_TYPE ORACLE\nBACKUPIDPREFIX VOLBCK\nMAX_VERSIONS ADAPTIVE\n<<<\n",
                       {"NO"},
                       {"ADAPTIVE"},
                       "NO",
                       "AUTO",
                       "NO",
                       {}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// A profile file that must not convert, with the message number expected from the check that stops
// it.
struct RefusalCase {
    const char* name;
    std::string file;
    int message;
    const char* section;  // the section the message names, "" for none
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionRefusal : public SectionConversionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SectionRefusal, StopsWithTheChecksMessage)
{
    const RefusalCase& c = GetParam();
    const std::string path = writeProfile(c.file);
    try {
        QEL_TrevleProfileSetup::convertSections(QEL_CString(path.c_str()), mStart);
        // Reached only when nothing was thrown; without it a conversion that wrongly succeeds
        // would pass the test.
        FAIL() << "converted";
    } catch (const QEL_Exception& exception) {
        const std::string text = zarntest::str(exception.getMessage());
        EXPECT_EQ(messageOf(exception), c.message) << text;
        // An empty section name is found at position 0 in every text, so such a case would check
        // the number alone.
        EXPECT_NE(text.find(c.section), std::string::npos) << text;
    }
}

// Each file breaks one rule and is otherwise like the good one. MAX_VERSIONS, for example, is
// required in CLIENT, where leaving it out gives 8307, but refused in GLOBAL with 8310.
// GlobalMissingDirectory uses an absolute path below the real directory, so it gets past the check
// for relative paths (8332) and fails on existence (8345).
INSTANTIATE_TEST_SUITE_P(
    Table, SectionRefusal,
    ::testing::Values(
        RefusalCase{"GlobalFipsWord", ">>> GLOBAL\nPLENK_DIR $PLENK\nVXC_FIPS_MODE maybe\n<<<\n" + std::string(kClient),
                    8330, "GLOBAL"},
        RefusalCase{"GlobalRelativeDirectory", ">>> GLOBAL\nPLENK_DIR plenk\n<<<\n" + std::string(kClient), 8332,
                    "GLOBAL"},
        RefusalCase{"GlobalMissingDirectory", ">>> GLOBAL\nPLENK_DIR $PLENK/none\n<<<\n" + std::string(kClient), 8345,
                    "GLOBAL"},
        RefusalCase{"GlobalUnknownKeyword",
                    ">>> GLOBAL\nPLENK_DIR $PLENK\nMAX_VERSIONS 2\n<<<\n" + std::string(kClient), 8310, "GLOBAL"},
        RefusalCase{"ClientWithoutVersions", std::string(kGlobal) + ">>> CLIENT\nBACKUPIDPREFIX VOLBCK\n<<<\n", 8307,
                    "CLIENT"},
        RefusalCase{"ClientShortPrefix", std::string(kGlobal) + ">>> CLIENT\nBACKUPIDPREFIX VOL\nMAX_VERSIONS 2\n<<<\n",
                    1002, "CLIENT"},
        RefusalCase{"ClientBackupInterfaceKeyword",
                    std::string(kGlobal) + ">>> CLIENT\nBACKUPIDPREFIX VOLBCK\nMAX_VERSIONS 2\nVENDOR_BIN x\n<<<\n",
                    8310, "CLIENT"},
        RefusalCase{"TwoGlobalSections", std::string(kGlobal) + kGlobal + kClient, 8340, "GLOBAL"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// "logs" cannot be made where a file of that name stands.
TEST_F(SectionConversionTest, LogDirectoryThatCannotBeMadeStopsTheCall)
{
    // The GLOBAL directory itself is valid, so the section checks pass and only making the
    // subdirectory fails.
    std::ofstream(mPlenk + "/logs") << "x\n";
    const std::string path = writeProfile(std::string(kGlobal) + kClient);
    try {
        QEL_TrevleProfileSetup::convertSections(QEL_CString(path.c_str()), mStart);
        FAIL() << "converted";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(messageOf(exception), 8326) << zarntest::str(exception.getMessage());
    }
}

// A backup type as the command line gives it, and whether the section file is expected to convert
// for it.
struct TypeCase {
    const char* name;
    const char16_t* type;
    bool converted;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionsByType : public SectionConversionTest, public ::testing::WithParamInterface<TypeCase> {};

// Reading goes no further than the volume program, which the test's
// directory does not hold; by then the call's profile is what the type asks.
TEST_P(SectionsByType, OnlyVolumeTypesConvert)
{
    const TypeCase& c = GetParam();
    // Built from the executable directory that giveArguments set up, so the same path can be
    // looked for in the message text below.
    const std::string program = zarntest::str(QEL_System::getExecutableDirectory()) + "/trevle_volume";
    // Has to hold before read is called: with the program present, the process would be replaced
    // and no check below would run.
    ASSERT_FALSE(std::filesystem::exists(program)) << "a volume program would replace the test";
    QEL_TrevleCommandLine call;
    call.function = QEL_WString(u"backup");
    call.type = QEL_WString(c.type);
    // Each has flag is set along with its value, as the command line object keeps the two apart.
    call.hasType = true;
    call.profilePath = QEL_WString(writeProfile(std::string(kGlobal) + kClient).c_str());
    call.hasProfile = true;
    QEL_OnlyPointer<QEL_TrevleProfile> profile = QEL_TrevleProfileSetup::createProfile(call);
    // The count of 1 passed below leaves out the closing null pointer.
    const char* argv[] = {"trevle", nullptr};
    QEL_TrevleProfileSetup::Result result;
    try {
        // Expected to throw for every type in the table. The profile is passed in by name and
        // looked at again after the catch, so what read did to it before throwing can be checked.
        QEL_TrevleProfileSetup::read(profile, call, 1, argv, false, mStart, result);
        FAIL() << "read went on";
    } catch (const QEL_Exception& exception) {
        const std::string text = zarntest::str(exception.getMessage());
        if (c.converted) {
            // Getting as far as the missing volume program means the conversion and its checks are
            // already done.
            EXPECT_EQ(messageOf(exception), 8369) << text;
            EXPECT_NE(text.find(program), std::string::npos) << text;
        } else {
            // The plain profile's own check refuses the section lines.
            EXPECT_EQ(messageOf(exception), 8310) << text;
            EXPECT_NE(text.find("VQM1001E"), std::string::npos) << text;
        }
    }
    // These three checks run for both outcomes. An unconverted profile keeps the section marker as
    // if it were a keyword, has no trace file and leaves the GLOBAL directory untouched; a
    // converted one is the opposite on each point.
    EXPECT_EQ(profile->hasProperty(">>>"), !c.converted);
    EXPECT_EQ(profile->hasProperty("TRACEFILE"), c.converted);
    EXPECT_EQ(std::filesystem::exists(mPlenk + "/logs"), c.converted);
}

// Both online variants follow their base type: volume and volume_online convert, file and
// file_online do not.
INSTANTIATE_TEST_SUITE_P(Table, SectionsByType,
                         ::testing::Values(TypeCase{"Volume", u"volume", true},
                                           TypeCase{"VolumeOnline", u"volume_online", true},
                                           TypeCase{"File", u"file", false},
                                           TypeCase{"FileOnline", u"file_online", false}),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

}  // namespace
