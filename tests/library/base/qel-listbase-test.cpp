/*
 * Runs the linked list and the set and pointer list related to it through their operations, and
 * compares contents, answers and raised errors with what is expected. Table-driven tests build a
 * StringList from plain strings, apply one operation and read the result back as strings, by
 * position and by iterator. A second theme is the modification counter: the list counts removals,
 * an iterator takes a snapshot of that count at its first move, and a later mismatch makes it
 * refuse to work. The remaining tests cover value lifetimes, failing copies, comparison by content
 * and replacement of equal elements in a set.
 */
#include "library/base/qel-listbase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/container-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-ptrlist.h"
#include "library/base/qel-set.h"
#include "library/base/qel-unsafecollectioniterator.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;
using StringList = QEL_List<QEL_CString>;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

using ctrtest::makeList;

// The list read through positional access and, separately, through an
// iterator, so both the links and the size are checked.
std::vector<std::string> byPosition(const QEL_Collection<QEL_CString>& list)
{
    // Each get is an independent lookup by index, so this reads a correct result only if size and
    // positions agree with each other.
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.size(); ++i) {
        out.push_back(str(list.get(i)));
    }
    return out;
}

// The flag chooses both the end at which the iterator starts and the direction of the walk. A new
// iterator stands outside the elements, so the first move lands on the first element, or on the
// last when walking backwards, and an empty list gives an empty result.
std::vector<std::string> byIteration(const QEL_Collection<QEL_CString>& list, bool forward = true)
{
    std::vector<std::string> out;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, forward);
    while (forward ? it.next() : it.previous()) {
        out.push_back(str(it.current()));
    }
    return out;
}

std::vector<std::string> reversed(std::vector<std::string> values)
{
    return std::vector<std::string>(values.rbegin(), values.rend());
}

// --- main operations -----------------------------------------------------

struct OperationCase {
    const char* name;
    std::vector<std::string> initial;
    // Turning each answer into text lets calls that return nothing, a bool, an index or an element
    // share one table; operations without an answer give an empty string.
    std::function<std::string(StringList&)> operation;  // answers what the call answered
    std::string answer;
    std::vector<std::string> expected;
};

void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListOperations : public ::testing::TestWithParam<OperationCase> {};

// Reading the list in three ways finds damage that one way would miss: a removal that repairs only
// the forward links passes the forward walk but fails the backward one. The first and last
// elements are read only when some are expected, because on an empty list those calls raise.
TEST_P(ListOperations, ChangeTheContentsAsTold)
{
    const OperationCase& c = GetParam();
    StringList list = makeList(c.initial);
    EXPECT_EQ(c.operation(list), c.answer);
    EXPECT_EQ(byPosition(list), c.expected);
    EXPECT_EQ(byIteration(list), c.expected);
    EXPECT_EQ(byIteration(list, false), reversed(c.expected)) << "backward links";
    EXPECT_EQ(list.size(), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(list.isEmpty(), c.expected.empty());
    if (!c.expected.empty()) {
        EXPECT_EQ(str(list.getFirst()), c.expected.front());
        EXPECT_EQ(str(list.getLast()), c.expected.back());
    }
}

std::string yesNo(bool b)
{
    return b ? "true" : "false";
}

// Inserting is allowed at positions 0 to size, where size means append, while removeAt and get
// take 0 to size - 1. The cases touch the front, the middle, the back and the only element, since
// each of these changes different links. Removal by value takes just the first equal element:
// {"a", "b", "a"} without "a" becomes {"b", "a"}. An absent value answers false or -1 and is no
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListOperations,
    ::testing::Values(
        OperationCase{"AppendToEmpty", {}, [](StringList& l) { l.append("a"); return std::string(); }, "", {"a"}},
        OperationCase{"AppendBehindLast", {"a", "b"}, [](StringList& l) { l.append("c"); return std::string(); },
                      "", {"a", "b", "c"}},
        OperationCase{"AddAnswersTrue", {"a"}, [](StringList& l) { return yesNo(l.add("a")); }, "true", {"a", "a"}},
        OperationCase{"InsertAtFront", {"b", "c"}, [](StringList& l) { l.insert(0, "a"); return std::string(); },
                      "", {"a", "b", "c"}},
        OperationCase{"InsertInTheMiddle", {"a", "c", "d"},
                      [](StringList& l) { l.insert(1, "b"); return std::string(); }, "", {"a", "b", "c", "d"}},
        OperationCase{"InsertBeforeLast", {"a", "b", "d"},
                      [](StringList& l) { l.insert(2, "c"); return std::string(); }, "", {"a", "b", "c", "d"}},
        OperationCase{"InsertAtSizeAppends", {"a"}, [](StringList& l) { l.insert(1, "b"); return std::string(); },
                      "", {"a", "b"}},
        OperationCase{"InsertIntoEmptyAppends", {}, [](StringList& l) { l.insert(0, "a"); return std::string(); },
                      "", {"a"}},
        OperationCase{"RemoveFirstEqual", {"a", "b", "a"}, [](StringList& l) { return yesNo(l.remove("a")); },
                      "true", {"b", "a"}},
        OperationCase{"RemoveLast", {"a", "b", "c"}, [](StringList& l) { return yesNo(l.remove("c")); }, "true",
                      {"a", "b"}},
        OperationCase{"RemoveMiddle", {"a", "b", "c"}, [](StringList& l) { return yesNo(l.remove("b")); }, "true",
                      {"a", "c"}},
        OperationCase{"RemoveOnly", {"a"}, [](StringList& l) { return yesNo(l.remove("a")); }, "true", {}},
        OperationCase{"RemoveAbsent", {"a", "b"}, [](StringList& l) { return yesNo(l.remove("x")); }, "false",
                      {"a", "b"}},
        OperationCase{"RemoveFromEmpty", {}, [](StringList& l) { return yesNo(l.remove("x")); }, "false", {}},
        OperationCase{"RemoveAtFront", {"a", "b", "c"}, [](StringList& l) { return str(l.removeAt(0)); }, "a",
                      {"b", "c"}},
        OperationCase{"RemoveAtBack", {"a", "b", "c", "d", "e"}, [](StringList& l) { return str(l.removeAt(3)); },
                      "d", {"a", "b", "c", "e"}},
        OperationCase{"RemoveAtLast", {"a", "b", "c"}, [](StringList& l) { return str(l.removeAt(2)); }, "c",
                      {"a", "b"}},
        OperationCase{"RemoveAtOnly", {"a"}, [](StringList& l) { return str(l.removeAt(0)); }, "a", {}},
        OperationCase{"Clear", {"a", "b", "c"}, [](StringList& l) { l.clear(); return std::string(); }, "", {}},
        OperationCase{"RemoveAllClears", {"a", "b"}, [](StringList& l) { l.removeAll(); return std::string(); },
                      "", {}},
        OperationCase{"ClearThenAppendReusesTheList", {"a", "b"},
                      [](StringList& l) { l.clear(); l.append("c"); return std::string(); }, "", {"c"}},
        OperationCase{"GetFromTheFront", {"a", "b", "c", "d", "e"}, [](StringList& l) { return str(l.get(2)); },
                      "c", {"a", "b", "c", "d", "e"}},
        OperationCase{"GetFromTheBack", {"a", "b", "c", "d", "e"}, [](StringList& l) { return str(l.get(3)); },
                      "d", {"a", "b", "c", "d", "e"}},
        OperationCase{"GetLastPosition", {"a", "b", "c", "d"}, [](StringList& l) { return str(l.get(3)); }, "d",
                      {"a", "b", "c", "d"}},
        OperationCase{"IndexOfFirstEqual", {"a", "b", "b"},
                      [](StringList& l) { return std::to_string(l.indexOf("b")); }, "1", {"a", "b", "b"}},
        OperationCase{"IndexOfAbsent", {"a"}, [](StringList& l) { return std::to_string(l.indexOf("x")); }, "-1",
                      {"a"}},
        OperationCase{"IndexOfOnEmpty", {}, [](StringList& l) { return std::to_string(l.indexOf("x")); }, "-1",
                      {}},
        OperationCase{"Contains", {"a", "b"}, [](StringList& l) { return yesNo(l.contains("b")); }, "true",
                      {"a", "b"}},
        OperationCase{"WritableGetChangesInPlace", {"a", "b"},
                      [](StringList& l) { l.get(1) = "x"; l.getFirst() = "y"; return std::string(); }, "",
                      {"y", "x"}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

// --- refusals ------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> initial;
    std::function<void(StringList&)> operation;
    // The name of the source that must be reported as raising the error, which tells a refusal by
    // the list base from one by a derived class.
    const char* source;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The contents are compared again after the refusal, so an operation has to check its position
// before it changes any link.
TEST_P(ListRefusals, RaiseIllegalAccessAndLeaveTheListAlone)
{
    const RefusalCase& c = GetParam();
    StringList list = makeList(c.initial);
    expectRaise([&] { c.operation(list); }, Kind::IllegalAccess, c.source);
    EXPECT_EQ(byIteration(list), c.initial);
}

// Both sides of each range are tried: -1 and size for get and removeAt, -1 and size + 1 for
// insert. The cast to a const list selects the read-only overload of getLast, which has to refuse
// on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRefusals,
    ::testing::Values(RefusalCase{"GetFirstOfEmpty", {}, [](StringList& l) { l.getFirst(); }, "qel-listbase"},
                      RefusalCase{"GetLastOfEmpty", {}, [](StringList& l) { l.getLast(); }, "qel-listbase"},
                      RefusalCase{"ReadOnlyGetLastOfEmpty",
                                  {},
                                  [](StringList& l) { static_cast<const StringList&>(l).getLast(); },
                                  "qel-listbase"},
                      RefusalCase{"GetZeroOfEmpty", {}, [](StringList& l) { l.get(0); }, "qel-listbase"},
                      RefusalCase{"GetBelowZero", {"a"}, [](StringList& l) { l.get(-1); }, "qel-listbase"},
                      RefusalCase{"GetAtSize", {"a", "b"}, [](StringList& l) { l.get(2); }, "qel-listbase"},
                      RefusalCase{"RemoveAtOfEmpty", {}, [](StringList& l) { l.removeAt(0); }, "qel-listbase"},
                      RefusalCase{"RemoveAtSize", {"a"}, [](StringList& l) { l.removeAt(1); }, "qel-listbase"},
                      RefusalCase{"RemoveAtBelowZero", {"a"}, [](StringList& l) { l.removeAt(-1); }, "qel-listbase"},
                      RefusalCase{"InsertBeyondSize", {"a"}, [](StringList& l) { l.insert(2, "x"); }, "qel-listbase"},
                      RefusalCase{"InsertBelowZero", {"a"}, [](StringList& l) { l.insert(-1, "x"); }, "qel-listbase"},
                      RefusalCase{"ListsDoNotCompareEvenWhenEmpty",
                                  {},
                                  [](StringList& l) {
                                      // Comparison with == is refused even for two empty lists,
                                      // which would trivially be equal; content is compared with
                                      // equals instead.
                                      const StringList other;
                                      (void)(l == other);
                                  },
                                  "qel-list"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// --- what the modification counter counts --------------------------------

// A list iterator that has moved fails on its next move exactly when the list
// counted a removal behind it; additions leave it valid.
struct CountCase {
    const char* name;
    std::function<void(StringList&)> change;
    bool invalidates;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListModificationCount : public ::testing::TestWithParam<CountCase> {};

// The iterator must move once before the change, because only then does it hold a snapshot that
// can become outdated. It stands on "a", and none of the changes that leave it valid touches that
// element.
TEST_P(ListModificationCount, OnlyRemovalsInvalidateIterators)
{
    const CountCase& c = GetParam();
    StringList list = makeList({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    c.change(list);
    EXPECT_EQ(it.isValid(), !c.invalidates);
    if (c.invalidates) {
        // Once outdated, the iterator refuses reading and removing as well as moving, even though
        // the element it stands on may still be in the list.
        expectRaise([&] { it.next(); }, Kind::IllegalAccess, "qel-listbase");
        expectRaise([&] { it.previous(); }, Kind::IllegalAccess, "qel-listbase");
        expectRaise([&] { it.current(); }, Kind::IllegalAccess, "qel-listbase");
        expectRaise([&] { it.remove(); }, Kind::IllegalAccess, "qel-listbase");
        // A reset discards the old snapshot, so the iterator is usable again without being
        // constructed anew.
        it.reset(true);
        EXPECT_TRUE(it.isValid()) << "a reset binds the iterator to the list's state at its next move";
        expectRaise([&] { it.next(); }, Kind::None);
    } else {
        // The iterator is tied to an element and not to an index: after an insert at the front,
        // "a" has moved from position 0 to 1 and is still current.
        EXPECT_EQ(str(it.current()), "a");
        expectRaise([&] { it.next(); }, Kind::None);
    }
}

// What counts is whether an element really was removed, not which call was made. Removing "x"
// finds nothing and counts nothing; removing "c" invalidates the iterator although it stands on
// "a". Assigning another list drops the old elements and therefore counts, while assigning the
// list to itself does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListModificationCount,
    ::testing::Values(CountCase{"Append", [](StringList& l) { l.append("d"); }, false},
                      CountCase{"Add", [](StringList& l) { l.add("d"); }, false},
                      CountCase{"InsertAtFront", [](StringList& l) { l.insert(0, "x"); }, false},
                      CountCase{"InsertInTheMiddle", [](StringList& l) { l.insert(2, "x"); }, false},
                      CountCase{"WriteThroughGet", [](StringList& l) { l.get(1) = "x"; }, false},
                      CountCase{"RemoveOfAbsentValue", [](StringList& l) { l.remove("x"); }, false},
                      CountCase{"RemoveOfPresentValue", [](StringList& l) { l.remove("c"); }, true},
                      CountCase{"RemoveAt", [](StringList& l) { l.removeAt(2); }, true},
                      CountCase{"ClearOfNonEmpty", [](StringList& l) { l.clear(); }, true},
                      CountCase{"AssignOfNonEmpty", [](StringList& l) { l.assign(makeList({"x"})); }, true},
                      CountCase{"SelfAssignment", [](StringList& l) { l = l; }, false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(ListModificationCount, ClearOfAnEmptyListCountsNothing)
{
    StringList list;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    // This first move takes the snapshot and leaves the iterator at the end; without it the
    // validity check below would say nothing about clear.
    EXPECT_FALSE(it.next());
    list.clear();
    EXPECT_TRUE(it.isValid());
    list.append("a");
    EXPECT_TRUE(it.previous()) << "an iterator at the end comes back to an appended element";
    EXPECT_EQ(str(it.current()), "a");
}

// --- the list iterator ---------------------------------------------------

TEST(ListIterator, OnAnEmptyListNothingIsCurrent)
{
    StringList list;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.previous());
    // Having no current element is reported differently from being outdated: reading raises
    // NullPointer and removing raises IllegalState. The cast below reaches the const overload of
    // current, which must behave the same.
    expectRaise([&] { it.current(); }, Kind::NullPointer, "qel-listbase");
    expectRaise([&] { static_cast<const QEL_CollectionIterator<QEL_CString>&>(it).current(); }, Kind::NullPointer,
                "qel-listbase");
    expectRaise([&] { it.remove(); }, Kind::IllegalState, "qel-listbase");
}

// Moving back from the start is not counted up: after two failed calls a single next() still
// reaches the first element.
TEST(ListIterator, PreviousOfANewIteratorStaysBeforeTheFirst)
{
    StringList list = makeList({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    EXPECT_FALSE(it.previous());
    EXPECT_FALSE(it.previous());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.current()), "a");
}

// The end is a single place too, so failed moves past it need no matching number of previous()
// calls.
TEST(ListIterator, StaysAtTheEndAndOnePreviousBringsBackTheLast)
{
    StringList list = makeList({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    ASSERT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next());
    ASSERT_TRUE(it.previous());
    EXPECT_EQ(str(it.current()), "b");
}

TEST(ListIterator, AdvanceMovesLikeNext)
{
    StringList list = makeList({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.advance());
    ASSERT_TRUE(it.advance());
    EXPECT_EQ(str(it.current()), "b");
    EXPECT_FALSE(it.advance());
}

TEST(ListIterator, OwnRemoveKeepsItValidAndOnTheNextElement)
{
    StringList list = makeList({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    ASSERT_TRUE(it.next());
    // After removing "b" the iterator must not already have "c" as its current element, or the
    // following next() would skip it. This is what lets a loop call next() and remove() in turn.
    it.remove();
    EXPECT_TRUE(it.isValid());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.current()), "c");
    EXPECT_EQ(byIteration(list), (std::vector<std::string>{"a", "c"}));
}

// Each round removes the first element, which puts the iterator back before the new first one, so
// the loop sees all three values and ends on an empty list. The append afterwards shows that the
// emptied list can take elements again.
TEST(ListIterator, RemovingEveryElementWhileWalking)
{
    StringList list = makeList({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    std::vector<std::string> seen;
    while (it.next()) {
        seen.push_back(str(it.current()));
        it.remove();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(list.isEmpty());
    expectRaise([&] { list.getFirst(); }, Kind::IllegalAccess, "qel-listbase");
    list.append("d");
    EXPECT_EQ(byIteration(list), (std::vector<std::string>{"d"}));
}

TEST(ListIterator, RemovingTheLastWhileWalkingBackwards)
{
    StringList list = makeList({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, false);
    ASSERT_TRUE(it.previous());
    // Removal steps the iterator back to the preceding element, here "b". In a backward walk the
    // next previous() therefore goes on to "a" and "b" is passed over, unlike in a forward walk,
    // where no element is missed.
    it.remove();
    ASSERT_TRUE(it.previous()) << "the iterator stood on b after removing c";
    EXPECT_EQ(str(it.current()), "a");
    EXPECT_EQ(str(list.getLast()), "b");
    // Appending now has to link "d" behind "b", which shows that the removal also moved the end of
    // the list.
    list.append("d");
    EXPECT_EQ(byIteration(list), (std::vector<std::string>{"a", "b", "d"}));
}

TEST(ListIterator, RemovingTheOnlyElementLeavesItBeforeTheFirst)
{
    StringList list = makeList({"a"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    it.remove();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(it.next());
}

// Three iterators on one list show the three states: the one that removes stays usable, the one
// that had moved becomes outdated, and the one that had not moved is unaffected because it has no
// snapshot yet.
TEST(ListIterator, ARemovalThroughOneIteratorFailsTheOther)
{
    StringList list = makeList({"a", "b", "c"});
    QEL_UnsafeCollectionIterator<QEL_CString> first(list, true);
    QEL_UnsafeCollectionIterator<QEL_CString> second(list, true);
    QEL_UnsafeCollectionIterator<QEL_CString> unmoved(list, true);
    ASSERT_TRUE(first.next());
    ASSERT_TRUE(second.next());
    first.remove();
    EXPECT_FALSE(second.isValid());
    expectRaise([&] { second.next(); }, Kind::IllegalAccess, "qel-listbase");
    second.reset(true);
    EXPECT_EQ(second.next() ? str(second.current()) : "", "b") << "after reset it walks the shortened list";
    EXPECT_TRUE(unmoved.next()) << "an iterator that had not moved takes its snapshot now";
    EXPECT_EQ(str(unmoved.current()), "b");
}

// The end is not fixed when the walk starts, so an element appended during it is visited as well.
TEST(ListIterator, SeesElementsAppendedBehindIt)
{
    StringList list = makeList({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    list.append("c");
    std::vector<std::string> rest;
    while (it.next()) {
        rest.push_back(str(it.current()));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(it.isValid());
}

TEST(ListIterator, CurrentBeforeTheFirstMoveComparesTheUntakenSnapshot)
{
    StringList list = makeList({"a", "b"});
    // This removal makes the list's count differ from that of an iterator without a snapshot.
    // Reading before the first move then raises IllegalAccess, not the NullPointer seen on a list
    // that never had a removal, while isValid still answers true.
    list.removeAt(0);
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    expectRaise([&] { it.current(); }, Kind::IllegalAccess, "qel-listbase");
    EXPECT_TRUE(it.isValid()) << "still fresh";
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.current()), "b");
}

TEST(ListIterator, ResetToTheEndWalksBackwards)
{
    StringList list = makeList({"a", "b", "c"});
    EXPECT_EQ(byIteration(list, false), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(ListIterator, CurrentWritesIntoTheList)
{
    StringList list = makeList({"a", "b"});
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    ASSERT_TRUE(it.next());
    it.current() = "x";
    EXPECT_EQ(byPosition(list), (std::vector<std::string>{"x", "b"}));
}

// --- storage ----------------------------------------------------------------

TEST(ListStorage, ReferencesStayValidWhileTheElementStays)
{
    StringList list = makeList({"a", "b"});
    const QEL_CString* pFirst = &list.getFirst();
    const QEL_CString* pLast = &list.get(1);
    // After the loop the list is "a", 200 times "y", "b", 200 times "x". Removing every "y" brings
    // "b" back to position 1, and both addresses must be the same as before: elements are not
    // moved when others are added or removed around them.
    for (int i = 0; i < 200; ++i) {
        list.append("x");
        list.insert(1, "y");
    }
    while (list.remove("y")) {
    }
    EXPECT_EQ(&list.getFirst(), pFirst);
    EXPECT_EQ(&list.get(1), pLast);
    EXPECT_EQ(str(*pLast), "b");
}

// Counts live values, so destruction by clear, removal and the destructor
// can be checked (and the sanitizer sees a double destruction).
struct Tracked {
    static int sLive;
    static int sCopiesUntilFailure;  // below 0: copies never fail
    int value;

    Tracked() : value(0) { ++sLive; }
    Tracked(int v) : value(v) { ++sLive; }
    // Declaring this constructor suppresses the implicit move operations, so appending a temporary
    // also counts as a copy. The count comes before the increment of sLive because an object whose
    // constructor throws is never destroyed and would otherwise stay counted.
    Tracked(const Tracked& other) : value(other.value)
    {
        countCopy();
        ++sLive;
    }
    Tracked& operator=(const Tracked& other)
    {
        // Counting first means that a refused assignment leaves the old value in place.
        countCopy();
        value = other.value;
        return *this;
    }
    ~Tracked() { --sLive; }
    bool operator==(const Tracked& other) const { return value == other.value; }

    static void countCopy()
    {
        // The countdown stops at 0 and stays there, so with a start value of 2 two copies succeed
        // and each later one throws until the field is set again.
        if (sCopiesUntilFailure == 0) {
            throw std::runtime_error("copy refused");
        }
        if (sCopiesUntilFailure > 0) {
            --sCopiesUntilFailure;
        }
    }
};
int Tracked::sLive = 0;
int Tracked::sCopiesUntilFailure = -1;

class TrackedValues : public ::testing::Test {
protected:
    // The counters are static and outlive a test, so each test starts from known values whatever
    // the one before left behind.
    void SetUp() override
    {
        Tracked::sLive = 0;
        Tracked::sCopiesUntilFailure = -1;
    }
    void TearDown() override { Tracked::sCopiesUntilFailure = -1; }
};

std::vector<int> valuesOf(const QEL_Collection<Tracked>& c)
{
    std::vector<int> out;
    QEL_UnsafeCollectionIterator<Tracked> it(c, true);
    while (it.next()) {
        out.push_back(it.current().value);
    }
    return out;
}

TEST_F(TrackedValues, EveryValueIsDestroyedOnce)
{
    {
        QEL_List<Tracked> list;
        for (int i = 0; i < 5; ++i) {
            list.append(Tracked(i));
        }
        // Five live values for five elements: the temporaries are gone, and the list keeps no
        // additional value of its own, for instance in a marker node.
        EXPECT_EQ(Tracked::sLive, 5);
        list.remove(Tracked(1));
        // The removed value is returned as an object that lives until the end of this statement,
        // so the count on the next line is 5 - 2 = 3.
        EXPECT_EQ(list.removeAt(0).value, 0);
        EXPECT_EQ(Tracked::sLive, 3);
        list.clear();
        EXPECT_EQ(Tracked::sLive, 0);
        list.append(Tracked(7));
        list.append(Tracked(8));
    }
    EXPECT_EQ(Tracked::sLive, 0) << "the destructor destroys what is left";
}

TEST_F(TrackedValues, AFailedCopyLeavesTheListUnchanged)
{
    QEL_List<Tracked> list;
    list.append(Tracked(1));
    list.append(Tracked(2));
    // From here the first copy throws. Tracked(3) is built from an int and needs no copy, so the
    // failure happens inside append and insert.
    Tracked::sCopiesUntilFailure = 0;
    EXPECT_THROW(list.append(Tracked(3)), std::runtime_error);
    EXPECT_THROW(list.insert(0, Tracked(3)), std::runtime_error);
    Tracked::sCopiesUntilFailure = -1;
    EXPECT_EQ(valuesOf(list), (std::vector<int>{1, 2}));
    // A further append shows that the end of the list survived the failed attempts, which reading
    // alone might not reveal.
    list.append(Tracked(3));
    EXPECT_EQ(valuesOf(list), (std::vector<int>{1, 2, 3}));
}

TEST_F(TrackedValues, AFailedAssignLeavesTheListEmpty)
{
    QEL_List<Tracked> source;
    for (int i = 0; i < 4; ++i) {
        source.append(Tracked(i));
    }
    QEL_List<Tracked> target;
    target.append(Tracked(9));
    // Two of the four copies succeed and the third throws. The target then holds neither its old 9
    // nor the copied 0 and 1: a failed assign empties it instead of restoring it or leaving a
    // part.
    Tracked::sCopiesUntilFailure = 2;
    EXPECT_THROW(target.assign(source), std::runtime_error);
    Tracked::sCopiesUntilFailure = -1;
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(valuesOf(source), (std::vector<int>{0, 1, 2, 3}));
}

// --- copy, assignment, comparison ------------------------------------------

TEST(ListCopy, CopiesAndAssignmentsTakeTheElementsInOrder)
{
    const StringList source = makeList({"a", "b", "c"});
    StringList copy(source);
    EXPECT_EQ(byIteration(copy), (std::vector<std::string>{"a", "b", "c"}));
    StringList target = makeList({"x"});
    target = source;
    EXPECT_EQ(byIteration(target), (std::vector<std::string>{"a", "b", "c"}));
    copy.append("d");
    EXPECT_EQ(source.size(), 3) << "copies share nothing";
}

// Both ways of assigning need to notice that source and target are the same list; clearing the
// target before reading the source would lose all elements.
TEST(ListCopy, AssigningAListToItselfKeepsItsContents)
{
    StringList list = makeList({"a", "b"});
    list = list;
    list.assign(list);
    EXPECT_EQ(byIteration(list), (std::vector<std::string>{"a", "b"}));
}

struct CompareCase {
    const char* name;
    std::vector<std::string> mine;
    std::vector<std::string> other;
    bool containsAll;
    bool equals;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListComparison : public ::testing::TestWithParam<CompareCase> {};

// Equality is asked in both directions because it must not depend on which list is on the left,
// whereas containsAll is one-sided.
TEST_P(ListComparison, IgnoresOrderSizeAndRepetition)
{
    const CompareCase& c = GetParam();
    const StringList mine = makeList(c.mine);
    const StringList other = makeList(c.other);
    EXPECT_EQ(mine.containsAll(other), c.containsAll);
    EXPECT_EQ(mine.equals(other), c.equals);
    EXPECT_EQ(other.equals(mine), c.equals);
}

// {"a", "a", "b"} equals {"b", "a"} although the sizes are 3 and 2, since each value of one occurs
// in the other. An empty other list is contained in {"a"}, but the two are not equal, because "a"
// is missing from the empty one.
INSTANTIATE_TEST_SUITE_P(Cases, ListComparison,
                         ::testing::Values(CompareCase{"RepeatedAndReordered", {"a", "a", "b"}, {"b", "a"}, true, true},
                                           CompareCase{"BothEmpty", {}, {}, true, true},
                                           CompareCase{"OtherEmpty", {"a"}, {}, true, false},
                                           CompareCase{"OtherHasMore", {"a"}, {"a", "b"}, false, false},
                                           CompareCase{"Disjoint", {"a"}, {"b"}, false, false}),
                         [](const ::testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

// A collection that keeps the interface's default createIterator.
class NoIterator : public StringList {
public:
    // The empty pointer stands for a collection that cannot be walked, although its elements are
    // still there for positional access.
    QEL_OnlyPointer<QEL_CollectionIterator<QEL_CString>> createIterator() const override { return {}; }
};

TEST(ListComparison, AnOtherWithoutIteratorRaisesNullPointer)
{
    const StringList list = makeList({"a"});
    NoIterator other;
    expectRaise([&] { list.containsAll(other); }, Kind::NullPointer, "qel-onlypointer");
    expectRaise([&] { list.equals(other); }, Kind::NullPointer, "qel-onlypointer");
    // The target has already lost "x" when the missing iterator is noticed, so a refused assign
    // leaves it empty, just as a failed copy does.
    StringList target = makeList({"x"});
    expectRaise([&] { target.assign(other); }, Kind::NullPointer, "qel-onlypointer");
    EXPECT_TRUE(target.isEmpty());
}

// --- sets ---------------------------------------------------------------------

// A key/value record equal by key, as the pairs of a hash set are.
struct KeyValue {
    std::string key;
    int value = 0;
    // Leaving the value out of the comparison makes a replacement visible: {"a", 1} and {"a", 9}
    // are equal, yet can be told apart when rendered.
    bool operator==(const KeyValue& other) const { return key == other.key; }
};

std::vector<std::string> render(const QEL_Collection<KeyValue>& set)
{
    std::vector<std::string> out;
    QEL_UnsafeCollectionIterator<KeyValue> it(set, true);
    while (it.next()) {
        out.push_back(it.current().key + "=" + std::to_string(it.current().value));
    }
    return out;
}

TEST(Set, AnEqualElementIsReplacedInPlace)
{
    QEL_Set<KeyValue> set;
    set.append({"a", 1});
    set.append({"b", 2});
    QEL_UnsafeCollectionIterator<KeyValue> it(set, true);
    ASSERT_TRUE(it.next());
    // Adding answers true for a replacement as well, so the answer does not tell whether the set
    // grew; the size does.
    EXPECT_TRUE(set.add({"a", 9}));
    EXPECT_EQ(render(set), (std::vector<std::string>{"a=9", "b=2"}));
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(it.isValid()) << "a replacement is no removal";
    set.append({"c", 3});
    EXPECT_EQ(render(set), (std::vector<std::string>{"a=9", "b=2", "c=3"}));
}

// Position 0 is valid for a list of one element and is refused all the same: a set rejects
// positional changes as such, whatever the index.
TEST(Set, PositionsAreRefused)
{
    QEL_Set<KeyValue> set;
    set.append({"a", 1});
    expectRaise([&] { set.insert(0, {"x", 0}); }, Kind::IllegalAccess, "qel-set");
    expectRaise([&] { set.insert(5, {"x", 0}); }, Kind::IllegalAccess, "qel-set");
    expectRaise([&] { set.removeAt(0); }, Kind::IllegalAccess, "qel-set");
    EXPECT_EQ(render(set), (std::vector<std::string>{"a=1"}));
}

TEST(Set, SetsDoNotCompare)
{
    const QEL_Set<KeyValue> a;
    const QEL_Set<KeyValue> b;
    expectRaise([&] { (void)(a == b); }, Kind::IllegalAccess, "qel-listbase");
}

TEST(Set, ABuiltSetKeepsTheSourceUnmergedButAssignMerges)
{
    QEL_List<KeyValue> source;
    source.append({"a", 1});
    source.append({"a", 2});
    source.append({"b", 3});
    // Construction takes the elements over without comparing them, so both "a" entries remain. The
    // assign below adds them one by one with the set's rule, and the later {"a", 2} replaces {"a",
    // 1} at the first position.
    const QEL_Set<KeyValue> built(source);
    EXPECT_EQ(render(built), (std::vector<std::string>{"a=1", "a=2", "b=3"}));
    QEL_Set<KeyValue> assigned;
    assigned.assign(source);
    EXPECT_EQ(render(assigned), (std::vector<std::string>{"a=2", "b=3"}));
}

// --- pointer lists ----------------------------------------------------------

TEST(PtrList, FindsElementsByThePointedValue)
{
    QEL_CString a("a");
    QEL_CString b("b");
    QEL_CString otherB("b");
    QEL_PtrList<QEL_CString*> list;
    list.append(&a);
    list.append(&b);
    list.append(nullptr);
    EXPECT_EQ(list.indexOf(&otherB), 1);
    EXPECT_TRUE(list.contains(&otherB));
    EXPECT_EQ(list.indexOf(nullptr), 2);
    EXPECT_TRUE(list.remove(&otherB));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.get(0), &a);
    EXPECT_EQ(str(b), "b") << "the list does not own the objects";
}

}  // namespace
