// Storage-server backup statements and version limits of the CLIENT section
// and of the backup-interface profile: the keyword names, the statement that
// applies to a device class, the option bits and the version checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;
using snaptest::strs;
using Client = QEL_VexpointProfileClient;

// Shared base of the keyword, backup and version-limit tests, so that they run with the same
// fixture.
class StatementsTest : public snaptest::SnapshotProfileTest {};

TEST_F(StatementsTest, KeywordNamesDependOnClassAndType)
{
    // The type is set to show that SAP_ORACLE leaves the client with the plain keyword names.
    Client client(1, -1);
    client.setValue("APPLICATION_TYPE", "SAP_ORACLE");
    EXPECT_EQ(str(client.getZarnBackupKeyword()), "ZARN_BACKUP");
    EXPECT_EQ(str(client.getMaxVersionsKeyword()), "MAX_VERSIONS");

    QEL_TrevleProfile profile(QEL_TrevleProfile::VOLUME_MODE, QEL_CString());
    // The type has not been set yet, and this profile class then uses the snapshot names.
    EXPECT_EQ(str(profile.getZarnBackupKeyword()), "ZARN_BACKUP_FROM_SNAPSHOT");
    EXPECT_EQ(str(profile.getMaxVersionsKeyword()), "MAX_SNAPSHOT_VERSIONS");
    // The same object changes its keyword names once the type is SAP_HANA. They are worked out at
    // each call, so code must not keep a name from before the type was set.
    profile.setValue("APPLICATION_TYPE", "SAP_HANA");
    EXPECT_EQ(str(profile.getZarnBackupKeyword()), "ZARN_BACKUP");
    EXPECT_EQ(str(profile.getMaxVersionsKeyword()), "MAX_VERSIONS");
}

// One row: the text, the keyword whose statements are wanted, whether their case is kept, and the
// words or the error expected.
struct StatementWordsCase {
    const char* name;
    std::string text;
    const char* keyword;
    bool keepCase;
    int32_t error;
    std::vector<std::string> words;
};

void PrintTo(const StatementWordsCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatementWordsTest : public StatementsTest, public ::testing::WithParamInterface<StatementWordsCase> {};

// What moves when a section's statements go to another profile.
TEST_P(StatementWordsTest, GivesEveryStatement)
{
    const StatementWordsCase& c = GetParam();
    Client client(1, -1);
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    QEL_Profile::ValueList words;
    // On an error the assignment does not happen, so words stays empty and matches the empty list
    // of the error row.
    EXPECT_EQ(errorOf([&] { words = client.getStatementWords(cstr(c.keyword), c.keepCase); }), c.error);
    EXPECT_EQ(strs(words), c.words);
}

// The statements are joined into one flat list with a separating word between two of them, so a
// reader can split them again. With keepCase false, "yes" becomes "YES". An absent ZARN_BACKUP
// still gives the derived word NO, while an absent MAX_VERSIONS has nothing to derive and is error
// 8307.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementWordsTest,
    ::testing::Values(StatementWordsCase{"TwoStatementsAsWritten",
                                         "ZARN_BACKUP yes USE_FOR disk1\nZARN_BACKUP no\n",
                                         "ZARN_BACKUP",
                                         true,
                                         0,
                                         {"yes", "USE_FOR", "disk1", "<marker>", "no"}},
                      StatementWordsCase{"UpperCased", "ZARN_BACKUP yes\n", "ZARN_BACKUP", false, 0, {"YES"}},
                      StatementWordsCase{"AbsentBackupIsTheDerivedNo", "", "ZARN_BACKUP", true, 0, {"NO"}},
                      StatementWordsCase{"AbsentVersionsHaveNoText", "", "MAX_VERSIONS", true, 8307, {}}),
    [](const ::testing::TestParamInfo<StatementWordsCase>& info) { return info.param.name; });

// One row of the backup table: the text, the device class asked about, and the error or the option
// bits.
struct BackupCase {
    const char* name;
    std::string text;
    std::string deviceClass;
    int32_t error;
    // The value is a sum: 1 for YES, 2 for ZARN_ONLY, 4 for MANDATE and 8 for LATEST. NO is 0.
    int32_t bits;
};

void PrintTo(const BackupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnBackupTest : public StatementsTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(ZarnBackupTest, ChoosesTheStatementOfTheDeviceClass)
{
    const BackupCase& c = GetParam();
    Client client(1, -1);
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    int32_t bits = -1;
    EXPECT_EQ(errorOf([&] { bits = client.getZarnBackupType(cstr(c.deviceClass)); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(bits, c.bits);
        // The two low bits hold the kind of backup, the higher ones only modify it. 5 & 3 is 1 and
        // 10 & 3 is 2, so both are requests; 0 is none. The value 3 would mean YES together with
        // ZARN_ONLY, which is refused with 8404.
        const bool requested = (c.bits & 3) == 1 || (c.bits & 3) == 2;
        EXPECT_EQ(client.isZarnBackupRequested(cstr(c.deviceClass)), requested);
    }
}

// A global NO with an exception for DISK1, used to show that the statement for a class goes before
// the global one.
const char* const kPerClass = "ZARN_BACKUP NO\nZARN_BACKUP ZARN_ONLY USE_FOR DISK1\n";

// A class without a statement of its own gets the global one, and NO if there is none. MANDATE or
// LATEST alone imply YES: 4 + 1 = 5 and 8 + 1 = 9. NO adds no bit, so NO YES gives 1, but NO after
// YES is a conflict. In LaterStatementsNotScanned the first statement already fits DISK1, so the
// bad word in the second goes unnoticed; asking about a class is no check of the whole profile.
// Two global statements are error 8403.
INSTANTIATE_TEST_SUITE_P(
    Statements, ZarnBackupTest,
    ::testing::Values(BackupCase{"AbsentIsNo", "", "DEVICE_CLASS:STANDARD", 0, 0},
                      BackupCase{"YesMandate", "ZARN_BACKUP YES MANDATE\n", "DEVICE_CLASS:ANY", 0, 5},
                      BackupCase{"LatestImpliesYes", "ZARN_BACKUP latest\n", "DEVICE_CLASS:ANY", 0, 9},
                      BackupCase{"MandateImpliesYes", "ZARN_BACKUP MANDATE\n", "", 0, 5},
                      BackupCase{"OnlyWithLatest", "ZARN_BACKUP ZARN_ONLY LATEST\n", "", 0, 10},
                      BackupCase{"ClassStatement", kPerClass, "DEVICE_CLASS:DISK1", 0, 2},
                      BackupCase{"OtherClassGlobal", kPerClass, "DEVICE_CLASS:DISK2", 0, 0},
                      BackupCase{"ClassWrittenWithPrefix",
                                 "ZARN_BACKUP NO\nZARN_BACKUP YES USE_FOR device_class:disk1\n", "DEVICE_CLASS:DISK1",
                                 0, 1},
                      BackupCase{"NoGlobalIsNo", "ZARN_BACKUP YES USE_FOR DISK1\n", "DEVICE_CLASS:DISK2", 0, 0},
                      BackupCase{"NoThenYes", "ZARN_BACKUP NO YES\n", "", 0, 1},
                      BackupCase{"LaterStatementsNotScanned", "ZARN_BACKUP YES USE_FOR DISK1\nZARN_BACKUP MAYBE\n",
                                 "DEVICE_CLASS:DISK1", 0, 1},
                      BackupCase{"TwoGlobal", "ZARN_BACKUP YES\nZARN_BACKUP NO\n", "", 8403, 0},
                      BackupCase{"YesThenOnly", "ZARN_BACKUP YES ZARN_ONLY\n", "", 8404, 0},
                      BackupCase{"YesThenNo", "ZARN_BACKUP YES NO\n", "", 8404, 0},
                      BackupCase{"UnknownOption", "ZARN_BACKUP MAYBE\n", "", 8603, 0},
                      BackupCase{"NoOptionBeforeUseFor", "ZARN_BACKUP USE_FOR DISK1\n", "", 8309, 0},
                      BackupCase{"EmptyStatement", "ZARN_BACKUP YES\nZARN_BACKUP\n", "", 8309, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatementsTest, OptionWordsOfBits)
{
    // 13 is 1 + 4 + 8, giving YES, MANDATE and LATEST in this order. The text leads back to the
    // same bits when it is read as a statement.
    EXPECT_EQ(str(Client::zarnBackupTypeToString(13)), "YES MANDATE LATEST");
    EXPECT_EQ(str(Client::zarnBackupTypeToString(0)), "NO");
    EXPECT_EQ(str(Client::zarnBackupTypeToString(2)), "ZARN_ONLY");
    EXPECT_EQ(str(Client::zarnBackupTypeToString(10)), "ZARN_ONLY LATEST");
}

TEST_F(StatementsTest, EnablingWritesLatestOnlyWhenUnset)
{
    Client client(1, -1);
    // Enabling writes LATEST rather than YES. Since LATEST implies YES, the type read back is 8 +
    // 1 = 9.
    client.setZarnBackupEnabled(true);
    EXPECT_EQ(strs(client.getValues().at("ZARN_BACKUP")), std::vector<std::string>{"LATEST"});
    EXPECT_EQ(client.getZarnBackupType("DEVICE_CLASS:X"), 9);

    Client given(1, -1);
    parseText(given, "ZARN_BACKUP NO\n");
    // A value that is already there wins, even NO, so enabling does not guarantee that a backup is
    // requested.
    given.setZarnBackupEnabled(true);
    EXPECT_EQ(strs(given.getValues().at("ZARN_BACKUP")), std::vector<std::string>{"NO"});

    // The parent is given YES before disabling. Afterwards the client has neither its own NO nor
    // the parent's YES, so the parent's value does not switch the backup on again.
    given.getParent().setValue("ZARN_BACKUP", "YES");
    given.setZarnBackupEnabled(false);
    EXPECT_FALSE(given.hasProperty("ZARN_BACKUP"));
    EXPECT_FALSE(given.isZarnBackupEnabled());
}

// One row: the text, the result of the check, and the results of four lookups.
struct VersionsCase {
    const char* name;
    std::string text;
    // The error of checkMaxVersions, kept apart from the lookup results because the two can
    // differ: the word "many" fails the check with 8327 but reads as 0.
    int32_t checkError;
    // getMaxVersionsForDeviceClass of "" and of DEVICE_CLASS:DISK1, DISK1
    // and DEVICE_CLASS:DISK2; -N is error N.
    std::vector<int32_t> versions;
};

void PrintTo(const VersionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MaxVersionsTest : public StatementsTest, public ::testing::WithParamInterface<VersionsCase> {};

TEST_P(MaxVersionsTest, ChecksAndReadsTheLimits)
{
    const VersionsCase& c = GetParam();
    Client client(1, -1);
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    std::vector<int32_t> versions;
    // The four questions are no class, a class with the prefix, the same class without it, and a
    // class that no row names. The second and third must give the same answer.
    for (const char* deviceClass : {"", "DEVICE_CLASS:DISK1", "DISK1", "DEVICE_CLASS:DISK2"}) {
        int32_t value = 0;
        const int32_t error = errorOf([&] { value = client.getMaxVersionsForDeviceClass(deviceClass); });
        // Limits are never negative in these rows, so a negated error number cannot be taken for a
        // limit and both fit in one vector.
        versions.push_back(error != 0 ? -error : value);
    }
    EXPECT_EQ(versions, c.versions);
    // A second client is used so that the check starts from freshly parsed text. checkMaxVersions
    // can drop entries, so it must not share an object with the lookups.
    Client checked(1, -1);
    if (!c.text.empty()) {
        parseText(checked, c.text);
    }
    EXPECT_EQ(errorOf([&] { checked.checkMaxVersions(); }), c.checkError);
}

// A statement for the class beats the default in either order, and without a default the other
// classes get 9202. ADAPTIVE reads as 0. With two defaults, the lookup without a class takes the
// first, 3, and those with a class take the last, 4. In ClassTwice, DISK1 is answered by its first
// statement, while the other lookups meet the repeat and fail with 8471. In LongRunOfDigits the
// leading zeros do not count towards the size, so the value is 3.
INSTANTIATE_TEST_SUITE_P(
    Statements, MaxVersionsTest,
    ::testing::Values(
        VersionsCase{"Absent", "", 8307, {-8307, -8307, -8307, -8307}},
        VersionsCase{"Default", "MAX_VERSIONS 3\n", 0, {3, 3, 3, 3}},
        VersionsCase{"DefaultAndClass", "MAX_VERSIONS 3\nMAX_VERSIONS 5 USE_FOR DISK1\n", 0, {3, 5, 5, 3}},
        VersionsCase{"ClassBeforeDefault", "MAX_VERSIONS 5 USE_FOR DISK1\nMAX_VERSIONS 3\n", 0, {3, 5, 5, 3}},
        VersionsCase{"ClassOnly", "MAX_VERSIONS 5 USE_FOR DISK1\n", 0, {-9202, 5, 5, -9202}},
        VersionsCase{"Adaptive", "MAX_VERSIONS adaptive\n", 0, {0, 0, 0, 0}},
        VersionsCase{"AdaptiveFirst", "MAX_VERSIONS ADAPTIVE\nMAX_VERSIONS 4 USE_FOR DISK1\n", 0, {0, 4, 4, 0}},
        VersionsCase{
            "AdaptiveLater", "MAX_VERSIONS 4 USE_FOR DISK1\nMAX_VERSIONS ADAPTIVE\n", 8474, {-8474, 4, 4, -8474}},
        VersionsCase{"AdaptivePerClass", "MAX_VERSIONS ADAPTIVE USE_FOR DISK1\n", 8473, {-8473, -8473, -8473, -8473}},
        VersionsCase{"UseForWithoutClass", "MAX_VERSIONS 3 USE_FOR\n", 8327, {-8327, -8327, -8327, -8327}},
        VersionsCase{"Word", "MAX_VERSIONS many\n", 8327, {0, 0, 0, 0}},
        VersionsCase{"TwoDefaults", "MAX_VERSIONS 3\nMAX_VERSIONS 4\n", 8472, {3, 4, 4, 4}},
        VersionsCase{
            "ClassTwice", "MAX_VERSIONS 3 USE_FOR DISK1\nMAX_VERSIONS 4 USE_FOR DISK1\n", 8471, {-8471, 3, 3, -8471}},
        VersionsCase{"NameWithPatternCharacters", "MAX_VERSIONS 2\nMAX_VERSIONS 7 USE_FOR DISK1\n", 0, {2, 7, 7, 2}},
        // Long values are scanned, not matched by a recursing pattern, so the
        // stack does not grow with them.
        VersionsCase{"LongRunOfDigits", "MAX_VERSIONS " + std::string(50000, '0') + "3\n", 0, {3, 3, 3, 3}},
        VersionsCase{"LongClassName",
                     "MAX_VERSIONS 2\nMAX_VERSIONS 5 USE_FOR " + std::string(50000, 'D') + "\n",
                     0,
                     {2, 2, 2, 2}},
        VersionsCase{"LongWord", "MAX_VERSIONS x" + std::string(50000, '9') + "\n", 8327, {0, 0, 0, 0}},
        VersionsCase{"LongBlankRun",
                     "MAX_VERSIONS \"4" + std::string(50000, ' ') + "USE_FOR DISK1\"\n",
                     0,
                     {-9202, 4, 4, -9202}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatementsTest, ClassNamesAreComparedAsText)
{
    Client client(1, -1);
    // Taken as a pattern, "DISK." would fit DISK1 and give 7; the expected 2 shows that it falls
    // back to the default.
    parseText(client, "MAX_VERSIONS 2\nMAX_VERSIONS 7 USE_FOR DISK1\n");
    // A name that is no pattern-safe text neither matches another class
    // nor breaks the lookup.
    EXPECT_EQ(client.getMaxVersionsForDeviceClass("DISK."), 2);
    // An open parenthesis without its partner would be an invalid pattern, yet it has to be
    // handled as an unknown class and give the default.
    EXPECT_EQ(client.getMaxVersionsForDeviceClass("DISK(1"), 2);
    EXPECT_EQ(client.getMaxVersionsForDeviceClass("DEVICE_CLASS:DISK1"), 7);
}

TEST_F(StatementsTest, AdaptiveFirstLeavesOnlyAdaptive)
{
    Client client(1, -1);
    parseText(client, "MAX_VERSIONS ADAPTIVE\nMAX_VERSIONS 4 USE_FOR DISK1\n");
    // Two entries are still there, and ADAPTIVE counts only when it stands alone, so the answer is
    // no before the check has run.
    EXPECT_FALSE(client.isMaxVersionsAdaptive());
    // The check changes the profile: it keeps ADAPTIVE and drops the entry for DISK1. Ask
    // isMaxVersionsAdaptive after it, since the answer changes from false to true.
    EXPECT_TRUE(client.checkMaxVersions());
    EXPECT_EQ(strs(client.getMaxVersions()), std::vector<std::string>{"ADAPTIVE"});
    EXPECT_TRUE(client.isMaxVersionsAdaptive());
}

TEST_F(StatementsTest, VersionEntriesAndClasses)
{
    Client client(1, -1);
    parseText(client, "MAX_VERSIONS 3\nMAX_VERSIONS 5 use_for disk1\nMAX_VERSIONS 6 USE_FOR DISK2\n");
    // Each statement becomes one text in upper case, with the words joined by single blanks.
    EXPECT_EQ(strs(client.getMaxVersions()), (std::vector<std::string>{"3", "5 USE_FOR DISK1", "6 USE_FOR DISK2"}));
    // The classes come without the prefix DEVICE_CLASS:, and the default entry adds none.
    EXPECT_EQ(strs(client.getMaxVersionsDeviceClasses()), (std::vector<std::string>{"DISK1", "DISK2"}));
    EXPECT_TRUE(client.hasDefaultMaxVersions());
    EXPECT_FALSE(client.isMaxVersionsAdaptive());

    Client perClass(1, -1);
    parseText(perClass, "MAX_VERSIONS 5 USE_FOR DISK1\n");
    // An entry limited by USE_FOR is no default, even when it is the only one.
    EXPECT_FALSE(perClass.hasDefaultMaxVersions());
}

TEST_F(StatementsTest, AdaptiveDescriptorStandsOnce)
{
    Client client(1, -1);
    // The limit -1 means that the keyword may be repeated, as it does for DEVICE_CLASS further
    // down.
    EXPECT_EQ(client.getParameterDescriptor("MAX_VERSIONS").getOccurrenceLimit(), -1);
    parseText(client, "MAX_VERSIONS ADAPTIVE\n");
    // Once ADAPTIVE is the only entry, the descriptor allows a single occurrence. The limit thus
    // depends on the current values and has to be asked for again after they change.
    EXPECT_EQ(client.getParameterDescriptor("MAX_VERSIONS").getOccurrenceLimit(), 1);
    // The map of all descriptors keeps the general limit. Only the lookup of a single keyword
    // takes the current value into account.
    EXPECT_EQ(client.getParameterDescriptors().at("MAX_VERSIONS").getOccurrenceLimit(), -1);
    EXPECT_EQ(client.getParameterDescriptor("DEVICE_CLASS").getOccurrenceLimit(), -1);

    Client twice(1, -1);
    parseText(twice, "MAX_VERSIONS ADAPTIVE\nMAX_VERSIONS 3\n");
    // With a second entry beside it, ADAPTIVE does not stand alone, and the limit stays at -1.
    EXPECT_EQ(twice.getParameterDescriptor("MAX_VERSIONS").getOccurrenceLimit(), -1);
}

// One row: the statements of two profiles and whether their versioning counts as the same.
struct SameCase {
    const char* name;
    std::string first;
    std::string second;
    bool same;
};

void PrintTo(const SameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameVersioningTest : public StatementsTest, public ::testing::WithParamInterface<SameCase> {};

TEST_P(SameVersioningTest, ComparesLimitsAndFreeze)
{
    const SameCase& c = GetParam();
    Client a(1, -1);
    Client b(1, -1);
    // Both texts start with the same application type, so a difference can come only from the
    // row's own statements.
    parseText(a, "APPLICATION_TYPE ORACLE\n" + c.first, "a.prf");
    parseText(b, "APPLICATION_TYPE ORACLE\n" + c.second, "b.prf");
    EXPECT_EQ(a.hasSameVersioning(b), c.same);
    // The answer must not depend on which of the two profiles is asked.
    EXPECT_EQ(b.hasSameVersioning(a), c.same);
}

// Entries are compared without regard to their order. The freeze setting counts as well: equal
// limits with YES against NO differ, and so does ADAPTIVE on both sides when only one of them sets
// LVM_FREEZE_THAW NO. Leaving the setting out is therefore not the same as NO for this application
// type.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SameVersioningTest,
    ::testing::Values(SameCase{"SameEntriesOtherOrder", "MAX_VERSIONS 3\nMAX_VERSIONS 5 USE_FOR A\n",
                               "MAX_VERSIONS 5 USE_FOR A\nMAX_VERSIONS 3\n", true},
                      SameCase{"OtherNumber", "MAX_VERSIONS 3\n", "MAX_VERSIONS 4\n", false},
                      SameCase{"OneAdaptive", "MAX_VERSIONS ADAPTIVE\n", "MAX_VERSIONS 4\n", false},
                      SameCase{"BothAdaptive", "MAX_VERSIONS ADAPTIVE\n", "MAX_VERSIONS ADAPTIVE\n", true},
                      SameCase{"BothAdaptiveOtherFreeze", "MAX_VERSIONS ADAPTIVE\n",
                               "MAX_VERSIONS ADAPTIVE\nLVM_FREEZE_THAW NO\n", false},
                      SameCase{"SameLimitsOtherFreeze", "MAX_VERSIONS 3\nLVM_FREEZE_THAW YES\n",
                               "MAX_VERSIONS 3\nLVM_FREEZE_THAW NO\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
