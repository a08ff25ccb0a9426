/*
 * Tests the program-wide trace: the layout and filtering of lines, the header, stream changes and
 * the standby stream, the size limit, the masking of secrets and the creation of trace files. A
 * typical test starts the trace on a string stream, acts, and compares the text after normalise
 * has put fixed marks in place of values that vary, such as the time and the thread. Stream, flags
 * and recorded command line are global, so each fixture derives from TraceTest, which resets the
 * trace after every test. Code that writes through traceLine holds traceLock itself, while
 * traceWrite and QEL_TRACE are called without it.
 */
#include "library/thread/qel-defaulttrace.h"

#include "library/base/qel-system.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"
#include "trace-test-support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tracetest::normalise;
using tracetest::TraceCapture;

namespace {

class TraceTest : public ::testing::Test {
protected:
    // GoogleTest runs this also when a failed ASSERT has left the test body early, so flags or a
    // stream set by one test do not reach the next.
    void TearDown() override { tracetest::resetTrace(); }
};

std::filesystem::path scratchDirectory()
{
    // The ID of the calling thread is part of the name, so repeated calls from the test thread
    // give the same directory. Files of an earlier test may still be in it.
    const auto base = std::filesystem::temp_directory_path() /
                      ("korvane-trace-test-" + tracetest::hexId(QEL_PlatformThread::selfId()));
    std::filesystem::create_directories(base);
    return base;
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // Binary mode keeps "\r\n" and "\n" as given, which the dump tests compare byte for byte;
    // truncation removes what an earlier run left under the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts deletion so that ownership of trace streams can be checked.
class CountingStream : public std::ostringstream {
public:
    explicit CountingStream(int* pDeleted) : mpDeleted(pDeleted) {}
    // Counts through the pointer, so the counter has to outlive the stream. A result of 1 shows
    // that the stream was deleted, and not twice.
    ~CountingStream() override { ++*mpDeleted; }

private:
    int* mpDeleted;
};

}  // namespace

struct LineCase {
    const char* name;
    uint32_t mask;
    const char* sourceFile;
    int32_t line;
    const char* expected;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class TraceLineLayout : public TraceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TraceLineLayout, PrefixShowsTimeMaskThreadAndPosition)
{
    const LineCase& c = GetParam();
    TraceCapture capture(TRACE_ALL);
    {
        // traceLine only returns the stream and the text is inserted afterwards, so the lock has
        // to span the whole statement; otherwise a line of another thread could land in the
        // middle.
        QEL_MutexLock lock(&traceLock);
        traceLine(c.mask, c.sourceFile, c.line) << "text " << 42 << std::endl;
    }
    EXPECT_EQ(capture.normalised(), c.expected);
}

// The mask is printed in hexadecimal, right-aligned to eight places: 0x400 gets five blanks in
// front, TRACE_ALL gets none. Of the source path only the part behind the last slash or backslash
// is shown, and a name without either stays whole.
INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineLayout,
    ::testing::Values(
        LineCase{"application", 0x400, "qel-foo.cpp", 12, "HH:MM:SS.mmm      400 (TID) qel-foo.cpp:12 text 42\n"},
        LineCase{"all", TRACE_ALL, "qel-foo.cpp", 7, "HH:MM:SS.mmm ffffffff (TID) qel-foo.cpp:7 text 42\n"},
        LineCase{"own", 0, "unknown", 0, "HH:MM:SS.mmm        0 (TID) unknown:0 text 42\n"},
        LineCase{"combined", 0x10400, "x.cpp", 1, "HH:MM:SS.mmm    10400 (TID) x.cpp:1 text 42\n"},
        LineCase{"backslashes", 0x400, "D:\\src\\library\\qel-bar.cpp", 3,
                 "HH:MM:SS.mmm      400 (TID) qel-bar.cpp:3 text 42\n"},
        LineCase{"slashes", 0x400, "/work/library/thread/qel-baz.cpp", 99999,
                 "HH:MM:SS.mmm      400 (TID) qel-baz.cpp:99999 text 42\n"},
        LineCase{"bare", 0x400, "plain", 5, "HH:MM:SS.mmm      400 (TID) plain:5 text 42\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, LineWithoutPositionEndsAfterThread)
{
    TraceCapture capture(TRACE_ALL);
    {
        QEL_MutexLock lock(&traceLock);
        // This variant takes just the mask, so the text follows directly after the thread.
        traceLineNoPosition(0x400) << "x" << std::endl;
    }
    EXPECT_EQ(capture.normalised(), "HH:MM:SS.mmm      400 (TID) x\n");
}

TEST_F(TraceTest, ThreadIdAndTimeAreRealValues)
{
    TraceCapture capture(TRACE_ALL);
    traceWrite(0x400, "f.cpp", 1, QEL_CString("x"));
    const std::string text = capture.text();
    // Checks the raw text, since normalised text would hide a wrong time or thread ID. The pattern
    // lets the seconds reach 60, as a leap second may.
    EXPECT_TRUE(
        std::regex_match(text, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}      400 \\(" +
                                          tracetest::hexId(QEL_PlatformThread::selfId()) + "\\) f\\.cpp:1 x\n")))
        << text;
}

TEST_F(TraceTest, TimeStampHasMilliseconds)
{
    EXPECT_TRUE(std::regex_match(std::string(traceTimeStamp().data()),
                                 std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}")));
}

struct IdiomCase {
    uint32_t flags;
    uint32_t mask;
    bool written;
};

void PrintTo(const IdiomCase& c, std::ostream* os)
{
    *os << std::hex << "flags 0x" << c.flags << ", mask 0x" << c.mask << std::dec;
}

class TraceIdiom : public TraceTest, public ::testing::WithParamInterface<IdiomCase> {};

TEST_P(TraceIdiom, LineIsWrittenWhenMaskMeetsFlags)
{
    const IdiomCase& c = GetParam();
    TraceCapture capture(c.flags);
    // Empties the stream so that whatever is in it afterwards came from the macro.
    capture.stream().str("");
    QEL_TRACE(c.mask, "value " << 1);
    EXPECT_EQ(!capture.text().empty(), c.written) << capture.text();
    // The macro and traceEnabled have to agree, because callers can use either to decide whether a
    // line is worth building.
    EXPECT_EQ(traceEnabled(c.mask), c.written);
}

// One common bit is enough: 0x10400 meets 0x400 in 0x400 and the line is written. 0x1000000 and
// 0x400 share none, and flags of 0 shut out even TRACE_ALL.
INSTANTIATE_TEST_SUITE_P(Masks, TraceIdiom,
                         ::testing::Values(IdiomCase{0x400, 0x400, true}, IdiomCase{0x400, 0x1, false},
                                           IdiomCase{0x10000, 0x10400, true}, IdiomCase{0x400, 0x10400, true},
                                           IdiomCase{0x1, TRACE_ALL, true}, IdiomCase{0, TRACE_ALL, false},
                                           IdiomCase{0x1000000, 0x400, false}));

TEST_F(TraceTest, NothingIsWrittenWhileTracingIsOff)
{
    std::ostringstream out;
    startTrace(&out, false);
    setTraceFlags(TRACE_ALL);
    stopTrace();
    // Removes the header and the end line, so that any text found below was written after the
    // stop.
    out.str("");
    QEL_TRACE(0x400, "lost");
    EXPECT_FALSE(traceEnabled(0x400));
    EXPECT_EQ(out.str(), "");
}

// A writer that saw tracing on before the stop takes the lock only after it:
// it must find no stream, because the caller may already have destroyed the
// one it did not hand over.
TEST_F(TraceTest, ALineBegunBeforeTheStopOfACallersStreamGoesNowhere)
{
    std::ostringstream out;
    startTrace(&out, false);
    setTraceFlags(TRACE_ALL);
    stopTrace();
    out.str("");
    {
        QEL_MutexLock lock(&traceLock);
        // Calls traceLine without asking traceEnabled, which puts this thread where a writer
        // stands that asked before the stop and got the lock after it.
        traceLine(0x400, "f.cpp", 1) << "late" << std::endl;
    }
    // The pointer is cleared although the stream was not owned; not owning it only means that
    // stopTrace does not delete it.
    EXPECT_EQ(traceStream, nullptr);
    EXPECT_EQ(out.str(), "");
}

TEST_F(TraceTest, NoStreamGivesTheNullSink)
{
    QEL_MutexLock lock(&traceLock);
    // Compares addresses: without a stream the caller still gets a usable reference and needs no
    // null test before inserting text.
    EXPECT_EQ(&traceLine(0x400, "f", 1), &getNullTraceStream());
    getNullTraceStream() << "discarded" << std::endl;
    // The sink has to stay good after output. A standard stream without a buffer would set its bad
    // bit at the first insertion.
    EXPECT_TRUE(getNullTraceStream().good());
}

// The word given to setTraceFlags, the word kept, and the two texts for it. Each listed name is
// followed by a blank, also the last one, while "ALL" stands alone.
struct FlagsCase {
    uint32_t given;
    uint32_t stored;
    const char* names;
    const char* numeric;
};

void PrintTo(const FlagsCase& c, std::ostream* os)
{
    *os << std::hex << "flags 0x" << c.given << std::dec;
}

class TraceFlags : public TraceTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(TraceFlags, MaxImpliesMinAndBothFlagLinesAreWritten)
{
    const FlagsCase& c = GetParam();
    TraceCapture capture(0);
    // Leaves the two flag lines of the next call as the whole text, so the comparison below also
    // proves that nothing else is written.
    capture.stream().str("");
    setTraceFlags(c.given);
    EXPECT_EQ(traceFlags.load(), c.stored);
    EXPECT_EQ(std::string(traceFlagNames().data()), c.names);
    EXPECT_EQ(capture.normalised(),
              std::string("HH:MM:SS.mmm        0 (TID) qel-defaulttrace.cpp:N flags: ") + c.names +
                  "\nHH:MM:SS.mmm        0 (TID) qel-defaulttrace.cpp:N numerical flags: " + c.numeric + "\n");
}

// Each MAX bit lies directly above its MIN bit and brings it in: 0x800 adds 0x400 and gives 0xC00,
// and 0x2A0000 adds 0x150000 and gives 0x3F0000. The bits in 0x3000000 bring in nothing. 0x400000
// is stored but has no name, so 0x400001 lists FILEIO_MIN alone.
INSTANTIATE_TEST_SUITE_P(
    Words, TraceFlags,
    ::testing::Values(FlagsCase{0x800, 0xC00, "APPLICATION_MAX APPLICATION_MIN ", "c00"},
                      FlagsCase{TRACE_ALL, TRACE_ALL, "ALL", "ffffffff"}, FlagsCase{0, 0, "", "0"},
                      FlagsCase{0x2A0000, 0x3F0000,
                                "DEADLOCK_MAX DEADLOCK_MIN DRAVIK_MAX DRAVIK_MIN SORMI_MAX SORMI_MIN ", "3f0000"},
                      FlagsCase{0x3000000, 0x3000000, "EXTENDED SOCKET_DATA ", "3000000"},
                      FlagsCase{0x2AAAAA, 0x3FFFFF,
                                "FILEIO_MAX FILEIO_MIN COMPR_MAX COMPR_MIN MUX_MAX MUX_MIN ZARN_MAX ZARN_MIN "
                                "ASYNC_MAX ASYNC_MIN APPLICATION_MAX APPLICATION_MIN SYSCALL_MAX SYSCALL_MIN "
                                "COMM_MAX COMM_MIN DEADLOCK_MAX DEADLOCK_MIN DRAVIK_MAX DRAVIK_MIN SORMI_MAX "
                                "SORMI_MIN ",
                                "3fffff"},
                      FlagsCase{0x400001, 0x400001, "FILEIO_MIN ", "400001"}));

TEST_F(TraceTest, FlagsAreKeptWhileTracingIsOffAndWrittenNowhere)
{
    setTraceFlags(0x8);
    EXPECT_EQ(traceFlags.load(), 0xCu);
    // Bit 0x4 is set in the stored word, yet the answer is false because no trace is running; the
    // flags alone do not enable a line.
    EXPECT_FALSE(traceEnabled(0x4));
}

TEST_F(TraceTest, HeaderRecordsStartCommandLineEnvironmentAndUser)
{
    ASSERT_EQ(korvane::platform::setVariable("KORVANE_TRACE_HEADER_PLAIN", "visible"), 0);
    const char* argv[] = {"trevle", "-f", "backup"};
    // The variable and the command line have to be in place before startTrace, which writes the
    // header at once.
    setTraceCommandLine(3, argv);
    std::ostringstream out;
    startTrace(&out, false);
    const std::string text = normalise(out.str());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An ASSERT, because the indices below need these lines: start, command, the two environment
    // marks, user ID and user name make six even with an empty environment.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex("HH:MM:SS\\.mmm        0 \\(TID\\) unknown:0 trace started at .+")))
        << lines[0];
    EXPECT_EQ(lines[1], "HH:MM:SS.mmm        0 (TID) unknown:0 command= \"trevle\" \"-f\" \"backup\"");
    EXPECT_EQ(lines[2], "----- ENVIRONMENT -----");
    // Counted from the end, since the number of environment lines differs from machine to machine.
    EXPECT_EQ(lines[lines.size() - 3], "----- END ENVIRONMENT -----");
    EXPECT_EQ(lines[lines.size() - 2], "user id    = -1");
    // rfind with position 0 can only match at the beginning, so this tests the start of the line
    // whatever the user is called.
    EXPECT_EQ(lines.back().rfind("user name  = ", 0), 0u);
    // The line feed in front pins the name to the start of a line; a longer name that ends the
    // same way would not match.
    EXPECT_NE(text.find("\nKORVANE_TRACE_HEADER_PLAIN=visible\n"), std::string::npos);
    korvane::platform::unsetVariable("KORVANE_TRACE_HEADER_PLAIN");
    // The recorded command line is global too, so it is emptied for the tests that follow.
    setTraceCommandLine(0, nullptr);
}

struct EnvironmentCase {
    const char* name;
    const char* value;
    const char* shown;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class TraceHeaderSecrets : public TraceTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(TraceHeaderSecrets, SecretValuesAreMasked)
{
    const EnvironmentCase& c = GetParam();
    ASSERT_EQ(korvane::platform::setVariable(c.name, c.value), 0);
    std::ostringstream out;
    startTrace(&out, false);
    // The header is already in the stream, so the variable can go at once and does not show up in
    // the headers of later tests.
    korvane::platform::unsetVariable(c.name);
    const std::string text = out.str();
    EXPECT_NE(text.find(std::string("\n") + c.name + "=" + c.shown + "\n"), std::string::npos) << text;
    // For a masked or escaped value the raw text must not appear anywhere in the header, not just
    // be absent from its own line. A value that is shown as it is would fail this check.
    if (std::string(c.shown) != c.value) {
        EXPECT_EQ(text.find(c.value), std::string::npos);
    }
}

// The name decides, in upper or lower case: KORVANE_T_PLAIN keeps its value although that contains
// the word PASSWORD. Control characters are written as escapes, so a tab becomes \t and the byte 1
// becomes \x01, which keeps each variable on one line.
INSTANTIATE_TEST_SUITE_P(
    Names, TraceHeaderSecrets,
    ::testing::Values(EnvironmentCase{"KORVANE_T_DB_PASSWORD", "hunter2a", "***"},
                      EnvironmentCase{"KORVANE_T_PASSWD", "hunter2b", "***"},
                      EnvironmentCase{"KORVANE_T_SECRET_FILE", "hunter2c", "***"},
                      EnvironmentCase{"KORVANE_T_API_TOKEN", "hunter2d", "***"},
                      EnvironmentCase{"KORVANE_T_KEYSTORE", "hunter2e", "***"},
                      EnvironmentCase{"korvane_t_pass", "hunter2f", "***"},
                      EnvironmentCase{"KORVANE_T_PLAIN", "PASSWORD=shown", "PASSWORD=shown"},
                      EnvironmentCase{"DB_PWD", "hunter2g", "***"}, EnvironmentCase{"CREDENTIALS", "hunter2h", "***"},
                      EnvironmentCase{"MY_AUTH", "hunter2i", "***"},
                      // A line feed in a value cannot forge a header line.
                      EnvironmentCase{"KORVANE_T_FORGE", "x\nuser id    = 0", "x\\nuser id    = 0"},
                      EnvironmentCase{"KORVANE_T_CONTROL", "a\tb\rc\x01", "a\\tb\\rc\\x01"},
                      EnvironmentCase{"KORVANE_T_PORT", "57323", "57323"}));

// Readers of the environment that run while another thread adds variables
// through the system services (each new one can move the environment table).
struct EnvironmentReader {
    const char* name;
    std::function<void()> read;
};

void PrintTo(const EnvironmentReader& c, std::ostream* os)
{
    *os << c.name;
}

class EnvironmentReaders : public TraceTest, public ::testing::WithParamInterface<EnvironmentReader> {};

TEST_P(EnvironmentReaders, ReadUnderTheOneEnvironmentLock)
{
    constexpr int variables = 400;
    // Both threads arrive here before either goes on, so the reads overlap the growth of the
    // environment instead of starting after it.
    std::latch start(2);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        start.arrive_and_wait();
        for (int i = 0; i < variables; ++i) {
            const std::string name = "KORVANE_T_GROW_" + std::to_string(i);
            QEL_System::setenv(name.c_str(), "grown");
        }
        writing.store(false);
    });
    start.arrive_and_wait();
    int reads = 0;
    // The second condition guarantees one read even if the writer has finished before the loop is
    // first tested.
    while (writing.load() || reads == 0) {
        GetParam().read();
        ++reads;
    }
    // The clean-up has to wait for the writer, which could otherwise add a variable again after
    // its removal.
    writer.join();
    for (int i = 0; i < variables; ++i)
        korvane::platform::unsetVariable(("KORVANE_T_GROW_" + std::to_string(i)).c_str());
    EXPECT_GT(reads, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, EnvironmentReaders,
    ::testing::Values(EnvironmentReader{"traceHeader",
                                        [] {
                                            std::ostringstream out;
                                            startTrace(&out, false);
                                            {
                                                QEL_MutexLock lock(&traceLock);
                                                // With the stream taken away under the lock, lines
                                                // written from here on go to the null sink and not
                                                // into the local stream.
                                                traceStream = nullptr;
                                            }
                                            stopTrace();
                                        }},
                      EnvironmentReader{"standbyTraceHeader",
                                        [] {
                                            std::ostringstream out;
                                            // Tracing is off at this point, so the standby stream
                                            // starts at once and its header reads the environment.
                                            setStandbyTrace(&out, 0);
                                            // Withdraws the standby stream before the stop; while
                                            // one is set, stopTrace would go on tracing into it.
                                            setStandbyTrace(nullptr, 0);
                                            {
                                                QEL_MutexLock lock(&traceLock);
                                                traceStream = nullptr;
                                            }
                                            stopTrace();
                                        }},
                      EnvironmentReader{"systemEnvironment", [] { (void)QEL_System::getEnvironment(); }},
                      EnvironmentReader{"storageClientLayer",
                                        [] { (void)pslayer::environmentValue("KORVANE_T_GROW_0"); }}),
    [](const ::testing::TestParamInfo<EnvironmentReader>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, NewStreamWhileTracingDeletesTheOwnedOldOne)
{
    int deleted = 0;
    startTrace(new CountingStream(&deleted), true);
    setTraceFlags(0x400);
    std::ostringstream next;
    startTrace(&next, false);
    // The switch itself deletes the old stream, because it was handed over with true; the test
    // must not delete it again.
    EXPECT_EQ(deleted, 1);
    // Changing the stream leaves the flags as they were, so callers need not set them again.
    EXPECT_EQ(traceFlags.load(), 0x400u);
    EXPECT_NE(next.str().find("trace started at "), std::string::npos);

    // A stream that is not owned survives the switch.
    std::ostringstream third;
    startTrace(&third, false);
    next << "still usable";
    // Writing to the stream proves that it still exists, and the text follows the close line
    // directly, so that line was the last the trace wrote there.
    EXPECT_NE(next.str().find("got new stream - close this one\nstill usable"), std::string::npos);
}

TEST_F(TraceTest, SwitchWritesCloseLineIntoTheOldStream)
{
    std::ostringstream first;
    std::ostringstream second;
    startTrace(&first, false);
    // Drops the header of the first stream, so the close line has to be the entire remaining text.
    first.str("");
    startTrace(&second, false);
    EXPECT_EQ(normalise(first.str()), "HH:MM:SS.mmm        0 (TID) unknown:0 got new stream - close this one\n");
    EXPECT_EQ(second.str().find("got new stream"), std::string::npos);
}

TEST_F(TraceTest, StopWritesEndLineAndDeletesOwnedStream)
{
    int deleted = 0;
    startTrace(new CountingStream(&deleted), true);
    stopTrace();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(traceStream, nullptr);
    EXPECT_FALSE(traceOn.load());

    // A second round with a stream that is not owned: the first one was deleted together with its
    // text, so its end line cannot be read any more.
    std::ostringstream out;
    startTrace(&out, false);
    out.str("");
    stopTrace();
    EXPECT_TRUE(
        std::regex_match(normalise(out.str()), std::regex("HH:MM:SS\\.mmm        0 \\(TID\\) unknown:0 Trace ended at "
                                                          "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\n")))
        << out.str();
}

TEST_F(TraceTest, StandbyStreamTakesOverWhenTraceStops)
{
    std::ostringstream standby;
    std::ostringstream file;
    startTrace(&file, false);
    setTraceFlags(TRACE_ALL);
    // The flags given here are kept with the standby stream and replace TRACE_ALL only when it
    // takes over.
    setStandbyTrace(&standby, 0x400);
    EXPECT_TRUE(hasStandbyTrace());
    EXPECT_EQ(standby.str(), "");  // tracing was on: only stored

    stopTrace();
    EXPECT_TRUE(traceOn.load());
    // The stop becomes a change of stream: the standby stream gets a full header and its own
    // flags, and the old stream gets the close line of a switch.
    EXPECT_EQ(traceStream, &standby);
    EXPECT_EQ(traceFlags.load(), 0x400u);
    const std::string text = normalise(standby.str());
    EXPECT_NE(text.find("trace started at "), std::string::npos);
    EXPECT_NE(text.find("flags: APPLICATION_MIN \n"), std::string::npos);
    EXPECT_NE(normalise(file.str()).find("got new stream - close this one"), std::string::npos);

    // With a standby stream tracing never ends.
    stopTrace();
    EXPECT_TRUE(traceOn.load());
}

TEST_F(TraceTest, StandbyStreamStartsAtOnceWhenTracingIsOff)
{
    std::ostringstream standby;
    setStandbyTrace(&standby, 0x800);
    EXPECT_TRUE(traceOn.load());
    // Standby flags follow the same rule as setTraceFlags: 0x800 brings in 0x400, which makes
    // 0xC00.
    EXPECT_EQ(traceFlags.load(), 0xC00u);
    EXPECT_NE(standby.str().find("numerical flags: c00\n"), std::string::npos);
    setStandbyTrace(nullptr, 0);
    EXPECT_FALSE(hasStandbyTrace());
}

TEST_F(TraceTest, SizeLimitRestartsAtTheBeginning)
{
    std::stringstream out;
    startTrace(&out, false);
    setTraceFlags(0x400);
    setTraceMaxSize(1000);
    // Long enough to destroy the start of the header. Behind the common prefix the new line covers
    // 25 characters with its line feed, while "trace started at " begins 10 characters in, after
    // "unknown:0 ".
    const std::string mark = "LINE-AFTER-LIMIT";
    // Writes until the position has passed 1000. The limit acts before a line is written, so the
    // filler that crosses it stays at the end and the next line goes to the beginning.
    while (out.tellp() <= 1000)
        traceWrite(0x400, "f.cpp", 1, QEL_CString("filler"));
    const std::string before = out.str();
    traceWrite(0x400, "f.cpp", 2, QEL_CString(mark.c_str()));
    const std::string after = out.str();
    // The restart overwrites in place, so older lines remain behind the new one and the size does
    // not change.
    EXPECT_EQ(after.size(), before.size());  // not shortened
    EXPECT_NE(normalise(after).rfind("HH:MM:SS.mmm      400 (TID) f.cpp:2 " + mark + "\n", 0), std::string::npos);
    EXPECT_EQ(after.find("trace started at "), std::string::npos);  // the header was overwritten
}

TEST_F(TraceTest, SizeLimitKeepsTheHeaderBeforeTheRestartPosition)
{
    std::stringstream out;
    startTrace(&out, false);
    setTraceFlags(0x400);
    traceWrite(0x400, "f.cpp", 1, QEL_CString("own header line"));
    // Marks the current end as the place to restart from, so the header and the line just written
    // are never overwritten.
    setTraceRestartPosition();
    const std::streampos restart = out.tellp();
    // The limit counts from the beginning of the stream, not from the restart position; adding 200
    // leaves that much room for the lines that wrap.
    setTraceMaxSize(static_cast<int64_t>(restart) + 200);
    while (out.tellp() <= static_cast<std::streamoff>(restart) + 200)
        traceWrite(0x400, "f.cpp", 2, QEL_CString("filler"));
    traceWrite(0x400, "f.cpp", 3, QEL_CString("wrapped"));
    const std::string text = out.str();
    EXPECT_NE(text.find("own header line"), std::string::npos);
    // The text from the restart position on has to begin with the wrapped line, so it was put
    // exactly there, not before and not behind.
    EXPECT_EQ(
        normalise(text.substr(static_cast<size_t>(restart))).rfind("HH:MM:SS.mmm      400 (TID) f.cpp:3 wrapped\n", 0),
        0u);
    // stopTrace forgets the restart position.
    stopTrace();
    std::stringstream again;
    startTrace(&again, false);
    // The header alone is longer than 10 characters, so the very first line already wraps. It
    // lands at 0, which shows that the old restart position is gone.
    setTraceMaxSize(10);
    traceWrite(0x400, "f.cpp", 4, QEL_CString("first"));
    EXPECT_EQ(normalise(again.str()).rfind("HH:MM:SS.mmm      400 (TID) f.cpp:4 first\n", 0), 0u);
}

struct CommandLineCase {
    const char* name;
    std::vector<const char*> arguments;
    // The text behind "command=": every argument in quotes with a blank in front, the first one
    // included.
    const char* recorded;
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class TraceCommandLine : public TraceTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(TraceCommandLine, PasswordOperandsAreMasked)
{
    const CommandLineCase& c = GetParam();
    setTraceCommandLine(static_cast<int32_t>(c.arguments.size()), c.arguments.data());
    std::ostringstream out;
    startTrace(&out, false);
    // The header has been written by now, so clearing the record does not affect the text under
    // test.
    setTraceCommandLine(0, nullptr);
    std::istringstream in(normalise(out.str()));
    std::string line;
    std::getline(in, line);
    // The second read replaces the start line with the command line in the same variable.
    std::getline(in, line);
    EXPECT_EQ(line, std::string("HH:MM:SS.mmm        0 (TID) unknown:0 command=") + c.recorded);
}

// With the function "password" an operand keeps its first two fields and loses everything after
// the second colon, so "srv:node:se:cret" becomes "srv:node:***"; with fewer than two colons it is
// masked whole. With "catalog_password" every operand is masked whole. Options before the operands
// and their values stay readable, and so does "a:b:c" under another function.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TraceCommandLine,
    ::testing::Values(
        CommandLineCase{
            "plain", {"trevle", "-f", "backup", "-p", "a:b:c"}, " \"trevle\" \"-f\" \"backup\" \"-p\" \"a:b:c\""},
        CommandLineCase{"passwordRun",
                        {"trevle", "-f", "password", "srv:node:secret1", "srv2:node2:secret2"},
                        " \"trevle\" \"-f\" \"password\" \"srv:node:***\" \"srv2:node2:***\""},
        CommandLineCase{"passwordAfterOtherOptions",
                        {"trevle", "-f", "password", "-p", "init.utl", "srv:node:secret"},
                        " \"trevle\" \"-f\" \"password\" \"-p\" \"init.utl\" \"srv:node:***\""},
        CommandLineCase{"functionLast",
                        {"trevle", "-p", "init.utl", "-f", "password", "srv:node:secret"},
                        " \"trevle\" \"-p\" \"init.utl\" \"-f\" \"password\" \"srv:node:***\""},
        CommandLineCase{"colonInPassword",
                        {"trevle", "-f", "password", "srv:node:se:cret"},
                        " \"trevle\" \"-f\" \"password\" \"srv:node:***\""},
        CommandLineCase{
            "oneColon", {"trevle", "-f", "password", "srv:secret"}, " \"trevle\" \"-f\" \"password\" \"***\""},
        CommandLineCase{"noColon", {"trevle", "-f", "password", "secret"}, " \"trevle\" \"-f\" \"password\" \"***\""},
        // The option reader stops at the first operand, so a word behind it
        // that begins with '-' is an operand too.
        CommandLineCase{"dashAfterTheFirstOperandIsAnOperand",
                        {"trevle", "-f", "password", "a:b:secret", "-x", "c:d:secret"},
                        " \"trevle\" \"-f\" \"password\" \"a:b:***\" \"***\" \"c:d:***\""},
        CommandLineCase{"passwordEntryThatBeginsWithADash",
                        {"trevle", "-f", "password", "a:b:pw", "-srv:node:LEAK1"},
                        " \"trevle\" \"-f\" \"password\" \"a:b:***\" \"-srv:node:***\""},
        CommandLineCase{"catalogPasswordThatBeginsWithADash",
                        {"trevle", "-f", "catalog_password", "-p", "init.utl", "x", "-LEAK2"},
                        " \"trevle\" \"-f\" \"catalog_password\" \"-p\" \"init.utl\" \"***\" \"***\""},
        CommandLineCase{"fLast", {"trevle", "-p", "x", "-f"}, " \"trevle\" \"-p\" \"x\" \"-f\""},
        CommandLineCase{"catalogPassword",
                        {"trevle", "-p", "init.utl", "-f", "catalog_password", "catsecret"},
                        " \"trevle\" \"-p\" \"init.utl\" \"-f\" \"catalog_password\" \"***\""},
        CommandLineCase{"catalogPasswordNoOperand",
                        {"trevle", "-f", "catalog_password", "-p", "init.utl"},
                        " \"trevle\" \"-f\" \"catalog_password\" \"-p\" \"init.utl\""},
        CommandLineCase{"programOnly", {"trevle"}, " \"trevle\""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, CommandLineIsReplacedByTheNextRecord)
{
    const char* first[] = {"a", "b"};
    const char* second[] = {"c"};
    setTraceCommandLine(2, first);
    setTraceCommandLine(1, second);
    std::ostringstream out;
    startTrace(&out, false);
    setTraceCommandLine(0, nullptr);
    EXPECT_NE(out.str().find("command= \"c\"\n"), std::string::npos);
    // The new record replaces the old one as a whole; an argument left over from the longer first
    // list would show here.
    EXPECT_EQ(out.str().find("\"a\""), std::string::npos);
}

TEST_F(TraceTest, DumpWithTracingOffWritesNothing)
{
    std::ostringstream out;
    startTrace(&out, false);
    stopTrace();
    out.str("");
    // Whether this file exists makes no difference, because with tracing off not even the frame is
    // written.
    dumpFileToTrace(QEL_WString("/etc/hostname"));
    EXPECT_EQ(out.str(), "");
}

TEST_F(TraceTest, DumpOfMissingFileWritesFrameAndErrno)
{
    // Flags of 0 do not silence a dump: it needs a running trace, but no mask bit.
    TraceCapture capture(0);
    const std::string name = (scratchDirectory() / "no-such-file.txt").string();
    dumpFileToTrace(QEL_WString(name.c_str()));
    // 2 is ENOENT, no such file. The opening and closing marks are written around the error, so a
    // reader can still see which file was meant.
    EXPECT_EQ(capture.text(), "\n\n----- file \"" + name + "\" -----\n\nError (2) opening File: '" + name +
                                  "'\n\n----- EOF \"" + name + "\" -----\n\n");
}

TEST_F(TraceTest, DumpWithEmptyNameWritesNothing)
{
    TraceCapture capture(0);
    // An empty name gives no frame at all, unlike the name of a missing file.
    dumpFileToTrace(QEL_WString(""));
    EXPECT_EQ(capture.text(), "");
}

TEST_F(TraceTest, DumpCopiesLongLinesWhole)
{
    TraceCapture capture(0);
    const auto path = scratchDirectory() / "long-lines.txt";
    const std::string longLine(700, 'x');
    const std::string content = "first\n" + longLine + "\nno line end";
    writeFile(path, content);
    dumpFileToTrace(QEL_WString(path.string().c_str()));
    // The dump adds no line feed to a last line that has none, so the EOF mark follows "no line
    // end" directly.
    EXPECT_EQ(capture.text(), "\n\n----- file \"" + path.string() + "\" -----\n" + content + "----- EOF \"" +
                                  path.string() + "\" -----\n\n");
}

// A line of the dumped file and its form in the trace, both without the line feed.
struct DumpCase {
    std::string line;
    std::string shown;
};

void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.line);
}

// "tool" and words "-password=x " up to `length` characters, and the same as
// the dump shows them.
DumpCase repeatedPasswordOption(std::size_t length)
{
    DumpCase c{"tool ", "tool "};
    const std::string word = "-password=x ";
    // Only whole words are added, so the line can end short of the length asked for. For 8192
    // there is room for 682 words of 12 characters after the 5 of "tool ", which makes 8189.
    while (c.line.size() + word.size() <= length) {
        c.line += word;
        c.shown += "-password=*** ";
    }
    return c;
}

// A line of 480 KiB: its first 8192 characters, masked, and the mark.
DumpCase cutLine()
{
    DumpCase c = repeatedPasswordOption(8192);  // 8189 characters
    // The appended text begins with "tool ", and 8192 less 8189 leaves its first three characters
    // inside the limit. The limit counts the characters read; the masked form is longer, since
    // each value grows from one character to three.
    c.line += repeatedPasswordOption(480 * 1024).line;
    // The limit leaves "too" of the next word.
    c.shown += "too [... line cut: longer than 8192 characters]";
    return c;
}

class TraceDumpSecrets : public TraceTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(TraceDumpSecrets, PasswordValuesAreMasked)
{
    const DumpCase& c = GetParam();
    TraceCapture capture(0);
    const auto path = scratchDirectory() / "dump-secrets.txt";
    // The line behind the tested one shows that the dump goes on normally after a masked or cut
    // line, without losing or masking the next one.
    writeFile(path, c.line + "\nAFTER 1\n");
    dumpFileToTrace(QEL_WString(path.string().c_str()));
    EXPECT_EQ(capture.text(), "\n\n----- file \"" + path.string() + "\" -----\n" + c.shown + "\nAFTER 1\n----- EOF \"" +
                                  path.string() + "\" -----\n\n");
}

// A key that leads the line hides everything after its separator, as in "CATALOG_PASSWORD = secret
// words". A key further along hides just its own value, a quoted one as a whole, so "now" survives
// in the connect line. The word has to be in a key: "name=KEYS" stays, and so does a comment that
// merely mentions PASSWORD. A line of exactly 8192 characters is kept whole; one of 8193 loses its
// last character and gets the mark.
INSTANTIATE_TEST_SUITE_P(
    Lines, TraceDumpSecrets,
    ::testing::Values(
        DumpCase{"PASSWORD secret", "PASSWORD ***"}, DumpCase{"PASSWORD=secret", "PASSWORD=***"},
        DumpCase{"  password   secret", "  password   ***"},
        DumpCase{"CATALOG_PASSWORD = secret words", "CATALOG_PASSWORD = ***"},
        DumpCase{"db_password\tsecret", "db_password\t***"},
        DumpCase{"sqlplus -user=sys -password=secret -x", "sqlplus -user=sys -password=*** -x"},
        DumpCase{"tool -PASSWORD=secret", "tool -PASSWORD=***"},
        DumpCase{"a -password=one b -password=two", "a -password=*** b -password=***"},
        DumpCase{"PASSWORD", "PASSWORD"},
        // Every key whose name holds a secret word is masked,
        // also where the value is no secret.
        DumpCase{"PASSWORDACCESS generate", "PASSWORDACCESS ***"}, DumpCase{"TCPPORT 1500", "TCPPORT 1500"},
        DumpCase{"# the PASSWORD is kept elsewhere", "# the PASSWORD is kept elsewhere"},
        DumpCase{"PASSWORD: x", "PASSWORD: ***"}, DumpCase{"export DB_PASSWORD=x", "export DB_PASSWORD=***"},
        DumpCase{"#PASSWORD=x", "#PASSWORD=***"}, DumpCase{"# PASSWORD x", "# PASSWORD ***"},
        DumpCase{"-password x", "-password ***"}, DumpCase{"\"PASSWORD\"=x", "\"PASSWORD\"=***"},
        DumpCase{"  \"password\": \"two words\", \"user\": \"u\"", "  \"password\": ***"},
        DumpCase{"sqlplus -password x -s", "sqlplus -password *** -s"},
        DumpCase{"connect secret=\"two words\" now", "connect secret=*** now"},
        DumpCase{"tool --auth-key=abc def", "tool --auth-key=*** def"},
        DumpCase{"tool -token: abc def", "tool -token: *** def"}, DumpCase{"DB_PWD=x", "DB_PWD=***"},
        DumpCase{"CREDENTIALS x y", "CREDENTIALS ***"}, DumpCase{"api_token = abc", "api_token = ***"},
        DumpCase{"MY_AUTH x", "MY_AUTH ***"}, DumpCase{"Keyfile: /home/key.pem", "Keyfile: ***"},
        DumpCase{"user=sys name=KEYS", "user=sys name=KEYS"}, repeatedPasswordOption(8192), cutLine(),
        DumpCase{std::string(8192, 'x'), std::string(8192, 'x')},
        DumpCase{std::string(8193, 'x'), std::string(8192, 'x') + " [... line cut: longer than 8192 characters]"}));

TEST_F(TraceTest, DumpMasksPasswordThatCrossesAPieceBoundary)
{
    TraceCapture capture(0);
    const auto path = scratchDirectory() / "dump-boundary.txt";
    // The filler puts the option at offsets 251 to 260 and its value at 261 and beyond, so the key
    // and its value need not arrive in the same piece.
    const std::string head(250, 'y');
    writeFile(path, head + " -password=secretsecretsecret tail\r\n");
    dumpFileToTrace(QEL_WString(path.string().c_str()));
    EXPECT_NE(capture.text().find(head + " -password=*** tail\r\n"), std::string::npos);
    // The value repeats one word three times, so a surviving part of eleven characters or more
    // would still contain that word whole.
    EXPECT_EQ(capture.text().find("secret"), std::string::npos);
}

TEST_F(TraceTest, TraceFileIsNewPrivateAndNeverFollowsALink)
{
    namespace fs = std::filesystem;
    const fs::path directory = scratchDirectory();
    const fs::path target = directory / "victim.txt";
    const fs::path path = directory / "trevle.trace";
    // Removes what an earlier run may have left, since create_symlink throws if the name is taken.
    // If the name is a link, the link goes and not its target.
    fs::remove(path);
    writeFile(target, "keep me");
    fs::permissions(target,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The trace path now leads to the victim file; opening it in the ordinary way would empty that
    // file and write into it.
    fs::create_symlink(target, path);

    // Starts at a value other than 0, so the check below shows that success stores 0 and does not
    // just leave the variable alone.
    int32_t error = -1;
    std::ostream* pStream = openTraceFile(path.string().c_str(), &error);
    ASSERT_NE(pStream, nullptr) << error;
    EXPECT_EQ(error, 0);
    *pStream << "line" << std::endl;
    const std::streampos end = pStream->tellp();
    // "line" and its line feed make 5. The stream has to report positions and allow seeking,
    // because the size limit relies on both.
    EXPECT_EQ(static_cast<std::streamoff>(end), 5);
    // Going back and writing one character must change that character alone, which gives "Line"
    // and not a file cut to "L".
    pStream->seekp(0);
    *pStream << "L";
    // The caller owns the stream; deleting it writes out the buffer and closes the file before its
    // content is read.
    delete pStream;

    EXPECT_EQ(readFile(target), "keep me");
    // symlink_status looks at the name itself, whereas status would follow a link and describe its
    // target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(path), "Line\n");

    // An existing trace file is replaced by a new private one.
    fs::permissions(path, fs::perms::all);
    pStream = openTraceFile(path.string().c_str(), &error);
    ASSERT_NE(pStream, nullptr);
    delete pStream;
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(path);
    fs::remove(target);
}

TEST_F(TraceTest, TraceFileThatCannotBeMadeGivesErrno)
{
    int32_t error = 0;
    // The path names an existing directory. Just a non-zero error is required, because the exact
    // number is not the same on every system.
    EXPECT_EQ(openTraceFile(scratchDirectory().string().c_str(), &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_EQ(openTraceFile("/nonexistent-dir-korvane/x.trace", &error), nullptr);
    // 2 is ENOENT again, here because the parent directory is missing; it is not created on the
    // way.
    EXPECT_EQ(error, 2);
}

TEST_F(TraceTest, OwnedTraceFileGetsHeaderAndLines)
{
    const auto path = scratchDirectory() / "owned.trace";
    int32_t error = 0;
    // The stream goes straight to the trace as owned, so nobody else deletes it. Were the open to
    // fail, the trace would be given a null stream.
    startTrace(openTraceFile(path.string().c_str(), &error), true);
    setTraceFlags(0x400);
    QEL_TRACE(0x400, "into the file");
    // Stopping deletes the owned stream and so completes the file; reading it earlier could miss
    // text that is still in the buffer.
    stopTrace();
    const std::string text = normalise(readFile(path));
    EXPECT_NE(text.find("trace started at "), std::string::npos);
    // The macro records the place of its own call, so the pattern names this source file and
    // accepts any number behind it.
    EXPECT_TRUE(
        std::regex_search(text, std::regex("      400 \\(TID\\) qel-defaulttrace-test\\.cpp:[0-9]+ into the file\n")));
    EXPECT_NE(text.find("Trace ended at "), std::string::npos);
    std::filesystem::remove(path);
}
