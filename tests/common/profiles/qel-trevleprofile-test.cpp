// The backup-interface profile: its descriptors and defaults, how lines are
// routed into server sections, the keyword lists by interface mode, every
// keyword's reader with its default, good values and each bad value's
// message, validation by mode, several server sections, the written and the
// serialised form.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;
using snaptest::strs;
using Trevle = QEL_TrevleProfile;
using Reader = std::function<std::string(Trevle&)>;

// Shorthands for the two interface modes. The literal 3 that some tests pass stands for both at
// once: its mandatory keyword list joins those of the two modes, and its validation applies the
// checks of both.
constexpr int32_t kFile = Trevle::FILE_MODE;
constexpr int32_t kVolume = Trevle::VOLUME_MODE;

// Returns the words "true" and "false", whatever its name suggests. The result columns of the
// reader cases are compared with exactly these words, so changing them here breaks every case
// built with flag().
std::string yesNo(bool value)
{
    return value ? "true" : "false";
}

// Common base of the fixtures below. Each test builds its profile inside its own body, after SetUp
// has emptied the environment, because the constructor already turns environment variables into
// defaults.
class TrevleProfileTest : public snaptest::SnapshotProfileTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the environment is emptied on top of it.
        snaptest::SnapshotProfileTest::SetUp();
        // A variable set on the machine that runs the tests could otherwise show up as a default:
        // a BRVI_DIR from the host would make the BrviDir and default tests depend on where they
        // run. An empty value is enough, since an empty variable installs no default, as
        // StorageClientVariablesBecomeDefaults shows for BRVI_LOG.
        for (const char* name : {"BRVI_CONFIG", "BRVI_DIR", "BRVI_LOG", "ORACLE_SID", "QXM_TIMEOUT_FLASH",
                                 "QXM_VOLUME_MGR", "QXM_GLOBAL_SYSTEM_IDENTIFIER", "QXM_ALLOW_FULL_FILE_BACKUP"}) {
            setEnv(name, "");
        }
    }
};

// ---- descriptors, defaults and construction ------------------------------------------

TEST_F(TrevleProfileTest, DeclaresItsKeywordsOverTheClientOnes)
{
    Trevle profile(kFile, QEL_CString());
    const QEL_Profile::DescriptorMap& descriptors = profile.getParameterDescriptors();
    // The 40 keywords the interface declares itself. A keyword added to the class has to be added
    // here and to the total of 72 further down, or the size check fails.
    for (const char* keyword : {"TRACEFILE",
                                "FRONTEND",
                                "BACKEND",
                                "VENDOR_BIN",
                                "VENDOR_PROFILE",
                                "CONFIG_FILE",
                                "DRAVIK",
                                "BRVI_CONFIG",
                                "BRVI_DIR",
                                "BRVI_LOG",
                                "SEGMENTSIZE",
                                "REDOLOG_COPIES",
                                "BATCH",
                                "REPORT",
                                "MAX_VERSIONS",
                                "RETRY",
                                "TCPWAIT",
                                "TRACEMAX",
                                "EXITONERROR",
                                "USERPROMPT",
                                "RL_COMPRESSION",
                                "BUFFSIZE",
                                "MULTIPLEXING",
                                "FCS_FILE",
                                "LOG_SERVER",
                                "RESTORE_FILE_ATTRIBUTES",
                                "FILE_RETRIES",
                                "SORT_FILE",
                                "TIMESTAMPS",
                                "COMPR_INFO",
                                "ORDEX_NUMBUFF",
                                "BUFFCOPY",
                                "ZARN_NUMBUFF",
                                "MAX_SESSIONS",
                                "MAX_CONTROL_SESSIONS",
                                "MAX_ARCH_SESSIONS",
                                "MAX_BACK_SESSIONS",
                                "MAX_RESTORE_SESSIONS",
                                "SERVER",
                                "END"}) {
        // Puts the keyword into the message of any check that fails in this round of the loop;
        // without it the failure would not tell which of the 40 was meant.
        SCOPED_TRACE(keyword);
        const QEL_CString name(keyword);
        // ASSERT rather than EXPECT, because at() below needs the entry to exist. A missing
        // keyword therefore ends the whole test, and the keywords after it are not looked at.
        ASSERT_EQ(descriptors.count(name), 1u);
        const auto& descriptor = descriptors.at(name);
        // Two keywords carry value type 1, the buffer counts ORDEX_NUMBUFF and ZARN_NUMBUFF; the
        // other 38 carry 0. The conditional binds weaker than ||, so the expression reads as
        // (either name) ? 1 : 0.
        EXPECT_EQ(descriptor.getValueType(), name == "ORDEX_NUMBUFF" || name == "ZARN_NUMBUFF" ? 1 : 0);
        EXPECT_EQ(descriptor.getOccurrenceLimit(), 1);
        EXPECT_TRUE(descriptor.getOptions().empty());
    }
    // 33 of the CLIENT section, 40 of its own, MAX_VERSIONS in both.
    EXPECT_EQ(descriptors.size(), 72u);
    // A keyword of the client part keeps its own limit of -1 next to the limit of 1 that the
    // interface's 40 keywords have.
    EXPECT_EQ(descriptors.at("MAX_SNAPSHOT_VERSIONS").getOccurrenceLimit(), -1);
    // TRACE has a default, a reader and a place in the keyword lists, but no descriptor. Code that
    // wants all keywords must therefore not rely on the descriptor map alone; UnsetKeywordTest
    // joins both sources for this reason.
    EXPECT_EQ(descriptors.count("TRACE"), 0u);
}

// Defaults are kept apart from given values: getValues() of a new profile is empty, yet
// getSingleProperty with true as its second argument finds each default. Code that copies or
// compares getValues() therefore sees only what was really set.
TEST_F(TrevleProfileTest, InstallsItsDefaults)
{
    Trevle profile(kFile, QEL_CString());
    EXPECT_TRUE(profile.getValues().empty());
    const std::vector<std::pair<std::string, std::string>> defaults = {{"APPLICATION_TYPE", "SAP_ORACLE"},
                                                                       {"TRACE", "NO"},
                                                                       {"TIMESTAMPS", "NO"},
                                                                       {"VXC_FIPS_MODE", "AUTO"},
                                                                       {"ENFORCE_TLSMAX", "NO"},
                                                                       {"INCREMENTAL", "NO"},
                                                                       {"RESTORE_FILE_ATTRIBUTES", "YES"},
                                                                       {"DEVICE_CLASS", "STANDARD"},
                                                                       {"TIMEOUT_FLASH", "120"}};
    // A default changed in the class must be changed in this table as well. The comparison is with
    // the text as stored, so "120" is checked as a word here and not as a number.
    for (const auto& [keyword, value] : defaults) {
        EXPECT_EQ(str(profile.getSingleProperty(cstr(keyword), true)), value) << keyword;
    }
    // SetUp emptied BRVI_CONFIG, so no default may exist for it, not even an empty one.
    EXPECT_FALSE(profile.hasProperty("BRVI_CONFIG"));
    // The defaults hang on the profile as its parent, and that parent has none of its own, so the
    // search for a value takes at most two steps.
    EXPECT_FALSE(profile.getParent().hasParent());
}

TEST_F(TrevleProfileTest, StorageClientVariablesBecomeDefaults)
{
    // The variables must be set before the profile is constructed, since the test expects the
    // constructor to pick them up.
    setEnv("BRVI_DIR", "/opt/brvi");
    setEnv("BRVI_LOG", "");
    Trevle profile(kFile, QEL_CString());
    EXPECT_EQ(str(profile.getSingleProperty("BRVI_DIR", true)), "/opt/brvi");
    // The value sits in the parent, where the defaults are, so a BRVI_DIR line in a profile file
    // would be a value of the profile itself and stand in front of it.
    EXPECT_TRUE(profile.getParent().hasProperty("BRVI_DIR"));
    EXPECT_FALSE(profile.hasProperty("BRVI_LOG"));
    EXPECT_FALSE(profile.hasProperty("BRVI_CONFIG"));
}

TEST_F(TrevleProfileTest, NeedsItsInterfaceMode)
{
    // The default constructor exists but raises 9201, because a profile without an interface mode
    // cannot choose its keyword lists. errorOf runs the lambda and gives the number of the error
    // raised, or 0 when it ends normally.
    EXPECT_EQ(errorOf([] { Trevle profile; }), 9201);
    // Mode 3 is accepted as it stands, and the second argument comes back as the node name. The
    // remaining checks fix the values that the constructor passes on without being asked for them:
    // product mode 1, partition -1 and type 0.
    Trevle profile(3, "NODE0001");
    EXPECT_EQ(profile.getInterfaceMode(), 3);
    EXPECT_EQ(str(profile.getOrdexNodeName()), "NODE0001");
    EXPECT_EQ(profile.getProductMode(), 1);
    EXPECT_EQ(profile.getDbPartition(), -1);
    EXPECT_EQ(profile.getType(), 0);
}

// ---- routing of lines ---------------------------------------------------------------------

struct RoutingCase {
    const char* name;
    // The whole profile file, with one keyword to a line.
    std::string text;
    // Given in the order of getValues(), which is by name and not by line: "RETRY 2" before "BATCH
    // yes" is expected as BATCH, RETRY.
    std::vector<std::string> own;                    // keywords of the profile itself
    // The outer list follows the order of the SERVER lines, the inner ones are by name again. A
    // section holds its own SERVER line as a keyword, so "SERVER a" followed by "RETRY 2" gives
    // RETRY, SERVER.
    std::vector<std::vector<std::string>> sections;  // keywords of each section
    // True only if an END line in capitals was met. A line "end" is stored as a keyword and leaves
    // this false.
    bool ended;
};

// GoogleTest calls PrintTo to show the parameter of a failed case and finds it through the
// namespace of the type, so it must stay in this namespace beside the struct. Without it the
// message would show the raw bytes of the struct.
void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleRoutingTest : public TrevleProfileTest, public ::testing::WithParamInterface<RoutingCase> {};

// Gives the keywords set on this one profile or section, without defaults and without the values.
// It takes the base type, so the same helper serves the profile and its server sections.
std::vector<std::string> keywordsOf(const QEL_Profile& profile)
{
    std::vector<std::string> keywords;
    for (const auto& entry : profile.getValues()) {
        keywords.push_back(str(entry.first));
    }
    return keywords;
}

// Checks where each line lands: in the profile until the first SERVER line, afterwards in the
// section opened last, and nowhere once END was read. For "RETRY 2, SERVER a, SESSIONS 2, SERVER
// b, TCP_ADDRESS h" the profile keeps RETRY, the first section SERVER and SESSIONS, the second
// SERVER and TCP_ADDRESS.
TEST_P(TrevleRoutingTest, RoutesEveryLine)
{
    const RoutingCase& c = GetParam();
    Trevle profile(kFile, QEL_CString());
    parseText(profile, c.text);
    // The comparison is of the full list, so a keyword that lands in the profile as well as in a
    // section fails here.
    EXPECT_EQ(keywordsOf(profile), c.own);
    std::vector<std::vector<std::string>> sections;
    for (QEL_TrevleServerProfile* section : profile.serverProfiles()) {
        sections.push_back(keywordsOf(*section));
    }
    EXPECT_EQ(sections, c.sections);
    EXPECT_EQ(profile.isEnded(), c.ended);
    // The flag has to agree with the section list, also where END closes the file before a second
    // SERVER line, as in EndInsideSections.
    EXPECT_EQ(profile.hasServerSections(), !c.sections.empty());
}

// The section lines are case-sensitive although keywords are not: "server a" and "end" are stored
// under SERVER and END as plain keywords of the profile, and RETRY after them still belongs to it.
// After a real END, in contrast, BATCH and SERVER are dropped without an error. A keyword such as
// RETRY is not sent back to the profile when it follows a SERVER line; the section takes it.
INSTANTIATE_TEST_SUITE_P(
    Files, TrevleRoutingTest,
    ::testing::Values(
        RoutingCase{"NoServer", "RETRY 2\nBATCH yes\n", {"BATCH", "RETRY"}, {}, false},
        RoutingCase{"TwoServers",
                    "RETRY 2\nSERVER a\nSESSIONS 2\nSERVER b\nTCP_ADDRESS h\n",
                    {"RETRY"},
                    {{"SERVER", "SESSIONS"}, {"SERVER", "TCP_ADDRESS"}},
                    false},
        RoutingCase{"GlobalKeywordAfterServer", "SERVER a\nRETRY 2\n", {}, {{"RETRY", "SERVER"}}, false},
        RoutingCase{"LowerCaseIsNoSectionLine", "server a\nend\nRETRY 1\n", {"END", "RETRY", "SERVER"}, {}, false},
        RoutingCase{"EndIgnoresTheRest", "RETRY 1\nEND\nBATCH yes\nSERVER a\n", {"RETRY"}, {}, true},
        RoutingCase{"EndInsideSections", "SERVER a\nEND\nSESSIONS 3\nSERVER b\n", {}, {{"SERVER"}}, true},
        RoutingCase{"OldTlsName", "ENFORCE_TLS12 YES\n", {"ENFORCE_TLSMAX"}, {}, false},
        RoutingCase{"OldTlsNameInSection", "SERVER a\nENFORCE_TLS12 YES\n", {}, {{"ENFORCE_TLSMAX", "SERVER"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The routing cases above see only the new keyword name. This test shows that the value moves
// along with it: the default is NO, so true can only come from the old line.
TEST_F(TrevleProfileTest, OldTlsNameKeepsItsValue)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "ENFORCE_TLS12 YES\n");
    EXPECT_TRUE(profile.isTlsMaxEnforced());
}

TEST_F(TrevleProfileTest, SectionErrorsNameFileAndLine)
{
    Trevle profile(kFile, QEL_CString());
    // MAX_SESSIONS is a keyword of the profile and not of a section. Parsing takes it into the
    // section without complaint; the error appears when the section is validated, and by then the
    // section must still know the file and line the keyword came from.
    const std::string path = parseText(profile, "RETRY 1\nSERVER srv1\nMAX_SESSIONS 4\n");
    const std::string text = snaptest::errorTextOf([&] { profile.serverProfiles()[0]->validate(); });
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("3"), std::string::npos) << text;
    // The name is reported in capitals though the file says srv1.
    EXPECT_NE(text.find("SRV1"), std::string::npos) << text;
}

// ---- keyword lists ---------------------------------------------------------------------------

std::vector<std::string> names(Trevle& profile, int32_t mask)
{
    return strs(profile.getPropertyNames(mask, 0));
}

bool lists(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Compares the full lists including their order. In mode 3 the snapshot keywords come first and
// CONFIG_FILE last, so a change to the order in which the class collects them is noticed here.
TEST_F(TrevleProfileTest, MandatoryKeywordsDependOnTheMode)
{
    Trevle file(kFile, QEL_CString());
    EXPECT_EQ(names(file, 1), std::vector<std::string>{"CONFIG_FILE"});

    Trevle volume(kVolume, QEL_CString());
    EXPECT_EQ(names(volume, 1), (std::vector<std::string>{"PLENK_DIR", "APPLICATION_TYPE", "MAX_SNAPSHOT_VERSIONS"}));

    Trevle both(3, QEL_CString());
    EXPECT_EQ(names(both, 1),
              (std::vector<std::string>{"PLENK_DIR", "APPLICATION_TYPE", "MAX_SNAPSHOT_VERSIONS", "CONFIG_FILE"}));
}

// The mode moves keywords between the categories but neither adds nor removes any: PLENK_DIR is
// mandatory in volume mode and optional in file mode, yet mask 7 gives the same list in the same
// order for all three modes. The export of names relies on this, since it has to work without
// knowing a mode.
TEST_F(TrevleProfileTest, EveryCategoryListsTheSameForEveryMode)
{
    Trevle file(kFile, QEL_CString());
    Trevle volume(kVolume, QEL_CString());
    Trevle both(3, QEL_CString());
    const std::vector<std::string> all = names(file, 7);
    EXPECT_EQ(names(volume, 7), all);
    EXPECT_EQ(names(both, 7), all);
    for (const char* name :
         {"TRACE", "PLENK_DIR", "ENFORCE_TLSMAX", "ZARN_BACKUP_FROM_SNAPSHOT", "VXC_FIPS_MODE", "CONFIG_FILE",
          "TCPWAIT", "SERVER", "INCREMENTAL_LEVEL", "RESTORE_FILE_ATTRIBUTES", "CALLED_FROM_QRV"}) {
        EXPECT_TRUE(lists(all, name)) << name;
    }
    // END has a descriptor but is left out of the lists, because it closes the file and carries no
    // value.
    EXPECT_FALSE(lists(all, "END"));
    EXPECT_EQ(all.front(), "TRACE");
    EXPECT_EQ(all.back(), "RESTORE_FILE_ATTRIBUTES");
    // The optional list of the file mode holds PLENK_DIR but no snapshot keyword of category 1.
    const std::vector<std::string> optional = names(file, 2);
    EXPECT_TRUE(lists(optional, "PLENK_DIR"));
    EXPECT_FALSE(lists(optional, "CONFIG_FILE"));
    EXPECT_FALSE(lists(optional, "VXC_FIPS_MODE"));
    // In file mode this keyword is in neither of the first two categories, so a caller that wants
    // it has to add 4 to the mask.
    EXPECT_TRUE(lists(names(file, 4), "VXC_FIPS_MODE"));
}

TEST_F(TrevleProfileTest, ExportsEveryKeywordName)
{
    ::testing::internal::CaptureStdout();
    Trevle::exportKeywordNames(false);
    const std::string output = ::testing::internal::GetCapturedStdout();
    // Any mode would do here, as mask 7 lists the same keywords for each of them.
    Trevle profile(kFile, "0");
    std::string expected;
    for (const std::string& name : names(profile, 7)) {
        expected += name + "\n";
    }
    // The eleven section keywords follow those of the profile. They are written out by hand rather
    // than taken from the section class, so the test also fails when that class gains or loses a
    // keyword. SERVER is printed twice, once from each group.
    for (const char* name : {"SERVER", "TCP_ADDRESS", "BREVIKNODE", "ASNODE", "SESSIONS", "BRARCHIVEMGTCLASS",
                             "ARCHIVEMGTCLASS", "BRBACKUPMGTCLASS", "BACKUPMGTCLASS", "USE_AT", "PASSWORDREQUIRED"}) {
        expected += std::string(name) + "\n";
    }
    EXPECT_EQ(output, expected);
}

// ---- readers --------------------------------------------------------------------------------------

struct ReaderCase {
    const char* name;
    // An empty text means that nothing is parsed at all, so the reader sees only the defaults.
    std::string text;  // "$DIR" is the test's directory
    // Calls the method under test and turns its result into text, which lets numbers, flags and
    // strings share one table.
    Reader reader;
    // What the reader should give, with $DIR replaced as in the text. It is compared only when
    // error is 0.
    std::string result;
    // The number of the error the reader should raise, 0 for none.
    int32_t error;
    // Stands last and has a default so that cases for the file mode can leave it out.
    int32_t mode = kFile;
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleReaderTest : public TrevleProfileTest, public ::testing::WithParamInterface<ReaderCase> {};

// Runs one reader on a fresh profile. Parsing happens outside errorOf, so a bad value must pass
// the parser and be refused by the reader; an error raised while parsing would fail the case
// instead of matching it.
TEST_P(TrevleReaderTest, ReadsTheKeyword)
{
    const ReaderCase& c = GetParam();
    // These four things exist for every case: an executable "front", the file "file.txt", the
    // directory "dir" and the node directory "cfg/NODE0000". The paths with "none" or NODE0001 in
    // the tables rely on not being created here.
    makeProgram("front");
    writeFile("file.txt", "x\n");
    makeDirectory("dir");
    makeDirectory("cfg/NODE0000");
    Trevle profile(c.mode, QEL_CString());
    // Skipping the parse keeps the "Absent" and "Default" cases free of any file.
    if (!c.text.empty()) {
        parseText(profile, expand(c.text));
    }
    std::string result;
    // The lambda writes into result by reference. When the reader raises, the assignment does not
    // happen and result stays empty, which is why it is looked at only for error 0.
    EXPECT_EQ(errorOf([&] { result = c.reader(profile); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(result, expand(c.result));
    }
}

// The flags are compared as decimal text. "TRACE -1" is expected as 4294967295, so the method has
// to give an unsigned value; a signed 32-bit one would print as -1.
const Reader kTrace = [](Trevle& p) { return std::to_string(p.getTraceFlags()); };
// Wraps a method without arguments that gives a string. The method pointer is captured by value,
// so the returned reader stays usable after this function has ended, as it must, because the case
// tables keep the readers until the tests run.
Reader text(QEL_CString (Trevle::*reader)())
{
    return [reader](Trevle& p) { return str((p.*reader)()); };
}
// Works for any numeric return type, because R is taken from the method pointer. The type matters
// for the result: TCPWAIT 4294967295 prints as written only while getTcpWait returns an unsigned
// or a wider type.
template <class R>
Reader number(R (Trevle::*reader)())
{
    return [reader](Trevle& p) { return std::to_string((p.*reader)()); };
}
// The flag comes out as the word "true" or "false", see yesNo.
Reader flag(bool (Trevle::*reader)())
{
    return [reader](Trevle& p) { return yesNo((p.*reader)()); };
}
// Only the pointer to the keyword is captured, so callers must pass a string literal or something
// else that outlives the test run. A keyword that is no session limit, such as RETRY, makes the
// reader raise 9206.
Reader sessions(const char* keyword)
{
    return [keyword](Trevle& p) { return std::to_string(p.getSessionLimit(keyword)); };
}
// The size is rounded up to whole pages of the given size: 5000 with a page of 4096 gives 8192.
// With 0 as the page size it is rounded to a multiple of 4, so 4097 gives 4100.
Reader buffSize(uint32_t page)
{
    return [page](Trevle& p) { return std::to_string(p.getBuffSize(page)); };
}
// The argument is the port to return when the DRAVIK line names none; the profile has no default
// of its own for it.
Reader port(const char* defaultPort)
{
    return [defaultPort](Trevle& p) { return str(p.getDravikPort(defaultPort)); };
}
// Puts the node into the %ORDEXNODE part of CONFIG_FILE. Passing the placeholder itself as the
// node means that no node is known yet, and then only the path before the placeholder is given
// back.
Reader nodeConfig(const char* node)
{
    return [node](Trevle& p) { return str(p.getConfigFileForNode(node)); };
}

// The check of CONFIG_FILE: every run wants the server-entry file, a
// password run (which creates it) only its directory.
Reader configChecked(bool passwordRun)
{
    return [passwordRun](Trevle& p) {
        // Has to come before validateParameter, since the same line is judged differently
        // afterwards: a missing file in an existing directory gives 8345 in an ordinary run and
        // passes in a password run.
        p.setPasswordRun(passwordRun);
        p.validateParameter("CONFIG_FILE");
        // validateParameter is called only for the errors it raises. The fixed word shows that the
        // reader got to its end.
        return std::string("checked");
    };
}

// With "new.vqm", which does not exist, the two kinds of run part: 8345 without the password run,
// accepted with it. A missing directory is refused in the password run as well, but as 8312, the
// error for the directory and not for the file.
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"ExistingFile", "CONFIG_FILE $DIR/file.txt\n", configChecked(false), "checked", 0},
        ReaderCase{"MissingFile", "CONFIG_FILE $DIR/new.vqm\n", configChecked(false), "", 8345},
        ReaderCase{"PasswordRunExistingFile", "CONFIG_FILE $DIR/file.txt\n", configChecked(true), "checked", 0},
        ReaderCase{"PasswordRunMissingFile", "CONFIG_FILE $DIR/new.vqm\n", configChecked(true), "checked", 0},
        ReaderCase{"PasswordRunMissingDirectory", "CONFIG_FILE $DIR/none/new.vqm\n", configChecked(true), "", 8312}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// Added to most trace cases because the flags stay 0 without a trace file: "TRACE YES" alone gives
// 0 and gives 0x4401 once this line follows.
const std::string kTraceFile = "TRACEFILE $DIR/trace.log\n";

// The words of a TRACE line are joined bit by bit: "COMM_MAX 17" is 0xC000 | 0x11 = 0xC011, and a
// _MIN or _MAX ending picks other bits of the same class. NO must stand alone, so "NO COMM" is
// 8362, while an unknown word or no word at all is 8363. TRACEMAX is given in kilobytes and
// returned in bytes: 8192 becomes 8388608, and 100 is raised to the smallest value, 4096 KB.
INSTANTIATE_TEST_SUITE_P(
    Trace, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"DefaultNo", kTraceFile, kTrace, "0", 0},
        ReaderCase{"YesWithoutFileIsZero", "TRACE YES\n", kTrace, "0", 0},
        ReaderCase{"Yes", "TRACE yes\n" + kTraceFile, kTrace, std::to_string(0x4401), 0},
        ReaderCase{"On", "TRACE ON\n" + kTraceFile, kTrace, std::to_string(0x4401), 0},
        ReaderCase{"Off", "TRACE OFF\n" + kTraceFile, kTrace, "0", 0},
        ReaderCase{"ClassAndNumber", "TRACE COMM_MAX 17\n" + kTraceFile, kTrace, std::to_string(0xC011), 0},
        ReaderCase{"ClassesMinAndMax", "TRACE FILEIO_MIN zarn_max DRAVIK\n" + kTraceFile, kTrace,
                   std::to_string(0x1 | 0xC0 | 0x40000), 0},
        ReaderCase{"ExtendedAndSocketData", "TRACE EXTENDED SOCKET_DATA\n" + kTraceFile, kTrace,
                   std::to_string(0x3000000), 0},
        ReaderCase{"All", "TRACE ALL\n" + kTraceFile, kTrace, std::to_string(0xFFFFFFFFu), 0},
        ReaderCase{"MinusOneIsAllBits", "TRACE -1\n" + kTraceFile, kTrace, std::to_string(0xFFFFFFFFu), 0},
        ReaderCase{"WordAfterNo", "TRACE NO COMM\n" + kTraceFile, kTrace, "", 8362},
        ReaderCase{"UnknownClass", "TRACE COMMS\n" + kTraceFile, kTrace, "", 8363},
        ReaderCase{"NoValue", "TRACE\n" + kTraceFile, kTrace, "", 8363},
        ReaderCase{"TraceFileDirectoryMissing", "TRACE YES\nTRACEFILE $DIR/none/trace.log\n", kTrace, "", 8312},
        ReaderCase{"TraceFileAbsent", "", [](Trevle& p) { return str(p.getTraceFile("BID")); }, "", 0},
        ReaderCase{"TraceFileWithBid", "TRACEFILE $DIR/trace_%BID.log\n",
                   [](Trevle& p) { return str(p.getTraceFile("SAP___A012345678")); }, "$DIR/trace_SAP___A012345678.log",
                   0},
        ReaderCase{"TraceFileRelative", "TRACEFILE trace.log\n", [](Trevle& p) { return str(p.getTraceFile("B")); }, "",
                   8332},
        ReaderCase{"TraceFileForNewBid", "TRACEFILE $DIR/t_%BID\n",
                   [](Trevle& p) {
                       // The new BID differs from run to run, so it cannot be compared as a whole.
                       // The lines below keep its fixed beginning and replace the rest by its
                       // length.
                       const std::string name = str(p.getTraceFileForNewBid());
                       // Searches from the end, because the test directory in front may contain
                       // "t_" too.
                       const size_t cut = name.rfind("t_");
                       // cut + 9 keeps "t_" and the seven characters SAP___A. The length without
                       // the directory and "t_" is the size of the BID, 16, so the outcome is
                       // "$DIR/t_SAP___A/16".
                       return name.substr(0, cut + 9) + "/" + std::to_string(name.size() - cut - 2);
                   },
                   "$DIR/t_SAP___A/16", 0},
        ReaderCase{"TraceMaxDefault", "", number(&Trevle::getTraceMax), std::to_string(52428800LL * 1024), 0},
        ReaderCase{"TraceMaxGiven", "TRACEMAX 8192\n", number(&Trevle::getTraceMax), std::to_string(8192LL * 1024), 0},
        ReaderCase{"TraceMaxClamped", "TRACEMAX 100\n", number(&Trevle::getTraceMax), std::to_string(4096LL * 1024), 0},
        ReaderCase{"TraceMaxWord", "TRACEMAX big\n", number(&Trevle::getTraceMax), "", 8368}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths are checked when they are read, so a missing program, file or directory is 8345, a
// relative path 8332, and for a file that may still be created only the directory counts, 8312. An
// absent optional keyword gives an empty string, an absent required one 8307. For %ORDEXNODE with
// no node the path is cut at the placeholder: "cfg/%ORDEXNODE" leaves "cfg", which exists, but
// "cfg/init%ORDEXNODE.prf" leaves "cfg/init", which does not, hence 8364.
INSTANTIATE_TEST_SUITE_P(
    ProgramsAndPaths, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"FrontendAbsent", "", text(&Trevle::getFrontend), "", 0},
        ReaderCase{"Frontend", "FRONTEND $DIR/front -x \"a b\"\n", text(&Trevle::getFrontend), "$DIR/front -x a b", 0},
        ReaderCase{"FrontendMissing", "FRONTEND $DIR/none\n", text(&Trevle::getFrontend), "", 8345},
        ReaderCase{"BackendNoValue", "BACKEND\n", text(&Trevle::getBackend), "", 8309},
        ReaderCase{"Backend", "BACKEND $DIR/front\n", text(&Trevle::getBackend), "$DIR/front", 0},
        ReaderCase{"VendorBinAbsent", "", text(&Trevle::getVendorBin), "", 0},
        ReaderCase{"VendorBin", "VENDOR_BIN $DIR/front\n", text(&Trevle::getVendorBin), "$DIR/front", 0},
        ReaderCase{"VendorBinIsADirectory", "VENDOR_BIN $DIR/dir\n", text(&Trevle::getVendorBin), "", 8345},
        ReaderCase{"VendorProfileMissing", "VENDOR_PROFILE $DIR/none\n", text(&Trevle::getVendorProfile), "", 8345},
        ReaderCase{"PlenkDir", "PLENK_DIR $DIR/dir\n",
                   [](Trevle& p) {
                       // The fixture creates only "dir", so "logs" and "shared" can exist
                       // afterwards only because getPlenkDir made them. Reading this keyword
                       // therefore changes the disk.
                       const std::string directory = str(p.getPlenkDir());
                       // Both answers are appended to the path, which gives "$DIR/dirtruetrue"
                       // when the two directories are there.
                       return directory + yesNo(QEL_System::isDirectory(cstr(directory + "/logs"))) +
                              yesNo(QEL_System::isDirectory(cstr(directory + "/shared")));
                   },
                   "$DIR/dirtruetrue", 0},
        ReaderCase{"PlenkDirMissing", "PLENK_DIR $DIR/none\n", text(&Trevle::getPlenkDir), "", 8345},
        ReaderCase{"PlenkDirAbsent", "", text(&Trevle::getPlenkDir), "", 8307},
        ReaderCase{"PlenkdPortDefault", "PLENKD host\n", text(&Trevle::getPlenkdPort), "57328", 0},
        ReaderCase{"PlenkdPort", "PLENKD host 6001\n", text(&Trevle::getPlenkdPort), "6001", 0},
        ReaderCase{"PlenkdThreeValues", "PLENKD host 6001 x\n", text(&Trevle::getPlenkdPort), "", 8311},
        ReaderCase{"PlenkdAbsent", "", text(&Trevle::getPlenkdPort), "", 8307},
        ReaderCase{"TlsDefault", "", flag(&Trevle::isTlsMaxEnforced), "false", 0},
        ReaderCase{"Tls", "ENFORCE_TLSMAX yes\n", flag(&Trevle::isTlsMaxEnforced), "true", 0},
        ReaderCase{"TlsWord", "ENFORCE_TLSMAX maybe\n", flag(&Trevle::isTlsMaxEnforced), "", 8354},
        ReaderCase{"FipsDefault", "", text(&Trevle::getVxcFipsMode), "AUTO", 0},
        ReaderCase{"Fips", "VXC_FIPS_MODE yes\n", text(&Trevle::getVxcFipsMode), "YES", 0},
        ReaderCase{"FipsWord", "VXC_FIPS_MODE maybe\n", text(&Trevle::getVxcFipsMode), "", 8330},
        ReaderCase{"ConfigFile", "CONFIG_FILE $DIR/file.txt\n", text(&Trevle::getConfigFile), "$DIR/file.txt", 0},
        ReaderCase{"ConfigFileMissing", "CONFIG_FILE $DIR/none.txt\n", text(&Trevle::getConfigFile), "", 8345},
        ReaderCase{"ConfigFileAbsent", "", text(&Trevle::getConfigFile), "", 8307},
        ReaderCase{"ConfigFileOfNode", "CONFIG_FILE $DIR/cfg/%ORDEXNODE/init.prf\n", nodeConfig("NODE0000"),
                   "$DIR/cfg/NODE0000/init.prf", 0},
        ReaderCase{"ConfigFileOfMissingNode", "CONFIG_FILE $DIR/cfg/%ORDEXNODE/init.prf\n", nodeConfig("NODE0001"), "",
                   8364},
        ReaderCase{"ConfigFileWithoutNode", "CONFIG_FILE $DIR/cfg/%ORDEXNODE/init.prf\n", nodeConfig("%ORDEXNODE"),
                   "$DIR/cfg", 0},
        ReaderCase{"ConfigFileCutBeforePlaceholder", "CONFIG_FILE $DIR/cfg/init%ORDEXNODE.prf\n",
                   nodeConfig("%ORDEXNODE"), "", 8364},
        ReaderCase{"ConfigFileWithoutPlaceholder", "CONFIG_FILE $DIR/none.prf\n", nodeConfig("%ORDEXNODE"),
                   "$DIR/none.prf", 0},
        ReaderCase{"BrviConfig", "BRVI_CONFIG $DIR/file.txt\n", text(&Trevle::getBrviConfig), "$DIR/file.txt", 0},
        ReaderCase{"BrviConfigAbsent", "", text(&Trevle::getBrviConfig), "", 0},
        ReaderCase{"BrviDir", "BRVI_DIR $DIR/dir\n", text(&Trevle::getBrviDir), "$DIR/dir", 0},
        ReaderCase{"BrviDirIsAFile", "BRVI_DIR $DIR/file.txt\n", text(&Trevle::getBrviDir), "", 8345},
        ReaderCase{"BrviLogMissing", "BRVI_LOG $DIR/none\n", text(&Trevle::getBrviLog), "", 8345},
        ReaderCase{"FcsFile", "FCS_FILE $DIR/file.txt\n", text(&Trevle::getFcsFile), "$DIR/file.txt", 0},
        ReaderCase{"FcsFileMissing", "FCS_FILE $DIR/none\n", text(&Trevle::getFcsFile), "", 8345},
        ReaderCase{"SortFileAbsent", "", text(&Trevle::getSortFile), "", 0},
        ReaderCase{"SortFileRelative", "SORT_FILE file.txt\n", text(&Trevle::getSortFile), "", 8332},
        ReaderCase{"ComprInfoNewFile", "COMPR_INFO $DIR/new.info\n", text(&Trevle::getComprInfo), "$DIR/new.info", 0},
        ReaderCase{"ComprInfoDirectoryMissing", "COMPR_INFO $DIR/none/new.info\n", text(&Trevle::getComprInfo), "",
                   8312}),
    [](const auto& info) { return std::string(info.param.name); });

// A line with two values is host and port. With one value the port depends on the caller: "DRAVIK
// MyHost" keeps the caller's 57323, while "DRAVIK 6000" read with an empty default gives 6000. The
// host keeps its upper and lower case. No value and more than two values are both refused with
// 8311.
INSTANTIATE_TEST_SUITE_P(
    Daemon, TrevleReaderTest,
    ::testing::Values(ReaderCase{"AbsentHost", "", text(&Trevle::getDravikHost), "", 0},
                      ReaderCase{"AbsentPort", "", port("57323"), "57323", 0},
                      ReaderCase{"HostKeepsCallersPort", "DRAVIK MyHost\n", port("57323"), "57323", 0},
                      ReaderCase{"HostAsWritten", "DRAVIK MyHost\n", text(&Trevle::getDravikHost), "MyHost", 0},
                      ReaderCase{"HostAndPort", "DRAVIK myhost 6000\n", port("57323"), "6000", 0},
                      ReaderCase{"PortAloneWithoutDefault", "DRAVIK 6000\n", port(""), "6000", 0},
                      ReaderCase{"ThreeValues", "DRAVIK a 1 2\n", port("57323"), "", 8311},
                      ReaderCase{"HostWithoutValue", "DRAVIK\n", text(&Trevle::getDravikHost), "", 8311}),
    [](const auto& info) { return std::string(info.param.name); });

// A number without a unit counts in gigabytes: 2 becomes 2 * 1024^3 = 2147483648. Text and
// negative numbers raise 8352; an unknown unit and a size that does not fit into 64 bits raise
// 8327. 99999999 TB is such a size, although the number alone would fit, so the product has to be
// checked as well. The text form spells out the default unit, "2 GB", and puts the unit in
// capitals.
INSTANTIATE_TEST_SUITE_P(
    SegmentSize, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"Absent", "", number(&Trevle::getSegmentSize), "0", 0},
        ReaderCase{"GigabytesByDefault", "SEGMENTSIZE 2\n", number(&Trevle::getSegmentSize), "2147483648", 0},
        ReaderCase{"MegabytesLowerCase", "SEGMENTSIZE 2 mb\n", number(&Trevle::getSegmentSize), "2097152", 0},
        ReaderCase{"Terabytes", "SEGMENTSIZE 3 TB\n", number(&Trevle::getSegmentSize), "3298534883328", 0},
        ReaderCase{"UnknownUnit", "SEGMENTSIZE 2 KB\n", number(&Trevle::getSegmentSize), "", 8327},
        ReaderCase{"NotANumber", "SEGMENTSIZE big\n", number(&Trevle::getSegmentSize), "", 8352},
        ReaderCase{"NegativeRefused", "SEGMENTSIZE -1 MB\n", number(&Trevle::getSegmentSize), "", 8352},
        ReaderCase{"BeyondSixtyFourBits", "SEGMENTSIZE 99999999 TB\n", number(&Trevle::getSegmentSize), "", 8327},
        ReaderCase{"NumberBeyondSixtyFourBits", "SEGMENTSIZE 99999999999999999999999\n",
                   number(&Trevle::getSegmentSize), "", 8327},
        ReaderCase{"ThreeValues", "SEGMENTSIZE 2 GB x\n", number(&Trevle::getSegmentSize), "", 8368},
        ReaderCase{"NoValue", "SEGMENTSIZE\n", number(&Trevle::getSegmentSize), "", 8309},
        ReaderCase{"TextWithDefaultUnit", "SEGMENTSIZE 2\n", text(&Trevle::getSegmentSizeText), "2 GB", 0},
        ReaderCase{"TextWithUnit", "SEGMENTSIZE 2 mb\n", text(&Trevle::getSegmentSizeText), "2 MB", 0},
        ReaderCase{"TextAbsent", "", text(&Trevle::getSegmentSizeText), "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Here it matters which values keep their case. User, connect string, options and keystore entry
// are given back as written, while keywords such as "cumulative" are matched without regard to
// case. The options come back with a blank before each value, so " Tag Weekly" can be appended
// directly to another text. Channels above 32 are lowered to 32, but a word raises 8368.
INSTANTIATE_TEST_SUITE_P(
    Incremental, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"TypeDefault", "", number(&Trevle::getIncrementalType), "0", 0},
        ReaderCase{"Cumulative", "INCREMENTAL cumulative\n", number(&Trevle::getIncrementalType), "1", 0},
        ReaderCase{"Differential", "INCREMENTAL DIFFERENTIAL\n", number(&Trevle::getIncrementalType), "2", 0},
        ReaderCase{"TypeWord", "INCREMENTAL FULL\n", number(&Trevle::getIncrementalType), "", 8327},
        ReaderCase{"TypeSet", "",
                   [](Trevle& p) {
                       // The setter stores the word and not the number: the property reads
                       // DIFFERENTIAL, and the reader turns it back into 2, which gives
                       // "DIFFERENTIAL2".
                       p.setIncrementalType(Trevle::INCREMENTAL_DIFFERENTIAL);
                       return str(p.getSingleProperty("INCREMENTAL", true)) + std::to_string(p.getIncrementalType());
                   },
                   "DIFFERENTIAL2", 0},
        ReaderCase{"TypeSetUnknown", "",
                   [](Trevle& p) {
                       // The types are 0, 1 and 2. Any other number has no word to store, so the
                       // setter has to raise instead of leaving a value the reader would refuse
                       // later.
                       p.setIncrementalType(3);
                       return std::string();
                   },
                   "", 9206},
        ReaderCase{"ChannelsDefault", "", number(&Trevle::getIncrementalChannels), "1", 0},
        ReaderCase{"ChannelsClamped", "INCREMENTAL_CHANNELS 40\n", number(&Trevle::getIncrementalChannels), "32", 0},
        ReaderCase{"ChannelsWord", "INCREMENTAL_CHANNELS two\n", number(&Trevle::getIncrementalChannels), "", 8368},
        ReaderCase{"CatalogUserAsWritten", "INCREMENTAL_CATALOG_USER RmanUser\n",
                   text(&Trevle::getIncrementalCatalogUser), "RmanUser", 0},
        ReaderCase{"CatalogUserAbsent", "", text(&Trevle::getIncrementalCatalogUser), "", 8307},
        ReaderCase{"ConnectStringAsWritten", "INCREMENTAL_CATALOG_CONNECT_STRING Cat@Db\n",
                   text(&Trevle::getIncrementalCatalogConnectString), "Cat@Db", 0},
        ReaderCase{"ConnectStringTwoValues", "INCREMENTAL_CATALOG_CONNECT_STRING a b\n",
                   text(&Trevle::getIncrementalCatalogConnectString), "", 8308},
        ReaderCase{"OptionsAbsent", "", text(&Trevle::getIncrementalBackupOptions), "", 0},
        ReaderCase{"OptionsAsWritten", "INCREMENTAL_BACKUP_OPTIONS Tag Weekly\n",
                   text(&Trevle::getIncrementalBackupOptions), " Tag Weekly", 0},
        ReaderCase{"KeystoreAsWritten", "HDB_KEYSTORE_ENTRY Key1\n",
                   [](Trevle& p) { return str(p.getHdbKeystoreEntry()); }, "Key1", 0},
        ReaderCase{"KeystoreAbsent", "", [](Trevle& p) { return str(p.getHdbKeystoreEntry()); }, "", 8307},
        ReaderCase{"KeystoreOfTheClientPart", "HDB_KEYSTORE_ENTRY Key1\n",
                   [](Trevle& p) { return str(p.QEL_VexpointProfileClient::getHdbKeystoreEntry()); }, "KEY1", 0},
        ReaderCase{"AttributesDefault", "", flag(&Trevle::isRestoreFileAttributes), "true", 0},
        ReaderCase{"AttributesOff", "RESTORE_FILE_ATTRIBUTES off\n", flag(&Trevle::isRestoreFileAttributes), "false",
                   0},
        ReaderCase{"AttributesWord", "RESTORE_FILE_ATTRIBUTES some\n", flag(&Trevle::isRestoreFileAttributes), "",
                   8327}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers outside the range are moved to the nearest limit, words raise 8368 or 8327. Batch and
// exit-on-error use -1 as a separate answer: BATCH gives -1 when absent but 0 for OFF, whereas
// EXITONERROR gives -1 for absent, NO and 0 alike. Numbers beyond 64 signed bits must still be
// clamped upwards: TCPWAIT -1 gives 0, but 18446744073709551615, which has the same 64 bits, gives
// 4294967295. A second MAX_VERSIONS line passes the parser and fails in the reader with 8306.
INSTANTIATE_TEST_SUITE_P(
    OperationParameters, TrevleReaderTest,
    ::testing::Values(
        ReaderCase{"RedologCopiesDefault", "", number(&Trevle::getRedologCopies), "1", 0},
        ReaderCase{"RedologCopies", "REDOLOG_COPIES 5\n", number(&Trevle::getRedologCopies), "5", 0},
        ReaderCase{"RedologCopiesBelow", "REDOLOG_COPIES 0\n", number(&Trevle::getRedologCopies), "1", 0},
        ReaderCase{"RedologCopiesAbove", "REDOLOG_COPIES 10\n", number(&Trevle::getRedologCopies), "9", 0},
        ReaderCase{"RedologCopiesWord", "REDOLOG_COPIES abc\n", number(&Trevle::getRedologCopies), "", 8368},
        ReaderCase{"BatchDefault", "", number(&Trevle::getBatch), "-1", 0},
        ReaderCase{"BatchYes", "BATCH yes\n", number(&Trevle::getBatch), "1", 0},
        ReaderCase{"BatchOff", "BATCH OFF\n", number(&Trevle::getBatch), "0", 0},
        ReaderCase{"BatchWord", "BATCH maybe\n", number(&Trevle::getBatch), "", 8327},
        ReaderCase{"ReportDefault", "", number(&Trevle::getReport), "0", 0},
        ReaderCase{"ReportOn", "REPORT on\n", number(&Trevle::getReport), "1", 0},
        ReaderCase{"ReportNumber", "REPORT 50\n", number(&Trevle::getReport), "50", 0},
        ReaderCase{"ReportAbove", "REPORT 101\n", number(&Trevle::getReport), "100", 0},
        ReaderCase{"ReportWord", "REPORT some\n", number(&Trevle::getReport), "", 8368},
        ReaderCase{"VersionsDefault", "", number(&Trevle::getBackupVersions), "0", 0},
        ReaderCase{"Versions", "MAX_VERSIONS 12\n", number(&Trevle::getBackupVersions), "12", 0},
        ReaderCase{"VersionsAbove", "MAX_VERSIONS 10000\n", number(&Trevle::getBackupVersions), "9999", 0},
        ReaderCase{"VersionsTwice", "MAX_VERSIONS 1\nMAX_VERSIONS 2\n", number(&Trevle::getBackupVersions), "", 8306},
        ReaderCase{"RetryDefault", "", number(&Trevle::getRetry), "3", 0},
        ReaderCase{"RetryZero", "RETRY 0\n", number(&Trevle::getRetry), "0", 0},
        ReaderCase{"RetryAbove", "RETRY 101\n", number(&Trevle::getRetry), "100", 0},
        ReaderCase{"RetryBeyondSignedSixtyFourBits", "RETRY 9223372036854775808\n", number(&Trevle::getRetry), "100",
                   0},
        ReaderCase{"RetryLoneMinus", "RETRY -\n", number(&Trevle::getRetry), "", 8368},
        ReaderCase{"TcpWaitDefault", "", number(&Trevle::getTcpWait), "1", 0},
        ReaderCase{"TcpWaitTop", "TCPWAIT 4294967295\n", number(&Trevle::getTcpWait), "4294967295", 0},
        ReaderCase{"TcpWaitAboveSigned", "TCPWAIT 2147483648\n", number(&Trevle::getTcpWait), "2147483648", 0},
        ReaderCase{"TcpWaitAbove", "TCPWAIT 4294967296\n", number(&Trevle::getTcpWait), "4294967295", 0},
        ReaderCase{"TcpWaitNegative", "TCPWAIT -1\n", number(&Trevle::getTcpWait), "0", 0},
        ReaderCase{"TcpWaitLargestUnsigned", "TCPWAIT 18446744073709551615\n", number(&Trevle::getTcpWait),
                   "4294967295", 0},
        ReaderCase{"TcpWaitWord", "TCPWAIT long\n", number(&Trevle::getTcpWait), "", 8368},
        ReaderCase{"ExitDefault", "", number(&Trevle::getExitOnError), "-1", 0},
        ReaderCase{"ExitYes", "EXITONERROR YES\n", number(&Trevle::getExitOnError), "1", 0},
        ReaderCase{"ExitNo", "EXITONERROR no\n", number(&Trevle::getExitOnError), "-1", 0},
        ReaderCase{"ExitZeroIsMinusOne", "EXITONERROR 0\n", number(&Trevle::getExitOnError), "-1", 0},
        ReaderCase{"ExitNumber", "EXITONERROR 7\n", number(&Trevle::getExitOnError), "7", 0},
        ReaderCase{"ExitAbove", "EXITONERROR 200\n", number(&Trevle::getExitOnError), "100", 0},
        ReaderCase{"PromptDefault", "", flag(&Trevle::isUserPrompt), "false", 0},
        ReaderCase{"PromptOn", "USERPROMPT on\n", flag(&Trevle::isUserPrompt), "true", 0},
        ReaderCase{"PromptWord", "USERPROMPT x\n", flag(&Trevle::isUserPrompt), "", 8327},
        ReaderCase{"CompressionDefault", "", number(&Trevle::getRlCompression), "0", 0},
        ReaderCase{"CompressionYes", "RL_COMPRESSION yes\n", number(&Trevle::getRlCompression), "4", 0},
        ReaderCase{"CompressionOne", "RL_COMPRESSION 1\n", number(&Trevle::getRlCompression), "4", 0},
        ReaderCase{"CompressionAbove", "RL_COMPRESSION 2\n", number(&Trevle::getRlCompression), "4", 0},
        ReaderCase{"CompressionOff", "RL_COMPRESSION OFF\n", number(&Trevle::getRlCompression), "0", 0},
        ReaderCase{"BufferDefault", "", buffSize(4096), "32768", 0},
        ReaderCase{"BufferToPage", "BUFFSIZE 5000\n", buffSize(4096), "8192", 0},
        ReaderCase{"BufferBelow", "BUFFSIZE 100\n", buffSize(4096), "4096", 0},
        ReaderCase{"BufferToFour", "BUFFSIZE 4097\n", buffSize(0), "4100", 0},
        ReaderCase{"BufferAbove", "BUFFSIZE 40000000\n", buffSize(4096), "33554432", 0},
        ReaderCase{"BufferBeyondSignedSixtyFourBits", "BUFFSIZE 12345678901234567890\n", buffSize(4096), "33554432", 0},
        ReaderCase{"BufferWord", "BUFFSIZE big\n", buffSize(4096), "", 8368},
        ReaderCase{"MultiplexingDefault", "", number(&Trevle::getMultiplexing), "1", 0},
        ReaderCase{"MultiplexingAbove", "MULTIPLEXING 33\n", number(&Trevle::getMultiplexing), "32", 0},
        ReaderCase{"MultiplexingBelow", "MULTIPLEXING 0\n", number(&Trevle::getMultiplexing), "1", 0},
        ReaderCase{"FileRetriesDefault", "", number(&Trevle::getFileRetries), "3", 0},
        ReaderCase{"FileRetries", "FILE_RETRIES 5\n", number(&Trevle::getFileRetries), "5", 0},
        ReaderCase{"TimestampsDefault", "", flag(&Trevle::isTimestamps), "false", 0},
        ReaderCase{"Timestamps", "TIMESTAMPS yes\n", flag(&Trevle::isTimestamps), "true", 0},
        ReaderCase{"TimestampsWord", "TIMESTAMPS x\n", flag(&Trevle::isTimestamps), "", 8327},
        ReaderCase{"OrdexBuffersDefault", "", number(&Trevle::getOrdexNumBuff), "2", 0},
        ReaderCase{"OrdexBuffersTop", "ORDEX_NUMBUFF 4294967295\n", number(&Trevle::getOrdexNumBuff), "4294967295", 0},
        ReaderCase{"OrdexBuffersAbove", "ORDEX_NUMBUFF 99999999999\n", number(&Trevle::getOrdexNumBuff), "4294967295",
                   0},
        ReaderCase{"BuffCopyDefault", "", text(&Trevle::getBuffCopy), "SIMPLE", 0},
        ReaderCase{"BuffCopy", "BUFFCOPY prevent\n", text(&Trevle::getBuffCopy), "PREVENT", 0},
        ReaderCase{"BuffCopyWord", "BUFFCOPY copy\n", text(&Trevle::getBuffCopy), "", 8327},
        ReaderCase{"ZarnBuffersDefault", "", number(&Trevle::getZarnNumBuff), "0", 0},
        ReaderCase{"ZarnBuffersAbove", "ZARN_NUMBUFF 4097\n", number(&Trevle::getZarnNumBuff), "4096", 0},
        ReaderCase{"SessionsDefault", "", sessions("MAX_SESSIONS"), "-1", 0},
        ReaderCase{"SessionsGiven", "MAX_ARCH_SESSIONS 8\n", sessions("MAX_ARCH_SESSIONS"), "8", 0},
        ReaderCase{"SessionsBelow", "MAX_CONTROL_SESSIONS 0\n", sessions("MAX_CONTROL_SESSIONS"), "1", 0},
        ReaderCase{"SessionsAbove", "MAX_BACK_SESSIONS 33\n", sessions("MAX_BACK_SESSIONS"), "32", 0},
        ReaderCase{"SessionsBeyondSignedSixtyFourBits", "MAX_SESSIONS 9223372036854775808\n", sessions("MAX_SESSIONS"),
                   "32", 0},
        ReaderCase{"RestoreSessions", "MAX_RESTORE_SESSIONS 2\n", sessions("MAX_RESTORE_SESSIONS"), "2", 0},
        ReaderCase{"NoSessionKeyword", "", sessions("RETRY"), "", 9206}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrevleProfileTest, WideRangesNeverTurnNegative)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "TCPWAIT 4294967295\nORDEX_NUMBUFF 9999999999\n");
    // Kept in uint32_t variables so that the values are compared the way callers hold them; a
    // signed type would show the top value as -1.
    const uint32_t wait = profile.getTcpWait();
    const uint32_t buffers = profile.getOrdexNumBuff();
    EXPECT_EQ(wait, 4294967295u);
    EXPECT_EQ(buffers, 4294967295u);
    // Just one warning is expected. 4294967295 is the top of the TCPWAIT range and still allowed,
    // while 9999999999 for ORDEX_NUMBUFF lies above its range and is lowered.
    ASSERT_EQ(mpLog->mWarnings.size(), 1u);
    EXPECT_NE(mpLog->mWarnings[0].find("ORDEX_NUMBUFF"), std::string::npos) << mpLog->mWarnings[0];
}

// The readers move a value into its range without raising, so the warning is the only sign the
// user gets. It has to name the keyword and the limit.
TEST_F(TrevleProfileTest, ValuesOutOfRangeWarnWithTheirRange)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "RETRY 101\nMULTIPLEXING 0\n");
    // The results are not needed; the calls are made for their warnings, which are expected in the
    // order of the calls.
    profile.getRetry();
    profile.getMultiplexing();
    ASSERT_EQ(mpLog->mWarnings.size(), 2u);
    EXPECT_NE(mpLog->mWarnings[0].find("RETRY"), std::string::npos) << mpLog->mWarnings[0];
    // The given value is 101, which does not contain "100", so this finds the limit and not the
    // echoed input.
    EXPECT_NE(mpLog->mWarnings[0].find("100"), std::string::npos) << mpLog->mWarnings[0];
    EXPECT_NE(mpLog->mWarnings[1].find("MULTIPLEXING"), std::string::npos) << mpLog->mWarnings[1];
}

// ---- validation ---------------------------------------------------------------------------------------

struct ValidateCase {
    const char* name;
    // Decides which group of checks runs: those for files, those for snapshots, or with 3 both.
    int32_t mode;
    std::string text;
    // The number validate() should raise, 0 when the profile is accepted.
    int32_t error;
    // Handed to the constructor as node name and used to fill %ORDEXNODE in CONFIG_FILE. It is
    // empty unless a case tests just that.
    std::string node = "";
};

void PrintTo(const ValidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleValidateTest : public TrevleProfileTest, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(TrevleValidateTest, ValidatesForTheMode)
{
    const ValidateCase& c = GetParam();
    writeFile("file.txt", "x\n");
    makeDirectory("dir");
    // Only NODE0003 gets a directory. The case with NODE0004 uses the same CONFIG_FILE line and
    // has to fail with 8364.
    makeDirectory("cfg/NODE0003");
    Trevle profile(c.mode, cstr(c.node));
    parseText(profile, expand(c.text));
    EXPECT_EQ(errorOf([&] { profile.validate(); }), c.error);
}

// The least that file mode accepts. Cases add one bad line to it, so an error can come only from
// that line.
const std::string kConfig = "CONFIG_FILE $DIR/file.txt\n";
// The same for volume mode. APPLICATION_TYPE is mandatory there too but comes from its default, so
// it needs no line here.
const std::string kSnapshot = "PLENK_DIR $DIR/dir\nPLENKD host\nMAX_SNAPSHOT_VERSIONS 3\n";

// Validation reads only what the mode uses. "MAX_SNAPSHOT_VERSIONS many" passes in file mode and
// is 8327 in volume mode; "SEGMENTSIZE 2 KB" is the other way round and fails in mode 3, which
// runs both. Not every bad value is found: "RETRY x" passes and is left to getRetry. A line "end"
// in small letters is stored as a keyword and refused as unknown, 8310.
INSTANTIATE_TEST_SUITE_P(
    Modes, TrevleValidateTest,
    ::testing::Values(
        ValidateCase{"FileMinimal", kFile, kConfig, 0}, ValidateCase{"FileWithoutConfig", kFile, "RETRY 1\n", 8307},
        ValidateCase{"FileConfigMissing", kFile, "CONFIG_FILE $DIR/none\n", 8345},
        ValidateCase{"FileConfigOfNode", kFile, "CONFIG_FILE $DIR/cfg/%ORDEXNODE/init.prf\n", 0, "NODE0003"},
        ValidateCase{"FileConfigOfMissingNode", kFile, "CONFIG_FILE $DIR/cfg/%ORDEXNODE/init.prf\n", 8364, "NODE0004"},
        ValidateCase{"FileNeedsNoSnapshotVersions", kFile, kConfig + "MAX_SNAPSHOT_VERSIONS many\n", 0},
        ValidateCase{"FileReadsTheApplicationType", kFile, kConfig + "APPLICATION_TYPE NOSUCHTYPE\n", 8327},
        ValidateCase{"FileBadTrace", kFile, kConfig + "TRACE COMMS\n", 8363},
        ValidateCase{"FileBadFrontend", kFile, kConfig + "FRONTEND $DIR/none\n", 8345},
        ValidateCase{"FileBadDaemon", kFile, kConfig + "DRAVIK a b c\n", 8311},
        ValidateCase{"FileBadSegment", kFile, kConfig + "SEGMENTSIZE 2 KB\n", 8327},
        ValidateCase{"FileBadIncremental", kFile, kConfig + "INCREMENTAL FULL\n", 8327},
        ValidateCase{"FileBadChannels", kFile, kConfig + "INCREMENTAL_CHANNELS x\n", 8368},
        ValidateCase{"FileBadStorageClientDir", kFile, kConfig + "BRVI_DIR $DIR/none\n", 8345},
        ValidateCase{"FileBadRetryLeftToItsReader", kFile, kConfig + "RETRY x\n", 0},
        ValidateCase{"FileUnknownKeyword", kFile, kConfig + "FOO 1\n", 8310},
        ValidateCase{"FileEndInLowerCase", kFile, kConfig + "end\n", 8310},
        ValidateCase{"VolumeMinimal", kVolume, kSnapshot, 0},
        ValidateCase{"VolumeWithoutPlenkDir", kVolume, "PLENKD host\nMAX_SNAPSHOT_VERSIONS 3\n", 8307},
        ValidateCase{"VolumeWithoutPlenkd", kVolume, "PLENK_DIR $DIR/dir\nMAX_SNAPSHOT_VERSIONS 3\n", 8307},
        ValidateCase{"VolumeWithoutVersions", kVolume, "PLENK_DIR $DIR/dir\nPLENKD host\n", 8307},
        ValidateCase{"VolumeBadVersions", kVolume, "PLENK_DIR $DIR/dir\nPLENKD host\nMAX_SNAPSHOT_VERSIONS many\n",
                     8327},
        ValidateCase{"VolumeBadBackupOption", kVolume, kSnapshot + "ZARN_BACKUP_FROM_SNAPSHOT MAYBE\n", 8603},
        ValidateCase{"VolumeBadFips", kVolume, kSnapshot + "VXC_FIPS_MODE x\n", 8330},
        ValidateCase{"VolumeBadTls", kVolume, kSnapshot + "ENFORCE_TLS12 x\n", 8354},
        ValidateCase{"VolumeBadPlenkd", kVolume, "PLENK_DIR $DIR/dir\nPLENKD a b c\nMAX_SNAPSHOT_VERSIONS 3\n", 8311},
        ValidateCase{"VolumeBadTimeout", kVolume, kSnapshot + "TIMEOUT_FLASH 0\n", 8327},
        ValidateCase{"VolumeNeedsNoConfig", kVolume, kSnapshot + "SEGMENTSIZE 2 KB\n", 0},
        ValidateCase{"BothModesTestBoth", 3, kConfig + kSnapshot + "SEGMENTSIZE 2 KB\n", 8327},
        ValidateCase{"BothMinimal", 3, kConfig + kSnapshot, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- several server sections ---------------------------------------------------------------------------

const std::string kServers =
    "SERVER srv1\nTCP_ADDRESS hosta\nBRARCHIVEMGTCLASS a\nBRBACKUPMGTCLASS b\n"
    "SERVER srv2\nBRARCHIVEMGTCLASS a\nBRBACKUPMGTCLASS b\n"
    "SERVER srv1\nTCP_ADDRESS hostc\nBRARCHIVEMGTCLASS a\nBRBACKUPMGTCLASS b\n";

struct LogServerCase {
    const char* name;
    // The LOG_SERVER line with its line end, or empty for a profile without one.
    std::string line;
    int32_t error;
    // The expected name. Empty means that getLogServer should return false.
    std::string server;
    // The expected level: 1 for detail, 2 for warn, 3 for error. It is 2 when the line names none.
    int32_t level;
};

void PrintTo(const LogServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleLogServerTest : public TrevleProfileTest, public ::testing::WithParamInterface<LogServerCase> {};

// Looks up the name of a LOG_SERVER line among three sections, two of which are called srv1 and
// differ by address.
TEST_P(TrevleLogServerTest, ResolvesAgainstTheSections)
{
    const LogServerCase& c = GetParam();
    Trevle profile(kFile, QEL_CString());
    // The line has to come before the sections; after a SERVER line it would be routed into that
    // section, and the profile would have no LOG_SERVER.
    parseText(profile, c.line + kServers);
    QEL_CString server;
    int32_t level = 0;
    bool set = false;
    // Server and level are output arguments, the return value tells whether a log server is set at
    // all. For an absent line all three keep their initial values: false, empty and 0.
    EXPECT_EQ(errorOf([&] { set = profile.getLogServer(server, level); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(set, !c.server.empty());
        EXPECT_EQ(str(server), c.server);
        EXPECT_EQ(level, c.level);
    }
}

// A bare name is put in capitals and completed with the address of the first section of that name,
// so "srv1" gives "SRV1@hosta" and never hostc. A name with an address is given back as written,
// but the pair must exist: "srv1@hostb" and "srv2@hosta", whose section has no address, both end
// in 8365.
INSTANTIATE_TEST_SUITE_P(
    Lines, TrevleLogServerTest,
    ::testing::Values(LogServerCase{"Absent", "", 0, "", 0},
                      LogServerCase{"FirstSectionOfTheName", "LOG_SERVER srv1\n", 0, "SRV1@hosta", 2},
                      LogServerCase{"WithAddressAsWritten", "LOG_SERVER srv1@hostc detail\n", 0, "srv1@hostc", 1},
                      LogServerCase{"SectionWithoutAddress", "LOG_SERVER Srv2 error\n", 0, "SRV2", 3},
                      LogServerCase{"Warn", "LOG_SERVER srv2 warn\n", 0, "SRV2", 2},
                      LogServerCase{"OtherAddress", "LOG_SERVER srv1@hostb\n", 8365, "", 0},
                      LogServerCase{"AddressOfASectionWithout", "LOG_SERVER srv2@hosta\n", 8365, "", 0},
                      LogServerCase{"UnknownServer", "LOG_SERVER srv9\n", 8365, "", 0},
                      LogServerCase{"UnknownLevel", "LOG_SERVER srv2 loud\n", 8327, "", 0},
                      LogServerCase{"NoValue", "LOG_SERVER\n", 8309, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrevleProfileTest, UnknownLevelNamesServerAndWord)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "LOG_SERVER srv2 loud\n" + kServers);
    QEL_CString server;
    int32_t level = 0;
    const std::string text = snaptest::errorTextOf([&] { profile.getLogServer(server, level); });
    // Server and word appear in capitals in the message, although the file has them in small
    // letters.
    EXPECT_NE(text.find("SRV2 LOUD"), std::string::npos) << text;
}

struct DuplicateCase {
    const char* name;
    std::string text;
    int32_t error;
};

void PrintTo(const DuplicateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrevleServerCheckTest : public TrevleProfileTest, public ::testing::WithParamInterface<DuplicateCase> {};

// checkServerSections is called directly on the parsed profile, because the duplicate is a matter
// between sections and no single section can see it.
TEST_P(TrevleServerCheckTest, RefusesAServerDescribedTwice)
{
    const DuplicateCase& c = GetParam();
    Trevle profile(kFile, QEL_CString());
    parseText(profile, c.text);
    EXPECT_EQ(errorOf([&] { profile.checkServerSections(); }), c.error);
}

// Two sections clash when name and address agree, the name without regard to case: "a" and "A"
// without addresses give 1017. An address makes a difference even against none, so "a" with
// address h beside a plain "a" is accepted, and so is kServers with its two srv1 on different
// hosts.
INSTANTIATE_TEST_SUITE_P(
    Sections, TrevleServerCheckTest,
    ::testing::Values(DuplicateCase{"None", "RETRY 1\n", 0}, DuplicateCase{"SameNameOtherAddresses", kServers, 0},
                      DuplicateCase{"SameNameWithoutAddress", "SERVER a\nSERVER b\nSERVER A\n", 1017},
                      DuplicateCase{"SameNameAndAddress", "SERVER a\nTCP_ADDRESS h\nSERVER a\nTCP_ADDRESS h\n", 1017},
                      DuplicateCase{"OneWithAddressOneWithout", "SERVER a\nTCP_ADDRESS h\nSERVER a\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards against values leaking from one section into the next: the second section has no
// TCP_ADDRESS and must not show the one of the first.
TEST_F(TrevleProfileTest, EachSectionFillsItsOwnEntry)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, kServers);
    std::vector<std::string> names;
    for (QEL_TrevleServerProfile* section : profile.serverProfiles()) {
        // The address is asked for only where one is set; the case of a section without it is
        // shown as an empty part after the "@".
        names.push_back(str(section->getServerName()) + "@" +
                        (section->hasTcpAddress() ? str(section->getTcpAddress()) : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SRV1@hosta", "SRV2@", "SRV1@hostc"}));
}

// ---- written and serialised forms ---------------------------------------------------------------------

TEST_F(TrevleProfileTest, WrittenFormReadsBackWithItsSections)
{
    Trevle profile(kFile, QEL_CString());
    // 4294967295 is chosen for TCPWAIT because it would come back changed if the written form went
    // through a signed 32-bit number.
    parseText(profile, expand("CONFIG_FILE $DIR/x.prf\nRETRY 4\nTCPWAIT 4294967295\n") + kServers);
    const std::string path = mDirectory + "/written.prf";
    {
        // The inner block destroys the file object before the parser opens the same path, so that
        // nothing is left in a buffer when the file is read back.
        QEL_File out(cstr(path), "wb");
        // A file-mode profile lists the snapshot version limit as mandatory
        // too, so its written form ends with that warning.
        EXPECT_EQ(errorOf([&] { profile.writeProfile(out, 3, {}); }), 9202);
    }
    Trevle read(kFile, QEL_CString());
    QEL_Profile::StandardParser parser(cstr(path));
    parser.parse(read);
    EXPECT_EQ(str(read.getSingleProperty("RETRY", true)), "4");
    EXPECT_EQ(read.getTcpWait(), 4294967295u);
    // ASSERT, because the lines after it index the list up to element 2.
    ASSERT_EQ(read.serverProfiles().size(), 3u);
    EXPECT_EQ(str(read.serverProfiles()[2]->getTcpAddress()), "hostc");
    EXPECT_EQ(str(read.serverProfiles()[1]->getSingleProperty("BRBACKUPMGTCLASS", true)), "b");
}

// The values of the profile itself, then of each server section in order.
std::vector<std::map<std::string, std::vector<std::string>>> contents(const Trevle& profile)
{
    std::vector<std::map<std::string, std::vector<std::string>>> result;
    // Takes the base type, so one lambda handles the profile and its sections. The value lists are
    // kept whole and in order, which makes repeated keywords and empty values count in the
    // comparison. Defaults do not appear, since getValues() leaves them out.
    auto add = [&](const QEL_Profile& part) {
        std::map<std::string, std::vector<std::string>> values;
        for (const auto& [keyword, list] : part.getValues()) {
            values[str(keyword)] = strs(list);
        }
        result.push_back(values);
    };
    add(profile);
    for (const QEL_TrevleServerProfile* section : profile.serverProfiles()) {
        add(*section);
    }
    return result;
}

// Borrows ReaderCase for its name and text columns and gives result another meaning in the tests
// built on it; reader and error are not used there.
class TrevleRoundTripTest : public TrevleProfileTest, public ::testing::WithParamInterface<ReaderCase> {
protected:
    // The written form of the profile (mask 7), and whether writing ended in
    // VQM9202E.
    std::string written(Trevle& profile, bool& warned)
    {
        const std::string path = mDirectory + "/written.prf";
        {
            // The block ends the life of the file object before the stream below reads the path.
            QEL_File out(cstr(path), "wb");
            warned = errorOf([&] { profile.writeProfile(out, 7, {}); }) == 9202;
        }
        // Opened in binary mode so that the text arrives byte for byte, without any change to its
        // line ends.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Put in front of each case text because CONFIG_FILE is the one mandatory keyword in file mode.
// The test creates the file it names, or validate() would end in 8345.
const std::string kConfigLine = "CONFIG_FILE $DIR/config.prf\n";

// Profiles that pass validation, written and read back: the profile and
// every section hold the same values as before. The result column is the
// number of server sections.
TEST_P(TrevleRoundTripTest, WrittenFormReadsBackTheSame)
{
    const ReaderCase& c = GetParam();
    writeFile("config.prf", "x");
    Trevle profile(kFile, QEL_CString());
    parseText(profile, expand(kConfigLine + c.text));
    EXPECT_EQ(errorOf([&] { profile.validate(); }), 0);
    // Each section is validated on its own, so that the round trip starts from content that both
    // classes accept.
    for (QEL_TrevleServerProfile* section : profile.serverProfiles()) {
        EXPECT_EQ(errorOf([&] { section->validate(); }), 0);
    }
    bool warned = false;
    const std::string text = written(profile, warned);
    Trevle read(kFile, QEL_CString());
    parseText(read, text, "readback.prf");
    // Compares the original with the copy read back, keyword by keyword and value by value. The
    // written text is added to the message, because the cause of a difference is usually visible
    // there.
    EXPECT_EQ(contents(read), contents(profile)) << text;
    EXPECT_EQ(std::to_string(read.serverProfiles().size()), c.result) << text;
}

// These are contents a careless writer would lose or change. An empty value has to be written as a
// quoted pair or it vanishes; blanks, "#", quotes and backslashes need quoting or escaping, since
// the reader gives them a meaning. A SERVER line without a name still opens a section, so that
// case counts 2, and its keywords must not slip into section "a". "server x" in small letters must
// not be written as a SERVER line, which would open a section that was not there before.
INSTANTIATE_TEST_SUITE_P(
    Written, TrevleRoundTripTest,
    ::testing::Values(
        ReaderCase{"EmptyValue", "INCREMENTAL_BACKUP_OPTIONS \"\"\n", {}, "0", 0},
        ReaderCase{"EmptyValuesAmongOthers", "INCREMENTAL_BACKUP_OPTIONS a \"\" b \"\"\n", {}, "0", 0},
        ReaderCase{"CharactersTheReaderGivesAMeaning",
                   "INCREMENTAL_BACKUP_OPTIONS \"a b\" \"#x\" q\\\"uote back\\\\slash \"t\tab\"\n",
                   {},
                   "0",
                   0},
        ReaderCase{"KeywordGivenTwice", "INCREMENTAL_LEVEL 0 USE_AT SUN\nINCREMENTAL_LEVEL 1 USE_AT MON\n", {}, "0", 0},
        ReaderCase{"UnnamedServerKeepsItsKeywords",
                   "SERVER a\nBRARCHIVEMGTCLASS x\nSERVER\nBRBACKUPMGTCLASS y\nSESSIONS 2\n",
                   {},
                   "2",
                   0},
        ReaderCase{"UnnamedServerFirst", "SERVER\nTCP_ADDRESS h\n", {}, "1", 0},
        ReaderCase{
            "KeywordWithoutValueOrDefault", "INCREMENTAL_CATALOG_USER\nSERVER a\nBRARCHIVEMGTCLASS\n", {}, "1", 0},
        ReaderCase{"LowerCaseServerIsAKeywordOfTheProfile", "server x\nRETRY 2\n", {}, "0", 0},
        ReaderCase{"LowerCaseServerWithoutName", "server\nRETRY 2\n", {}, "0", 0},
        ReaderCase{"LowerCaseServerInsideASection", "SERVER a\nserver b\nserver\nSESSIONS 3\n", {}, "1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Values no profile file can hold (they come from a program or a peer): the
// written form leaves them out with a warning line and ends in VQM9202E, so
// a line end inside a value cannot inject a line of its own.
class TrevleUnwritableTest : public TrevleRoundTripTest {};

TEST_P(TrevleUnwritableTest, ValueWithAControlCharacterIsNotWritten)
{
    const ReaderCase& c = GetParam();
    Trevle profile(kFile, QEL_CString());
    // Set directly on the object, because a file could not deliver it: a line feed inside the
    // value would end the line. It is added before the SERVER line is parsed, so it belongs to the
    // profile.
    profile.addValue("INCREMENTAL_BACKUP_OPTIONS", cstr(c.text));
    parseText(profile, "RETRY 2\nSERVER a\nBRARCHIVEMGTCLASS x\n");
    bool warned = false;
    const std::string text = written(profile, warned);
    // The value left out must not go unnoticed: the writer still raises 9202, although the file is
    // complete apart from it.
    EXPECT_TRUE(warned);
    EXPECT_NE(text.find("# INCREMENTAL_BACKUP_OPTIONS !!! WARNING: A VALUE HOLDS A CONTROL CHARACTER AND IS NOT "
                        "WRITTEN !!!\n"),
              std::string::npos)
        << text;
    Trevle read(kFile, QEL_CString());
    parseText(read, text, "readback.prf");
    // If "k" and "END" were written as they are, END would stand on a line of its own. The profile
    // read back would then be ended, and RETRY and the section behind that line would be lost; the
    // checks below look for just these effects.
    EXPECT_FALSE(read.hasProperty("END"));
    EXPECT_FALSE(read.isEnded());
    EXPECT_FALSE(read.getValues().count("INCREMENTAL_BACKUP_OPTIONS"));
    EXPECT_EQ(str(read.getSingleProperty("RETRY", true)), "2");
    ASSERT_EQ(read.serverProfiles().size(), 1u) << text;
    EXPECT_EQ(str(read.serverProfiles()[0]->getSingleProperty("BRARCHIVEMGTCLASS", true)), "x");
}

// Only the text column is used here. It holds the raw value and not a profile line, so nothing in
// it is quoted or expanded. The three cases put the control character in the middle, at the end
// and at the start of the value.
INSTANTIATE_TEST_SUITE_P(Values, TrevleUnwritableTest,
                         ::testing::Values(ReaderCase{"LineFeedBeforeEnd", "k\nEND", {}, "", 0},
                                           ReaderCase{"CarriageReturnAtTheEnd", "v\r", {}, "", 0},
                                           ReaderCase{"EscapeCharacter", "\x1b[0m", {}, "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The missing mandatory CONFIG_FILE is reported only after everything has been written. Raising at
// the first gap would leave a file without its server sections.
TEST_F(TrevleProfileTest, SectionsAreWrittenAlsoWhenAValueIsMissing)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "RETRY 4\nSERVER srv1\nBRARCHIVEMGTCLASS a\n");
    const std::string path = mDirectory + "/written.prf";
    int32_t error = 0;
    {
        QEL_File out(cstr(path), "wb");
        // The number is kept and compared after the block, when the file object is gone and the
        // text can be read.
        error = errorOf([&] { profile.writeProfile(out, 3, {}); });
    }
    EXPECT_EQ(error, 9202);
    std::ifstream in(path);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named written instead of a string.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("CONFIG_FILE !!! WARNING: MANDATORY PARAMETER HAS NO VALUE SET !!!"), std::string::npos)
        << written;
    // The written form keeps srv1 in small letters as it was read, although getServerName gives it
    // in capitals.
    EXPECT_NE(written.find("SERVER srv1\n"), std::string::npos) << written;
    EXPECT_NE(written.find("BRARCHIVEMGTCLASS a\n"), std::string::npos) << written;
}

// The writer asks mayGiveValueString before it asks for the text of a
// keyword the profile does not hold, and writes the bare comment line when
// the answer is no: a class whose getValueString derives a value for an
// unset keyword, but answers no for it, would lose that value from the
// written form.
struct UnsetKeywordCase {
    const char* name;
    // A factory and not a finished object: the profile is built inside the test, after SetUp has
    // emptied the environment, and each case gets a new one. An object made while the table is set
    // up would take its defaults from the machine's variables.
    std::function<std::unique_ptr<QEL_Profile>()> make;
};

void PrintTo(const UnsetKeywordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds a plain client profile for one application type. The type is set as a value, so it
// replaces the default SAP_ORACLE and decides which keywords and derived values the profile
// offers.
std::unique_ptr<QEL_Profile> clientOf(const char* applicationType)
{
    auto client = std::make_unique<QEL_VexpointProfileClient>(1, -1);
    client->setValue("APPLICATION_TYPE", applicationType);
    return client;
}

class UnsetKeywordTest : public TrevleProfileTest, public ::testing::WithParamInterface<UnsetKeywordCase> {};

// Checks one direction only. Where mayGiveValueString says no for an unset keyword, getValueString
// has to raise; where it says yes, either outcome is allowed, as the name says "may". Too many yes
// answers cost the writer a needless call, but a wrong no loses a value.
TEST_P(UnsetKeywordTest, NoValueStringOnlyWhereGettingItRaises)
{
    std::unique_ptr<QEL_Profile> profile = GetParam().make();
    // The names come from the lists and from the descriptors, because neither source is complete:
    // TRACE has no descriptor, and END is in no list. The set removes those that are in both.
    std::set<std::string> keywords;
    for (const std::string& name : strs(profile->getPropertyNames(7, 1))) {
        keywords.insert(name);
    }
    for (const auto& entry : profile->getParameterDescriptors()) {
        keywords.insert(str(entry.first));
    }
    int32_t unset = 0;
    for (const std::string& keyword : keywords) {
        // Skips the keywords that are set and those the class announces a value for. What remains
        // are the plain noes that have to be proved.
        if (profile->getValues().count(cstr(keyword)) != 0 || profile->mayGiveValueString(cstr(keyword))) {
            continue;
        }
        ++unset;
        bool derived = false;
        EXPECT_THROW(profile->getValueString(cstr(keyword), 0, &derived), QEL_Exception) << keyword;
    }
    // Without this the test would pass if mayGiveValueString answered yes to everything and the
    // loop checked nothing.
    EXPECT_GT(unset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, UnsetKeywordTest,
    ::testing::Values(UnsetKeywordCase{"TrevleFileMode", [] { return std::make_unique<Trevle>(kFile, QEL_CString()); }},
                      UnsetKeywordCase{"TrevleVolumeMode",
                                       [] { return std::make_unique<Trevle>(kVolume, QEL_CString()); }},
                      UnsetKeywordCase{"ServerSection", [] { return std::make_unique<QEL_TrevleServerProfile>(); }},
                      UnsetKeywordCase{"ClientSapOracle", [] { return clientOf("SAP_ORACLE"); }},
                      UnsetKeywordCase{"ClientSapHana", [] { return clientOf("SAP_HANA"); }},
                      UnsetKeywordCase{"ClientOracle", [] { return clientOf("ORACLE"); }},
                      UnsetKeywordCase{"ClientGeneric", [] { return clientOf("GENERIC"); }},
                      UnsetKeywordCase{"ClientVmware", [] { return clientOf("VMWARE"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrevleProfileTest, CopyAndReadBackKeepModeFlagsNodeAndSections)
{
    Trevle profile(kVolume, "NODE0002");
    // END is the last line, so the ended flag is true and can be seen to survive the copy as well.
    parseText(profile, "RETRY 4\n" + kServers + "END\n");
    QEL_OnlyPointer<Trevle> copy(profile.clone());
    // roundTrip writes the profile and reads it back as a general serialisable object. release()
    // hands that object over to the new pointer, and castToTrevleProfile passes it on as the
    // profile type, so it has one owner at a time.
    QEL_OnlyPointer<Trevle> read =
        Trevle::castToTrevleProfile(QEL_OnlyPointer<QEL_Serializable>(proftest::roundTrip(profile).release()));
    // The clone and the object read back have to meet the same expectations, so that a field added
    // to the class but forgotten in one of the two ways is noticed.
    for (Trevle* other : {copy.get(), read.get()}) {
        EXPECT_EQ(other->getInterfaceMode(), kVolume);
        EXPECT_EQ(str(other->getOrdexNodeName()), "NODE0002");
        EXPECT_TRUE(other->isEnded());
        EXPECT_TRUE(other->hasServerSections());
        ASSERT_EQ(other->serverProfiles().size(), 3u);
        EXPECT_EQ(str(other->serverProfiles()[2]->getTcpAddress()), "hostc");
        EXPECT_EQ(str(other->getSingleProperty("RETRY", true)), "4");
        // The text does not set this keyword; the value comes from the defaults, which must be
        // carried along too.
        EXPECT_EQ(str(other->getSingleProperty("APPLICATION_TYPE", true)), "SAP_ORACLE");
        // Different addresses prove that the sections were copied and not shared. With shared ones
        // a change to the copy would show in the original.
        EXPECT_NE(other->serverProfiles()[0], profile.serverProfiles()[0]);
    }
    EXPECT_TRUE(read->equals(profile));
}

// A profile sends new keywords to the section opened last. The copy needs to point to its own last
// section; if it kept the pointer of the original, SESSIONS would land there, and the last check
// would fail.
TEST_F(TrevleProfileTest, CopyTakesLaterLinesIntoItsLastSection)
{
    Trevle profile(kFile, QEL_CString());
    parseText(profile, "SERVER a\n");
    QEL_OnlyPointer<Trevle> copy(profile.clone());
    copy->setParameter("SESSIONS", {"2"});
    EXPECT_TRUE(copy->serverProfiles()[0]->hasProperty("SESSIONS"));
    EXPECT_FALSE(profile.serverProfiles()[0]->hasProperty("SESSIONS"));
}

// ---- the sample profile of the documentation ---------------------------------------------------

std::string sampleProfilePath()
{
    return std::string(KORVANE_SOURCE_DIR) + "/docs/sample-profile.txt";
}

// Ties the documentation to the code in two steps: each keyword the classes list needs an
// explained line in the sample, and the sample itself has to parse and validate. A new keyword in
// either class fails here until the sample describes it.
TEST_F(TrevleProfileTest, SampleProfileExplainsEveryKeywordAndValidates)
{
    std::ifstream in(sampleProfilePath());
    ASSERT_TRUE(in.good()) << sampleProfilePath();
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    Trevle profile(kFile, QEL_CString());
    std::vector<std::string> keywords = names(profile, 7);
    for (const std::string& name : strs(QEL_TrevleServerProfile().getPropertyNames(7, 0))) {
        keywords.push_back(name);
    }
    // Added by hand, since END is not part of the keyword lists.
    keywords.push_back("END");
    for (const std::string& keyword : keywords) {
        int32_t explained = 0;
        for (const std::string& line : lines) {
            // rfind with position 0 looks at the first character only. A line that begins with "#"
            // is a keyword commented out, and its name starts at index 1; it must follow the "#"
            // directly, so "#RETRY 3 # text" counts and "# RETRY" does not.
            const size_t start = line.rfind('#', 0) == 0 ? 1 : 0;
            // The character after the name has to end the word. Without this check the line for
            // TRACEFILE would also count as the explanation of TRACE. The " # " later in the line
            // marks the explanation itself.
            if (line.compare(start, keyword.size(), keyword) == 0 &&
                (line.size() == start + keyword.size() || line[start + keyword.size()] == ' ') &&
                line.find(" # ", start) != std::string::npos) {
                ++explained;
            }
        }
        // SERVER stands once as a profile keyword and once as the section's.
        EXPECT_GE(explained, 1) << keyword;
    }

    QEL_Profile::StandardParser parser(cstr(sampleProfilePath()));
    parser.parse(profile);
    // validate() wants the file of CONFIG_FILE to exist, so a file in the test directory takes its
    // place. This has to follow the parse, because it replaces the value the sample brought in.
    profile.replaceParameter("CONFIG_FILE", {cstr(writeFile("initDEMO.sap", "x\n"))});
    EXPECT_EQ(errorOf([&] { profile.validate(); }), 0);
    EXPECT_TRUE(profile.isEnded());
    ASSERT_EQ(profile.serverProfiles().size(), 1u);
    EXPECT_EQ(errorOf([&] { profile.checkServerSections(); }), 0);
    EXPECT_EQ(str(profile.serverProfiles()[0]->getServerName()), "DEMO_SERVER");
    EXPECT_EQ(errorOf([&] { profile.serverProfiles()[0]->validate(); }), 0);
    // 131072 is 32 pages of 4096, so rounding leaves it as it is; the default of 32768 would mean
    // that the BUFFSIZE line of the sample was not read.
    EXPECT_EQ(profile.getBuffSize(4096), 131072u);
    EXPECT_EQ(str(profile.getDravikPort("57323")), "57323");
}

TEST_F(TrevleProfileTest, ClassTestsAndAssignment)
{
    Trevle profile(kFile, QEL_CString());
    QEL_VexpointProfileClient client(1, -1);
    // The check gives back the same pointer, so it can be used inside an expression. A client
    // profile is refused although it is the base class: what counts is the class of the object
    // itself.
    EXPECT_EQ(Trevle::assertClass(&profile), &profile);
    EXPECT_THROW(Trevle::assertClass(&client), QEL_IllegalParameterException);
    // An empty pointer passes through the cast as an empty pointer and raises nothing.
    EXPECT_EQ(Trevle::castToTrevleProfile(QEL_OnlyPointer<QEL_Serializable>()).get(), nullptr);
    // The names of the base classes are accepted too, not only the name of the class itself.
    EXPECT_TRUE(profile.isInstanceOf(QEL_WString("QEL_VexpointProfileClient")));
    EXPECT_TRUE(profile.isInstanceOf(QEL_WString("QEL_Profile")));
    Trevle other(kFile, QEL_CString());
    // Assigning one profile to another is refused at run time; a copy is made with clone()
    // instead.
    EXPECT_THROW(other = profile, QEL_IllegalAccessException);
    // Through the reference the operator gets its own object as argument. That case has to be told
    // apart by address and let through, since nothing would change.
    Trevle& self = other;
    EXPECT_NO_THROW(other = self);
}

}  // namespace
