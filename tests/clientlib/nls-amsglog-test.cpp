// Message output: insert items of log events, the routing of texts to the
// output handlers, the error log and the return code, on a repository file
// written by the test.
#include "clientlib/nls/amsglog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/nls/amsgrtrv.h"
#include "clientlib/nls/nlbyteorder.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/globalrc.h"
#include "clientlib/ut/logutils.h"
#include "clientlib/ut/trace.h"
#include "clientlib/ut/trtestflags.h"
#include "nls-testrepository.h"
#include "ut-testsupport.h"

namespace {
using clientlibtest::formOne;
using clientlibtest::formZero;
using clientlibtest::InsertDescriptor;
using clientlibtest::readAll;

// Drives numbered messages through the library and checks the bytes, texts, log lines and return
// codes that come back. Before a test the fixture writes a repository to a scratch directory,
// installs recording handlers and initialises the library; the test then formats a message by
// number and compares buffer, event record, captured output or log file. Handlers are plain
// functions without a context pointer, so they share this global list, which the fixture empties.
// Library state is process-wide too: a test that opens a log or changes a switch relies on the
// teardown to undo it.
std::vector<std::pair<int, std::string>> gHandled;  // severity, text

// The handler table: each slot records its index with the text.
template <int N>
void slotHandler(const char* text)
{
    // The text is copied into a std::string, so a later comparison does not depend on the caller's
    // buffer. N is fixed at compile time and is the sole record of which slot was called.
    gHandled.emplace_back(N, text);
}

// The template argument has to equal the position in the table, because the tests read it as the
// severity: message 104 has severity 1 and must arrive through slot 1, message 107 with severity 4
// through slot 4. With fewer initialisers than NL_HANDLER_COUNT the remaining slots would be null
// pointers.
const nlsOutputHandler kHandlers[NL_HANDLER_COUNT] = {slotHandler<0>, slotHandler<1>, slotHandler<2>,
                                                      slotHandler<3>, slotHandler<4>, slotHandler<5>,
                                                      slotHandler<6>, slotHandler<7>, slotHandler<8>};

class MessageOutputTest : public ::testing::Test {
protected:
    // The order matters: the repository file must exist before nlInit opens it, and the handlers
    // are installed before it so that initialisation already runs with them. The second clear
    // drops whatever was reported up to then, so that a test counts its own texts alone.
    void SetUp() override
    {
        gHandled.clear();
        using clientlibtest::RepositoryMessage;
        // Each entry gives number, severity and form. In formZero the literal pieces surround the
        // inserts, and the second number of a descriptor is the argument's place in the caller's
        // list. For 103 the %d with place 1 comes first, so the arguments ("a.log", 12) give "12
        // lines in a.log".
        std::vector<RepositoryMessage> messages = {
            {100, 4, formOne("pointer %p then count %u\n")},
            {101, 6, formOne("failed %d on %s, unsigned %u, hex %x, %lld\n")},
            {102, 5, formZero({0, 1}, {{0, 0, "%s"}, {0, 1, "%d"}}, {"file ", " has ", " lines\n"})},
            {103, 5, formZero({1, 0}, {{0, 1, "%d"}, {0, 0, "%s"}}, {"", " lines in ", "\n"})},
            {104, 1, formOne("plain text %d\n")},
            {105, 7, formOne("severe\n")},
            {106, 3, formOne("kind K\n")},
            {107, 4, formOne("info\n")},
            {108, 6, formOne("width %*d and real %5.1f then %u\n")},
            {361, 1, formOne("Diagnostic: ")},
        };
        clientlibtest::writeAll(dir.file("kelenu.txt"), clientlibtest::repositoryFile(messages));
        nlResetWithHandlers(kHandlers);
        nlsInfo info{};
        ASSERT_EQ(0, nlInit("kelenu.txt", 10, dir.path().c_str(), 9, 1, 1, 1, &info, "kelenu.txt"));
        gHandled.clear();
    }

    // Runs after a failed assertion as well, so the next test starts from a closed library. The
    // return code pointer is cleared because one test points it at a local object of its own, and
    // logging is switched off before the log record is cleared.
    void TearDown() override
    {
        nlTerm();
        nlFreeReposName();
        nlReset();
        nlSetGlobalRC(nullptr);
        nlSetLogsEnabled(0);
        utClearLogRec(nlErrorLogRec());
        trClearTestFlags();
    }

    // Turns a variable argument list into the va_list nlLogPrintf takes. The compiler cannot check
    // these arguments against the repository text, so a test must pass exactly the types the
    // message's conversions read, in the caller's order.
    int32_t logPrintf(nlEventRecord* event, uint8_t* buffer, uint32_t available, ...)
    {
        va_list arguments;
        va_start(arguments, available);
        int32_t result = nlLogPrintf(event, buffer, available, arguments);
        va_end(arguments);
        return result;
    }

    // Opens the log with maximum size 0, so the file is plain and does not wrap; the tests can
    // then search it from start to end. Returns void because ASSERT_NE can be used only in such
    // functions.
    void openErrorLog()
    {
        utInitLogRec(nlErrorLogRec(), 0, nullptr, UT_KEEP_FOREVER, 'D', 0, 0);
        ASSERT_NE(nullptr, utOpenLog(nlErrorLogRec(), errorLog.c_str()));
        nlSetLogsEnabled(1);
        // The first open looks the log markers up; this repository has none.
        gHandled.clear();
    }

    clientlibtest::DefaultFormats formats;
    clientlibtest::ScratchDir dir;
    // Must stay declared after dir, since members are initialised in declaration order and this
    // one calls dir.file.
    std::string errorLog = dir.file("error.log");
};

struct Item {
    uint16_t type;
    std::string data;
};

// Decodes the items at the front of an event buffer. An item is a two-byte big-endian total length
// that includes the four header bytes, a two-byte type, then the data: 00 06 00 02 11 70 is a type
// 2 item with the data 11 70. The message text follows the items directly, so callers pass the
// exact byte count of the items they expect, or text would be parsed as a header.
std::vector<Item> items(const uint8_t* buffer, size_t length)
{
    std::vector<Item> result;
    for (size_t at = 0; at + 4 <= length;) {
        uint16_t total = nlGetU16BE(buffer + at);
        // A total below 4 could not cover its own header, and 0 would keep the loop on the same
        // spot for ever; a total beyond the end would read outside the given range. Callers notice
        // the early stop by the item count.
        if (total < 4 || at + total > length)
            break;
        result.push_back(
            {nlGetU16BE(buffer + at + 2), std::string(reinterpret_cast<const char*>(buffer) + at + 4, total - 4u)});
        at += total;
    }
    return result;
}

// The explicit length of 4 keeps zero bytes in the string: 42 becomes 00 00 00 2A, which a
// zero-terminated conversion would reduce to nothing.
std::string bigEndian32(uint32_t value)
{
    uint8_t bytes[4];
    nlPutU32BE(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 4);
}

std::string bigEndian16(uint16_t value)
{
    uint8_t bytes[2];
    nlPutU16BE(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 2);
}

TEST_F(MessageOutputTest, PointerInsertIsReadAsAPointerAndUnsignedAsShortItem)
{
    nlEventRecord event{100, 0, 0, 0, NL_EVENT_INSERTS};
    uint8_t buffer[512];
    int value = 0;
    int32_t written = logPrintf(&event, buffer, sizeof buffer, static_cast<void*>(&value), 70000u);
    ASSERT_GT(written, 0);
    EXPECT_EQ(2, event.insertCount);
    EXPECT_EQ(2, event.eventType);  // severity 4
    // The expected pointer text comes from the same formatter, so the test does not depend on how
    // a pointer is spelled or how long it is.
    std::string pointerText = nlFormat("%p", static_cast<void*>(&value));
    // One type-5 item with the pointer as text, one type-2 item: 6 bytes.
    size_t itemBytes = 4 + pointerText.size() + 6;
    std::vector<Item> found = items(buffer, itemBytes);
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(NL_ITEM_STRING, found[0].type);
    EXPECT_EQ(pointerText, found[0].data);
    EXPECT_EQ(NL_ITEM_SHORT, found[1].type);
    // The short item holds the low 16 bits, 70000 - 65536 = 4464, while the text below still shows
    // the full 70000.
    EXPECT_EQ(bigEndian16(70000u & 0xFFFF), found[1].data);
    std::string text = "QMR0100I pointer " + pointerText + " then count 70000\n";
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(buffer) + itemBytes, text.size()));
    // The return value covers items and text without a terminator; event.length covers the text
    // alone.
    EXPECT_EQ(static_cast<int32_t>(itemBytes + text.size()), written);
    EXPECT_EQ(text.size(), event.length);
}

TEST_F(MessageOutputTest, EveryConversionReadsItsOwnKindOfArgument)
{
    nlEventRecord event{101, 0, 0, 0, NL_EVENT_INSERTS};
    uint8_t buffer[512];
    int32_t written = logPrintf(&event, buffer, sizeof buffer, -5, "disk", 7u, 0x1234ABCDu, 1LL << 40);
    ASSERT_GT(written, 0);
    // Five inserts are counted but just four items are written, since in this form %s adds to the
    // count and leaves no item.
    EXPECT_EQ(5, event.insertCount);
    EXPECT_EQ(4, event.eventType);  // severity 6
    // Three long items of 8 bytes and one short item of 6 make 30, which is also the offset at
    // which the text starts below.
    std::vector<Item> found = items(buffer, 8 + 6 + 8 + 8);
    ASSERT_EQ(4u, found.size());
    EXPECT_EQ(NL_ITEM_LONG, found[0].type);
    // A long item has four data bytes but carries the low 16 bits of the argument: -5 gives 00 00
    // FF FB, and 0x1234ABCD gives 00 00 AB CD.
    EXPECT_EQ(bigEndian32(static_cast<uint32_t>(-5) & 0xFFFF), found[0].data);
    EXPECT_EQ(NL_ITEM_SHORT, found[1].type);  // the string gives no item
    EXPECT_EQ(bigEndian16(7), found[1].data);
    EXPECT_EQ(bigEndian32(0xABCD), found[2].data);
    EXPECT_EQ(NL_ITEM_LONG, found[3].type);
    std::string text(reinterpret_cast<char*>(buffer) + 30);
    EXPECT_EQ("QMR0101E failed -5 on disk, unsigned 7, hex 1234abcd, 1099511627776\n", text);
}

TEST_F(MessageOutputTest, StarArgumentsAndRealsAreStepped)
{
    nlEventRecord event{108, 0, 0, 0, NL_EVENT_INSERTS};
    uint8_t buffer[512];
    ASSERT_GT(logPrintf(&event, buffer, sizeof buffer, 6, 42, 2.25, 9u), 0);
    // The 6 is consumed by the star as a width and is not an insert. The real counts as one but
    // has no item, so 42 and 9 are the two items, 8 + 6 = 14 bytes before the text. Were the star
    // or the real not stepped over, the 9 would be read from the wrong place.
    EXPECT_EQ(3, event.insertCount);
    std::vector<Item> found = items(buffer, 8 + 6);
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(bigEndian32(42), found[0].data);
    EXPECT_EQ(bigEndian16(9), found[1].data);
    EXPECT_STREQ("QMR0108E width     42 and real   2.2 then 9\n", reinterpret_cast<char*>(buffer) + 14);
}

TEST_F(MessageOutputTest, OrderedInsertItemsFollowTheCallersOrder)
{
    // 103 is a translation that shows the second argument first; callers
    // still pass the arguments in the English order, and so do the items.
    for (uint16_t number : {102, 103}) {
        nlEventRecord event{number, 0, 0, 0, NL_EVENT_INSERTS};
        uint8_t buffer[512];
        ASSERT_GT(logPrintf(&event, buffer, sizeof buffer, "a.log", 12), 0) << number;
        EXPECT_EQ(2, event.insertCount);
        EXPECT_EQ(3, event.eventType);  // severity 5
        // "a.log" takes 4 + 5 bytes and the number 4 + 4, so the text starts at 17. Unlike the
        // plain form of message 101, this form does write an item for its string.
        std::vector<Item> found = items(buffer, 9 + 8);
        ASSERT_EQ(2u, found.size());
        EXPECT_EQ(NL_ITEM_STRING, found[0].type);
        EXPECT_EQ("a.log", found[0].data);
        EXPECT_EQ(NL_ITEM_LONG, found[1].type);
        EXPECT_EQ(bigEndian32(12), found[1].data);
        EXPECT_STREQ(number == 102 ? "QMR0102W file a.log has 12 lines\n" : "QMR0103W 12 lines in a.log\n",
                     reinterpret_cast<char*>(buffer) + 17);
    }
}

TEST_F(MessageOutputTest, TooSmallABufferGetsNothing)
{
    nlEventRecord event{104, 0, 0, 0, 0};
    uint8_t buffer[64];
    std::memset(buffer, 'k', sizeof buffer);
    // With too little room the result is 0 and the buffer keeps its fill byte, so no partial text
    // is left. The 13 characters need exactly 13 available bytes; no place for a terminator is
    // asked for. Severity 1 also adds no message prefix.
    EXPECT_EQ(0, logPrintf(&event, buffer, 10, 1));
    EXPECT_EQ('k', buffer[0]);
    EXPECT_EQ(13, logPrintf(&event, buffer, 13, 1));  // "plain text 1\n" just fits
}

TEST_F(MessageOutputTest, UnknownMessageAndClosedRepositoryAreMarked)
{
    nlEventRecord event{999, 0, 0, 0, NL_EVENT_INSERTS};
    uint8_t buffer[64];
    EXPECT_EQ(0, logPrintf(&event, buffer, sizeof buffer));
    // Five question marks stand for a number the repository lacks, six for a repository that is
    // closed; both return 0. The teardown calls nlTerm a second time after this test.
    EXPECT_STREQ("?????", reinterpret_cast<char*>(buffer));
    nlTerm();
    event.msgNum = 100;
    EXPECT_EQ(0, logPrintf(&event, buffer, sizeof buffer, nullptr, 1u));
    EXPECT_STREQ("??????", reinterpret_cast<char*>(buffer));
}

TEST_F(MessageOutputTest, EventFlagsRouteTheText)
{
    openErrorLog();
    nlEventRecord event{104, 0, 0, 0, NL_EVENT_NEWLINE | NL_EVENT_ERRORLOG | NL_EVENT_HANDLER | NL_EVENT_STDOUT};
    uint8_t buffer[128];
    testing::internal::CaptureStdout();
    ASSERT_GT(logPrintf(&event, buffer, sizeof buffer, 3), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The newline flag adds a line end to the one in the message, for standard output and handler
    // alike. The log search begins with a blank because a stamp precedes the text there.
    EXPECT_EQ("plain text 3\n\n", out);
    ASSERT_EQ(1u, gHandled.size());
    EXPECT_EQ(1, gHandled[0].first);
    EXPECT_EQ("plain text 3\n\n", gHandled[0].second);
    EXPECT_NE(std::string::npos, readAll(errorLog).find(" plain text 3\n"));
}

TEST_F(MessageOutputTest, OutputModeFourKeepsTextsFromTheHandlers)
{
    nlGetControl()->outputMode = 4;
    va_list none{};
    (void)none;
    // nlvfprintf takes a va_list, which only a variadic function can build, hence the variadic
    // lambda.
    auto emit = [](int32_t msgNum, ...) {
        va_list arguments;
        va_start(arguments, msgNum);
        nlvfprintf(stdout, msgNum, arguments);
        va_end(arguments);
    };
    emit(107);
    EXPECT_TRUE(gHandled.empty());
    nlGetControl()->outputMode = 9;
    emit(107);
    ASSERT_EQ(1u, gHandled.size());
    EXPECT_EQ(4, gHandled[0].first);
    EXPECT_EQ("QMR0107I info\n", gHandled[0].second);
}

TEST_F(MessageOutputTest, FileOutputWritesTheTextItself)
{
    std::string path = dir.file("out.txt");
    std::FILE* pFile = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, pFile);
    nlGetControl()->outputMode = 4;
    EXPECT_EQ(0, nlfprintf(pFile, 104, 8));
    // Closing flushes the stream; before that the text might still sit in its buffer and the file
    // read back empty.
    std::fclose(pFile);
    EXPECT_EQ("plain text 8\n", readAll(path));
    EXPECT_TRUE(gHandled.empty());
}

TEST_F(MessageOutputTest, ReturnCodeFollowsTheMessagesSeverity)
{
    struct Case {
        int32_t msgNum;
        int32_t code;
    };
    // Severities 7, 3 and 6 give 12, severity 5 gives 8, and 4 and 1 give 0. Number 1754 is not in
    // the test's repository and still has code 4.
    for (Case c :
         {Case{105, 12}, Case{106, 12}, Case{101, 12}, Case{102, 8}, Case{107, 0}, Case{104, 0}, Case{1754, 4}})
        EXPECT_EQ(c.code, GlobalrC::codeOfMessage(c.msgNum)) << c.msgNum;
}

TEST_F(MessageOutputTest, EventSwitchedOffStillRaisesTheReturnCode)
{
    GlobalrC keeper;
    nlSetGlobalRC(&keeper);
    // The third argument 0 switches the event off: nothing is formatted and -1 comes back, yet
    // severity 5 has raised the code to 8. With 1 the same call returns the text length, and
    // severity 7 raises the code to 12.
    EXPECT_EQ(-1, nlLogEvent(102, 0, 0, "x", 1));
    EXPECT_EQ(8, keeper.get());
    EXPECT_EQ(static_cast<int32_t>(std::strlen("QMR0105S severe\n")), nlLogEvent(105, 0, 1));
    EXPECT_EQ(12, keeper.get());
}

TEST_F(MessageOutputTest, LoggedMessagesOfSeverityFiveAndAboveReachTheErrorLog)
{
    openErrorLog();
    char* pText = nullptr;
    EXPECT_EQ(pText = nlLogMsg(&pText, 107), pText);
    EXPECT_STREQ("QMR0107I info\n", pText);
    std::free(pText);
    // A null text pointer is accepted when only the length is wanted; with a pointer, as above,
    // the caller gets a heap text and must free it.
    EXPECT_EQ(static_cast<int32_t>(std::strlen("QMR0105S severe\n")), nlLogMsgLen(nullptr, 105));
    std::string log = readAll(errorLog);
    EXPECT_EQ(std::string::npos, log.find("info"));
    EXPECT_NE(std::string::npos, log.find(" QMR0105S severe\n"));
}

TEST_F(MessageOutputTest, ConsoleStampPrecedesSevereMessages)
{
    nlGetControl()->stampConsole = 1;
    auto stamped = [](int32_t msgNum, ...) {
        va_list arguments;
        va_start(arguments, msgNum);
        char* pText = nullptr;
        nlvStampedMsg(&pText, msgNum, arguments);
        va_end(arguments);
        std::string text = pText == nullptr ? "" : pText;
        std::free(pText);
        return text;
    };
    std::string severe = stamped(105);
    EXPECT_EQ("QMR0105S severe\n", severe.substr(severe.size() - 16));
    // Index 10 is the blank after the ten characters of the date. In the unstamped text that
    // position holds a letter of "severe", so this check fails if the stamp is absent.
    EXPECT_EQ(' ', severe[10]);  // "MM/DD/YYYY hh:mm:ss   " in front
    EXPECT_EQ("QMR0107I info\n", stamped(107));
}

TEST_F(MessageOutputTest, ErrorTracesReachTheErrorLogEvenWithTracingOff)
{
    openErrorLog();
    // Tracing was never switched on here. The word "Diagnostic: " comes from message 361 of the
    // repository, which has severity 1 and therefore no number in front.
    EXPECT_EQ(0, trErr("/src/where.cpp", 12, 0, "went wrong %d\n", 5));
    std::string log = readAll(errorLog);
    EXPECT_NE(std::string::npos, log.find(" Diagnostic: went wrong 5\n")) << log;
    ASSERT_EQ(0, trSetFlags("PREFIX", 1));
    trErr("/src/where.cpp", 13, 0, "again\n");
    // With PREFIX set the path is reduced to its last component and padded, and the line number is
    // right-aligned in four columns. The log keeps growing during the test, so each check searches
    // for a text of its own.
    EXPECT_NE(std::string::npos, readAll(errorLog).find("Diagnostic: where.cpp           (  13): again\n"));
    trSetFlags("-PREFIX", 1);
    ASSERT_EQ(0, trSetTestFlags("DISABLEDIAGLOGMSGS"));
    trErr(__FILE__, __LINE__, 0, "hidden\n");
    EXPECT_EQ(std::string::npos, readAll(errorLog).find("hidden"));
}

TEST_F(MessageOutputTest, InsertItemsOfCharactersAndStrings)
{
    uint8_t buffer[64];
    uint8_t* cursor = buffer;
    char c = 'Q';
    char16_t wide = u'\u00E9';
    // The result is the item's size with its four-byte header, 4 + 1 here and 4 + 5 for "hello",
    // and the cursor moves on by as much. The unknown type 9 writes a bare header and ignores the
    // data.
    EXPECT_EQ(5u, nlInsertItem(&cursor, NL_ITEM_CHAR, 0, &c));
    EXPECT_EQ(9u, nlInsertItem(&cursor, NL_ITEM_STRING, 0, "hello"));
    EXPECT_EQ(4u, nlInsertItem(&cursor, 9, 0, "ignored"));
    clientlibtest::CtypeLocale locale("C.UTF-8");
    if (locale.ok()) {
        // The wide character is stored as its two UTF-8 bytes, hence 4 + 2. That depends on the
        // locale set above, so the check is left out where the locale does not exist.
        EXPECT_EQ(6u, nlInsertItem(&cursor, NL_ITEM_CHAR, 1, &wide));
    }
    std::vector<Item> found = items(buffer, static_cast<size_t>(cursor - buffer));
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ("Q", found[0].data);
    EXPECT_EQ("hello", found[1].data);
    EXPECT_EQ(9, found[2].type);
    EXPECT_EQ("", found[2].data);
    if (locale.ok()) {
        EXPECT_EQ("\xC3\xA9", found[3].data);
    }
}

TEST_F(MessageOutputTest, ScheduleLogStampsOnlyAtTheStartOfALine)
{
    utLogRec* pSched = nlSchedLogRec();
    utInitLogRec(pSched, 0, nullptr, UT_KEEP_FOREVER, 'D', 0, 0);
    ASSERT_NE(nullptr, utOpenLog(pSched, dir.file("sched.log").c_str()));
    nlSetLogsEnabled(1);
    // No line end yet, so the next call continues the line without a stamp of its own: three calls
    // give two lines.
    nlWriteSchedLog("part one, ");
    nlWriteSchedLog("part two\n");
    nlWriteSchedLog("next line\n");
    std::string log = readAll(dir.file("sched.log"));
    EXPECT_NE(std::string::npos, log.find(" part one, part two\n"));
    EXPECT_EQ(2, static_cast<int>(std::count(log.begin(), log.end(), '\n')));
    EXPECT_NE(std::string::npos, log.find(" next line\n"));
    // The teardown clears only the error log's record, so this one is cleared here.
    utClearLogRec(pSched);
}
}  // namespace
