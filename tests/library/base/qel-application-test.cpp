/*
 * Drives QEL_Application through its compatibility check, version registry, host name lookup,
 * serialisable registration, log-writer holders and debug trace. Much of what is tested hangs on
 * process-wide state: environment variables, the installed reporter, the prototype registry, the
 * log writers and the trace. A test that changes such state restores or resets it, mostly through
 * scope guards and fixture teardown, so that the next test starts from a known point. Warnings are
 * caught by a reporter that appends them to a vector, and trace files land in a scratch tree that
 * is built and removed around each trace test.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library/base/qel-application.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-reporter.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-tlslogwriter.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Takes pointer and length, so the text needs no terminator and an embedded zero would not cut it
// short.
std::string str(const QEL_CString& text)
{
    return std::string(text.data(), text.length());
}

// Sets (or, with null, unsets) a variable for the scope and puts the old
// value back.
class ScopedVariable {
public:
    // Keeps its own copy of the name, because the destructor needs it again at the end of the
    // scope.
    ScopedVariable(const char* name, const char* value) : mName(name)
    {
        // The old value is copied before the change, since setenv may overwrite or move the
        // storage that getenv points into.
        if (const char* old = ::getenv(name))
            mOld = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        // An old value that was set but empty is held as an engaged optional, so it comes back as
        // empty and not as unset. The tests below depend on that difference being expressible.
        if (mOld)
            ::setenv(mName.c_str(), mOld->c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    // A copy would put the old value back a second time, possibly over a newer one.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

// A program's application object: its own version and the minimum versions
// it accepts of its peers.
class TestApplication : public QEL_Application {
public:
    explicit TestApplication(const QEL_Version& own) : mOwn(own) {}
    // The reference points into this object, so it is good only as long as the application lives.
    const QEL_Version& getVersion() const override { return mOwn; }

private:
    QEL_Version mOwn;
};

QEL_Version version(const char16_t* name, uint16_t major, uint16_t minor, uint16_t level, uint16_t fix)
{
    return QEL_Version(QEL_WString(name), major, minor, level, fix);
}

// Stores warnings and drops every other kind of report. The vector belongs to the test and must
// outlive the time this reporter is installed.
class Recording : public QEL_Reporter::ReporterImpl {
public:
    explicit Recording(std::vector<QEL_MsgString>* pWarnings) : mpWarnings(pWarnings) {}
    void warning(const QEL_MsgString& message) override { mpWarnings->push_back(message); }
    void info(const QEL_MsgString&) override {}
    void error(const QEL_MsgString&) override {}
    void reportCallStack() override {}

private:
    std::vector<QEL_MsgString>* mpWarnings;
};

// Swaps in a Recording for the length of each test, so a test body can look at mWarnings directly.
class ApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override { mpPrevious = QEL_Reporter::setReporter(new Recording(&mWarnings)); }
    // setReporter returns the reporter it replaces. Here that is the Recording from SetUp, which
    // is deleted while the earlier one goes back into service.
    void TearDown() override { delete QEL_Reporter::setReporter(mpPrevious); }

    // Still alive during TearDown, so the installed Recording does not point at a destroyed
    // vector.
    std::vector<QEL_MsgString> mWarnings;

private:
    QEL_Reporter::ReporterImpl* mpPrevious = nullptr;
};

// ---- compatibility ------------------------------------------------------------

struct Numbers {
    uint16_t major, minor, level, fix;
};

struct CompatibilityCase {
    const char* name;
    Numbers client;                        // the client's own version
    Numbers clientAccepts;                 // the minimum daemon version the client accepts
    Numbers daemon;                        // the daemon's own version
    std::optional<Numbers> daemonAccepts;  // none: the daemon knows no client version
    // True sets the override variable to "1"; false unsets it for the test.
    bool checkDisabled;
    bool expected;
    // True only where the override turned a mismatch into a pass. An override with nothing to
    // excuse stays silent.
    bool warned;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const CompatibilityCase& c, std::ostream* os)
{
    *os << c.name;
}

// Installs no reporter of its own; the test body does that, around the single call it wants to
// observe.
class CompatibilityTest : public ::testing::TestWithParam<CompatibilityCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(CompatibilityTest, BothSidesMustAcceptTheOther)
{
    const CompatibilityCase& c = GetParam();
    std::vector<QEL_MsgString> warnings;
    QEL_Reporter::ReporterImpl* pPrevious = QEL_Reporter::setReporter(new Recording(&warnings));
    // Unsetting in the false case matters: a value inherited from the environment of the test run
    // would otherwise change the result.
    ScopedVariable override("VORN_DISABLE_COMPATIBILITY_CHECK", c.checkDisabled ? "1" : nullptr);

    const Numbers& n = c.client;
    TestApplication client(version(u"QEL_DataMover", n.major, n.minor, n.level, n.fix));
    const Numbers& d = c.daemon;
    TestApplication daemon(version(u"QEL_Dravik", d.major, d.minor, d.level, d.fix));
    const Numbers& ca = c.clientAccepts;
    // The minimum is filed under the name inside the version, so this name must match the one the
    // daemon reports as its own.
    client.registerVersion(version(u"QEL_Dravik", ca.major, ca.minor, ca.level, ca.fix));
    // Without an entry the daemon cannot judge the client, which counts as a refusal and not as
    // consent.
    if (c.daemonAccepts) {
        const Numbers& da = *c.daemonAccepts;
        daemon.registerVersion(version(u"QEL_DataMover", da.major, da.minor, da.level, da.fix));
    }

    const bool result = client.checkCompatibility(daemon);
    // The reporter is taken out before the first check, because a failing ASSERT returns at once
    // and would leave it installed with a pointer to the dead local vector.
    delete QEL_Reporter::setReporter(pPrevious);

    EXPECT_EQ(c.expected, result);
    // An ASSERT, since the block below reads warnings[0] and must not run on an empty vector.
    ASSERT_EQ(c.warned ? 1u : 0u, warnings.size());
    if (c.warned) {
        EXPECT_EQ(9009, warnings[0].getNumber());
        const std::string text = cattest::text(warnings[0]);
        const std::string daemonText = str(daemon.getVersion().toString());
        const std::string clientText = str(client.getVersion().toString());
        // The other side first, then this one.
        const size_t other = text.find("QEL_Dravik " + daemonText);
        // Name and number are searched for as one string, so a message that pairs a component with
        // the other's version fails.
        const size_t own = text.find("QEL_DataMover " + clientText);
        EXPECT_NE(std::string::npos, other) << text;
        EXPECT_NE(std::string::npos, own) << text;
        EXPECT_LT(other, own) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompatibilityTest,
    ::testing::Values(
        CompatibilityCase{
            "BothNewEnough", {8, 1, 9, 1}, {8, 1, 9, 0}, {8, 1, 10, 0}, Numbers{8, 1, 9, 1}, false, true, false},
        CompatibilityCase{
            "ExactlyTheMinimum", {8, 1, 9, 1}, {8, 1, 10, 0}, {8, 1, 10, 0}, Numbers{8, 1, 9, 1}, false, true, false},
        CompatibilityCase{
            "DaemonTooOld", {8, 1, 9, 1}, {8, 2, 0, 0}, {8, 1, 9, 9}, Numbers{8, 1, 9, 1}, false, false, false},
        CompatibilityCase{
            "ClientTooOld", {8, 1, 9, 0}, {8, 1, 0, 0}, {8, 1, 10, 0}, Numbers{8, 1, 9, 1}, false, false, false},
        CompatibilityCase{
            "DaemonKnowsNoClientVersion", {8, 1, 9, 1}, {8, 1, 0, 0}, {8, 1, 10, 0}, std::nullopt, false, false, false},
        CompatibilityCase{"OverrideLetsAnOldDaemonPass",
                          {8, 1, 9, 1},
                          {8, 2, 0, 0},
                          {8, 1, 9, 9},
                          Numbers{8, 1, 9, 1},
                          true,
                          true,
                          true},
        CompatibilityCase{"OverrideLetsAnOldClientPass",
                          {8, 1, 9, 0},
                          {8, 1, 0, 0},
                          {8, 1, 10, 0},
                          Numbers{8, 1, 9, 1},
                          true,
                          true,
                          true},
        CompatibilityCase{"OverrideLetsAnUnknownClientPass",
                          {8, 1, 9, 1},
                          {8, 1, 0, 0},
                          {8, 1, 10, 0},
                          std::nullopt,
                          true,
                          true,
                          true},
        CompatibilityCase{"OverrideWithoutMismatchStaysQuiet",
                          {8, 1, 9, 1},
                          {8, 1, 9, 0},
                          {8, 1, 10, 0},
                          Numbers{8, 1, 9, 1},
                          true,
                          true,
                          false}),
    [](const ::testing::TestParamInfo<CompatibilityCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, AnEmptyOverrideDoesNotDisableTheCheck)
{
    ScopedVariable override("VORN_DISABLE_COMPATIBILITY_CHECK", "");
    TestApplication client(version(u"QEL_DataMover", 8, 1, 9, 1));
    TestApplication daemon(version(u"QEL_Dravik", 8, 1, 0, 0));
    client.registerVersion(version(u"QEL_Dravik", 8, 2, 0, 0));
    daemon.registerVersion(version(u"QEL_DataMover", 8, 1, 0, 0));
    EXPECT_FALSE(client.checkCompatibility(daemon));
    EXPECT_TRUE(mWarnings.empty());
}

TEST_F(ApplicationTest, IsCompatibleTurnsEveryFailureIntoFalse)
{
    TestApplication mover(version(u"QEL_DataMover", 8, 1, 9, 1));
    mover.registerVersion(version(u"QEL_ZarnApi", 8, 1, 0, 2));
    EXPECT_TRUE(mover.isCompatible(version(u"QEL_ZarnApi", 8, 1, 0, 2)));
    EXPECT_TRUE(mover.isCompatible(version(u"QEL_ZarnApi", 9, 0, 0, 0)));
    EXPECT_FALSE(mover.isCompatible(version(u"QEL_ZarnApi", 8, 1, 0, 1)));
    EXPECT_FALSE(mover.isCompatible(version(u"QEL_Other", 9, 0, 0, 0)));
}

TEST_F(ApplicationTest, MissingRegistrationNamesBothComponents)
{
    TestApplication mover(version(u"QEL_DataMover", 8, 1, 9, 1));
    try {
        mover.getRegisteredVersion(QEL_WString(u"QEL_ZarnApi"));
        // Reached only if the lookup returned. FAIL records the failure and leaves the test, so a
        // silent return cannot pass.
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_EQ(9005, e.getMsgString().getNumber());
        // The text must name both the component looked up and the application that lacks it,
        // otherwise a reader could not tell whose registry was incomplete.
        const std::string text = cattest::text(e.getMsgString());
        EXPECT_NE(std::string::npos, text.find("QEL_ZarnApi")) << text;
        EXPECT_NE(std::string::npos, text.find("QEL_DataMover")) << text;
    }
}

TEST_F(ApplicationTest, RegistrationKeepsACopyAndALaterOneReplacesIt)
{
    TestApplication mover(version(u"QEL_DataMover", 8, 1, 9, 1));
    {
        // Destroyed at the end of this block, before the lookup below, so a registry that kept
        // only a reference would be reading a dead object.
        const QEL_Version first = version(u"QEL_ZarnApi", 8, 1, 0, 2);
        mover.registerVersion(first);
    }
    EXPECT_EQ("8.1.0.2", str(mover.getRegisteredVersion(QEL_WString(u"QEL_ZarnApi")).toString()));
    // Deliberately lower than the first: the latest registration counts, not the highest.
    mover.registerVersion(version(u"QEL_ZarnApi", 8, 1, 0, 1));
    EXPECT_EQ("8.1.0.1", str(mover.getRegisteredVersion(QEL_WString(u"QEL_ZarnApi")).toString()));
    EXPECT_TRUE(mover.isCompatible(version(u"QEL_ZarnApi", 8, 1, 0, 1)));
    mover.registerVersion(version(u"QEL_Dravik", 1, 0, 0, 0));
    EXPECT_EQ("1.0.0.0", str(mover.getRegisteredVersion(QEL_WString(u"QEL_Dravik")).toString()));
}

TEST_F(ApplicationTest, ApplicationsAreNotAssigned)
{
    TestApplication a(version(u"A", 1, 0, 0, 0));
    TestApplication b(version(u"B", 1, 0, 0, 0));
    // Going through the base reference calls the assignment operator of QEL_Application itself. It
    // throws for a different object but lets self-assignment through.
    QEL_Application& base = a;
    EXPECT_THROW(base = b, QEL_IllegalAccessException);
    EXPECT_NO_THROW(base = a);
}

// ---- host name ------------------------------------------------------------------

TEST_F(ApplicationTest, HostNameComesFromTheEnvironmentWhenItIsSet)
{
    // Zero-filled and offered one byte short, so the name is terminated even if gethostname cuts
    // it off.
    char system[256] = {};
    ASSERT_EQ(0, ::gethostname(system, sizeof system - 1));
    {
        ScopedVariable host("LUMOR3HOST", "backup-host.example");
        EXPECT_EQ("backup-host.example", str(QEL_Application::getHostName()));
    }
    {
        // Empty is treated like unset: the system's name is returned, not an empty string.
        ScopedVariable host("LUMOR3HOST", "");
        EXPECT_EQ(system, str(QEL_Application::getHostName()));
    }
    ScopedVariable host("LUMOR3HOST", nullptr);
    EXPECT_EQ(system, str(QEL_Application::getHostName()));
}

// ---- serialisable classes ---------------------------------------------------------

TEST_F(ApplicationTest, SerialisablesAreRegisteredOncePerProcess)
{
    TestApplication a(version(u"A", 1, 0, 0, 0));
    a.registerSerializables();
    // The caller owns the created object, hence the unique_ptr.
    std::unique_ptr<QEL_Serializable> made(QEL_Serializable::createByClassName(QEL_WString(u"QEL_Version")));
    // A created object equals the registered prototype, which for this class is "dummy" 0.0.0.0.
    // That makes the prototype visible from outside and lets the marker below work.
    EXPECT_TRUE(QEL_Version::checkedCast(made.get())->isEqual(version(u"dummy", 0, 0, 0, 0)));
    std::unique_ptr<QEL_Serializable> number(QEL_Serializable::createByClassName(QEL_WString(u"QEL_Number")));
    EXPECT_EQ(0, QEL_Number::checkedCast(number.get())->toInt());

    // A prototype entered after the first registration stays: a second
    // application registers nothing.
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"marker"), 1, 2, 3, 4));
    TestApplication b(version(u"B", 1, 0, 0, 0));
    b.registerSerializables();
    a.registerSerializables();
    made.reset(QEL_Serializable::createByClassName(QEL_WString(u"QEL_Version")));
    EXPECT_TRUE(QEL_Version::checkedCast(made.get())->isEqual(version(u"marker", 1, 2, 3, 4)));
    // Puts an equal of the usual prototype back, because the registry outlives this test and later
    // ones would otherwise be handed the marker.
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
}

// ---- log-writer holders ----------------------------------------------------------

TEST_F(ApplicationTest, LogWriterHoldersLiveUntilReleased)
{
    // Starts from empty holders, whatever earlier tests in the process left behind.
    QEL_Application::releaseLogWriters();
    EXPECT_EQ(nullptr, QEL_Application::getLogWriter());

    auto writer = std::make_shared<QEL_LogWriter>();
    // Watches without owning. Once writer is reset, the application's holder is the only owner
    // left, so expiry of this pointer shows exactly when that holder lets go.
    std::weak_ptr<QEL_LogWriter> plain = writer;
    QEL_Application::setLogWriter(writer);
    writer.reset();
    EXPECT_EQ(plain.lock(), QEL_Application::getLogWriter());

    // No per-thread writer was set; the getter makes one on demand. The returned pointer is gone
    // after this statement, so the weak one stays valid only because the application keeps the
    // writer.
    std::weak_ptr<QEL_LogWriter> perThread = QEL_Application::getTlsLogWriter();
    EXPECT_NE(nullptr, dynamic_cast<QEL_TlsLogWriter*>(perThread.lock().get()));
    // A second call must find the same writer and not make another.
    EXPECT_EQ(perThread.lock(), QEL_Application::getTlsLogWriter());

    QEL_Application::releaseLogWriters();
    EXPECT_TRUE(plain.expired());
    EXPECT_TRUE(perThread.expired());
    EXPECT_EQ(nullptr, QEL_Application::getLogWriter());
    // A new per-thread writer after the release.
    EXPECT_NE(nullptr, QEL_Application::getTlsLogWriter());
    // Drops the writer just made, so none is carried into later tests.
    QEL_Application::releaseLogWriters();
}

// ---- debug trace -------------------------------------------------------------------

std::vector<std::string> entries(const std::string& directory)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives the same empty list as one without files.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            // Copied at once, since the next readdir may reuse the entry.
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Returns an empty string for a file that cannot be opened.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A scratch tree: a debug directory, a SAPDATA_HOME with and without its
// usertrace directory, and a temporary directory.
class DebugTraceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qel-application-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        mRoot = pattern;
        // Parents come before children, as mkdir creates one level at a time. /emptysap gets no
        // saptrace below it, and /missing, which some cases name, is left out on purpose.
        for (const char* sub :
             {"/debug", "/sapdata", "/sapdata/saptrace", "/sapdata/saptrace/usertrace", "/emptysap", "/tmp"})
            ASSERT_EQ(0, ::mkdir((mRoot + sub).c_str(), 0700));
        // The trace is process-wide, so it is switched off and its flags cleared before each test
        // as well as after.
        stopTrace();
        setTraceFlags(0);
    }
    void TearDown() override
    {
        // Stopped before the tree that holds its file is removed.
        stopTrace();
        setTraceFlags(0);
        std::string command = "rm -rf '" + mRoot + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }

    // Absolute and without a trailing slash, so sub-paths appended to it begin with one.
    std::string mRoot;
};

struct DebugCase {
    const char* name;
    const char* debug;    // relative to the scratch root; "-" unset
    const char* sapdata;  // relative to the scratch root; "-" unset
    const char* where;    // where the file lands; null: nowhere
};

void PrintTo(const DebugCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses WithParamInterface because TestWithParam already contains ::testing::Test and the fixture
// would then inherit it twice.
class DebugTraceLocationTest : public DebugTraceTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugTraceLocationTest, FileLandsInTheFirstDirectoryThatTakesIt)
{
    const DebugCase& c = GetParam();
    const std::string debug = std::string(c.debug) == "-" ? std::string() : mRoot + c.debug;
    const std::string sapdata = std::string(c.sapdata) == "-" ? std::string() : mRoot + c.sapdata;
    ScopedVariable debugVariable("VORN_DEBUG", std::string(c.debug) == "-" ? nullptr : debug.c_str());
    ScopedVariable sapVariable("SAPDATA_HOME", sapdata.empty() ? nullptr : sapdata.c_str());
    // Points the last fallback into the scratch tree, where the test can see what lands there.
    ScopedVariable temporary("TMPDIR", (mRoot + "/tmp").c_str());

    TestApplication application(version(u"QEL_DataMover", 8, 1, 9, 1));
    application.startDebugTrace(QEL_CString("unit.trace"));
    // Read before stopTrace, which would turn the answer to false in every case.
    const bool on = traceEnabled(APPLICATION_MIN);
    stopTrace();

    // All candidate places are searched, so a file in the wrong directory, or a second one beside
    // the right one, is noticed.
    const std::vector<std::string> places = {"/debug", "/sapdata/saptrace/usertrace", "/emptysap", "/tmp"};
    for (const std::string& place : places) {
        const std::vector<std::string> names = entries(mRoot + place);
        // The null test comes first, because comparing a string with a null pointer is undefined.
        if (c.where == nullptr || place != c.where) {
            EXPECT_TRUE(names.empty()) << place << " holds " << (names.empty() ? "" : names[0]);
            continue;
        }
        ASSERT_EQ(1u, names.size()) << place;
        // Fourteen digits are year, month, day, hour, minute and second (4 + 5 * 2), followed by
        // the process id and the name given to startDebugTrace.
        EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{14}-" + std::to_string(::getpid()) + "-unit\\.trace")))
            << names[0];
        const std::string path = mRoot + place + "/" + names[0];
        struct stat status;
        // lstat does not follow links, so S_ISREG below also rules out a symbolic link.
        ASSERT_EQ(0, ::lstat(path.c_str(), &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // Readable and writable by the owner alone; group and others get nothing.
        EXPECT_EQ(0600u, status.st_mode & 0777u);
        const std::string text = contents(path);
        EXPECT_NE(std::string::npos, text.find("initialized")) << text;
        EXPECT_NE(std::string::npos, text.find("initialErrno = ")) << text;
    }
    // The trace is on exactly when a file was expected.
    EXPECT_EQ(c.where != nullptr, on);
}

// The order tried is the debug directory, then usertrace below SAPDATA_HOME, then TMPDIR. The
// debug variable is also the switch: with it unset nothing is written, even though /sapdata is
// usable.
INSTANTIATE_TEST_SUITE_P(Places, DebugTraceLocationTest,
                         ::testing::Values(DebugCase{"DebugDirectory", "/debug", "/sapdata", "/debug"},
                                           DebugCase{"DebugDirectoryWithSeparator", "/debug/", "-", "/debug"},
                                           DebugCase{"MissingDebugDirectoryFallsBackToSapTrace", "/missing", "/sapdata",
                                                     "/sapdata/saptrace/usertrace"},
                                           DebugCase{"SapDataWithoutUserTraceFallsBackToTemporary", "/missing",
                                                     "/emptysap", "/tmp"},
                                           DebugCase{"NoSapDataFallsBackToTemporary", "/missing", "-", "/tmp"},
                                           DebugCase{"NoDebugVariableNoFile", "-", "/sapdata", nullptr}),
                         [](const ::testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.name); });

// An empty variable acts as unset and does not lead to the temporary directory, unlike a value
// that names a missing directory.
TEST_F(DebugTraceTest, EmptyDebugVariableOpensNothing)
{
    ScopedVariable debugVariable("VORN_DEBUG", "");
    ScopedVariable temporary("TMPDIR", (mRoot + "/tmp").c_str());
    TestApplication application(version(u"QEL_DataMover", 8, 1, 9, 1));
    application.startDebugTrace(QEL_CString("unit.trace"));
    EXPECT_FALSE(traceEnabled(APPLICATION_MIN));
    EXPECT_TRUE(entries(mRoot + "/tmp").empty());
}

TEST_F(DebugTraceTest, APlantedLinkIsNeverWrittenThrough)
{
    // The file name is the time to the second: plant links under the names
    // of the next few seconds, all pointing at a file of someone else's.
    const std::string victim = mRoot + "/victim";
    {
        // The unnamed stream closes at the end of the statement, so "keep" is on disk before the
        // trace starts.
        std::ofstream(victim) << "keep";
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Covers five names, now to now + 4, so a clock tick between planting and starting still meets
    // a link.
    for (int64_t second = now; second < now + 5; ++second) {
        const std::string name =
            str(QEL_Time(second).format("%Y%m%d%H%M%S-")) + std::to_string(::getpid()) + "-unit.trace";
        ASSERT_EQ(0, ::symlink(victim.c_str(), (mRoot + "/debug/" + name).c_str()));
    }
    ScopedVariable debugVariable("VORN_DEBUG", (mRoot + "/debug").c_str());
    ScopedVariable sapVariable("SAPDATA_HOME", nullptr);
    ScopedVariable temporary("TMPDIR", (mRoot + "/tmp").c_str());

    TestApplication application(version(u"QEL_DataMover", 8, 1, 9, 1));
    application.startDebugTrace(QEL_CString("unit.trace"));
    // The occupied names must not stop the trace from starting.
    EXPECT_TRUE(traceEnabled(APPLICATION_MIN));
    stopTrace();

    EXPECT_EQ("keep", contents(victim));
    // The trace went into a regular file of its own.
    int regular = 0;
    // Either directory is accepted as the place of the new file; what counts is that it is a fresh
    // one.
    for (const std::string place : {"/debug", "/tmp"}) {
        for (const std::string& name : entries(mRoot + place)) {
            struct stat status;
            ASSERT_EQ(0, ::lstat((mRoot + place + "/" + name).c_str(), &status));
            // The planted links fail this test, since lstat reports the link and not its target,
            // and so they do not add to the count.
            if (S_ISREG(status.st_mode)) {
                ++regular;
                EXPECT_NE(std::string::npos, contents(mRoot + place + "/" + name).find("initialized"));
            }
        }
    }
    EXPECT_EQ(1, regular);
}

}  // namespace
