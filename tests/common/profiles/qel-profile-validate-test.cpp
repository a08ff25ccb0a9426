// Validation of profile texts (every keyword type with good and bad values,
// unknown keywords, section context) and the written form.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "tests/common/profiles/profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using proftest::strs;
using proftest::values;

// Replaces every "$D" in the text, so that a fixed test table can name paths below a directory
// known only at run time. With the directory /tmp/t, "PLENK_DIR $D/none" becomes "PLENK_DIR
// /tmp/t/none". The search starts again at the front after each replacement, so the directory
// itself must not contain "$D", or the loop would not end. Text without the mark comes back
// unchanged.
std::string expand(std::string text, const std::string& directory)
{
    for (size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D")) {
        text.replace(at, 2, directory);
    }
    return text;
}

// Fixture for all tests here. On top of the base fixture it provides one existing plain file and a
// way to write a profile to disk and get the result back as a string, so that tests can compare
// the written form character by character.
class ValidateTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        // The good INFILE value needs a file that exists, and the PathIsAFile case needs a path
        // that exists but is not a directory.
        writeFile("file.txt", "x");
    }

    // Reads in binary mode so that line ends are compared exactly as they were written. A file
    // that cannot be opened gives an empty string.
    std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The written form of the profile, and whether writing ended in VQM9202E.
    std::string written(QEL_Profile& profile, int32_t categories, const QEL_Profile::ValueList& omit,
                        bool* pWarned = nullptr)
    {
        // The name is the same for each call, so a later call in the same test replaces the
        // earlier text.
        const std::string path = mDirectory + "/written.prf";
        bool warned = false;
        {
            // The inner block ends the life of the output file before readFile opens the same
            // path.
            QEL_File out(cstr(path), "wb");
            try {
                profile.writeProfile(out, categories, omit);
            } catch (const QEL_IllegalStateException& e) {
                // The exception does not discard the output: the text written up to then is still
                // read and returned, so a test can check both the text and the warning. An
                // exception with another number fails the test here but does not stop it.
                EXPECT_EQ(e.getMsgString().getNumber(), 9202);
                warned = true;
            }
        }
        // A caller that passes no pointer thereby claims that writing ends without the error; only
        // a caller that expects it needs to ask.
        if (pWarned != nullptr) {
            *pWarned = warned;
        } else {
            EXPECT_FALSE(warned);
        }
        return readFile(path);
    }
};

// ---- typed keywords ------------------------------------------------------------

TEST_F(ValidateTest, EveryKeywordTypeAcceptsAGoodValue)
{
    proftest::TestSection section;
    // The values also cover the looser forms the reader takes: a keyword and a choice in lower
    // case, a quoted name with a blank, a repeatable keyword given twice, and a command with
    // arguments after the program path.
    parseText(section, expand("NAME \"my name\"\n"
                              "TIMEOUT_PREPARE 120\n"
                              "trace yes\n"
                              "MAX_VERSIONS 3\n"
                              "MAX_VERSIONS adaptive\n"
                              "NEGATIVE_LIST WARN\n"
                              "PLENK_DIR $D/.\n"
                              "PLENKD /bin/sh -c true\n"
                              "INFILE $D/file.txt\n",
                              mDirectory));
    EXPECT_NO_THROW(section.validate());
    // Not throwing is not enough, because a number out of range is corrected with a mere warning;
    // an empty list shows that no value was adjusted.
    EXPECT_TRUE(mpLog->mWarnings.empty());
}

// One row of the bad value table: the profile text, and the parts from which the test builds the
// complete expected message.
struct BadValueCase {
    const char* name;
    std::string text;  // "$D" is the test directory
    // The number of the error itself, for example 8368, not that of the 8304 or 8344 texts
    // standing in front of it.
    int32_t number;
    // The places named in front of the error: line, keyword, value.
    struct Place {
        // Counted from 1, with comment lines and empty lines included. An entry continued over
        // several lines goes by its first line.
        int32_t line;
        const char* keyword;
        // The value as the message shows it, which can differ from the text: choices appear in
        // upper case, several values are joined by one blank, and a value that contains a blank is
        // shown in quotes.
        const char* value;
    };
    // One entry for each occurrence of the keyword, in file order. It stays empty when the keyword
    // does not occur at all, as in MandatoryMissing.
    std::vector<Place> places;
    std::string error;  // the error's own text
};

// GoogleTest finds this function by argument lookup and prints the case name in its output instead
// of the raw bytes of the struct.
void PrintTo(const BadValueCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture with the table parameter, so each row runs as a test of its own with a fresh
// fixture.
class BadValueTest : public ValidateTest, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(BadValueTest, NamesKeywordValueFileAndLine)
{
    const BadValueCase& c = GetParam();
    proftest::TestSection section;
    const std::string path = parseText(section, expand(c.text, mDirectory));
    std::string expected = "VQM8304W: In the section TESTSECTION: ";
    for (const BadValueCase::Place& place : c.places) {
        expected += "VQM8344W: In the file " + path + ", line " + std::to_string(place.line) + ", keyword " +
                    place.keyword + " with the value '" + expand(place.value, mDirectory) + "': ";
    }
    // The error can name a path too, so it needs the same replacement as the profile text.
    expected += expand(c.error, mDirectory);
    try {
        section.validate();
        // Reached only when validate returns normally, which is a failure for every row.
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), c.number);
        EXPECT_EQ(proftest::messageText(e), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadValueTest,
    ::testing::Values(
        BadValueCase{"NumberWithLetters",
                     "NAME n\n# c\nTIMEOUT_PREPARE 12x\n",
                     8368,
                     {{3, "TIMEOUT_PREPARE", "12x"}},
                     "VQM8368E: The value '12x' of the keyword TIMEOUT_PREPARE is not valid: it must be a whole number "
                     "from 1 to 3600."},
        BadValueCase{"NumberWithTwoValues",
                     "NAME n\nTIMEOUT_PREPARE 1 2\n",
                     8308,
                     {{2, "TIMEOUT_PREPARE", "1 2"}},
                     "VQM8308E: The keyword TIMEOUT_PREPARE has more than one value."},
        BadValueCase{"NumberGivenTwice",
                     "TIMEOUT_PREPARE 1\nNAME n\nTIMEOUT_PREPARE 2\n",
                     8306,
                     {{1, "TIMEOUT_PREPARE", "1"}, {3, "TIMEOUT_PREPARE", "2"}},
                     "VQM8306E: The keyword TIMEOUT_PREPARE is given more than once."},
        BadValueCase{"ChoiceNotAllowed",
                     "NAME n\nTRACE maybe\n",
                     8327,
                     {{2, "TRACE", "MAYBE"}},
                     "VQM8327E: The value MAYBE of the keyword TRACE is not valid."},
        BadValueCase{"ChoiceWithoutValue",
                     "NAME n\nTRACE\n",
                     8309,
                     {{2, "TRACE", ""}},
                     "VQM8309E: The keyword TRACE has no value."},
        BadValueCase{"ListChoiceNotAllowed",
                     "NAME n\nNEGATIVE_LIST IGNORE\n",
                     8327,
                     {{2, "NEGATIVE_LIST", "IGNORE"}},
                     "VQM8327E: The value IGNORE of the keyword NEGATIVE_LIST is not valid."},
        BadValueCase{"RepeatedChoiceOneBad",
                     "NAME n\nMAX_VERSIONS 3\nMAX_VERSIONS many\n",
                     8327,
                     {{2, "MAX_VERSIONS", "3"}, {3, "MAX_VERSIONS", "MANY"}},
                     "VQM8327E: The value MANY of the keyword MAX_VERSIONS is not valid."},
        BadValueCase{"PathNotAbsolute",
                     "NAME n\nPLENK_DIR relative/dir\n",
                     8332,
                     {{2, "PLENK_DIR", "relative/dir"}},
                     "VQM8332E: The keyword PLENK_DIR needs an absolute path."},
        BadValueCase{"PathMissing",
                     "NAME n\nPLENK_DIR $D/none\n",
                     8345,
                     {{2, "PLENK_DIR", "$D/none"}},
                     "VQM8345E: The directory $D/none named by the keyword PLENK_DIR does not exist."},
        BadValueCase{"PathIsAFile",
                     "NAME n\nPLENK_DIR \"$D/file.txt\"\n",
                     8345,
                     {{2, "PLENK_DIR", "$D/file.txt"}},
                     "VQM8345E: The directory $D/file.txt named by the keyword PLENK_DIR does not exist."},
        BadValueCase{"CommandMissing",
                     "NAME n\nPLENKD /no/such/program -x\n",
                     8345,
                     {{2, "PLENKD", "/no/such/program -x"}},
                     "VQM8345E: The file /no/such/program named by the keyword PLENKD does not exist."},
        BadValueCase{"FileMissing",
                     "NAME n\nINFILE $D/none.txt\n",
                     8345,
                     {{2, "INFILE", "$D/none.txt"}},
                     "VQM8345E: The file $D/none.txt named by the keyword INFILE does not exist."},
        BadValueCase{"MandatoryWithTwoValues",
                     "NAME a b\n",
                     8308,
                     {{1, "NAME", "a b"}},
                     "VQM8308E: The keyword NAME has more than one value."},
        BadValueCase{
            "MandatoryWithoutValue", "NAME\n", 8309, {{1, "NAME", ""}}, "VQM8309E: The keyword NAME has no value."},
        BadValueCase{"MandatoryMissing", "TRACE YES\n", 8307, {}, "VQM8307E: The keyword NAME is not set."},
        BadValueCase{"ValueWithBlankShownQuoted",
                     "NAME n\nTRACE \"no way\"\n",
                     8327,
                     {{2, "TRACE", "\"NO WAY\""}},
                     "VQM8327E: The value NO WAY of the keyword TRACE is not valid."},
        BadValueCase{"ContinuedLineNamedByItsFirstLine",
                     "NAME n\nTIMEOUT_PREPARE 1\\\n2x\n",
                     8368,
                     {{2, "TIMEOUT_PREPARE", "12x"}},
                     "VQM8368E: The value '12x' of the keyword TIMEOUT_PREPARE is not valid: it must be a whole number "
                     "from 1 to 3600."},
        BadValueCase{"CrLfLines",
                     "NAME n\r\nTIMEOUT_PREPARE x\r\n",
                     8368,
                     {{2, "TIMEOUT_PREPARE", "x"}},
                     "VQM8368E: The value 'x' of the keyword TIMEOUT_PREPARE is not valid: it must be a whole number "
                     "from 1 to 3600."},
        BadValueCase{"UnknownKeyword",
                     "NAME n\n\nTRACE bad\nUNKNOWN_KEY 1 2\n",
                     8310,
                     {{4, "UNKNOWN_KEY", "1 2"}},
                     "VQM8310E: The keyword UNKNOWN_KEY is not allowed here."}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

TEST_F(ValidateTest, NumberOutsideItsRangeIsClampedWithWarning)
{
    proftest::TestSection section;
    parseText(section, "NAME n\nTIMEOUT_PREPARE 7200\n");
    EXPECT_NO_THROW(section.validate());
    // Comparing the whole list proves that there is exactly one warning. 7200 lies above the upper
    // limit and is replaced by 3600, whereas text that is no number, such as "12x", is an error.
    EXPECT_EQ(mpLog->mWarnings,
              std::vector<std::string>{
                  "VQM1003W: The value of TIMEOUT_PREPARE is outside the range 1 to 3600; 3600 is used."});
}

// ---- names and section context -------------------------------------------------

TEST_F(ValidateTest, ParentKeywordIsCheckedBeforeOwnKeywords)
{
    proftest::TestSection section;
    // The section has an unknown keyword of its own, so the test can tell which of the two is
    // found first.
    parseText(section, "NAME n\nOWN_UNKNOWN 1\n");
    auto parent = new QEL_Profile();
    // A value added by the program has no file or line, which is why the expected message has no
    // 8344 part. The section named there is still that of the child, on which validate was called.
    parent->addValue("PARENT_UNKNOWN", "1");
    section.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    try {
        section.validate();
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(proftest::messageText(e),
                  "VQM8304W: In the section TESTSECTION: VQM8310E: The keyword PARENT_UNKNOWN is not allowed here.");
    }
}

TEST_F(ValidateTest, ProfileOfTypeOneSkipsTheNameCheckWithItsParents)
{
    QEL_Profile profile(1, "");
    profile.addValue("ANYTHING", "1");
    auto parent = new QEL_Profile();
    parent->addValue("ANYTHING_ELSE", "1");
    profile.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    // The parent is built with the default constructor and would be refused alone; here the type
    // of the profile on which validate is called decides for the parent as well.
    EXPECT_NO_THROW(profile.validate());
    // The counterpart: the same keyword in a default profile is refused, so the success above
    // comes from the type and not from the keyword.
    QEL_Profile plain;
    plain.addValue("ANYTHING", "1");
    EXPECT_THROW(plain.validate(), QEL_Exception);
}

TEST_F(ValidateTest, SectionKeyInFrontOfTheError)
{
    struct Case {
        const char* section;
        const char* instance;
        std::string prefix;
    };
    // The three cases cover section with instance, joined by a colon, section alone without a
    // colon, and no section, where the whole prefix is left out.
    for (const Case& c : {Case{"DEVICE_CLASS", "STANDARD", "VQM8304W: In the section DEVICE_CLASS:STANDARD: "},
                          Case{"GLOBAL", "", "VQM8304W: In the section GLOBAL: "}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.section);
        QEL_Profile profile(0, c.section);
        profile.setInstanceName(c.instance);
        profile.addValue("KEY", "v");
        try {
            profile.validate();
            ADD_FAILURE() << "accepted";
        } catch (const QEL_Exception& e) {
            // The prefix changes the text only; the number stays that of the inner error.
            EXPECT_EQ(e.getMsgString().getNumber(), 8310);
            EXPECT_EQ(proftest::messageText(e), c.prefix + "VQM8310E: The keyword KEY is not allowed here.");
        }
    }
}

TEST_F(ValidateTest, ListedKeywordWithoutTestIsRefused)
{
    class Untested : public QEL_Profile {
    public:
        // Gives the same list whatever the arguments, so the keyword counts as known, but the
        // class supplies no test for its value. Validation must then throw, even though no value
        // is set.
        ValueList getPropertyNames(int32_t, int32_t) override { return ValueList{"LISTED"}; }
    };
    Untested profile;
    EXPECT_THROW(profile.validate(), QEL_Exception);
}

// ---- written form --------------------------------------------------------------

TEST_F(ValidateTest, WrittenFormReadsBackToAnEqualProfile)
{
    proftest::TestSection section;
    parseText(section,
              "NAME \"a name with blanks\"\n"
              "TRACE YES\n"
              "MAX_VERSIONS 2 USE_FOR \"class one\"\n"
              "MAX_VERSIONS ADAPTIVE\n");
    // Values only a program can give, with the reader's special characters.
    section.addValue("MAX_VERSIONS", "hash#inside");
    // Each of these would change on reading if written bare: an inner quote, a backslash in the
    // middle, one at the end, where it could be taken for a line continuation, and a tab, which
    // could separate two values.
    section.replaceOccurrence("MAX_VERSIONS", 1, values({"quote\"inside", "back\\slash", "end\\", "tab\there"}));
    // The paths need not exist, because this test writes and reads but does not validate.
    section.setValue("PLENK_DIR", "/dir/with\\ blank/");
    section.setValue("INFILE", "/a/b");
    // The categories are bits that can be combined: 1 writes NAME, 2 the optional keywords, and 4
    // those written only when set. 7 asks for all three, so that nothing is lost on the way.
    const std::string text = written(section, 7, {});
    proftest::TestSection readBack;
    parseText(readBack, text, "readback.prf");
    EXPECT_TRUE(readBack.equals(section)) << text;
    // Compares the value lists directly as well, so the result does not rest on equals alone.
    EXPECT_EQ(strs(readBack.getValues().at("MAX_VERSIONS")), strs(section.getValues().at("MAX_VERSIONS")));
}

TEST_F(ValidateTest, WrittenFormOfOptionalKeywords)
{
    proftest::TestSection section;
    parseText(section, "NAME n\nTRACE YES\nMAX_VERSIONS 1\nMAX_VERSIONS 2\n");
    // A keyword that is not set appears as a comment line, with its default when it has one, as
    // with 300. A repeated keyword gets one line per occurrence. NAME and INFILE are absent
    // because they belong to other categories.
    EXPECT_EQ(written(section, 2, {}),
              "# TIMEOUT_PREPARE 300\n"
              "TRACE YES\n"
              "MAX_VERSIONS 1\n"
              "MAX_VERSIONS 2\n"
              "# NEGATIVE_LIST\n"
              "# PLENK_DIR\n"
              "# PLENKD\n");
    // The omit list drops only the comment lines of unset keywords: TIMEOUT_PREPARE and PLENKD
    // disappear, while TRACE is set and is written although it is listed.
    EXPECT_EQ(written(section, 2, {"TIMEOUT_PREPARE", "PLENKD", "TRACE"}),
              "TRACE YES\n"
              "MAX_VERSIONS 1\n"
              "MAX_VERSIONS 2\n"
              "# NEGATIVE_LIST\n"
              "# PLENK_DIR\n");
    // Keywords written only when set.
    EXPECT_EQ(written(section, 4, {}), "");
    section.setValue("INFILE", "/x");
    EXPECT_EQ(written(section, 4, {}), "INFILE /x\n");
}

TEST_F(ValidateTest, WrittenFormWarnsAboutMissingValuesAndEndsInError)
{
    proftest::TestSection missing;
    parseText(missing, "TRACE NO\n");
    bool warned = false;
    // 3 combines categories 1 and 2. The missing NAME does not stop the writing: the optional
    // keywords still follow, and the error comes only after them. Unset optional keywords cause no
    // warning.
    EXPECT_EQ(written(missing, 3, {}, &warned),
              "# NAME !!! WARNING: MANDATORY PARAMETER HAS NO VALUE SET !!!\n"
              "# TIMEOUT_PREPARE 300\n"
              "TRACE NO\n"
              "# MAX_VERSIONS\n"
              "# NEGATIVE_LIST\n"
              "# PLENK_DIR\n"
              "# PLENKD\n");
    EXPECT_TRUE(warned);

    proftest::TestSection empty;
    // Both keywords are present without a value, which is a different case from the absent NAME
    // above and has its own warning text.
    parseText(empty, "NAME\nTRACE\n");
    warned = false;
    // The warning stands before the bare keyword line, which reads back as
    // the keyword without value that it was.
    EXPECT_EQ(written(empty, 1, {}, &warned),
              "# NAME !!! WARNING: PARAMETER IS USER DEFINED BUT HAS NO VALUE SET !!!\nNAME\n");
    EXPECT_TRUE(warned);

    // An empty occurrence takes its value from the parent.
    auto parent = new QEL_Profile();
    parent->addValue("TRACE", "INHERITED");
    parent->addValue("NAME", "parent name");
    empty.insertParent(QEL_OnlyPointer<QEL_Profile>(parent), 0);
    // No warning pointer is passed, so this also checks that the inherited value removes the
    // error. The blank in the value makes the writer add quotes.
    EXPECT_EQ(written(empty, 1, {}), "NAME \"parent name\"\n");
    // The omit list names the unset optional keywords to silence their comment lines, which leaves
    // only the inherited TRACE.
    EXPECT_EQ(written(empty, 2, {"TIMEOUT_PREPARE", "MAX_VERSIONS", "NEGATIVE_LIST", "PLENK_DIR", "PLENKD"}),
              "TRACE INHERITED\n");
}

}  // namespace
