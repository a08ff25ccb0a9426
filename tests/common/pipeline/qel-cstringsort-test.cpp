/*
 * Appends keys to a list that has QEL_CStringSort installed as its sort algorithm, then reads the
 * descriptions back by index and compares their order with the expected one.
 */
#include "common/pipeline/qel-cstringsort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline-test-support.h"

namespace {

struct TextCase {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class MetaInfoKeySort : public pipetest::PipelineTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MetaInfoKeySort, AscendingByUnsignedBytes)
{
    QEL_CStringSort::List list;
    // Installed before the first append. The test makes no separate sort call, so the list must
    // apply the order by itself.
    list.setSortAlgorithm(QEL_OnlyPointer<QEL_CStringSort::List::SortAlgorithm>(new QEL_CStringSort));
    for (const std::string& s : GetParam().input) {
        // The remaining fields are equal for all keys, leaving the description to decide the
        // order.
        list.append(
            QEL_SimpleSessionFactory::MetaInfoKey(QEL_CString(s.data(), s.size()), makeStruct64(0), QEL_ServerInfo()));
    }
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.size(); ++i) {
        const QEL_CString& d = list.get(i).mDescription;
        out.emplace_back(d.data(), d.length());
    }
    EXPECT_EQ(out, GetParam().expected);
}

// Compared as signed characters, 0x80 would be -128 and come before B (66). As unsigned bytes it
// is 128 and follows 0x7F (127).
INSTANTIATE_TEST_SUITE_P(Descriptions, MetaInfoKeySort,
                         ::testing::Values(TextCase{"BytesFrom128UpAfterSmallerOnes",
                                                    {"A\x80", "A\xFF", "A\x7F", "AB"},
                                                    {"AB", "A\x7F", "A\x80", "A\xFF"}},
                                           TextCase{"PrefixFirst",
                                                    {"LUMO_VER_AB", "LUMO_VER_A", "LUMO_VER_"},
                                                    {"LUMO_VER_", "LUMO_VER_A", "LUMO_VER_AB"}},
                                           TextCase{"Ascending", {"c", "a", "b"}, {"a", "b", "c"}}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
