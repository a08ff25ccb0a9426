// Message strings and the catalogue wrapper: the colon rule, inserts of every
// kind, severities, the banner and the plain formatted texts; on the real
// catalogue and on small crafted ones.
#include "library/base/qel-msgstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalogue-test-support.h"
#include "clientlib/nls-test-repository.h"
#include "clientlib/nls/amsgrtrv.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-nlswrapper.h"

namespace fs = std::filesystem;
using namespace nlstest;

namespace {

std::string text(const QEL_WString& s)
{
    return cattest::text(s);
}

// An unset variable means the current directory. A variable that is set but empty is returned as
// it is.
const char* catalogueDirectory()
{
    const char* directory = std::getenv("VORN_NLS_CATALOG_PATH");
    return directory ? directory : ".";
}

// Reopens the process-wide catalogue on a crafted file for one test and puts
// the real catalogue back afterwards.
class CraftedCatalogue : public ::testing::Test {
protected:
    // The real catalogue is opened first, then a directory of its own is made for the test.
    // create_directory returns false for a name that already exists, so the loop draws another
    // number until the directory is new; other errors throw and end the setup.
    void SetUp() override
    {
        cattest::openCatalogue();
        std::random_device random;
        for (;;) {
            mDir = fs::temp_directory_path() / ("korvane-msg-" + std::to_string(random()));
            if (fs::create_directory(mDir))
                break;
        }
        fs::create_directory(mDir / "EN_US");
    }

    // The order matters: the process-wide catalogue is moved back to the real file before the
    // crafted one is deleted. Tests that run later in the same process depend on this, also after
    // a test that called nlInit itself.
    void TearDown() override
    {
        QEL_NlsWrapper_init("zarnerp.cat", catalogueDirectory(), 1, nullptr);
        fs::remove_all(mDir);
    }

    // Writes the entries as a repository file and makes it the current catalogue. The stream is
    // closed before the init call so that all bytes are on disk when the file is read, and binary
    // mode keeps newline bytes untouched. The context pointer is handed to the open and comes back
    // through getContext() of messages built afterwards. A second call in one test replaces the
    // file.
    void install(const std::vector<Entry>& entries, void* context = nullptr)
    {
        std::ofstream out(mDir / "EN_US" / "crafted.cat", std::ios::binary | std::ios::trunc);
        std::string bytes = buildRepository(entries);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        QEL_NlsWrapper_init("crafted.cat", mDir.c_str(), 1, context);
    }

    fs::path mDir;
};

// ---- colon rule ------------------------------------------------------------------

struct ColonCase {
    const char* name;
    int severity;
    std::string body;  // form-1 format
    std::string expected;
};

void PrintTo(const ColonCase& c, std::ostream* os)
{
    *os << c.name;
}

// CraftedCatalogue already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ColonRule : public CraftedCatalogue, public ::testing::WithParamInterface<ColonCase> {};

TEST_P(ColonRule, ColonFollowsOnlyErrorWarningAndInformationIdentifiers)
{
    const ColonCase& c = GetParam();
    install({message(42, c.severity, form1(c.body))});
    // The question mark in the identifier must not show up in any expected text: what is displayed
    // comes from the catalogue entry, with number and severity letter, and not from this argument.
    QEL_MsgString m(42, "VQM0042?");
    EXPECT_EQ(text(m), c.expected);
    EXPECT_EQ(m.getNumber(), 42);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, ColonRule,
    ::testing::Values(ColonCase{"Error", NL_SEV_ERROR, "bad", "VQM0042E: bad"},
                      ColonCase{"Warning", NL_SEV_WARNING, "careful", "VQM0042W: careful"},
                      ColonCase{"Information", NL_SEV_INFO, "fine", "VQM0042I: fine"},
                      ColonCase{"Severe", NL_SEV_SEVERE, "worse", "VQM0042S worse"},
                      ColonCase{"K", 3, "kept", "VQM0042K kept"},
                      ColonCase{"DisplayText", NL_SEV_TEXT, "VQM0042X shown as is", "VQM0042X shown as is"},
                      ColonCase{"EmptyBodyIsExactlyNineCharacters", NL_SEV_ERROR, "", "VQM0042E: "},
                      ColonCase{"PlainTextWithLetterAtSeven", NL_SEV_TEXT, "abcdefgE rest", "abcdefgE: rest"},
                      ColonCase{"ExactlyEightCharacters", NL_SEV_TEXT, "VQM0042E", "VQM0042E"},
                      ColonCase{"NoBlankAfterTheLetter", NL_SEV_TEXT, "VQM0042Exyz", "VQM0042Exyz"}),
    [](const ::testing::TestParamInfo<ColonCase>& info) { return info.param.name; });

// ---- inserts --------------------------------------------------------------------------

struct InsertCase {
    const char* name;
    // A function and not a finished message, because the parameters are created before any fixture
    // runs. Built there, the message would not be looked up in the crafted catalogue.
    std::function<QEL_MsgString()> build;
    std::string expected;
};

void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.name;
}

class Inserts : public CraftedCatalogue, public ::testing::WithParamInterface<InsertCase> {};

// Message 50 expects text, int32, int64 and wide text; 51 the same with its
// own field widths; 52 has one text insert.
const std::vector<Entry> kInsertEntries = {
    message(50, NL_SEV_INFO,
            form0({0, 1, 2, 3}, {{0, 0, "%s"}, {0, 1, "%d"}, {0, 2, "%lld"}, {0, 0, "%ls"}}, {"", " ", " ", " ", ""})),
    message(51, NL_SEV_INFO, form0({0, 1}, {{0, 0, "%-6s"}, {0, 1, "%05d"}}, {"[", "|", "]"})),
    message(52, NL_SEV_INFO, form0({0}, {{0, 0, "%s"}}, {"<", ">"})),
};

TEST_P(Inserts, EveryKindArrivesAndMismatchesAreConverted)
{
    install(kInsertEntries);
    EXPECT_EQ(text(GetParam().build()), GetParam().expected);
}

// Conversion follows the entry, not the argument. For message 50 the number 3 fills %s as "3", and
// the texts "9" and "-12" fill %d and %lld as numbers. Missing inserts count as 0 or empty text,
// which leaves the trailing blank in "only 0 0 ". The value 4000000000 exceeds a signed 32-bit
// integer and must not turn negative. In message 51, %-6s pads "ab" to six characters and %05d
// makes "42" into 00042. The temporary QEL_WString lives until the end of the return expression,
// so its data() is valid while the message is built.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Inserts,
    ::testing::Values(
        InsertCase{"KindsAsTheEntryNamesThem",
                   [] { return QEL_MsgString(50, "VQM0050I", "t", int32_t(-7), int64_t(1) << 40, u"wide"); },
                   "VQM0050I: t -7 1099511627776 wide"},
        InsertCase{"NumbersForTexts", [] { return QEL_MsgString(50, "VQM0050I", int32_t(3), "9", "-12", "narrow"); },
                   "VQM0050I: 3 9 -12 narrow"},
        InsertCase{"UnsignedAndSixtyFourBitIntoText",
                   [] { return QEL_MsgString(52, "VQM0052I", uint32_t(4000000000u)); }, "VQM0052I: <4000000000>"},
        InsertCase{"WideIntoNarrowKeepsTheBytes",
                   [] { return QEL_MsgString(52, "VQM0052I", QEL_WString("\xC3\xA4x").data()); },
                   "VQM0052I: <\xC3\xA4x>"},
        InsertCase{"NarrowIntoWide", [] { return QEL_MsgString(50, "VQM0050I", "a", 1, 2, "b"); }, "VQM0050I: a 1 2 b"},
        InsertCase{"MissingInsertsShowEmpty", [] { return QEL_MsgString(50, "VQM0050I", "only"); },
                   "VQM0050I: only 0 0 "},
        InsertCase{"ExtraInsertsAreIgnored", [] { return QEL_MsgString(52, "VQM0052I", "a", "b", 3); },
                   "VQM0052I: <a>"},
        InsertCase{"NullTexts",
                   [] { return QEL_MsgString(50, "VQM0050I", nullptr, 0, 0, static_cast<const char16_t*>(nullptr)); },
                   "VQM0050I: (null) 0 0 (null)"},
        InsertCase{"ConversionsOfTheEntry", [] { return QEL_MsgString(51, "VQM0051I", "ab", "42"); },
                   "VQM0051I: [ab    |00042]"},
        InsertCase{"EnglishRepository", [] { return QEL_MsgString(QEL_MsgString::English, 52, "VQM0052I", "en"); },
                   "VQM0052I: <en>"}),
    [](const ::testing::TestParamInfo<InsertCase>& info) { return info.param.name; });

// ---- deferred messages ---------------------------------------------------------------

// The eager and the deferred form of one message.
struct DeferredCase {
    const char* name;
    std::function<std::pair<QEL_MsgString, QEL_MsgString::Deferred>()> build;
};

void PrintTo(const DeferredCase& c, std::ostream* os)
{
    *os << c.name;
}

// Passes one set of arguments to both constructors, so any difference between the results comes
// from the form and not from the input. Taking the inserts by value turns string literals into
// plain pointers.
template <typename... Inserts>
std::pair<QEL_MsgString, QEL_MsgString::Deferred> both(int32_t number, const char* pIdentifier, Inserts... inserts)
{
    return {QEL_MsgString(number, pIdentifier, inserts...), QEL_MsgString::Deferred(number, pIdentifier, inserts...)};
}

class DeferredMessages : public CraftedCatalogue, public ::testing::WithParamInterface<DeferredCase> {};

TEST_P(DeferredMessages, GiveTheTextAndNumberOfTheEagerForm)
{
    int context = 0;
    // A non-null context is installed so that the context comparison below can tell a context that
    // was carried over from one that was lost.
    install(kInsertEntries, &context);
    const auto [eager, deferred] = GetParam().build();
    // Formatting twice shows that format() does not use up the stored inserts.
    for (int read = 0; read < 2; ++read) {
        const QEL_MsgString formatted = deferred.format();
        EXPECT_EQ(text(formatted), text(eager));
        EXPECT_EQ(formatted.getNumber(), eager.getNumber());
        EXPECT_EQ(formatted.getContext(), eager.getContext());
    }
}

// Has static storage, so the lambda below can use it without a capture and its c_str() stays valid
// for the whole run.
const std::string kLongInsert(300, 'x');

// Number 99 is not among the installed entries, so both forms must agree on the fallback too. In
// the last case a default-constructed Deferred has to equal a message with number -1, empty text
// and a null context.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, DeferredMessages,
    ::testing::Values(
        DeferredCase{"KindsAsTheEntryNamesThem",
                     [] { return both(50, "VQM0050I", "t", int32_t(-7), int64_t(1) << 40, u"wide"); }},
        DeferredCase{"NumbersForTexts", [] { return both(50, "VQM0050I", int32_t(3), "9", "-12", "narrow"); }},
        DeferredCase{"Unsigned", [] { return both(52, "VQM0052I", uint32_t(4000000000u)); }},
        DeferredCase{"NullTexts",
                     [] { return both(50, "VQM0050I", nullptr, 0, 0, static_cast<const char16_t*>(nullptr)); }},
        DeferredCase{"EmptyTexts", [] { return both(50, "VQM0050I", "", 0, 0, u""); }},
        DeferredCase{"MissingInserts", [] { return both(50, "VQM0050I", "only"); }},
        DeferredCase{"ExtraInserts", [] { return both(52, "VQM0052I", "a", "b", 3); }},
        DeferredCase{"ConversionsOfTheEntry", [] { return both(51, "VQM0051I", "ab", "42"); }},
        DeferredCase{"LongTextInsert", [] { return both(52, "VQM0052I", kLongInsert.c_str()); }},
        DeferredCase{"UnknownNumber", [] { return both(99, "VQM0099E", "x"); }},
        DeferredCase{"NoInserts", [] { return both(52, "VQM0052I"); }},
        DeferredCase{
            "NoMessage",
            [] { return std::make_pair(QEL_MsgString(-1, QEL_WString(), nullptr), QEL_MsgString::Deferred()); }}),
    [](const ::testing::TestParamInfo<DeferredCase>& info) { return info.param.name; });

TEST_F(CraftedCatalogue, DeferredMessageKeepsItsInsertsWhenTheCallersChange)
{
    install(kInsertEntries);
    std::string narrow = "before";
    std::u16string wide = u"before";
    const QEL_MsgString::Deferred deferred(50, "VQM0050I", narrow.c_str(), 1, 2, wide.c_str());
    const QEL_MsgString::Deferred copy = deferred;
    // Forty characters replace the six of "before", so a Deferred that had kept only the pointers
    // would now show other text or read released memory. The copy was taken earlier and must hold
    // the original inserts as well.
    narrow.assign(40, 'n');
    wide.assign(40, u'w');
    EXPECT_EQ(text(deferred.format()), "VQM0050I: before 1 2 before");
    EXPECT_EQ(text(copy.format()), "VQM0050I: before 1 2 before");
}

TEST_F(CraftedCatalogue, ContextComesFromTheOpenAndStaysWithTheTarget)
{
    int openContext = 0;
    int otherContext = 0;
    install({message(52, NL_SEV_INFO, form1("<%s>"))}, &openContext);
    QEL_MsgString fromCatalogue(52, "VQM0052I", "x");
    EXPECT_EQ(fromCatalogue.getContext(), &openContext);
    QEL_MsgString target(7, QEL_WString(u"other"), &otherContext);
    // Assignment brings over text and number, so 7 becomes 52, but leaves the target's context
    // alone. The copy constructor further down behaves differently and takes the context of its
    // source.
    target = fromCatalogue;
    EXPECT_EQ(target.getContext(), &otherContext);
    EXPECT_EQ(target.getNumber(), 52);
    EXPECT_EQ(text(target), "VQM0052I: <x>");
    QEL_MsgString copy(fromCatalogue);
    EXPECT_EQ(copy.getContext(), &openContext);
    // The result of + keeps number and context of the message on the left.
    QEL_MsgString joined = fromCatalogue + u" more";
    EXPECT_EQ(text(joined), "VQM0052I: <x> more");
    EXPECT_EQ(joined.getNumber(), 52);
    EXPECT_EQ(joined.getContext(), &openContext);
}

// ---- the real catalogue ------------------------------------------------------------------

TEST(MsgString, UnknownNumberGivesEmptyTextAndNumberMinusOne)
{
    cattest::openCatalogue();
    // The requested number is not kept: for a message the catalogue does not have, getNumber()
    // gives -1 instead of 3, which lets callers detect the failed lookup.
    QEL_MsgString m(3, "VQM0003E");
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.getNumber(), -1);
    EXPECT_EQ(m.getContext(), nullptr);
}

TEST(MsgString, CatalogueTextsCarryTheirIdentifiers)
{
    cattest::openCatalogue();
    EXPECT_EQ(text(QEL_MsgString(9201, "VQM9201E", "qel-listbase", int32_t(42))),
              "VQM9201E: Illegal access in qel-listbase at line 42.");
    EXPECT_EQ(text(QEL_MsgString(1199, "VQM1199X")), "VQM1199X no");
    // Only the ten characters "VQM0328E: " are compared, so the wording after them may change.
    // They also show that the symbolic name passed as identifier is not what gets displayed.
    EXPECT_EQ(text(QEL_MsgString(328, "INSUFFICIENT_FREESPACE", "1 GB", "/data", "2 MB")).substr(0, 10), "VQM0328E: ");
}

TEST(MsgString, ThreadsBuildMessagesAtOnce)
{
    cattest::openCatalogue();
    constexpr int kThreads = 4;
    // Holds every thread until all four have arrived, so that their lookups overlap from the first
    // round.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // One counter per thread, each written by its own thread only and read after the joins, so no
    // lock is needed. Failures are counted here and checked once at the end.
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &start, &wrong] {
            start.arrive_and_wait();
            // More distinct numbers than the cache holds, so entries are
            // read, moved and evicted while the other threads do the same.
            static const int32_t numbers[] = {9201, 9202, 9203, 9213, 9216, 9217, 9207, 9200, 9309, 9218, 9306, 1199};
            for (int round = 0; round < 200; ++round) {
                // The offset t lets the threads ask for different messages at the same time: in
                // round 0 they take 9201, 9202, 9203 and 9213. The 12 is the length of the table
                // above and has to change with it.
                int32_t n = numbers[(round + t) % 12];
                QEL_MsgString m(n, "", "file", int32_t(round));
                char id[16];
                std::snprintf(id, sizeof id, "VQM%04d", static_cast<int>(n));
                // Seven characters cover the prefix and the four digits, for example "VQM1199".
                // The severity letter is left out because it differs between the messages.
                if (m.getNumber() != n || text(m).compare(0, 7, id) != 0)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST(MsgString, ClassNameAndInstance)
{
    QEL_MsgString m(5, QEL_WString(u"text"), nullptr);
    EXPECT_EQ(text(m.getClassName()), "QEL_MsgString");
    EXPECT_TRUE(m.isInstanceOf(QEL_WString(u"QEL_MsgString")));
    // A message is accepted where text() wants a QEL_WString, yet isInstanceOf() must say no to
    // that name.
    EXPECT_FALSE(m.isInstanceOf(QEL_WString(u"QEL_WString")));
}

// ---- severities ---------------------------------------------------------------------------

struct SeverityCase {
    int32_t number;
    int32_t expected;
};

void PrintTo(const SeverityCase& c, std::ostream* os)
{
    *os << "message " << c.number;
}

class Severity : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(Severity, MapsTheCatalogueSeverity)
{
    cattest::openCatalogue();
    EXPECT_EQ(QEL_NlsWrapper_getSeverity(GetParam().number), GetParam().expected);
}

// Information gives 1, a warning 2 and an error 255. Display texts and banner lines rank as
// information. A positive number that the catalogue does not have counts as an error, whereas zero
// and negative numbers give 0.
INSTANTIATE_TEST_SUITE_P(Catalogue, Severity,
                         ::testing::Values(SeverityCase{5, 1},       // VQM0005I
                                           SeverityCase{1003, 2},    // VQM1003W
                                           SeverityCase{9201, 255},  // VQM9201E
                                           SeverityCase{306, 1},     // VQM0306X: a display text
                                           SeverityCase{1199, 1},    // VQM1199X: a parameter-echo word
                                           SeverityCase{107, 1},     // banner line
                                           SeverityCase{328, 255},   // known by number, an error
                                           SeverityCase{3, 255},     // not in the catalogue
                                           SeverityCase{0, 0}, SeverityCase{-5, 0}));

TEST(Severity, DisplayTextsNeverCountAsErrors)
{
    cattest::openCatalogue();
    // Bit 4 separates errors from the rest: 255 & 4 is 4, while 1 & 4 and 2 & 4 are both 0.
    for (int32_t number : {300, 307, 333, 1100, 1155, 1184, 1197, 2030, 8346, 8460})
        EXPECT_EQ(QEL_NlsWrapper_getSeverity(number) & 4, 0) << number;
}

// ---- banner ---------------------------------------------------------------------------------

TEST(Banner, IsTheThreeMessagesWithTheBuildYear)
{
    cattest::openCatalogue();
    QEL_MsgString banner = QEL_NlsWrapper_getBanner();
    // __DATE__ has the form "Mmm dd yyyy", so the year is the four characters from position 7. It
    // is the compile date of this test, which therefore has to be built in the same year as the
    // banner code.
    std::string year = std::string(__DATE__).substr(7, 4);
    std::string expected = text(QEL_MsgString(107, "")) + text(QEL_MsgString(108, "", int64_t(std::stoi(year)))) +
                           text(QEL_MsgString(109, ""));
    EXPECT_EQ(text(banner), expected);
    // The joined text carries the number of its first part.
    EXPECT_EQ(banner.getNumber(), 107);
    EXPECT_NE(text(banner).find(year), std::string::npos);
}

TEST_F(CraftedCatalogue, BannerShowsADifferentLanguageLineToo)
{
    const std::vector<Entry> english = {message(107, 1, form1("head\n")), message(108, 1, form1("(c) %lld\n")),
                                        message(109, 1, form1("tail\n"))};
    install(english);
    EXPECT_EQ(text(QEL_NlsWrapper_getBanner()).find("head\n(c) "), 0u);
    // "head\n" is five characters long, so the first "(c) " starts at position 5. Searching from 6
    // finds only a second one, which must not appear while the language file and the English file
    // agree.
    EXPECT_EQ(text(QEL_NlsWrapper_getBanner()).find("(c) ", 6), std::string::npos);
    // A language file whose line 108 differs from the English one.
    std::vector<Entry> language = english;
    language[1] = message(108, 1, form1("(k) %lld\n"));
    {
        // The inner block closes the stream, and so writes out the file, before nlInit reads it.
        std::ofstream out(mDir / "EN_US" / "lang.cat", std::ios::binary | std::ios::trunc);
        std::string bytes = buildRepository(language);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // install() can name just one file, so the catalogue is reset and opened directly with
    // lang.cat as language file and crafted.cat, still in place from install(), as the English
    // one.
    nlReset();
    nlsInfo info;
    ASSERT_EQ(nlInit("lang.cat", 10, (mDir / "EN_US").c_str(), 9, 0, 0, 0, &info, "crafted.cat"), 0);
    std::string banner = text(QEL_NlsWrapper_getBanner());
    std::string year = std::string(__DATE__).substr(7, 4);
    // Only the differing line is shown twice, the English version first. The first and last lines
    // are equal in both files and appear once.
    EXPECT_EQ(banner, "head\n(c) " + year + "\n(k) " + year + "\ntail\n");
}

// ---- plain texts ---------------------------------------------------------------------------

TEST(FormatText, PutsTheSeverityIntoAnEmptyIdentifier)
{
    // Unlike a catalogue message, this text gets no colon, although an E followed by a blank
    // stands at position 7.
    EXPECT_EQ(text(QEL_NlsWrapper_formatText('E', "%s=%d", "a", 5)), "VQM____E a=5");
    EXPECT_EQ(text(QEL_NlsWrapper_formatText('X', "%s", "")), "VQM____X ");
    std::string big(5000, 'b');
    // Long texts must not be cut off: nine characters of prefix, "VQM____I " with its blank, plus
    // 5000 make 5009.
    EXPECT_EQ(text(QEL_NlsWrapper_formatText('I', "%s", big.c_str())).size(), 9 + big.size());
}

}  // namespace
