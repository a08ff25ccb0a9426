// Trace status reports and typed dumps.
#include "clientlib/ut/trstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/nls/nlscharbuffer.h"
#include "clientlib/ut/trace.h"
#include "ut-testsupport.h"

namespace {
// Checks how raw bytes are turned into text and how the state of the trace is reported. The dump
// cases call utDumpToBuffer directly and need no running trace. The status tests run between
// trInit and trTerm and look at the same reports in a trace file, in a character buffer and on
// standard output. Classes are set before a report is asked for, since the reports show the
// switches as they are at that moment.
struct DumpCase {
    std::string data;
    int32_t type;
    std::string expected;
};

// Gives size and type instead of the data, which may hold zero or unprintable bytes.
void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << c.data.size() << " bytes as dump type " << c.type;
}

class DumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpTest, FormatsByType)
{
    const DumpCase& c = GetParam();
    char out[512];
    // The returned length decides how much is compared, so the test does not depend on a
    // terminating zero. The longest case, 40 grouped bytes, needs 72 characters for its first line
    // and 18 for its second.
    size_t length = utDumpToBuffer(out, sizeof out, c.data.data(), c.data.size(), c.type);
    EXPECT_EQ(c.expected, std::string(out, length));
}

// Yields 00, 01, 02 and so on. It is needed because a std::string built from a literal would end
// at the leading zero byte.
std::string bytes(size_t count)
{
    std::string data;
    for (size_t i = 0; i < count; ++i)
        data += static_cast<char>(i);
    return data;
}

// The literal "ab\x01" is split before the c, which would otherwise be read as another hex digit.
// Grouped output puts 32 bytes on a line in groups of four; a full line ends in a newline, while
// the unfinished last one keeps its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Types, DumpTest,
    ::testing::Values(DumpCase{"ab\x01"
                               "c",
                               UT_DUMP_CHARS, "ab.c"},
                      DumpCase{"\x01\xAB", UT_DUMP_HEX, "01AB"}, DumpCase{"\xC8\x89\x40", UT_DUMP_EBCDIC, "Hi "},
                      DumpCase{"plain", UT_DUMP_TEXT, "plain"},
                      DumpCase{bytes(40), UT_DUMP_GROUPED,
                               "00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F\n"
                               "20212223 24252627 "}));

TEST(DumpTest, TextThatIsNotSingleByteIsDumpedInHex)
{
    clientlibtest::CtypeLocale locale("C.UTF-8");
    if (!locale.ok())
        GTEST_SKIP() << "no UTF-8 locale";
    char out[64];
    // C3 A4 is one character in UTF-8. Having two bytes, it is not shown as text but in hex,
    // although the type asked for is UT_DUMP_TEXT.
    size_t length = utDumpToBuffer(out, sizeof out, "\xC3\xA4", 2, UT_DUMP_TEXT);
    EXPECT_EQ("C3A4", std::string(out, length));
}

class TraceStatusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, trInit(0, 0, nullptr)); }
    void TearDown() override { trTerm(); }
    // As a member, the directory outlives TearDown, so trTerm runs before the files are removed.
    clientlibtest::ScratchDir dir;
};

TEST_F(TraceStatusTest, StatusAndDumpsGoIntoTheTrace)
{
    std::string path = dir.file("status.out");
    // Without time stamps and prefixes the reports of several lines stand in the file as one
    // unbroken text that find can match.
    ASSERT_EQ(0, trSetFlags("-TIMESTAMP -PREFIX NLS ENTER", 1));
    ASSERT_EQ(0, trOpenFile(path.c_str(), 0));
    trPrintStatus();
    // The fifteen bytes not listed are zero, and at 16 bytes a line the dump takes two lines.
    const unsigned char memory[20] = {'A', 'B', 0, 1, 'z'};
    trDumpMemory(memory, 20, 16);
    trDumpData("\x01\x02\x03\x04\x05", 5, UT_DUMP_GROUPED);
    trClose(0);
    std::string content = clientlibtest::readAll(path);
    EXPECT_NE(std::string::npos, content.find("Current trace classes enabled: \nNLS, ENTER\n\n"
                                              "Tracing is active to file '" +
                                              path + "'\n\n"));
    EXPECT_NE(std::string::npos, content.find("(20 Bytes)\n\n"));
    // Sixteen bytes take 48 columns of hex. Four take 12, hence the 36 blanks expected on the
    // second line.
    EXPECT_NE(std::string::npos, content.find("41 42 00 01 7A 00 00 00 00 00 00 00 00 00 00 00     AB..z..........."));
    // The second line has four bytes and is padded to the column of the characters.
    EXPECT_NE(std::string::npos, content.find("00 00 00 00 " + std::string(36, ' ') + "    ....\n\n"));
    EXPECT_NE(std::string::npos, content.find("01020304 05"));
}

TEST_F(TraceStatusTest, ShowStatusAppendsToABuffer)
{
    ASSERT_EQ(0, trSetFlags("NLS", 1));
    trSetMax(5);
    nlsCharBuffer buffer;
    // Filling a buffer works without an open trace. 'g' lists classes with ON or OFF, 'e' lists
    // just those that are on.
    trShowStatus('g', &buffer);
    std::string text = buffer.text();
    // The position must be 0: the report starts the buffer, which was empty. A maximum of 5 with
    // no segment size given shows segment size 0.
    EXPECT_EQ(0u, text.find("  TRACEFILE:    \n  TRACEMAX :    5\n  TRACESEGSIZE: 0\n  TRACE STATUS: Disabled\n\n"));
    EXPECT_NE(std::string::npos, text.find("  ERROR                  OFF     "
                                           "  ACTIVEDIR              OFF\n"));
    EXPECT_NE(std::string::npos, text.find("  NLS                    ON "));
    nlsCharBuffer on;
    trShowStatus('e', &on);
    std::string onText = on.text();
    EXPECT_NE(std::string::npos, onText.find("  NLS\n"));
    // TIMESTAMP was not named in the list; it came with the first setting.
    EXPECT_NE(std::string::npos, onText.find("  TIMESTAMP\n"));
    EXPECT_EQ(std::string::npos, onText.find("  GENERAL\n"));
    testing::internal::CaptureStdout();
    trShowStatus('e', nullptr);  // tracing not active: nothing printed
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(TraceStatusTest, TablesArePrinted)
{
    testing::internal::CaptureStdout();
    trPrintTables();
    std::string out = testing::internal::GetCapturedStdout();
    // The tables go to standard output although no trace was opened, and in table order, beginning
    // with ERROR.
    EXPECT_EQ(0u, out.find("Trace Class Table:\nERROR, ACTIVEDIR, "));
    EXPECT_NE(std::string::npos, out.find("\n\nTrace Aggregate Table:\nALL_API = API API_DETAIL\n"));
    EXPECT_NE(std::string::npos, out.find("DEVELOP = SERVICE -TIMESTAMP\n"));
}
}  // namespace
