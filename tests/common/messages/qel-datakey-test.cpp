/*
 * Checks how QEL_DataKey is written, read, compared, hashed, assigned and ordered by backup id.
 * Expected wire texts are put together field by field with the protocol helpers, so a change of
 * field order or header version shows up as a text difference. The hash and compare suites build
 * their keys first, then work on them in a scope that holds a BlockCounter and demand a count of
 * zero. The sorting suite fills a list that has a sort algorithm and reads the ids back in list
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/protocol-test-support.h"
#include "tests/library/base/block-counter-test-support.h"

using namespace prototest;

namespace {

// File name first, then backup id. The retry flag is left out because the version 1 form has none;
// version 2 callers append it as an int.
std::string keyFields(const std::string& file, const std::string& bid)
{
    return text(file) + text(bid);
}

TEST_F(ProtocolTest, DataKeyWireForm)
{
    QEL_DataKey forbidden(u"/oracle/SID/sapdata1/system.data1", u"SIDABCA0123456789");
    forbidden.setRetriesForbidden(true);
    // Under header version 2 the flag follows the two texts as int 0 or 1.
    const std::string v2 = base() + header("QEL_DataKey", 2);
    expectWireForm(QEL_DataKey(), object("QEL_DataKey", v2 + keyFields("", "") + item("int", 0)));
    expectWireForm(forbidden,
                   object("QEL_DataKey",
                          v2 + keyFields("/oracle/SID/sapdata1/system.data1", "SIDABCA0123456789") + item("int", 1)));
}

TEST_F(ProtocolTest, DataKeyFromAnOlderPeerHasNoRetryFlag)
{
    // The version 1 text ends after the backup id, so the reader has to go by the header version
    // and leave the flag at false instead of reading one more item.
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_DataKey", base() + header("QEL_DataKey", 1) + keyFields("f", "b")));
    const QEL_DataKey& key = QEL_DataKey::asDataKey(*read);
    EXPECT_EQ(ustr(key.getFileName()), u"f");
    EXPECT_EQ(ustr(key.getBackupId()), u"b");
    EXPECT_FALSE(key.areRetriesForbidden());
}

TEST_F(ProtocolTest, DataKeyEqualityAndHashIgnoreTheRetryFlag)
{
    const QEL_DataKey plain(u"f", u"b");
    QEL_DataKey flagged(u"f", u"b");
    flagged.setRetriesForbidden(true);
    EXPECT_TRUE(plain.equals(flagged));
    EXPECT_EQ(plain.hashCode(), flagged.hashCode());
    EXPECT_FALSE(plain.equals(QEL_DataKey(u"f", u"c")));
    EXPECT_FALSE(plain.equals(QEL_DataKey(u"g", u"b")));
    // An object of another class is simply unequal here, whereas QEL_MuxKey::equals throws for a
    // foreign class.
    EXPECT_FALSE(plain.equals(sertest::Empty()));

    // The hash is that of the two wide-string items alone.
    QEL_StringSerialization items;
    // Same order as on the wire, file before backup id; swapping the two would give another text
    // and so another hash.
    items.writeString(QEL_WString(u"f"));
    items.writeString(QEL_WString(u"b"));
    EXPECT_EQ(plain.hashCode(), items.getString().hash());
}

// Every hash container of keys (a restore's answers and inquiries, a
// session's lines) hashes a key on each look-up: the hash is that of the
// two serialized wide-string items, as it always was (bucket order follows
// it, and so the order of an inquiry's answer on the wire), computed without
// building that text: no string block at all (it made one, and earlier one
// per item and copy).
struct KeyHashCase {
    const char* name;
    std::u16string file, bid;
};

// googletest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const KeyHashCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataKeyHashTest : public ::testing::TestWithParam<KeyHashCase> {};

TEST_P(DataKeyHashTest, IsTheHashOfTheSerializedItemsWithoutAStringBlock)
{
    const KeyHashCase& c = GetParam();
    const QEL_DataKey key(c.file.c_str(), c.bid.c_str());
    QEL_StringSerialization items;
    items.writeString(QEL_WString(c.file.c_str()));
    items.writeString(QEL_WString(c.bid.c_str()));
    // Worked out before the counter exists, because building the reference text is the very work
    // the key's own hash must avoid.
    const uint32_t expected = items.getString().hash();
    uint32_t hash = 0;
    int64_t made = 0;
    {
        // Only the hash call stands between the counter's construction and its reading; the checks
        // wait until the scope has closed.
        const socktest::BlockCounter blocks;
        hash = key.hashCode();
        made = blocks.blocks();
    }
    EXPECT_EQ(hash, expected);
    EXPECT_EQ(made, 0);
}

// The cases vary the lengths as well as the characters: zero, then 10 and 20 characters (two-digit
// lengths), then 1500 (four digits). U+20AC and U+0142 do not fit in one byte, so a hash that took
// only low bytes would differ from the expected one.
INSTANTIATE_TEST_SUITE_P(
    Keys, DataKeyHashTest,
    ::testing::Values(KeyHashCase{"a_path_and_an_id", u"/oracle/TST/sapdata1/f000001.dat", u"TSTBCKA0K1ABCDEF"},
                      KeyHashCase{"empty", u"", u""},
                      KeyHashCase{"characters_above_one_byte", u"/d/gr\u00fc\u00dfe-\u20ac.dat", u"B\u0142D"},
                      KeyHashCase{"a_long_path", std::u16string(1500, u'x'), u"TSTBCKA0K1ABCDEF"},
                      KeyHashCase{"ten_characters_long_counts", u"0123456789", u"0123456789ABCDEFGHIJ"}),
    [](const ::testing::TestParamInfo<KeyHashCase>& info) { return std::string(info.param.name); });

// A session looks its lines up by key once a file, in lists of all its
// keys: a comparison of two keys makes no string block (it made the two
// class names, two blocks each time). Same answers as before.
struct KeyCompareCase {
    const char* name;
    std::u16string file, bid;
    bool equal;
};

void PrintTo(const KeyCompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataKeyCompareTest : public ::testing::TestWithParam<KeyCompareCase> {};

TEST_P(DataKeyCompareTest, ComparesWithoutMakingStrings)
{
    const KeyCompareCase& c = GetParam();
    const QEL_DataKey key(u"/oracle/TST/sapdata1/f000001.dat", u"TSTBCKA0K1ABCDEF");
    const QEL_DataKey other(c.file.c_str(), c.bid.c_str());
    // All 32 elements are copies of one key, so the count below can only be 32 or 0, depending on
    // the case.
    const std::vector<QEL_DataKey> keys(32, other);
    int64_t made = 0;
    size_t found = 0;
    {
        const socktest::BlockCounter blocks;
        found = static_cast<size_t>(std::count(keys.begin(), keys.end(), key));
        EXPECT_EQ(key.equals(other), c.equal);
        EXPECT_EQ(other == key, c.equal);
        // Read last, so the figure covers the 32 comparisons of the count as well as equals and
        // the operator.
        made = blocks.total();
    }
    EXPECT_EQ(found, c.equal ? keys.size() : 0u);
    EXPECT_EQ(made, 0);
}

// The unequal cases differ from the key in the last digit of the file name or the last letter of
// the id and have the same lengths, so a comparison of lengths alone cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Keys, DataKeyCompareTest,
    ::testing::Values(KeyCompareCase{"same", u"/oracle/TST/sapdata1/f000001.dat", u"TSTBCKA0K1ABCDEF", true},
                      KeyCompareCase{"other_file", u"/oracle/TST/sapdata1/f000002.dat", u"TSTBCKA0K1ABCDEF", false},
                      KeyCompareCase{"other_backup", u"/oracle/TST/sapdata1/f000001.dat", u"TSTBCKA0K1ABCDEG", false},
                      KeyCompareCase{"empty", u"", u"", false}),
    [](const ::testing::TestParamInfo<KeyCompareCase>& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, DataKeyAssignmentKeepsTheTargetsFlag)
{
    QEL_DataKey source(u"f", u"b");
    source.setRetriesForbidden(true);
    QEL_DataKey target(u"x", u"y");
    target = source;
    EXPECT_EQ(ustr(target.getFileName()), u"f");
    EXPECT_EQ(ustr(target.getBackupId()), u"b");
    // Assignment takes over the name and id only: the source's flag is true, yet the target keeps
    // its own false. The copy constructor does carry the flag over, as the next check shows.
    EXPECT_FALSE(target.areRetriesForbidden());
    EXPECT_TRUE(QEL_DataKey(source).areRetriesForbidden());
}

struct BackupIdOrderCase {
    const char* name;
    std::vector<std::u16string> ids;
    std::vector<std::u16string> expected;
};

void PrintTo(const BackupIdOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupIdNewFirst : public ::testing::TestWithParam<BackupIdOrderCase> {};

TEST_P(BackupIdNewFirst, Orders)
{
    QEL_DataKey::BackupIdNewFirstSorting::List list;
    // The algorithm is set while the list is still empty, so each append comes after it. The new
    // sorter is handed over in the QEL_OnlyPointer and not deleted here.
    list.setSortAlgorithm(QEL_OnlyPointer<QEL_DataKey::BackupIdNewFirstSorting::List::SortAlgorithm>(
        new QEL_DataKey::BackupIdNewFirstSorting));
    for (const std::u16string& id : GetParam().ids) {
        // Each key has the same file name, which leaves the backup id as the only thing that can
        // decide the order.
        list.append(QEL_DataKey(QEL_WString(u"/f"), QEL_WString(id.c_str(), id.size())));
    }
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < list.size(); ++i) {
        out.push_back(ustr(list.get(i).getBackupId()));
    }
    EXPECT_EQ(out, GetParam().expected);
}

// Ids run in descending order, except that an id which is a prefix of another comes before it: A1,
// A2, A become A, A2, A1, where a plain descending sort would put A last. With time stamps in the
// ids, descending means newest first.
INSTANTIATE_TEST_SUITE_P(
    Ids, BackupIdNewFirst,
    ::testing::Values(BackupIdOrderCase{"PrefixFirst", {u"BA", u"B"}, {u"B", u"BA"}},
                      BackupIdOrderCase{"DescendingAfterThePrefix", {u"A1", u"A2", u"A"}, {u"A", u"A2", u"A1"}},
                      BackupIdOrderCase{"NewestTimeStampFirst",
                                        {u"SIDA2023123123595", u"SIDA2024010100000", u"SIDA2023010100000"},
                                        {u"SIDA2024010100000", u"SIDA2023123123595", u"SIDA2023010100000"}},
                      // Only the low byte counts: U+0141 sorts as 'A' (0x41),
                      // before 'B' newest first.
                      BackupIdOrderCase{"LowByteOnly", {u"\u0141", u"B"}, {u"B", u"\u0141"}}),
    [](const ::testing::TestParamInfo<BackupIdOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
