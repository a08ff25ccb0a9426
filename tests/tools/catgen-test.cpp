// The catalogue compiler: sources that compile, read back through the
// repository, and sources that are refused with the line at fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/nls/amsgrtrv.h"

namespace fs = std::filesystem;

namespace {

std::string take(char* text)
{
    if (!text)
        return "<none>";
    std::string s = text;
    std::free(text);
    return s;
}

class Catgen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr) << "KORVANE_TEST_BIN is not set";
        mTool = fs::path(bin) / "catgen";
        std::random_device random;
        // create_directory returns false when the directory already exists, and then another
        // random number is tried. The test thus owns a fresh directory, which TearDown may delete
        // whole.
        for (;;) {
            mDir = fs::temp_directory_path() / ("korvane-catgen-" + std::to_string(random()));
            if (fs::create_directory(mDir))
                break;
        }
        nlReset();
    }

    void TearDown() override
    {
        nlTerm();
        nlReset();
        fs::remove_all(mDir);
    }

    // Compiles the source; returns the tool's result and keeps its error text.
    int compile(const std::string& source)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the source before the tool reads it.
        std::ofstream(mDir / "src.txt", std::ios::binary) << source;
        // Appended piece by piece: g++ 12 misreads a literal plus a
        // temporary string in a Release build (-Wrestrict).
        std::string command = "'";
        // The paths stand in single quotes so that the shell keeps one with spaces together.
        // Standard output is dropped and the error output goes to err.txt, from where it is read
        // into mErrors.
        command += mTool.string();
        command += "' '" + (mDir / "src.txt").string() + "' '" + (mDir / "out.cat").string();
        command += "' >/dev/null 2>'" + (mDir / "err.txt").string() + "'";
        // On POSIX this is the wait status and not the plain exit code, so callers compare it with
        // 0 only.
        int rc = std::system(command.c_str());
        std::ifstream err(mDir / "err.txt");
        std::stringstream text;
        text << err.rdbuf();
        mErrors = text.str();
        return rc;
    }

    // Opens the out.cat that compile() wrote, so a successful compile has to come first.
    void open()
    {
        nlsInfo info;
        ASSERT_EQ(nlInit("out.cat", 10, mDir.c_str(), 4, 0, 0, 0, &info, "out.cat"), 0);
    }

    fs::path mTool;
    fs::path mDir;
    std::string mErrors;
};

TEST_F(Catgen, CompiledEntriesReadBackWithTheirInsertsAndSeverities)
{
    std::string longText(700, 'z');
    // The middle field gives the kinds of the inserts in the order the caller passes them, and {n}
    // in the text picks the n-th of them. For message 2 the call passes 5 and "second", and "{2}
    // comes before {1}." puts "second" first.
    ASSERT_EQ(compile("# comment\n"
                      "\n"
                      "VQM0001E | text, int32 | File {1}, line {2}.\n"
                      "VQM0002W | int32, text | {2} comes before {1}.\n"
                      "VQM0003I | int64, uint32, wtext | {1} {2} {3}\n"
                      "VQM0004X | text | Shown: {1}\n"
                      "VQM0005X | | VQM0005X: written by the text\n"
                      "0006 E NAMED_BY_NUMBER | text | named {1}\n"
                      "0007 T | | plain \\{{braces}} \\\\ 100% \\t|\\n\n"
                      "0009 T | | " +
                      longText +
                      "\n"
                      "10123 E | | five digits\n"),
              0)
        << mErrors;
    open();
    EXPECT_EQ(take(nlGetMsgText(1, "a.c", 7)), "VQM0001E File a.c, line 7.");
    EXPECT_EQ(take(nlGetMsgText(2, 5, "second")), "VQM0002W second comes before 5.");
    // 1 << 33 is 8589934592, which does not fit in 32 bits, so an int64 insert read too narrow
    // would show here.
    EXPECT_EQ(take(nlGetMsgText(3, int64_t(1) << 33, 4u, u"w")), "VQM0003I 8589934592 4 w");
    EXPECT_EQ(take(nlGetMsgText(4, "x")), "VQM0004X Shown: x");
    // The text already begins with its own identifier, which is not put in front a second time.
    EXPECT_EQ(take(nlGetMsgText(5)), "VQM0005X: written by the text");
    EXPECT_EQ(take(nlGetMsgText(6, "n")), "VQM0006E named n");
    // A T entry is shown without an identifier. The doubled braces become single ones, the escapes
    // become a backslash, a tab and a newline, and a backslash before a brace, a lone percent sign
    // and a bar in the text stay as written.
    EXPECT_EQ(take(nlGetMsgText(7)), "plain \\{braces} \\ 100% \t|\n");
    EXPECT_EQ(take(nlGetMsgText(9)), longText);
    // The identifier shows the last four digits, so 10123 reads as 0123, while the lookup takes
    // the full number.
    EXPECT_EQ(take(nlGetMsgText(10123)), "VQM0123E five digits");
    EXPECT_EQ(nlGetMsgSeverity(1), NL_SEV_ERROR);
    EXPECT_EQ(nlGetMsgSeverity(2), NL_SEV_WARNING);
    EXPECT_EQ(nlGetMsgSeverity(3), NL_SEV_INFO);
    EXPECT_EQ(nlGetMsgSeverity(4), NL_SEV_TEXT);
    EXPECT_EQ(nlGetMsgSeverity(7), NL_SEV_TEXT);
    // No entry has the number 11 or 65535, and an unknown number gives 255.
    EXPECT_EQ(nlGetMsgSeverity(11), 255);
    EXPECT_EQ(nlGetMsgSeverity(65535), 255);
}

TEST_F(Catgen, CustomConversionsAndTheOrderList)
{
    // After the colon an insert brings its own printf conversion. %-4s pads "ab" to "ab  " and
    // %05d turns 42 into 00042, each still matched to its argument by the number in the braces.
    ASSERT_EQ(compile("0008 I | int32, text | {2:%-4s}|{1:%05d}\n"), 0) << mErrors;
    open();
    EXPECT_EQ(take(nlGetMsgText(8, 42, "ab")), "VQM0008I ab  |00042");
}

struct RefusedCase {
    const char* name;
    std::string source;
    std::string error;  // part of the message that names the fault
};

// Lets GoogleTest print the case by its name instead of the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CatgenRefuses : public Catgen, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CatgenRefuses, NamesTheLineAndTheFault)
{
    const RefusedCase& c = GetParam();
    EXPECT_NE(compile("VQM0001E | | fine\n" + c.source + "\n"), 0);
    EXPECT_NE(mErrors.find("src.txt:2: "), std::string::npos) << mErrors;
    EXPECT_NE(mErrors.find(c.error), std::string::npos) << mErrors;
    // The directory is new for each case, so an out.cat here could only come from this compile. A
    // refused source must leave none, although its first line was good.
    EXPECT_FALSE(fs::exists(mDir / "out.cat"));
}

// Each case holds one faulty line and a part of the message expected for it. The two width cases
// show that the limit of 256 is exceeded by 257 already and that the minus sign of %-257d does not
// count as part of the width. The names become parts of the test names, so they have to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sources, CatgenRefuses,
    ::testing::Values(RefusedCase{"Duplicate", "VQM0001W | | twice", "already defined on line 1"},
                      RefusedCase{"SeverityLetter", "VQM0002S | | severe", "severity letter"},
                      RefusedCase{"NumberSeverity", "0003 X | | x", "needs a severity"},
                      RefusedCase{"NumberTooLarge", "70000 E | | x", "outside 0 to 65535"},
                      RefusedCase{"UnknownKind", "VQM0002E | string | {1}", "unknown insert kind"},
                      RefusedCase{"UnusedInsert", "VQM0002E | text, text | only {1}", "uses 1 of its 2"},
                      RefusedCase{"InsertTwice", "VQM0002E | text | {1}{1}", "used twice"},
                      RefusedCase{"InsertBeyondKinds", "VQM0002E | text | {2}", "names 1 insert kinds"},
                      RefusedCase{"ConversionOfOtherKind", "VQM0002E | int32 | {1:%s}", "does not read a int32"},
                      RefusedCase{"PercentN", "VQM0002E | int32 | {1:%n}", "is not one conversion"},
                      RefusedCase{"StarWidth", "VQM0002E | text | {1:%*s}", "from arguments"},
                      RefusedCase{"HugeWidth", "VQM0002E | text | {1:%999999999s}", "width 999999999 is above 256"},
                      RefusedCase{"WidthJustAboveTheLimit", "VQM0002E | int32 | {1:%-257d}", "width 257 is above 256"},
                      RefusedCase{"SingleBrace", "VQM0002E | | a } b", "single '}'"},
                      RefusedCase{"NoFields", "VQM0002E text", "expected '<key> | <inserts> | <text>'"},
                      RefusedCase{"EmptyText", "VQM0002E | |", "empty text"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
