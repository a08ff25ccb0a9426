// A closed queue's exception built from a reason held by its thrower.

#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-queueclosedexception.h"
#include "library/base/qel-sourcename.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

class QueueClosedReasonTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because the expectations below read message
    // texts.
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_F(QueueClosedReasonTest, HeldReasonIsClonedAndGivesTheText)
{
    // Both holders are const and outlive the loop, so one reason can serve two rows: the exception
    // has to clone it and cannot take it over.
    const QEL_OnlyPointer<QEL_Exception> pReason(new QEL_IllegalStateException(
        QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(7), "aborted")));
    const QEL_OnlyPointer<QEL_Exception> pNoReason;
    struct Case {
        const char* name;
        const QEL_OnlyPointer<QEL_Exception>* pReason;
        bool byMessage;
        const char* textStart;
    };
    // With a reason, the text comes from the reason and starts with VQM9211E in both rows; without
    // one it comes from the exception itself, 9218 when built from a position and 9213 when built
    // from the given message.
    const Case cases[] = {
        {"reason, own position", &pReason, false, "VQM9211E"},
        {"reason, own message", &pReason, true, "VQM9211E"},
        {"no reason, own position", &pNoReason, false, "VQM9218E"},
        {"no reason, own message", &pNoReason, true, "VQM9213E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QEL_QueueClosedException closed =
            c.byMessage ? QEL_QueueClosedException(*c.pReason, QEL_MsgString(9213, "VQM9213E", "queue", int32_t(1)))
                        : QEL_QueueClosedException(*c.pReason, __FILE__, __LINE__);
        // A backward search from position 0 can match only at the very start, so this is a prefix
        // test.
        EXPECT_EQ(cattest::text(closed.getMessage()).rfind(c.textStart, 0), 0u) << cattest::text(closed.getMessage());
        EXPECT_EQ(closed.getMsgString().getNumber(), c.byMessage ? 9213 : 9218) << "the number stays its own";
        if (c.pReason->get() != nullptr) {
            ASSERT_NE(closed.getReason(), nullptr);
            EXPECT_NE(closed.getReason(), c.pReason->get()) << "a clone is kept";
            // The copy takes the reason out of its source although the source is passed as const,
            // so the checks on closed.getReason() above have to come before this line.
            const QEL_QueueClosedException copy(closed);
            EXPECT_EQ(closed.getReason(), nullptr) << "copying moves the reason";
            EXPECT_NE(copy.getReason(), nullptr);
        } else {
            EXPECT_EQ(closed.getReason(), nullptr);
        }
    }
    EXPECT_NE(pReason.get(), nullptr) << "the thrower keeps its reason";
}

}  // namespace
