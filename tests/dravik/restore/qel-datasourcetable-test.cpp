/*
 * Checks the table of data sources against simple reference models built side by side with it. The
 * first suite compares the table's walk with that of a hash set given the same descriptions and
 * bucket count. The second compares the visit of one file's holders with a full walk filtered by
 * file. In both, a source is created by filling the empty slot that findOrAdd returns, and a map
 * from source pointer to description turns the visited objects back into readable text. A holder
 * can be added only after its source is in the table.
 */
#include "dravik/restore/qel-datasourcetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "library/base/qel-hashset.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/base/qel-valhash.h"
#include "restore-test-support.h"

namespace {

// Descriptions of stored objects as a restore meets them, and the buckets of
// the table.
struct WalkCase {
    const char* name;
    // Added in this order, and a repeated text stands for a second meeting with the same stored
    // object.
    std::vector<std::u16string> descriptions;
    int32_t buckets;
};

// GoogleTest picks this up when it prints a parameter, so a failure shows the case's name instead
// of the raw bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.name;
}

// Gives count distinct texts whose numbers don't rise steadily, so the order of adding isn't the
// sorted order.
std::vector<std::u16string> numbered(const std::u16string& prefix, int count)
{
    std::vector<std::u16string> result;
    for (int i = 0; i < count; ++i) {
        // 7919 and 100003 share no factor, so the numbers stay distinct for any i below 100003.
        // They run 0, 7919, 15838 and so on up to 95028 for i = 12, and then i = 13 gives 102947 -
        // 100003 = 2944.
        const std::string digits = std::to_string((i * 7919) % 100003);
        result.push_back(prefix + std::u16string(digits.begin(), digits.end()));
    }
    return result;
}

class DataSourceTableWalk : public ::testing::TestWithParam<WalkCase> {};

// The walk decides the restore order: it is the walk of a hash set of the
// same bucket count that the sources were put into in the same order, also
// where a description comes twice.
TEST_P(DataSourceTableWalk, WalksAsAHashSetOfTheSameBucketsWalks)
{
    const WalkCase& c = GetParam();
    QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
    QEL_DataSourceTable table(c.buckets);
    QEL_HashSet<QEL_WString, int32_t, QEL_ValHash<QEL_WString>> reference(c.buckets);
    std::map<const QEL_DataSource*, std::u16string> names;
    for (const std::u16string& text : c.descriptions) {
        const QEL_WString description(text.c_str());
        // The reference is to the table's own slot. It is empty for a new description and filled
        // for a known one, so assigning through it is what puts the source in the table.
        QEL_LivingPointer<QEL_DataSource>& source = table.findOrAdd(description);
        if (source.get() == nullptr) {
            source = QEL_LivingPointer<QEL_DataSource>(new QEL_DataSource(), pcCollection);
            // Recorded once per source. In the case B, A, B, C, A this leaves three entries.
            names[source.get()] = text;
        }
        EXPECT_EQ(table.find(description), source.get());
        // Put on every round, repeats included, so the reference meets the same sequence of keys
        // as the table.
        reference.put(description, 0);
    }
    std::vector<std::u16string> walked;
    // A source the test didn't create would come out as an empty text here and make the comparison
    // fail.
    table.forEach([&](QEL_DataSource& source) { walked.push_back(names[&source]); });
    std::vector<std::u16string> expected;
    QEL_UnsafeMapIterator<QEL_WString, int32_t, QEL_ValHash<QEL_WString>> walk(reference, true);
    // The iterator starts before the first entry, so next() has to succeed before currentKey() is
    // read.
    while (walk.next()) {
        expected.emplace_back(walk.currentKey().data(), walk.currentKey().length());
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(table.find(QEL_WString(u"not a stored object")), nullptr);
}

// The lambda names each test after its case. GoogleTest wants such names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, DataSourceTableWalk,
    ::testing::Values(WalkCase{"none", {}, 47}, WalkCase{"one", {u"SRV:KORVANE:MUX:1"}, 47},
                      WalkCase{"a_description_twice", {u"B", u"A", u"B", u"C", u"A"}, 47},
                      WalkCase{"many_sharing_a_long_prefix", numbered(u"BENCHSRV/KORVANE/f10000x4096m1/mux:", 500), 47},
                      WalkCase{"one_bucket_keeps_the_order_of_adding", {u"Z", u"Y", u"X", u"W"}, 1},
                      WalkCase{"no_bucket_counts_as_one", {u"Z", u"Y", u"X"}, 0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Files and the sources that hold them, noted in the order a restore's
// answer names them.
struct HolderCase {
    const char* name;
    std::vector<std::pair<std::u16string, std::u16string>> notes;  // file, description
    std::u16string file;
};

void PrintTo(const HolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class DataSourceTableHolders : public ::testing::TestWithParam<HolderCase> {};

// A file's sources come in the order a walk of every source, asking each
// whether it holds the file, meets them.
TEST_P(DataSourceTableHolders, AreVisitedAsAWalkOfEverySourceMeetsThem)
{
    const HolderCase& c = GetParam();
    QEL_CountedPointer<QEL_LivingCollection> pcCollection(new QEL_LivingCollection());
    QEL_DataSourceTable table(47);
    std::map<const QEL_DataSource*, std::u16string> names;
    // The plain model of who holds what. A file noted twice is listed twice here.
    std::map<std::u16string, std::vector<std::u16string>> holds;  // description -> files
    for (const auto& [file, text] : c.notes) {
        QEL_LivingPointer<QEL_DataSource>& source = table.findOrAdd(QEL_WString(text.c_str()));
        if (source.get() == nullptr) {
            source = QEL_LivingPointer<QEL_DataSource>(new QEL_DataSource(), pcCollection);
            names[source.get()] = text;
        }
        // Must follow findOrAdd, because a holder for a description that isn't in the table is
        // refused.
        table.addHolder(QEL_WString(file.c_str()), QEL_WString(text.c_str()));
        holds[text].push_back(file);
    }
    std::vector<std::u16string> expected;
    table.forEach([&](QEL_DataSource& source) {
        const std::vector<std::u16string>& files = holds[names[&source]];
        // The question is whether the file is present, not how often, so a file noted twice in M1
        // puts M1 into the expected list once. The table has to visit it once as well.
        if (std::find(files.begin(), files.end(), c.file) != files.end()) {
            expected.push_back(names[&source]);
        }
    });
    std::vector<std::u16string> visited;
    table.forEachHolding(QEL_WString(c.file.c_str()),
                         [&](QEL_DataSource& source) { visited.push_back(names[&source]); });
    EXPECT_EQ(visited, expected);
}

// Notes two files for each of count sources. With 40 this makes 80 notes on 40 sources, and a
// visit for one file must yield 40 sources, not 80.
std::vector<std::pair<std::u16string, std::u16string>> copiesOf(const std::u16string& file, int count)
{
    std::vector<std::pair<std::u16string, std::u16string>> notes;
    for (const std::u16string& text : numbered(u"SRV:MUX:COPY", count)) {
        notes.emplace_back(file, text);
        notes.emplace_back(u"/other", text);
    }
    return notes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DataSourceTableHolders,
    ::testing::Values(HolderCase{"a_file_in_one_source", {{u"/a", u"M1"}, {u"/b", u"M2"}}, u"/a"},
                      HolderCase{"a_file_in_many_sources_in_the_walk_order", copiesOf(u"/redo", 40), u"/redo"},
                      HolderCase{"a_file_noted_twice_in_one_source", {{u"/a", u"M1"}, {u"/a", u"M1"}}, u"/a"},
                      HolderCase{"a_file_in_no_source", {{u"/a", u"M1"}}, u"/missing"}),
    [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

TEST(DataSourceTable, AHolderOfAnUnknownSourceIsRefused)
{
    QEL_DataSourceTable table(47);
    // Nothing was added, so M1 is unknown and the call raises 9206 instead of creating a source.
    EXPECT_EQ(restoretest::raised([&] { table.addHolder(QEL_WString(u"/a"), QEL_WString(u"M1")); }), 9206);
}

}  // namespace
