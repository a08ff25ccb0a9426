// Message repository: open errors, message records, both body forms, the
// cache and the language fallback, on small repository files made here.
#include "clientlib/nls/amsgrtrv.h"
#include "clientlib/nls/nllocale.h"
#include "clientlib/ut/globalrc.h"
#include "clientlib/nls-test-repository.h"
#include "clientlib/ut-testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

// The repository copies names through strdup; failing it here is the only
// way to reach the open's no-memory result.
static bool gFailStrdup = false;
// Takes the place of the C library's strdup for calls linked against this program. Callers release
// the result with free, so the copy has to come from malloc.
extern "C" char* strdup(const char* s) noexcept
{
    // Behaves like the real function when memory runs out: the caller gets null and nothing has
    // been allocated.
    if (gFailStrdup)
        return nullptr;
    // The length counts the terminating zero, so the memcpy below also terminates the copy.
    size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

namespace {

using namespace nlstest;

// ---- output handlers -----------------------------------------------------------

std::array<std::vector<std::string>, 9> gHandled;

// A handler is a plain function pointer that receives just the text, so it cannot be told its
// severity at run time. The template argument carries it, and each instance fills its own slot of
// gHandled.
template <int N>
void capture(const char* text)
{
    gHandled[N].emplace_back(text);
}

// The position in this table is the severity the handler serves, so it must match the template
// argument: a text of severity 6 has to end up in gHandled[6], which the error checks read.
const nlsOutputHandler kCaptureHandlers[9] = {capture<0>, capture<1>, capture<2>, capture<3>, capture<4>,
                                              capture<5>, capture<6>, capture<7>, capture<8>};

std::string take(char* text)
{
    if (!text)
        return "<none>";
    std::string s = text;
    std::free(text);
    return s;
}

// The UTF-16 counterpart of take, with the same ownership rule. It keeps the low byte of each
// unit, so it suits expected texts that are plain ASCII; other characters would be altered.
std::string narrowed(char16_t* text)
{
    if (!text)
        return "<none>";
    std::string s;
    for (char16_t* p = text; *p; ++p)
        s.push_back(static_cast<char>(*p));
    std::free(text);
    return s;
}

// Gives each test a fresh directory, empty capture slots and a reset repository state. The library
// keeps its state for the whole process, so a test that skipped this would see the previous one's
// open repository, cache and handlers.
class RepositoryTest : public ::testing::Test {
protected:
    // Opening a repository sets the process's date, time and number
    // formats; later tests read dates in the default ones.
    clientlibtest::DefaultFormats mFormats;

    void SetUp() override
    {
        std::random_device random;
        // create_directory returns false when the directory already exists. A name that is taken
        // therefore leads to another random number, and two test processes running at once do not
        // share files.
        for (;;) {
            mDir = fs::temp_directory_path() / ("korvane-nls-" + std::to_string(random()));
            if (fs::create_directory(mDir))
                break;
        }
        // gHandled outlives a single test, so texts of the previous one have to go before the
        // handlers are installed again; several tests expect an exact count or an empty slot.
        for (auto& h : gHandled)
            h.clear();
        nlResetWithHandlers(kCaptureHandlers);
    }

    void TearDown() override
    {
        // Closes the repository before its state is reset and its directory is deleted. Each test
        // ends here, also after an assertion that left the body early, so the strdup switch is
        // lowered again as well.
        nlTerm();
        nlReset();
        gFailStrdup = false;
        fs::remove_all(mDir);
    }

    // Creates or replaces a file in the test's directory. The stream closes when the function
    // returns, so the bytes are on file before a following open reads them.
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(mDir / name, std::ios::binary | std::ios::trunc);
        // The size is passed explicitly because repository content is binary and may contain zero
        // bytes; streaming it as a C string would stop at the first one.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Opens with output mode 9 and zero for the three format codes, which leaves date, time and
    // number formats to the file's header. Without an English name the same file serves as both,
    // so a missing file has no fallback and the open fails.
    int32_t open(const std::string& name, int32_t cacheSize = 10, const std::string& english = "")
    {
        return nlInit(name.c_str(), cacheSize, mDir.c_str(), 9, 0, 0, 0, &mInfo,
                      english.empty() ? name.c_str() : english.c_str());
    }

    // Shortest way to a working repository: builds the entries into test.cat and opens it. The
    // result is returned rather than checked, so a caller must assert on it before looking
    // messages up.
    int32_t openWith(const std::vector<Entry>& entries, int32_t cacheSize = 10)
    {
        write("test.cat", buildRepository(entries));
        return open("test.cat", cacheSize);
    }

    fs::path mDir;
    nlsInfo mInfo{};
};

// ---- open ------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    // Called when the test runs and not when the table is built. An empty function means that no
    // file is written, which differs from a function returning an empty string: that one creates a
    // file of zero bytes.
    std::function<std::string()> content;  // nullptr: no file at all
    std::string reposName;                 // default "repo.cat"
    int32_t expected;
    // Null means that handler 6 must stay silent. That holds for the good open, but also for a
    // name that is too long, which fails without a text.
    const char* errorText;                                // start of the text handed to handler 6
    std::function<void(const fs::path&)> make = nullptr;  // puts something other than a file there
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepositoryOpenTest : public RepositoryTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RepositoryOpenTest, ReportsItsResult)
{
    const OpenCase& c = GetParam();
    std::string name = c.reposName.empty() ? "repo.cat" : c.reposName;
    // The overlong name of 6256 characters cannot exist as a file, so no attempt is made to write
    // it; the open is tested with the name alone.
    if (c.content && name.size() < 200)
        write(name, c.content());
    // Runs after the content step. The cases that use it have no content function, so the path is
    // still free for the directory or the FIFO.
    if (c.make)
        c.make(mDir / name);
    EXPECT_EQ(open(name), c.expected);
    if (c.errorText) {
        ASSERT_FALSE(gHandled[6].empty());
        // rfind with position 0 can match at the start or nowhere, which makes this a prefix test.
        // The rest of the text may vary, for example with the path. The next check wants the same
        // start in the caller's nlsInfo.
        EXPECT_EQ(gHandled[6].back().rfind(c.errorText, 0), 0u) << gHandled[6].back();
        EXPECT_EQ(std::string(mInfo.message).rfind(c.errorText, 0), 0u) << mInfo.message;
    } else {
        EXPECT_TRUE(gHandled[6].empty());
    }
    // After a failed open nothing is read from the file.
    if (c.expected != 0) {
        // A lookup after a failed open must return null rather than use leftovers of the attempt.
        // The severity is then NL_SEV_ERROR, not the 255 that an open repository reports for an
        // unknown number.
        EXPECT_EQ(take(nlGetMsgText(1)), "<none>");
        EXPECT_EQ(nlGetMsgSeverity(1), NL_SEV_ERROR);
    }
}

// The cases separate the two header checks. An empty file and one of 63 bytes are too short and
// give NL_RC_BAD_HEADER, even though the latter starts with the right byte 0x63. A file of 4096
// letters is long enough, so it gets as far as the control word and gives NL_RC_BAD_CONTROL; so
// does a control word that is off by one, 0x63554127 instead of 0x63554126.
INSTANTIATE_TEST_SUITE_P(
    Repository, RepositoryOpenTest,
    ::testing::Values(
        OpenCase{"Good", [] { return buildRepository({message(1, 4, form1("hello"))}); }, "", 0, nullptr},
        OpenCase{"Missing", nullptr, "", NL_RC_OPEN_FAILED, "QMR0101E Unable to open English message repository"},
        OpenCase{"NameTooLong", [] { return std::string(); }, std::string(6256, 'n'), NL_RC_OPEN_FAILED, nullptr},
        OpenCase{"EmptyFile", [] { return std::string(); }, "", NL_RC_BAD_HEADER,
                 "QMR0103E Error trying to read header record from message repository"},
        OpenCase{"ShortHeader", [] { return std::string(63, '\x63'); }, "", NL_RC_BAD_HEADER,
                 "QMR0103E Error trying to read header record"},
        OpenCase{"WrongControl", [] { return buildRepository({message(1, 4, form1("x"))}, 0x63554127); }, "",
                 NL_RC_BAD_CONTROL, "QMR0113E Message repository '"},
        OpenCase{"ForeignFile", [] { return std::string(4096, 'A'); }, "", NL_RC_BAD_CONTROL,
                 "QMR0113E Message repository '"},
        OpenCase{"Directory", nullptr, "", NL_RC_BAD_HEADER, "QMR0103E Error trying to read header record",
                 [](const fs::path& p) { fs::create_directory(p); }},
        // A FIFO without a writer: the open must neither wait for one nor
        // take it for a catalogue.
        OpenCase{"Fifo", nullptr, "", NL_RC_BAD_HEADER, "QMR0103E Error trying to read header record",
                 [](const fs::path& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST_F(RepositoryTest, DirectoryTooLongFailsTheOpen)
{
    // The file name is short and valid here, so the length of the directory alone has to cause the
    // failure.
    std::string directory(6001, 'd');
    EXPECT_EQ(nlInit("repo.cat", 10, directory.c_str(), 9, 0, 0, 0, &mInfo, "repo.cat"), NL_RC_OPEN_FAILED);
}

TEST_F(RepositoryTest, NameThatCannotBeCopiedGivesNoMemory)
{
    write("repo.cat", buildRepository({message(1, 4, form1("x"))}));
    // The file is good, so a failing copy is the one thing left that can stop the open. The switch
    // is lowered before the lookup, so the null there comes from the failed open and not from
    // another failing copy.
    gFailStrdup = true;
    EXPECT_EQ(open("repo.cat"), NL_RC_NO_MEMORY);
    gFailStrdup = false;
    EXPECT_EQ(take(nlGetMsgText(1)), "<none>");
}

TEST_F(RepositoryTest, OpenTakesPrefixAndFormatCodesFromTheHeader)
{
    std::string file = buildRepository({message(3, 6, form1("body"))}, 0x63554126, "ABC");
    // Bytes 20, 21 and 22 of the header hold the date, time and number format codes. The open was
    // called with zeros, so these values must reach both mInfo and the active locale format.
    file[20] = 3;
    file[21] = 2;
    file[22] = 5;
    write("repo.cat", file);
    ASSERT_EQ(open("repo.cat"), 0);
    EXPECT_EQ(mInfo.dateFormat, 3);
    EXPECT_EQ(mInfo.timeFormat, 2);
    EXPECT_EQ(mInfo.numberFormat, 5);
    // The identifier is the header's prefix, the number padded to four digits, a severity letter
    // and a blank: ABC, 0003, E for severity 6.
    EXPECT_EQ(take(nlGetMsgText(3)), "ABC0003E body");
    const nlsLocaleFormat* format = nlGetLocaleFormat();
    EXPECT_STREQ(format->dateFormat, "%Y-%m-%d");
    EXPECT_STREQ(format->timeFormat, "%H,%M,%S");
    EXPECT_EQ(format->timeSeparator, ',');
    EXPECT_EQ(format->thousandsSeparator, '.');
    EXPECT_EQ(format->decimalChar, ',');
}

TEST_F(RepositoryTest, FormatCodesOfTheCallerWinOverTheHeader)
{
    std::string file = buildRepository({message(3, 6, form1("body"))});
    file[20] = 3;
    write("repo.cat", file);
    // The codes 7, 5 and 6 are date, time and number format. The header asks for date code 3,
    // which would give %Y-%m-%d, so %d/%m/%Y shows that the caller's code was used.
    ASSERT_EQ(nlInit("repo.cat", 10, mDir.c_str(), 9, 7, 5, 6, &mInfo, "repo.cat"), 0);
    EXPECT_EQ(mInfo.dateFormat, 7);
    const nlsLocaleFormat* format = nlGetLocaleFormat();
    EXPECT_STREQ(format->dateFormat, "%d/%m/%Y");
    EXPECT_STREQ(format->timeFormat, "%p%I:%M:%S");
    EXPECT_EQ(format->timeSeparator, ':');
    EXPECT_STREQ(format->pmString, "PM");
    EXPECT_EQ(format->thousandsSeparator, '\'');
    // A code beyond the known ones keeps the format.
    nlSetDateFormat(9);
    EXPECT_STREQ(format->dateFormat, "%d/%m/%Y");
}

TEST_F(RepositoryTest, WideNamesOpenTheSameRepository)
{
    write("repo.cat", buildRepository({message(3, 6, form1("wide open"))}));
    std::u16string dir;
    // Going through unsigned char matters for path bytes from 0x80 up: a signed char would be
    // sign-extended, turning 0xC3 into the unit 0xFFC3 instead of 0x00C3.
    for (char c : mDir.string())
        dir.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    ASSERT_EQ(nlInitW(u"repo.cat", 10, dir.c_str(), 9, 0, 0, 0, &mInfo, u"repo.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(3)), "VQM0003E wide open");
    // Changes the prefix while the repository is open. Closing and opening again must bring back
    // VQM from the header.
    nlSetPrefix("XY");
    nlTerm();
    ASSERT_EQ(nlInitW(u"repo.cat", 10, dir.c_str(), 9, 0, 0, 0, &mInfo, u"repo.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(3)), "VQM0003E wide open");  // the header's prefix replaces it at the open
    std::u16string tooLong(6256, u'n');
    EXPECT_EQ(nlInitW(tooLong.c_str(), 10, dir.c_str(), 9, 0, 0, 0, &mInfo, u"repo.cat"), NL_RC_OPEN_FAILED);
}

TEST_F(RepositoryTest, MissingLanguageFileFallsBackToEnglish)
{
    write("english.cat", buildRepository({message(1, 4, form1("english text"))}));
    // Each language file is missing, and its name decides the warning. lumosdeu.cat gets the text
    // about a repository that cannot be opened, kelxyz.txt is reported as language xyz, and
    // other.cat is reported as en_US.
    struct Case {
        const char* languageName;
        const char* warning;
    } cases[] = {
        {"lumosdeu.cat", "QMR0102W Unable to open the message repository "},
        {"kelxyz.txt", "A message repository is not available for your system's configured language xyz."},
        {"other.cat", "A message repository is not available for your system's configured language en_US."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languageName);
        // Every round starts from a closed, reset library and an empty slot 5; otherwise the check
        // for exactly one warning would also count those of earlier rounds.
        gHandled[5].clear();
        nlTerm();
        nlResetWithHandlers(kCaptureHandlers);
        ASSERT_EQ(open(c.languageName, 10, "english.cat"), 0);
        // The fallback counts as a successful open, so the caller learns from the locale name, and
        // from the warning at severity 5, that the English file is in use.
        EXPECT_STREQ(mInfo.localeName, "en_US");
        ASSERT_EQ(gHandled[5].size(), 1u);
        EXPECT_EQ(gHandled[5][0].rfind(c.warning, 0), 0u) << gHandled[5][0];
        EXPECT_EQ(take(nlGetMsgText(1)), "VQM0001I english text");
    }
}

TEST_F(RepositoryTest, MessageOnlyInEnglishIsCachedInTheLanguageList)
{
    write("lang.cat", buildRepository({message(1, 4, form1("language"))}));
    // Message 1 exists in both files with different texts, which shows where a lookup was
    // answered. Message 2 exists in the English file alone and forces the fallback for a single
    // message.
    write("english.cat", buildRepository({message(1, 4, form1("english")), message(2, 4, form1("only english"))}));
    ASSERT_EQ(open("lang.cat", 10, "english.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(1)), "VQM0001I language");
    EXPECT_EQ(take(nlGetEnglishMsg(1)), "VQM0001I english");
    EXPECT_EQ(take(nlGetMsgText(2)), "VQM0002I only english");
    nlsRepository* state = nlGetControl();
    // cache[0] is the list for language lookups and cache[1] the one for English lookups. Message
    // 2 came from the English file but was asked for through nlGetMsgText, so it heads the first
    // list. The second holds just message 1, and a single entry links to itself because the lists
    // are rings.
    ASSERT_NE(state->cache[0], nullptr);
    EXPECT_EQ(state->cache[0]->msgNum, 2);
    ASSERT_NE(state->cache[1], nullptr);
    EXPECT_EQ(state->cache[1]->msgNum, 1);
    EXPECT_EQ(state->cache[1]->next, state->cache[1]);
}

// ---- records and bodies --------------------------------------------------------------

struct FormatCase {
    const char* name;
    Entry entry;
    // The arguments differ in number and type from case to case, so each case brings its own call.
    // It gets the entry's number, which some cases ignore in order to ask for a number that is not
    // stored.
    std::function<std::string(int32_t)> lookup;  // formats the message with its arguments
    std::string expected;                        // "<none>" when nothing comes back
    int handlerErrors = 0;                       // texts expected at handler 6
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepositoryFormatTest : public RepositoryTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RepositoryFormatTest, FormatsTheMessage)
{
    const FormatCase& c = GetParam();
    // The repository holds this one entry, so a text at handler 6 can come from nothing but this
    // lookup. A refused body must give both null and the expected number of error texts.
    ASSERT_EQ(openWith({c.entry}), 0);
    EXPECT_EQ(c.lookup(c.entry.number), c.expected);
    EXPECT_EQ(static_cast<int>(gHandled[6].size()), c.handlerErrors) << (gHandled[6].empty() ? "" : gHandled[6][0]);
}

std::function<std::string(int32_t)> noArgs()
{
    return [](int32_t n) { return take(nlGetMsgText(n)); };
}

// Two of these, 60,000 characters together, go beyond the output limit in the case that checks it.
const std::string kLong(30000, 'L');

// Cases that compare lengths add 9 for the identifier: prefix 3, digits 4, letter 1, blank 1.
// Severity 4 shows as I, 5 as W, 6 as E and 12 as a question mark, while severity 1 has no
// identifier at all. The short length modifiers cut the value as printf does: 70000 - 65536 = 4464
// for h, 300 - 256 = 44 for hh. A width of 99999 is cut to 256, so 9 + 256 gives 265.
INSTANTIATE_TEST_SUITE_P(
    Repository, RepositoryFormatTest,
    ::
        testing::
            Values(FormatCase{"Form1TextAndNumber", message(12, 6, form1("%s has %d items, %u%% done")),
                              [](int32_t n) { return take(nlGetMsgText(n, "list", 3, 50u)); },
                              "VQM0012E list has 3 items, 50% done"},
                   FormatCase{
                       "Form1WideAndSixtyFourBit", message(12, 5, form1("[%ls] %lld %I64u %5.2f")),
                       [](int32_t n) { return take(nlGetMsgText(n, u"wide", int64_t(1) << 40, uint64_t(7), 2.5)); },
                       "VQM0012W [wide] 1099511627776 7  2.50"},
                   FormatCase{"Form1FieldWidths", message(12, 4, form1("<%-6s|%6s|%.2s|%05d|%x>")),
                              [](int32_t n) { return take(nlGetMsgText(n, "ab", "cd", "efgh", 42, 255)); },
                              "VQM0012I <ab    |    cd|ef|00042|ff>"},
                   FormatCase{"Form1NullText", message(12, 4, form1("(%s)")),
                              [](int32_t n) { return take(nlGetMsgText(n, static_cast<const char*>(nullptr))); },
                              "VQM0012I ((null))"},
                   FormatCase{"Form1RefusesPercentN", message(12, 6, form1("%s%n")),
                              [](int32_t n) {
                                  // The variable must still be zero afterwards. A null result
                                  // alone would not show that the body was refused before %n
                                  // stored a count through the pointer.
                                  int written = 0;
                                  std::string r = take(nlGetMsgText(n, "x", &written));
                                  return written == 0 ? r : "written through %n";
                              },
                              "<none>", 1},
                   FormatCase{"Form1RefusesPositional", message(12, 6, form1("%2$s %1$s")),
                              [](int32_t n) { return take(nlGetMsgText(n, "a", "b")); }, "<none>", 1},
                   FormatCase{"Form1RefusesUnknownConversion", message(12, 6, form1("%s %k")),
                              [](int32_t n) { return take(nlGetMsgText(n, "a")); }, "<none>", 1},
                   FormatCase{"Form1RefusesTrailingPercent", message(12, 6, form1("100%")), noArgs(), "<none>", 1},
                   FormatCase{"Form1ShortLengthsNarrowTheValue", message(12, 4, form1("%hd %hu %hhd %hhx")),
                              [](int32_t n) { return take(nlGetMsgText(n, 70000, 70000, 300, 0x1FF)); },
                              "VQM0012I 4464 4464 44 ff"},
                   FormatCase{"Form1StarWidthOfIntMin", message(12, 4, form1("%*d|")),
                              [](int32_t n) { return take(nlGetMsgText(n, INT_MIN, 5)); }, "VQM0012I 5|"},
                   FormatCase{"Form1PrecisionReadsNoFurther", message(12, 4, form1("%.3s|%.2ls")),
                              [](int32_t n) {
                                  // Neither array ends in a zero. Precision 3 covers all of the
                                  // first and precision 2 part of the second, so code that looked
                                  // for a terminator first would read past the end.
                                  const std::vector<char> text{'a', 'b', 'c'};
                                  const std::vector<char16_t> wide{u'x', u'y', u'z'};
                                  return take(nlGetMsgText(n, text.data(), wide.data()));
                              },
                              "VQM0012I abc|xy"},
                   FormatCase{"Form1OutputCutOnACharacterBoundary", message(12, 6, form1("%s")),
                              [](int32_t n) {
                                  // The character boundary depends on the locale's encoding, so
                                  // UTF-8 has to be active while the message is formatted.
                                  clientlibtest::CtypeLocale locale("C.UTF-8");
                                  // The euro sign takes three bytes in UTF-8, but just one byte of
                                  // the limit is left after the L's. It must be dropped whole, so
                                  // the result is one byte shorter than the limit allows and ends
                                  // in L.
                                  std::string text = std::string(NL_OUTPUT_SIZE - 1, 'L') + "\u20AC";
                                  std::string got = take(nlGetMsgText(n, text.c_str()));
                                  return std::to_string(got.size()) + got.substr(got.size() - 1);
                              },
                              std::to_string(9 + NL_OUTPUT_SIZE - 1) + "L"},
                   // A foreign catalogue may hold what the compiler refuses.
                   FormatCase{"Form0HugeTextWidthIsCut", message(20, 6, form0({0}, {{0, 0, "%999999999s"}}, {"", ""})),
                              [](int32_t n) { return std::to_string(take(nlGetMsgText(n, "x")).size()); },
                              std::to_string(9 + NL_MAX_FIELD_WIDTH)},
                   FormatCase{"Form1StarWidthIsCut", message(12, 6, form1("%-*s|")),
                              [](int32_t n) { return std::to_string(take(nlGetMsgText(n, 100000, "x")).size()); },
                              std::to_string(9 + NL_MAX_FIELD_WIDTH + 1)},
                   // Inserts of known kinds (as the class library passes them): a real
                   // number where an integer is due is cut to the integer's range.
                   FormatCase{"ValuesRealWhereAnIntegerIsDue", message(12, 4, form1("%d|%d|%d|%d|%lld")),
                              [](int32_t n) {
                                  // Builds an insert that is marked as a real number and has its
                                  // other value fields empty, so a conversion to an integer must
                                  // start from the double.
                                  auto real = [](double r) {
                                      return nlInsertValue{nlValueKind::Double, false, 0, r, nullptr, nullptr};
                                  };
                                  // A plain cast of 1e300 or NaN to an integer is undefined in
                                  // C++, so the range has to be checked first. Values too large
                                  // stop at the limits of the target type, NaN becomes 0, and -2.9
                                  // loses its fraction and becomes -2. The last value meets %lld
                                  // and stops at the 64-bit limit instead.
                                  const nlInsertValue values[] = {real(1e300), real(-1e300), real(std::nan("")),
                                                                  real(-2.9), real(1e300)};
                                  char* text = nullptr;
                                  nlGetMsgValues(n, &text, values, 5, 0, nullptr);
                                  return take(text);
                              },
                              "VQM0012I 2147483647|-2147483648|0|-2|9223372036854775807"},
                   FormatCase{"Form1HugeWidthIsCut", message(12, 6, form1("%99999d")),
                              [](int32_t n) { return std::to_string(take(nlGetMsgText(n, 1)).size()); }, "265"},
                   FormatCase{
                       "Form1OutputIsBounded", message(12, 6, form1("%s%s")),
                       [](int32_t
                              n) { return std::to_string(take(nlGetMsgText(n, kLong.c_str(), kLong.c_str())).size()); },
                       std::to_string(9 + NL_OUTPUT_SIZE)},
                   FormatCase{"Form0InOrder",
                              message(20, 6, form0({0, 1}, {{0, 0, "%s"}, {0, 1, "%d"}}, {"file ", " line ", "."})),
                              [](int32_t n) { return take(nlGetMsgText(n, "qel-listbase", 42)); },
                              "VQM0020E file qel-listbase line 42."},
                   FormatCase{"Form0OrderListSwapsArguments",
                              message(20, 6, form0({1, 0}, {{0, 1, "%d"}, {0, 0, "%s"}}, {"line ", " of ", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, "qel-listbase", 42)); },
                              "VQM0020E line 42 of qel-listbase"},
                   FormatCase{"Form0ExtraArguments", message(20, 4, form0({0}, {{2, 0, "%*.*s"}}, {"[", "]"})),
                              [](int32_t n) { return take(nlGetMsgText(n, 6, 3, "abcdef")); }, "VQM0020I [   abc]"},
                   FormatCase{
                       "Form0WideAnd64Bit",
                       message(20, 4,
                               form0({0, 1, 2}, {{0, 0, "%ls"}, {0, 2, "%lld"}, {0, 3, "%.1f"}}, {"", " ", " ", ""})),
                       [](int32_t n) { return take(nlGetMsgText(n, u"name", int64_t(-5000000000), 0.25)); },
                       "VQM0020I name -5000000000 0.2"},
                   FormatCase{"Form0NoInserts", message(20, 1, form0({}, {}, {"VQM0020X plain 100% text"})), noArgs(),
                              "VQM0020X plain 100% text"},
                   FormatCase{"Form0RefusesKindMismatch", message(20, 6, form0({0}, {{0, 1, "%s"}}, {"", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, 5)); }, "<none>", 1},
                   FormatCase{"Form0RefusesTooManyExtras", message(20, 6, form0({0}, {{3, 0, "%s"}}, {"", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, "x")); }, "<none>", 1},
                   FormatCase{"Form0RefusesStarCountMismatch", message(20, 6, form0({0}, {{0, 0, "%*s"}}, {"", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, "x")); }, "<none>", 1},
                   FormatCase{"Form0RefusesOrderOutOfRange",
                              message(20, 6, form0({2, 0}, {{0, 0, "%s"}, {0, 0, "%s"}}, {"", "", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, "a", "b")); }, "<none>", 1},
                   FormatCase{"Form0RefusesPercentNDescriptor", message(20, 6, form0({0}, {{0, 1, "%n"}}, {"", ""})),
                              [](int32_t n) { return take(nlGetMsgText(n, nullptr)); }, "<none>", 1},
                   FormatCase{"Form0RefusesTruncatedBody", message(20, 6, form0({0, 1, 2}, {{0, 0, "%s"}}, {})),
                              [](int32_t n) { return take(nlGetMsgText(n, "a", "b", "c")); }, "<none>", 1},
                   FormatCase{"OtherFormGivesEmptyBody", message(20, 6, std::string("\x02whatever")), noArgs(),
                              "VQM0020E "},
                   FormatCase{"ThreePartsOneIdentifier",
                              Entry{30, {{4, std::string(1, '\1') + "one ", ""}, {4, "two ", ""}, {4, "three", ""}}},
                              noArgs(), "VQM0030I one two three"},
                   FormatCase{"LongBodyInManyParts", message(30, 6, form1(std::string(600, 'x'))),
                              [](int32_t n) { return std::to_string(take(nlGetMsgText(n)).size()); }, "609"},
                   FormatCase{"PlainTextHasNoIdentifier", message(30, 1, form1("just text")), noArgs(), "just text"},
                   FormatCase{"SeverityBeyondTheLetterTable", message(30, 12, form1("odd")), noArgs(), "VQM0030? odd"},
                   FormatCase{"PartWithoutTextIsAReadError", Entry{30, {{4, std::string(1, '\1'), ""}, {4, "", ""}}},
                              noArgs(), "<none>", 1},
                   FormatCase{"UnknownNumber", message(30, 4, form1("x")),
                              [](int32_t) { return take(nlGetMsgText(31)); }, "<none>", 1},
                   FormatCase{"NumberBeyondTheIndex", message(30, 4, form1("x")),
                              [](int32_t) { return take(nlGetMsgText(60000)); }, "<none>", 1},
                   FormatCase{"NumberZeroNotStored", message(30, 4, form1("x")),
                              [](int32_t) { return take(nlGetMsgText(0)); }, "<none>", 1},
                   FormatCase{"NumberZeroStored", message(0, 6, form1("zero")), noArgs(), "VQM0000E zero"},
                   FormatCase{"NegativeNumber", message(30, 4, form1("x")),
                              [](int32_t) { return take(nlGetMsgText(-1)); }, "<none>", 0},
                   FormatCase{"WideResult",
                              message(40, 5, form0({0, 1}, {{0, 0, "%ls"}, {0, 0, "%s"}}, {"<", "|", ">"})),
                              [](int32_t n) { return narrowed(nlGetMsgTextW(n, u"wide", "narrow")); },
                              "VQM0040W <wide|narrow>"},
                   FormatCase{"WideResultForm1", message(40, 5, form1("%-5ls|%lc|%s")),
                              [](int32_t n) { return narrowed(nlGetMsgTextW(n, u"ab", int(u'Z'), "cd")); },
                              "VQM0040W ab   |Z|cd"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(RepositoryTest, MessageNumberAboveTenThousandShowsFourDigits)
{
    // The identifier has room for four digits, so 10123 appears as its remainder by 10000, 0123.
    // The lookup itself still uses the full number.
    write("big.cat", buildRepository({message(10123, 6, form1("big"))}, 0x63554126, "VQM", 10200));
    ASSERT_EQ(open("big.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(10123)), "VQM0123E big");
}

TEST_F(RepositoryTest, TruncatedRecordIsAReadError)
{
    std::string file = buildRepository({message(5, 6, form1(std::string(200, 'x')))});
    // Cuts into the text of the one record while header and index stay whole. The open therefore
    // succeeds, and the damage shows at the lookup with QMR0108E.
    file.resize(file.size() - 100);
    write("cut.cat", file);
    ASSERT_EQ(open("cut.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(5)), "<none>");
    ASSERT_EQ(gHandled[6].size(), 1u);
    EXPECT_EQ(gHandled[6][0].rfind("QMR0108E", 0), 0u);
}

TEST_F(RepositoryTest, IndexThatPointsPastTheFileIsAReadError)
{
    std::string file = buildRepository({message(5, 6, form1("x"))});
    // The index has two bytes per message, with the entry of number n at offset 2n + 62, here 72.
    // Putting 0x7F there makes it point far beyond this small file. That gives QMR0107E, a
    // different error from the one for a record that starts inside the file but is cut short.
    file[2 * 5 + 62] = '\x7F';
    write("bad.cat", file);
    ASSERT_EQ(open("bad.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(5)), "<none>");
    ASSERT_EQ(gHandled[6].size(), 1u);
    EXPECT_EQ(gHandled[6][0].rfind("QMR0107E", 0), 0u);
}

TEST_F(RepositoryTest, LengthEntriesReportTextAndLength)
{
    ASSERT_EQ(openWith({message(7, 4, form1("%s"))}), 0);
    char* text = nullptr;
    // The length includes the identifier: 9 characters for "VQM0007I " and 3 for "abc".
    EXPECT_EQ(nlMsgLen(&text, 7, "abc"), 12);
    EXPECT_EQ(take(text), "VQM0007I abc");
    EXPECT_EQ(nlEnglishMsgLen(&text, 7, "\xC3\xA4"), 10);  // the UTF-8 pair counts as one character
    // Each successful call hands over a new text, so this one is freed before the variable is used
    // again. The variable still holds the old address, and the failing call below must overwrite
    // it with null, not leave it alone.
    std::free(text);
    EXPECT_EQ(nlMsgLen(&text, 8), 0);
    EXPECT_EQ(text, nullptr);
}

TEST_F(RepositoryTest, SeverityResponseAndTemplate)
{
    // Built by hand because this record also carries a response, the third member of the part. The
    // leading byte 1 marks the body as form 1.
    Entry withResponse{9, {{5, std::string(1, '\1') + "answer %s or %d, 100%%", "YES"}}};
    ASSERT_EQ(openWith({withResponse, message(10, 6, form0({0, 1}, {{0, 0, "%s"}, {0, 1, "%d"}}, {"a", "b", "c"}))}),
              0);
    EXPECT_EQ(nlGetMsgSeverity(9), NL_SEV_WARNING);
    EXPECT_EQ(nlGetMsgSeverity(10), NL_SEV_ERROR);
    // Number 11 is not in the repository. With a repository open that gives 255, so it cannot be
    // mistaken for a real severity.
    EXPECT_EQ(nlGetMsgSeverity(11), 255);
    char out[64];
    ASSERT_EQ(nlGetMsgResponse(9, out, sizeof out), 0);
    EXPECT_STREQ(out, "YES");
    EXPECT_EQ(nlGetMsgResponse(11, out, sizeof out), -1);
    ASSERT_EQ(nlGetMsgTemplate(9, out, sizeof out, 0), 0);
    // A template shows a star where an insert would go. Nothing is formatted, so the doubled
    // percent sign stays doubled.
    EXPECT_STREQ(out, "VQM0009W answer * or *, 100%%");
    ASSERT_EQ(nlGetMsgTemplate(10, out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "VQM0010E a*b*c");
    // Eight bytes hold seven characters and the terminator, so the identifier loses its letter and
    // the call still reports success.
    ASSERT_EQ(nlGetMsgTemplate(10, out, 8, 0), 0);  // cut to the caller's buffer
    EXPECT_STREQ(out, "VQM0010");
}

TEST_F(RepositoryTest, ReadFailuresRaiseTheReturnCodeOfTheInternalError)
{
    ASSERT_EQ(openWith({message(7, 4, form1("x"))}), 0);
    GlobalrC keeper;
    // The library keeps the address of this local object, so it has to be taken back with a null
    // pointer before the test ends.
    nlSetGlobalRC(&keeper);
    EXPECT_EQ(take(nlGetMsgText(7)), "VQM0007I x");
    EXPECT_EQ(keeper.get(), 0);
    EXPECT_EQ(take(nlGetMsgText(8)), "<none>");
    // The code raised belongs to the internal error, message 9999, and not to message 8, which
    // could not be read. The successful lookup before it left the code at zero.
    EXPECT_EQ(keeper.get(), GlobalrC::codeOfMessage(9999));
    nlSetGlobalRC(nullptr);
}

TEST_F(RepositoryTest, SeverityOfAClosedRepository)
{
    // Nothing was opened in this test. The severity matches the one after a failed open, and the
    // lookup returns null without sending a text to handler 6.
    EXPECT_EQ(nlGetMsgSeverity(1), NL_SEV_ERROR);
    EXPECT_EQ(take(nlGetMsgText(1)), "<none>");
    EXPECT_TRUE(gHandled[6].empty());
}

TEST_F(RepositoryTest, OutputModeFourKeepsTextsFromTheHandlers)
{
    write("repo.cat", buildRepository({message(1, 4, form1("x"))}));
    // The fourth argument is the output mode, 4 here where the other tests pass 9. It silences the
    // error of a failed lookup as well as a text passed directly to nlOutput.
    ASSERT_EQ(nlInit("repo.cat", 10, mDir.c_str(), 4, 0, 0, 0, &mInfo, "repo.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(2)), "<none>");
    nlOutput(4, "hidden");
    EXPECT_TRUE(gHandled[6].empty());
    EXPECT_TRUE(gHandled[4].empty());
}

TEST_F(RepositoryTest, OutputGoesToTheHandlerOfItsSeverity)
{
    // The handlers cover severities 0 to 8. The texts for 9 and -1 must be dropped and not moved
    // to a neighbouring handler, hence the total over all slots below.
    nlOutput(3, "three");
    nlOutput(9, "beyond the handlers");
    nlOutput(-1, "before the handlers");
    ASSERT_EQ(gHandled[3].size(), 1u);
    EXPECT_EQ(gHandled[3][0], "three");
    size_t total = 0;
    for (auto& h : gHandled)
        total += h.size();
    EXPECT_EQ(total, 1u);
}

// ---- cache -----------------------------------------------------------------------

std::vector<Entry> numbered(const std::string& tag)
{
    // Eleven messages are one more than the usual cache of ten, enough to force an eviction. The
    // tag in each text tells which file a message came from.
    std::vector<Entry> entries;
    for (uint16_t n = 1; n <= 11; ++n)
        entries.push_back(message(n, 4, form1(tag + std::to_string(n))));
    return entries;
}

// The cache list from the most to the least recently used entry.
std::vector<int> cacheOrder()
{
    std::vector<int> order;
    nlsMsg* head = nlGetControl()->cache[0];
    if (!head)
        return order;
    nlsMsg* entry = head;
    // The list is a ring, so its end is the return to the head and not a null pointer. The test
    // stands at the bottom because the walk starts at the head and would otherwise stop before
    // visiting it.
    do {
        order.push_back(entry->msgNum);
        // Checks the backward link at each step. An insertion or removal that repaired just the
        // forward links would still give the right order here and fail later.
        EXPECT_EQ(entry->next->prev, entry);
        entry = entry->next;
    } while (entry != head);
    return order;
}

TEST_F(RepositoryTest, CacheEvictsTheLeastRecentlyUsedMessage)
{
    ASSERT_EQ(openWith(numbered("m")), 0);
    // Ten different messages fill the cache exactly, without an eviction. Each new one goes to the
    // head, so the list ends up in descending order.
    for (int n = 1; n <= 10; ++n) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "VQM%04dI m%d", n, n);
        EXPECT_EQ(take(nlGetMsgText(n)), expected);
    }
    EXPECT_EQ(cacheOrder(), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    take(nlGetMsgText(1));  // a hit moves to the head, 2 becomes the oldest
    EXPECT_EQ(cacheOrder(), (std::vector<int>{1, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(take(nlGetMsgText(11)), "VQM0011I m11");  // the eleventh evicts 2
    EXPECT_EQ(cacheOrder(), (std::vector<int>{11, 1, 10, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(take(nlGetMsgText(2)), "VQM0002I m2");  // read again, evicts 3
    EXPECT_EQ(cacheOrder(), (std::vector<int>{2, 11, 1, 10, 9, 8, 7, 6, 5, 4}));
}

// The repository is read whole when it opens: a lookup the cache misses
// (eleven messages through a cache of ten, read twice, miss every time)
// reads nothing more from the file. The kernel counts the process's read
// calls; reading that count costs the same few each time.
int64_t readCalls()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    int64_t value = 0;
    // The file has one "name: value" pair per line, so reading word by word is enough. If it
    // cannot be opened or lacks the entry, the result is -1, which the caller rejects.
    while (in >> key >> value) {
        if (key == "syscr:")
            return value;
    }
    return -1;
}

struct MissCase {
    const char* name;
    int rounds;  // of the eleven messages, in order
};

void PrintTo(const MissCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepositoryMissTest : public RepositoryTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(RepositoryMissTest, ReadsNothingFromTheFile)
{
    // Records of 3,000 bytes: each lies outside the 4 KiB that a read of
    // the index before it brings in.
    const std::string tag(3000, 'm');
    ASSERT_EQ(openWith(numbered(tag)), 0);
    const int64_t first = readCalls();
    // Reading the counter makes read calls of its own. The difference between two counts in a row
    // is the cost of one count, to be taken off the measurement below.
    const int64_t countingAlone = readCalls() - first;
    ASSERT_GE(first, 0);
    const int64_t before = readCalls();
    for (int round = 0; round < GetParam().rounds; ++round) {
        for (int n = 1; n <= 11; ++n) {
            char identifier[16];
            std::snprintf(identifier, sizeof identifier, "VQM%04dI ", n);
            // The expected text is put together separately, since the lookups must also return the
            // right 3,000 bytes and not merely avoid the file.
            ASSERT_EQ(take(nlGetMsgText(n)), identifier + tag + std::to_string(n));
        }
    }
    // Between the two counts lie the lookups and the cost of one count. If a count costs 2 calls
    // and the lookups cost none, this is 2 - 2 = 0.
    EXPECT_EQ(readCalls() - before - countingAlone, 0);
}

INSTANTIATE_TEST_SUITE_P(Lookups, RepositoryMissTest,
                         ::testing::Values(MissCase{"ElevenMessages", 1}, MissCase{"ElevenMessagesTwice", 2}),
                         [](const ::testing::TestParamInfo<MissCase>& info) { return std::string(info.param.name); });

TEST_F(RepositoryTest, CacheOfSizeOneKeepsTheLastMessage)
{
    // With one slot, each new message replaces the entry that is head and tail at once. The second
    // lookup of 5 is a hit on that entry, and moving it to the front must leave the ring of one
    // intact.
    ASSERT_EQ(openWith(numbered("m"), 1), 0);
    take(nlGetMsgText(4));
    take(nlGetMsgText(5));
    EXPECT_EQ(cacheOrder(), (std::vector<int>{5}));
    take(nlGetMsgText(5));
    EXPECT_EQ(cacheOrder(), (std::vector<int>{5}));
}

TEST_F(RepositoryTest, TermForgetsCachedMessages)
{
    ASSERT_EQ(openWith(numbered("old")), 0);
    EXPECT_EQ(take(nlGetMsgText(4)), "VQM0004I old4");
    nlTerm();
    // The new file has the same name, the same numbers and other texts, so an entry that survived
    // nlTerm would show up as old4.
    write("test.cat", buildRepository(numbered("new")));
    ASSERT_EQ(open("test.cat"), 0);
    EXPECT_EQ(take(nlGetMsgText(4)), "VQM0004I new4");
}

// ---- body helpers ------------------------------------------------------------------

std::string toBuf(const std::string& body, size_t size, ...)
{
    // Filled with a visible character so that a missing terminator is noticed; a buffer of zeros
    // would end the string by itself.
    std::vector<char> out(size, '#');
    va_list args;
    va_start(args, size);
    // The result is used for its sign alone: a negative value means that the body was refused, and
    // then the buffer is not read.
    int32_t n = nlOrderInsertToBuf(body.data(), body.size(), out.data(), out.size(), args);
    va_end(args);
    return n < 0 ? "<refused>" : std::string(out.data());
}

TEST(RepositoryBody, InsertIntoACallersBufferIsBounded)
{
    std::string body = form0({0}, {{0, 0, "%s"}}, {"<", ">"});
    EXPECT_EQ(toBuf(body, 64, "inside"), "<inside>");
    // Five bytes hold four characters and the terminator, so the text stops after "<ins" and the
    // closing part of the body is lost.
    EXPECT_EQ(toBuf(body, 5, "inside"), "<ins");
    EXPECT_EQ(toBuf(form1("%d-%d"), 64, 1, 2), "1-2");
    // The null pointer stands where %n would store its count, so the body must be refused before
    // the argument is used.
    EXPECT_EQ(toBuf(form1("%n"), 64, nullptr), "<refused>");
    clientlibtest::CtypeLocale locale("C.UTF-8");
    // Of the four usable bytes, < and a take two. The euro sign needs three, so it is left out
    // whole and the text ends there.
    EXPECT_EQ(toBuf(body, 5, "a\u20AC"), "<a");  // never the first byte of a character
}
}  // namespace
