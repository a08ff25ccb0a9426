#include "common/pipeline/qel-objectdescriptionptrsort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

class ObjectDescriptionSort : public pipetest::PipelineTest, public ::testing::WithParamInterface<SortCase> {
protected:
    std::vector<int> sorted(int32_t selector, const std::vector<Entry>& entries)
    {
        mRecords.clear();
        Sort::List list;
        list.setSortAlgorithm(QEL_OnlyPointer<Sort::List::SortAlgorithm>(new Sort(selector)));
        for (const Entry& e : entries) {
            auto pRecord = std::make_unique<QEL_Object_Description>();
            pRecord->mDescription = QEL_WString(e.description.c_str(), e.description.size());
            pRecord->mFileName = QEL_WString(e.fileName.c_str(), e.fileName.size());
            list.append(pRecord.get());
            mRecords.push_back(std::move(pRecord));
        }
        std::vector<int> order;
        for (int32_t i = 0; i < list.size(); ++i) {
            for (size_t k = 0; k < mRecords.size(); ++k) {
                if (mRecords[k].get() == list.get(i)) {
                    order.push_back(static_cast<int>(k));
                }
            }
        }
        return order;
    }

    std::vector<std::unique_ptr<QEL_Object_Description>> mRecords;
};

TEST_P(ObjectDescriptionSort, Orders)
{
    EXPECT_EQ(sorted(GetParam().selector, GetParam().entries), GetParam().expected);
}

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
    list.setSortAlgorithm(QEL_OnlyPointer<Sort::List::SortAlgorithm>(new Sort(3)));
    list.append(&a);
    list.append(&b);
    EXPECT_EQ(numberOf([&] { list.get(0); }), 9206);
    // Nothing moved: the linked order is still the order of addition.
    EXPECT_EQ(list.getFirst(), &a);
}

}  // namespace
