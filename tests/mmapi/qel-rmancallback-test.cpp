/*
 * Pins down how the callback behaves inside a process it does not own: which signal calls take
 * effect, and that passwords and questions are turned down instead of waiting for an answer. The
 * signal tests plant a handler, call the callback and read back what is installed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-illegalaccessexception.h"
#include "mmapi/qel-rmancallback.h"

namespace {

// Only its address matters, for the comparison with what std::signal returns.
void testHandler(int) {}

class RmanCallback : public ::testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
    // Signal dispositions are process-wide, so a failed test must not leave one behind.
    void TearDown() override { std::signal(SIGUSR2, SIG_DFL); }
};

// RMAN owns the process: the callback installs no handler of its own.
TEST_F(RmanCallback, SigsetLeavesTheHandler)
{
    std::signal(SIGUSR2, testHandler);
    QEL_CountedPointer<QEL_RmanCallback> pcCallback(new QEL_RmanCallback(nullptr));
    pcCallback->sigset(SIGUSR2, SIG_IGN);
    // std::signal returns the handler it replaces, so this one call reads and resets.
    EXPECT_EQ(std::signal(SIGUSR2, SIG_DFL), &testHandler);
}

TEST_F(RmanCallback, SigignoreIgnores)
{
    std::signal(SIGUSR2, testHandler);
    QEL_CountedPointer<QEL_RmanCallback> pcCallback(new QEL_RmanCallback(nullptr));
    pcCallback->sigignore(SIGUSR2);
    EXPECT_EQ(std::signal(SIGUSR2, SIG_DFL), SIG_IGN);
}

TEST_F(RmanCallback, RefusesPasswordsAndQuestions)
{
    QEL_CountedPointer<QEL_RmanCallback> pcCallback(new QEL_RmanCallback(nullptr));
    EXPECT_FALSE(pcCallback->confirmContinue());
    try {
        pcCallback->getPassword(QEL_WString(u"SERVER"), QEL_WString(u"NODE"));
        FAIL() << "no exception";
    } catch (const QEL_IllegalAccessException& exception) {
        EXPECT_NE(cattest::text(exception.getMessage()).find("VQM9201E"), std::string::npos);
    }
}

}  // namespace
