// The profile-file syntax: the tokenizer, the file readers and the string
// reader.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/common/profiles/profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using proftest::strs;

using Stored = std::map<std::string, std::vector<std::string>>;

// Copies the profile's map into plain standard types, so that a test compares the whole content at
// once: a keyword too many fails as surely as one that is missing.
Stored stored(const QEL_Profile& profile)
{
    Stored result;
    for (const auto& [keyword, list] : profile.getValues()) {
        result[str(keyword)] = strs(list);
    }
    return result;
}

// ---- tokenizer ----------------------------------------------------------------

struct TokenizeCase {
    const char* name;
    // Fed one by one to the same parser and the same token list, so a case can show what carries
    // over from line to line.
    std::vector<std::string> lines;
    std::vector<std::string> tokens;  // the list after the last line
    bool continued;                   // after the last line
};

void PrintTo(const TokenizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsLikeTheProfileReader)
{
    // The fixture is not built on proftest::ProfileTest, so the test opens the message catalogue
    // itself.
    cattest::openCatalogue();
    const TokenizeCase& c = GetParam();
    QEL_Profile::Parser parser;
    // Parser state such as an open quote lives on between lines, so the parser is reset once
    // before the first line and not inside the loop.
    parser.reset();
    // Declared outside the loop because a continued line extends the list: after "KEY abc\" it
    // holds KEY alone, and "def" then makes it KEY, abcdef. After a line that was not continued
    // the next call starts the list afresh, which is why OpenQuoteCarriesOver ends without KEY.
    QEL_Profile::ValueList tokens;
    bool continued = false;
    for (const std::string& line : c.lines) {
        // Only the last line's return value survives. When it is true the unfinished token is held
        // back and not in the list: "KEY abc\" gives KEY and true.
        continued = parser.tokenize(cstr(line), tokens);
    }
    EXPECT_EQ(strs(tokens), c.tokens);
    EXPECT_EQ(continued, c.continued);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"BlanksAndTabs", {"KEY  a\tb "}, {"KEY", "a", "b"}, false},
        TokenizeCase{"QuotedBlankStaysInValue", {"KEY \"x y\" z"}, {"KEY", "x y", "z"}, false},
        // An empty value has a written form: the pair of quotes alone.
        TokenizeCase{"EmptyQuotesGiveAnEmptyValue", {"KEY \"\" z"}, {"KEY", "", "z"}, false},
        TokenizeCase{"EmptyQuotesInsideATokenAddNothing", {"KEY a\"\"b"}, {"KEY", "ab"}, false},
        TokenizeCase{"EmptyQuotesBeforeComment", {"KEY \"\"# c"}, {"KEY", ""}, false},
        TokenizeCase{"EmptyQuotesContinued", {"KEY \"\\", "\""}, {"KEY", ""}, false},
        TokenizeCase{"QuotedAndUnquotedRunTogether", {"a\"b c\"d"}, {"ab cd"}, false},
        TokenizeCase{"CommentEndsLine", {"KEY a # b c"}, {"KEY", "a"}, false},
        TokenizeCase{"HashInsideTokenEndsLine", {"KEY a#b c"}, {"KEY", "a"}, false},
        TokenizeCase{"HashInsideQuotesKept", {"KEY \"a # b\""}, {"KEY", "a # b"}, false},
        TokenizeCase{"EscapedHashQuoteBackslash", {"KEY \\# \\\" \\\\"}, {"KEY", "#", "\"", "\\"}, false},
        TokenizeCase{"BackslashBeforeOtherKept", {"KEY a\\b"}, {"KEY", "a\\b"}, false},
        TokenizeCase{"TrailingBackslashBeforeBlankKept", {"DIR /d/dir\\ other"}, {"DIR", "/d/dir\\", "other"}, false},
        TokenizeCase{"EscapesInsideQuotes", {"KEY \"a\\\"b\\\\c\\d\""}, {"KEY", "a\"b\\c\\d"}, false},
        TokenizeCase{"ContinuationJoinsToken", {"KEY abc\\", "def"}, {"KEY", "abcdef"}, false},
        TokenizeCase{"ContinuationAfterBlankStartsNewToken", {"KEY a \\", "b"}, {"KEY", "a", "b"}, false},
        TokenizeCase{"ContinuationPending", {"KEY abc\\"}, {"KEY"}, true},
        TokenizeCase{"ContinuationInsideQuotes", {"KEY \"a b\\", " c\""}, {"KEY", "a b c"}, false},
        // The unfinished token is read again: its escaped '#' now starts a comment.
        TokenizeCase{"ContinuedEscapedHashBecomesComment", {"KEY a\\#b\\", "c d"}, {"KEY", "a"}, false},
        // A quote left open ends the token and the next line starts inside quotes.
        TokenizeCase{"OpenQuoteCarriesOver", {"KEY \"a b", "c d\" e"}, {"c d", "e"}, false},
        TokenizeCase{"CommentLine", {"# nothing here"}, {}, false}),
    [](const ::testing::TestParamInfo<TokenizeCase>& info) { return std::string(info.param.name); });

// ---- the standard file reader ----------------------------------------------

struct ParseCase {
    const char* name;
    // Written with bare line feeds, since the CR LF test derives its own variant from the same
    // text.
    std::string text;
    Stored expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both tests below run for each case, so a new entry in the table is checked with LF and with CR
// LF line ends.
class StandardParserTest : public proftest::ProfileTest, public ::testing::WithParamInterface<ParseCase> {};

std::string withCrLf(const std::string& text)
{
    std::string result;
    for (char c : text) {
        // Puts a carriage return before each line feed without looking at what stands there, so a
        // text that already had CR LF would end its lines in two carriage returns. A last line
        // without line feed gets nothing: "A 1\nB 2" becomes "A 1\r\nB 2".
        if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

TEST_P(StandardParserTest, StoresEveryKeywordLine)
{
    const ParseCase& c = GetParam();
    QEL_Profile profile;
    parseText(profile, c.text);
    EXPECT_EQ(stored(profile), c.expected);
}

TEST_P(StandardParserTest, CrLfFileReadsAsLfFile)
{
    const ParseCase& c = GetParam();
    QEL_Profile profile;
    parseText(profile, withCrLf(c.text), "crlf.prf");
    // The expected map is the one of the LF file, so the carriage return may not end up in a
    // value, nor keep a backslash in front of it from continuing the line.
    EXPECT_EQ(stored(profile), c.expected);
}

// The text that strs gives for the value dividing two occurrences. There is one fewer of them than
// occurrences: "KEY\nkey x" is stored as marker, x, with nothing before the marker for the empty
// first line.
const std::string M = "<marker>";

// In OpenQuoteCarriesToNextLine the line end closes the value a b, but the next line still starts
// inside quotes. Its first token is therefore c d, which becomes the keyword C D, and e is its
// value.
INSTANTIATE_TEST_SUITE_P(
    Files, StandardParserTest,
    ::testing::Values(
        ParseCase{"OneKeywordLine", "KEY a b\n", {{"KEY", {"a", "b"}}}},
        ParseCase{"KeywordUpperCaseValuesKeepCase", "key Mixed Case\n", {{"KEY", {"Mixed", "Case"}}}},
        ParseCase{"KeywordAlone", "FLAG\n", {{"FLAG", {}}}},
        ParseCase{"OccurrencesSeparatedByMarker", "KEY a b\nKEY c\n", {{"KEY", {"a", "b", M, "c"}}}},
        ParseCase{"EmptyFirstOccurrence", "KEY\nkey x\n", {{"KEY", {M, "x"}}}},
        ParseCase{
            "CommentsAndBlankLinesSetNothing", "# comment\n\n   \t\n  # indented\nKEY v # tail\n", {{"KEY", {"v"}}}},
        ParseCase{"LeadingBlanksSkipped", "   KEY   v\n", {{"KEY", {"v"}}}},
        ParseCase{
            "ContinuationOverLines", "KEY abc\\\ndef ghi\nNEXT 1\n", {{"KEY", {"abcdef", "ghi"}}, {"NEXT", {"1"}}}},
        ParseCase{"ContinuationSkipsEmptyLine", "KEY a\\\n\nb\n", {{"KEY", {"ab"}}}},
        ParseCase{"ContinuationAtEndOfFile", "KEY a b\\", {{"KEY", {"a", "b"}}}},
        ParseCase{"TrailingBlanksBeforeLineEnd", "KEY a  \t \n", {{"KEY", {"a"}}}},
        ParseCase{"NoLineFeedAtEnd", "A 1\nB 2", {{"A", {"1"}}, {"B", {"2"}}}},
        ParseCase{"OpenQuoteCarriesToNextLine", "KEY \"a b\nc d\" e\n", {{"KEY", {"a b"}}, {"C D", {"e"}}}},
        ParseCase{"SectionLinesAreOrdinaryKeywords",
                  ">>> CLIENT\nX 1\n<<<\n",
                  {{">>>", {"CLIENT"}}, {"X", {"1"}}, {"<<<", {}}}},
        ParseCase{"EmptyValue", "KEY \"\"\nNEXT \"\" \"\"\n", {{"KEY", {""}}, {"NEXT", {"", ""}}}},
        ParseCase{"TabInsideQuotesKept", "KEY \"a\tb\"\n", {{"KEY", {"a\tb"}}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

class ParserFileTest : public proftest::ProfileTest {};

TEST_F(ParserFileTest, EachOccurrenceRemembersItsFileAndFirstLine)
{
    QEL_Profile profile;
    const std::string path = parseText(profile, "# head\nKEY a\\\nb\n\nKEY c\r\n");
    EXPECT_EQ(str(profile.getSourcePosition("KEY", 0).mFile), path);
    EXPECT_EQ(profile.getSourcePosition("KEY", 0).mLine, 2);
    EXPECT_EQ(profile.getSourcePosition("KEY", 1).mLine, 5);
    EXPECT_EQ(profile.getSourcePosition("KEY", 2).mLine, 0);
    // A keyword set by the program has no place.
    profile.addValue("OTHER", "x");
    EXPECT_EQ(profile.getSourcePosition("OTHER", 0).mLine, 0);
}

TEST_F(ParserFileTest, RefusesWhatIsNoRegularFile)
{
    const std::string fifo = mDirectory + "/fifo.prf";
    // An assertion that ends the test, because without the FIFO the loop would meet a missing
    // path, which raises QEL_FileIOException and tests something else.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO would block until a writer came; it must be refused first.
    for (const std::string& path : {fifo, mDirectory, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        try {
            // The constructor alone has to raise. parse is not called, so a reader that put the
            // check off until reading would be reported as accepting the path.
            QEL_Profile::StandardParser parser(cstr(path));
            ADD_FAILURE() << "accepted";
        } catch (const QEL_IllegalAccessException& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), 1561);
            EXPECT_NE(proftest::messageText(e).find(path), std::string::npos);
        }
    }
    // The key-value reader has to make the same check in its own constructor. The FIFO is the path
    // that would block if it did not.
    EXPECT_THROW({ QEL_Profile::SimpleKeyValueParser parser(cstr(fifo), "="); }, QEL_IllegalAccessException);
}

TEST_F(ParserFileTest, MissingFileIsAFileError)
{
    // A path that does not exist has its own exception class, apart from the
    // QEL_IllegalAccessException for a path of the wrong kind.
    EXPECT_THROW({ QEL_Profile::StandardParser parser(cstr(mDirectory + "/none.prf")); }, QEL_FileIOException);
}

TEST_F(ParserFileTest, BaseParserReadsNothing)
{
    QEL_Profile profile;
    QEL_Profile::Parser parser;
    try {
        // The base Parser can be created and can split lines, but it has no source to read, so its
        // parse ends with 9201 instead of leaving the profile silently empty.
        parser.parse(profile);
        ADD_FAILURE() << "no error";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9201);
    }
}

// A profile that refuses one keyword, to show how errors leave the parser.
class RefusingProfile : public QEL_Profile {
public:
    // The parser hands over a finished line through this virtual method, which is how a derived
    // profile can refuse a keyword in the middle of a file.
    void setParameter(const QEL_CString& keyword, const ValueList& values) override
    {
        if (keyword == "BAD") {
            throw QEL_Exception(QEL_MsgString(8310, "VQM8310E", keyword.data()));
        }
        // Storing is left to the base class. Without this call GOOD would not be set, and the test
        // could not tell that earlier keywords are kept.
        QEL_Profile::setParameter(keyword, values);
    }
};

TEST_F(ParserFileTest, ErrorOfALineNamesFileAndLineAndKeepsEarlierKeywords)
{
    RefusingProfile profile;
    const std::string path = writeFile("bad.prf", "GOOD 1\n# comment\nBAD \\\n x\nLATER 2\n");
    QEL_Profile::StandardParser parser(cstr(path));
    try {
        parser.parse(profile);
        ADD_FAILURE() << "no error";
    } catch (const QEL_Exception& e) {
        // The parser puts file and line in front of the message text but leaves the number alone,
        // so a caller can still test for 8310 although the text begins with VQM8343W.
        EXPECT_EQ(e.getMsgString().getNumber(), 8310);
        EXPECT_EQ(proftest::messageText(e),
                  "VQM8343W: In the file " + path + ", line 3: VQM8310E: The keyword BAD is not allowed here.");
    }
    EXPECT_TRUE(profile.hasProperty("GOOD"));
    // The exception ends the parse, so the lines after the refused one are not read at all.
    EXPECT_FALSE(profile.hasProperty("LATER"));
}

// Lines the reader refuses: a zero byte anywhere in a line, a control
// character in a value. The error names the file and line; keywords before
// it stay set, none after it is read.
struct RefusedCase {
    const char* name;
    std::string text;
    std::string message;  // the text after the file-and-line prefix
    int32_t line;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedLineTest : public proftest::ProfileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLineTest, NamesFileLineAndKeyword)
{
    const RefusedCase& c = GetParam();
    QEL_Profile profile;
    const std::string path = writeFile("refused.prf", "GOOD 1\n" + c.text + "\nLATER 2\n");
    QEL_Profile::StandardParser parser(cstr(path));
    try {
        parser.parse(profile);
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 8327);
        EXPECT_EQ(proftest::messageText(e),
                  "VQM8343W: In the file " + path + ", line " + std::to_string(c.line) + ": " + c.message);
    }
    EXPECT_TRUE(profile.hasProperty("GOOD"));
    EXPECT_FALSE(profile.hasProperty("LATER"));
    // Matters for the two cases whose text contains HIDDEN: the remainder of an overlong or cut
    // line must not be taken for a keyword line.
    EXPECT_FALSE(profile.hasProperty("HIDDEN"));
}

// Long enough to push what follows past byte 1023. In ZeroByteInAComment four bytes, 1030 of these
// and a blank come first, so HIDDEN starts at offset 1035.
const std::string kLong(1100, 'x');

// A zero byte is built with std::string(1, '\0'), since a literal would end there. It is refused
// even in a comment, with the whole line as the value. Other control characters are reported with
// the token they stand in. The message writes them as \x and two upper-case hex digits. The last
// text is split into two literals because "\x01b" would be read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(
        // Past byte 1023 the rest of the line once came back as a line of its own.
        RefusedCase{"ZeroByteBeforeAHiddenKeyword", "KEY a" + std::string(1, '\0') + kLong + "\nHIDDEN 1",
                    "VQM8327E: The value KEY a\\x00" + kLong + " of the keyword KEY is not valid.", 2},
        RefusedCase{"ZeroByteInAComment", "# a" + std::string(1, '\0') + kLong.substr(0, 1030) + " HIDDEN 1",
                    "VQM8327E: The value # a\\x00" + kLong.substr(0, 1030) + " HIDDEN 1 of the keyword # is not valid.",
                    2},
        RefusedCase{"ZeroByteAlone", std::string(1, '\0'), "VQM8327E: The value \\x00 of the keyword  is not valid.",
                    2},
        RefusedCase{"CarriageReturnEndingAQuotedValue", "KEY \"v\r\"",
                    "VQM8327E: The value v\\x0D of the keyword KEY is not valid.", 2},
        RefusedCase{"EscapeSequence", "KEY \x1b[31m", "VQM8327E: The value \\x1B[31m of the keyword KEY is not valid.",
                    2},
        RefusedCase{"DeleteInAKeyword", "KE\x7fY 1",
                    "VQM8327E: The value KE\\x7FY of the keyword KE\\x7FY is not valid.", 2},
        RefusedCase{"ControlCharacterOnAContinuationLine",
                    "KEY a\\\n\x01"
                    "b",
                    "VQM8327E: The value a\\x01b of the keyword KEY is not valid.", 2}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(ParserFileTest, KeyValueLineWithZeroByteIsRefused)
{
    QEL_Profile profile;
    // The length is given because the constructor would otherwise stop at the zero byte: 4 bytes
    // for A=1, 6 for the line of B and 4 for C=2 make 14, line feeds included.
    const std::string path = writeFile("kv.txt", std::string("A=1\nB=x\0y\nC=2\n", 14));
    QEL_Profile::SimpleKeyValueParser parser(cstr(path), "=");
    try {
        parser.parse(profile);
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 8327);
    }
    EXPECT_TRUE(profile.hasProperty("A"));
    // B must be absent altogether, not set to the x that stands before the zero byte.
    EXPECT_FALSE(profile.hasProperty("B"));
}

// ---- key-value reader ----------------------------------------------------------

// The key-value and string readers refuse what the file reader refuses: a
// control character in a keyword or a value would validate, and the writer
// would then drop the value.
struct OtherReaderCase {
    const char* name;
    bool keyValue;  // else the string reader
    std::string text;
    std::string message;
};

void PrintTo(const OtherReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherReaderRefusesTest : public proftest::ProfileTest, public ::testing::WithParamInterface<OtherReaderCase> {};

TEST_P(OtherReaderRefusesTest, ControlCharactersWithTheFileReadersMessage)
{
    const OtherReaderCase& c = GetParam();
    QEL_Profile profile;
    // Stays empty for the string reader, which has no file or line to name. For the file it is set
    // before the parser runs, so that the handler can use it.
    std::string prefix;
    try {
        if (c.keyValue) {
            const std::string path = writeFile("kv.txt", "GOOD=1\n" + c.text + "\nLATER=2\n");
            prefix = "VQM8343W: In the file " + path + ", line 2: ";
            QEL_Profile::SimpleKeyValueParser parser(cstr(path), "=");
            parser.parse(profile);
        } else {
            QEL_Profile::StandardStringParser parser(cstr("GOOD=1 " + c.text + " LATER=2"));
            // GOOD, KEY and LATER are known in both maps, so a failure cannot come from a keyword
            // without target. \x02KEY is in neither map and still has to end with 8327, so the
            // control character is tested before the keyword is looked up.
            parser.parse({{"GOOD", &profile}, {"KEY", &profile}, {"LATER", &profile}},
                         {{"GOOD", "GOOD"}, {"KEY", "KEY"}, {"LATER", "LATER"}});
        }
        ADD_FAILURE() << "accepted";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 8327);
        EXPECT_EQ(proftest::messageText(e), prefix + c.message);
    }
    EXPECT_TRUE(profile.hasProperty("GOOD"));
    EXPECT_FALSE(profile.hasProperty("KEY"));
    EXPECT_FALSE(profile.hasProperty("LATER"));
}

// A carriage return is refused only inside a line; the one directly before the line feed belongs
// to the line end and is dropped. "\x1b" and "END" are separate literals because E is a hex digit
// and would be drawn into the escape.
INSTANTIATE_TEST_SUITE_P(
    Readers, OtherReaderRefusesTest,
    ::testing::Values(OtherReaderCase{"KeyValueEscapeInAValue", true,
                                      "KEY=k\x1b"
                                      "END",
                                      "VQM8327E: The value k\\x1BEND of the keyword KEY is not valid."},
                      OtherReaderCase{"KeyValueControlCharacterInAKeyword", true, "\x01KEY=v",
                                      "VQM8327E: The value \\x01KEY of the keyword \\x01KEY is not valid."},
                      OtherReaderCase{"KeyValueCarriageReturnInsideAValue", true, "KEY=a\rb",
                                      "VQM8327E: The value a\\x0Db of the keyword KEY is not valid."},
                      OtherReaderCase{"StringEscapeInAValue", false,
                                      "KEY=k\x1b"
                                      "END",
                                      "VQM8327E: The value k\\x1BEND of the keyword KEY is not valid."},
                      OtherReaderCase{"StringControlCharacterInAKeyword", false, "\x02KEY=v",
                                      "VQM8327E: The value \\x02KEY of the keyword \\x02KEY is not valid."},
                      OtherReaderCase{"StringDeleteInAQuotedValue", false, "KEY='a\x7f'",
                                      "VQM8327E: The value a\\x7F of the keyword KEY is not valid."}),
    [](const ::testing::TestParamInfo<OtherReaderCase>& info) { return std::string(info.param.name); });

TEST_F(ParserFileTest, KeyValueLinesTakenAsTheyStand)
{
    QEL_Profile profile;
    // This reader knows no quotes, comments or trimming. The first = divides the line, so A=b=c
    // gives b=c and the blank before = stays part of the keyword.
    const std::string path = writeFile("kv.txt", "KEY = value # not a comment\r\n\nname=\nA=b=c\n");
    QEL_Profile::SimpleKeyValueParser parser(cstr(path), "=");
    parser.parse(profile);
    // name= stores one empty value, not an empty list as a keyword alone does in the standard
    // file. The parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(stored(profile), (Stored{{"KEY ", {" value # not a comment"}}, {"NAME", {""}}, {"A", {"b=c"}}}));
}

TEST_F(ParserFileTest, KeyValueLineWithoutSeparatorStopsWithFileAndLine)
{
    QEL_Profile profile;
    const std::string path = writeFile("kv.txt", "A=1\nno separator\nB=2\n");
    QEL_Profile::SimpleKeyValueParser parser(cstr(path), "=");
    try {
        parser.parse(profile);
        ADD_FAILURE() << "no error";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 8414);
        // The path appears twice: once in the prefix the parser adds and once in the text of 8414
        // itself.
        EXPECT_EQ(proftest::messageText(e), "VQM8343W: In the file " + path +
                                                ", line 2: VQM8414E: A line of the file " + path +
                                                " has no separator =: no separator");
    }
    EXPECT_TRUE(profile.hasProperty("A"));
    EXPECT_FALSE(profile.hasProperty("B"));
}

// ---- string reader ---------------------------------------------------------------

struct StringCase {
    const char* name;
    std::string text;
    Stored first;   // what the first profile receives
    Stored second;  // what the second profile receives
};

void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.name;
}

class StringParserTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringParserTest, FeedsEachKeywordToItsProfile)
{
    cattest::openCatalogue();
    const StringCase& c = GetParam();
    QEL_Profile first;
    QEL_Profile second;
    // The targets choose the profile by the keyword as upper-cased, and the names choose what it
    // is stored under: KEY2 of the text arrives in second as RENAMED. The map holds plain
    // pointers, so both profiles must outlive the parse.
    QEL_Profile::StringParser::TargetMap targets{{"KEY1", &first}, {"FLAG", &first}, {"KEY2", &second}};
    QEL_Profile::StringParser::NameMap names{{"KEY1", "KEY1"}, {"FLAG", "FLAG"}, {"KEY2", "RENAMED"}};
    QEL_Profile::StandardStringParser parser(cstr(c.text));
    parser.parse(targets, names);
    EXPECT_EQ(stored(first), c.first);
    EXPECT_EQ(stored(second), c.second);
}

// A comma divides values, and a keyword without = gets the value YES. The backslash protects a
// comma, = or quote but stays before another character, so 'it\'s\x' gives it's\x. A quote still
// open at the end of the text does not lose the value.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringParserTest,
    ::testing::Values(StringCase{"ListFlagAndQuotedValue",
                                 "KEY1=a,b FLAG KEY2='x y'",
                                 {{"KEY1", {"a", "b"}}, {"FLAG", {"YES"}}},
                                 {{"RENAMED", {"x y"}}}},
                      StringCase{"LowerCaseKeyword", "key1=v", {{"KEY1", {"v"}}}, {}},
                      StringCase{"EscapedDelimitersStayInValue", "KEY1=a\\,b\\=c\\'d", {{"KEY1", {"a,b=c'd"}}}, {}},
                      StringCase{"EscapeInsideQuotes", "KEY2='it\\'s\\x'", {}, {{"RENAMED", {"it's\\x"}}}},
                      StringCase{"OpenQuoteAtEndKeepsText", "KEY2='a b", {}, {{"RENAMED", {"a b"}}}},
                      StringCase{"TabsSeparate", "FLAG\tKEY1=1", {{"FLAG", {"YES"}}, {"KEY1", {"1"}}}, {}},
                      StringCase{"Empty", "", {}, {}}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(StringParserErrorTest, KeywordWithoutTargetNamesKeywordAndText)
{
    cattest::openCatalogue();
    QEL_Profile profile;
    QEL_Profile::StandardStringParser parser("KEY1=1 other=2");
    try {
        parser.parse({{"KEY1", &profile}}, {{"KEY1", "KEY1"}});
        ADD_FAILURE() << "no error";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 8305);
        // The keyword is reported in upper case as it was looked up, while the quoted text stays
        // as the caller wrote it.
        EXPECT_EQ(proftest::messageText(e), "VQM8305E: The keyword OTHER is not known; text: KEY1=1 other=2");
    }
    // The text is worked off from left to right, so KEY1 was stored before the unknown keyword was
    // met.
    EXPECT_TRUE(profile.hasProperty("KEY1"));
}

}  // namespace
