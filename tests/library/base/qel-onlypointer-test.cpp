// Sole-owner pointers: assignment from a pointer and from another holder,
// empty access, and the deletion procedure with failing destructors.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "tests/library/base/pointer-test-support.h"
#include "tests/library/thread/trace-test-support.h"

namespace {

using ptrtest::Tracked;
using Pointer = QEL_OnlyPointer<Tracked>;

// The base fixture supplies installHandler, which the tests with failing destructors use to choose
// the handler's answer.
class OnlyPointerTest : public ptrtest::PointerTest {};

TEST_F(OnlyPointerTest, DestructionDeletesTheObject)
{
    int deleted = 0;
    {
        Pointer pObject(new Tracked(&deleted));
    }
    {
        // An empty holder has nothing to delete at the end of its scope, so the count stays at the
        // 1 from the block before.
        Pointer pEmpty;
    }
    EXPECT_EQ(deleted, 1);
}

TEST_F(OnlyPointerTest, AssigningItsOwnObjectIsRefusedAndKeepsIt)
{
    int deleted = 0;
    Tracked* pBody = new Tracked(&deleted);
    Pointer pObject(pBody);
    try {
        // Replacing an object deletes the old one; here old and new are the same, so going ahead
        // would leave the holder pointing at a deleted object.
        pObject = pBody;
        // ADD_FAILURE does not leave the test, so the checks after the catch still run.
        ADD_FAILURE() << "no exception";
    } catch (const QEL_IllegalStateException& e) {
        const std::string text = cattest::text(e.getMsgString());
        EXPECT_EQ(e.getMsgString().getNumber(), 9211);
        EXPECT_NE(text.find("qel-onlypointer"), std::string::npos) << text;
        EXPECT_NE(text.find("pBody == mpBody"), std::string::npos) << text;
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(pObject.get(), pBody);
}

TEST_F(OnlyPointerTest, AssigningAPointer)
{
    struct Case {
        const char* name;
        bool fullBefore;
        bool newObject;
        // Expected deletions of the object held before the assignment, not of the new one.
        int deleted;
        bool emptyAfter;
    };
    const Case cases[] = {
        {"null to a full holder", true, false, 1, true},
        {"null to an empty holder", false, false, 0, true},
        {"new object to a full holder", true, true, 1, false},
        {"new object to an empty holder", false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        int deletedNew = 0;
        Pointer pHolder(c.fullBefore ? new Tracked(&deleted) : nullptr);
        Tracked* pNew = c.newObject ? new Tracked(&deletedNew) : nullptr;
        pHolder = pNew;
        // Checked while pHolder is still in scope, because its destructor deletes the new object
        // at the end of each pass. For "new object to a full holder" the old object counts 1 and
        // the new one 0 at this point.
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(deletedNew, 0);
        EXPECT_EQ(pHolder.get() == nullptr, c.emptyAfter);
    }
}

TEST_F(OnlyPointerTest, OldObjectIsDeletedWhenTheHolderHoldsTheNewOne)
{
    Tracked* pNew = new Tracked;
    Pointer pHolder(new Tracked);
    Tracked* pSeen = nullptr;
    // Runs while the old object is being deleted and records what the holder contains at that
    // moment. Seeing pNew proves the order: store the new pointer first, then delete the old
    // object, so code called from a destructor never meets a dying object through the holder.
    pHolder->mOnDelete = [&] { pSeen = pHolder.get(); };
    pHolder = pNew;
    EXPECT_EQ(pSeen, pNew);
}

TEST_F(OnlyPointerTest, TransferLeavesTheSourceEmpty)
{
    int deletedTarget = 0;
    int deletedSource = 0;
    Pointer pTarget(new Tracked(&deletedTarget));
    Tracked* pMoving = new Tracked(&deletedSource);
    Pointer pSource(pMoving);
    // Despite the copy syntax this is a transfer: the source is changed and ends up empty, so the
    // object keeps a single owner.
    pTarget = pSource;
    EXPECT_EQ(deletedTarget, 1);
    EXPECT_EQ(deletedSource, 0);
    EXPECT_EQ(pSource.get(), nullptr);
    EXPECT_EQ(pTarget.get(), pMoving);

    // Assigning a holder to itself is a no-op, unlike assigning the raw pointer it already holds,
    // which throws.
    pTarget = pTarget;
    EXPECT_EQ(pTarget.get(), pMoving) << "self-transfer changes nothing";

    Pointer pMoved(std::move(pTarget));
    EXPECT_EQ(pTarget.get(), nullptr);
    EXPECT_EQ(pMoved.get(), pMoving);
    // release gives up ownership without deleting, so the test has to delete the object itself
    // below, and only then does deletedSource reach 1.
    EXPECT_EQ(pMoved.release(), pMoving);
    EXPECT_EQ(pMoved.get(), nullptr);
    delete pMoving;
    EXPECT_EQ(deletedSource, 1);
}

TEST_F(OnlyPointerTest, TransferOfTheSameObjectFromASecondHolderIsRefused)
{
    // Two holders of one object are a fault of their user; the target keeps
    // the object and the source lets go of it, so it is deleted once.
    int deleted = 0;
    Tracked* pBody = new Tracked(&deleted);
    Pointer pTarget(pBody);
    Pointer pSource(pBody);
    EXPECT_THROW(pTarget = pSource, QEL_IllegalStateException);
    EXPECT_EQ(pSource.get(), nullptr);
    EXPECT_EQ(pTarget.get(), pBody);
}

TEST_F(OnlyPointerTest, EmptyHolderRaisesNullPointerAndStaysEmpty)
{
    ptrtest::expectEmptyAccessRaises(Pointer(), "qel-onlypointer");
}

TEST_F(OnlyPointerTest, DeletionProcedureWithFailingDestructor)
{
    struct Case {
        const char* name;
        bool handlerAnswer;
        bool byAssignment;
        // Whether the exception reaches the caller. The handler's answer decides this for
        // assignment only; from the holder's destructor nothing escapes, even when the handler
        // says rethrow.
        bool raised;
    };
    const Case cases[] = {
        {"assignment, handler says rethrow", true, true, true},
        {"assignment, handler says swallow", false, true, false},
        {"destructor, handler says rethrow", true, false, false},
        {"destructor, handler says swallow", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Points to the count of handler calls, read after the holder is gone; each pass expects
        // exactly one call, made for the one failing object.
        int* pAsked = installHandler(c.handlerAnswer);
        int deleted = 0;
        int deletedNew = 0;
        bool raised = false;
        try {
            Pointer pHolder(new Tracked(&deleted, true));
            if (c.byAssignment) {
                Tracked* pNew = new Tracked(&deletedNew);
                // The inner try is needed because pHolder no longer exists in the outer catch. It
                // checks the holder first and then passes the exception on.
                try {
                    pHolder = pNew;
                } catch (...) {
                    EXPECT_EQ(pHolder.get(), pNew) << "the holder keeps the new object";
                    throw;
                }
            }
        } catch (const QEL_IllegalStateException& e) {
            raised = true;
            EXPECT_EQ(e.getMsgString().getNumber(), 9202);
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(deleted, 1);
        // The new object goes away with the holder, whether its scope ends normally or by
        // unwinding from the failed assignment, so nothing leaks in either case.
        EXPECT_EQ(deletedNew, c.byAssignment ? 1 : 0);
        EXPECT_EQ(*pAsked, 1);
    }
}

TEST_F(OnlyPointerTest, FailingDestructorIsTracedAtTheHolder)
{
    installHandler(false);
    // Capture has to start before the holder is destroyed, and the inner block ends before the
    // text is read. The handler swallows the exception, so the trace is where the failure can
    // still be seen.
    tracetest::TraceCapture capture(0x400);
    {
        Pointer pHolder(new Tracked(nullptr, true));
    }
    const std::string lines = capture.text();
    EXPECT_NE(lines.find("qel-onlypointer"), std::string::npos) << lines;
    EXPECT_NE(lines.find("QEL_CSTR(e.getMessage())=VQM9202E"), std::string::npos) << lines;
}

}  // namespace
