/*
 * Checks how a log message is classified by the identifier at its start, which operation and flag
 * that selects, and which output its text reaches. RecordingWriter and ScratchFile sit at the end
 * of that path and keep what arrives, while fan-out, per-thread and default-log writers are put in
 * front of them to see that text, stamps and flags survive the forwarding. The default log and its
 * timestamp setting are shared by the whole process, so the LogTest fixture resets them after each
 * test. The last suite sends one failing message along different routes and asks for the error
 * flag at the end of each.
 */
#include "library/base/qel-application.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-reporter.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-errorfilelogwriter.h"
#include "library/thread/qel-filelogwriter.h"
#include "library/thread/qel-logreporter.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-multilogwriter.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-tlslogwriter.h"
#include "trace-test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using WriterPtr = std::shared_ptr<QEL_LogWriter>;

// The tests here rely on the default number. Severity comes from the letter inside the text and
// not from this number, so a case is described by its text alone.
QEL_MsgString message(const char* pText, int32_t number = 1)
{
    return QEL_MsgString(number, QEL_WString(pText), nullptr);
}

// The length is taken from the wide text, not from a terminator, so this counts on toAscii giving
// one byte for each wide character. The temporary it returns lives until the end of the full
// expression, long enough for the copy.
std::string narrow(const QEL_WString& text)
{
    return std::string(text.toAscii().data(), text.length());
}

// Remembers every text that reaches its output, and through which operation.
class RecordingWriter : public QEL_LogWriter {
public:
    // Prefix "VQM" and the count 4 put the severity letter at index 7, as in "VQM0064E".
    RecordingWriter() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    explicit RecordingWriter(const char* pType) : QEL_LogWriter(QEL_WString("VQM"), 4), mType(pType) {}

    // Records first and then calls the base operation, which sets the flag and passes the text on
    // to write. One message therefore shows up in both mSeen and mWritten; without the base call
    // the flag checks and mWritten would stay empty.
    void info(const QEL_MsgString& m) override
    {
        mSeen += "info:" + narrow(m) + "\n";
        QEL_LogWriter::info(m);
    }
    void warning(const QEL_MsgString& m) override
    {
        mSeen += "warning:" + narrow(m) + "\n";
        QEL_LogWriter::warning(m);
    }
    void error(const QEL_MsgString& m) override
    {
        mSeen += "error:" + narrow(m) + "\n";
        QEL_LogWriter::error(m);
    }
    void write(const QEL_WString& text) override { mWritten += narrow(text); }
    void writeSecondary(const QEL_WString& text) override { mSecondary += narrow(text); }
    QEL_CString getType() override { return mType; }
    // Counts the question before answering it, so a test can tell whether a fan-out asked this
    // member at all.
    bool hasError() override
    {
        ++mErrorQueries;
        return QEL_LogWriter::hasError();
    }

    std::string mSeen;
    std::string mWritten;
    std::string mSecondary;
    // Given as a default initializer so that the constructor without arguments reports "RECORD",
    // while the other one replaces it with the type a test wants to see in a joined list.
    QEL_CString mType{"RECORD"};
    int mErrorQueries = 0;
};

// Fails in error only; the other operations are inherited. It stands for a fan-out member that
// breaks in the middle of a delivery.
class ThrowingWriter : public QEL_LogWriter {
public:
    void error(const QEL_MsgString&) override { throw std::runtime_error("member failed"); }
};

// A file whose contents can be read back after the writer is gone.
class ScratchFile {
public:
    ScratchFile() : mpFile(std::tmpfile()) {}
    ~ScratchFile()
    {
        // tmpfile returns null when it cannot create a file, and fclose must not be given null. A
        // stream that was handed over belongs to its receiver, and closing it here as well would
        // close it twice.
        if (mpFile != nullptr && !mHandedOver)
            std::fclose(mpFile);
    }
    // Passes the duty to close on to the caller, but keeps the pointer so that contents can still
    // read through it.
    std::FILE* handOver()
    {
        mHandedOver = true;
        return mpFile;
    }
    std::FILE* get() const { return mpFile; }
    // Reads through the same stream the writer uses. C streams need a flush or a reposition
    // between writing and reading, so the flush and the rewind have to come before the first
    // fgetc. The position is left at the end of the file.
    std::string contents() const
    {
        std::fflush(mpFile);
        std::rewind(mpFile);
        std::string text;
        // The character is held as int so that a byte 0xFF stays distinct from EOF; the cast to
        // char comes after that comparison.
        for (int c = std::fgetc(mpFile); c != EOF; c = std::fgetc(mpFile))
            text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* mpFile;
    bool mHandedOver = false;
};

// Fixture for the tests that touch process-wide logging state. Parameterized suites derive from it
// too, so each of their cases gets the same set-up and reset.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment variable names the catalog directory; when it is unset, the current
        // directory is used.
        const char* pDirectory = std::getenv("VORN_NLS_CATALOG_PATH");
        // An exception from opening the catalog is swallowed, so it does not fail the tests.
        // Expectations should therefore not depend on the wording of a catalog text.
        try {
            QEL_NlsWrapper_init("zarnerp.cat", pDirectory != nullptr ? pDirectory : ".", 0, nullptr);
        } catch (...) {
        }
        QEL_StackTraceMark::initialize();
    }
    void TearDown() override
    {
        // The setting lives apart from the default writer and outlasts destroy, so destroying the
        // log alone would leave later tests with stamped messages.
        QEL_DefaultLog::setTimestamps(false);
        QEL_DefaultLog::destroy();
        tracetest::resetTrace();
    }
};

// Builds a pattern such as "05/11/23 14:02:59 " followed by rest. The argument is itself a regular
// expression, so a caller must escape special characters in literal text. With regex_match the
// whole output has to fit, which also rules out a second stamp.
std::regex stampThen(const std::string& rest)
{
    return std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + rest);
}

}  // namespace

struct SeverityCase {
    const char* text;
    const char* kind;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SeverityCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const SeverityCase& c, std::ostream* os)
{
    *os << c.kind << " " << ::testing::PrintToString(c.text);
}

class Severity : public LogTest, public ::testing::WithParamInterface<SeverityCase> {};

// For "VQM1016W: careful" the letter W selects warning, so mSeen becomes "warning:VQM1016W:
// careful\n" and only the warning flag is set. Checking the three flags together shows that one
// message does not set a second one.
TEST_P(Severity, LogChoosesTheOperationByTheLetterBehindTheIdentifier)
{
    const SeverityCase& c = GetParam();
    RecordingWriter writer;
    writer.log(message(c.text));
    EXPECT_EQ(writer.mSeen, std::string(c.kind) + ":" + c.text + "\n");
    EXPECT_EQ(writer.hasError(), std::string(c.kind) == "error");
    EXPECT_EQ(writer.hasWarning(), std::string(c.kind) == "warning");
    EXPECT_EQ(writer.hasInfo(), std::string(c.kind) == "info");
}

// The identifier has to start at the first character and match in case, so "XVQM0064E shifted" and
// "vqm0064E lower case" fall back to info. S counts as an error like E. "VQM0064" ends at index 7
// where the letter would be, and an unlisted letter such as X also gives info.
INSTANTIATE_TEST_SUITE_P(
    Texts, Severity,
    ::testing::Values(SeverityCase{"VQM4001E: cannot rename", "error"}, SeverityCase{"VQM4001S severe", "error"},
                      SeverityCase{"VQM1016W: careful", "warning"}, SeverityCase{"VQM0461I: note", "info"},
                      SeverityCase{"VQM0307X version", "info"}, SeverityCase{"#SAVED id file", "info"},
                      SeverityCase{"", "info"}, SeverityCase{"VQM0064", "info"}, SeverityCase{"VQM0064E", "error"},
                      SeverityCase{"vqm0064E lower case", "info"}, SeverityCase{"XVQM0064E shifted", "info"}));

TEST_F(LogTest, DefaultWriterRecognisesOnlyItsOwnPrefix)
{
    QEL_LogWriter writer;
    writer.log(message("VQM0064E: error for others"));
    EXPECT_FALSE(writer.hasError());
    EXPECT_TRUE(writer.hasInfo());
    writer.log(message("???E"));
    EXPECT_TRUE(writer.hasError());
    EXPECT_EQ(writer.severityOf(QEL_WString("???W")), u'W');
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.hasSecondaryOutput());
    EXPECT_EQ(std::string(writer.getType().data()), "UNDEFINED");
}

// One writer can accept several prefixes of equal length. A text matching none of them yields '?'
// from severityOf, even though "ABC0101E" has an E in the right place.
TEST_F(LogTest, PrefixListClassifiesEveryPrefix)
{
    QEL_LogWriter writer(QEL_LogWriter::PrefixList{QEL_WString("VQM"), QEL_WString("QMR")}, 4);
    EXPECT_EQ(writer.severityOf(QEL_WString("QMR0101E: other product")), u'E');
    EXPECT_EQ(writer.severityOf(QEL_WString("VQM0101W: ours")), u'W');
    EXPECT_EQ(writer.severityOf(QEL_WString("ABC0101E")), u'?');
}

// An empty list gives nothing to match, and prefixes of different lengths would put the severity
// letter at different positions, so the constructor throws for both.
TEST_F(LogTest, BadPrefixListsAreRefusedAndTraced)
{
    // Has to exist before the constructors run, because their trace lines are read from it
    // afterwards.
    tracetest::TraceCapture capture(APPLICATION_MIN);
    EXPECT_THROW(QEL_LogWriter(QEL_LogWriter::PrefixList{}, 4), QEL_IllegalAccessException);
    EXPECT_THROW(QEL_LogWriter(QEL_LogWriter::PrefixList{QEL_WString("VQM"), QEL_WString("QMRX")}, 4),
                 QEL_IllegalAccessException);
    const std::string text = capture.text();
    EXPECT_NE(text.find(" QEL_LogWriter constructed with empty prefix list\n"), std::string::npos) << text;
    // The trace names QMRX before VQM although the list is written the other way round, so the
    // expected order is not that of the initializer.
    EXPECT_NE(text.find(" QEL_LogWriter constructed with prefixes of different sizes: QMRX, VQM\n"), std::string::npos)
        << text;
}

// Copying takes over the flags and the prefix rules. Assigning a different writer throws, while
// self-assignment is accepted.
TEST_F(LogTest, CopyKeepsFlagsAndAssignmentIsRefused)
{
    RecordingWriter original;
    original.log(message("VQM0001W warn"));
    // Copies only the QEL_LogWriter part of the recorder, so the copy has the plain base behaviour
    // and records nothing.
    QEL_LogWriter copy(original);
    EXPECT_TRUE(copy.hasWarning());
    EXPECT_FALSE(copy.hasError());
    EXPECT_EQ(copy.severityOf(QEL_WString("VQM0001E")), u'E');
    EXPECT_NO_THROW(copy = copy);
    QEL_LogWriter other;
    EXPECT_THROW(other = copy, QEL_IllegalAccessException);
}

// Text sent by print is not a message: it sets the print flag of its output and leaves the info
// flag alone. The two outputs have separate flags.
TEST_F(LogTest, PrintAndSecondaryGoToTheirOutputs)
{
    RecordingWriter writer;
    writer.print(QEL_WString("plain"));
    writer.printSecondary(QEL_WString("second"));
    EXPECT_EQ(writer.mWritten, "plain");
    EXPECT_EQ(writer.mSecondary, "second");
    EXPECT_TRUE(writer.hasPrint());
    EXPECT_TRUE(writer.hasPrintSecondary());
    EXPECT_FALSE(writer.hasInfo());
}

TEST_F(LogTest, CallStackIsPrintedAfterItsMessage)
{
    RecordingWriter writer;
    {
        // The mark describes the stack only while it is in scope, so logCallStack has to run
        // inside this block. It produces the line "caller.cpp(12): ".
        QEL_StackTraceMark mark("caller.cpp", 12, APPLICATION_MIN);
        writer.logCallStack();
    }
    // Built from the same message number instead of a fixed text, so the comparison holds whatever
    // wording the message has. Only the leading identifier is checked literally.
    const std::string expectedHead = narrow(QEL_MsgString(9306, "VQM9306I"));
    EXPECT_EQ(expectedHead.rfind("VQM9306I", 0), 0u) << expectedHead;
    EXPECT_EQ(writer.mWritten, expectedHead + "caller.cpp(12): \n");
    EXPECT_TRUE(writer.hasPrint());
}

// The writer adds no line end of its own: "no line end|" is followed directly by the next text.
// Wide characters are reduced to their low byte, so 0x0142 becomes 0x42 and 0x20AC becomes 0xAC.
TEST_F(LogTest, FileWriterWritesTextsAsTheyAreAndFlushes)
{
    ScratchFile primary;
    ScratchFile secondary;
    auto pcWriter =
        std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, primary.handOver(), secondary.handOver());
    pcWriter->log(message("VQM0064E: first\n"));
    pcWriter->print(QEL_WString("no line end|"));
    // The final 0 ends the string for the QEL_WString constructor and is not part of the expected
    // output.
    const char16_t wide[] = {u'a', 0x0142, 0x20AC, u'z', 0};
    pcWriter->print(QEL_WString(wide));
    pcWriter->printSecondary(QEL_WString("other stream"));
    EXPECT_EQ(primary.contents(), std::string("VQM0064E: first\nno line end|a\x42\xAC") + "z");
    EXPECT_EQ(secondary.contents(), "other stream");
    EXPECT_TRUE(pcWriter->isOpen());
    EXPECT_TRUE(pcWriter->hasSecondaryOutput());
    EXPECT_TRUE(pcWriter->hasError());
    EXPECT_EQ(std::string(pcWriter->getType().data()), "FILE");
}

// Null streams are allowed: the output is dropped, but the message is still classified and
// counted. The error flag suites build on this to check flags without creating files.
TEST_F(LogTest, FileWriterWithoutStreamsWritesNothing)
{
    QEL_FileLogWriter writer(QEL_WString("VQM"), 4, nullptr, nullptr);
    writer.log(message("VQM0064E: lost"));
    writer.printSecondary(QEL_WString("lost"));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.hasSecondaryOutput());
    EXPECT_TRUE(writer.hasError());
}

TEST_F(LogTest, FileWriterLeavesStandardStreamsOpen)
{
    {
        // The inner block makes both destructors run before the checks. A writer that closed
        // stdout or stderr would break output for the rest of the process, including the test
        // report.
        QEL_FileLogWriter out(QEL_WString("VQM"), 4, stdout, stderr);
        QEL_ErrorFileLogWriter err(QEL_WString("VQM"), 4, stderr);
    }
    // Writing after the writers are gone must still succeed.
    EXPECT_GE(std::fputs("", stdout), 0);
    EXPECT_EQ(std::fflush(stdout), 0);
    EXPECT_GE(std::fputs("", stderr), 0);
    EXPECT_EQ(std::fflush(stderr), 0);
    EXPECT_EQ(std::ferror(stdout), 0);
    EXPECT_EQ(std::ferror(stderr), 0);
}

// Information and warnings are dropped without setting their flags, whether they come through log
// or by a direct call. Text from print is not filtered, so the file ends up as "VQM0064E:
// error|text|".
TEST_F(LogTest, ErrorFileWriterPassesOnlyErrorsAndTexts)
{
    ScratchFile file;
    QEL_ErrorFileLogWriter writer(QEL_WString("VQM"), 4, file.handOver());
    writer.log(message("VQM0461I: information|"));
    writer.log(message("VQM1016W: warning|"));
    writer.info(message("direct info|"));
    writer.warning(message("direct warning|"));
    writer.log(message("VQM0064E: error|"));
    writer.print(QEL_WString("text|"));
    EXPECT_EQ(file.contents(), "VQM0064E: error|text|");
    EXPECT_FALSE(writer.hasInfo());
    EXPECT_FALSE(writer.hasWarning());
    EXPECT_TRUE(writer.hasError());
    EXPECT_TRUE(writer.hasPrint());
}

// A fan-out answers from its members and has no flags of its own. With no members even an error
// leaves hasError false, so a failure logged before the first add is not remembered.
TEST_F(LogTest, EmptyFanOutAnswersNothing)
{
    QEL_MultiLogWriter writer;
    writer.log(message("VQM0064E: nowhere"));
    writer.error(message("VQM0064E: nowhere"));
    writer.print(QEL_WString("nowhere"));
    EXPECT_FALSE(writer.hasInfo());
    EXPECT_FALSE(writer.hasWarning());
    EXPECT_FALSE(writer.hasError());
    EXPECT_FALSE(writer.hasPrint());
    EXPECT_FALSE(writer.hasPrintSecondary());
    EXPECT_FALSE(writer.hasSecondaryOutput());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(std::string(writer.getType().data()), "");
    EXPECT_EQ(std::string(writer.getPrimaryType().data()), "");
}

TEST_F(LogTest, FanOutReachesMembersInOrder)
{
    QEL_MultiLogWriter writer;
    auto pcFirst = std::make_shared<RecordingWriter>();
    auto pcSecond = std::make_shared<RecordingWriter>();
    writer.add(pcFirst);
    writer.add(pcSecond);
    writer.log(message("VQM1016W: w"));
    // A direct call keeps its operation: the text has no identifier, yet both members receive it
    // as an error and not as information.
    writer.error(message("plain text as error"));
    writer.print(QEL_WString("p"));
    writer.printSecondary(QEL_WString("s"));
    for (const auto& pc : {pcFirst, pcSecond}) {
        EXPECT_EQ(pc->mSeen, "warning:VQM1016W: w\nerror:plain text as error\n");
        // Messages and printed text share one output and get no separator, so the two messages and
        // "p" run together. The secondary text stays apart.
        EXPECT_EQ(pc->mWritten, "VQM1016W: wplain text as errorp");
        EXPECT_EQ(pc->mSecondary, "s");
    }
    EXPECT_TRUE(writer.hasWarning());
    EXPECT_TRUE(writer.hasError());
}

// The members are asked in the order they were added and the search ends at the first true. The
// second member's count of 0 proves that it was not asked.
TEST_F(LogTest, FanOutQueryStopsAtTheFirstYes)
{
    QEL_MultiLogWriter writer;
    auto pcFirst = std::make_shared<RecordingWriter>();
    auto pcSecond = std::make_shared<RecordingWriter>();
    writer.add(pcFirst);
    writer.add(pcSecond);
    pcFirst->error(message("x"));
    EXPECT_TRUE(writer.hasError());
    EXPECT_EQ(pcFirst->mErrorQueries, 1);
    EXPECT_EQ(pcSecond->mErrorQueries, 0);
}

// The joined type list leaves out empty names, so the third member of the second fan-out adds no
// trailing separator. The primary type also passes over "remote agent" and "UNDEFINED", and is
// empty when no other member remains.
TEST_F(LogTest, FanOutTypesSkipRemoteAndUndefinedForThePrimary)
{
    QEL_MultiLogWriter writer;
    writer.add(std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr));
    writer.add(std::make_shared<RecordingWriter>("remote agent"));
    EXPECT_EQ(std::string(writer.getType().data()), "FILE, remote agent");
    EXPECT_EQ(std::string(writer.getPrimaryType().data()), "FILE");

    QEL_MultiLogWriter other;
    other.add(std::make_shared<RecordingWriter>("remote agent"));
    other.add(std::make_shared<QEL_LogWriter>());
    other.add(std::make_shared<RecordingWriter>(""));
    EXPECT_EQ(std::string(other.getType().data()), "remote agent, UNDEFINED");
    EXPECT_EQ(std::string(other.getPrimaryType().data()), "");
}

// A null writer is not added, and the same writer may be a member more than once. In replace the
// new writer comes first and the old one second; the new one is appended at the end, not put in
// the old one's place.
TEST_F(LogTest, AddAndReplaceMembers)
{
    QEL_MultiLogWriter writer;
    auto pcA = std::make_shared<RecordingWriter>("A");
    auto pcB = std::make_shared<RecordingWriter>("B");
    auto pcC = std::make_shared<RecordingWriter>("C");
    EXPECT_EQ(writer.add(nullptr), nullptr);
    EXPECT_EQ(writer.add(pcA), pcA);
    writer.add(pcB);
    writer.add(pcA);
    EXPECT_EQ(std::string(writer.getType().data()), "A, B, A");

    // With true as last argument the new writer is added only if the old one was a member. The
    // null result reports that nothing was added.
    EXPECT_EQ(writer.replace(pcC, pcC, true), nullptr);  // old not a member
    EXPECT_EQ(std::string(writer.getType().data()), "A, B, A");
    // Removing A takes out both entries of "A, B, A", leaving B, and C is then appended once.
    EXPECT_EQ(writer.replace(pcC, pcA, true), pcC);  // every copy goes
    EXPECT_EQ(std::string(writer.getType().data()), "B, C");
    // With false the new writer is added even though the old one is not a member, so A lands
    // behind "B, C".
    EXPECT_EQ(writer.replace(pcA, std::make_shared<QEL_LogWriter>(), false), pcA);
    EXPECT_EQ(std::string(writer.getType().data()), "B, C, A");
    EXPECT_EQ(writer.replace(nullptr, pcB, false), nullptr);  // only removes
    EXPECT_EQ(std::string(writer.getType().data()), "C, A");
    writer.removeAll();
    EXPECT_EQ(std::string(writer.getType().data()), "");
}

// Only messages are stamped. The whole file must match a single stamp followed by both lines, so a
// stamp in front of "plain" would fail the test.
TEST_F(LogTest, TimestampsGoInFrontOfEveryMessageButNotTexts)
{
    ScratchFile file;
    QEL_MultiLogWriter writer;
    auto pcFile = std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, file.handOver(), nullptr);
    writer.add(pcFile);
    writer.setTimestamps(true);
    writer.warning(message("VQM1016W: careful\n"));
    writer.print(QEL_WString("plain\n"));
    EXPECT_TRUE(std::regex_match(file.contents(), stampThen("VQM1016W: careful\nplain\n"))) << file.contents();
    EXPECT_TRUE(pcFile->hasWarning());
}

struct StampedCase {
    const char* text;
    bool error;
    bool warning;
    bool info;
};

void PrintTo(const StampedCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text);
}

class StampedLog : public LogTest, public ::testing::WithParamInterface<StampedCase> {};

// A stamped message is classified by its own text, so a failure still counts
// as one in every member.
TEST_P(StampedLog, MembersCountTheMessageByItsIdentifier)
{
    const StampedCase& c = GetParam();
    ScratchFile file;
    QEL_MultiLogWriter writer;
    auto pcFile = std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, file.handOver(), nullptr);
    // Puts a second fan-out between the stamping one and the recorder, so the message takes two
    // forwarding steps before it is counted.
    auto pcInner = std::make_shared<QEL_MultiLogWriter>();
    auto pcNested = std::make_shared<RecordingWriter>();
    pcInner->add(pcNested);
    writer.add(pcFile);
    writer.add(pcInner);
    writer.setTimestamps(true);
    writer.log(message(c.text));

    // The case text becomes part of a pattern, so "#SAVED id" turns into "\#SAVED id" first. Only
    // '.' and '#' are escaped; a new case with other special characters needs a wider set.
    EXPECT_TRUE(std::regex_match(file.contents(), stampThen(std::regex_replace(c.text, std::regex("[.#]"), "\\$&"))))
        << file.contents();
    // The casts give both pointers one type, which the braced list needs. The stamp moves the
    // identifier away from the start of the text, so a member that classified the delivered text
    // afresh would count a failure as information.
    for (QEL_LogWriter* p : {static_cast<QEL_LogWriter*>(pcFile.get()), static_cast<QEL_LogWriter*>(pcNested.get())}) {
        EXPECT_EQ(p->hasError(), c.error);
        EXPECT_EQ(p->hasWarning(), c.warning);
        EXPECT_EQ(p->hasInfo(), c.info);
    }
    // The nested fan-out adds no second stamp.
    EXPECT_TRUE(std::regex_match(pcNested->mWritten, stampThen(std::regex_replace(c.text, std::regex("[.#]"), "\\$&"))))
        << pcNested->mWritten;
    EXPECT_EQ(writer.hasError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Texts, StampedLog,
                         ::testing::Values(StampedCase{"VQM0064E: failed", true, false, false},
                                           StampedCase{"VQM0064S: failed", true, false, false},
                                           StampedCase{"VQM1016W: careful", false, true, false},
                                           StampedCase{"VQM0461I: note", false, false, true},
                                           StampedCase{"#SAVED id", false, false, true}));

// A thread that has set no writer of its own uses the fallback. Setting one affects the calling
// thread only, which is why the second thread still reaches pcFallback.
TEST_F(LogTest, PerThreadWriterForwardsToTheThreadsOwnWriter)
{
    auto pcFallback = std::make_shared<RecordingWriter>("FALLBACK");
    auto pcOwn = std::make_shared<RecordingWriter>("OWN");
    QEL_TlsLogWriter writer(pcFallback);
    writer.log(message("VQM0064E: to fallback"));
    EXPECT_EQ(writer.getCurrentWriter(), pcFallback);
    writer.setThreadWriter(pcOwn);
    writer.log(message("VQM1016W: to own"));
    writer.print(QEL_WString("p"));
    writer.printSecondary(QEL_WString("s"));
    EXPECT_EQ(std::string(writer.getType().data()), "OWN");

    std::string otherType;
    // Joined at once, so the captured locals outlive the thread and otherType is read only after
    // it was written.
    std::thread([&] {
        writer.error(message("VQM0064E: other thread"));
        otherType = writer.getType().data();
    }).join();
    EXPECT_EQ(otherType, "FALLBACK");

    EXPECT_EQ(pcFallback->mSeen, "error:VQM0064E: to fallback\nerror:VQM0064E: other thread\n");
    EXPECT_EQ(pcOwn->mSeen, "warning:VQM1016W: to own\n");
    EXPECT_EQ(pcOwn->mWritten, "VQM1016W: to ownp");
    EXPECT_EQ(pcOwn->mSecondary, "s");

    auto pcNewFallback = std::make_shared<RecordingWriter>("NEW");
    writer.setFallbackWriter(pcNewFallback);
    // Asked from a new thread because the calling thread still has pcOwn and would answer "OWN"
    // whatever the fallback is.
    std::thread([&] { otherType = writer.getType().data(); }).join();
    EXPECT_EQ(otherType, "NEW");
}

// With a null fallback getCurrentWriter still returns a usable writer, one of type "UNDEFINED"
// without an output. It drops the text but keeps the error flag.
TEST_F(LogTest, PerThreadWriterWithoutFallbackIsSilent)
{
    QEL_TlsLogWriter writer(1, nullptr);
    writer.error(message("VQM0064E: nowhere"));
    EXPECT_EQ(std::string(writer.getType().data()), "UNDEFINED");
    EXPECT_FALSE(writer.getCurrentWriter()->isOpen());
    EXPECT_TRUE(writer.getCurrentWriter()->hasError());
}

// The flags belong to the writers behind this one, which differ from thread to thread, so each
// query throws instead of giving a misleading answer. Callers have to ask the writer they set for
// the thread.
TEST_F(LogTest, PerThreadWriterAnswersNoFlagQuery)
{
    QEL_TlsLogWriter writer(nullptr);
    const std::vector<std::function<bool()>> queries = {[&] { return writer.hasInfo(); },
                                                        [&] { return writer.hasWarning(); },
                                                        [&] { return writer.hasError(); },
                                                        [&] { return writer.hasPrint(); },
                                                        [&] { return writer.hasPrintSecondary(); },
                                                        [&] { return writer.hasSecondaryOutput(); },
                                                        [&] { return writer.isOpen(); }};
    for (const auto& query : queries)
        EXPECT_THROW(query(), QEL_IllegalAccessException);
}

TEST_F(LogTest, DefaultLogIsMadeOnceWithTheLogReporter)
{
    // setReporter hands back the previous reporter, and the caller has to delete it; deleting null
    // does nothing. Both the reporter and the log must be gone for the next getWriter call to show
    // that it sets up the two together.
    delete QEL_Reporter::setReporter(nullptr);
    QEL_DefaultLog::destroy();
    // Stops the test here if a reporter is still present, since the later check that getWriter
    // installed one would then prove nothing.
    ASSERT_TRUE(QEL_Reporter::hasNoReporter());
    const WriterPtr pcFirst = QEL_DefaultLog::getWriter();
    EXPECT_NE(pcFirst, nullptr);
    EXPECT_FALSE(QEL_Reporter::hasNoReporter());
    EXPECT_EQ(QEL_DefaultLog::getWriter(), pcFirst);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), "");
    // The default log has no separate lock: it hands out the mutex of its writer, so code locking
    // either one excludes the other.
    EXPECT_EQ(&QEL_DefaultLog::getLock(), &pcFirst->getMutex());

    // The reporter hands reports to the default log.
    auto pcRecord = std::make_shared<RecordingWriter>();
    // create adds a member to the existing default log, so the reporter set up above reaches the
    // recorder without being installed again.
    QEL_DefaultLog::create(pcRecord);
    QEL_Reporter::warning(message("VQM9009W: reported"));
    QEL_Reporter::error(message("VQM9214E: reported"));
    QEL_Reporter::info(message("VQM0461I: reported"));
    EXPECT_EQ(pcRecord->mSeen, "warning:VQM9009W: reported\nerror:VQM9214E: reported\ninfo:VQM0461I: reported\n");
    {
        QEL_StackTraceMark mark("reporter.cpp", 3, APPLICATION_MIN);
        QEL_Reporter::reportCallStack();
    }
    EXPECT_NE(pcRecord->mWritten.find("reporter.cpp(3): \n"), std::string::npos);
}

TEST_F(LogTest, ClearForgetsMembersAndDestroyStartsAfresh)
{
    auto pcRecord = std::make_shared<RecordingWriter>();
    QEL_DefaultLog::create(pcRecord);
    QEL_DefaultLog::error(message("VQM0064E: before"));
    EXPECT_TRUE(QEL_DefaultLog::getWriter()->hasError());
    // Holding this pointer keeps the old writer alive, so its address cannot be reused and the
    // comparisons below really tell a new object from the old one.
    const WriterPtr pcBefore = QEL_DefaultLog::getWriter();
    // Afterwards a different writer without members or flags is in place. The recorder therefore
    // misses the second error, and an earlier failure no longer shows in the default log.
    QEL_DefaultLog::clear();
    EXPECT_NE(QEL_DefaultLog::getWriter(), pcBefore);
    EXPECT_FALSE(QEL_DefaultLog::getWriter()->hasError());
    QEL_DefaultLog::error(message("VQM0064E: after"));
    EXPECT_EQ(pcRecord->mSeen, "error:VQM0064E: before\n");
    QEL_DefaultLog::destroy();
    EXPECT_NE(QEL_DefaultLog::getWriter(), pcBefore);
}

// The new writer comes first here too. There is no flag for a missing old writer: with B not a
// member, A is still added, and the second call then exchanges A for B.
TEST_F(LogTest, DefaultLogReplaceAddsTheNewWriterEvenWhenTheOldIsMissing)
{
    auto pcA = std::make_shared<RecordingWriter>("A");
    auto pcB = std::make_shared<RecordingWriter>("B");
    EXPECT_EQ(QEL_DefaultLog::replace(pcA, pcB), pcA);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), "A");
    QEL_DefaultLog::replace(pcB, pcA);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), "B");
}

// create appends, so both writers are members until the first remove. The later error reaches only
// B, and removing A a second time changes nothing.
TEST_F(LogTest, DefaultLogRemoveTakesOnlyThatWriterOut)
{
    auto pcA = std::make_shared<RecordingWriter>("A");
    auto pcB = std::make_shared<RecordingWriter>("B");
    QEL_DefaultLog::create(pcA);
    QEL_DefaultLog::create(pcB);
    QEL_DefaultLog::remove(pcA);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), "B");
    QEL_DefaultLog::error(message("VQM0064E: after"));
    EXPECT_EQ(pcA->mSeen, "");
    EXPECT_EQ(pcB->mSeen, "error:VQM0064E: after\n");
    // A writer that is no member leaves the log as it was.
    QEL_DefaultLog::remove(pcA);
    EXPECT_EQ(std::string(QEL_DefaultLog::getTypes().data()), "B");
}

TEST_F(LogTest, TimestampSettingWaitsForTheDefaultLog)
{
    QEL_DefaultLog::destroy();
    // Set while no default writer exists; the value is kept and applied to the writer made by the
    // create call below.
    QEL_DefaultLog::setTimestamps(true);
    ScratchFile file;
    // The default log holds this writer until TearDown, which runs after file has been destroyed.
    // Handing the stream over keeps ScratchFile from closing it under the writer.
    QEL_DefaultLog::create(std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, file.handOver(), nullptr));
    QEL_DefaultLog::log(message("VQM0064E: stamped"));
    EXPECT_TRUE(std::regex_match(file.contents(), stampThen("VQM0064E: stamped"))) << file.contents();
    EXPECT_TRUE(QEL_DefaultLog::getWriter()->hasError());
}

// The exception ends the delivery at the throwing member, so the writer added before it has the
// message and the one after it gets nothing. The default log keeps the exception from its caller,
// so logging cannot break the code that logs. The order of the create calls matters here.
TEST_F(LogTest, FailingMemberDoesNotReachTheCaller)
{
    auto pcBefore = std::make_shared<RecordingWriter>();
    auto pcAfter = std::make_shared<RecordingWriter>();
    QEL_DefaultLog::create(pcBefore);
    QEL_DefaultLog::create(std::make_shared<ThrowingWriter>());
    QEL_DefaultLog::create(pcAfter);
    EXPECT_NO_THROW(QEL_DefaultLog::error(message("VQM0064E: fails")));
    EXPECT_EQ(pcBefore->mSeen, "error:VQM0064E: fails\n");
    EXPECT_EQ(pcAfter->mSeen, "");
}

TEST_F(LogTest, EntryPointsTraceTheirText)
{
    tracetest::TraceCapture capture(0x1);
    QEL_DefaultLog::error(message("VQM0064E: traced"));
    QEL_DefaultLog::print(QEL_WString("printed"));
    // The capture is normalised first because time and thread differ from run to run, and the
    // source line is matched by digits only. The group in the middle allows further trace lines
    // between the two texts.
    EXPECT_TRUE(std::regex_search(tracetest::normalise(capture.text()),
                                  std::regex("HH:MM:SS\\.mmm ffffffff \\(TID\\) qel-defaultlog\\.cpp:[0-9]+ "
                                             "VQM0064E: traced\n(.*\n)*HH:MM:SS\\.mmm ffffffff \\(TID\\) "
                                             "qel-defaultlog\\.cpp:[0-9]+ printed\n")))
        << capture.text();
}

namespace {

// Logs "VQM0064E: failed" through a writer on a library thread.
class LoggingService : public QEL_Thread::Service {
public:
    // Shares ownership of the writer, so it stays alive for as long as the service may log through
    // it.
    explicit LoggingService(WriterPtr pcWriter) : mpcWriter(std::move(pcWriter)) {}
    void runThread() override { mpcWriter->log(message("VQM0064E: failed")); }

private:
    WriterPtr mpcWriter;
};

}  // namespace

// Every way a program reports a failure must leave the error flag that its
// exit code is derived from.
struct ErrorRoute {
    // Also becomes the test's name suffix through the function at the end of the instantiation, so
    // it must be unique and consist of characters GoogleTest accepts in names.
    const char* name;
    // Builds the writers, logs "VQM0064E: failed" and answers whether the
    // writer the program asks afterwards has the error.
    std::function<bool()> run;
};

void PrintTo(const ErrorRoute& c, std::ostream* os)
{
    *os << c.name;
}

// Routes through the default log change process-wide state, so they depend on the reset in
// TearDown.
class ErrorFlag : public LogTest, public ::testing::WithParamInterface<ErrorRoute> {};

TEST_P(ErrorFlag, FailedRunIsSeen)
{
    EXPECT_TRUE(GetParam().run()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ErrorFlag,
    ::testing::Values(
        ErrorRoute{"file",
                   [] {
                       QEL_FileLogWriter writer(QEL_WString("VQM"), 4, nullptr, nullptr);
                       writer.log(message("VQM0064E: failed"));
                       return writer.hasError();
                   }},
        ErrorRoute{"errorFile",
                   [] {
                       QEL_ErrorFileLogWriter writer(QEL_WString("VQM"), 4, nullptr);
                       writer.log(message("VQM0064E: failed"));
                       // Also checks that the failure was not counted as information.
                       return writer.hasError() && !writer.hasInfo();
                   }},
        ErrorRoute{"fanOut",
                   [] {
                       QEL_MultiLogWriter writer;
                       writer.add(std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr));
                       writer.log(message("VQM0064E: failed"));
                       return writer.hasError();
                   }},
        ErrorRoute{"fanOutStamped",
                   [] {
                       QEL_MultiLogWriter writer;
                       writer.setTimestamps(true);
                       // Combines stamping with a writer that drops information: if the stamp hid
                       // the identifier, the message would be discarded and the flag would stay
                       // unset.
                       writer.add(std::make_shared<QEL_ErrorFileLogWriter>(QEL_WString("VQM"), 4, nullptr));
                       writer.log(message("VQM0064E: failed"));
                       return writer.hasError();
                   }},
        ErrorRoute{"perThread",
                   [] {
                       auto pcOwn = std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr);
                       auto pcTls = std::make_shared<QEL_TlsLogWriter>(1, nullptr);
                       pcTls->setThreadWriter(pcOwn);
                       QEL_MultiLogWriter writer;
                       writer.setTimestamps(true);
                       writer.add(pcTls);
                       writer.log(message("VQM0064E: failed"));
                       // Detaches the writer from this thread before the route ends. The result is
                       // then read from pcOwn, because a per-thread writer refuses flag queries.
                       pcTls->setThreadWriter(nullptr);
                       return pcOwn->hasError();
                   }},
        ErrorRoute{"applicationWriterOnALibraryThread",
                   [] {
                       // The creator's own writer receives what a thread it
                       // started logs through the application's writer.
                       auto pcOwn = std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr);
                       QEL_Application::releaseLogWriters();
                       auto pcTls = std::dynamic_pointer_cast<QEL_TlsLogWriter>(QEL_Application::getTlsLogWriter());
                       // The application's writer is fetched as a general log writer. If it is of
                       // another type the route answers false, which fails the test instead of
                       // dereferencing null.
                       if (pcTls == nullptr)
                           return false;
                       // Has to be set before the thread is created, since the new thread is to
                       // log to the writer its creator has. A plain std::thread in the per-thread
                       // test above reaches the fallback instead.
                       pcTls->setThreadWriter(pcOwn);
                       QEL_Thread thread(std::make_shared<LoggingService>(pcTls));
                       // The message is logged on the other thread, so the flag may be read and
                       // the writer detached only once that thread has ended.
                       thread.join();
                       pcTls->setThreadWriter(nullptr);
                       QEL_Application::releaseLogWriters();
                       return pcOwn->hasError();
                   }},
        ErrorRoute{"defaultLogStamped",
                   [] {
                       // Set before the first create, so the stamp is already active for the only
                       // message. TearDown switches it off again.
                       QEL_DefaultLog::setTimestamps(true);
                       QEL_DefaultLog::create(
                           std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr));
                       QEL_DefaultLog::log(message("VQM0064E: failed"));
                       return QEL_DefaultLog::getWriter()->hasError();
                   }},
        ErrorRoute{"reporter",
                   [] {
                       QEL_DefaultLog::create(
                           std::make_shared<QEL_FileLogWriter>(QEL_WString("VQM"), 4, nullptr, nullptr));
                       // Goes through the static reporter interface and sets no reporter itself;
                       // the error has to travel from there to the default log and on to its file
                       // writer to be seen.
                       QEL_Reporter::error(message("VQM0064E: failed"));
                       return QEL_DefaultLog::getWriter()->hasError();
                   }}),
    [](const ::testing::TestParamInfo<ErrorRoute>& info) { return std::string(info.param.name); });
