#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-unsafecollectioniterator.h"

// Growable array with constant-time positional access. Each element lives in
// a slot of the collection's node pool and the vector keeps one pointer per
// slot (mItems), so growing, inserting and removing move pointers, never
// values. Entries from mCount up are spare slots that keep their place for
// reuse, possibly still holding a value (after removeAll or a smaller
// setSize), which is then assigned over.
//
// A vector made with n elements constructs none of them: a slot's value is
// default-constructed when it is first read by position. isConstructed tells
// whether that has happened; the hash containers skip untouched buckets by it.
//
// Every change counts in mModCount (appends too), so a vector iterator fails
// after any change it did not make itself.
//
// Threading: no operation locks; see QEL_Collection.
template <class T, class E>
class QEL_VectorBase : public QEL_Collection<T> {
public:
    using Slot = QEL_Element<T>;
    class VectorIterator;

    // n elements whose values are not yet constructed. n below 0 or an
    // increment below 1 raises VQM9201E.
    QEL_VectorBase(int32_t n, int32_t increment) : mItems(), mCount(0), mIncrement(increment)
    {
        if (n < 0 || increment < 1) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        this->mModCount = 1;
        ensureCapacity(n);
        mCount = n;
    }

    QEL_VectorBase(const QEL_Collection<T>& other, int32_t increment) : mItems(), mCount(0), mIncrement(increment)
    {
        if (increment < 1) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        QEL_VectorBase::assign(other);
    }

    QEL_VectorBase(const QEL_VectorBase& other) : QEL_VectorBase(other, other.mIncrement) {}

    QEL_VectorBase& operator=(const QEL_VectorBase& other)
    {
        assign(other);
        return *this;
    }

    ~QEL_VectorBase() override { QEL_VectorBase::clear(); }

    void append(const T& value) override
    {
        ++this->mModCount;
        growWhenFull();
        putValue(mItems[mCount], value);
        ++mCount;
    }

    const T& get(int32_t index) const override { return valueOf(checkedSlot(index, __LINE__)); }
    T& get(int32_t index) override { return valueOf(checkedSlot(index, __LINE__)); }

    // Assigning a vector to itself leaves it as it is. When copying fails,
    // the elements copied before stay in place.
    void assign(const QEL_Collection<T>& other) override
    {
        if (&other == this) {
            return;
        }
        ++this->mModCount;
        mCount = 0;
        ensureCapacity(other.size() + mIncrement);
        QEL_UnsafeCollectionIterator<T> iterator(other, true);
        while (iterator.next()) {
            growWhenFull();
            putValue(mItems[mCount], iterator.current());
            ++mCount;
        }
    }

    int32_t size() const override { return mCount; }

    // Every slot goes back to the pool and the pointer array is freed; counts
    // as a change also when the vector is empty.
    void clear() override
    {
        ++this->mModCount;
        for (Slot* pSlot : mItems) {
            this->mAllocator.release(pSlot);
        }
        std::vector<Slot*>().swap(mItems);
        mCount = 0;
    }

    const T& getFirst() const override { return get(firstOrLast(true, __LINE__)); }
    T& getFirst() override { return get(firstOrLast(true, __LINE__)); }

    // Slots that were never touched equal nothing and stay untouched.
    int32_t indexOf(const T& value) const override
    {
        for (int32_t i = 0; i < mCount; ++i) {
            const Slot* pSlot = mItems[i];
            if (pSlot->isConstructed() && E::equals(pSlot->getValue(), value)) {
                return i;
            }
        }
        return -1;
    }

    // At the end this is an append, which counts once more.
    void insert(int32_t index, const T& value) override
    {
        if (index < 0 || index > mCount) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        ++this->mModCount;
        if (index == mCount) {
            append(value);
            return;
        }
        growWhenFull();
        putValue(mItems[mCount], value);
        // The spare slot at mCount moves to index, the entries between move up.
        std::rotate(mItems.begin() + index, mItems.begin() + mCount, mItems.begin() + mCount + 1);
        ++mCount;
    }

    const T& getLast() const override { return get(firstOrLast(false, __LINE__)); }
    T& getLast() override { return get(firstOrLast(false, __LINE__)); }

    bool remove(const T& value) override
    {
        const int32_t index = indexOf(value);
        if (index == -1) {
            return false;
        }
        ++this->mModCount;
        removeAt(index);
        return true;
    }

    // The slots and their values stay for reuse.
    void removeAll() override
    {
        ++this->mModCount;
        mCount = 0;
    }

    // The removed slot is parked as the first spare slot, its value destroyed.
    T removeAt(int32_t index) override
    {
        Slot* pSlot = checkedSlot(index, __LINE__);
        T removed(valueOf(pSlot));
        ++this->mModCount;
        std::rotate(mItems.begin() + index, mItems.begin() + index + 1, mItems.begin() + mCount);
        --mCount;
        pSlot->destroyValue();
        return removed;
    }

    QEL_OnlyPointer<QEL_CollectionIterator<T>> createIterator() const override
    {
        return QEL_OnlyPointer<QEL_CollectionIterator<T>>(new (std::nothrow)
                                                              VectorIterator(const_cast<QEL_VectorBase*>(this)));
    }

    // Grows the pointer array to n entries, each new one with a fresh slot.
    // The pool reserve comes first, so one growth step takes its slots from at
    // most one new block. When the array cannot be had, the old one stays and
    // VQM9213E is raised.
    void ensureCapacity(int32_t n)
    {
        const int32_t capacity = static_cast<int32_t>(mItems.size());
        if (n <= capacity) {
            return;
        }
        this->mAllocator.reserve(n - capacity);
        std::vector<Slot*> items;
        try {
            items.reserve(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        items = mItems;
        while (static_cast<int32_t>(items.size()) < n) {
            items.push_back(this->mAllocator.allocateNode());
        }
        mItems.swap(items);
    }

    // New positions are unconstructed or keep a value left from earlier use.
    // A negative size is refused with VQM9201E: it would leave the vector
    // with a count that no position matches.
    void setSize(int32_t n)
    {
        if (n < 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        ++this->mModCount;
        ensureCapacity(n);
        mCount = n;
    }

    bool isConstructed(int32_t index) const { return checkedSlot(index, __LINE__)->isConstructed(); }

protected:
    static T& valueOf(Slot* pSlot)
    {
        if (!pSlot->isConstructed()) {
            pSlot->constructValue();
        }
        return pSlot->getValue();
    }

    static void putValue(Slot* pSlot, const T& value)
    {
        if (pSlot->isConstructed()) {
            pSlot->getValue() = value;
        } else {
            pSlot->constructValue(value);
        }
    }

    void growWhenFull()
    {
        const int32_t capacity = static_cast<int32_t>(mItems.size());
        if (mCount == capacity) {
            ensureCapacity(capacity + mIncrement);
        }
    }

    Slot* checkedSlot(int32_t index, int32_t line) const
    {
        if (index < 0 || index >= mCount) {
            raiseIllegalAccess(__FILE__, line);
        }
        return mItems[index];
    }

    // Position of the first or last element; an empty vector raises VQM9201E.
    int32_t firstOrLast(bool first, int32_t line) const
    {
        if (mCount == 0) {
            raiseIllegalAccess(__FILE__, line);
        }
        return first ? 0 : mCount - 1;
    }

    std::vector<Slot*> mItems;  // one entry per slot; its size is the capacity
    int32_t mCount;             // number of elements
    int32_t mIncrement;         // growth step when an addition finds the array full
};

// The inner iterator of every vector. Its position is not held at the ends:
// every next adds one and every previous subtracts one, and the answer is
// true only inside the elements, so after k nexts that answered false it
// takes k previouses to come back to the last element.
template <class T, class E>
class QEL_VectorBase<T, E>::VectorIterator : public QEL_CollectionIterator<T> {
public:
    explicit VectorIterator(QEL_VectorBase* pVector) : mpVector(pVector), mPosition(-1), mFresh(true) {}

    T current() const override { return QEL_VectorBase::valueOf(currentSlot(__LINE__)); }
    T& current() override { return QEL_VectorBase::valueOf(currentSlot(__LINE__)); }

    bool next() override
    {
        snapshot(__LINE__);
        ++mPosition;
        return onElement();
    }

    bool previous() override
    {
        snapshot(__LINE__);
        --mPosition;
        return onElement();
    }

    // The following next stands on the element that followed the removed
    // one. The vector counted the removal, so the snapshot is read again
    // rather than stepped.
    void remove() override
    {
        currentSlot(__LINE__);
        mpVector->removeAt(mPosition);
        --mPosition;
        this->mExpectedModCount = mpVector->mModCount;
    }

    void reset(bool toStart) override
    {
        mPosition = toStart ? -1 : mpVector->size();
        mFresh = true;
    }

    bool isValid() const override { return mFresh || this->mExpectedModCount == mpVector->mModCount; }

private:
    bool onElement() const { return mPosition >= 0 && mPosition < mpVector->size(); }

    void snapshot(int32_t line)
    {
        if (mFresh) {
            this->mExpectedModCount = mpVector->mModCount;
            mFresh = false;
        }
        if (!isValid()) {
            raiseIllegalAccess(__FILE__, line);
        }
    }

    Slot* currentSlot(int32_t line) const
    {
        if (!isValid() || !onElement()) {
            raiseIllegalAccess(__FILE__, line);
        }
        return mpVector->mItems[mPosition];
    }

    QEL_VectorBase* mpVector;  // not owned
    int32_t mPosition;
    bool mFresh;
};
