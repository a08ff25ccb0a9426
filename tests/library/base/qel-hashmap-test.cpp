/*
 * Tests the hash map that keeps several pairs under one key. Lookups and single removal use the
 * first pair stored, removeAllOf takes them all, and an iterator put into key mode by resetToKey
 * visits one key's pairs in either direction. The tests put other keys into the same bucket on
 * purpose, because a bucket walk must pass over them.
 */
#include "library/base/qel-hashmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/base/container-test-support.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-mapiterator.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

// Buckets by first letter: with 7 buckets "k" and "d" share bucket 3.
using ctrtest::LetterHash;

using Map = QEL_HashMap<QEL_CString, std::string, LetterHash>;
using Iterator = QEL_UnsafeMapIterator<QEL_CString, std::string, LetterHash>;

// Drains the iterator in one direction and checks on the way that each pair has the key "k", so
// callers use it only after resetToKey with that key.
std::vector<std::string> values(Iterator& it, bool forward)
{
    std::vector<std::string> out;
    while (forward ? it.next() : it.previous()) {
        EXPECT_EQ(str(it.currentKey()), "k");
        out.push_back(it.current());
    }
    return out;
}

TEST(HashMap, KeepsEveryPairAndAnswersTheFirst)
{
    Map map(7);
    map.put("k", "a");
    map.put("k", "b");
    EXPECT_EQ(map.size(), 2);
    std::string value;
    EXPECT_TRUE(map.get("k", value));
    EXPECT_EQ(value, "a");
    EXPECT_EQ(map.getPair("k", true).mValue, "a");
    EXPECT_TRUE(map.remove("k"));
    EXPECT_TRUE(map.get("k", value));
    EXPECT_EQ(value, "b") << "remove took the first pair only";
    // Two pairs are present again, b and c, so removeAllOf has more than one to take.
    map.put("k", "c");
    map.removeAllOf("k");
    EXPECT_EQ(map.size(), 0);
    EXPECT_FALSE(map.containsKey("k"));
}

TEST(HashMap, ResetToKeyVisitsOnlyThatKeysPairs)
{
    Map map(7);
    map.put("k", "a");
    // Bucket 3 now holds a, x, b in that order, so the key walk has to skip x in the middle both
    // ways.
    map.put("d", "x");  // same bucket as k
    map.put("k", "b");
    map.put("e", "y");
    Iterator it(map, true);
    it.resetToKey("k", true);
    EXPECT_EQ(values(it, true), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(it.next()) << "keeps answering false";
    // In the backward direction the walk starts behind the last pair of the key, so previous
    // yields b first.
    it.resetToKey("k", false);
    EXPECT_EQ(values(it, false), (std::vector<std::string>{"b", "a"}));
    it.resetToKey("r", true);
    EXPECT_FALSE(it.next()) << "an absent key in a shared bucket";
    it.resetToKey("z", true);
    EXPECT_FALSE(it.next()) << "an absent key in a bucket never touched";
}

TEST(HashMap, ResetToKeyBindsToTheMapAtOnce)
{
    Map map(7);
    map.put("k", "a");
    Iterator it(map, true);
    it.resetToKey("k", true);
    // No move was made since resetToKey, yet this put already invalidates the iterator: the map's
    // change count is taken at the reset, not at the first next.
    map.put("k", "b");
    EXPECT_FALSE(it.isValid());
    expectRaise([&] { it.next(); }, Kind::IllegalAccess, "qel-hashmap");
    // reset takes the current change count, so the iterator is usable again.
    it.reset(true);
    std::vector<std::string> all;
    while (it.next()) {
        all.push_back(it.current());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"a", "b"})) << "reset leaves key mode";
}

TEST(HashMap, RemoveThroughAKeyWalkRemovesThatKeyOnly)
{
    Map map(7);
    map.put("k", "a");
    map.put("d", "x");
    map.put("k", "b");
    Iterator it(map, true);
    it.resetToKey("k", true);
    ASSERT_TRUE(it.next());
    // Removing through the iterator keeps it valid. The next step goes on behind the removed pair
    // and passes over d to reach b.
    it.remove();
    EXPECT_EQ(map.size(), 2);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.current(), "b");
    std::string value;
    EXPECT_TRUE(map.get("d", value));
    EXPECT_EQ(value, "x");
}

TEST(HashMap, RemoveAllOfLeavesOtherKeysOfTheBucket)
{
    Map map(7);
    map.put("k", "a");
    map.put("d", "x");
    map.put("k", "b");
    // b and c stand side by side, so a removal loop that skipped the neighbour of a removed pair
    // would leave c behind.
    map.put("k", "c");
    map.removeAllOf("k");
    EXPECT_EQ(map.size(), 1);
    Iterator it(map, true);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.currentKey()), "d");
    EXPECT_FALSE(it.next());
}

TEST(HashMap, WideStringMapsUseTheStringHash)
{
    QEL_HashMap<QEL_WString, QEL_WString, QEL_ValHash<QEL_WString>> map(47);
    map.put(u"key", u"one");
    // The second put adds a pair instead of replacing: size is 2 and get still answers "one".
    map.put(u"key", u"two");
    QEL_WString value;
    EXPECT_TRUE(map.get(u"key", value));
    EXPECT_TRUE(value == QEL_WString(u"one"));
    EXPECT_EQ(map.size(), 2);
}

}  // namespace
