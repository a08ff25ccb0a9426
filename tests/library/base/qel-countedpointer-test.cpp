// Counted pointers: the counted assignment, locking weak references, the
// deletion procedure with failing destructors, equality and hashing.

#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-weakreference.h"
#include "tests/library/base/pointer-test-support.h"
#include "tests/library/thread/trace-test-support.h"

namespace {

using ptrtest::Tracked;
using Pointer = QEL_CountedPointer<Tracked>;

class CountedPointerTest : public ptrtest::PointerTest {};

TEST_F(CountedPointerTest, AssignmentsThatChangeNoCount)
{
    Pointer pcObject(new Tracked);
    Pointer pcEmpty;
    // Self-assignment has to keep the count at 1. Giving up the old reference before taking the
    // new one would drop it to 0 and delete the object while it is still being assigned.
    pcObject = pcObject;
    pcObject = pcObject.get();
    pcEmpty = nullptr;
    pcEmpty = pcEmpty;
    EXPECT_EQ(pcObject->getReferenceCount(), 1);
    EXPECT_EQ(pcEmpty.get(), nullptr);
}

TEST_F(CountedPointerTest, AssignmentMovesOneReferenceFromOldToNew)
{
    int deleted = 0;
    Pointer pcOld(new Tracked(&deleted));
    Pointer pcOther(pcOld);
    Pointer pcNew(new Tracked(&deleted));
    // The old object goes from 2 references to 1 and the new one from 1 to 2. Since pcOld still
    // holds the old object, nothing may be deleted here.
    pcOther = pcNew;
    EXPECT_EQ(pcOld->getReferenceCount(), 1);
    EXPECT_EQ(pcNew->getReferenceCount(), 2);
    EXPECT_EQ(deleted, 0);
}

TEST_F(CountedPointerTest, LastHolderDeletesTheOldObjectAfterTakingTheNew)
{
    int deleted = 0;
    Pointer pcNew(new Tracked(&deleted));
    Pointer pcHolder(new Tracked(&deleted));
    // A value that no count can have, so the check below also fails if the callback never ran.
    int newCountDuringDelete = -1;
    Tracked* pNewSeenDuringDelete = nullptr;
    // Runs while the old object is being deleted. It reads pcNew and pcHolder by reference, which
    // works because both are still alive when the assignment triggers the deletion.
    pcHolder->mOnDelete = [&] {
        newCountDuringDelete = pcNew->getReferenceCount();
        pNewSeenDuringDelete = pcHolder.get();
    };
    pcHolder = pcNew;
    EXPECT_EQ(deleted, 1);
    // Two references, pcNew and pcHolder, are already counted when the old object dies. Together
    // with the pointer check below, this pins the order: take the new object, switch the holder,
    // then release the old one.
    EXPECT_EQ(newCountDuringDelete, 2);
    EXPECT_EQ(pNewSeenDuringDelete, pcNew.get());
}

TEST_F(CountedPointerTest, CopyAndDestructionCount)
{
    int deleted = 0;
    {
        Pointer pcFirst(new Tracked(&deleted));
        {
            Pointer pcSecond(pcFirst);
            EXPECT_EQ(pcFirst->getReferenceCount(), 2);
        }
        EXPECT_EQ(pcFirst->getReferenceCount(), 1);
    }
    EXPECT_EQ(deleted, 1);
}

TEST_F(CountedPointerTest, WeakReferencesNeverChangeTheStrongCount)
{
    Pointer pcObject(new Tracked);
    {
        QEL_WeakReference weak = pcObject->getWeakReference();
        QEL_WeakReference copy(weak);
        QEL_WeakReference other;
        other = copy;
        other = other;
        EXPECT_EQ(pcObject->getReferenceCount(), 1);
    }
    EXPECT_EQ(pcObject->getReferenceCount(), 1);
}

TEST_F(CountedPointerTest, WeakReferenceLocksWhileTheObjectLivesAndToNullAfter)
{
    QEL_WeakReference weak;
    EXPECT_EQ(Pointer(weak).get(), nullptr) << "an empty weak reference";
    Pointer pcObject(new Tracked);
    weak = pcObject->getWeakReference();
    {
        // Locking adds a strong reference, so the count is 2 until this scope ends. The scope must
        // close before pcObject is cleared, or pcLocked would keep the object alive and the last
        // check would fail.
        const Pointer pcLocked = weak;
        EXPECT_EQ(pcLocked.get(), pcObject.get());
        EXPECT_EQ(pcObject->getReferenceCount(), 2);
    }
    EXPECT_EQ(pcObject->getReferenceCount(), 1);
    pcObject = nullptr;
    EXPECT_EQ(Pointer(weak).get(), nullptr);
}

TEST_F(CountedPointerTest, EmptyHolderRaisesNullPointerAndStaysEmpty)
{
    ptrtest::expectEmptyAccessRaises(Pointer(), "qel-countedpointer");
}

TEST_F(CountedPointerTest, EqualityAndHashFollowTheAddress)
{
    Pointer pcObject(new Tracked);
    const Pointer pcSame(pcObject);
    const Pointer pcOther(new Tracked);
    EXPECT_TRUE(pcObject == pcSame);
    EXPECT_FALSE(pcObject == pcOther);
    EXPECT_TRUE(Pointer() == Pointer());
    EXPECT_EQ(pcObject.hash(), pcSame.hash());
    EXPECT_EQ(Pointer().hash(), 0u);
    const uint64_t address = reinterpret_cast<uintptr_t>(pcObject.get());
    // The expected hash folds the address onto itself and keeps the low 32 bits. Address
    // 0x12345678 gives 0x12345678 ^ 0x1234 = 0x1234444C, and a null address gives 0, as checked
    // above.
    EXPECT_EQ(pcObject.hash(), static_cast<uint32_t>(address ^ (address >> 16)));
    EXPECT_EQ(Pointer::hash(pcObject), pcObject.hash()) << "the class as its own hash policy";
}

// A held object whose destructor fails: the holder is left as it was going
// to be, and only the handler decides whether an assignment raises again.
// Destructors of holders never do.
TEST_F(CountedPointerTest, DeletionProcedureWithFailingDestructor)
{
    struct Case {
        const char* name;
        bool handlerAnswer;
        bool byAssignment;
        // True only when both the handler says rethrow and the deletion came from an assignment,
        // which is the first row alone.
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
        int* pAsked = installHandler(c.handlerAnswer);
        int deleted = 0;
        Pointer pcNew(new Tracked);
        bool raised = false;
        try {
            // The holder lives inside the try block so that both routes are covered: the
            // assignment deletes the failing object at once, while in the destructor cases the end
            // of the block does.
            Pointer pcHolder(new Tracked(&deleted, true));
            if (c.byAssignment) {
                pcHolder = pcNew;
                EXPECT_EQ(pcHolder.get(), pcNew.get());
            }
        } catch (const QEL_IllegalStateException& e) {
            raised = true;
            EXPECT_EQ(e.getMsgString().getNumber(), 9202) << "the caught exception, unchanged";
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(*pAsked, 1);
        // Back to 1 even when the assignment raised: pcHolder had already taken its reference to
        // pcNew and gave it back during unwinding.
        EXPECT_EQ(pcNew->getReferenceCount(), 1);
    }
}

TEST_F(CountedPointerTest, FailingDestructorIsTracedOnlyUnderTheApplicationMask)
{
    struct Case {
        uint32_t flags;
        bool traced;
    };
    for (const Case& c : {Case{0x400, true}, Case{0x1, false}}) {
        SCOPED_TRACE(c.flags);
        installHandler(false);
        // The capture must exist before the holder is destroyed, because the trace lines are
        // written during that deletion.
        tracetest::TraceCapture capture(c.flags);
        {
            Pointer pcHolder(new Tracked(nullptr, true));
        }
        const std::string lines = capture.text();
        // Comparing "found" with the expected flag checks both directions, so under the 0x1 mask
        // the lines must be absent.
        EXPECT_EQ(lines.find("qel-countedpointer") != std::string::npos, c.traced) << lines;
        EXPECT_EQ(lines.find("QEL_CSTR(e.getMessage())=VQM9202E") != std::string::npos, c.traced) << lines;
        EXPECT_EQ(lines.find("QEL_CSTR(e.getStackTrace())=") != std::string::npos, c.traced) << lines;
    }
}

}  // namespace
