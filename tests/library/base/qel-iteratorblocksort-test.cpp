/*
 * Sorts small sets of keys and checks the resulting order, the number of digits asked for, and
 * what is left behind when a digit call fails. The sorter works depth by depth: an iterator
 * supplies one digit per element, the digit picks a bucket, and buckets still holding several
 * elements are sorted again one depth further. Order tests go through a list that is given a
 * sorter, filled and then read by position, while later tests run a sorter directly on an index
 * vector. DigitCalls is shared static state, so tests that count digits or inject failures reset
 * it before they sort.
 */
#include "library/base/qel-iteratorblocksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/block-sort-test-sorters.h"
#include "library/base/container-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-vector.h"
#include "library/base/qel-wstring.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;
using sorttest::DigitCalls;
using sorttest::Record;
using sorttest::RecordList;
using sorttest::TextList;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

// Nothing here starts the sort explicitly: the algorithm is set while the list is empty, and
// reading the list by position yields the sorted order.
std::vector<std::string> sortedTexts(const std::vector<std::string>& input)
{
    TextList list;
    list.setSortAlgorithm(QEL_OnlyPointer<TextList::SortAlgorithm>(new sorttest::AscendingTextSort));
    for (const std::string& s : input) {
        // The length is passed explicitly because a key may contain a zero byte, which would
        // otherwise look like its end.
        list.append(QEL_CString(s.data(), s.size()));
    }
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.size(); ++i) {
        out.push_back(str(list.get(i)));
    }
    return out;
}

// Records made from keys; the label is the position of addition.
class Records {
public:
    // The files list may be shorter than the keys list, or empty; records beyond its end keep the
    // file name they were constructed with. Labels count from 0, so an expected result of {1, 0}
    // means that the second key came out first.
    explicit Records(const std::vector<std::u16string>& keys, const std::vector<std::u16string>& files = {})
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            auto pRecord = std::make_unique<Record>();
            pRecord->key = QEL_WString(keys[i].c_str(), keys[i].size());
            if (i < files.size()) {
                pRecord->fileName = QEL_WString(files[i].c_str(), files[i].size());
            }
            pRecord->label = static_cast<int>(i);
            mRecords.push_back(std::move(pRecord));
        }
    }

    // The labels in the order that the sorter gives.
    std::vector<int> sortedBy(RecordList::SortAlgorithm* pAlgorithm)
    {
        // This list stores plain pointers to records owned by mRecords and is gone when the call
        // returns, so the records outlive it.
        RecordList list;
        list.setSortAlgorithm(QEL_OnlyPointer<RecordList::SortAlgorithm>(pAlgorithm));
        for (const auto& pRecord : mRecords) {
            list.append(pRecord.get());
        }
        std::vector<int> out;
        for (int32_t i = 0; i < list.size(); ++i) {
            out.push_back(list.get(i)->label);
        }
        return out;
    }

private:
    // Holding each record through its own pointer keeps its address fixed while this vector grows.
    std::vector<std::unique_ptr<Record>> mRecords;
};

// Gives each iterator type a plain function that makes a new sorter, so the case tables can name
// it where a std::function is expected. The list type is fixed; only the iterator varies.
template <class I>
RecordList::SortAlgorithm* blockSort()
{
    return new QEL_IteratorBlockSort<RecordList, I>;
}

// --- orders ---------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class AscendingText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AscendingText, SortsByteByByte)
{
    EXPECT_EQ(sortedTexts(GetParam().input), GetParam().expected);
}

// The byte 0xE9 is 233 and must follow 'z' (122); read as a signed char it would be -23 and come
// first. Keys with an embedded zero are built with an explicit length, since a bare literal would
// stop at that zero. "\0b" ends at depth 0 and therefore counts as an empty key.
INSTANTIATE_TEST_SUITE_P(Cases, AscendingText,
                         ::testing::Values(TextCase{"Empty", {}, {}}, TextCase{"One", {"x"}, {"x"}},
                                           TextCase{"APrefixSortsFirst", {"b", "ab", "a"}, {"a", "ab", "b"}},
                                           TextCase{"BytesAreUnsigned", {"\xe9", "z", "A"}, {"A", "z", "\xe9"}},
                                           TextCase{"EmptyKeysFirst", {"b", "", "a"}, {"", "a", "b"}},
                                           // Both keys end at depth 1: equal one-character keys keep their order.
                                           TextCase{"AnEmbeddedZeroEndsTheKey",
                                                    {std::string("a\0z", 3), "a", std::string("\0b", 2)},
                                                    {std::string("\0b", 2), std::string("a\0z", 3), "a"}},
                                           TextCase{
                                               "LongCommonPrefixes",
                                               {"backup_2024_b", "backup_2024", "backup_2023_z", "backup_2024_a"},
                                               {"backup_2023_z", "backup_2024", "backup_2024_a", "backup_2024_b"}}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(AscendingText, AgreesWithTheByteOrderOnManyKeys)
{
    std::vector<std::string> keys;
    std::set<std::string> seen;
    // The fixed seed makes each run draw the same keys. Unsigned arithmetic wraps modulo 2^32 by
    // definition, and the upper 16 bits are used because the low bits of such a generator repeat
    // after short periods.
    uint32_t state = 12345;
    auto random = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    // Keys have 0 to 5 letters out of four, so at most 1 + 4 + 16 + 64 + 256 + 1024 = 1365
    // distinct ones exist. That gives many shared prefixes and keys that are prefixes of others.
    for (int draw = 0; draw < 5000; ++draw) {
        std::string key;
        const uint32_t length = random() % 6;
        for (uint32_t i = 0; i < length; ++i) {
            key.push_back(static_cast<char>('a' + random() % 4));
        }
        if (seen.insert(key).second) {
            keys.push_back(key);
        }
    }
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedTexts(keys), expected);
}

struct RecordCase {
    const char* name;
    // A factory rather than a sorter object, because sortedBy hands the pointer on to a list and
    // so needs a new one for each run.
    std::function<RecordList::SortAlgorithm*()> sorter;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> files;
    std::vector<int> expectedLabels;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class SorterOrders : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SorterOrders, FollowTheirDigits)
{
    const RecordCase& c = GetParam();
    Records records(c.keys, c.files);
    EXPECT_EQ(records.sortedBy(c.sorter()), c.expectedLabels);
}

// Descending orders still put an ended key before its extensions: b, a, ab. With the low-byte
// iterator, U+0100 has low byte 0 and ends the key, while U+0163 counts as 0x63, 'c', and so
// follows 'b'. In the description sorts, descriptions run descending and file names ascending.
// "2024-06-01 10:00" is exactly 16 characters, so the seconds behind it do not count and the file
// names decide, giving {1, 0}.
INSTANTIATE_TEST_SUITE_P(
    Cases, SorterOrders,
    ::testing::Values(
        RecordCase{
            "NewestFirstEndedKeyFirst", blockSort<sorttest::NewestFirstIterator>, {u"b", u"ab", u"a"}, {}, {0, 2, 1}},
        RecordCase{"NewestFirstDescending",
                   blockSort<sorttest::NewestFirstIterator>,
                   {u"20240101", u"20241231", u"20230615"},
                   {},
                   {1, 0, 2}},
        RecordCase{"LowByteKeyAscending", blockSort<sorttest::LowByteKeyIterator>, {u"c", u"a", u"b"}, {}, {1, 2, 0}},
        RecordCase{
            "LowByteZeroEndsAWideKey", blockSort<sorttest::LowByteKeyIterator>, {u"ab", u"a\u0100z"}, {}, {1, 0}},
        RecordCase{"OnlyTheLowByteCounts", blockSort<sorttest::LowByteKeyIterator>, {u"a\u0163", u"ab"}, {}, {1, 0}},
        RecordCase{"DescriptionDescending",
                   [] { return new sorttest::DescriptionSort(0); },
                   {u"B1", u"B3", u"B2"},
                   {},
                   {1, 2, 0}},
        RecordCase{"DescriptionThenFileName",
                   [] { return new sorttest::DescriptionSort(1); },
                   {u"2024-06-01 10:00", u"2024-06-01 10:00", u"2024-06-02 08:00", u"2024-06-01 10:00"},
                   {u"sys", u"data1", u"x", u"data0"},
                   {2, 3, 1, 0}},
        RecordCase{"OnlySixteenDescriptionCharactersCount",
                   [] { return new sorttest::DescriptionSort(1); },
                   {u"2024-06-01 10:00:59", u"2024-06-01 10:00:01"},
                   {u"b", u"a"},
                   {1, 0}},
        RecordCase{"FileNameThenDescription",
                   [] { return new sorttest::DescriptionSort(2); },
                   {u"B1", u"B2", u"B1", u"B3"},
                   {u"data", u"data", u"ctl", u"datafile"},
                   {2, 1, 0, 3}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// --- the documented instability ------------------------------------------------------

struct StabilityCase {
    const char* name;
    std::function<RecordList::SortAlgorithm*()> sorter;
    std::vector<std::u16string> keys;
    std::vector<int> expectedLabels;
};

void PrintTo(const StabilityCase& c, std::ostream* os)
{
    *os << c.name;
}

class Instability : public ::testing::TestWithParam<StabilityCase> {};

// Each pass reverses the elements sharing a bucket: identical keys of length
// n are reversed n + 1 times.
TEST_P(Instability, ReversesEqualKeysOncePerPass)
{
    const StabilityCase& c = GetParam();
    Records records(c.keys);
    EXPECT_EQ(records.sortedBy(c.sorter()), c.expectedLabels);
}

// An even number of reversals restores the order of addition and an odd number inverts it: "ab"
// gets passes at depths 0, 1 and 2 and swaps, "a" gets two passes and does not. In the low-byte
// case the second character has low byte 0, so both keys have length 1 and keep their order. In
// the last case "c" leads because the order is descending, and the three "ab" records 0, 2, 3 come
// out as 3, 2, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Instability,
    ::testing::Values(
        StabilityCase{"AllEmptyKeysAreReversed", blockSort<sorttest::NewestFirstIterator>, {u"", u"", u""}, {2, 1, 0}},
        StabilityCase{"OneCharacterKeysKeepTheirOrder", blockSort<sorttest::NewestFirstIterator>, {u"a", u"a"}, {0, 1}},
        StabilityCase{"TwoCharacterKeysSwap", blockSort<sorttest::NewestFirstIterator>, {u"ab", u"ab"}, {1, 0}},
        StabilityCase{"ThreeCharacterKeysKeepTheirOrder",
                      blockSort<sorttest::LowByteKeyIterator>,
                      {u"abc", u"abc", u"x"},
                      {0, 1, 2}},
        StabilityCase{"AKeyEndedByALowZeroByteCountsItsLengthThere",
                      blockSort<sorttest::LowByteKeyIterator>,
                      {u"a\u0200x", u"a\u0300y"},
                      {0, 1}},
        StabilityCase{"EqualKeysAmongOthers",
                      blockSort<sorttest::NewestFirstIterator>,
                      {u"ab", u"c", u"ab", u"ab"},
                      {1, 3, 2, 0}}),
    [](const ::testing::TestParamInfo<StabilityCase>& info) { return info.param.name; });

// --- work and failures --------------------------------------------------------------

TEST(BlockSort, RangesOfNoneOrOneElementAskForNoDigit)
{
    for (const std::vector<std::string>& input : {std::vector<std::string>{}, std::vector<std::string>{"x"}}) {
        DigitCalls::reset();
        EXPECT_EQ(sortedTexts(input), input);
        EXPECT_EQ(DigitCalls::sCount, 0);
    }
}

TEST(BlockSort, EmptyKeysEndAfterOnePass)
{
    DigitCalls::reset();
    sortedTexts({"", "", "", ""});
    // One call per element at depth 0 finds every key ended, so no second pass follows even though
    // all four share a bucket.
    EXPECT_EQ(DigitCalls::sCount, 4);
}

TEST(BlockSort, ElementsAreNotExaminedAgainOnceTheirKeyEnded)
{
    DigitCalls::reset();
    sortedTexts({"a", "ab", "abc"});
    // depth 0: 3 calls; depth 1 on the three a's: 3; depth 2 on ab, abc: 2;
    // depth 3 on abc alone: none.
    EXPECT_EQ(DigitCalls::sCount, 8);
}

// Sorting a plain index vector directly, so that what a failed sort leaves
// behind can be read.
TEST(BlockSort, AFailingDigitLeavesEveryPointerInTheIndexOnce)
{
    std::vector<QEL_CString> values{"d", "b", "ca", "a", "cb", "c", "bb"};
    // Each round moves the injected failure one call later until a sort completes. A full sort
    // asks for 7 digits at depth 0, then 2 for the b keys and 3 for the c keys at depth 1, 12 in
    // all, so the bound of 20 leaves room for a completed round.
    for (int64_t failAt = 0; failAt < 20; ++failAt) {
        SCOPED_TRACE(failAt);
        // The index entries refer to these elements by pointer, so each one is allocated
        // separately and stays in place while slots grows.
        std::vector<std::unique_ptr<QEL_Element<QEL_CString>>> slots;
        QEL_Vector<TextList::IndexEntry> index(0, 5);
        for (const QEL_CString& v : values) {
            slots.push_back(std::make_unique<QEL_Element<QEL_CString>>());
            slots.back()->constructValue(v);
            index.append(TextList::IndexEntry(slots.back().get()));
        }
        DigitCalls::reset();
        DigitCalls::sFailAt = failAt;
        sorttest::AscendingTextSort sort;
        bool failed = false;
        try {
            sort.sort(TextList::Position(&index, 0));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        DigitCalls::reset();
        std::set<QEL_Element<QEL_CString>*> pointers;
        for (int32_t i = 0; i < index.size(); ++i) {
            pointers.insert(index.get(i).mValue);
        }
        // Seven distinct pointers in seven entries mean that none was lost and none was written
        // twice, wherever the sort was interrupted.
        EXPECT_EQ(pointers.size(), values.size());
        EXPECT_EQ(index.size(), static_cast<int32_t>(values.size()));
        if (!failed) {
            std::vector<std::string> order;
            for (int32_t i = 0; i < index.size(); ++i) {
                order.push_back(str(index.get(i).mValue->getValue()));
            }
            EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "bb", "c", "ca", "cb", "d"}));
            break;
        }
    }
}

TEST(BlockSort, SortsFromTheGivenPositionOnly)
{
    std::vector<std::unique_ptr<QEL_Element<QEL_CString>>> slots;
    QEL_Vector<TextList::IndexEntry> index(0, 5);
    for (const char* v : {"z", "y", "c", "a", "b"}) {
        slots.push_back(std::make_unique<QEL_Element<QEL_CString>>());
        slots.back()->constructValue(v);
        index.append(TextList::IndexEntry(slots.back().get()));
    }
    sorttest::AscendingTextSort sort;
    sort.sort(TextList::Position(&index, 2));
    std::vector<std::string> order;
    for (int32_t i = 0; i < index.size(); ++i) {
        order.push_back(str(index.get(i).mValue->getValue()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"z", "y", "a", "b", "c"}));
}

TEST(BlockSort, MaximumDepthStopsTheRecursion)
{
    std::vector<std::unique_ptr<QEL_Element<QEL_CString>>> slots;
    QEL_Vector<TextList::IndexEntry> index(0, 5);
    for (const char* v : {"bz", "ay", "bx", "aw"}) {
        slots.push_back(std::make_unique<QEL_Element<QEL_CString>>());
        slots.back()->constructValue(v);
        index.append(TextList::IndexEntry(slots.back().get()));
    }
    sorttest::AscendingTextSort sort;
    sort.sortFrom(sorttest::AscendingTextIterator(TextList::Position(&index, 0)), 1);
    std::vector<std::string> order;
    for (int32_t i = 0; i < index.size(); ++i) {
        order.push_back(str(index.get(i).mValue->getValue()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"aw", "ay", "bx", "bz"}))
        << "one pass: first letters, each bucket reversed";
}

// A digit outside -1 to 255 names no bucket; it is refused before anything
// is written.
class WildIterator : public TextList::Position {
public:
    // Converts implicitly from a plain list position, so a sorter can start from the position it
    // is given.
    WildIterator(const TextList::Position& position) : TextList::Position(position) {}
    int32_t digit(uint64_t) const { return 256; }
};

// Two elements are needed, since a single one would be accepted without asking for a digit. The
// appends stand outside expectRaise: the refusal appears only when the list is read.
TEST(BlockSort, ADigitOutsideTheBucketsIsRefused)
{
    TextList list;
    list.setSortAlgorithm(QEL_OnlyPointer<TextList::SortAlgorithm>(new QEL_IteratorBlockSort<TextList, WildIterator>));
    list.append("b");
    list.append("a");
    expectRaise([&] { list.get(0); }, Kind::IllegalAccess, "qel-iteratorblocksort");
}

}  // namespace
