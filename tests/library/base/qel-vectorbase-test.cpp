/*
 * Checks the vector container together with its iterator: contents after an operation, refused
 * arguments, the moments at which elements are constructed and destroyed, and the changes that
 * make an iterator invalid. Tables of lambdas drive the operations, and byPosition and byIteration
 * read the contents back as plain strings. Two ideas run through the tests. A slot may exist
 * without a constructed element, which comes into being on first access. An iterator is tied to
 * the state of the vector when it moves, so that a later change from elsewhere is noticed.
 */
#include "library/base/qel-vectorbase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "library/base/container-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-set.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-vector.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;
using StringVector = QEL_Vector<QEL_CString>;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

// Starts empty with an increment of 5, the number on which the growth cases build: five values
// fill the first step and a sixth needs more room. The values are appended, so the slots from 0 to
// size - 1 all hold constructed elements.
StringVector makeVector(const std::vector<std::string>& values)
{
    StringVector vector(0, 5);
    for (const std::string& v : values) {
        vector.append(QEL_CString(v.c_str()));
    }
    return vector;
}

std::vector<std::string> byPosition(const StringVector& vector)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < vector.size(); ++i) {
        out.push_back(str(vector.get(i)));
    }
    return out;
}

// A new iterator stands outside the elements, before the first one or behind the last according to
// forward, so it takes one move before current may be called. The loop ends at the first move that
// leaves the elements.
std::vector<std::string> byIteration(const QEL_Collection<QEL_CString>& c, bool forward = true)
{
    std::vector<std::string> out;
    QEL_UnsafeCollectionIterator<QEL_CString> it(c, forward);
    while (forward ? it.next() : it.previous()) {
        out.push_back(str(it.current()));
    }
    return out;
}

std::string yesNo(bool b)
{
    return b ? "true" : "false";
}

// --- main operations -------------------------------------------------------

struct OperationCase {
    const char* name;
    std::vector<std::string> initial;
    std::function<std::string(StringVector&)> operation;
    std::string answer;
    std::vector<std::string> expected;
};

void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.name;
}

class VectorOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(VectorOperations, ChangeTheContentsAsTold)
{
    const OperationCase& c = GetParam();
    // Each case gets its own vector, and the operation runs before the contents are compared. The
    // two readings have to agree: one goes by index and the other through the collection
    // interface.
    StringVector vector = makeVector(c.initial);
    EXPECT_EQ(c.operation(vector), c.answer);
    EXPECT_EQ(byPosition(vector), c.expected);
    EXPECT_EQ(byIteration(vector), c.expected);
    EXPECT_EQ(vector.isEmpty(), c.expected.empty());
    if (!c.expected.empty()) {
        EXPECT_EQ(str(vector.getFirst()), c.expected.front());
        EXPECT_EQ(str(vector.getLast()), c.expected.back());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VectorOperations,
    ::testing::Values(
        OperationCase{"AppendGrowsPastTheIncrement",
                      {"a", "b", "c", "d", "e"},
                      [](StringVector& v) {
                          v.append("f");
                          return std::string();
                      },
                      "",
                      {"a", "b", "c", "d", "e", "f"}},
        OperationCase{"InsertAtFront",
                      {"b", "c"},
                      [](StringVector& v) {
                          v.insert(0, "a");
                          return std::string();
                      },
                      "",
                      {"a", "b", "c"}},
        OperationCase{"InsertInTheMiddle",
                      {"a", "c"},
                      [](StringVector& v) {
                          v.insert(1, "b");
                          return std::string();
                      },
                      "",
                      {"a", "b", "c"}},
        OperationCase{"InsertWhenFull",
                      {"a", "b", "c", "d", "e"},
                      [](StringVector& v) {
                          // Five values have filled the increment, so this insert has to enlarge
                          // the array and shift c, d and e in the same call.
                          v.insert(2, "x");
                          return std::string();
                      },
                      "",
                      {"a", "b", "x", "c", "d", "e"}},
        OperationCase{"InsertAtSizeAppends",
                      {"a"},
                      [](StringVector& v) {
                          v.insert(1, "b");
                          return std::string();
                      },
                      "",
                      {"a", "b"}},
        OperationCase{"RemoveFirstEqual",
                      {"a", "b", "a"},
                      [](StringVector& v) { return yesNo(v.remove("a")); },
                      "true",
                      {"b", "a"}},
        OperationCase{"RemoveAbsent", {"a"}, [](StringVector& v) { return yesNo(v.remove("x")); }, "false", {"a"}},
        OperationCase{
            "RemoveAtFront", {"a", "b", "c"}, [](StringVector& v) { return str(v.removeAt(0)); }, "a", {"b", "c"}},
        OperationCase{
            "RemoveAtLast", {"a", "b", "c"}, [](StringVector& v) { return str(v.removeAt(2)); }, "c", {"a", "b"}},
        OperationCase{"IndexOf",
                      {"a", "b", "b"},
                      [](StringVector& v) { return std::to_string(v.indexOf("b")); },
                      "1",
                      {"a", "b", "b"}},
        OperationCase{"Contains", {"a"}, [](StringVector& v) { return yesNo(v.contains("x")); }, "false", {"a"}},
        OperationCase{"Clear",
                      {"a", "b"},
                      [](StringVector& v) {
                          v.clear();
                          return std::string();
                      },
                      "",
                      {}},
        OperationCase{"RemoveAll",
                      {"a", "b"},
                      [](StringVector& v) {
                          v.removeAll();
                          return std::string();
                      },
                      "",
                      {}},
        OperationCase{"RemoveAllThenSetSizeBringsTheValuesBack",
                      {"a", "b"},
                      [](StringVector& v) {
                          // removeAll sets the size to 0 but leaves the elements in their slots,
                          // so setSize(2) uncovers a and b again. Code that must really get rid of
                          // the values needs clear.
                          v.removeAll();
                          v.setSize(2);
                          return std::string();
                      },
                      "",
                      {"a", "b"}},
        OperationCase{"RemoveAllThenAppendAssignsOverKeptValues",
                      {"a", "b"},
                      [](StringVector& v) {
                          // The slot at position 0 still holds a, and append assigns c to it in
                          // place; b stays behind the new size of 1, out of reach of both
                          // readings.
                          v.removeAll();
                          v.append("c");
                          return std::string();
                      },
                      "",
                      {"c"}},
        OperationCase{"ClearThenSetSizeGivesDefaults",
                      {"a", "b"},
                      [](StringVector& v) {
                          // After clear the slots hold nothing, so the two that setSize adds are
                          // constructed when read and come out as empty strings.
                          v.clear();
                          v.setSize(2);
                          return std::string();
                      },
                      "",
                      {"", ""}},
        OperationCase{"SetSizeSmaller",
                      {"a", "b", "c"},
                      [](StringVector& v) {
                          v.setSize(1);
                          return std::string();
                      },
                      "",
                      {"a"}},
        OperationCase{"AssignFromAList",
                      {"x"},
                      [](StringVector& v) {
                          QEL_List<QEL_CString> list;
                          list.append("a");
                          list.append("b");
                          v.assign(list);
                          return std::string();
                      },
                      "",
                      {"a", "b"}},
        OperationCase{"SelfAssignmentKeepsTheContents",
                      {"a", "b"},
                      [](StringVector& v) {
                          // Both forms have to cope with source and target being the same object:
                          // emptying the target first would lose the very values to be copied.
                          v = v;
                          v.assign(v);
                          return std::string();
                      },
                      "",
                      {"a", "b"}},
        OperationCase{"WritableGet",
                      {"a", "b"},
                      [](StringVector& v) {
                          // get and getLast return references into the vector. Position 1 is also
                          // the last one, so x is written first and then extended to xy.
                          v.get(1) = "x";
                          v.getLast() += "y";
                          return std::string();
                      },
                      "",
                      {"a", "xy"}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

// --- refusals ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void()> operation;
    // Passed to expectRaise as the source expected of the exception, which tells a refusal by the
    // vector from one by a list.
    const char* source;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class VectorRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(VectorRefusals, RaiseIllegalAccess)
{
    expectRaise(GetParam().operation, Kind::IllegalAccess, GetParam().source);
}

// Built on the first call, which comes from a running test and not from the registration of the
// cases. The cases can share it because the calls they make on it are refused, so it still has its
// two elements and 2 remains the first index out of range.
StringVector& shared()
{
    static StringVector vector = makeVector({"a", "b"});
    return vector;
}

// The cases stand on the borders of what is allowed: elements are at 0 to size - 1, insert also
// takes the size itself, a size may be 0 but not negative, and the increment has to be at least 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorRefusals,
    ::testing::Values(RefusalCase{"NegativeSize", [] { StringVector v(-1, 5); }, "qel-vectorbase"},
                      RefusalCase{"ZeroIncrement", [] { StringVector v(0, 0); }, "qel-vectorbase"},
                      RefusalCase{"ZeroIncrementFromACollection", [] { StringVector v(shared(), 0); },
                                  "qel-vectorbase"},
                      RefusalCase{"GetBelowZero", [] { shared().get(-1); }, "qel-vectorbase"},
                      RefusalCase{"GetAtSize", [] { shared().get(2); }, "qel-vectorbase"},
                      RefusalCase{"GetFirstOfEmpty", [] { makeVector({}).getFirst(); }, "qel-vectorbase"},
                      RefusalCase{"GetLastOfEmpty", [] { makeVector({}).getLast(); }, "qel-vectorbase"},
                      RefusalCase{"InsertBeyondSize", [] { makeVector({"a"}).insert(2, "x"); }, "qel-vectorbase"},
                      RefusalCase{"InsertBelowZero", [] { makeVector({"a"}).insert(-1, "x"); }, "qel-vectorbase"},
                      RefusalCase{"RemoveAtSize", [] { makeVector({"a"}).removeAt(1); }, "qel-vectorbase"},
                      RefusalCase{"RemoveAtOfEmpty", [] { makeVector({}).removeAt(0); }, "qel-vectorbase"},
                      RefusalCase{"IsConstructedAtSize", [] { shared().isConstructed(2); }, "qel-vectorbase"},
                      RefusalCase{"NegativeSetSize", [] { makeVector({"a"}).setSize(-1); }, "qel-vectorbase"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(VectorRefusals, LeaveTheVectorUnchanged)
{
    StringVector vector = makeVector({"a", "b"});
    // The size is 2, so 3 is beyond the append position and removal at 2 is beyond the last
    // element. Both checks must come before anything moves.
    expectRaise([&] { vector.insert(3, "x"); }, Kind::IllegalAccess);
    expectRaise([&] { vector.removeAt(2); }, Kind::IllegalAccess);
    EXPECT_EQ(byPosition(vector), (std::vector<std::string>{"a", "b"}));
}

// --- lazily constructed elements ------------------------------------------------

TEST(VectorElements, AreConstructedOnFirstTouch)
{
    StringVector vector(3, 5);
    EXPECT_EQ(vector.size(), 3);
    EXPECT_FALSE(vector.isEmpty());
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(vector.isConstructed(i)) << i;
    }
    EXPECT_EQ(vector.indexOf(""), -1) << "untouched elements equal nothing";
    EXPECT_FALSE(vector.remove(""));
    EXPECT_FALSE(vector.isConstructed(1)) << "searching constructs nothing";
    // The cast selects the const get, which constructs the element on demand even though the
    // vector is const. Slot 1 then equals the empty string while slot 0 is still passed over, so
    // the later search answers 1 and not 0.
    EXPECT_EQ(str(static_cast<const StringVector&>(vector).get(1)), "");
    EXPECT_TRUE(vector.isConstructed(1));
    EXPECT_FALSE(vector.isConstructed(0));
    EXPECT_EQ(vector.indexOf(""), 1);
}

TEST(VectorElements, ARemovedSlotIsParkedUnconstructedBehindTheElements)
{
    StringVector vector = makeVector({"a", "b", "c"});
    EXPECT_EQ(str(vector.removeAt(0)), "a");
    EXPECT_EQ(byPosition(vector), (std::vector<std::string>{"b", "c"}));
    // Removing a moved b and c down and put the emptied slot last. setSize(3) brings that slot
    // back into view: position 2 has no element, whereas position 1 still holds c.
    vector.setSize(3);
    EXPECT_FALSE(vector.isConstructed(2));
    EXPECT_TRUE(vector.isConstructed(1));
}

TEST(VectorElements, ReferencesStayValidWhenTheArrayGrows)
{
    StringVector vector = makeVector({"a"});
    // The address is taken before 300 appends, many times the increment of 5. Enlarging the array
    // must not relocate the elements themselves, since callers may hold references from get.
    const QEL_CString* pFirst = &vector.get(0);
    for (int i = 0; i < 300; ++i) {
        vector.append("x");
    }
    EXPECT_EQ(&vector.get(0), pFirst);
    EXPECT_EQ(str(*pFirst), "a");
}

// Counts live objects and constructions separately. Copy assignment leaves both counters alone,
// which is how a test can tell a value assigned over a kept element from one newly constructed.
struct Counted {
    static int sLive;
    static int sConstructed;
    int value;
    Counted() : value(0) { ++sLive, ++sConstructed; }
    Counted(int v) : value(v) { ++sLive, ++sConstructed; }
    Counted(const Counted& other) : value(other.value) { ++sLive, ++sConstructed; }
    Counted& operator=(const Counted& other) = default;
    ~Counted() { --sLive; }
    bool operator==(const Counted& other) const { return value == other.value; }
};
int Counted::sLive = 0;
int Counted::sConstructed = 0;

TEST(VectorElements, ValuesAreKeptByRemoveAllAndDestroyedByClear)
{
    Counted::sLive = 0;
    {
        QEL_Vector<Counted> vector(0, 5);
        vector.append(Counted(1));
        vector.append(Counted(2));
        vector.append(Counted(3));
        // Each argument is a temporary that dies at the end of its statement, so the three left
        // are those held by the vector.
        EXPECT_EQ(Counted::sLive, 3);
        vector.removeAt(1);
        EXPECT_EQ(Counted::sLive, 2) << "removeAt destroys the value it drops";
        vector.removeAll();
        EXPECT_EQ(Counted::sLive, 2) << "removeAll keeps the values for reuse";
        // With the constructions reset, the next append can be judged alone: two elements are
        // still in their slots and the first one is reused.
        Counted::sConstructed = 0;
        vector.append(Counted(4));
        EXPECT_EQ(Counted::sConstructed, 1) << "only the argument was constructed; the kept value was assigned";
        vector.clear();
        EXPECT_EQ(Counted::sLive, 0);
        // Two slots, but only the one that get touches receives an element, so one object is live.
        // The destructor at the end of the block takes the count down to 0.
        vector.setSize(2);
        vector.get(0);
        EXPECT_EQ(Counted::sLive, 1);
    }
    EXPECT_EQ(Counted::sLive, 0);
}

TEST(VectorElements, AVectorOfListsRefusesToCompareTouchedElements)
{
    QEL_Vector<QEL_List<QEL_CString>> vector(2, 5);
    const QEL_List<QEL_CString> probe;
    EXPECT_EQ(vector.indexOf(probe), -1) << "nothing touched, nothing compared";
    // get constructs the list before it is filled. From here on the search has an element to
    // compare, and the comparison of lists raises instead of answering.
    vector.get(0).append("a");
    expectRaise([&] { vector.indexOf(probe); }, Kind::IllegalAccess, "qel-list");
    expectRaise([&] { vector.contains(probe); }, Kind::IllegalAccess, "qel-list");
    expectRaise([&] { vector.remove(probe); }, Kind::IllegalAccess, "qel-list");
    QEL_Vector<QEL_Set<int>> sets(1, 5);
    sets.get(0);
    expectRaise([&] { sets.indexOf(QEL_Set<int>()); }, Kind::IllegalAccess, "qel-listbase");
}

TEST(VectorElements, ListElementsAreCopiedWithTheVector)
{
    QEL_Vector<QEL_List<QEL_CString>> vector(1, 5);
    vector.get(0).append("a");
    // The copy constructor must copy the lists themselves. If the two vectors shared one, the b
    // appended to the copy would turn up in the original too.
    QEL_Vector<QEL_List<QEL_CString>> copy(vector);
    copy.get(0).append("b");
    EXPECT_EQ(byIteration(vector.get(0)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(byIteration(copy.get(0)), (std::vector<std::string>{"a", "b"}));
}

// --- every change counts ------------------------------------------------------

struct CountCase {
    const char* name;
    std::function<void(StringVector&)> change;
    bool invalidates;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class VectorModificationCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(VectorModificationCount, EveryChangeInvalidatesIterators)
{
    const CountCase& c = GetParam();
    StringVector vector = makeVector({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(vector, true);
    // The iterator has to move before the change, because that move ties it to the present state
    // of the vector.
    ASSERT_TRUE(it.next());
    c.change(vector);
    EXPECT_EQ(it.isValid(), !c.invalidates);
    if (c.invalidates) {
        expectRaise([&] { it.next(); }, Kind::IllegalAccess, "qel-vectorbase");
        expectRaise([&] { it.previous(); }, Kind::IllegalAccess, "qel-vectorbase");
        expectRaise([&] { it.current(); }, Kind::IllegalAccess, "qel-vectorbase");
        expectRaise([&] { it.remove(); }, Kind::IllegalAccess, "qel-vectorbase");
    } else {
        expectRaise([&] { it.next(); }, Kind::None);
    }
}

// setSize(3) on three elements counts as a change even though the size stays the same. Removing an
// absent value, writing through a reference and assigning the vector to itself leave iterators
// valid, since the elements keep their number and places.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorModificationCount,
    ::testing::Values(CountCase{"Append", [](StringVector& v) { v.append("d"); }, true},
                      CountCase{"Insert", [](StringVector& v) { v.insert(0, "x"); }, true},
                      CountCase{"InsertAtTheEnd", [](StringVector& v) { v.insert(3, "x"); }, true},
                      CountCase{"Assign", [](StringVector& v) { v.assign(makeVector({"x"})); }, true},
                      CountCase{"ClearOfEmpty",
                                [](StringVector& v) {
                                    v.clear();
                                    v.clear();
                                },
                                true},
                      CountCase{"RemoveAll", [](StringVector& v) { v.removeAll(); }, true},
                      CountCase{"SetSize", [](StringVector& v) { v.setSize(3); }, true},
                      CountCase{"RemoveAt", [](StringVector& v) { v.removeAt(2); }, true},
                      CountCase{"RemoveOfPresentValue", [](StringVector& v) { v.remove("c"); }, true},
                      CountCase{"RemoveOfAbsentValue", [](StringVector& v) { v.remove("x"); }, false},
                      CountCase{"WriteThroughGet", [](StringVector& v) { v.get(1) = "x"; }, false},
                      CountCase{"SelfAssignment", [](StringVector& v) { v = v; }, false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// --- the vector iterator --------------------------------------------------------

TEST(VectorIterator, PositionIsNotHeldAtTheEnds)
{
    // Positions run past the ends: with two elements the four calls of next reach 0, 1, 2 and 3,
    // and the last two return false. The first previous goes back to 2, still outside, and the
    // second to 1, which is b.
    StringVector vector = makeVector({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(vector, true);
    EXPECT_TRUE(it.next());
    EXPECT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.previous()) << "position 2 is still past the end";
    ASSERT_TRUE(it.previous());
    EXPECT_EQ(str(it.current()), "b");
}

TEST(VectorIterator, OwnRemoveKeepsTheNextElement)
{
    StringVector vector = makeVector({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> other(vector, true);
    ASSERT_TRUE(other.next());
    QEL_UnsafeCollectionIterator<QEL_CString> it(vector, true);
    ASSERT_TRUE(it.next());
    // The iterator accepts its own removal and keeps its place, so that the next move lands on b,
    // which has moved down to position 0. The other iterator is still tied to the state before the
    // removal and must refuse.
    it.remove();
    EXPECT_TRUE(it.isValid());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.current()), "b");
    EXPECT_EQ(byPosition(vector), (std::vector<std::string>{"b", "c"}));
    expectRaise([&] { other.next(); }, Kind::IllegalAccess, "qel-vectorbase");
}

TEST(VectorIterator, CurrentOutsideTheElementsIsIllegalAccess)
{
    StringVector vector = makeVector({"a"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(vector, true);
    expectRaise([&] { it.current(); }, Kind::IllegalAccess, "qel-vectorbase");
    expectRaise([&] { it.remove(); }, Kind::IllegalAccess, "qel-vectorbase");
    ASSERT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    expectRaise([&] { it.current(); }, Kind::IllegalAccess, "qel-vectorbase");
}

TEST(VectorIterator, ResetToTheEndWalksBackwards)
{
    const StringVector vector = makeVector({"a", "b", "c"});
    EXPECT_EQ(byIteration(vector, false), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(VectorIterator, AResetBindsToTheStateAtTheNextMove)
{
    StringVector vector = makeVector({"a"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(vector, true);
    ASSERT_TRUE(it.next());
    // This append makes the iterator invalid. reset frees it from the old state, and it takes on
    // the new one only at the next move, so the append of c after the reset does no harm.
    vector.append("b");
    it.reset(true);
    vector.append("c");
    std::vector<std::string> seen;
    while (it.next()) {
        seen.push_back(str(it.current()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(VectorIterator, ReadsUntouchedElementsAsDefaults)
{
    StringVector vector(2, 5);
    // Reading through an iterator constructs the elements just as get does, which is why slot 0 is
    // constructed afterwards.
    EXPECT_EQ(byIteration(vector), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(vector.isConstructed(0));
}

}  // namespace
