// The CLIENT section: its descriptors and defaults, every reader with its
// default, good values and each bad value's message, the environment
// overrides, the keyword lists by application type, the derived values of
// the written form, validation and the serialised form.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/profiles/qel-vexpointprofileclient.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;
using snaptest::strs;
using Client = QEL_VexpointProfileClient;
using Reader = std::function<std::string(Client&)>;

// Several flags are joined into one expected string such as "truefalsefalse", so switch readers
// fit the same text result as the other readers.
std::string yesNo(bool value)
{
    return value ? "true" : "false";
}

// The plain tests use this fixture directly, and the parameterised fixtures below derive from it,
// so the cleared environment holds for both kinds of test.
class VexpointClientTest : public snaptest::SnapshotProfileTest {
protected:
    // The base set-up runs first, then the variables are blanked. A case sets its own variables
    // later, in the test body, so its values are not wiped here.
    void SetUp() override
    {
        snaptest::SnapshotProfileTest::SetUp();
        // The readers consult these; a value in the test's environment must
        // not change the cases.
        for (const char* name :
             {"QXM_TIMEOUT_PARTITION", "QXM_TIMEOUT_PREPARE", "QXM_TIMEOUT_FLASH", "QXM_TIMEOUT_VERIFY",
              "QXM_TIMEOUT_CLOSE", "QXM_TIMEOUT_FLASHRESTORE", "QXM_TIMEOUT_COMPLETERESTORE", "QXM_VOLUME_MGR",
              "QXM_GLOBAL_SYSTEM_IDENTIFIER", "QXM_ALLOW_FULL_FILE_BACKUP", "ORACLE_SID"}) {
            // The variables are set to empty text, not removed. The cases rely on the readers
            // taking an empty value as none: with ORACLE_SID blank, an absent keyword gives 8307
            // and GET_FROM_ENV gives 8546.
            setEnv(name, "");
        }
    }
};

// ---- descriptors and defaults -----------------------------------------------------

struct DescriptorCase {
    // The lookup key. It is also the trace text, so a failing row of the table can be told from
    // the others.
    const char* keyword;
    // Compared with getValueType(). In the table, the rows of type 3 all list allowed values,
    // while type 4 occurs both with a list (NEGATIVE_LIST) and without one (INFILE).
    int32_t type;
    // Compared with getOccurrenceLimit(). The value is 1 or -1; -1 stands for keywords such as
    // PARTITION_GROUP, which the reader cases below do give several times in one section.
    int32_t limit;
    // Compared in order as well as content. An entry may be a pattern for the reader of a message,
    // such as "<SID>", and not a literal value. Empty means that the descriptor lists none.
    std::vector<std::string> allowed;
};

// The table is checked in both directions: a row without a descriptor fails in the lookup, and a
// descriptor without a row makes the two sizes differ. A new keyword therefore needs a new row
// here.
TEST_F(VexpointClientTest, DeclaresEveryKeyword)
{
    const std::vector<DescriptorCase> cases = {
        {"BACKUPIDPREFIX", 0, 1, {}},
        {"TARGET_DATABASE_SUSPEND", 3, 1, {"NO", "YES", "OFFLINE"}},
        {"LVM_FREEZE_THAW", 3, 1, {"YES", "NO", "AUTO"}},
        {"EXTERNAL_LVM_PLUGIN", 0, 1, {}},
        {"IGNORE_LVM_MIRROR_CHECK_ERROR", 0, 1, {}},
        {"DEVICE_CLASS", 0, -1, {}},
        {"PARTITION_GROUP", 0, -1, {}},
        {"DELETE_FORCE", 0, 1, {}},
        {"APPLICATION_TYPE",
         3,
         1,
         {"SAP", "ORDEX", "ORACLE", "SAP_ORACLE", "GENERIC", "VMWARE", "GENERIC_DURNEL", "SAP_HANA"}},
        {"NEGATIVE_LIST", 4, 1, {"NO_CHECK", "WARN", "ERROR"}},
        {"VOLUME_MGR", 3, 1, {"LVM", "ASM"}},
        {"ZARN_BACKUP", 0, -1, {}},
        {"ZARN_BACKUP_FROM_SNAPSHOT", 0, -1, {}},
        {"MAX_VERSIONS", 3, -1, {"ADAPTIVE", "<Number> [USE_FOR <device class>]"}},
        {"MAX_SNAPSHOT_VERSIONS", 3, -1, {"ADAPTIVE", "<Number> [USE_FOR <device class>]"}},
        {"BID", 1, 1, {}},
        {"ALLOW_FULL_FILE_BACKUP", 3, 1, {"YES", "NO"}},
        {"TIMEOUT_PARTITION", 1, 1, {}},
        {"TIMEOUT_PREPARE", 1, 1, {}},
        {"TIMEOUT_FLASH", 1, 1, {}},
        {"TIMEOUT_VERIFY", 1, 1, {}},
        {"TIMEOUT_CLOSE", 1, 1, {}},
        {"TIMEOUT_FLASHRESTORE", 1, 1, {}},
        {"TIMEOUT_COMPLETERESTORE", 1, 1, {}},
        {"GLOBAL_SYSTEM_IDENTIFIER", 0, 1, {}},
        {"ENHANCED_PARTITIONING", 3, 1, {"YES", "NO"}},
        {"INFILE", 4, 1, {}},
        {"PRE_FLASH_CMD", 0, 1, {}},
        {"POST_FLASH_CMD", 0, 1, {}},
        {"OFFLOAD_SECTION_NAME", 0, 1, {}},
        {"ORACLE_SECTION_NAME", 0, 1, {}},
        {"ORACLE_SID", 3, 1, {"<SID>", "GET_FROM_ENV"}},
        {"HDB_KEYSTORE_ENTRY", 0, 1, {}},
    };
    Client client(1, -1);
    // This catches a keyword that was declared but not entered in the table; the loop alone would
    // not notice it.
    EXPECT_EQ(client.getParameterDescriptors().size(), cases.size());
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.keyword);
        QEL_Profile::ParameterDescriptor descriptor = client.getParameterDescriptor(c.keyword);
        EXPECT_EQ(descriptor.getValueType(), c.type);
        EXPECT_EQ(descriptor.getOccurrenceLimit(), c.limit);
        EXPECT_EQ(strs(descriptor.getAllowedValues()), c.allowed);
    }
    // OFFLOAD_SECTION_TYPE has a default and a reader but no descriptor, so asking for its
    // descriptor raises 9203. It is thus the example of a keyword that the lookup does not know.
    EXPECT_EQ(errorOf([&] { client.getParameterDescriptor("OFFLOAD_SECTION_TYPE"); }), 9203);
}

// A fresh client has no values of its own. Its defaults sit in the parent profile, which keeps
// them apart from what a profile text sets.
TEST_F(VexpointClientTest, DefaultsStandInTheParent)
{
    Client client(1, -1);
    EXPECT_TRUE(client.getValues().empty());
    const std::vector<std::pair<std::string, std::string>> defaults = {
        {"LVM_FREEZE_THAW", "AUTO"},         {"EXTERNAL_LVM_PLUGIN", ""},      {"IGNORE_LVM_MIRROR_CHECK_ERROR", "NO"},
        {"DEVICE_CLASS", "STANDARD"},        {"DELETE_FORCE", "NO"},           {"TIMEOUT_PARTITION", "3600"},
        {"TIMEOUT_PREPARE", "3600"},         {"TIMEOUT_FLASH", "120"},         {"TIMEOUT_VERIFY", "3600"},
        {"TIMEOUT_CLOSE", "3600"},           {"TIMEOUT_FLASHRESTORE", "3600"}, {"TIMEOUT_COMPLETERESTORE", "3600"},
        {"OFFLOAD_SECTION_TYPE", "OFFLOAD"}, {"ENHANCED_PARTITIONING", "YES"}};
    // The size check makes the list exact: a default added to the parent without an entry here
    // fails, even if the listed ones all match.
    EXPECT_EQ(client.getParent().getValues().size(), defaults.size());
    for (const auto& [keyword, value] : defaults) {
        // The client's own values are empty at this point, so with true as second argument the
        // lookup has to reach the parent to find the default.
        EXPECT_EQ(str(client.getSingleProperty(cstr(keyword), true)), value) << keyword;
    }
    // There is no default application type. This is why the reader cases that need a type write
    // one, and why an absent type is the error 8307.
    EXPECT_FALSE(client.hasProperty("APPLICATION_TYPE"));
    // Storage server backup starts enabled; the listing test and the copy test below switch it off
    // to see a difference from this default.
    EXPECT_TRUE(client.isZarnBackupEnabled());
    EXPECT_EQ(client.getProductMode(), 1);
    // The partition number passed to the constructor comes back unchanged. With -1, validation
    // leaves out the partition group check, as the validation cases show.
    EXPECT_EQ(client.getDbPartition(), -1);
}

// ---- readers ----------------------------------------------------------------------------

struct ReaderCase {
    // Names the generated test, so it has to be unique within its suite and made of letters,
    // digits and underscores.
    const char* name;
    // Empty text skips parsing, so the reader meets a client that holds just its defaults.
    std::string text;  // lines of the section; "$DIR" is the test's directory
    // Pairs of variable name and value, set before the client is built. Variables blanked by the
    // fixture and not named here stay empty.
    std::vector<std::pair<std::string, std::string>> environment;
    // Takes a client that is not const, since some readers write back what they found, for example
    // the upper-case type or a value from the environment.
    Reader reader;
    // Expected text, in which "$DIR" is expanded as in the section text. It is compared just when
    // error is 0, so failing cases leave it empty.
    std::string result;
    // 0 means that the reader must succeed; another number is the message number it must raise.
    int32_t error;
    // Last and defaulted, so that most cases can omit it. The partition group cases set it,
    // because the group name depends on which partition the client stands for.
    int32_t partition = -1;
};

// GoogleTest finds this by the namespace of the type. Without it a failing case would be printed
// as raw bytes, and the case name would be harder to spot.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class VexpointReaderTest : public VexpointClientTest, public ::testing::WithParamInterface<ReaderCase> {};

// The order matters: files and environment first, then the client, then the section text, and last
// the reader. Readers consult files and variables when called, so these have to be in place by
// then.
TEST_P(VexpointReaderTest, ReadsTheKeyword)
{
    const ReaderCase& c = GetParam();
    // Every case gets a program "plugin" and a file "list.txt" in the test's directory. Names such
    // as $DIR/none are not created, and the cases for missing files depend on that.
    makeProgram("plugin");
    writeFile("list.txt", "a\n");
    for (const auto& [name, value] : c.environment) {
        setEnv(name, value);
    }
    Client client(1, c.partition);
    if (!c.text.empty()) {
        // Parsing stands outside errorOf, so an expected message has to come from the reader. An
        // exception from the parser would fail the test instead of passing as the expected error.
        parseText(client, expand(c.text));
    }
    std::string result;
    // A reader that raises leaves result empty. One that returns gives 0, so a missing error is
    // noticed as well as an unexpected one.
    EXPECT_EQ(errorOf([&] { result = c.reader(client); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(result, expand(c.result));
    }
}

// Numbers are turned into text so that one expected string serves every reader. The sample values
// are 0 for AUTO, 4 for SAP_ORACLE and 8 for SAP_HANA.
const Reader kType = [](Client& c) { return std::to_string(c.getApplicationType()); };
const Reader kPrefix = [](Client& c) { return str(c.getBackupIdPrefix()); };
// The returned function keeps the bare pointer, not a copy of the text, and runs long after this
// call. The argument must therefore outlive the case, as a string literal does.
Reader identifier(const char* sid)
{
    return [sid](Client& c) { return str(c.getGlobalSystemIdentifier(sid)); };
}
// The numbers in the cases are 0 for NO, 1 for YES and 2 for OFFLINE. The application type is part
// of the answer: VMWARE gives 0 and SAP gives 1 whatever its keyword says.
const Reader kSuspend = [](Client& c) { return std::to_string(c.getSuspendType()); };
// The answer combines three settings: the freeze keyword, the suspend type and the volume manager.
// The same keyword can thus give different results, for example AUTO turning into NO when an
// ORACLE database is not suspended.
const Reader kFreeze = [](Client& c) { return str(c.getLvmFreeze()); };
// 0 stands for LVM and 1 for ASM in the cases below.
const Reader kVolume = [](Client& c) { return std::to_string(c.getVolumeManager()); };
// One reader serves all timeout keywords by name. As with the identifier, the keyword pointer is
// kept, so it has to be a literal or other text that lives as long.
Reader timeout(const char* keyword)
{
    return [keyword](Client& c) { return std::to_string(c.getTimeout(keyword)); };
}
// The result may come from the profile in upper case or from the environment as it stands there,
// depending on the keyword's value.
const Reader kSid = [](Client& c) { return str(c.getOracleSID()); };

// Three kinds of bad input have separate messages: 8307 for an absent keyword, 8327 for an unknown
// word and 8308 for two values. AUTO is accepted and gives 0, although the descriptor does not
// list it among the allowed values.
INSTANTIATE_TEST_SUITE_P(
    ApplicationType, VexpointReaderTest,
    ::testing::Values(ReaderCase{"Absent", "", {}, kType, "", 8307},
                      ReaderCase{"LowerCaseAccepted", "APPLICATION_TYPE sap_oracle\n", {}, kType, "4", 0},
                      ReaderCase{"StoredUpperCase",
                                 "APPLICATION_TYPE sap_oracle\n",
                                 {},
                                 [](Client& c) {
                                     // Called for its side effect: the reader writes the
                                     // upper-case form back into the section. The next line looks
                                     // at the stored value directly, and without this call it
                                     // would find the text as parsed.
                                     c.getApplicationType();
                                     return strs(c.getValues().at("APPLICATION_TYPE"))[0];
                                 },
                                 "SAP_ORACLE",
                                 0},
                      ReaderCase{"AutoAcceptedByReader", "APPLICATION_TYPE AUTO\n", {}, kType, "0", 0},
                      ReaderCase{"Hana", "APPLICATION_TYPE SAP_HANA\n", {}, kType, "8", 0},
                      ReaderCase{"Unknown", "APPLICATION_TYPE NOSUCHTYPE\n", {}, kType, "", 8327},
                      ReaderCase{"TwoValues", "APPLICATION_TYPE SAP ORACLE\n", {}, kType, "", 8308}),
    [](const auto& info) { return std::string(info.param.name); });

// The defaults are padded with underscores to six characters: "ORCL" takes two, "GEN" takes three,
// "VMWARE" none. A given prefix is upper-cased, and for ORACLE and SAP_HANA its length must be
// six, so five or seven characters give 1002. SAP accepts five, which shows that the length rule
// depends on the type. A keyword without a value is a different error, 8309.
INSTANTIATE_TEST_SUITE_P(
    BackupIdPrefix, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"Oracle", "APPLICATION_TYPE ORACLE\n", {}, kPrefix, "ORCL__", 0},
        ReaderCase{"SapOracle", "APPLICATION_TYPE SAP_ORACLE\n", {}, kPrefix, "SAP___", 0},
        ReaderCase{"Generic", "APPLICATION_TYPE GENERIC\n", {}, kPrefix, "GEN___", 0},
        ReaderCase{"GenericDurnel", "APPLICATION_TYPE GENERIC_DURNEL\n", {}, kPrefix, "GEN___", 0},
        ReaderCase{"Vmware", "APPLICATION_TYPE VMWARE\n", {}, kPrefix, "VMWARE", 0},
        ReaderCase{"Hana", "APPLICATION_TYPE SAP_HANA\n", {}, kPrefix, "HANA__", 0},
        ReaderCase{"Sap", "APPLICATION_TYPE SAP\n", {}, kPrefix, "ORDEX_", 0},
        ReaderCase{"Given", "APPLICATION_TYPE ORACLE\nBACKUPIDPREFIX abc_de\n", {}, kPrefix, "ABC_DE", 0},
        ReaderCase{"ShortRefused", "APPLICATION_TYPE ORACLE\nBACKUPIDPREFIX ABCDE\n", {}, kPrefix, "", 1002},
        ReaderCase{"LongRefused", "APPLICATION_TYPE SAP_HANA\nBACKUPIDPREFIX ABCDEFG\n", {}, kPrefix, "", 1002},
        ReaderCase{"ShortForSap", "APPLICATION_TYPE SAP\nBACKUPIDPREFIX ABCDE\n", {}, kPrefix, "ABCDE", 0},
        ReaderCase{"NoValue", "APPLICATION_TYPE SAP\nBACKUPIDPREFIX\n", {}, kPrefix, "", 8309}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a given identifier the reader joins a short name for the type, an underscore and the
// upper-case SID: SAP_ORACLE with "c11" gives "ORA_C11", and an empty SID becomes "UNDEF". A
// profile value is upper-cased and comes before the environment variable. The variable's value
// keeps its case, so "Env_Id" is returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    GlobalSystemIdentifier, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"Oracle", "APPLICATION_TYPE ORACLE\n", {}, identifier("prd"), "ORA_PRD", 0},
        ReaderCase{"SapOracle", "APPLICATION_TYPE SAP_ORACLE\n", {}, identifier("c11"), "ORA_C11", 0},
        ReaderCase{"GenericWithoutSid", "APPLICATION_TYPE GENERIC\n", {}, identifier(""), "GEN_UNDEF", 0},
        ReaderCase{"Vmware", "APPLICATION_TYPE VMWARE\n", {}, identifier("x1"), "VMWARE_X1", 0},
        ReaderCase{"Hana", "APPLICATION_TYPE SAP_HANA\n", {}, identifier("h00"), "HANA_H00", 0},
        ReaderCase{"Sap", "APPLICATION_TYPE SAP\n", {}, identifier("p01"), "ORDEX_P01", 0},
        ReaderCase{
            "Given", "APPLICATION_TYPE ORACLE\nGLOBAL_SYSTEM_IDENTIFIER my_id\n", {}, identifier("prd"), "MY_ID", 0},
        ReaderCase{"FromEnvironment",
                   "APPLICATION_TYPE ORACLE\n",
                   {{"QXM_GLOBAL_SYSTEM_IDENTIFIER", "Env_Id"}},
                   identifier("prd"),
                   "Env_Id",
                   0},
        ReaderCase{"EnvironmentStored",
                   "APPLICATION_TYPE ORACLE\n",
                   {{"QXM_GLOBAL_SYSTEM_IDENTIFIER", "Env_Id"}},
                   [](Client& c) {
                       // The result is dropped on purpose; the call makes the reader store the
                       // environment's value, and the lookup after it shows that later readers of
                       // the property will see it.
                       c.getGlobalSystemIdentifier("prd");
                       return str(c.getSingleProperty("GLOBAL_SYSTEM_IDENTIFIER", true));
                   },
                   "Env_Id",
                   0},
        ReaderCase{"ProfileWinsOverEnvironment",
                   "APPLICATION_TYPE ORACLE\nGLOBAL_SYSTEM_IDENTIFIER file\n",
                   {{"QXM_GLOBAL_SYSTEM_IDENTIFIER", "env"}},
                   identifier("prd"),
                   "FILE",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Freezing an ORACLE database that is not suspended is a contradiction, so YES raises 8367, while
// AUTO adapts and becomes NO. GENERIC has no such link and returns YES or AUTO as set. Under ASM
// the answer is NO before the keyword is looked at, so MAYBE passes there but raises 8330 under
// LVM. Likewise SAP does not look at the suspend keyword, and MAYBE is no error for it.
INSTANTIATE_TEST_SUITE_P(
    SuspendAndFreeze, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"SuspendDefaultYes", "APPLICATION_TYPE ORACLE\n", {}, kSuspend, "1", 0},
        ReaderCase{"SuspendNo", "APPLICATION_TYPE SAP_ORACLE\nTARGET_DATABASE_SUSPEND no\n", {}, kSuspend, "0", 0},
        ReaderCase{
            "SuspendOffline", "APPLICATION_TYPE SAP_HANA\nTARGET_DATABASE_SUSPEND OFFLINE\n", {}, kSuspend, "2", 0},
        ReaderCase{
            "SuspendUnknown", "APPLICATION_TYPE ORACLE\nTARGET_DATABASE_SUSPEND MAYBE\n", {}, kSuspend, "", 8327},
        ReaderCase{
            "SuspendIgnoredForSap", "APPLICATION_TYPE SAP\nTARGET_DATABASE_SUSPEND MAYBE\n", {}, kSuspend, "1", 0},
        ReaderCase{"SuspendNeverForVmware", "APPLICATION_TYPE VMWARE\n", {}, kSuspend, "0", 0},
        ReaderCase{"FreezeDefaultAuto", "APPLICATION_TYPE ORACLE\n", {}, kFreeze, "AUTO", 0},
        ReaderCase{"FreezeWithoutSuspendRefused",
                   "APPLICATION_TYPE ORACLE\nTARGET_DATABASE_SUSPEND NO\nLVM_FREEZE_THAW YES\n",
                   {},
                   kFreeze,
                   "",
                   8367},
        ReaderCase{"AutoWithoutSuspendIsNo",
                   "APPLICATION_TYPE ORACLE\nTARGET_DATABASE_SUSPEND NO\nLVM_FREEZE_THAW AUTO\n",
                   {},
                   kFreeze,
                   "NO",
                   0},
        ReaderCase{"GenericYesAsWritten",
                   "APPLICATION_TYPE GENERIC\nTARGET_DATABASE_SUSPEND NO\nLVM_FREEZE_THAW yes\n",
                   {},
                   kFreeze,
                   "YES",
                   0},
        ReaderCase{
            "GenericAutoAsWritten", "APPLICATION_TYPE GENERIC\nTARGET_DATABASE_SUSPEND NO\n", {}, kFreeze, "AUTO", 0},
        ReaderCase{"FreezeNo", "APPLICATION_TYPE ORACLE\nLVM_FREEZE_THAW no\n", {}, kFreeze, "NO", 0},
        ReaderCase{"FreezeUnknown", "APPLICATION_TYPE ORACLE\nLVM_FREEZE_THAW MAYBE\n", {}, kFreeze, "", 8330},
        ReaderCase{"AsmNeverFreezes",
                   "APPLICATION_TYPE ORACLE\nVOLUME_MGR ASM\nLVM_FREEZE_THAW MAYBE\n",
                   {},
                   kFreeze,
                   "NO",
                   0},
        ReaderCase{"VmwareNeverSuspendsSoAutoIsNo", "APPLICATION_TYPE VMWARE\n", {}, kFreeze, "NO", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Profile text is upper-cased before the comparison, so "asm" is good there. The environment's
// value is compared as it stands, so the same "asm" in QXM_VOLUME_MGR raises 8327. The variable
// counts just when the profile gives no volume manager.
INSTANTIATE_TEST_SUITE_P(
    VolumeManager, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"DefaultLvm", "APPLICATION_TYPE ORACLE\n", {}, kVolume, "0", 0},
        ReaderCase{"AsmUpperCased", "APPLICATION_TYPE ORACLE\nVOLUME_MGR asm\n", {}, kVolume, "1", 0},
        ReaderCase{"Unknown", "APPLICATION_TYPE ORACLE\nVOLUME_MGR NOSUCHMGR\n", {}, kVolume, "", 8327},
        ReaderCase{"FromEnvironment", "APPLICATION_TYPE ORACLE\n", {{"QXM_VOLUME_MGR", "ASM"}}, kVolume, "1", 0},
        ReaderCase{"EnvironmentStored",
                   "APPLICATION_TYPE ORACLE\n",
                   {{"QXM_VOLUME_MGR", "ASM"}},
                   [](Client& c) {
                       // As with the identifier, the first call stores the environment's value in
                       // the client, and the second line reads it back as a property.
                       c.getVolumeManager();
                       return str(c.getSingleProperty("VOLUME_MGR", true));
                   },
                   "ASM",
                   0},
        ReaderCase{
            "EnvironmentLowerCaseRefused", "APPLICATION_TYPE ORACLE\n", {{"QXM_VOLUME_MGR", "asm"}}, kVolume, "", 8327},
        ReaderCase{"ProfileWinsOverEnvironment",
                   "APPLICATION_TYPE ORACLE\nVOLUME_MGR LVM\n",
                   {{"QXM_VOLUME_MGR", "ASM"}},
                   kVolume,
                   "0",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the environment wins over the profile, the reverse of the volume manager and identifier
// rules. Leading digits are used, so "30s" is 30; zero, negatives and words raise 8327, and
// 99999999999 is held at INT32_MAX. TIMEOUT_FLASH has a lower bound of 5 while freezing: 4 fails
// with the default AUTO but passes with LVM_FREEZE_THAW NO. The flash cases name a type because
// the freeze setting depends on it.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"FlashDefault", "APPLICATION_TYPE ORACLE\n", {}, timeout("TIMEOUT_FLASH"), "120", 0},
        ReaderCase{"PartitionDefault", "", {}, timeout("TIMEOUT_PARTITION"), "3600", 0},
        ReaderCase{"PrepareDefault", "", {}, timeout("TIMEOUT_PREPARE"), "3600", 0},
        ReaderCase{"VerifyDefault", "", {}, timeout("TIMEOUT_VERIFY"), "3600", 0},
        ReaderCase{"CloseDefault", "", {}, timeout("TIMEOUT_CLOSE"), "3600", 0},
        ReaderCase{"FlashRestoreDefault", "", {}, timeout("TIMEOUT_FLASHRESTORE"), "3600", 0},
        ReaderCase{"CompleteRestoreDefault", "", {}, timeout("TIMEOUT_COMPLETERESTORE"), "3600", 0},
        ReaderCase{"Given", "TIMEOUT_CLOSE 90\n", {}, timeout("TIMEOUT_CLOSE"), "90", 0},
        ReaderCase{"EnvironmentWins",
                   "TIMEOUT_PREPARE 300\n",
                   {{"QXM_TIMEOUT_PREPARE", "60"}},
                   timeout("TIMEOUT_PREPARE"),
                   "60",
                   0},
        ReaderCase{"EnvironmentStored",
                   "TIMEOUT_PREPARE 300\n",
                   {{"QXM_TIMEOUT_PREPARE", "60"}},
                   [](Client& c) {
                       // After this call the property holds 60 and no longer the 300 from the
                       // profile, so the stored value agrees with the one the reader returned.
                       c.getTimeout("TIMEOUT_PREPARE");
                       return str(c.getSingleProperty("TIMEOUT_PREPARE", true));
                   },
                   "60",
                   0},
        ReaderCase{"Zero", "TIMEOUT_VERIFY 0\n", {}, timeout("TIMEOUT_VERIFY"), "", 8327},
        ReaderCase{"Word", "TIMEOUT_VERIFY abc\n", {}, timeout("TIMEOUT_VERIFY"), "", 8327},
        ReaderCase{"Negative", "TIMEOUT_VERIFY -5\n", {}, timeout("TIMEOUT_VERIFY"), "", 8327},
        ReaderCase{"UnitIgnored", "TIMEOUT_VERIFY 30s\n", {}, timeout("TIMEOUT_VERIFY"), "30", 0},
        ReaderCase{"BeyondThirtyTwoBits",
                   "TIMEOUT_VERIFY 99999999999\n",
                   {},
                   timeout("TIMEOUT_VERIFY"),
                   std::to_string(INT32_MAX),
                   0},
        ReaderCase{"ShortFlashWithoutFreeze",
                   "APPLICATION_TYPE ORACLE\nTIMEOUT_FLASH 4\nLVM_FREEZE_THAW NO\n",
                   {},
                   timeout("TIMEOUT_FLASH"),
                   "4",
                   0},
        ReaderCase{"ShortFlashWhileFreezing",
                   "APPLICATION_TYPE ORACLE\nTIMEOUT_FLASH 4\n",
                   {},
                   timeout("TIMEOUT_FLASH"),
                   "",
                   8327},
        ReaderCase{"FlashOfFive", "APPLICATION_TYPE ORACLE\nTIMEOUT_FLASH 5\n", {}, timeout("TIMEOUT_FLASH"), "5", 0},
        ReaderCase{"GivenTwice", "TIMEOUT_CLOSE 1\nTIMEOUT_CLOSE 2\n", {}, timeout("TIMEOUT_CLOSE"), "", 8306}),
    [](const auto& info) { return std::string(info.param.name); });

// A SID in the profile is upper-cased; one from the environment keeps its case, since "Orcl" comes
// back unchanged. An absent keyword falls back to the environment just as GET_FROM_ENV does, but
// the errors differ when the variable is empty: 8546 if the profile asked for it, 8307 if the
// keyword is missing.
INSTANTIATE_TEST_SUITE_P(
    OracleSid, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"Given", "ORACLE_SID prd\n", {}, kSid, "PRD", 0},
        ReaderCase{"FromEnvironmentKeepsCase", "ORACLE_SID GET_FROM_ENV\n", {{"ORACLE_SID", "Orcl"}}, kSid, "Orcl", 0},
        ReaderCase{"AbsentFromEnvironment", "", {{"ORACLE_SID", "ORC"}}, kSid, "ORC", 0},
        ReaderCase{"FromEnvironmentUnset", "ORACLE_SID get_from_env\n", {}, kSid, "", 8546},
        ReaderCase{"AbsentAndUnset", "", {}, kSid, "", 8307},
        ReaderCase{"ExplicitTest",
                   "",
                   {},
                   [](Client&) {
                       // The test is static and needs no client. A name counts as explicit;
                       // GET_FROM_ENV and empty text do not, because for both the SID has to come
                       // from elsewhere. Hence "truefalsefalse".
                       return yesNo(Client::isExplicitOracleSid("PRD")) +
                              yesNo(Client::isExplicitOracleSid("GET_FROM_ENV")) +
                              yesNo(Client::isExplicitOracleSid(""));
                   },
                   "truefalsefalse",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// An offload section name is honoured for ORACLE alone among the types tried: SAP_ORACLE gets
// empty text although its section contains the keyword, and no error is raised. Empty text is thus
// the answer for "does not apply" as well as for "absent". The section type has the default
// OFFLOAD and needs no application type.
INSTANTIATE_TEST_SUITE_P(SectionNames, VexpointReaderTest,
                         ::testing::Values(ReaderCase{"OffloadForOracle",
                                                      "APPLICATION_TYPE ORACLE\nOFFLOAD_SECTION_NAME off1\n",
                                                      {},
                                                      [](Client& c) { return str(c.getOffloadSectionName()); },
                                                      "OFF1",
                                                      0},
                                           ReaderCase{"OffloadOnlyForOracle",
                                                      "APPLICATION_TYPE SAP_ORACLE\nOFFLOAD_SECTION_NAME off1\n",
                                                      {},
                                                      [](Client& c) { return str(c.getOffloadSectionName()); },
                                                      "",
                                                      0},
                                           ReaderCase{"OracleSection",
                                                      "APPLICATION_TYPE ORACLE\nORACLE_SECTION_NAME ora\n",
                                                      {},
                                                      [](Client& c) { return str(c.getOracleSectionName()); },
                                                      "ORA",
                                                      0},
                                           ReaderCase{"OracleSectionAbsent",
                                                      "APPLICATION_TYPE ORACLE\n",
                                                      {},
                                                      [](Client& c) { return str(c.getOracleSectionName()); },
                                                      "",
                                                      0},
                                           ReaderCase{"OffloadTypeDefault",
                                                      "",
                                                      {},
                                                      [](Client& c) { return str(c.getOffloadSectionType()); },
                                                      "OFFLOAD",
                                                      0},
                                           ReaderCase{"OffloadTypeGiven",
                                                      "OFFLOAD_SECTION_TYPE tape\n",
                                                      {},
                                                      [](Client& c) { return str(c.getOffloadSectionType()); },
                                                      "TAPE",
                                                      0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Joins the value and its four tests in the fixed order no check, warn, error, file. A case
// thereby shows that one test holds and also that the other three do not.
const Reader kNegative = [](Client& c) {
    return str(c.getNegativeList()) + "/" + yesNo(c.isNegativeListNoCheck()) + yesNo(c.isNegativeListWarn()) +
           yesNo(c.isNegativeListError()) + yesNo(c.isNegativeListFile());
};
// Unlike the plain reader, this one demands that the value is a usable path, so the keywords and
// bad paths end in an error.
const Reader kNegativePath = [](Client& c) { return str(c.getNegativeListPath()); };

// The words are recognised in any case yet returned as written: "warn" stays lower-case and still
// sets the warn flag. The path reader separates its refusals: 8332 for a relative path, 8345 for a
// file that does not exist and 9201 when the value is a word such as WARN.
INSTANTIATE_TEST_SUITE_P(
    NegativeList, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"Default", "", {}, kNegative, "NO_CHECK/truefalsefalsefalse", 0},
        ReaderCase{"WarnCaseKept", "NEGATIVE_LIST warn\n", {}, kNegative, "warn/falsetruefalsefalse", 0},
        ReaderCase{"Error", "NEGATIVE_LIST ERROR\n", {}, kNegative, "ERROR/falsefalsetruefalse", 0},
        ReaderCase{"File", "NEGATIVE_LIST $DIR/list.txt\n", {}, kNegative, "$DIR/list.txt/falsefalsefalsetrue", 0},
        ReaderCase{"PathOfFile", "NEGATIVE_LIST $DIR/list.txt\n", {}, kNegativePath, "$DIR/list.txt", 0},
        ReaderCase{"PathMissing", "NEGATIVE_LIST $DIR/none.txt\n", {}, kNegativePath, "", 8345},
        ReaderCase{"PathRelative", "NEGATIVE_LIST list.txt\n", {}, kNegativePath, "", 8332},
        ReaderCase{"PathOfAWord", "NEGATIVE_LIST WARN\n", {}, kNegativePath, "", 9201},
        ReaderCase{"Set",
                   "",
                   {},
                   [](Client& c) {
                       // The setter replaces the default NO_CHECK without any profile text, and
                       // the normal reader then returns the new value.
                       c.setNegativeList("ERROR");
                       return str(c.getNegativeList());
                   },
                   "ERROR",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer depends on the client's partition number, so these cases also fill in the last field
// of ReaderCase.
const Reader kGroup = [](Client& c) { return str(c.getPartitionGroupName()); };
// Like the other reader makers, this keeps the pointer to the group name, which must stay valid
// until the test runs.
Reader nodes(const char* group)
{
    return [group](Client& c) {
        std::string text;
        for (uint16_t node : c.getNodesForNodeGrpName(group)) {
            // A blank follows every number, including the last, so the expected text for nodes 0
            // and 1 is "0 1 " with a blank at the end.
            text += std::to_string(node) + " ";
        }
        return text;
    };
}

// Partition 2 belongs to G2 when G2 lists "2 3"; if G1 lists it too, the answer is ambiguous and
// raises 8406. Without a matching group SAP falls back to "NODE" and the number in four digits,
// NODE0002, and ORACLE to its own name. A node "x" raises 8407 when the partition's group is
// sought, but the node list skips it. Statements for the same group are merged, giving "0 7 ".
INSTANTIATE_TEST_SUITE_P(
    PartitionGroups, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"GroupOfPartition",
                   "APPLICATION_TYPE SAP\nPARTITION_GROUP G1 0 1\nPARTITION_GROUP G2 2 3\n",
                   {},
                   kGroup,
                   "G2",
                   0,
                   2},
        ReaderCase{"PartitionInTwoGroups",
                   "APPLICATION_TYPE SAP\nPARTITION_GROUP G1 0 1 2\nPARTITION_GROUP G2 2 3\n",
                   {},
                   kGroup,
                   "",
                   8406,
                   2},
        ReaderCase{"SapWithoutGroup", "APPLICATION_TYPE SAP\nPARTITION_GROUP G1 0 1\n", {}, kGroup, "NODE0002", 0, 2},
        ReaderCase{"OracleWithoutGroup", "APPLICATION_TYPE ORACLE\n", {}, kGroup, "ORACLE", 0, 2},
        ReaderCase{"NodeNotANumber", "APPLICATION_TYPE SAP\nPARTITION_GROUP G1 0 x\n", {}, kGroup, "", 8407, 0},
        ReaderCase{"NodesOfGroup", "PARTITION_GROUP G1 0 x 1\n", {}, nodes("G1"), "0 1 ", 0},
        ReaderCase{"NodesOfGroupInTwoStatements",
                   "PARTITION_GROUP G1 0\nPARTITION_GROUP G2 5\nPARTITION_GROUP G1 7\n",
                   {},
                   nodes("G1"),
                   "0 7 ",
                   0},
        ReaderCase{"NodesOfUnknownGroup", "PARTITION_GROUP G1 0 1\n", {}, nodes("G9"), "", 8407},
        ReaderCase{"NodesWithoutGroups", "", {}, nodes("G1"), "", 8407},
        ReaderCase{"HasGroup",
                   "PARTITION_GROUP G1 0\n",
                   {},
                   [](Client& c) { return yesNo(c.hasPartitionGroup()); },
                   "true",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent keyword gives empty text and no error; the file checks apply to a value that is
// present. A command may carry arguments: "$DIR/plugin -q now" is returned whole although no file
// has that full name, so the existence check cannot be on the whole line. A relative INFILE raises
// 8332, a missing file 8345, and a command keyword without a value 8309.
INSTANTIATE_TEST_SUITE_P(
    PathsAndCommands, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{"InfileAbsent", "", {}, [](Client& c) { return str(c.getInfile()); }, "", 0},
        ReaderCase{
            "Infile", "INFILE $DIR/list.txt\n", {}, [](Client& c) { return str(c.getInfile()); }, "$DIR/list.txt", 0},
        ReaderCase{"InfileMissing", "INFILE $DIR/none\n", {}, [](Client& c) { return str(c.getInfile()); }, "", 8345},
        ReaderCase{"InfileRelative", "INFILE list.txt\n", {}, [](Client& c) { return str(c.getInfile()); }, "", 8332},
        ReaderCase{"PluginDefaultEmpty", "", {}, [](Client& c) { return str(c.getExternalLvmPlugin()); }, "", 0},
        ReaderCase{"Plugin",
                   "EXTERNAL_LVM_PLUGIN $DIR/plugin\n",
                   {},
                   [](Client& c) { return str(c.getExternalLvmPlugin()); },
                   "$DIR/plugin",
                   0},
        ReaderCase{"PluginMissing",
                   "EXTERNAL_LVM_PLUGIN $DIR/none\n",
                   {},
                   [](Client& c) { return str(c.getExternalLvmPlugin()); },
                   "",
                   8345},
        ReaderCase{"PreFlashAbsent", "", {}, [](Client& c) { return str(c.getPreFlashCommand()); }, "", 0},
        ReaderCase{"PreFlash",
                   "PRE_FLASH_CMD $DIR/plugin -q now\n",
                   {},
                   [](Client& c) { return str(c.getPreFlashCommand()); },
                   "$DIR/plugin -q now",
                   0},
        ReaderCase{"PostFlashMissing",
                   "POST_FLASH_CMD $DIR/none\n",
                   {},
                   [](Client& c) { return str(c.getPostFlashCommand()); },
                   "",
                   8345},
        ReaderCase{"PostFlashNoValue",
                   "POST_FLASH_CMD\n",
                   {},
                   [](Client& c) { return str(c.getPostFlashCommand()); },
                   "",
                   8309}),
    [](const auto& info) { return std::string(info.param.name); });

// Some switches are read as text and others as a bool. For DELETE_FORCE the word "sure" gives
// false and no error, so a misspelt value leaves forced deletion off. ENHANCED_PARTITIONING is on
// unless switched off, in contrast to the other switches here, whose defaults are NO or false.
INSTANTIATE_TEST_SUITE_P(
    Switches, VexpointReaderTest,
    ::testing::Values(
        ReaderCase{
            "MirrorCheckDefault", "", {}, [](Client& c) { return str(c.getIgnoreLvmMirrorCheckError()); }, "NO", 0},
        ReaderCase{"MirrorCheckUpper",
                   "IGNORE_LVM_MIRROR_CHECK_ERROR yes\n",
                   {},
                   [](Client& c) { return str(c.getIgnoreLvmMirrorCheckError()); },
                   "YES",
                   0},
        ReaderCase{"KeystoreAbsent", "", {}, [](Client& c) { return str(c.getHdbKeystoreEntry()); }, "", 0},
        ReaderCase{"Keystore",
                   "HDB_KEYSTORE_ENTRY key1\n",
                   {},
                   [](Client& c) { return str(c.getHdbKeystoreEntry()); },
                   "KEY1",
                   0},
        ReaderCase{"DeleteForceDefault", "", {}, [](Client& c) { return yesNo(c.isDeleteForce()); }, "false", 0},
        ReaderCase{
            "DeleteForce", "DELETE_FORCE yes\n", {}, [](Client& c) { return yesNo(c.isDeleteForce()); }, "true", 0},
        ReaderCase{"DeleteForceOtherWord",
                   "DELETE_FORCE sure\n",
                   {},
                   [](Client& c) { return yesNo(c.isDeleteForce()); },
                   "false",
                   0},
        ReaderCase{"EnhancedDefault", "", {}, [](Client& c) { return yesNo(c.isEnhancedPartitioning()); }, "true", 0},
        ReaderCase{"EnhancedNo",
                   "ENHANCED_PARTITIONING no\n",
                   {},
                   [](Client& c) { return yesNo(c.isEnhancedPartitioning()); },
                   "false",
                   0},
        ReaderCase{"FullFileDefault", "", {}, [](Client& c) { return str(c.getAllowFullFileBackup()); }, "NO", 0},
        ReaderCase{"FullFileGiven",
                   "ALLOW_FULL_FILE_BACKUP yes\n",
                   {},
                   [](Client& c) { return str(c.getAllowFullFileBackup()) + yesNo(c.isFullFileBackupAllowed()); },
                   "YEStrue",
                   0},
        ReaderCase{"FullFileFromEnvironmentStored",
                   "",
                   {{"QXM_ALLOW_FULL_FILE_BACKUP", "YES"}},
                   [](Client& c) {
                       // This read has to come first, because it copies the environment's value
                       // into the client. In a single expression the two operands could be
                       // evaluated in either order, and the property lookup might then run before
                       // anything was stored.
                       const std::string value = str(c.getAllowFullFileBackup());
                       return value + str(c.getSingleProperty("ALLOW_FULL_FILE_BACKUP", true));
                   },
                   "YESYES",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- keyword lists -------------------------------------------------------------------------

struct NamesCase {
    // Becomes the test's name, so it must be unique in the suite and free of blanks.
    const char* name;
    // Set as APPLICATION_TYPE, which decides which keywords belong in the lists.
    std::string type;
    // Selects groups of keywords as bits: 1 mandatory, 2 optional, 4 written when set. They can be
    // added, so 7 asks for all three.
    int32_t mask;
    // The order counts too, since the vectors are compared element by element; moving a keyword
    // within a list breaks the case.
    std::vector<std::string> names;
};

// Without this, failures would show the bytes of the structure in place of the case name.
void PrintTo(const NamesCase& c, std::ostream* os)
{
    *os << c.name;
}

class VexpointNamesTest : public VexpointClientTest, public ::testing::WithParamInterface<NamesCase> {};

// The type is set directly, without parsing a text, so nothing but the type and the defaults in
// the parent can affect the list.
TEST_P(VexpointNamesTest, ListsTheKeywordsOfTheType)
{
    const NamesCase& c = GetParam();
    Client client(1, -1);
    client.setValue("APPLICATION_TYPE", cstr(c.type));
    // The second argument 0 asks for errors to be raised; the tolerant listing test below passes 1
    // to show the difference.
    EXPECT_EQ(strs(client.getPropertyNames(c.mask, 0)), c.names);
}

// The third group as ORACLE has it. SAP lacks PARTITION_GROUP here because that keyword is in its
// optional group, and SAP_ORACLE has two further keywords, so those two types spell out their own
// lists.
const std::vector<std::string> kWrittenWhenSet = {
    "OFFLOAD_SECTION_TYPE", "PARTITION_GROUP",      "EXTERNAL_LVM_PLUGIN",    "IGNORE_LVM_MIRROR_CHECK_ERROR",
    "DELETE_FORCE",         "TIMEOUT_PARTITION",    "TIMEOUT_PREPARE",        "TIMEOUT_VERIFY",
    "TIMEOUT_CLOSE",        "TIMEOUT_FLASHRESTORE", "TIMEOUT_COMPLETERESTORE"};

// Moving a keyword between groups changes two lists, so check both. TIMEOUT_FLASH is optional
// while the other timeouts are in the third group. ORACLE_SID and the section names appear for
// ORACLE, INFILE and the flash commands for GENERIC_DURNEL, and HDB_KEYSTORE_ENTRY is mandatory
// for SAP_HANA. SAP_ORACLE has no NEGATIVE_LIST among its optional keywords, but has
// CALLED_FROM_QRV and ALLOW_FULL_FILE_BACKUP in the third group.
INSTANTIATE_TEST_SUITE_P(
    Types, VexpointNamesTest,
    ::testing::Values(
        NamesCase{"OracleMandatory", "ORACLE", 1, {"APPLICATION_TYPE", "MAX_VERSIONS"}},
        NamesCase{"HanaMandatory", "SAP_HANA", 1, {"APPLICATION_TYPE", "MAX_VERSIONS", "HDB_KEYSTORE_ENTRY"}},
        NamesCase{"OracleOptional",
                  "ORACLE",
                  2,
                  {"BACKUPIDPREFIX", "TARGET_DATABASE_SUSPEND", "VOLUME_MGR", "OFFLOAD_SECTION_NAME",
                   "ORACLE_SECTION_NAME", "ORACLE_SID", "ZARN_BACKUP", "LVM_FREEZE_THAW", "NEGATIVE_LIST",
                   "ENHANCED_PARTITIONING", "TIMEOUT_FLASH", "GLOBAL_SYSTEM_IDENTIFIER", "DEVICE_CLASS"}},
        NamesCase{"SapOptional",
                  "SAP",
                  2,
                  {"BACKUPIDPREFIX", "PARTITION_GROUP", "ZARN_BACKUP", "LVM_FREEZE_THAW", "NEGATIVE_LIST",
                   "ENHANCED_PARTITIONING", "TIMEOUT_FLASH", "GLOBAL_SYSTEM_IDENTIFIER", "DEVICE_CLASS"}},
        NamesCase{"SapOracleOptional",
                  "SAP_ORACLE",
                  2,
                  {"BACKUPIDPREFIX", "TARGET_DATABASE_SUSPEND", "ZARN_BACKUP", "LVM_FREEZE_THAW",
                   "ENHANCED_PARTITIONING", "TIMEOUT_FLASH", "GLOBAL_SYSTEM_IDENTIFIER", "DEVICE_CLASS"}},
        NamesCase{
            "GenericOptional",
            "GENERIC_DURNEL",
            2,
            {"BACKUPIDPREFIX", "INFILE", "PRE_FLASH_CMD", "POST_FLASH_CMD", "ZARN_BACKUP", "LVM_FREEZE_THAW",
             "NEGATIVE_LIST", "ENHANCED_PARTITIONING", "TIMEOUT_FLASH", "GLOBAL_SYSTEM_IDENTIFIER", "DEVICE_CLASS"}},
        NamesCase{"OracleWrittenWhenSet", "ORACLE", 4, kWrittenWhenSet},
        NamesCase{"SapWrittenWhenSet",
                  "SAP",
                  4,
                  {"OFFLOAD_SECTION_TYPE", "EXTERNAL_LVM_PLUGIN", "IGNORE_LVM_MIRROR_CHECK_ERROR", "DELETE_FORCE",
                   "TIMEOUT_PARTITION", "TIMEOUT_PREPARE", "TIMEOUT_VERIFY", "TIMEOUT_CLOSE", "TIMEOUT_FLASHRESTORE",
                   "TIMEOUT_COMPLETERESTORE"}},
        NamesCase{"SapOracleWrittenWhenSet",
                  "SAP_ORACLE",
                  4,
                  {"OFFLOAD_SECTION_TYPE", "PARTITION_GROUP", "EXTERNAL_LVM_PLUGIN", "IGNORE_LVM_MIRROR_CHECK_ERROR",
                   "DELETE_FORCE", "CALLED_FROM_QRV", "ALLOW_FULL_FILE_BACKUP", "TIMEOUT_PARTITION", "TIMEOUT_PREPARE",
                   "TIMEOUT_VERIFY", "TIMEOUT_CLOSE", "TIMEOUT_FLASHRESTORE", "TIMEOUT_COMPLETERESTORE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Switching the backup off drops the offload keywords along with ZARN_BACKUP, across all three
// groups.
TEST_F(VexpointClientTest, ListsWithoutStorageServerBackup)
{
    Client client(1, -1);
    client.setValue("APPLICATION_TYPE", "ORACLE");
    client.setZarnBackupEnabled(false);
    // 7 is 1 + 2 + 4, so a keyword that had merely moved to another group would still be found.
    const std::vector<std::string> names = strs(client.getPropertyNames(7, 0));
    for (const char* absent : {"ZARN_BACKUP", "OFFLOAD_SECTION_NAME", "OFFLOAD_SECTION_TYPE"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    }
    // The Oracle section does not depend on the backup switch. This guards against removing too
    // much, and against an empty list passing the checks above.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ORACLE_SECTION_NAME"), 1);
}

// Listing is not a pure query: under ASM it deletes LVM_FREEZE_THAW from the client and from its
// parent. Code that lists keywords first and reads the freeze setting afterwards no longer finds a
// written value or the default.
TEST_F(VexpointClientTest, ListingUnderAsmRemovesTheFreezeKeywordEverywhere)
{
    Client client(1, -1);
    parseText(client, "APPLICATION_TYPE ORACLE\nVOLUME_MGR ASM\nLVM_FREEZE_THAW YES\n");
    const std::vector<std::string> names = strs(client.getPropertyNames(2, 0));
    EXPECT_EQ(std::count(names.begin(), names.end(), "LVM_FREEZE_THAW"), 0);
    EXPECT_FALSE(client.hasProperty("LVM_FREEZE_THAW"));
    // The parent held the default AUTO. If it stayed there, a lookup that falls back to the parent
    // would still find a freeze setting after the client's YES was removed.
    EXPECT_FALSE(client.getParent().hasProperty("LVM_FREEZE_THAW"));
}

// The second argument decides what happens when the type cannot be read: 1 gives an empty list, 0
// passes on the reader's error, 8307 for an absent type and 8327 for an unknown one.
TEST_F(VexpointClientTest, TolerantListingOfAnUnreadableType)
{
    Client client(1, -1);
    EXPECT_TRUE(client.getPropertyNames(7, 1).empty());
    EXPECT_EQ(errorOf([&] { client.getPropertyNames(7, 0); }), 8307);
    client.setValue("APPLICATION_TYPE", "NOSUCHTYPE");
    EXPECT_TRUE(client.getPropertyNames(7, 1).empty());
    EXPECT_EQ(errorOf([&] { client.getPropertyNames(7, 0); }), 8327);
    // The type has to be good again before the volume manager is tried, or the empty list for a
    // bad type would hide the error.
    client.setValue("APPLICATION_TYPE", "ORACLE");
    client.setValue("VOLUME_MGR", "NOSUCHMGR");
    // Tolerance covers the application type alone: a bad volume manager is raised even with 1.
    EXPECT_EQ(errorOf([&] { client.getPropertyNames(7, 1); }), 8327);
}

// ---- derived values ---------------------------------------------------------------------------

struct ValueStringCase {
    // Used as the test's name as well as in failure output.
    const char* name;
    // May be empty; it is still parsed, in contrast to the reader cases.
    std::string text;
    // Keyword whose value is asked for. The text need not contain it, which is how defaults and
    // derived values are tested.
    std::string keyword;
    std::string value;
    // Three states are needed because getValueString() sets the flag for some keywords and leaves
    // the caller's value alone for others. A caller should therefore give the flag a value before
    // the call.
    int derived;  // -1 left untouched, else 0 or 1
};

void PrintTo(const ValueStringCase& c, std::ostream* os)
{
    *os << c.name;
}

class VexpointValueStringTest : public VexpointClientTest, public ::testing::WithParamInterface<ValueStringCase> {};

// One client answers the same question twice, so the first call's effects, such as a stored
// upper-case value, are present in the second. The value checked is that of the second call.
TEST_P(VexpointValueStringTest, GivesDefaultsAndDerivedValues)
{
    const ValueStringCase& c = GetParam();
    writeFile("list.txt", "a\n");
    Client client(1, -1);
    // The flag of the global identifier is kept in the client and not worked out from the text. It
    // is set here so that GlobalIdentifierAbsent can expect 1.
    client.setGlobalIdentifierDerived(true);
    parseText(client, expand(c.text));
    bool derived = false;
    bool untouched = true;
    std::string value;
    // The flag starts at both values, so that "untouched" is seen as such.
    for (bool start : {false, true}) {
        derived = start;
        value = str(client.getValueString(cstr(c.keyword), 0, &derived));
        // One round is not enough: a method that writes false looks inactive when the flag starts
        // as false. Starting from true, the change shows, and untouched stays false from then on.
        untouched = untouched && derived == start;
    }
    EXPECT_EQ(value, expand(c.value));
    if (c.derived < 0) {
        EXPECT_TRUE(untouched);
    } else {
        EXPECT_EQ(derived, c.derived == 1);
    }
}

// Being derived is not the same as being absent: ZARN_BACKUP reports 1 both for the default NO and
// for the given "YES MANDATE". ORACLE_SID yields empty text where its reader raises 8307, so a
// section can be written without a SID. Keywords with a reader come back normalised, as "oracle"
// becomes "ORACLE", while DELETE_FORCE is returned as written, "yes". Several values of one
// statement are joined with a blank: "G 1".
INSTANTIATE_TEST_SUITE_P(
    Keywords, VexpointValueStringTest,
    ::testing::Values(ValueStringCase{"ApplicationType", "APPLICATION_TYPE oracle\n", "APPLICATION_TYPE", "ORACLE", 0},
                      ValueStringCase{"Prefix", "APPLICATION_TYPE ORACLE\n", "BACKUPIDPREFIX", "ORCL__", 1},
                      ValueStringCase{"BackupAbsentIsNo", "APPLICATION_TYPE ORACLE\n", "ZARN_BACKUP", "NO", 1},
                      ValueStringCase{"BackupGiven", "APPLICATION_TYPE ORACLE\nZARN_BACKUP YES MANDATE\n",
                                      "ZARN_BACKUP", "YES MANDATE", 1},
                      ValueStringCase{"VolumeManager", "APPLICATION_TYPE ORACLE\n", "VOLUME_MGR", "LVM", -1},
                      ValueStringCase{"NegativeList", "", "NEGATIVE_LIST", "NO_CHECK", -1},
                      ValueStringCase{"Infile", "INFILE $DIR/list.txt\n", "INFILE", "$DIR/list.txt", -1},
                      ValueStringCase{"Suspend", "APPLICATION_TYPE ORACLE\nTARGET_DATABASE_SUSPEND offline\n",
                                      "TARGET_DATABASE_SUSPEND", "OFFLINE", -1},
                      ValueStringCase{"FullFile", "", "ALLOW_FULL_FILE_BACKUP", "NO", -1},
                      ValueStringCase{"Timeout", "APPLICATION_TYPE ORACLE\n", "TIMEOUT_FLASH", "120", -1},
                      ValueStringCase{"PartitionGroupGiven", "PARTITION_GROUP G 1\n", "PARTITION_GROUP", "G 1", 1},
                      ValueStringCase{"PartitionGroupAbsent", "", "PARTITION_GROUP", "", 0},
                      ValueStringCase{"GlobalIdentifierAbsent", "", "GLOBAL_SYSTEM_IDENTIFIER", "", 1},
                      ValueStringCase{"OffloadNameAbsent", "", "OFFLOAD_SECTION_NAME", "", 1},
                      ValueStringCase{"OracleSidNeverRaises", "", "ORACLE_SID", "", 1},
                      ValueStringCase{"OracleSid", "ORACLE_SID prd\n", "ORACLE_SID", "PRD", 1},
                      ValueStringCase{"OtherKeyword", "DELETE_FORCE yes\n", "DELETE_FORCE", "yes", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- validation ----------------------------------------------------------------------------------

struct ValidateCase {
    // The test's name, which must be unique among the sections.
    const char* name;
    // Most sections are complete except for the one point under test, so that validation does not
    // stop earlier at a missing mandatory keyword.
    std::string text;
    // 0 means that the section is valid; otherwise it is the number of the message that validation
    // must raise.
    int32_t error;
    // With the default -1 validation does not test partition groups, so just the case that needs
    // the test gives a partition.
    int32_t partition = -1;
};

void PrintTo(const ValidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class VexpointValidateTest : public VexpointClientTest, public ::testing::WithParamInterface<ValidateCase> {};

// Parsing is expected to accept all of these texts, even unknown keywords such as FOO. The refusal
// has to come from validate(), since an exception from the parser would not be caught here.
TEST_P(VexpointValidateTest, ValidatesTheSection)
{
    const ValidateCase& c = GetParam();
    // Gives $DIR/list.txt for the good negative list; $DIR/none is left uncreated for the cases
    // that expect 8345.
    writeFile("list.txt", "a\n");
    Client client(1, c.partition);
    parseText(client, expand(c.text));
    EXPECT_EQ(errorOf([&] { client.validate(); }), c.error);
}

// Keywords are checked against the lists for the type, not the descriptors: BID has a descriptor
// but is in no list, so it raises 8310, like FOO or CALLED_FROM_QRV for ORACLE. MAX_VERSIONS must
// be present, but HDB_KEYSTORE_ENTRY may be missing although listed as mandatory. ORACLE also
// needs a SID from the profile or the environment. Values go through their readers, so the numbers
// match the reader cases: 1002 for a short prefix, 8367 for freeze without suspend.
INSTANTIATE_TEST_SUITE_P(
    Sections, VexpointValidateTest,
    ::testing::Values(
        ValidateCase{"Minimal", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\n", 0},
        ValidateCase{"WithoutVersions", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\n", 8307},
        ValidateCase{"OracleWithoutSid", "APPLICATION_TYPE ORACLE\nMAX_VERSIONS 3\n", 8307},
        ValidateCase{"WithoutType", "MAX_VERSIONS 3\n", 8307},
        ValidateCase{"BidIsNoKeywordOfTheLists", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nBID X\n",
                     8310},
        ValidateCase{"CalledFromQrvForSapOracle",
                     "APPLICATION_TYPE SAP_ORACLE\nMAX_VERSIONS 3\nCALLED_FROM_QRV whatever\n", 0},
        ValidateCase{"CalledFromQrvForOracle",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nCALLED_FROM_QRV YES\n", 8310},
        ValidateCase{"FullFileOnlyForSapOracle",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nALLOW_FULL_FILE_BACKUP YES\n", 8310},
        ValidateCase{"OffloadTypeAnyValue",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nOFFLOAD_SECTION_TYPE x y\n", 0},
        ValidateCase{"BadPrefix", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nBACKUPIDPREFIX AB\n", 1002},
        ValidateCase{"BadSuspend",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nTARGET_DATABASE_SUSPEND X\n", 8327},
        ValidateCase{"FreezeWithoutSuspend",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nTARGET_DATABASE_SUSPEND "
                     "NO\nLVM_FREEZE_THAW YES\n",
                     8367},
        ValidateCase{"BadTimeout", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nTIMEOUT_CLOSE none\n",
                     8327},
        ValidateCase{"BadVolumeManager",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nVOLUME_MGR NOSUCHMGR\n", 8327},
        ValidateCase{"NegativeListFileMissing",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nNEGATIVE_LIST $DIR/none\n", 8345},
        ValidateCase{"NegativeListFile",
                     "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nNEGATIVE_LIST $DIR/list.txt\n", 0},
        ValidateCase{"PartitionTestedWhenPartitioned",
                     "APPLICATION_TYPE SAP\nMAX_VERSIONS 3\nPARTITION_GROUP G1 1\nPARTITION_GROUP G2 1\n", 8406, 1},
        ValidateCase{"PartitionNotTestedOtherwise",
                     "APPLICATION_TYPE SAP\nMAX_VERSIONS 3\nPARTITION_GROUP G1 1\nPARTITION_GROUP G2 1\n", 0, -1},
        ValidateCase{"OracleSidMissing", "APPLICATION_TYPE ORACLE\nMAX_VERSIONS 3\nORACLE_SID GET_FROM_ENV\n", 8546},
        ValidateCase{"HanaKeystoreMayBeLeftOut", "APPLICATION_TYPE SAP_HANA\nMAX_VERSIONS 3\n", 0},
        ValidateCase{"Hana", "APPLICATION_TYPE SAP_HANA\nMAX_VERSIONS 3\nHDB_KEYSTORE_ENTRY k\n", 0},
        ValidateCase{"GenericInfileMissing", "APPLICATION_TYPE GENERIC\nMAX_VERSIONS 3\nINFILE $DIR/none\n", 8345},
        ValidateCase{"BadBackupOption", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nZARN_BACKUP MAYBE\n",
                     8603},
        ValidateCase{"BadVersions", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS many\n", 8327},
        ValidateCase{"BadDeviceClass", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nDEVICE_CLASS A A\n",
                     8401},
        ValidateCase{"UnknownKeyword", "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nFOO 1\n", 8310}),
    [](const auto& info) { return std::string(info.param.name); });

// Knowing the number alone is not enough to find the mistake in a profile, so the message text
// must contain both the section and the keyword.
TEST_F(VexpointClientTest, ValidationErrorNamesTheSection)
{
    Client client(1, -1);
    // The section name is set by hand because the parsed text has no section heading; the message
    // can then take it from the client.
    client.setSectionName("CLIENT");
    parseText(client, "APPLICATION_TYPE ORACLE\nORACLE_SID prd\nMAX_VERSIONS 3\nTIMEOUT_CLOSE none\n");
    const std::string text = snaptest::errorTextOf([&] { client.validate(); });
    EXPECT_NE(text.find("CLIENT"), std::string::npos) << text;
    EXPECT_NE(text.find("TIMEOUT_CLOSE"), std::string::npos) << text;
}

// ---- referenced sections, copies and the serialised form --------------------------------

TEST_F(VexpointClientTest, ResolvesAndRemovesTheReferencedSections)
{
    // The names of the two sections move out of the properties into members of their own.
    // Afterwards they are found through the getReferenced... methods, upper-cased, and no longer
    // as keywords of the section.
    Client client(1, -1);
    parseText(client, "APPLICATION_TYPE ORACLE\nOFFLOAD_SECTION_NAME off\nORACLE_SECTION_NAME ora\n");
    // Must come after parsing, as it works on the keywords then present. A caller who needs the
    // names as properties has to read them before this call.
    client.resolveReferencedSections();
    EXPECT_EQ(str(client.getReferencedOffloadSectionName()), "OFF");
    EXPECT_EQ(str(client.getReferencedOracleSectionName()), "ORA");
    // Removal matters for whatever lists or writes the section later: the keyword is gone, and
    // just the referenced name is left.
    EXPECT_FALSE(client.hasProperty("OFFLOAD_SECTION_NAME"));
    EXPECT_FALSE(client.hasProperty("ORACLE_SECTION_NAME"));
}

// Members are given values that differ from a fresh client's, so one that the copy or the
// serialised form forgot shows up as its default. A new member should be set here and checked in
// the loop.
TEST_F(VexpointClientTest, CopyAndReadBackKeepEveryMember)
{
    Client client(1, 3);
    parseText(client, "APPLICATION_TYPE ORACLE\nOFFLOAD_SECTION_NAME off\nMAX_VERSIONS 2\n");
    // Has to precede the copying, or the referenced offload name would be empty in the original
    // and the comparison below would fail.
    client.resolveReferencedSections();
    client.setCarriedFlag(true);
    client.setCarriedText("carried");
    client.addCarriedText("one");
    client.addCarriedText("two");
    // The default is true, so false in the copies proves that the switch was carried over.
    client.setZarnBackupEnabled(false);
    client.setGlobalIdentifierDerived(true);

    // The pointer takes charge of the new object returned by clone(); no other code here frees it.
    QEL_OnlyPointer<Client> copy(client.clone());
    // Release hands the object over from one pointer to the next, so it has a single owner
    // throughout, first as a serialisable object and then as a client.
    QEL_OnlyPointer<Client> read =
        Client::castToVexpointProfileClient(QEL_OnlyPointer<QEL_Serializable>(proftest::roundTrip(client).release()));
    // The clone and the object read back pass through the same checks; what they do not share, the
    // derived flag, is tested after the loop.
    for (Client* other : {copy.get(), read.get()}) {
        EXPECT_EQ(other->getDbPartition(), 3);
        EXPECT_EQ(other->getProductMode(), 1);
        EXPECT_TRUE(other->getCarriedFlag());
        EXPECT_EQ(str(other->getCarriedText()), "carried");
        EXPECT_EQ(strs(other->getCarriedTexts()), (std::vector<std::string>{"one", "two"}));
        EXPECT_FALSE(other->isZarnBackupEnabled());
        EXPECT_EQ(str(other->getReferencedOffloadSectionName()), "OFF");
        // No prefix was given, so this value is worked out from the application type. It shows
        // that the copies have the parsed properties and that their readers work.
        EXPECT_EQ(str(other->getBackupIdPrefix()), "ORCL__");
        // The value stems from the parent's defaults, so the parent too has to survive both ways
        // of copying.
        EXPECT_EQ(str(other->getSingleProperty("TIMEOUT_FLASH", true)), "120");
    }
    // Equality holds although the two differ in the derived flag, as the last lines show, so
    // equals() does not take that flag into account.
    EXPECT_TRUE(read->equals(client));
    // The derived flag of the global identifier is not part of the form.
    bool derived = false;
    copy->getValueString("GLOBAL_SYSTEM_IDENTIFIER", 0, &derived);
    EXPECT_TRUE(derived);
    // The flag is true from the call before, so seeing false afterwards proves that this call
    // wrote it. After reading back, a caller that needs the flag must set it again.
    read->getValueString("GLOBAL_SYSTEM_IDENTIFIER", 0, &derived);
    EXPECT_FALSE(derived);
}

// Writes a form of class version 1 and reads it with the present class. Members that this version
// does not hold must come out empty and must not upset the members read around them.
TEST_F(VexpointClientTest, ReadsTheFirstVersionOfTheForm)
{
    Client client(1, 2);
    // Gives the client something that version 1 has no place for, so the empty list after reading
    // means that the text was left out.
    client.addCarriedText("kept");
    QEL_StringSerialization out;
    // The version must be set before the object is written, since it decides which members go into
    // the text.
    out.setClassVersion(QEL_WString(Client::kClassName), 1);
    out.writeObject(&client);
    QEL_StringSerialization in(out.getString());
    // The pointer takes over the object that readObject() created, and the cast passes the
    // ownership on to the typed pointer.
    QEL_OnlyPointer<Client> read =
        Client::castToVexpointProfileClient(QEL_OnlyPointer<QEL_Serializable>(in.readObject()));
    EXPECT_TRUE(read->getCarriedTexts().empty());
    EXPECT_TRUE(read->getReferencedOracleSectionName().isEmpty());
    // The partition number is part of version 1. Its correct value also shows that writing and
    // reading agree on where the members stand.
    EXPECT_EQ(read->getDbPartition(), 2);
}

// assertClass() returns the pointer it was given, so it can be used within an expression. A plain
// profile is refused by its type and null by message 9203. The cast is more lenient about null: an
// empty pointer stays empty and raises nothing.
TEST_F(VexpointClientTest, ClassTestsAndAssignment)
{
    Client client(1, -1);
    QEL_Profile plain;
    EXPECT_EQ(Client::assertClass(&client), &client);
    EXPECT_THROW(Client::assertClass(&plain), QEL_IllegalParameterException);
    EXPECT_EQ(errorOf([&] { Client::assertClass(nullptr); }), 9203);
    EXPECT_EQ(Client::castToVexpointProfileClient(QEL_OnlyPointer<QEL_Serializable>()).get(), nullptr);
    Client other(1, -1);
    // Assigning one client to another is forbidden and raises an exception at run time; a copy is
    // made with clone() instead.
    EXPECT_THROW(other = client, QEL_IllegalAccessException);
    Client& self = other;
    // Assignment to itself is the one permitted case. The reference names the same object, so the
    // operator has to recognise it by address and return without raising.
    EXPECT_NO_THROW(other = self);
    // The class test works by name and includes base classes, so a client also counts as a
    // QEL_Profile.
    EXPECT_TRUE(client.isInstanceOf(QEL_WString("QEL_Profile")));
}

}  // namespace
