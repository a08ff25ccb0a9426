/*
 * Checks what happens when deleting something inside a destructor throws. Two small owner structs
 * pass a failing function to guardDestruction, one allowing a rethrow and one not, and the tests
 * compare what escapes with what a recording reporter noted. The fixture swaps in that reporter
 * and clears the installed handler before each test, then undoes both afterwards, because reporter
 * and handler are process-wide state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/qel-exceptionindestructorhandler.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-reporter.h"
#include "library/base/qel-sourcename.h"
#include "tests/library/base/catalogue-test-support.h"
#include "tests/library/thread/trace-test-support.h"

namespace {

// Records what reaches the reporter.
class RecordingReporter : public QEL_Reporter::ReporterImpl {
public:
    // The log is borrowed: it belongs to the fixture and has to outlive the reporter, which
    // TearDown deletes.
    explicit RecordingReporter(std::vector<std::string>* log) : mpLog(log) {}
    void warning(const QEL_MsgString& message) override { mpLog->push_back("W " + cattest::text(message)); }
    void info(const QEL_MsgString& message) override { mpLog->push_back("I " + cattest::text(message)); }
    // Errors are logged by number only, so the expectations do not depend on the wording in the
    // message catalogue.
    void error(const QEL_MsgString& message) override { mpLog->push_back("E " + std::to_string(message.getNumber())); }
    void reportCallStack() override { mpLog->push_back("callstack"); }

private:
    std::vector<std::string>* mpLog;
};

// A handler with a fixed answer that counts its own deletions, which makes the ownership rules of
// setHandler visible.
class Decision : public QEL_ExceptionInDestructorHandler {
public:
    enum Answer { no, yes, fail };
    Decision(Answer answer, int* deleted) : mAnswer(answer), mpDeleted(deleted) {}
    ~Decision() override { ++*mpDeleted; }
    bool shouldRethrow() override
    {
        // The handler itself can throw while it is being asked; the test expects this to count as
        // a yes.
        if (mAnswer == fail) {
            throw std::runtime_error("handler failed");
        }
        return mAnswer == yes;
    }

private:
    Answer mAnswer;
    int* mpDeleted;
};

[[noreturn]] void failDeletion()
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

// An owner whose destructor follows the convention and may throw.
struct ThrowingOwner {
    // Destructors are noexcept by default, so without noexcept(false) a rethrow here would end in
    // std::terminate.
    ~ThrowingOwner() noexcept(false)
    {
        QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, failDeletion, true);
    }
};

// The usual owner: its destructor is noexcept, so it can only swallow.
struct QuietOwner {
    ~QuietOwner() { QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, failDeletion); }
};

class ExceptionInDestructorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void SetUp() override
    {
        // setReporter hands back the reporter it replaces without deleting it. The old one is kept
        // for TearDown, which puts it back and deletes the recording one.
        mpPrevious = QEL_Reporter::setReporter(new RecordingReporter(&mLog));
        QEL_ExceptionInDestructorHandler::setHandler(nullptr);
    }
    void TearDown() override
    {
        QEL_ExceptionInDestructorHandler::setHandler(nullptr);
        delete QEL_Reporter::setReporter(mpPrevious);
    }

    std::vector<std::string> mLog;
    QEL_Reporter::ReporterImpl* mpPrevious = nullptr;
};

TEST_F(ExceptionInDestructorTest, DefaultReportsAndRethrowsWhereThatIsSafe)
{
    // The braces matter: the owner is destroyed at the inner closing brace, still inside the try
    // block of the macro.
    EXPECT_THROW({ ThrowingOwner owner; }, QEL_IllegalStateException);
    EXPECT_EQ(mLog, (std::vector<std::string>{"E 9214", "callstack"}));
}

TEST_F(ExceptionInDestructorTest, NoexceptDestructorReportsAndSwallows)
{
    EXPECT_NO_THROW({ QuietOwner owner; });
    EXPECT_EQ(mLog, (std::vector<std::string>{"E 9214", "callstack"}));
}

TEST_F(ExceptionInDestructorTest, DestructorDuringUnwindingSwallowsInsteadOfTerminating)
{
    try {
        // The second exception starts the unwinding that destroys the owner. Although the owner
        // permits a rethrow, letting another exception out at that moment would terminate the
        // process, so it is reported and dropped and "first" arrives.
        ThrowingOwner owner;
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(mLog, (std::vector<std::string>{"E 9214", "callstack"}));
}

TEST_F(ExceptionInDestructorTest, InstalledHandlerDecides)
{
    struct Case {
        Decision::Answer answer;
        bool rethrown;
    };
    int deleted = 0;
    // A throwing handler gives the same result as yes: the original QEL_IllegalStateException
    // comes out, not the runtime_error of the handler.
    for (const Case& c : {Case{Decision::no, false}, Case{Decision::yes, true}, Case{Decision::fail, true}}) {
        QEL_ExceptionInDestructorHandler::setHandler(new Decision(c.answer, &deleted));
        bool thrown = false;
        try {
            ThrowingOwner owner;
        } catch (const QEL_IllegalStateException&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.rethrown);
        EXPECT_EQ(QEL_ExceptionInDestructorHandler::onException(), c.answer != Decision::no);
    }
    EXPECT_TRUE(mLog.empty()) << "an installed handler replaces the default report";
    // Three handlers were installed, but the third is still in place, hence 2; clearing it below
    // gives 3.
    EXPECT_EQ(deleted, 2) << "each new handler deletes the one before";
    QEL_ExceptionInDestructorHandler::setHandler(nullptr);
    EXPECT_EQ(deleted, 3);
}

TEST_F(ExceptionInDestructorTest, ForeignExceptionsFollowTheSameRule)
{
    // An int has no message or base class to catch by, so this covers the path for exceptions of
    // unknown type.
    auto foreign = [] { throw 42; };
    EXPECT_THROW(QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, foreign, true), int);
    EXPECT_NO_THROW(QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, foreign));
}

TEST_F(ExceptionInDestructorTest, CaughtExceptionIsTracedAtTheDestructorPosition)
{
    tracetest::TraceCapture capture(0x400);
    {
        // The inner block makes the destructor run before the captured text is read.
        QuietOwner owner;
    }
    const std::string lines = capture.text();
    EXPECT_NE(lines.find("qel-exceptionindestructorhandler-test"), std::string::npos) << lines;
    EXPECT_NE(lines.find("QEL_CSTR(e.getMessage())=VQM9202E"), std::string::npos) << lines;
    EXPECT_NE(lines.find("QEL_CSTR(e.getStackTrace())="), std::string::npos) << lines;
}

TEST_F(ExceptionInDestructorTest, HandlersAreNotCopied)
{
    QEL_ExceptionInDestructorHandler a;
    QEL_ExceptionInDestructorHandler b;
    // Self-assignment changes nothing and is accepted; assigning from another handler or copying
    // raises.
    EXPECT_NO_THROW(a = a);
    EXPECT_THROW(a = b, QEL_IllegalAccessException);
    EXPECT_THROW(QEL_ExceptionInDestructorHandler copy(a), QEL_IllegalAccessException);
}

}  // namespace
