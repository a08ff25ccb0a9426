// The process-wide reporter: installing and replacing the implementation,
// routing by severity, dropping without an implementation.
#include "library/base/qel-reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue-test-support.h"
#include "library/base/qel-illegalaccessexception.h"

namespace {

// Appends one line per call to the caller's log, so that routing and order can be compared in one
// vector. The log has to outlive every report but not the object itself, whose destructor never
// touches it.
class Recording : public QEL_Reporter::ReporterImpl {
public:
    explicit Recording(std::vector<std::string>* pLog) : mpLog(pLog) {}
    void warning(const QEL_MsgString& m) override { mpLog->push_back("warning " + cattest::text(m)); }
    void info(const QEL_MsgString& m) override { mpLog->push_back("info " + cattest::text(m)); }
    void error(const QEL_MsgString& m) override
    {
        // The outer entry is written before the nested report is made, which is why the log shows
        // "error nested" ahead of "info inner".
        mpLog->push_back("error " + cattest::text(m));
        // The reporter lock is recursive: an implementation may report again.
        if (cattest::text(m) == "nested")
            QEL_Reporter::info(QEL_MsgString(1, QEL_WString(u"inner"), nullptr));
    }
    void reportCallStack() override { mpLog->push_back("stack"); }

private:
    std::vector<std::string>* mpLog;
};

// Builds a message whose text is given directly; the number 1 plays no part, since the log records
// texts alone.
QEL_MsgString plain(const char16_t* text)
{
    return QEL_MsgString(1, QEL_WString(text), nullptr);
}

// The reporter is shared by the whole process, so each test starts with none installed and puts
// the former one back when it ends.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override { mpPrevious = QEL_Reporter::setReporter(nullptr); }
    // The call returns the implementation being replaced, which the caller must free; that is the
    // one the test installed last, or null, for which delete does nothing.
    void TearDown() override { delete QEL_Reporter::setReporter(mpPrevious); }

    QEL_Reporter::ReporterImpl* mpPrevious = nullptr;
};

TEST_F(ReporterTest, OperationsReachTheImplementationOfTheirName)
{
    std::vector<std::string> log;
    EXPECT_TRUE(QEL_Reporter::hasNoReporter());
    EXPECT_EQ(QEL_Reporter::setReporter(new Recording(&log)), nullptr);
    EXPECT_FALSE(QEL_Reporter::hasNoReporter());
    QEL_Reporter::warning(plain(u"w"));
    QEL_Reporter::info(plain(u"i"));
    QEL_Reporter::error(plain(u"e"));
    QEL_Reporter::reportCallStack();
    QEL_Reporter::error(plain(u"nested"));
    EXPECT_EQ(log, (std::vector<std::string>{"warning w", "info i", "error e", "stack", "error nested", "info inner"}));
}

TEST_F(ReporterTest, WithoutAnImplementationMessagesAreDropped)
{
    QEL_Reporter::warning(plain(u"lost"));
    QEL_Reporter::info(plain(u"lost"));
    QEL_Reporter::error(plain(u"lost"));
    QEL_Reporter::reportCallStack();
    EXPECT_TRUE(QEL_Reporter::hasNoReporter());
}

TEST_F(ReporterTest, ReplacingHandsThePreviousImplementationBack)
{
    std::vector<std::string> first, second;
    Recording* pFirst = new Recording(&first);
    QEL_Reporter::setReporter(pFirst);
    QEL_Reporter::ReporterImpl* pBack = QEL_Reporter::setReporter(new Recording(&second));
    EXPECT_EQ(pBack, pFirst);
    QEL_Reporter::info(plain(u"to the second"));
    // A replaced implementation comes back alive and belongs to the caller, so the test deletes it
    // here, while the second one is left to TearDown.
    delete pBack;
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<std::string>{"info to the second"}));
}

TEST(Reporter, AssignmentIsRefusedExceptToItself)
{
    cattest::openCatalogue();
    QEL_Reporter a, b;
    QEL_Reporter& self = a;
    EXPECT_NO_THROW(a = self);
    try {
        // Two distinct reporters raise even though both were built the same way; FAIL is reached
        // only if the assignment returns.
        a = b;
        FAIL() << "assignment was accepted";
    } catch (const QEL_IllegalAccessException& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 9201);
    }
}

}  // namespace
