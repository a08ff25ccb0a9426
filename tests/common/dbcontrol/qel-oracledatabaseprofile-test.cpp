// The Oracle parameter-file profile: reading Oracle's syntax, prefixes,
// values written back, the typed getters and the SID rewriting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-file.h"
#include "library/base/qel-temporaryfile.h"
#include "common/dbcontrol/oraclectl-test-support.h"
#include "common/dbcontrol/qel-oracledatabaseprofile.h"

namespace {

using dbtest::catchException;
using dbtest::Caught;
using dbtest::items;
using dbtest::str;
using P = QEL_OracleDatabaseProfile;

// Writes small parameter files to a temporary directory, parses them and checks what the profile
// then holds, returns and writes back. In the fixture, parse() turns text into a new profile,
// save() turns a profile back into text, and stored() flattens it into lines that can be compared.
// Tables of cases drive the parsing, the errors and the comment removal; single tests cover
// getters, setters and rewriting. The last two tests call the class without a file.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        // mkdtemp writes the unique name over the X characters, so this has to be a modifiable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/korvane-initora-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    // The file's text parsed into a profile of the instance.
    std::unique_ptr<P> parse(const std::string& text, const char* instance = "")
    {
        std::string path = mDir + "/init.ora";
        dbtest::writeFile(path, text);
        auto profile = std::make_unique<P>(instance);
        P::Parser parser(path.c_str());
        parser.parse(*profile);
        return profile;
    }
    std::string save(P& profile)
    {
        std::string path = mDir + "/saved.ora";
        {
            // The block ends the file object's life before readFile opens the same path, so
            // nothing is read while the writer still exists.
            QEL_File file(path.c_str(), "w");
            profile.saveProfile(file);
        }
        return dbtest::readFile(path);
    }
    // name -> values of each stored keyword, markers shown as "|".
    static std::vector<std::string> stored(const P& profile)
    {
        std::vector<std::string> result;
        for (const auto& [name, values] : profile.getValues()) {
            std::string line = str(name) + ":";
            for (const QEL_CString& value : values) {
                // The blank goes before a value, so a name without values gives just
                // "CONTROL_FILES:", and a value's own trailing blank stays visible.
                line += ' ';
                // The marker separates occurrences of a name, not the values of one list:
                // processes=100 and then processes=200 give "PROCESSES: 100 | 200".
                line += QEL_Profile::isUndefinedValue(value) ? std::string("|") : str(value);
            }
            result.push_back(line);
        }
        return result;
    }
    std::string mDir;
};

struct ParseCase {
    const char* name;
    const char* text;
    std::vector<std::string> stored;
};

// gtest finds this overload through the argument's type, so it must stay in the struct's
// namespace; without it a failure would print raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one of ProfileTest.
class ParameterFileParse : public ProfileTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParameterFileParse, StoresNamesWithTheirValues)
{
    EXPECT_EQ(stored(*parse(GetParam().text)), GetParam().stored);
}

// Control file values lose their quotes and become separate values, while other parameters keep
// their text, quotes included. A continued line is joined with one blank, and the backslash stays
// in the value. The bare "CONTROL_FILES:" is expected where the text names no control files,
// because the profile holds that name even without values. The lambda makes test names from the
// case names, so these must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterFileParse,
    ::testing::Values(
        ParseCase{"QuotedListAndComment",
                  "*.control_files='/a.ctl','/b.ctl'\n#comment\n",
                  {"*.CONTROL_FILES: /a.ctl /b.ctl"}},
        ParseCase{"ListOverTwoLines", "control_files=('/a.ctl',\n'/b.ctl')\n", {"CONTROL_FILES: /a.ctl /b.ctl"}},
        ParseCase{"ContinuationKeepsPrefixAndLastParameter",
                  "*.db_name=ORCL\n*.log_archive_format='%t_%s' \\\n'_%r.arc'\nORCL.undo_tablespace=UNDO\n"
                  "*.audit_file_dest='/adump'\n",
                  {"*.AUDIT_FILE_DEST: '/adump'", "*.DB_NAME: ORCL", "*.LOG_ARCHIVE_FORMAT: '%t_%s' \\ '_%r.arc'",
                   "CONTROL_FILES:", "ORCL.UNDO_TABLESPACE: UNDO"}},
        ParseCase{"PendingNameBeforeANewAssignmentLosesItsPrefix",
                  "*.x=a\\\n*.db_name=ORCL\n",
                  {"*.DB_NAME: ORCL", "CONTROL_FILES:", "X: a\\"}},
        ParseCase{"OpenContinuationAtTheEndIsKept",
                  "*.db_name=ORCL\n*.x=a\\\n",
                  {"*.DB_NAME: ORCL", "*.X: a\\", "CONTROL_FILES:"}},
        ParseCase{"RepeatedNameKeepsOccurrences",
                  "processes=100\nprocesses=200\n",
                  {"CONTROL_FILES:", "PROCESSES: 100 | 200"}},
        ParseCase{"CommentAfterValue",
                  "db_name=ORCL # the name\nx='a#b'\n",
                  {"CONTROL_FILES:", "DB_NAME: ORCL ", "X: 'a#b'"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, ControlFileListReadsBackAsOracleText)
{
    std::unique_ptr<P> profile = parse("control_files=('/a.ctl',\n'/b.ctl')\n");
    EXPECT_EQ(str(profile->getValueText("control_files", 0)), "(/a.ctl, /b.ctl)");
    EXPECT_EQ(items(profile->getControlFiles()), (std::vector<std::string>{"/a.ctl", "/b.ctl"}));
}

TEST_F(ProfileTest, SavedFileParsesBackToTheSameProfile)
{
    std::unique_ptr<P> first = parse(
        "*.control_files='/u01/c1.ctl','/u02/c2.ctl'\n*.db_name='ORCL'\nORCL.instance_number=1\n"
        "*.log_archive_dest_1='LOCATION=/arch mandatory'\n*.dispatchers='(PROTOCOL=TCP) (SERVICE=x)'\n");
    std::string text = save(*first);
    EXPECT_NE(text.find("*.CONTROL_FILES = (/u01/c1.ctl, /u02/c2.ctl)\n"), std::string::npos) << text;
    std::unique_ptr<P> second = parse(text);
    EXPECT_EQ(stored(*second), stored(*first));
    EXPECT_EQ(save(*second), text);
}

TEST_F(ProfileTest, InstanceValueWinsOverTheGeneralOne)
{
    // The instance's line stands first, so "Own" must come from the prefix; if later lines simply
    // replaced earlier ones, the answer would be "General".
    const char* text = "ORCL.db_name=Own\n*.db_name=General\n";
    EXPECT_EQ(str(parse(text, "ORCL")->getDbName()), "Own");
    EXPECT_EQ(str(parse(text, "")->getDbName()), "General");
    // The instance name is matched in its exact case, so "orcl" misses the ORCL. line and falls
    // back to the "*." one.
    EXPECT_EQ(str(parse(text, "orcl")->getDbName()), "General");
    EXPECT_EQ(str(parse("x=1\n", "ORCL")->getDbName()), "");
}

TEST_F(ProfileTest, GettersArchiveAndOnlineLogDestinations)
{
    // Declared outside the lambda to outlive it. It stays null if the parse throws, and the ASSERT
    // below then stops the test before it is used.
    std::unique_ptr<P> profile;
    Caught parsed = catchException([&] {
        profile = parse(
            "*.log_archive_dest='/arch0'\n"
            "*.log_archive_dest_1='LOCATION=/arch1 VALID_FOR=(ALL_LOGFILES,ALL_ROLES)'\n"
            "*.log_archive_dest_2='LOCATION=USE_DB_RECOVERY_FILE_DEST'\n"
            "*.log_archive_dest_3='SERVICE=standby'\n"
            "*.db_create_online_log_dest_2='/olog2'\n"
            "*.user_dump_dest=\"/udump\"\n*.cluster_database=true\n");
    });
    ASSERT_EQ(parsed.number, 0) << parsed.text;
    // Two of the four entries count: the location is reduced to its path, while the recovery area
    // keyword and the SERVICE= destination name no directory and are left out.
    EXPECT_EQ(items(profile->getArchiveDests()), (std::vector<std::string>{"/arch0", "/arch1"}));
    // Number 2 is found without a number 1, so a gap in the numbering does not end the search.
    EXPECT_EQ(items(profile->getOnlineLogDests()), (std::vector<std::string>{"/olog2"}));
    EXPECT_EQ(str(profile->getUserDumpDest()), "/udump");
    EXPECT_EQ(str(profile->getCoreDumpDest()), "");
    EXPECT_TRUE(profile->isClusterDatabase());
    profile->setClusterDatabase(false);
    EXPECT_FALSE(profile->isClusterDatabase());
    // The file named no control files: the empty name is left out.
    std::string saved = save(*profile);
    EXPECT_NE(saved.find("*.CLUSTER_DATABASE = FALSE\n"), std::string::npos);
    EXPECT_EQ(saved.find("CONTROL_FILES"), std::string::npos);
}

TEST_F(ProfileTest, SettersReplaceThroughThePrefix)
{
    std::unique_ptr<P> profile = parse("*.control_files='/old.ctl'\n*.db_name=A\n");
    // The setters are given no prefix, yet the values land under the "*." names, so no second,
    // unprefixed entry appears beside the old one.
    profile->setControlFiles(QEL_Profile::ValueList{"/new1.ctl", "/new 2.ctl"});
    profile->setDbName("B");
    profile->setDbUniqueName("B_SITE");
    EXPECT_EQ(stored(*profile), (std::vector<std::string>{"*.CONTROL_FILES: /new1.ctl /new 2.ctl", "*.DB_NAME: B",
                                                          "*.DB_UNIQUE_NAME: B_SITE"}));
    EXPECT_EQ(str(profile->getValueText("CONTROL_FILES", 0)), "(/new1.ctl, '/new 2.ctl')");
}

struct FailCase {
    const char* name;
    // A std::string, because some texts contain a zero byte, and text passed as a char pointer
    // would end there.
    std::string text;
    int32_t number;
};

void PrintTo(const FailCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParameterFileErrors : public ProfileTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ParameterFileErrors, StopTheParse)
{
    Caught caught = catchException([&] { parse(GetParam().text); });
    EXPECT_EQ(caught.number, GetParam().number);
}

// The explicit lengths keep the zero bytes in the strings; the one starting with "x = a" is twelve
// bytes long with its zero as the eleventh. A comment right after the equals sign fails like an
// empty value, since nothing is left once it is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterFileErrors,
    ::testing::Values(FailCase{"LineWithoutSeparator", "db_name=A\njust words\n", 8414},
                      FailCase{"EmptyValue", "db_name=\n", 9201}, FailCase{"OnlyAComment", "db_name=#x\n", 9201},
                      // A value of one zero byte is the undefined marker, which
                      // the profile could not write back.
                      FailCase{"ZeroByteValueWithoutName", std::string("=\0", 2), 8327},
                      FailCase{"ZeroByteValueOfALaterLine", std::string("x = a\ny = \0\n", 12), 8327},
                      FailCase{"ZeroByteInsideAValue", std::string("db_name=A\0B\n", 13), 8327}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, LineWithoutSeparatorNamesTheFileAndTheLine)
{
    Caught caught = catchException([&] { parse("db_name=A\njust words   \n"); });
    EXPECT_NE(caught.text.find(mDir + "/init.ora"), std::string::npos);
    EXPECT_NE(caught.text.find("\"just words\"\n"), std::string::npos) << caught.text;
}

struct CommentCase {
    const char* name;
    const char* value;
    const char* expected;
};

void PrintTo(const CommentCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommentRemoval : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentRemoval, CutsOnlyAnUnquotedMark)
{
    EXPECT_EQ(str(P::removeComment(GetParam().value)), GetParam().expected);
}

// A mark stays when a backslash precedes it or a quote follows it anywhere later, so "a # b 'c'"
// comes back whole although its mark is outside the quotes. A cut leaves the text before the mark
// untouched: "x # y" gives "x " with its blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommentRemoval,
    ::testing::Values(CommentCase{"QuoteFollows", "'a#b'", "'a#b'"}, CommentCase{"Escaped", "a\\#b", "a\\#b"},
                      CommentCase{"Plain", "x # y", "x "}, CommentCase{"QuoteLaterInTheLine", "a # b 'c'", "a # b 'c'"},
                      CommentCase{"Leading", "#all", ""}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, SidRewriting)
{
    std::unique_ptr<P> profile = parse(
        "C11.undo_tablespace='UNDO'\n*.audit_file_dest='/oracle/C11/adump'\nC11.control_files='/oracle/C11/c1.ctl'\n");
    // The SID changes in the name prefixes and in the audit directory, but not in the control
    // file's path: C12.CONTROL_FILES still points to /oracle/C11/c1.ctl.
    profile->replaceSid("C11", "C12");
    EXPECT_EQ(stored(*profile), (std::vector<std::string>{"*.AUDIT_FILE_DEST: '/oracle/C12/adump'",
                                                          "C12.CONTROL_FILES: '/oracle/C11/c1.ctl'",
                                                          "C12.UNDO_TABLESPACE: 'UNDO'", "CONTROL_FILES:"}));
}

TEST_F(ProfileTest, SidAndDiskGroupRewriting)
{
    std::unique_ptr<P> profile = parse("*.db_create_file_dest='+DATA/orcl'\n*.audit_file_dest='/oracle/C11/adump'\n");
    // The second argument serves twice: it replaces C11 in the directory and is appended to the
    // disk group, so +DATA/orcl becomes +DATA_C1/orcl.
    profile->replaceSidAndDGnames("C11", "C1");
    EXPECT_EQ(stored(*profile), (std::vector<std::string>{"*.AUDIT_FILE_DEST: '/oracle/C1/adump'",
                                                          "*.DB_CREATE_FILE_DEST: '+DATA_C1/orcl'", "CONTROL_FILES:"}));
}

TEST(OracleProfileNames, ControlFileNamesCountAndOmfNames)
{
    cattest::openCatalogue();
    std::string first = str(P::generateControlFileName("DATA"));
    std::string second = str(P::generateControlFileName("DATA"));
    ASSERT_EQ(first.rfind("+DATA/control", 0), 0u);
    // Names may already have been generated in this process, so the first number is read, not
    // assumed. The prefix has 13 characters and atoi stops at the dot: after control4.ctl the test
    // expects control5.ctl.
    int a = std::atoi(first.c_str() + 13);
    std::string expected("+DATA/control");
    expected += std::to_string(a + 1);
    expected += ".ctl";
    EXPECT_EQ(second, expected);
    EXPECT_TRUE(P::isOmfFileName("+DATA/ORCL/DATAFILE/system.256.1234567"));
    EXPECT_FALSE(P::isOmfFileName("/u01/system01.dbf"));
}

TEST(OracleProfileNames, CastsCheckTheClass)
{
    cattest::openCatalogue();
    QEL_OnlyPointer<QEL_Serializable> object(new P("ORCL"));
    QEL_OnlyPointer<P> profile = P::castToOracleDatabaseProfile(std::move(object));
    ASSERT_NE(profile.get(), nullptr);
    QEL_Profile plain;
    EXPECT_EQ(catchException([&] { P::checkedCast(plain); }).number, 9206);
    QEL_OnlyPointer<QEL_Profile> copy(profile->clone());
    EXPECT_TRUE(copy->isInstanceOf(u"QEL_OracleDatabaseProfile"));
    // The clone keeps its class but not the instance name: the source was built with "ORCL", the
    // copy reports an empty one.
    EXPECT_EQ(str(static_cast<P*>(copy.get())->getOracleInstanceName()), "");
}

}  // namespace
