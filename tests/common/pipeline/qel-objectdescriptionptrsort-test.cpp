/*
 * Checks the order that a sort of object descriptions gives for its three selectors, which combine
 * the description, newest first, with the file name, ascending. Small tables state the expected
 * order outright, while a radix sort over digit functions serves as the reference for larger and
 * odder lists. A counting index then bounds how often the sort reads by position. The orders are
 * compared as positions of addition, so entries with equal keys must also keep their places. The
 * lists hold bare pointers, and the fixture or the test keeps the records alive.
 */
#include "common/pipeline/qel-objectdescriptionptrsort.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-vector.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Sort = QEL_ObjectDescriptionPtrSort;

struct Entry {
    std::u16string description;
    std::u16string fileName;
};

struct SortCase {
    const char* name;
    int32_t selector;
    std::vector<Entry> entries;
    std::vector<int> expected;  // positions of addition in sorted order
};

void PrintTo(const SortCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescriptionSorting : public pipetest::PipelineTest {
protected:
    std::vector<int> sorted(int32_t selector, const std::vector<Entry>& entries)
    {
        return sortedBy(new Sort(selector), entries);
    }

    // Takes over pAlgorithm and hands it to the list, so each call needs a newly made one.
    std::vector<int> sortedBy(Sort::List::SortAlgorithm* pAlgorithm, const std::vector<Entry>& entries)
    {
        // Frees the records of the previous call, so positions count from 0 again. The results
        // stay comparable between calls because they hold positions, not pointers.
        mRecords.clear();
        Sort::List list;
        list.setSortAlgorithm(QEL_OnlyPointer<Sort::List::SortAlgorithm>(pAlgorithm));
        for (const Entry& e : entries) {
            auto pRecord = std::make_unique<QEL_Object_Description>();
            pRecord->mDescription = QEL_WString(e.description.c_str(), e.description.size());
            pRecord->mFileName = QEL_WString(e.fileName.c_str(), e.fileName.size());
            // The list gets the bare pointer. Moving the owner into mRecords afterwards does not
            // change the record's address.
            list.append(pRecord.get());
            mRecords.push_back(std::move(pRecord));
        }
        std::vector<int> order;
        // Reading by position is what makes the list sort. Appending alone leaves it in order of
        // addition.
        for (int32_t i = 0; i < list.size(); ++i) {
            for (size_t k = 0; k < mRecords.size(); ++k) {
                // Matched by address and not by text, so that records with equal keys can be told
                // apart.
                if (mRecords[k].get() == list.get(i)) {
                    order.push_back(static_cast<int>(k));
                }
            }
        }
        return order;
    }

    std::vector<std::unique_ptr<QEL_Object_Description>> mRecords;
};

class ObjectDescriptionSort : public DescriptionSorting, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ObjectDescriptionSort, Orders)
{
    EXPECT_EQ(sorted(GetParam().selector, GetParam().entries), GetParam().expected);
}

// In BackupIdThenFileAscending the first two descriptions differ only behind their 16th character,
// so they tie and file A goes before file Z, while the 2024 entry leads: 2, 1, 0. In
// NewestFirstPrefixFirst, B goes before BA although characters are sorted descending, because the
// end of a text comes before any character. With files first, A goes before AB even if its
// description is the older one.
INSTANTIATE_TEST_SUITE_P(
    Selectors, ObjectDescriptionSort,
    ::testing::Values(
        SortCase{"NewestFirst",
                 0,
                 {{u"2023010100000001_A", u"f"}, {u"2024010100000001_A", u"f"}, {u"2023120100000001_A", u"f"}},
                 {1, 2, 0}},
        SortCase{"NewestFirstPrefixFirst", 0, {{u"BA", u""}, {u"B", u""}}, {1, 0}},
        SortCase{"NewestFirstOnlyLowBytesCount", 0, {{u"\u0141", u""}, {u"\u0242", u""}}, {1, 0}},
        SortCase{"BackupIdThenFileAscending",
                 1,
                 {{u"2023010100000001_x", u"Z"}, {u"2023010100000001_y", u"A"}, {u"2024010100000001_z", u"M"}},
                 {2, 1, 0}},
        // The key ends with a description shorter than 16 characters: the
        // file names take no part, and the two keep their order of addition.
        SortCase{"ShortDescriptionEndsTheKey", 1, {{u"SHORT", u"Z"}, {u"SHORT", u"A"}}, {0, 1}},
        SortCase{"FileAscendingThenNewestFirst",
                 2,
                 {{u"2023010100000001", u"AB"}, {u"2023010100000001", u"A"}, {u"2024010100000001", u"A"}},
                 {2, 1, 0}},
        SortCase{"FileBeforeItsExtensionsWhateverTheDescription",
                 2,
                 {{u"9999999999999999", u"AB"}, {u"0000000000000000", u"A"}},
                 {1, 0}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectDescriptionSort, UnknownSelectorIsRefused)
{
    QEL_Object_Description a;
    QEL_Object_Description b;
    Sort::List list;
    // The constructor takes the unknown selector. The refusal comes with the first read by
    // position, which starts the sort.
    list.setSortAlgorithm(QEL_OnlyPointer<Sort::List::SortAlgorithm>(new Sort(3)));
    list.append(&a);
    list.append(&b);
    EXPECT_EQ(numberOf([&] { list.get(0); }), 9206);
    // Nothing moved: the linked order is still the order of addition.
    EXPECT_EQ(list.getFirst(), &a);
}

// The digits these lists were sorted by through the library's radix sort:
// the order the inquiry's answer and the restore's plan were written against.
int32_t lowByteAt(const QEL_WString& text, uint64_t depth)
{
    return depth < text.length() ? static_cast<int32_t>(text[static_cast<size_t>(depth)] & 0xFF) : 0;
}

// Turns the byte round so that larger characters come first: A (65) gives 190 and B (66) gives
// 189. The digits run from 0 to 254, and -1 stands below them and ends the key, which puts a
// prefix before its extensions.
int32_t descendingDigit(const QEL_WString& text, uint64_t depth)
{
    const int32_t b = lowByteAt(text, depth);
    return b == 0 ? -1 : 255 - b;
}

// Digits run from 1 to 255 here, as a low byte of 0 becomes the end mark -1.
int32_t ascendingDigit(const QEL_WString& text, uint64_t depth)
{
    const int32_t b = lowByteAt(text, depth);
    return b == 0 ? -1 : b;
}

struct NewFirstDigits : Sort::List::Position {
    NewFirstDigits(const Sort::List::Position& position) : Sort::List::Position(position) {}
    int32_t digit(uint64_t depth) const { return descendingDigit(element()->mDescription, depth); }
};

struct NewFirstFileAscDigits : Sort::List::Position {
    NewFirstFileAscDigits(const Sort::List::Position& position) : Sort::List::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        // The name starts at depth 16, so depth 17 reads its second character. A description that
        // ends earlier gives -1 first, and the name is then not reached.
        return depth < 16 ? descendingDigit(element()->mDescription, depth)
                          : ascendingDigit(element()->mFileName, depth - 16);
    }
};

struct FileAscNewFirstDigits : Sort::List::Position {
    FileAscNewFirstDigits(const Sort::List::Position& position) : Sort::List::Position(position) {}
    int32_t digit(uint64_t depth) const
    {
        const uint64_t length = element()->mFileName.length();
        if (depth < length) {
            // A low byte of 0 stays 0 here and does not end the key, unlike in the two digit
            // functions above.
            return lowByteAt(element()->mFileName, depth);
        }
        return depth == length ? 0 : descendingDigit(element()->mDescription, depth - length - 1);
    }
};

// Returns a new algorithm that the caller must hand over or delete. The third selector is served
// by the default branch.
Sort::List::SortAlgorithm* radixSort(int32_t selector)
{
    switch (selector) {
    case Sort::BACKUP_DESCRIPTION_NEW_FIRST:
        return new QEL_IteratorBlockSort<Sort::List, NewFirstDigits>;
    case Sort::BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC:
        return new QEL_IteratorBlockSort<Sort::List, NewFirstFileAscDigits>;
    default:
        return new QEL_IteratorBlockSort<Sort::List, FileAscNewFirstDigits>;
    }
}

std::vector<Entry> randomEntries()
{
    // Few characters and short texts, so that many keys tie, prefix one
    // another or meet a character whose low byte is 0.
    const std::u16string alphabet = u"AB\u0141\u0100\u00ff";
    // The fixed seed, with plain remainders instead of a library distribution, gives the same
    // entries on each run and platform.
    std::mt19937 random(20261228);
    const auto text = [&](size_t longest) {
        // Lengths run from 0 to longest, both included.
        std::u16string t(random() % (longest + 1), u' ');
        for (char16_t& c : t) {
            c = alphabet[random() % alphabet.size()];
        }
        return t;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 600; ++i) {
        // Up to 18 characters lets some descriptions pass the 16 that count as the backup id.
        // Braces evaluate the two calls from left to right, so the sequence of random numbers is
        // fixed too.
        entries.push_back(Entry{text(18), text(3)});
    }
    return entries;
}

// Holds no expected order, since the radix sort supplies it.
struct SameOrderCase {
    const char* name;
    std::vector<Entry> entries;
};

std::vector<SameOrderCase> sameOrderCases()
{
    return {
        {"IdenticalKeysOfOddAndEvenLength",
         {{u"A", u"f"}, {u"A", u"f"}, {u"AB", u"f"}, {u"AB", u"f"}, {u"ABC", u"ff"}, {u"ABC", u"ff"}, {u"ABC", u"ff"}}},
        {"FilesOfSeveralBackups",
         {{u"2024010100000002_1", u"/d/f2"},
          {u"2024010100000001_1", u"/d/f1"},
          {u"2024010100000002_1", u"/d/f1"},
          {u"2023010100000009_1", u"/d/f2"},
          {u"2024010100000001_1", u"/d/f2"},
          {u"2023010100000009_1", u"/d/f1"},
          {u"2024010100000001_1", u"/d/f1"}}},
        {"Prefixes",
         {{u"12", u"ab"}, {u"1", u"a"}, {u"", u"a"}, {u"12", u""}, {u"1", u"abc"}, {u"", u""}, {u"2", u"a/b"}}},
        {"NonAscii",
         {{u"\u0141", u"A"}, {u"A", u"\u0141"}, {u"\u00e9", u"\u00ff"}, {u"\uffff", u"\u0100"}, {u"\u0100", u"B"}}},
        {"LowByteZero",
         {{u"X", u"A\u0100B"}, {u"X", u"A"}, {u"X\u0100Y", u"A"}, {u"X\u0100Z", u"A"}, {u"\u0100", u""}}},
        {"ShortAndLongBackupIds",
         {{u"20240101000000", u"B"},
          {u"2024010100000001", u"B"},
          {u"2024010100000001", u"A"},
          {u"20240101000000010", u"A"},
          {u"2024010100000001\u0100", u"A\u0100C"},
          {u"2024010100000001", u"A\u0100D"}}},
        {"Random", randomEntries()},
    };
}

void PrintTo(const SameOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameOrderAsTheRadixSort : public DescriptionSorting, public ::testing::WithParamInterface<SameOrderCase> {};

TEST_P(SameOrderAsTheRadixSort, ForEverySelector)
{
    const std::vector<Entry>& entries = GetParam().entries;
    for (int32_t selector : {Sort::BACKUP_DESCRIPTION_NEW_FIRST, Sort::BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC,
                             Sort::FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST}) {
        // Both sides build their own records from the same entries. Comparing positions also
        // demands the same order among equal keys, as for the three identical ABC entries.
        EXPECT_EQ(sorted(selector, entries), sortedBy(radixSort(selector), entries)) << "selector " << selector;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SameOrderAsTheRadixSort, ::testing::ValuesIn(sameOrderCases()),
                         [](const ::testing::TestParamInfo<SameOrderCase>& info) {
                             return std::string(info.param.name);
                         });

// An index whose reads by position are counted: a sort that walked the keys
// a character at a time through the index read it once a character.
class CountingIndex : public QEL_Vector<Sort::List::IndexEntry> {
public:
    CountingIndex() : QEL_Vector<Sort::List::IndexEntry>(0, 16) {}
    Sort::List::IndexEntry& get(int32_t index) override
    {
        ++mReads;
        // The qualified call goes to the base class directly, as a plain one would recurse.
        return QEL_Vector<Sort::List::IndexEntry>::get(index);
    }
    int64_t mReads = 0;
};

struct ReadCase {
    const char* name;
    size_t nameLength;  // of the files' names, which share all but their end
    int files;
    int backups;  // each file in every backup
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IndexReads : public pipetest::PipelineTest, public ::testing::WithParamInterface<ReadCase> {};

// Builds the list's index by hand, to put the counting one under the sort. Records and slots are
// declared before the index and so outlive it.
TEST_P(IndexReads, AreTwoAKeyWhateverTheNamesLength)
{
    const ReadCase& c = GetParam();
    std::vector<std::unique_ptr<QEL_Object_Description>> records;
    std::vector<std::unique_ptr<Sort::List::Slot>> slots;
    CountingIndex index;
    for (int b = 0; b < c.backups; ++b) {
        for (int f = 0; f < c.files; ++f) {
            auto pRecord = std::make_unique<QEL_Object_Description>();
            // Eight digits, seven zeros and one letter make exactly 16 characters, so the backups
            // differ in the last one that counts. Backup 0 gets A, and a higher letter is a newer
            // backup.
            const std::u16string id = u"20241231" + std::u16string(7, u'0') + static_cast<char16_t>(u'A' + b) + u"_1";
            // The names differ in their last character alone, so a comparison has to go through
            // the whole name. The length must be at least 1, or the subtraction would wrap.
            std::u16string name(c.nameLength - 1, u'd');
            name.push_back(static_cast<char16_t>(u'a' + f));
            pRecord->mDescription = QEL_WString(id.c_str(), id.size());
            pRecord->mFileName = QEL_WString(name.c_str(), name.size());
            auto pSlot = std::make_unique<Sort::List::Slot>();
            pSlot->constructValue(pRecord.get());
            index.append(Sort::List::IndexEntry(pSlot.get()));
            records.push_back(std::move(pRecord));
            slots.push_back(std::move(pSlot));
        }
    }
    Sort sort(Sort::FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST);
    // Leaves out reads made while the index was filled.
    index.mReads = 0;
    sort.sort(Sort::List::Position(&index, 0));

    const int64_t keys = c.files * c.backups;
    // For 3 backups of 8 files there are 24 keys and so at most 48 reads, with names of 4
    // characters as with names of 200.
    EXPECT_LE(index.mReads, 2 * keys);
    // File names ascending, the newest backup first within each.
    for (int64_t k = 0; k < keys; ++k) {
        // Reads through the base class, past the counter.
        const QEL_Object_Description* pRecord =
            index.QEL_Vector<Sort::List::IndexEntry>::get(static_cast<int32_t>(k)).mValue->getValue();
        // Records were added backup by backup, so backup b of file f is at b * files + f. For k =
        // 4 with 3 backups of 8 files, the file is 4 / 3 = 1 and the backup 3 - 1 - 1 = 1, which
        // gives record 9.
        EXPECT_EQ(pRecord,
                  records[static_cast<size_t>((c.backups - 1 - k % c.backups) * c.files + k / c.backups)].get());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IndexReads,
                         ::testing::Values(ReadCase{"OneBackupShortNames", 4, 8, 1},
                                           ReadCase{"ThreeBackupsShortNames", 4, 8, 3},
                                           ReadCase{"ThreeBackupsLongNames", 200, 8, 3}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
