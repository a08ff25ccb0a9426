#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "library/base/qel-exception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-lockedcollectioniterator.h"
#include "library/base/qel-lockedmapiterator.h"
#include "library/base/qel-map.h"
#include "library/base/qel-mapiterator.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-set.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-vector.h"

// What QEL_HashSet and QEL_HashMap share: a fixed number of buckets chosen at
// construction (there is no rehashing), held in a vector whose buckets come
// into existence on first touch. A key's bucket is its hash, as an unsigned
// 32-bit number, modulo the bucket count.
//
// kUnique picks the bucket: a QEL_Set of pairs for the hash set, which keeps
// one pair per key and replaces a stored pair in place, or a QEL_List for the
// hash map, which keeps every pair it is given. Failures name the source of
// the class the caller uses ("qel-hashset", "qel-hashmap").
//
// Threading: see QEL_Map. get, remove(key, out) and getPair lock the key's
// bucket while they walk it, which does not make the map safe for shared
// use; a hash map's removeAllOf locks the map itself. put, remove(key),
// containsKey, clear and the inner iterator (which walks buckets with unsafe
// iterators) lock nothing. Lock order: the map's monitor before a bucket's.
template <class K, class V, class H, bool kUnique>
class QEL_HashContainer : public QEL_Map<K, V, H> {
public:
    static constexpr const char* kSource = kUnique ? "qel-hashset" : "qel-hashmap";

    // The bucket element: the value in place and the key in a heap copy of
    // its own. A default-constructed pair has no key; reading, copying or
    // comparing its key raises VQM9203E. Pairs are equal by key only, so the
    // buckets' search and merge look at keys.
    class tagTypePair {
    public:
        tagTypePair() : mValue(), mpKey(nullptr) {}
        tagTypePair(const K& key, const V& value) : mValue(value), mpKey(copyOf(key)) {}

        // Built as a bucket node builds it: a default pair, then assignment.
        tagTypePair(const tagTypePair& other) : mValue(), mpKey(nullptr)
        {
            try {
                *this = other;
            } catch (...) {
                delete mpKey;
                throw;
            }
        }

        ~tagTypePair() { delete mpKey; }

        tagTypePair& operator=(const tagTypePair& other)
        {
            if (&other == this) {
                return *this;
            }
            setKey(other.getKey());
            mValue = other.mValue;
            return *this;
        }

        bool operator==(const tagTypePair& other) const { return getKey() == other.getKey(); }
        bool operator==(const K& key) const { return getKey() == key; }

        const K& getKey() const
        {
            if (mpKey == nullptr) {
                raiseNullPointer(__LINE__);
            }
            return *mpKey;
        }

        K& getKey()
        {
            if (mpKey == nullptr) {
                raiseNullPointer(__LINE__);
            }
            return *mpKey;
        }

        void setKey(const K& key)
        {
            if (mpKey != nullptr) {
                *mpKey = key;
            } else {
                mpKey = copyOf(key);
            }
        }

        V mValue;

    private:
        static K* copyOf(const K& key)
        {
            K* pKey = new (std::nothrow) K(key);
            if (pKey == nullptr) {
                raiseOutOfMemory(kSource, __LINE__);
            }
            return pKey;
        }

        K* mpKey;  // owned; null in a pair without key
    };

    using Pair = tagTypePair;
    using Bucket = std::conditional_t<kUnique, QEL_Set<Pair>, QEL_List<Pair>>;
    class Iterator;

    // A count of 0 is taken as 1; a negative count raises VQM9201E from the
    // bucket vector.
    explicit QEL_HashContainer(int32_t bucketCount)
        : mBucketCount(bucketCount == 0 ? 1 : bucketCount),
          mBuckets(mBucketCount, 5),
          mSize(0)
    {}

    QEL_HashContainer(const QEL_Map<K, V, H>& other, int32_t bucketCount) : QEL_HashContainer(bucketCount)
    {
        this->assign(other);
    }

    QEL_HashContainer(const QEL_HashContainer& other) : QEL_HashContainer(other, other.mBucketCount) {}

    QEL_HashContainer& operator=(const QEL_HashContainer& other)
    {
        this->assign(other);
        return *this;
    }

    // Buckets never touched stay untouched; the others stay, empty.
    void clear() override
    {
        ++this->mModCount;
        for (int32_t i = 0; i < mBucketCount; ++i) {
            if (mBuckets.isConstructed(i)) {
                mBuckets.get(i).clear();
            }
        }
        mSize = 0;
    }

    bool containsKey(const K& key) const override { return bucketOf(key).contains(probe(key)); }

    int32_t size() const override { return mSize; }

    bool get(const K& key, V& value) const override
    {
        QEL_LockedCollectionIterator<Pair> iterator(bucketOf(key), true);
        while (iterator.next()) {
            const Pair& pair = iterator.current();
            if (pair == key) {
                value = pair.mValue;
                return true;
            }
        }
        return false;
    }

    // In a hash set a pair under a present key is assigned over the stored
    // one in place; in a hash map every pair is appended. Counts as a change
    // either way.
    void put(const K& key, const V& value) override
    {
        ++this->mModCount;
        const Pair pair(key, value);
        Bucket& bucket = bucketOf(key);
        const int32_t before = bucket.size();
        bucket.add(pair);
        mSize += bucket.size() - before;
    }

    // Counts as a change also when the key is absent.
    bool remove(const K& key, V& value) override
    {
        ++this->mModCount;
        QEL_LockedCollectionIterator<Pair> iterator(bucketOf(key), true);
        while (iterator.next()) {
            Pair& pair = iterator.current();
            if (pair == key) {
                value = pair.mValue;
                iterator.remove();
                --mSize;
                return true;
            }
        }
        return false;
    }

    bool remove(const K& key) override
    {
        ++this->mModCount;
        if (!bucketOf(key).remove(probe(key))) {
            return false;
        }
        --mSize;
        return true;
    }

    void removeAllOf(const K& key) override
    {
        if constexpr (kUnique) {
            remove(key);
        } else {
            ++this->mModCount;
            QEL_LockedMapIterator<K, V, H> iterator(*this, true);
            iterator.resetToKey(key, true);
            while (iterator.next()) {
                iterator.remove();
            }
        }
    }

    QEL_OnlyPointer<QEL_MapIterator<K, V, H>> createIterator() const override
    {
        return QEL_OnlyPointer<QEL_MapIterator<K, V, H>>(new (std::nothrow)
                                                             Iterator(const_cast<QEL_HashContainer*>(this)));
    }

    // The stored pair, through whose mValue callers read and change the value
    // in place; in a hash map the first pair stored under the key. An absent
    // key raises VQM9201E when it must exist, else gets a default value. The
    // bucket stays locked until the answer is there.
    Pair& getPair(const K& key, bool mustExist)
    {
        QEL_LockedCollectionIterator<Pair> iterator(bucketOf(key), true);
        while (iterator.next()) {
            Pair& pair = iterator.current();
            if (pair == key) {
                return pair;
            }
        }
        if (mustExist) {
            raiseIllegalAccess(kSource, __LINE__);
        }
        put(key, V());
        return getPair(key, false);
    }

protected:
    [[noreturn]] static void raiseNullPointer(int32_t line)
    {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(kSource), line));
    }

    int32_t bucketIndex(const K& key) const
    {
        return static_cast<int32_t>(static_cast<uint32_t>(H::hash(key)) % static_cast<uint32_t>(mBucketCount));
    }

    // Reaching a bucket by position constructs it when it is new. Lookups on
    // a read-only map touch buckets too, and lock them, so the bucket is
    // handed out writable; the lookups themselves change no pair.
    Bucket& bucketOf(const K& key) const { return bucketAt(bucketIndex(key)); }
    Bucket& bucketAt(int32_t index) const { return const_cast<Bucket&>(mBuckets.get(index)); }

    static Pair probe(const K& key)
    {
        Pair pair;
        pair.setKey(key);
        return pair;
    }

    int32_t mBucketCount;         // fixed at construction, at least 1
    QEL_Vector<Bucket> mBuckets;  // mBucketCount buckets, constructed on first touch
    int32_t mSize;                // pairs over all buckets
};

// The inner iterator of the hash containers. It walks the buckets by
// ascending position and each bucket in its list order, skipping buckets that
// were never touched or are empty; resetToKey restricts it to the pairs of one
// key in that key's bucket.
//
// Fail-fast: the first move after reset (or resetToKey itself) copies the
// map's counter, and every move, current, currentKey and remove then raise
// VQM9201E once the map has counted a change. Its own remove leaves the map's
// counter alone; another iterator in the same bucket then fails through that
// bucket's list counter.
template <class K, class V, class H, bool kUnique>
class QEL_HashContainer<K, V, H, kUnique>::Iterator : public QEL_MapIterator<K, V, H> {
    using BucketIterator = QEL_UnsafeCollectionIterator<Pair>;

public:
    explicit Iterator(QEL_HashContainer* pMap)
        : mBucketIndex(-1),
          mpBucketIterator(),
          mpMap(pMap),
          mKeyMode(false),
          mpKey(),
          mFresh(false)
    {}

    V current() const override { return currentPair(__LINE__).mValue; }
    V& current() override { return currentPair(__LINE__).mValue; }
    K currentKey() const override { return currentPair(__LINE__).getKey(); }

    bool next() override
    {
        if (mBucketIndex >= mpMap->mBucketCount) {
            return false;
        }
        snapshot(__LINE__);
        if (mKeyMode) {
            checkKeyMode(__LINE__);
            while (mpBucketIterator->next()) {
                if (mpBucketIterator->current() == *mpKey) {
                    return true;
                }
            }
            return false;
        }
        if (!mpBucketIterator && mpMap->mBuckets.isConstructed(0)) {
            mBucketIndex = 0;
            startBucket(true, __LINE__);
        }
        if (mpBucketIterator && mpBucketIterator->next()) {
            return true;
        }
        while (++mBucketIndex < mpMap->mBucketCount) {
            if (!hasPairs(mBucketIndex)) {
                continue;
            }
            startBucket(true, __LINE__);
            if (mpBucketIterator->next()) {
                return true;
            }
            break;
        }
        mBucketIndex = mpMap->mBucketCount;
        mpBucketIterator.reset();
        return false;
    }

    bool previous() override
    {
        if (mBucketIndex < 0 || (!mpBucketIterator && mBucketIndex == 0)) {
            return false;
        }
        snapshot(__LINE__);
        if (mKeyMode) {
            checkKeyMode(__LINE__);
            while (mpBucketIterator->previous()) {
                if (mpBucketIterator->current() == *mpKey) {
                    return true;
                }
            }
            return false;
        }
        const int32_t last = mpMap->mBucketCount - 1;
        if (!mpBucketIterator && mpMap->mBuckets.isConstructed(last)) {
            mBucketIndex = last;
            startBucket(false, __LINE__);
        }
        if (mpBucketIterator && mpBucketIterator->previous()) {
            return true;
        }
        while (--mBucketIndex >= 0) {
            if (!hasPairs(mBucketIndex)) {
                continue;
            }
            startBucket(false, __LINE__);
            if (mpBucketIterator->previous()) {
                return true;
            }
            break;
        }
        mBucketIndex = -1;
        mpBucketIterator.reset();
        return false;
    }

    // The map's size shrinks, its counter does not move.
    void remove() override
    {
        checkCurrent(__LINE__);
        mpBucketIterator->remove();
        --mpMap->mSize;
    }

    // Bound to the map's counter at once, not at the next move.
    void resetToKey(const K& key, bool toStart) override
    {
        this->mExpectedModCount = mpMap->mModCount;
        mKeyMode = true;
        mFresh = false;
        if (mpKey) {
            *mpKey = key;
        } else {
            mpKey.reset(new K(key));
        }
        mpBucketIterator.reset();
        mBucketIndex = mpMap->bucketIndex(key);
        startBucket(toStart, __LINE__);
    }

    // The key of the last resetToKey is kept for a later one.
    void reset(bool toStart) override
    {
        mpBucketIterator.reset();
        mBucketIndex = toStart ? 0 : mpMap->mBucketCount;
        mFresh = true;
        mKeyMode = false;
    }

    bool isValid() const override { return mFresh || this->mExpectedModCount == mpMap->mModCount; }

private:
    bool hasPairs(int32_t index) const
    {
        return mpMap->mBuckets.isConstructed(index) && mpMap->bucketAt(index).size() != 0;
    }

    // A new bucket iterator on the bucket at mBucketIndex, before its first
    // or after its last pair.
    void startBucket(bool toStart, int32_t line)
    {
        BucketIterator* pIterator = new (std::nothrow) BucketIterator(mpMap->bucketAt(mBucketIndex), toStart);
        if (pIterator == nullptr) {
            raiseOutOfMemory(kSource, line);
        }
        mpBucketIterator.reset(pIterator);
    }

    void snapshot(int32_t line)
    {
        if (mFresh) {
            this->mExpectedModCount = mpMap->mModCount;
            mFresh = false;
        }
        if (!isValid()) {
            raiseIllegalAccess(kSource, line);
        }
    }

    void checkKeyMode(int32_t line) const
    {
        if (!mpBucketIterator || !mpKey) {
            QEL_HashContainer::raiseNullPointer(line);
        }
    }

    void checkCurrent(int32_t line) const
    {
        if (!isValid()) {
            raiseIllegalAccess(kSource, line);
        }
        if (!mpBucketIterator) {
            QEL_HashContainer::raiseNullPointer(line);
        }
    }

    Pair& currentPair(int32_t line) const
    {
        checkCurrent(line);
        return mpBucketIterator->current();
    }

    int32_t mBucketIndex;                              // -1 before the first bucket, mBucketCount after the last
    std::unique_ptr<BucketIterator> mpBucketIterator;  // null when no bucket is walked
    QEL_HashContainer* mpMap;                          // not owned
    bool mKeyMode;                                     // only pairs with *mpKey are visited
    std::unique_ptr<K> mpKey;                          // key of the last resetToKey
    bool mFresh;
};
