// The storage-client trace: class lists and aggregates, size limits and
// segments, a size-limited trace rolling over into its segment files, and
// the console outputs.
#include "clientlib/ut/trace.h"
#include "clientlib/ut/trtestflags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ut-testsupport.h"

namespace {
using clientlibtest::readAll;
using clientlibtest::ScratchDir;

// Runs the trace library through its calls and checks the outcome by reading trace files back,
// capturing standard output or recording what a console handler receives. A fixture starts the
// trace before a test body and ends it afterwards. The class switches reached through trClassTable
// belong to the process, not to the fixture, so they are cleared before trInit. Tests that write
// lines first choose classes and size limits with the trSet calls, then open an output, then
// print. Class lists and size splits are table driven, with the expected state held beside the
// input.
std::set<std::string> allClassesBut(const std::set<std::string>& excluded);

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // trTerm leaves ERROR as it was, so a test that set it would pass
        // it on to the next one.
        for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow)
            *pRow->pSwitch = 0;
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with a
        // trace that did not start.
        ASSERT_EQ(0, trInit(0, 0, nullptr));
    }
    // Runs even when an ASSERT ended the body early, so a trTerm lies between one test's trInit
    // and the next. Objects local to a body, such as its ScratchDir, are already gone by then.
    void TearDown() override { trTerm(); }

    // Reads the switches through the table's pointers instead of calling trIsOn, so the settings
    // show even in tests that never open an output. Returning a set keeps table order out of the
    // comparisons.
    static std::set<std::string> classesOn()
    {
        std::set<std::string> names;
        for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow)
            if (*pRow->pSwitch)
                names.insert(pRow->name);
        return names;
    }
};

// What SERVICE leaves off when nothing was on before. The "service" case expects the rest of the
// table to be on, so a class added to the table has to be switched on by SERVICE or be listed
// here.
const std::set<std::string> kServiceOff = {
    "NLS",        "COMMDETAIL",      "COMMFULL",   "DIRDETAIL",    "MEMORY",          "MEMDETAIL",
    "MAC_DETAIL", "INCLEXCL_DETAIL", "CLIENTTYPE", "PROXY_DETAIL", "EXTRC_DETAIL",    "DEBUG",
    "PFM_DETAIL", "VM_DETAIL",       "VSS_DETAIL", "XATTR_DETAIL", "IC49009",         "BTREEDB",
    "EDITOR",     "CACHEDB",         "DBPERF",     "EXCLUDECACHE", "SMSIGNALHANDLER", "FP",
    "FPDETAIL1",  "FPDETAIL2",       "DEDUPENTER", "DEDUPDETAIL",  "THREAD_DETAIL",   "VMEXTENT",
    "KEY_DETAIL", "TIMESTAMP",       "PREFIX"};

// Called while googletest builds the parameter values, before a fixture has run trInit. It may
// therefore depend on the names in the table but not on the state of the switches.
std::set<std::string> allClassesBut(const std::set<std::string>& excluded)
{
    std::set<std::string> names;
    for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow)
        if (excluded.count(pRow->name) == 0)
            names.insert(pRow->name);
    return names;
}

TEST_F(TraceTest, TablesHoldEveryClassOnceAndTheAggregates)
{
    // A name entered twice would still be counted by the loop but collapse in the set, leaving
    // names.size() below TR_CLASS_COUNT.
    std::set<std::string> names;
    int count = 0;
    for (const trClassRow* pRow = trClassTable(); pRow->name != nullptr; ++pRow, ++count)
        names.insert(pRow->name);
    EXPECT_EQ(TR_CLASS_COUNT, count);
    EXPECT_EQ(static_cast<size_t>(TR_CLASS_COUNT), names.size());
    // The TR_ constants serve as row indexes, so a row inserted in the table without its constant
    // at the same position shifts the rows behind it.
    EXPECT_STREQ("SIGNATURE", trClassTable()[TR_SIGNATURE].name);
    EXPECT_EQ(TR_NLS, trFindClass("NLS"));
    int aggregates = 0;
    for (const trAggregateRow* pRow = trAggregateTable(); pRow->name != nullptr; ++pRow)
        ++aggregates;
    // A fixed number: it has to change together with the aggregate table.
    EXPECT_EQ(27, aggregates);
}

TEST_F(TraceTest, FirstSettingAlsoSwitchesOnTimestampAndPrefix)
{
    // The first list after trInit brings TIMESTAMP and PREFIX with it although it names neither.
    ASSERT_EQ(0, trSetFlags("NLS", 1));
    EXPECT_EQ((std::set<std::string>{"NLS", "TIMESTAMP", "PREFIX"}), classesOn());
    // A later list adds to what is on and brings no defaults: NLS stays, "enter" matches ENTER in
    // spite of its case, and TIMESTAMP stays off.
    ASSERT_EQ(0, trSetFlags("-TIMESTAMP enter", 1));
    EXPECT_EQ((std::set<std::string>{"NLS", "ENTER", "PREFIX"}), classesOn());
}

// One class list, the return code it must give, and the switches that must be on afterwards when
// none was on before.
struct ListCase {
    const char* name;
    const char* list;
    int32_t rc;
    std::set<std::string> on;  // expected switched-on classes
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam alone. TestWithParam would bring in ::testing::Test a second
// time beside the one from TraceTest.
class TraceListTest : public TraceTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TraceListTest, SwitchesTheNamedClasses)
{
    const ListCase& c = GetParam();
    // Spend the defaults and start from nothing.
    ASSERT_EQ(0, trSetFlags("-ALL -TIMESTAMP -PREFIX", 1));
    // The switches are compared even when -1 is expected, because a list is applied name by name:
    // "NLS BOGUS GENERAL" fails at BOGUS, keeps NLS on and does not reach GENERAL.
    EXPECT_EQ(c.rc, trSetFlags(c.list, 1));
    EXPECT_EQ(c.on, classesOn());
}

// An aggregate can carry members with a minus: MOBILE after TIMESTAMP switches DELTA and ENCRYPT
// on and TIMESTAMP off. ALL_FMDB fails partway through its own members and keeps the two already
// switched on. The case names become part of the test names, so they must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, TraceListTest,
    ::testing::Values(ListCase{"service", "SERVICE", 0, allClassesBut(kServiceOff)},
                      ListCase{"minusService", "ALL TIMESTAMP PREFIX -SERVICE", 0, {"TIMESTAMP", "PREFIX"}},
                      ListCase{"stopsAtNoClass", "ALL_FMDB", -1, {"FMDBNPDB", "FMDBFSDB"}},
                      ListCase{"earlierStay", "NLS BOGUS GENERAL", -1, {"NLS"}},
                      ListCase{"nested",
                               "ALL_PROC",
                               0,
                               {"INCR", "TXN", "POLICY", "PFM", "PFM_DETAIL", "DIROPS", "FILEOPS", "FIOATTRIBS",
                                "OFSFILENAME", "SESSION", "VERBINFO", "SESSVERB", "VERBADMIN", "VERBDETAIL", "C2C"}},
                      ListCase{"memberMinus", "TIMESTAMP MOBILE", 0, {"DELTA", "ENCRYPT"}},
                      ListCase{"caseAndBlanks", "  nls\tEnter  ", 0, {"NLS", "ENTER"}},
                      ListCase{"commOff", "COMM COMMFULL COMMDETAIL", 0, {"COMM"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, SpecialClassesAreNoted)
{
    // NLS comes first to show that an ordinary class does not set the mark; DELTASTAT then does.
    ASSERT_EQ(0, trSetFlags("NLS", 1));
    EXPECT_EQ(0, trAnySpecial());
    ASSERT_EQ(0, trSetFlags("DELTASTAT", 1));
    EXPECT_EQ(1, trAnySpecial());
}

// Sizes are in megabytes. The last three fields are the expected segment size, number of segments
// and size of the final segment.
struct SizeCase {
    uint32_t maximum;
    uint32_t segment;  // 0: none given
    uint32_t segSize, count, last;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << "maximum " << c.maximum << ", segment " << c.segment;
}

class TraceSizeTest : public TraceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TraceSizeTest, MaximumIsSplitIntoSegments)
{
    const SizeCase& c = GetParam();
    // With no segment size given, the library's own choice is tested: 2500 becomes two segments of
    // 1000 and one of 500, while 1000 stays a single file with segment size 0.
    if (c.segment != 0)
        trSetSegmentSize(c.segment);
    trSetMax(c.maximum);
    EXPECT_EQ(c.segSize, trSegmentSizeMB());
    EXPECT_EQ(c.count, trSegmentCount());
    // An even split has a full last segment, not an empty one: 3000 gives 1000 here. A segment
    // larger than the maximum is cut down to it, as 300 is to 100.
    EXPECT_EQ(c.last, trLastSegmentMB());
    EXPECT_EQ(1, trWrapMode());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TraceSizeTest,
                         ::testing::Values(SizeCase{2500, 0, 1000, 3, 500}, SizeCase{3000, 0, 1000, 3, 1000},
                                           SizeCase{1000, 0, 0, 1, 0}, SizeCase{1000, 300, 300, 4, 100},
                                           SizeCase{100, 300, 100, 1, 100}, SizeCase{10, 5, 5, 2, 5}));

TEST_F(TraceTest, SegmentSizeWithoutMaximumHasNoLastSegment)
{
    trSetSegmentSize(50);
    // Without a maximum the number of segments is unbounded, shown as the largest uint32_t, and
    // the last segment is as large as the others. Segment size 0 goes back to one file.
    EXPECT_EQ(0xFFFFFFFFu, trSegmentCount());
    EXPECT_EQ(50u, trLastSegmentMB());
    trSetSegmentSize(0);
    EXPECT_EQ(1u, trSegmentCount());
    EXPECT_EQ(0u, trSegmentSizeMB());
}

// Lines of about 1,000 bytes until `bytes` have been written.
void writeLines(size_t bytes)
{
    std::string filler(960, 'z');
    // Adds up what trFlagPrintf returns, so the prefix in front of the filler counts too. The loop
    // ends only through those counts; callers switch GENERAL on and open the file first.
    for (size_t written = 0; written < bytes;)
        written += static_cast<size_t>(trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "%s\n", filler.c_str()));
}

TEST_F(TraceTest, SizeLimitedTraceRollsOverIntoItsSegmentFiles)
{
    ScratchDir dir;
    std::string base = dir.file("trace.out");
    // Three megabytes in segments of one give the files .1, .2 and .3. Here the maximum is set
    // before the segment size, the reverse of the order in the size cases.
    trSetMax(3);
    trSetSegmentSize(1);
    ASSERT_EQ(0, trSetFlags("GENERAL", 1));
    ASSERT_EQ(0, trOpenFile(base.c_str(), 0));
    EXPECT_EQ(base + ".1", trGetFileName());
    // The file is read while the trace still has it open, so these checks also need the written
    // text to have reached the file by now.
    std::string first = readAll(base + ".1");
    EXPECT_EQ(0, first.compare(0, 12, "ZARN Trace  "));
    EXPECT_NE(std::string::npos, first.find("BEGINNING NEW TRACE\n\n"));

    // 1,100,000 bytes are more than the 1,048,576 of one segment but far less than two, so the
    // trace must now be in segment 2.
    writeLines(1100000);
    EXPECT_EQ(2u, trCurrentSegment());
    std::string second = readAll(base + ".2");
    EXPECT_EQ(0, second.compare(0, 12, "ZARN Trace  "));
    EXPECT_NE(std::string::npos, second.find("Continued from end of segment 1\n\n"));
    EXPECT_NE(std::string::npos, readAll(base + ".1").find("\nContinued at beginning of segment 2\n\n"));

    // Together with the first batch this is 3,200,000 bytes. Three segments hold 3,145,728, so the
    // last lines go into segment 1 for the second time.
    writeLines(2100000);
    // Segment 3 filled up: segment 1 starts again, naming segment 3.
    EXPECT_EQ(1u, trCurrentSegment());
    std::string again = readAll(base + ".1");
    EXPECT_EQ(0, again.compare(0, 12, "ZARN Trace  "));
    EXPECT_NE(std::string::npos, again.find("Continued from end of segment 3\n\n"));
    // The opening text of the first round must be gone, otherwise a reader would take the
    // restarted segment for the beginning of the trace.
    EXPECT_EQ(std::string::npos, again.find("BEGINNING NEW TRACE"));
    EXPECT_NE(std::string::npos, readAll(base + ".3").find("\nContinued at beginning of segment 1\n\n"));
    for (const char* suffix : {".1", ".2", ".3"})
        EXPECT_LE(std::filesystem::file_size(base + suffix), 1048576u) << suffix;

    // The header's offset names where the data end.
    unsigned offset = 0;
    // In a size-limited file a decimal offset follows the title. It has to point at the newline
    // before END OF DATA, because older text may follow the end mark once a file is reused.
    ASSERT_EQ(1, std::sscanf(again.c_str(), "ZARN Trace  %u", &offset));
    EXPECT_EQ(0, again.compare(offset, 13, "\nEND OF DATA\n"));
    trClose(0);
    EXPECT_NE(std::string::npos, readAll(base + ".1").find("\nEND OF DATA - close\n\n"));
}

TEST_F(TraceTest, SingleSizeLimitedFileWrapsToTheStartOfItsData)
{
    ScratchDir dir;
    std::string path = dir.file("one.out");
    trSetMax(1);
    ASSERT_EQ(0, trSetFlags("GENERAL", 1));
    ASSERT_EQ(0, trOpenFile(path.c_str(), 1));
    EXPECT_EQ(path, trGetFileName());
    EXPECT_NE(std::string::npos, readAll(path).find("Tracefile maximum length set to 1 MB."));
    // About 450,000 bytes more than fit in one megabyte, so writing goes back to the start and
    // covers the early lines.
    writeLines(1500000);
    std::string content = readAll(path);
    EXPECT_LE(content.size(), 1048576u);
    EXPECT_NE(std::string::npos, content.find("\nContinued at beginning of file\n\n"));
    // The oldest lines, the announcement among them, were written over.
    EXPECT_EQ(std::string::npos, content.find("Tracefile maximum length set to 1 MB."));
}

TEST_F(TraceTest, PlainFileGetsItsHeaderAndPrefixedLines)
{
    ScratchDir dir;
    std::string path = dir.file("plain.out");
    // TIMESTAMP is taken out in the first list, which would otherwise add it; PREFIX stays on from
    // the same defaults and supplies the file name and line number.
    ASSERT_EQ(0, trSetFlags("-TIMESTAMP ENTER EXIT", 1));
    ASSERT_EQ(0, trOpenFile(path.c_str(), 0));
    EXPECT_EQ(1, trIsActive());
    trFuncRecord record;
    int32_t rc = 7;
    trFuncEnter(&record, "/x/y/psfile.cpp", 42, "psDoIt", &rc);
    trFuncExit(&record);
    trStop(1);
    EXPECT_EQ(0, trIsActive());
    std::string content = readAll(path);
    EXPECT_EQ(0, content.compare(0, 43, "ZARN Trace  Orvane Halvex 8.1.9.0 DEVBUILD\n"));
    // The directories are dropped, the file name is padded to 20 columns and the line number to 4.
    EXPECT_NE(std::string::npos, content.find("psfile.cpp          (  42): ENTER =====> psDoIt\n"));
    EXPECT_NE(std::string::npos, content.find("psfile.cpp          (  42): EXIT  <===== psDoIt, rc = 7\n"));
}

TEST_F(TraceTest, UnopenableFileIsReportedAndTracingStops)
{
    ASSERT_EQ(0, trSetFlags("NLS", 1));
    // The parent directory does not exist, so opening fails whatever rights the test runs with. An
    // empty name is refused with a different code, -1.
    EXPECT_EQ(426, trOpenFile("/nonexistent-dir/x/trace.out", 0));
    EXPECT_EQ(0, trIsActive());
    // NLS was set, yet trIsOn says no: after the failed open it does not report the class as
    // traced.
    EXPECT_EQ(0, trIsOn(TR_NLS));
    EXPECT_EQ(-1, trOpenFile("", 0));
}

TEST_F(TraceTest, ConsoleWithoutHandlerOpensNothingAndSucceeds)
{
    ASSERT_EQ(0, trSetFlags("NLS", 1));
    // Without a handler this is a success that leaves tracing inactive, so callers cannot take 0
    // to mean that lines will appear.
    EXPECT_EQ(0, trOpenFile("console", 0));
    EXPECT_EQ(0, trIsActive());
    EXPECT_EQ(0, trHandlerMode());
}

struct HandlerLog {
    std::vector<int32_t> operations;
    std::vector<std::string> lines;
};

// The argument is the pointer registered with trSetConsoleHandler, here the log. A line is
// answered with its length, as printf would do, and other operations with 0. The text is touched
// for a line alone, so those other operations may come without one.
int32_t recordingHandler(int32_t operation, const char* text, void* argument)
{
    HandlerLog* pLog = static_cast<HandlerLog*>(argument);
    pLog->operations.push_back(operation);
    if (operation == TR_HANDLER_LINE)
        pLog->lines.push_back(text);
    return operation == TR_HANDLER_LINE ? static_cast<int32_t>(std::strlen(text)) : 0;
}

TEST_F(TraceTest, ConsoleHandlerTakesTheLinesWithoutPrefix)
{
    HandlerLog log;
    trSetConsoleHandler(recordingHandler, &log);
    ASSERT_EQ(0, trSetFlags("-PREFIX NLS", 1));
    // Keeps whatever opening the console prints out of the test's output; the captured text is
    // thrown away.
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, trOpenFile("CONSOLE", 0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, trIsActive());
    trFlagPrintf(TR_NLS, __FILE__, __LINE__, "hello %d\n", 5);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "not traced\n");
    trClose(0);
    // The handler is queried on opening and told of the end on closing. The GENERAL line between
    // them must not reach it, since that class is off.
    EXPECT_EQ((std::vector<int32_t>{TR_HANDLER_QUERY, TR_HANDLER_LINE, TR_HANDLER_END}), log.operations);
    EXPECT_EQ((std::vector<std::string>{"hello 5\n"}), log.lines);
}

TEST_F(TraceTest, StandardOutputLineIsDroppedWithoutConsoleOutput)
{
    ASSERT_EQ(0, trSetFlags("-TIMESTAMP -PREFIX NLS", 1));
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, trOpenFile("STDOUT", 0));
    trFlagPrintf(TR_NLS, __FILE__, __LINE__, "shown\n");
    // Takes effect on an output that is already open: the line before it is kept, the one after it
    // is lost.
    trDisableConsoleOutput();
    trFlagPrintf(TR_NLS, __FILE__, __LINE__, "dropped\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("shown\n"));
    EXPECT_EQ(std::string::npos, out.find("dropped"));
}

TEST_F(TraceTest, TraceCallsKeepTheCallersErrno)
{
    ScratchDir dir;
    ASSERT_EQ(0, trSetFlags("GENERAL", 1));
    ASSERT_EQ(0, trOpenFile(dir.file("e.out").c_str(), 0));
    // Set after the file is open, so just the two trace calls lie between this and the check. The
    // value is one that the library would hardly set by itself.
    errno = 1234;
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "x\n");
    trErr(__FILE__, __LINE__, 0, "y\n");
    EXPECT_EQ(1234, errno);
}
}  // namespace

namespace {
TEST_F(TraceTest, StatusLogOpensTheTraceInTheDirectory)
{
    ScratchDir dir;
    char* pName = nullptr;
    EXPECT_EQ(109, trStartStatusLog(nullptr, "status.log", &pName));
    // The returned name is the caller's to release with std::free, once for each successful start,
    // including a start that finds the trace already open.
    ASSERT_EQ(0, trStartStatusLog(dir.path().c_str(), "status.log", &pName));
    ASSERT_NE(nullptr, pName);
    EXPECT_EQ(dir.file("status.log"), pName);
    std::free(pName);
    EXPECT_EQ(1, trIsOn(TR_STATUSLOG));
    // The first setting would normally bring PREFIX along; the status log has it off.
    EXPECT_EQ(0, trIsOn(TR_PREFIX));
    // A second start names the trace that is already open.
    ASSERT_EQ(0, trStartStatusLog("/elsewhere", "other.log", &pName));
    EXPECT_EQ(dir.file("status.log"), pName);
    std::free(pName);
}

TEST_F(TraceTest, TestFlagsThatAreOnAreListed)
{
    ScratchDir dir;
    ASSERT_EQ(0, trSetFlags("-TIMESTAMP -PREFIX NLS", 1));
    ASSERT_EQ(0, trOpenFile(dir.file("flags.out").c_str(), 0));
    // The quotes let a value contain a blank. The listing follows an order of its own, not that of
    // this string, and shows INSTRUMENT:3 in words.
    ASSERT_EQ(0, trSetTestFlags("OEMDISPLAY AUDITLOGRC:4 ANSINLSREPOS:'t x' INSTRUMENT:3"));
    trPrintTestFlags();
    // Clears the flags before the file is read, so a failing check cannot leave them set for a
    // later test.
    trClearTestFlags();
    trClose(0);
    std::string content = readAll(dir.file("flags.out"));
    EXPECT_NE(std::string::npos, content.find("Current testflags enabled: \nANSINLSREPOS:t x\nOEMDISPLAY\n"
                                              "INSTRUMENT:DETAIL API\nAUDITLOGRC:4\n"))
        << content;
}
}  // namespace
