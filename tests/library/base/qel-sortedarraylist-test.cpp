/*
 * Checks lists that keep their elements in two orders: a chain of linked nodes and an index of
 * positions over the same nodes. get and removeAt count along the index, while getFirst, getLast
 * and indexOf follow the links. In the sorted list a change only marks the index as out of date;
 * the next access by position rebuilds and sorts it, and creating an iterator also brings the
 * links into that order. Several tests therefore count the sorts, or make one fail, to pin down
 * when sorting happens.
 */
#include "library/base/qel-sortedarraylist.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/block-sort-test-sorters.h"
#include "library/base/container-test-support.h"
#include "library/base/qel-arraylist.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/trace-test-support.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;
using sorttest::AscendingTextSort;
using sorttest::TextList;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

template <class L>
void fill(L& list, const std::vector<std::string>& values)
{
    for (const std::string& v : values) {
        list.append(QEL_CString(v.c_str()));
    }
}

// Reads through get, so on a sorted list whose index is out of date the first call here sets off
// the sort.
template <class L>
std::vector<std::string> byPosition(L& list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.size(); ++i) {
        out.push_back(str(list.get(i)));
    }
    return out;
}

// Reads through an iterator, whose creation relinks a sorted list even though the list is passed
// as const. The iterator starts before the first element, so next() has to succeed before
// current() is read.
std::vector<std::string> byIteration(const QEL_Collection<QEL_CString>& list)
{
    std::vector<std::string> out;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    while (it.next()) {
        out.push_back(str(it.current()));
    }
    return out;
}

QEL_OnlyPointer<TextList::SortAlgorithm> ascending()
{
    return QEL_OnlyPointer<TextList::SortAlgorithm>(new AscendingTextSort);
}

using Strings = std::vector<std::string>;

// --- array lists ---------------------------------------------------------------------

TEST(ArrayList, PositionsFollowEveryChange)
{
    QEL_ArrayList<QEL_CString> list;
    fill(list, {"a", "b", "c"});
    EXPECT_EQ(str(list.get(1)), "b");
    // Inserting at 0 moves the others up, giving x, a, b, c, so position 1 changes from b to a.
    list.insert(0, "x");
    EXPECT_EQ(str(list.get(1)), "a");
    list.remove("a");
    EXPECT_EQ(byPosition(list), (Strings{"x", "b", "c"}));
    list.removeAt(0);
    list.append("d");
    EXPECT_EQ(byPosition(list), (Strings{"b", "c", "d"}));
    list.get(0) = "y";
    EXPECT_EQ(str(list.getFirst()), "y") << "the index designates the list's own nodes";
    list.clear();
    expectRaise([&] { list.get(0); }, Kind::IllegalAccess, "qel-arraylistbase");
}

TEST(ArrayList, PositionsOutsideTheElementsAreRefused)
{
    QEL_ArrayList<QEL_CString> list;
    expectRaise([&] { list.get(0); }, Kind::IllegalAccess, "qel-arraylistbase");
    fill(list, {"a", "b", "c"});
    // Three elements have positions 0 to 2, so the size itself is the first position refused.
    expectRaise([&] { list.get(3); }, Kind::IllegalAccess, "qel-arraylistbase");
    // The cast selects the const overload of get, which has to make the same check, here below the
    // range.
    expectRaise([&] { static_cast<const QEL_ArrayList<QEL_CString>&>(list).get(-1); }, Kind::IllegalAccess,
                "qel-arraylistbase");
}

TEST(ArrayList, IsBuiltFromACollectionInItsOrder)
{
    QEL_List<QEL_CString> source;
    fill(source, {"c", "a"});
    const QEL_ArrayList<QEL_CString> list(source);
    EXPECT_EQ(byPosition(list), (Strings{"c", "a"}));
    QEL_ArrayList<QEL_CString> copy(list);
    // Assigning a list to itself must not empty it before its elements are read.
    copy = copy;
    EXPECT_EQ(byPosition(copy), (Strings{"c", "a"}));
}

// --- sorted array lists ------------------------------------------------------------

TEST(SortedArrayList, PositionsAreSortedAtOnceTheLinksAtTheNextIterator)
{
    TextList list;
    list.setSortAlgorithm(ascending());
    fill(list, {"c", "a", "b"});
    // This get sorts the index alone. The links still run c, a, b, so indexOf("c") is 0 until an
    // iterator is created, and 2 after that.
    EXPECT_EQ(str(list.get(0)), "a");
    EXPECT_EQ(str(list.getFirst()), "c") << "linked order is still the order of addition";
    EXPECT_EQ(str(list.getLast()), "b");
    EXPECT_EQ(list.indexOf("c"), 0);
    EXPECT_EQ(byIteration(list), (Strings{"a", "b", "c"}));
    EXPECT_EQ(str(list.getFirst()), "a");
    EXPECT_EQ(str(list.getLast()), "c");
    EXPECT_EQ(list.indexOf("c"), 2);
    // The new element joins the links at the end and puts the index out of date again; the next
    // get then places it first, as "0" sorts before the letters.
    list.append("0");
    EXPECT_EQ(byPosition(list), (Strings{"0", "a", "b", "c"}));
    EXPECT_EQ(byIteration(list), (Strings{"0", "a", "b", "c"}));
}

TEST(SortedArrayList, WithoutAlgorithmKeepsTheOrderOfAddition)
{
    TextList list;
    fill(list, {"c", "a", "b"});
    EXPECT_EQ(byPosition(list), (Strings{"c", "a", "b"}));
    EXPECT_EQ(byIteration(list), (Strings{"c", "a", "b"}));
    TextList empty;
    EXPECT_EQ(byIteration(empty), Strings{});
}

TEST(SortedArrayList, SortsOnlyWhenTheOrderIsNeededAfterAChange)
{
    // The algorithm keeps a pointer to this counter, so the counter is declared before the list
    // and outlives it.
    int sorts = 0;
    TextList list;
    list.setSortAlgorithm(
        QEL_OnlyPointer<TextList::SortAlgorithm>(new sorttest::CountingSort<TextList, AscendingTextSort>(&sorts)));
    fill(list, {"d", "c", "b", "a"});
    EXPECT_EQ(sorts, 0) << "filling sorts nothing";
    for (int32_t i = 0; i < list.size(); ++i) {
        list.get(i);
    }
    EXPECT_EQ(sorts, 1);
    byIteration(list);
    EXPECT_EQ(sorts, 1) << "the index was already sorted";
    // The remaining a, b, d are still in order, but a removal counts as a change all the same, so
    // the next iterator sorts a second time.
    list.remove("c");
    EXPECT_EQ(byIteration(list), (Strings{"a", "b", "d"}));
    EXPECT_EQ(sorts, 2);
}

TEST(SortedArrayList, AnEmptyAlgorithmIsRefusedAndTheIndexStaysOutOfDate)
{
    int sorts = 0;
    TextList list;
    list.setSortAlgorithm(
        QEL_OnlyPointer<TextList::SortAlgorithm>(new sorttest::CountingSort<TextList, AscendingTextSort>(&sorts)));
    fill(list, {"b", "a"});
    list.get(0);
    EXPECT_EQ(sorts, 1);
    // The old algorithm stays in place, yet the refused call counts as a change: the next get
    // takes the count from 1 to 2 although no element was touched.
    expectRaise([&] { list.setSortAlgorithm(QEL_OnlyPointer<TextList::SortAlgorithm>()); }, Kind::NullPointer,
                "qel-sortedarraylist");
    EXPECT_EQ(str(list.get(0)), "a");
    EXPECT_EQ(sorts, 2) << "the next get rebuilt and sorted with the algorithm kept";
}

TEST(SortedArrayList, AReplacedAlgorithmTakesEffectAtTheNextRebuild)
{
    int oldSorts = 0;
    int newSorts = 0;
    TextList list;
    list.setSortAlgorithm(
        QEL_OnlyPointer<TextList::SortAlgorithm>(new sorttest::CountingSort<TextList, AscendingTextSort>(&oldSorts)));
    fill(list, {"b", "a"});
    list.get(0);
    list.setSortAlgorithm(
        QEL_OnlyPointer<TextList::SortAlgorithm>(new sorttest::CountingSort<TextList, AscendingTextSort>(&newSorts)));
    // Replacing the algorithm sorts nothing by itself. This get does, with the new one, so each
    // counter ends at 1.
    list.get(0);
    EXPECT_EQ(oldSorts, 1);
    EXPECT_EQ(newSorts, 1);
}

TEST(SortedArrayList, AFailedSortIsTriedAgainAtTheNextAccess)
{
    int sorts = 0;
    // Makes the next sort throw and is cleared by that attempt, since the second get succeeds
    // without the test resetting it. The failed attempt is counted too, hence two sorts.
    bool failNext = true;
    TextList list;
    list.setSortAlgorithm(QEL_OnlyPointer<TextList::SortAlgorithm>(
        new sorttest::CountingSort<TextList, AscendingTextSort>(&sorts, &failNext)));
    fill(list, {"b", "a"});
    EXPECT_THROW(list.get(0), std::runtime_error);
    EXPECT_EQ(str(list.get(0)), "a");
    EXPECT_EQ(sorts, 2);
    failNext = true;
    list.append("0");
    // No iterator has been created so far, so the links run b, a, 0. The sort fails before
    // relinking and leaves them that way, and the retry in byIteration then puts them in order.
    EXPECT_THROW(list.createIterator(), std::runtime_error);
    EXPECT_EQ(str(list.getFirst()), "b") << "a failed sort leaves the links alone";
    EXPECT_EQ(byIteration(list), (Strings{"0", "a", "b"}));
}

TEST(SortedArrayList, RemoveAtRemovesTheElementThere)
{
    TextList list;
    list.setSortAlgorithm(ascending());
    fill(list, {"c", "a", "b"});
    EXPECT_EQ(str(list.removeAt(0)), "a");
    EXPECT_EQ(byPosition(list), (Strings{"b", "c"}));
    // After a is gone the positions are b, c, so c is now at 1; once it is removed only position 0
    // is left and 1 is refused.
    EXPECT_EQ(str(list.removeAt(1)), "c");
    EXPECT_EQ(byIteration(list), (Strings{"b"}));
    expectRaise([&] { list.removeAt(1); }, Kind::IllegalAccess, "qel-arraylistbase");
}

TEST(SortedArrayList, RemoveAtTakesTheFirstEqualInLinkedOrder)
{
    using sorttest::Record;
    using sorttest::RecordList;
    // The list holds pointers to these records, so they are declared before it and outlive it.
    Record first{u"k", u"", 1};
    Record other{u"a", u"", 2};
    Record second{u"k", u"", 3};
    RecordList list;
    list.setSortAlgorithm(QEL_OnlyPointer<RecordList::SortAlgorithm>(
        new QEL_IteratorBlockSort<RecordList, sorttest::NewestFirstIterator>));
    list.append(&first);
    list.append(&other);
    list.append(&second);
    // Newest first: the two k records (one-letter keys keep their order), then a.
    ASSERT_EQ(list.get(0)->label, 1);
    ASSERT_EQ(list.get(1)->label, 3);
    // Position 1 holds label 3, but the links run 1, 2, 3 and the two k records count as equal.
    // Looking along the links for an element equal to label 3 therefore finds label 1 first, which
    // leaves 2 and 3.
    EXPECT_EQ(list.removeAt(1)->label, 3) << "answers the element at the position";
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.getFirst()->label, 2) << "but removed the first equal one in linked order";
    EXPECT_EQ(list.getLast()->label, 3);
}

TEST(SortedArrayList, TracesWhenItSorts)
{
    TextList list;
    list.setSortAlgorithm(ascending());
    fill(list, {"b", "a"});
    // Capturing starts after the list is filled and before the first get, because that get is what
    // sorts and writes the trace.
    tracetest::TraceCapture capture(APPLICATION_MIN);
    list.get(0);
    EXPECT_NE(capture.text().find("sorting list"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("qel-sortedarraylist"), std::string::npos) << capture.text();
}

}  // namespace
