// The daemon's trace object: one object while somebody holds it, its flags
// widened, a lost file made again, a new trace after the last release, and
// planted links at the trace name never written through, also by "-t -f".

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-defaulttraceobject.h"
#include "dravik/acceptor/qel-serverexit.h"
#include "library/base/qel-file.h"
#include "library/thread/qel-defaulttrace.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

// Drives QEL_DefaultTraceObject::instance() and the server's option parsing, then judges the
// outcome by shared flags and by the files left in a scratch directory. The trace is state of the
// whole process (traceFlags, traceOn), so each test ends with stopTrace() to keep it out of the
// next one. A trace file is read back here only after its holders are released. A file that cannot
// be opened reads as empty text.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isLink(const std::string& path)
{
    struct stat status {};
    // lstat looks at the name itself; stat would follow the link and report the regular file
    // behind it. A name that does not exist answers false.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

class DefaultTraceObjectTest : public testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
    // Runs after the test body's counted pointers are gone, and also when an ASSERT ended the body
    // early.
    void TearDown() override { stopTrace(); }

    QEL_CountedPointer<QEL_DefaultTraceObject> traceTo(const std::string& name, uint32_t flags)
    {
        // The caller has to keep the returned pointer for as long as it wants to trace, because
        // the last release ends the trace.
        return QEL_DefaultTraceObject::instance(QEL_WString(QEL_CString(name.c_str())), flags, 0);
    }

    // Destroyed with the fixture, after TearDown, so the directory is still there when the trace
    // is stopped.
    acceptortest::ScratchDirectory mDirectory;
};

TEST_F(DefaultTraceObjectTest, InstancesShareOneObjectAndWidenItsFlags)
{
    const std::string name = mDirectory.file("trace.txt");
    QEL_CountedPointer<QEL_DefaultTraceObject> pcFirst = traceTo(name, APPLICATION_MIN);
    ASSERT_NE(pcFirst.get(), nullptr);
    QEL_CountedPointer<QEL_DefaultTraceObject> pcSecond = traceTo(name, COMM_MIN);
    EXPECT_EQ(pcSecond.get(), pcFirst.get());
    // Masked to the two flags under test, so further bits in traceFlags do not matter; both must
    // be set although each call asked for one.
    EXPECT_EQ(traceFlags.load() & (APPLICATION_MIN | COMM_MIN), APPLICATION_MIN | COMM_MIN);
    // While pcFirst holds the object, a different name does not open a second trace: the object
    // keeps its first name and other.txt is not created.
    QEL_CountedPointer<QEL_DefaultTraceObject> pcOther = traceTo(mDirectory.file("other.txt"), DRAVIK_MIN);
    EXPECT_EQ(pcOther.get(), pcFirst.get());
    EXPECT_EQ(std::string(pcOther->getFileName().data()), name);
    EXPECT_FALSE(QEL_File::exists(QEL_CString(mDirectory.file("other.txt").c_str()), 1));
    struct stat status {};
    ASSERT_EQ(::lstat(name.c_str(), &status), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DefaultTraceObjectTest, ALostFileIsMadeAgain)
{
    const std::string name = mDirectory.file("trace.txt");
    QEL_CountedPointer<QEL_DefaultTraceObject> pcTrace = traceTo(name, APPLICATION_MIN);
    ASSERT_NE(pcTrace.get(), nullptr);
    // On POSIX an open file outlives its name, so lines could go on into a file nobody can open by
    // name. The next instance() call has to notice that and make the name again, on the same
    // object.
    ASSERT_EQ(::unlink(name.c_str()), 0);
    QEL_CountedPointer<QEL_DefaultTraceObject> pcAgain = traceTo(name, APPLICATION_MIN);
    EXPECT_EQ(pcAgain.get(), pcTrace.get());
    QEL_TRACE(APPLICATION_MIN, "after the reopen");
    // Both pointers hold the one object, so both must let go before the trace ends and the file is
    // read.
    pcTrace = nullptr;
    pcAgain = nullptr;
    const std::string text = contents(name);
    EXPECT_NE(text.find("after the reopen"), std::string::npos) << text;
}

TEST_F(DefaultTraceObjectTest, TheLastReleaseEndsTheTraceAndTheNextStartsAnew)
{
    const std::string name = mDirectory.file("trace.txt");
    {
        QEL_CountedPointer<QEL_DefaultTraceObject> pcTrace = traceTo(name, APPLICATION_MIN);
        ASSERT_NE(pcTrace.get(), nullptr);
        QEL_TRACE(APPLICATION_MIN, "first run line");
    }
    // Checked before TearDown, so it is the release at the closing brace that switched tracing
    // off, not stopTrace().
    EXPECT_FALSE(traceOn.load());
    const std::string first = contents(name);
    EXPECT_NE(first.find("first run line"), std::string::npos);
    EXPECT_NE(first.find("Trace ended"), std::string::npos);
    {
        QEL_CountedPointer<QEL_DefaultTraceObject> pcTrace = traceTo(name, APPLICATION_MIN);
        ASSERT_NE(pcTrace.get(), nullptr);
    }
    // The second run used the same name; had it appended, the first run's line would still be
    // found.
    EXPECT_EQ(contents(name).find("first run line"), std::string::npos);
}

TEST_F(DefaultTraceObjectTest, AFileThatCannotBeMadeGivesNoObject)
{
    // The directory "missing" is not created, so the file cannot be made. instance() answers this
    // with an empty pointer, while the constructor called directly below raises.
    EXPECT_EQ(traceTo(mDirectory.file("missing/trace.txt"), APPLICATION_MIN).get(), nullptr);
    EXPECT_EQ(acceptortest::raisedId(
                  [&] { QEL_DefaultTraceObject object(QEL_CString(mDirectory.file("missing/x").c_str()), 0, 0); }),
              "VQM9200E");
}

// "-t" alone takes the trace object, "-t" with "-f" opens its own stream
// (once per process); neither writes through a link planted at the name.
struct LinkCase {
    // Also the suffix of the generated test name, so it has to be unique and free of spaces and
    // punctuation.
    const char* name;
    bool withFlags;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LinkCase.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds only the parameter interface, since the fixture already is a testing::Test; TestWithParam
// would bring in a second one.
class PlantedLink : public DefaultTraceObjectTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedLink, IsNotWrittenThrough)
{
    const std::string victim = mDirectory.file("victim");
    {
        // The block closes the stream, so the text is on disk before the link is planted and the
        // trace starts.
        std::ofstream out(victim);
        out << "keep me";
    }
    const std::string name = mDirectory.file("trace.txt");
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    std::vector<const char*> argv{"dravik", "-t", name.c_str()};
    if (GetParam().withFlags) {
        argv.push_back("-f");
        argv.push_back("1024");
    }
    argv.push_back("-p");
    argv.push_back("1");
    DravikOptions options;
    parseServerOptions(options, static_cast<int32_t>(argv.size()), argv.data());
    QEL_TRACE(APPLICATION_MIN, "a traced line");
    // Both endings are called in either case, so one body serves the object and the stream, and
    // both come before the files are read.
    releaseServerTraceObject();
    stopTrace();
    EXPECT_EQ(contents(victim), "keep me");
    // With the victim unchanged and the line found under the name, this shows that a regular file
    // took the link's place, rather than tracing merely being given up.
    EXPECT_FALSE(isLink(name));
    EXPECT_NE(contents(name).find("a traced line"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Options, PlantedLink,
                         testing::Values(LinkCase{"TraceObject", false}, LinkCase{"TraceStream", true}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
