// Wrapping logs: the wrap point arithmetic, reopening with another maximum
// (smaller, larger, none) and a plain log that starts to wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clientlib/ut/logutils.h"
#include "platform/korvane-privatefiles.h"
#include "platform/korvane-process.h"
#include "ut-testsupport.h"

namespace {
using clientlibtest::readAll;
using clientlibtest::ScratchDir;

// Records start with a date, as the library's log lines do.
std::string record(int number)
{
    // With up to four digits each record is exactly 40 bytes, newline included: 20 for date, time
    // and blanks, 5 for R0001, 14 for the padding text and 1 for the newline. The record counts
    // and maximums in the tests below rest on that size.
    char text[64];
    std::snprintf(text, sizeof text, "01/02/2021 10:00:00 R%04d padding......\n", number);
    return text;
}

int recordNumber(const std::string& line)
{
    // Gives -1 for a line that does not have the record's form, so a damaged line can never pass
    // as part of a consecutive run. At most four digits are read, so the numbers must stay below
    // 10000.
    int number = -1;
    return std::sscanf(line.c_str(), "01/02/2021 10:00:00 R%4d", &number) == 1 ? number : -1;
}

// One write takes four steps in a fixed order: the wrap check needs the size before anything is
// written, the flush lets readAll see the bytes through the file system, and utSetNextWrite comes
// last, when the record is in place. A failed ASSERT leaves only this helper, not the calling
// test.
void writeRecord(utLogRec& rec, const std::string& text)
{
    utCheckWrap(&rec, static_cast<int32_t>(text.size()));
    ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), rec.file));
    std::fflush(rec.file);
    utSetNextWrite(&rec);
}

std::vector<std::string> lines(const std::string& content)
{
    // Each line keeps its newline, so it can be compared with a marker plus "\n". Text after the
    // last newline is dropped.
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t newline; (newline = content.find('\n', start)) != std::string::npos; start = newline + 1)
        result.push_back(content.substr(start, newline - start + 1));
    return result;
}

// The record numbers of a log that does not wrap inside (header, records,
// end marker): every line between must be a whole record.
std::vector<int> linearRecords(const std::string& content)
{
    std::vector<int> numbers;
    std::vector<std::string> all = lines(content);
    size_t i = 0;
    // In a wrapping log the header line and the line after it are not records, so reading starts
    // at the third line. A log with fewer lines gives an empty result.
    if (!all.empty() && all[0].compare(0, 12, "LOGHEADERREC") == 0)
        i = 2;
    // Whatever lies behind the end marker is older content and is not read. A line before it that
    // is no record enters the list as -1.
    std::string end = std::string(utEndMarker()) + "\n";
    for (; i < all.size() && all[i] != end; ++i)
        numbers.push_back(recordNumber(all[i]));
    return numbers;
}

bool consecutiveEndingAt(const std::vector<int>& numbers, int last)
{
    // An empty list fails, so a log that lost everything does not count as consecutive. With last
    // = 6, {4, 5, 6} passes, while {4, -1, 6} and {4, 5} fail.
    if (numbers.empty() || numbers.back() != last)
        return false;
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1)
            return false;
    return true;
}

long headerNumber(const std::string& content, size_t field)
{
    // A number that cannot be read stays -1, which no test accepts as an offset or a maximum.
    long offset = -1;
    long maximum = -1;
    std::sscanf(content.c_str(), "LOGHEADERREC %ld %ld", &offset, &maximum);
    return field == 0 ? offset : maximum;
}

class LogWrapTest : public ::testing::Test {
protected:
    // The records carry dates in the default format, which the wrap reads.
    clientlibtest::DefaultFormats formats;

    // open() and TearDown() both clear the record, so it has to be zeroed before the first of them
    // sees it.
    void SetUp() override { std::memset(&rec, 0, sizeof rec); }
    void TearDown() override { utClearLogRec(&rec); }

    // Clearing first closes the former use of the record, so a test reopens the same path by
    // calling this again with another maximum. Tests that need a save file pass its name.
    void open(int32_t maxSize, uint32_t retention = UT_KEEP_FOREVER, const char* saveName = nullptr)
    {
        utClearLogRec(&rec);
        utInitLogRec(&rec, maxSize, saveName, retention, 'S', 0, 0);
        ASSERT_NE(nullptr, utOpenLog(&rec, path.c_str()));
    }

    // Writes records from `next` on until the log has wrapped, then `after`
    // more; returns the offset at which the wrap marker went.
    int32_t writeUntilWrapped(int& next, int after)
    {
        // A wrap shows as the write point moving backwards. The record that caused it is by then
        // already written at the front, and `next` is one past the newest record. If 1000 records
        // bring no wrap the result stays -1, which callers catch by asserting a value above 0.
        int32_t wrapPoint = -1;
        for (int guard = 0; guard < 1000 && wrapPoint < 0; ++guard) {
            int32_t before = rec.nextWrite;
            writeRecord(rec, record(next++));
            if (rec.nextWrite < before)
                wrapPoint = before;
        }
        for (int i = 0; i < after; ++i)
            writeRecord(rec, record(next++));
        return wrapPoint;
    }

    // The path is built from the directory, so `dir` must be declared before it.
    ScratchDir dir;
    std::string path = dir.file("wrap.log");
    utLogRec rec;
};

TEST_F(LogWrapTest, WrapPutsTheMarkerAtTheOldWritePointAndFillsExactlyToTheMaximum)
{
    open(1000);
    EXPECT_EQ(1, rec.wrapping);
    // The header's length is taken from the record, since the first record after a wrap is
    // expected at this offset.
    const int32_t header = rec.headerLineLength;
    int next = 1;
    int32_t wrapPoint = writeUntilWrapped(next, 0);
    ASSERT_GT(wrapPoint, 0);
    std::string content = readAll(path);
    const std::string marker = utWrapMarker();
    // The file is filled to the last byte: marker at the wrap point, blanks up to offset 997, then
    // '*' at 998 and the newline at 999. The closing newline keeps the filler a line of its own.
    ASSERT_EQ(1000u, content.size());
    EXPECT_EQ('\n', content[999]);
    EXPECT_EQ('*', content[998]);
    EXPECT_EQ(0, content.compare(static_cast<size_t>(wrapPoint), marker.size(), marker));
    for (size_t i = static_cast<size_t>(wrapPoint) + marker.size(); i < 998; ++i)
        ASSERT_EQ(' ', content[i]) << "at " << i;
    // The record that did not fit went right after the header line.
    EXPECT_EQ(record(next - 1), content.substr(static_cast<size_t>(header), record(next - 1).size()));
    // The write point in memory and the one in the header must agree, because a later open has
    // only the header to continue from.
    EXPECT_EQ(rec.nextWrite, headerNumber(content, 0));
    EXPECT_EQ(1000, headerNumber(content, 1));
    EXPECT_EQ(std::string(utEndMarker()) + "\n",
              content.substr(static_cast<size_t>(rec.nextWrite), std::strlen(utEndMarker()) + 1));
}

TEST_F(LogWrapTest, WritingOnPastSeveralWrapsStaysWithinTheMaximum)
{
    open(1000);
    int next = 1;
    // 200 records of 40 bytes are 8000 bytes, eight times the maximum, so the log has to wrap
    // several times.
    for (int i = 0; i < 200; ++i)
        writeRecord(rec, record(next++));
    std::string content = readAll(path);
    EXPECT_EQ(1000u, content.size());
    EXPECT_NE(std::string::npos, content.find(record(next - 1)));
}

TEST_F(LogWrapTest, ReopeningWithTheSameMaximumContinuesAtTheWritePoint)
{
    open(1000);
    int next = 1;
    for (int i = 0; i < 5; ++i)
        writeRecord(rec, record(next++));
    // The reopened record is cleared first, so an equal offset can only have come from the file.
    // The sixth record must then follow the first five without a gap.
    int32_t offset = rec.nextWrite;
    open(1000);
    EXPECT_EQ(offset, rec.nextWrite);
    writeRecord(rec, record(next++));
    EXPECT_TRUE(consecutiveEndingAt(linearRecords(readAll(path)), next - 1));
    EXPECT_EQ(6u, linearRecords(readAll(path)).size());
}

// One change of maximum on an existing log: how it is filled, what the new maximum is, and whether
// the open has to copy records or merely patch the header.
struct ShrinkCase {
    const char* name;
    int32_t oldMax;
    int wrapThenMore;  // -1: write 20 records without wrapping
    // The new maximum: a fixed size, or relative to the write point O and
    // the wrap marker's length W: O - 100, O + W / 2, O + W + 150.
    int32_t newMax;
    int relative;  // 0 fixed, 1, 2, 3 as above
    // False means the content already fits and the file keeps its size; true means the newest
    // records are laid out afresh and older ones are lost.
    bool rewritten;
};

void PrintTo(const ShrinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogShrinkTest : public LogWrapTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(LogShrinkTest, KeepsTheNewestLinesThatFit)
{
    const ShrinkCase& c = GetParam();
    open(c.oldMax);
    int next = 1;
    // Twenty records take 800 bytes, so a new maximum of 1500 still holds them all, while 600
    // forces some out.
    if (c.wrapThenMore < 0)
        for (int i = 0; i < 20; ++i)
            writeRecord(rec, record(next++));
    else
        ASSERT_GT(writeUntilWrapped(next, c.wrapThenMore), 0);
    const int newest = next - 1;
    std::string before = readAll(path);
    // Both must be read before the reopening, which replaces the write point in the record.
    int32_t O = rec.nextWrite;
    int32_t W = static_cast<int32_t>(std::strlen(utWrapMarker()));
    // The three relative sizes put the new end before the write point, inside the space a wrap
    // marker at the write point would need, and far enough past it for 150 bytes more, room for
    // three older records of 40 bytes.
    int32_t newMax = c.relative == 0 ? c.newMax : c.relative == 1 ? O - 100 : c.relative == 2 ? O + W / 2 : O + W + 150;
    // A relative maximum must really be smaller than the old one, or the case would test nothing.
    // For fixed sizes the bound is loosened by 100000, so that the case that grows from 1000 to
    // 3000 passes too.
    ASSERT_LT(newMax, c.oldMax + (c.relative == 0 ? 100000 : 0));
    open(newMax);
    std::string after = readAll(path);
    EXPECT_EQ(newMax, headerNumber(after, 1));
    if (!c.rewritten) {
        // Only the maximum in the header changed.
        ASSERT_EQ(before.size(), after.size());
        // The ten bytes from 25 to 34, left out of both comparisons, are where the maximum may
        // change; everything before and after must be identical.
        EXPECT_EQ(before.substr(0, 25), after.substr(0, 25));
        EXPECT_EQ(before.substr(35), after.substr(35));
        EXPECT_EQ(O, rec.nextWrite);
        return;
    }
    // After a rewrite the records stand in time order from the header to the end marker, even if
    // the old log had wrapped, so they can be read straight through.
    std::vector<int> kept = linearRecords(after);
    EXPECT_TRUE(consecutiveEndingAt(kept, newest)) << after;
    // Fewer records than were written proves that the case did force some out; the check before it
    // shows that those were the oldest.
    EXPECT_LT(kept.size(), static_cast<size_t>(newest));
    EXPECT_LE(after.size(), static_cast<size_t>(newMax));
    // Writing on wraps within the new maximum.
    for (int i = 0; i < 40; ++i)
        writeRecord(rec, record(next++));
    // The 40 further records are 1600 bytes, more than any new maximum of the rewritten cases, so
    // the log has wrapped again under its new size.
    std::string later = readAll(path);
    EXPECT_LE(later.size(), static_cast<size_t>(newMax));
    EXPECT_NE(std::string::npos, later.find(record(next - 1)));
}

INSTANTIATE_TEST_SUITE_P(Shrink, LogShrinkTest,
                         ::testing::Values(ShrinkCase{"larger", 1000, -1, 3000, 0, false},
                                           ShrinkCase{"smallerButFits", 2000, -1, 1500, 0, false},
                                           ShrinkCase{"smallerNotWrapped", 2000, -1, 600, 0, true},
                                           ShrinkCase{"wrappedBelowWritePoint", 1000, 12, 0, 1, true},
                                           ShrinkCase{"wrappedNearWritePoint", 1000, 12, 0, 2, true},
                                           ShrinkCase{"wrappedAboveWritePoint", 1000, 12, 0, 3, true}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& info) { return std::string(info.param.name); });

// A header whose write offset lies outside the log: the log restarts (with a
// line that says so) and never grows past its maximum.
struct DamagedHeaderCase {
    const char* name;
    const char* header;  // the first line; "" keeps the one the open wrote
    size_t records;      // written before the header is damaged
    bool afterOpen;      // damaged while the log is open, not before
};

void PrintTo(const DamagedHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogDamagedHeaderTest : public LogWrapTest, public ::testing::WithParamInterface<DamagedHeaderCase> {};

TEST_P(LogDamagedHeaderTest, RestartsTheLogInsteadOfGrowingTheFile)
{
    // The file gets a header with an impossible write offset, either before a reopening or under
    // an open record, and must then take 100 more records without exceeding its maximum.
    const DamagedHeaderCase& c = GetParam();
    const int32_t maximum = 4096;
    open(maximum);
    int next = 1;
    for (size_t i = 0; i < c.records; ++i)
        writeRecord(rec, record(next++));
    // The damaged first line keeps the header's length, as a stray write
    // over it would.
    std::string content = readAll(path);
    std::string first = c.header;
    // Padding or cutting to the old length keeps every byte after the header at its offset, so
    // only the header's numbers are wrong.
    first.resize(content.find('\n'), ' ');
    content.replace(0, first.size(), first);
    if (c.afterOpen) {
        // The damage goes through the log's own stream and is flushed, so the file holds the bad
        // offset while the record in memory still has its old write point.
        std::fseek(rec.file, 0, SEEK_SET);
        std::fwrite(first.data(), 1, first.size(), rec.file);
        std::fflush(rec.file);
    } else {
        clientlibtest::writeAll(path, content);
        utClearLogRec(&rec);
        // The save name is given only for this reopening. The expected copy includes the damaged
        // first line, byte for byte.
        utInitLogRec(&rec, maximum, "wrap.sav", UT_KEEP_FOREVER, 'S', 0, 0);
        ASSERT_NE(nullptr, utOpenLog(&rec, path.c_str()));
        EXPECT_EQ(content, readAll(dir.file("wrap.sav")));  // the old records are not lost
        std::string restarted = readAll(path);
        EXPECT_NE(std::string::npos, restarted.find("the log restarts here")) << restarted;
        long offset = headerNumber(restarted, 0);
        // The new offset has to lie behind the start of the header line and within the maximum,
        // unlike the offsets 3 and 999999999 of the cases.
        EXPECT_GT(offset, 25);
        EXPECT_LE(offset, maximum);
    }
    for (int i = 0; i < 100; ++i)
        writeRecord(rec, record(next++));
    std::string later = readAll(path);
    // With the three earlier records this makes 4120 bytes, more than the 4096 allowed, so a log
    // that only appended would show here.
    EXPECT_LE(later.size(), static_cast<size_t>(maximum));
    EXPECT_NE(std::string::npos, later.find(record(next - 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, LogDamagedHeaderTest,
    ::testing::Values(DamagedHeaderCase{"OffsetFarPastTheMaximum", "LOGHEADERREC 999999999 50", 3, false},
                      DamagedHeaderCase{"OffsetPastTheHeadersMaximum", "LOGHEADERREC 3000 1000", 3, false},
                      DamagedHeaderCase{"OffsetInsideTheHeader", "LOGHEADERREC 3 4096", 3, false},
                      DamagedHeaderCase{"OffsetPastTheEndOfTheFile", "LOGHEADERREC 4000 4096", 3, false},
                      DamagedHeaderCase{"OffsetFarPastTheMaximumWhileOpen", "LOGHEADERREC 999999999", 3, true},
                      DamagedHeaderCase{"OffsetInsideTheHeaderWhileOpen", "LOGHEADERREC 3", 3, true}),
    [](const ::testing::TestParamInfo<DamagedHeaderCase>& info) { return std::string(info.param.name); });

// Several programs write the same error log: two real processes, started
// together through a lock they both wait for, write 3000 records each.
struct SharedLogCase {
    const char* name;
    int32_t maxSize;  // 0: a plain log
};

void PrintTo(const SharedLogCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogSharedByProcessesTest : public ::testing::TestWithParam<SharedLogCase> {
protected:
    clientlibtest::DefaultFormats formats;
};

// Reads a child's output up to and including its first line.
std::string firstLine(int fd)
{
    // Reading byte by byte takes nothing beyond the newline, which is consumed but not returned.
    // At the end of the output or on an error the text so far comes back, so a child that dies
    // early fails the comparison with "ready".
    std::string text;
    char c = 0;
    int error = 0;
    while (korvane::platform::readSome(fd, &c, 1, error) == 1 && c != '\n')
        text += c;
    return text;
}

// Empties the child's output until it ends or fails. It must run before the wait for the child,
// because a child blocked on a full pipe would never exit.
void drain(int fd)
{
    char buffer[256];
    int error = 0;
    while (korvane::platform::readSome(fd, buffer, sizeof buffer, error) > 0) {
    }
}

TEST_P(LogSharedByProcessesTest, KeepsEveryRecordOnceAndWhole)
{
    const SharedLogCase& c = GetParam();
    const int kRecords = 3000;
    ScratchDir dir;
    const std::string path = dir.file("errors.log");
    const std::string gatePath = dir.file("gate");
    {
        // The log is made before the writers open it.
        utLogRec rec{};
        utInitLogRec(&rec, c.maxSize, nullptr, UT_KEEP_FOREVER, 'D', 0, 0);
        ASSERT_NE(nullptr, utOpenLog(&rec, path.c_str()));
        utClearLogRec(&rec);
    }
    int gate = -1;
    ASSERT_EQ(0, korvane::platform::openLockFile(gatePath.c_str(), 0600, gate));
    // The lock is taken before any child starts; otherwise the first one could write its records
    // before the second is running.
    ASSERT_EQ(0, korvane::platform::lockExclusive(gate));
    const char* const tags[] = {"A", "B"};
    korvane::platform::ChildProcess children[2];
    for (int i = 0; i < 2; ++i) {
        // The helper gets the log path, the maximum, its own tag, the number of records and the
        // gate's path. The tag keeps record 17 of A apart from record 17 of B.
        ASSERT_EQ(0, korvane::platform::spawnReader(CLIENTLIB_TEST_HELPER,
                                                    {"clientlib_test_helper", path, std::to_string(c.maxSize), tags[i],
                                                     std::to_string(kRecords), gatePath},
                                                    {}, children[i]));
    }
    // Both children must have reported before the gate opens, so that their writing overlaps.
    for (auto& child : children)
        EXPECT_EQ("ready", firstLine(child.outputFd));
    korvane::platform::unlockAndClose(gate);
    for (auto& child : children) {
        drain(child.outputFd);
        korvane::platform::closeDescriptor(child.outputFd);
        // Starts at -1, so an exit code that was never filled in does not pass for success.
        int32_t exitCode = -1;
        ASSERT_EQ(0, korvane::platform::waitForChild(child.pid, exitCode));
        EXPECT_EQ(0, exitCode);
    }

    const std::string content = readAll(path);
    const std::string end = utEndMarker();
    // Counts each record under tag plus number, such as "A17".
    std::map<std::string, int> seen;
    size_t torn = 0;
    std::vector<std::string> all = lines(content);
    for (size_t i = 0; i < all.size(); ++i) {
        std::string line = all[i].substr(0, all[i].size() - 1);
        // Lines that are no records are passed over: empty ones, the header, the end marker and,
        // in a wrapping log, whatever stands first. In a plain log the first line is checked like
        // the others.
        if (line.empty() || line.compare(0, 12, "LOGHEADERREC") == 0 || (c.maxSize > 0 && i == 0) || line == end)
            continue;
        char tag = 0;
        int number = -1;
        char padding[64] = "";
        int used = 0;
        // Three conversions are expected because skipped words and %n do not count. The line must
        // end where the padding ends and the padding must be exactly 36 dots, so a cut record, or
        // two run together, counts as torn.
        if (std::sscanf(line.c_str(), "%*s %*s %c%5d %63s%n", &tag, &number, padding, &used) != 3 ||
            used != static_cast<int>(line.size()) || std::string(padding) != std::string(36, '.')) {
            ++torn;
            continue;
        }
        ++seen[std::string(1, tag) + std::to_string(number)];
    }
    EXPECT_EQ(0u, torn);
    // 6000 different keys mean no record is missing, and a count of 1 for each means none is
    // doubled. The wrapping case can demand this because 1048576 bytes leave about 174 for each
    // record.
    EXPECT_EQ(static_cast<size_t>(2 * kRecords), seen.size());
    for (const auto& [record, count] : seen)
        EXPECT_EQ(1, count) << record;
    if (c.maxSize > 0) {
        EXPECT_LE(content.size(), static_cast<size_t>(c.maxSize));
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, LogSharedByProcessesTest,
                         ::testing::Values(SharedLogCase{"Wrapping", 1 << 20}, SharedLogCase{"Plain", 0}),
                         [](const ::testing::TestParamInfo<SharedLogCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LogWrapTest, MaximumZeroTurnsAWrappedLogIntoAPlainOneInTimeOrder)
{
    open(1000);
    int next = 1;
    ASSERT_GT(writeUntilWrapped(next, 3), 0);
    // The wrapped log now holds older records behind the write point and four newer ones, the one
    // that wrapped and three more, at its front.
    const int newest = next - 1;
    open(0);
    EXPECT_EQ(0, rec.wrapping);
    std::string content = readAll(path);
    EXPECT_EQ(std::string::npos, content.find("LOGHEADERREC"));
    // The marker is searched for without its first character, so its remaining text must not occur
    // either.
    EXPECT_EQ(std::string::npos, content.find(utWrapMarker() + 1));
    std::vector<int> numbers = linearRecords(content);
    EXPECT_TRUE(consecutiveEndingAt(numbers, newest)) << content;
    // The four records since the wrap would also be consecutive, so the count shows that the older
    // part was carried over as well.
    EXPECT_GT(numbers.size(), 15u);
    // A plain log is appended to.
    std::fputs(record(next).c_str(), rec.file);
    // This record is written straight to the stream, without the wrap check and the write point
    // update that writeRecord does.
    std::fflush(rec.file);
    EXPECT_TRUE(consecutiveEndingAt(linearRecords(readAll(path)), next));
}

TEST_F(LogWrapTest, PlainLogThatStartsToWrapKeepsItsOldContentInTheSaveFile)
{
    // The file begins as plain records without a header; the open with a maximum then has to move
    // them out and start a log with no records in it.
    clientlibtest::writeAll(path, record(1) + record(2));
    open(1000, UT_KEEP_FOREVER, "wrap.sav");
    EXPECT_EQ(1, rec.wrapping);
    EXPECT_EQ(record(1) + record(2), readAll(dir.file("wrap.sav")));
    std::string content = readAll(path);
    EXPECT_EQ(0, content.compare(0, 13, "LOGHEADERREC "));
    EXPECT_TRUE(linearRecords(content).empty());
    writeRecord(rec, record(3));
    EXPECT_TRUE(consecutiveEndingAt(linearRecords(readAll(path)), 3));
}

TEST_F(LogWrapTest, MissingDirectoriesOfANewLogAreCreated)
{
    // The path is changed before open() uses it; none of the three directories exists yet.
    path = dir.file("a/b/c/new.log");
    open(0);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(LogWrapTest, BadPathsOpenNothing)
{
    // Set up by hand, since open() asserts that the log could be opened.
    utInitLogRec(&rec, 0, nullptr, UT_KEEP_FOREVER, 'D', 0, 0);
    EXPECT_EQ(nullptr, utOpenLog(&rec, nullptr));
    EXPECT_EQ(nullptr, utOpenLog(&rec, ""));
    std::string tooLong(UT_LOG_PATH_MAX + 1, 'x');
    EXPECT_EQ(nullptr, utOpenLog(&rec, tooLong.c_str()));
    // A directory that cannot be made: its parent is a file.
    clientlibtest::writeAll(dir.file("file"), "x");
    EXPECT_EQ(nullptr, utOpenLog(&rec, dir.file("file/sub/x.log").c_str()));
    // The reported error is EACCES, not the ENOTDIR that a POSIX call gives for a file used as a
    // directory.
    EXPECT_EQ(static_cast<uint32_t>(EACCES), rec.error);
}
}  // namespace
