/*
 * Tests the hash set, which keeps one pair per key, together with the behaviour it shares with the
 * hash map. Typed tests run the same checks on both containers, and a parameterised suite lists
 * which calls count as a change and so invalidate iterators. Further tests cover the iterator
 * facades that lock the map, including one with a second thread, and then replacement, assignment
 * and key policies of the set alone. Most expectations compare a complete walk, so they depend on
 * bucket order and on the order of storing within a bucket.
 */
#include "library/base/qel-hashset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/base/container-test-support.h"
#include "library/base/qel-basictype.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-lockedmapiterator.h"
#include "library/base/qel-mapiterator.h"
#include "library/base/qel-mapiteratorguard.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

namespace {

using ctrtest::expectRaise;
using ctrtest::Kind;
using ctrtest::str;

::testing::Environment* const gCatalogue = ::testing::AddGlobalTestEnvironment(new ctrtest::OpenCatalogue);

using ctrtest::LetterHash;

constexpr int32_t kBuckets = 7;  // "a" and "h" share bucket 0, "b" and "i" bucket 1

using Set = QEL_HashSet<QEL_CString, int, LetterHash>;
using Map = QEL_HashMap<QEL_CString, int, LetterHash>;
using AnyMap = QEL_Map<QEL_CString, int, LetterHash>;
using Pairs = std::vector<std::pair<std::string, int>>;

// Collects all pairs through an iterator of its own. Taking the common base class lets it serve
// sets and maps alike.
Pairs walk(const AnyMap& map, bool forward = true)
{
    Pairs out;
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(map, forward);
    while (forward ? it.next() : it.previous()) {
        // The cast picks the const overload of current, so that one is exercised too; the
        // non-const one is used where a test writes through the iterator.
        out.emplace_back(str(it.currentKey()),
                         static_cast<const QEL_MapIterator<QEL_CString, int, LetterHash>&>(it).current());
    }
    return out;
}

Pairs reversed(Pairs pairs)
{
    return Pairs(pairs.rbegin(), pairs.rend());
}

// Stores in the order given, which decides the order inside a bucket. Duplicate keys are passed
// on, so the container decides what becomes of them.
template <class M>
void fill(M& map, const Pairs& pairs)
{
    for (const auto& [key, value] : pairs) {
        map.put(key.c_str(), value);
    }
}

// --- what both hash containers share ---------------------------------------------

template <class M>
class HashContainer : public ::testing::Test {
protected:
    // The source name that a raised exception is expected to carry; it differs because each
    // container has its own iterator code.
    static const char* source() { return std::is_same_v<M, Set> ? "qel-hashset" : "qel-hashmap"; }
};

using Containers = ::testing::Types<Set, Map>;
// Each TYPED_TEST below runs once for Set and once for Map, so it may use only behaviour common to
// both, such as distinct keys in fill.
TYPED_TEST_SUITE(HashContainer, Containers);

TYPED_TEST(HashContainer, IteratesByBucketThenByOrderOfStoring)
{
    TypeParam map(kBuckets);
    // The values are the letter positions, so value modulo 7 is the bucket: h and a in 0, c and j
    // in 2, f in 5. Within a bucket the earlier put comes first, hence h before a.
    fill(map, {{"f", 5}, {"c", 2}, {"h", 7}, {"a", 0}, {"j", 9}});
    EXPECT_EQ(map.size(), 5);
    const Pairs expected{{"h", 7}, {"a", 0}, {"c", 2}, {"j", 9}, {"f", 5}};
    EXPECT_EQ(walk(map), expected);
    EXPECT_EQ(walk(map, false), reversed(expected));
}

TYPED_TEST(HashContainer, LooksUpAndRemovesByKey)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}, {"h", 2}, {"b", 3}});
    int value = -1;
    EXPECT_TRUE(map.get("h", value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(map.containsKey("a"));
    EXPECT_FALSE(map.containsKey("o")) << "same bucket as a and h, other key";
    EXPECT_FALSE(map.get("o", value));
    // Callers may therefore preset a default and ignore the result of get.
    EXPECT_EQ(value, 2) << "out is left alone when nothing is found";

    // This overload hands out the value of the removed pair, and like get it answers false for a
    // key that is no longer there.
    EXPECT_TRUE(map.remove("a", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(map.remove("a", value));
    EXPECT_TRUE(map.remove("b"));
    EXPECT_FALSE(map.remove("b"));
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(walk(map), (Pairs{{"h", 2}}));
    map.removeAllOf("h");
    EXPECT_TRUE(map.isEmpty());
}

TYPED_TEST(HashContainer, ClearEmptiesAndTheMapStaysUsable)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}, {"c", 2}});
    map.clear();
    EXPECT_EQ(map.size(), 0);
    EXPECT_EQ(walk(map), Pairs{});
    fill(map, {{"c", 3}});
    EXPECT_EQ(walk(map), (Pairs{{"c", 3}}));
}

TYPED_TEST(HashContainer, BucketCountZeroMeansOneAndNegativeIsRefused)
{
    // With a single bucket all keys collide, so every lookup depends on comparing keys and not on
    // the hash.
    TypeParam one(0);
    fill(one, {{"c", 1}, {"a", 2}});
    EXPECT_EQ(walk(one), (Pairs{{"c", 1}, {"a", 2}})) << "one bucket keeps the order of storing";
    // The refusal comes from the vector that holds the buckets, which is why its source name is
    // expected.
    expectRaise([] { TypeParam negative(-1); }, Kind::IllegalAccess, "qel-vectorbase");
}

TYPED_TEST(HashContainer, EmptyMapIteration)
{
    TypeParam map(kBuckets);
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(map, true);
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.previous());
    // Without a current pair there is nothing to refer to, so access raises, while next and
    // previous merely answer false.
    expectRaise([&] { it.current(); }, Kind::NullPointer, TestFixture::source());
    expectRaise([&] { it.currentKey(); }, Kind::NullPointer, TestFixture::source());
    expectRaise([&] { it.remove(); }, Kind::NullPointer, TestFixture::source());
}

TYPED_TEST(HashContainer, IteratorStopsAtTheEndsAndTurnsBack)
{
    TypeParam map(kBuckets);
    // The keys lie in buckets 0, 2 and 6, so the walk crosses empty buckets and also reaches the
    // last one.
    fill(map, {{"a", 1}, {"c", 2}, {"g", 3}});
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(map, true);
    while (it.next()) {
    }
    EXPECT_FALSE(it.next());
    ASSERT_TRUE(it.previous());
    EXPECT_EQ(str(it.currentKey()), "g") << "previous after the end yields the last pair";
    ASSERT_TRUE(it.previous());
    ASSERT_TRUE(it.previous());
    // Running off an end is no error and may be repeated; the iterator stays just outside and can
    // turn round.
    EXPECT_FALSE(it.previous());
    EXPECT_FALSE(it.previous());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.currentKey()), "a") << "next after running off the start yields the first pair";
    // advance moves forward as next does, here from a to c.
    ASSERT_TRUE(it.advance());
    EXPECT_EQ(str(it.currentKey()), "c");
}

TYPED_TEST(HashContainer, CurrentWritesTheValueInPlace)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}});
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(map, true);
    ASSERT_TRUE(it.next());
    // current returns a reference into the map. Writing through it changes the stored value
    // without a second lookup.
    it.current() = 5;
    int value = 0;
    EXPECT_TRUE(map.get("a", value));
    EXPECT_EQ(value, 5);
}

TYPED_TEST(HashContainer, GetPairStoresADefaultUnlessTheKeyMustExist)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}});
    // With true a missing key raises and nothing is stored, as the unchanged size shows. With
    // false the key is stored with a value-initialised int, 0.
    expectRaise([&] { map.getPair("h", true); }, Kind::IllegalAccess, TestFixture::source());
    EXPECT_EQ(map.size(), 1);
    auto& pair = map.getPair("h", false);
    EXPECT_EQ(str(pair.getKey()), "h");
    EXPECT_EQ(pair.mValue, 0);
    EXPECT_EQ(map.size(), 2);
    // The returned pair is the stored one, not a copy, so 8 and 1 + 10 = 11 show up in the walk.
    pair.mValue = 8;
    map.getPair("a", true).mValue += 10;
    EXPECT_EQ(walk(map), (Pairs{{"a", 11}, {"h", 8}}));
}

// A moved map iterator fails on its next move exactly when the map counted a
// change; every put and remove counts, lookups do not.
struct CountCase {
    const char* name;
    std::function<void(AnyMap&)> change;
    bool invalidates;
};

// Found by gtest through the argument's namespace; it makes failure output show the name of the
// case instead of raw bytes.
void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapModificationCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(MapModificationCount, CountsEveryPutAndRemove)
{
    // Both containers run through the base class, so one table of cases covers both.
    for (const bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "hash set" : "hash map");
        std::unique_ptr<AnyMap> pMap;
        if (unique) {
            pMap = std::make_unique<Set>(kBuckets);
        } else {
            pMap = std::make_unique<Map>(kBuckets);
        }
        pMap->put("a", 1);
        pMap->put("c", 2);
        QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(*pMap, true);
        // The iterator has to stand on a pair first, so that a failure below can come only from
        // the change and not from a missing position.
        ASSERT_TRUE(it.next());
        GetParam().change(*pMap);
        EXPECT_EQ(it.isValid(), !GetParam().invalidates);
        const char* source = unique ? "qel-hashset" : "qel-hashmap";
        // Once the count has moved, each access raises, even current, since the pair it stood on
        // may be gone.
        if (GetParam().invalidates) {
            expectRaise([&] { it.next(); }, Kind::IllegalAccess, source);
            expectRaise([&] { it.previous(); }, Kind::IllegalAccess, source);
            expectRaise([&] { it.current(); }, Kind::IllegalAccess, source);
            expectRaise([&] { it.currentKey(); }, Kind::IllegalAccess, source);
            expectRaise([&] { it.remove(); }, Kind::IllegalAccess, source);
        } else {
            expectRaise([&] { it.next(); }, Kind::None);
        }
    }
}

// Removing an absent key counts as a change although no pair goes, and so does a put that only
// replaces. The last case expects that assigning a map to itself counts nothing. The names become
// part of the test names, so they have to be unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, MapModificationCount,
                         ::testing::Values(CountCase{"PutOfANewKey", [](AnyMap& m) { m.put("e", 3); }, true},
                                           CountCase{"PutOfAPresentKey", [](AnyMap& m) { m.put("a", 3); }, true},
                                           CountCase{"RemoveOfAnAbsentKey", [](AnyMap& m) { m.remove("x"); }, true},
                                           CountCase{"RemoveWithOutOfAnAbsentKey",
                                                     [](AnyMap& m) {
                                                         int out = 0;
                                                         m.remove("x", out);
                                                     },
                                                     true},
                                           CountCase{"RemoveAllOfAnAbsentKey", [](AnyMap& m) { m.removeAllOf("x"); },
                                                     true},
                                           CountCase{"Clear", [](AnyMap& m) { m.clear(); }, true},
                                           CountCase{"Get",
                                                     [](AnyMap& m) {
                                                         int out = 0;
                                                         m.get("a", out);
                                                     },
                                                     false},
                                           CountCase{"ContainsKey", [](AnyMap& m) { m.containsKey("a"); }, false},
                                           CountCase{"SelfAssignment", [](AnyMap& m) { m.assign(m); }, false}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TYPED_TEST(HashContainer, OwnRemoveKeepsTheIteratorValidAndFailsNeighboursInTheBucket)
{
    TypeParam map(kBuckets);
    // Bucket 0 holds a, h, o and bucket 2 holds c. Three iterators are placed on a, c and h before
    // h is removed through the last of them.
    fill(map, {{"a", 1}, {"h", 2}, {"o", 3}, {"c", 4}});
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> sameBucket(map, true);
    ASSERT_TRUE(sameBucket.next());
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> otherBucket(map, false);
    ASSERT_TRUE(otherBucket.previous());
    EXPECT_EQ(str(otherBucket.currentKey()), "c");

    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> it(map, true);
    ASSERT_TRUE(it.next());
    ASSERT_TRUE(it.next());
    it.remove();
    EXPECT_TRUE(it.isValid());
    EXPECT_EQ(map.size(), 3);
    // The removed pair's place is remembered, so the next move yields o, neither repeating a nor
    // skipping.
    ASSERT_TRUE(it.next());
    EXPECT_EQ(str(it.currentKey()), "o");

    EXPECT_TRUE(sameBucket.isValid()) << "the map's counter did not move";
    // The map's count is unchanged, but the list of this bucket has its own count, which did move.
    // That is why the exception names the list and not the container.
    expectRaise([&] { sameBucket.next(); }, Kind::IllegalAccess, "qel-listbase");
    // Moving back from bucket 2 enters bucket 0 afresh and so starts with its present last pair,
    // o.
    ASSERT_TRUE(otherBucket.previous()) << "standing in another bucket, it does not notice";
    EXPECT_EQ(str(otherBucket.currentKey()), "o");
    EXPECT_EQ(walk(map), (Pairs{{"a", 1}, {"o", 3}, {"c", 4}}));
}

TYPED_TEST(HashContainer, AssigningToItselfKeepsThePairs)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}, {"c", 2}});
    // assign empties its target before copying, so without a check for the same object the pairs
    // would be lost. Both the operator and the named function need it.
    map = map;
    map.assign(map);
    EXPECT_EQ(walk(map), (Pairs{{"a", 1}, {"c", 2}}));
}

TYPED_TEST(HashContainer, CopiesShareNothing)
{
    TypeParam map(kBuckets);
    fill(map, {{"a", 1}, {"c", 2}});
    TypeParam copy(map);
    // Each side is changed after the copy, so shared buckets would show up as a missing a or an
    // extra e.
    copy.put("e", 3);
    map.remove("a");
    EXPECT_EQ(walk(copy), (Pairs{{"a", 1}, {"c", 2}, {"e", 3}}));
    // The copy may have another bucket count; its pairs are then distributed anew over 47 buckets.
    TypeParam wider(map, 47);
    EXPECT_EQ(walk(wider), (Pairs{{"c", 2}}));
}

// A map whose class keeps the interface's default: no iterator.
class NoIterator : public Set {
public:
    NoIterator() : Set(kBuckets) {}
    QEL_OnlyPointer<QEL_MapIterator<QEL_CString, int, LetterHash>> createIterator() const override { return {}; }
};

// Locks once more and looks at the answer of unlock, which is true only when the last hold of this
// thread is released. If an outer hold remains, unlock answers false and the function true. It
// would block if another thread held the monitor, so call it only when none does.
bool heldByThisThread(QEL_Monitor& monitor)
{
    monitor.lock();
    return !monitor.unlock();
}

TEST(MapFacades, WithoutInnerIteratorRaiseNullPointer)
{
    // Facades built without a map have no inner iterator, so each call ends at the empty
    // QEL_OnlyPointer, which raises instead of dereferencing null.
    QEL_MapIterator<QEL_CString, int, LetterHash> plain;
    QEL_UnsafeMapIterator<QEL_CString, int, LetterHash> unsafe;
    QEL_LockedMapIterator<QEL_CString, int, LetterHash> locked;
    for (QEL_MapIterator<QEL_CString, int, LetterHash>* p :
         std::vector<QEL_MapIterator<QEL_CString, int, LetterHash>*>{&plain, &unsafe, &locked}) {
        expectRaise([&] { p->next(); }, Kind::NullPointer, "qel-onlypointer");
        expectRaise([&] { p->currentKey(); }, Kind::NullPointer, "qel-onlypointer");
        expectRaise([&] { p->resetToKey("a", true); }, Kind::NullPointer, "qel-onlypointer");
    }
    NoIterator map;
    // The constructor locks the map before it asks for the iterator. When that fails no destructor
    // of the facade runs, so the lock has to be released on the way out.
    expectRaise([&] { QEL_LockedMapIterator<QEL_CString, int, LetterHash> it(map, true); }, Kind::NullPointer,
                "qel-onlypointer");
    EXPECT_FALSE(heldByThisThread(map)) << "the locked facade let go of the map when it failed";
    Set target(kBuckets);
    target.put("a", 1);
    // The target is emptied before the source's iterator is needed, so a failed assign leaves
    // nothing of the old content.
    expectRaise([&] { target.assign(map); }, Kind::NullPointer, "qel-onlypointer");
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(heldByThisThread(map));
}

TEST(MapFacades, LockedIteratorAndGuardHoldTheMap)
{
    Map map(kBuckets);
    fill(map, {{"a", 1}});
    {
        QEL_LockedMapIterator<QEL_CString, int, LetterHash> it(map, true);
        EXPECT_TRUE(heldByThisThread(map));
        // A second hold on the same map by the same thread, which works because the monitor is
        // re-entrant.
        QEL_MapIteratorGuard<QEL_CString, int, LetterHash> guard(map);
        // The plain iterator does not lock; it takes the map from the guard, which has to live
        // longer than it.
        QEL_MapIterator<QEL_CString, int, LetterHash> inner(guard, true);
        ASSERT_TRUE(inner.next());
        map.removeAllOf("a");  // locks the map again in the same thread
        EXPECT_TRUE(map.isEmpty());
    }
    // The inner block has ended, and iterator, guard and facade have given back their holds in
    // reverse order of construction.
    EXPECT_FALSE(heldByThisThread(map));
}

TEST(MapFacades, ALockedMapIteratorBlocksAGuardOfAnotherThread)
{
    Set map(47);
    for (int i = 0; i < 500; ++i) {
        // 500 different keys, so the set keeps them all and each round must count exactly 500.
        map.put(("k" + std::to_string(i)).c_str(), i);
    }
    // Held by pointer so that the test decides when the lock is released, in the middle of the
    // function.
    auto pWalk = std::make_unique<QEL_LockedMapIterator<QEL_CString, int, LetterHash>>(map, true);
    std::latch aboutToLock(1);
    std::atomic<bool> walkOver{false};
    std::atomic<bool> gotIn{false};
    std::atomic<bool> walkWasOverWhenIn{false};
    std::thread changer([&] {
        // Tells the main thread that this one is running and about to lock. It cannot show that
        // the thread is already waiting; the 20 rounds give it time to get there.
        aboutToLock.count_down();
        QEL_MapIteratorGuard<QEL_CString, int, LetterHash> guard(map);
        gotIn = true;
        walkWasOverWhenIn = walkOver.load();
        // The put locks the map again under the guard, in the same thread.
        map.put("new", 1);
    });
    aboutToLock.wait();
    int walked = 0;
    for (int round = 0; round < 20; ++round) {
        // This reset rewinds the map iterator and keeps the lock; the reset with a dot further
        // down destroys the facade and frees the map.
        pWalk->reset(true);
        while (pWalk->next()) {
            ++walked;
        }
        EXPECT_FALSE(gotIn.load());
    }
    EXPECT_EQ(walked, 20 * 500);
    // The order matters: the flag is set before the lock is released, so the other thread, which
    // can enter only after the release, must read true.
    walkOver = true;
    pWalk.reset();
    // Joining comes before the last checks, as the put of the other thread has to be finished by
    // then.
    changer.join();
    EXPECT_TRUE(walkWasOverWhenIn.load());
    EXPECT_EQ(map.size(), 501);
}

// --- the hash set ----------------------------------------------------------------

TEST(HashSet, APresentKeyIsReplacedWhereItStands)
{
    Set set(kBuckets);
    fill(set, {{"a", 1}, {"h", 2}});
    // Replacing keeps the position: a is still before h. Removing and adding again would give h,
    // a.
    set.put("a", 9);
    EXPECT_EQ(set.size(), 2);
    int value = 0;
    EXPECT_TRUE(set.get("a", value));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(walk(set), (Pairs{{"a", 9}, {"h", 2}}));
}

TEST(HashSet, AssignFromAHashMapKeepsTheLastValuePerKey)
{
    Map map(kBuckets);
    fill(map, {{"a", 1}, {"a", 2}, {"c", 3}});
    Set set(kBuckets);
    set.put("x", 0);
    // The pairs are put one after another in walk order, so a gets 1 and then 2, and the set keeps
    // 2. The old key x is gone because assign empties the target first.
    set.assign(map);
    EXPECT_EQ(walk(set), (Pairs{{"a", 2}, {"c", 3}}));
    // A map as target takes the same pairs without merging them, so both pairs of a remain.
    Map back(kBuckets);
    back.assign(map);
    EXPECT_EQ(walk(back), (Pairs{{"a", 1}, {"a", 2}, {"c", 3}}));
}

TEST(HashSet, PairsWithoutKeyRaiseNullPointer)
{
    using Pair = Set::tagTypePair;
    // A default-built pair has no key yet. Reading, comparing on either side and copying all raise
    // rather than treat it as an empty key.
    const Pair keyless;
    const Pair keyed("a", 1);
    expectRaise([&] { keyless.getKey(); }, Kind::NullPointer, "qel-hashset");
    expectRaise([&] { (void)(keyless == keyed); }, Kind::NullPointer, "qel-hashset");
    expectRaise([&] { (void)(keyed == keyless); }, Kind::NullPointer, "qel-hashset");
    expectRaise([&] { (void)(keyless == QEL_CString("a")); }, Kind::NullPointer, "qel-hashset");
    expectRaise([&] { Pair copy(keyless); }, Kind::NullPointer, "qel-hashset");
    Pair target("b", 2);
    expectRaise([&] { target = keyless; }, Kind::NullPointer, "qel-hashset");
    // The failed assignment left the target with its old key.
    EXPECT_EQ(str(target.getKey()), "b");
    Pair other;
    other = keyed;
    other.setKey("c");
    EXPECT_EQ(str(other.getKey()), "c");
    EXPECT_EQ(str(keyed.getKey()), "a") << "each pair owns its key copy";
    EXPECT_TRUE(other == QEL_CString("c"));
    expectRaise([] { QEL_HashMap<QEL_CString, int, LetterHash>::tagTypePair().getKey(); }, Kind::NullPointer,
                "qel-hashmap");
}

// A value whose copies fail once a budget is used up.
struct Fragile {
    // At 0 the next copy throws; each copy before that takes one off the budget. It is static, so
    // a test has to set it back to -1 when done.
    static int sCopiesLeft;  // below 0: no limit
    int value = 0;
    Fragile() = default;
    Fragile(int v) : value(v) {}
    Fragile(const Fragile& other) : value(other.value) { spend(); }
    // The budget is charged before the value changes, so a refused assignment leaves the object as
    // it was.
    Fragile& operator=(const Fragile& other)
    {
        spend();
        value = other.value;
        return *this;
    }
    static void spend()
    {
        if (sCopiesLeft == 0) {
            throw std::runtime_error("copy refused");
        }
        if (sCopiesLeft > 0) {
            --sCopiesLeft;
        }
    }
};
int Fragile::sCopiesLeft = -1;

TEST(HashSet, AFailedAssignLeavesTheTargetEmpty)
{
    using FragileSet = QEL_HashSet<QEL_CString, Fragile, LetterHash>;
    FragileSet source(kBuckets);
    source.put("a", Fragile(1));
    source.put("c", Fragile(2));
    source.put("e", Fragile(3));
    FragileSet target(kBuckets);
    target.put("x", Fragile(0));
    // Set only after the source is filled, as those puts copy as well. The assign needs more than
    // three copies for its three pairs, so it breaks off before it is complete.
    Fragile::sCopiesLeft = 3;
    EXPECT_THROW(target.assign(source), std::runtime_error);
    // The limit is lifted before the checks, so that only the assign can fail. The target must
    // then be empty, holding neither x nor a part of the source.
    Fragile::sCopiesLeft = -1;
    EXPECT_EQ(target.size(), 0);
    QEL_UnsafeMapIterator<QEL_CString, Fragile, LetterHash> it(target, true);
    EXPECT_FALSE(it.next());
    // The exception passed through the assign while the source was locked, and the lock must not
    // remain.
    EXPECT_FALSE(heldByThisThread(source));
    EXPECT_EQ(source.size(), 3);
}

TEST(HashSet, StringKeysUseTheirOwnHash)
{
    QEL_HashSet<QEL_WString, uint32_t, QEL_ValHash<QEL_WString>> set(47);
    set.put(u"one", 1);
    set.put(u"two", 2);
    // An equal key built from another string object finds the first pair, so the value becomes 3
    // and the size stays 2.
    set.put(u"one", 3);
    uint32_t value = 0;
    EXPECT_TRUE(set.get(u"one", value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(set.size(), 2);
}

TEST(HashSet, NumberKeysHashToThemselves)
{
    QEL_HashSet<int32_t, QEL_CString, QEL_BasicType<int32_t>> set(7);
    // 10 modulo 7 is 3, the same bucket as key 3, while 1 goes to bucket 1 and is visited first.
    set.put(10, "ten");
    set.put(3, "three");
    set.put(1, "one");
    std::vector<int32_t> keys;
    QEL_UnsafeMapIterator<int32_t, QEL_CString, QEL_BasicType<int32_t>> it(set, true);
    while (it.next()) {
        keys.push_back(it.currentKey());
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 10, 3})) << "10 and 3 share bucket 3 in the order of storing";
}

struct Shared : QEL_ConcurrentObject {};

TEST(HashSet, CountedPointerKeysAreTheirOwnHashPolicy)
{
    QEL_CountedPointer<Shared> first(new Shared);
    QEL_CountedPointer<Shared> second(new Shared);
    // The pointer type serves both as key and as hash policy. Keys are the same when they point to
    // the same object, so the third put replaces the value of first and leaves second alone.
    QEL_HashSet<QEL_CountedPointer<Shared>, uint64_t, QEL_CountedPointer<Shared>> set(47);
    set.put(first, 1);
    set.put(second, 2);
    set.put(first, 3);
    uint64_t value = 0;
    EXPECT_TRUE(set.get(second, value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(set.get(first, value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(set.size(), 2);
    // A null pointer is a valid key to ask for and is simply not found.
    EXPECT_FALSE(set.containsKey(QEL_CountedPointer<Shared>()));
}

}  // namespace
