#pragma once

#include <cstdint>
#include <new>

#include "library/base/qel-collection.h"
#include "library/base/qel-collectioniterator.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"

// Doubly linked list whose nodes come from the collection's own node pool, so
// that adding and removing does not allocate per element. E is the equality
// policy that decides when an element equals a searched value.
//
// The list starts with a sentinel node (mpHead) that is never given a value:
// mpHead's mpNext is the first node (null when empty), the first node's
// mpPrevious is mpHead, the last node's mpNext is null. An element's storage
// does not move while it stays in the list, so references from get, getFirst
// and getLast stay valid until that element is removed or the list cleared.
//
// Only removals count in mModCount (clear of a non-empty list, a successful
// remove, every removeAt, an iterator's remove): a list iterator survives
// additions and sees elements appended behind it. mModified is set by every
// linking or unlinking; only the index logic of the array lists clears it.
//
// Threading: no operation locks; see QEL_Collection.
template <class T, class E>
class QEL_ListBase : public QEL_Collection<T> {
public:
    using Slot = QEL_Element<T>;
    class ListIterator;

    QEL_ListBase() { construct(); }

    // The elements are taken over through this class's own append; a set
    // under construction therefore keeps equal elements unmerged.
    QEL_ListBase(const QEL_Collection<T>& other) : QEL_Collection<T>()
    {
        construct();
        QEL_ListBase::assign(other);
    }

    QEL_ListBase(const QEL_ListBase& other) : QEL_ListBase(static_cast<const QEL_Collection<T>&>(other)) {}

    QEL_ListBase& operator=(const QEL_ListBase& other)
    {
        this->assign(other);
        return *this;
    }

    // The pool's destruction destroys every value still constructed.
    ~QEL_ListBase() override = default;

    // Lists are not values that compare: a vector of lists that searches its
    // elements ends up here.
    bool operator==(const QEL_ListBase&) const { raiseIllegalAccess(__FILE__, __LINE__); }

    void append(const T& value) override
    {
        Slot* pNode = newNode(value);
        if (mpFirst == mpHead) {
            mpFirst = pNode;
            mpLast = pNode;
            pNode->mpNext = nullptr;
            pNode->mpPrevious = mpHead;
            mpHead->mpNext = pNode;
        } else {
            mpLast->mpNext = pNode;
            pNode->mpNext = nullptr;
            pNode->mpPrevious = mpLast;
            mpLast = pNode;
        }
        ++mSize;
        mModified = true;
    }

    const T& get(int32_t index) const override { return valueOf(checkedNode(index, __LINE__)); }
    T& get(int32_t index) override { return valueOf(checkedNode(index, __LINE__)); }

    int32_t size() const override { return mSize; }

    // The nodes go back to the pool at once; no memory returns to the heap.
    void clear() override
    {
        if (mpFirst == mpHead) {
            return;
        }
        Slot* pNode = mpFirst;
        mSize = 0;
        mpHead->mpNext = nullptr;
        ++this->mModCount;
        mModified = true;
        mpFirst = mpHead;
        mpLast = mpHead;
        while (pNode != nullptr) {
            Slot* pNext = pNode->mpNext;
            this->mAllocator.release(pNode);
            pNode = pNext;
        }
    }

    // The first node of the linked order, whatever order a subclass gives
    // positional access.
    const T& getFirst() const override { return valueOf(checkedNode(0, __LINE__)); }
    T& getFirst() override { return valueOf(checkedNode(0, __LINE__)); }

    int32_t indexOf(const T& value) const override
    {
        int32_t position = 0;
        for (Slot* pNode = mpHead->mpNext; pNode != nullptr; pNode = pNode->mpNext, ++position) {
            if (E::equals(valueOf(pNode), value)) {
                return position;
            }
        }
        return -1;
    }

    void insert(int32_t index, const T& value) override
    {
        if (index < 0 || index > mSize) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        if (index == mSize) {
            append(value);
            return;
        }
        Slot* pBefore = findNode(index);
        Slot* pNode = newNode(value);
        pBefore->mpPrevious->mpNext = pNode;
        pNode->mpNext = pBefore;
        pNode->mpPrevious = pBefore->mpPrevious;
        pBefore->mpPrevious = pNode;
        if (pBefore == mpFirst) {
            mpFirst = pNode;
        }
        ++mSize;
        mModified = true;
    }

    bool isEmpty() const override { return mpFirst == mpHead; }

    const T& getLast() const override { return valueOf(lastNode(__LINE__)); }
    T& getLast() override { return valueOf(lastNode(__LINE__)); }

    bool remove(const T& value) override
    {
        for (Slot* pNode = mpHead->mpNext; pNode != nullptr; pNode = pNode->mpNext) {
            if (E::equals(valueOf(pNode), value)) {
                unlink(pNode);
                return true;
            }
        }
        return false;
    }

    T removeAt(int32_t index) override
    {
        Slot* pNode = checkedNode(index, __LINE__);
        T removed(valueOf(pNode));
        unlink(pNode);
        return removed;
    }

    // Answers an empty pointer when no iterator object can be had; the facade
    // then raises VQM9203E.
    QEL_OnlyPointer<QEL_CollectionIterator<T>> createIterator() const override
    {
        return QEL_OnlyPointer<QEL_CollectionIterator<T>>(new (std::nothrow)
                                                              ListIterator(const_cast<QEL_ListBase*>(this)));
    }

    // The node at a position, walked to from the nearer end; a position at
    // exactly half the size is reached from the front.
    Slot* findNode(int32_t index) const
    {
        const int32_t half = mSize / 2;
        if (index <= half) {
            Slot* pNode = mpFirst;
            for (int32_t i = 0; i < index && pNode != nullptr; ++i) {
                pNode = pNode->mpNext;
            }
            return pNode;
        }
        Slot* pNode = mpLast;
        for (int32_t i = 0; i < mSize - 1 - index && pNode != mpHead; ++i) {
            pNode = pNode->mpPrevious;
        }
        return pNode;
    }

protected:
    // A linked node always holds a value; this only keeps the invariant for
    // a slot that somehow does not.
    static T& valueOf(Slot* pNode)
    {
        if (!pNode->isConstructed()) {
            pNode->constructValue();
        }
        return pNode->getValue();
    }

    Slot* checkedNode(int32_t index, int32_t line) const
    {
        if (index < 0 || index >= mSize) {
            raiseIllegalAccess(__FILE__, line);
        }
        return findNode(index);
    }

    Slot* lastNode(int32_t line) const
    {
        if (mpFirst == mpHead) {
            raiseIllegalAccess(__FILE__, line);
        }
        return mpLast;
    }

    // A slot from the pool holding a copy of the value; a slot that still
    // holds a value is assigned over. When the copy throws, the slot goes
    // back and the list is unchanged.
    Slot* newNode(const T& value)
    {
        this->mAllocator.reserve(1);
        Slot* pNode = this->mAllocator.allocateNode();
        try {
            if (pNode->isConstructed()) {
                pNode->getValue() = value;
            } else {
                pNode->constructValue(value);
            }
        } catch (...) {
            this->mAllocator.release(pNode);
            throw;
        }
        return pNode;
    }

    void unlink(Slot* pNode)
    {
        --mSize;
        ++this->mModCount;
        mModified = true;
        if (pNode == mpFirst && pNode == mpLast) {
            mpFirst = mpHead;
            mpLast = mpHead;
            mpHead->mpNext = nullptr;
        } else if (pNode == mpLast) {
            mpLast = pNode->mpPrevious;
            mpLast->mpNext = nullptr;
        } else {
            pNode->mpNext->mpPrevious = pNode->mpPrevious;
            pNode->mpPrevious->mpNext = pNode->mpNext;
            if (pNode == mpFirst) {
                mpFirst = pNode->mpNext;
            }
        }
        this->mAllocator.release(pNode);
    }

    Slot* mpFirst;  // mpHead when empty
    Slot* mpLast;   // mpHead when empty
    Slot* mpHead;   // sentinel; its value is never constructed
    int32_t mSize;
    bool mModified;  // nodes linked or unlinked since the array-list index was built

private:
    void construct()
    {
        this->mAllocator.setBlockSize(static_cast<uint32_t>(2 * sizeof(Slot)));
        this->mAllocator.reserve(1);
        mpHead = this->mAllocator.allocateNode();
        mpHead->mpNext = nullptr;
        mpHead->mpPrevious = nullptr;
        mpFirst = mpHead;
        mpLast = mpHead;
        mSize = 0;
        mModified = false;
    }
};

// The inner iterator of every linked list and set. Its position is mpNode:
// the sentinel means before the first element, null after the last, any other
// node that node's element.
//
// Fail-fast: the first next or previous after construction or reset copies
// the list's mModCount; from then on every move, current and remove compare
// it and raise VQM9201E when the list has counted a removal that this
// iterator did not make.
template <class T, class E>
class QEL_ListBase<T, E>::ListIterator : public QEL_CollectionIterator<T> {
public:
    explicit ListIterator(QEL_ListBase* pList) : mpList(pList), mpNode(pList->mpHead), mFresh(true) {}

    T current() const override { return QEL_ListBase::valueOf(currentNode(__LINE__)); }
    T& current() override { return QEL_ListBase::valueOf(currentNode(__LINE__)); }

    bool next() override
    {
        snapshot(__LINE__);
        if (mpNode != nullptr) {
            mpNode = mpNode->mpNext;
        }
        return onNode();
    }

    bool previous() override
    {
        snapshot(__LINE__);
        if (mpNode == nullptr) {
            mpNode = mpList->mpLast;
        } else if (mpNode != mpList->mpHead) {
            mpNode = mpNode->mpPrevious;
        }
        return onNode();
    }

    // The iterator then stands on the removed node's predecessor, so the next
    // next answers the removed element's successor; it stays valid.
    void remove() override
    {
        checkCount(__LINE__);
        if (!onNode()) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        Slot* pPredecessor = mpNode->mpPrevious;
        mpList->unlink(mpNode);
        ++this->mExpectedModCount;
        mpNode = pPredecessor;
    }

    void reset(bool toStart) override
    {
        mpNode = toStart ? mpList->mpHead : nullptr;
        mFresh = true;
    }

    bool isValid() const override { return mFresh || this->mExpectedModCount == mpList->mModCount; }

private:
    bool onNode() const { return mpNode != nullptr && mpNode != mpList->mpHead; }

    void snapshot(int32_t line)
    {
        if (mFresh) {
            this->mExpectedModCount = mpList->mModCount;
            mFresh = false;
        }
        checkCount(line);
    }

    // Compared also while fresh: a new iterator's snapshot is 0, so current
    // before the first move fails on a list that has counted removals.
    void checkCount(int32_t line) const
    {
        if (this->mExpectedModCount != mpList->mModCount) {
            raiseIllegalAccess(__FILE__, line);
        }
    }

    Slot* currentNode(int32_t line) const
    {
        checkCount(line);
        if (!onNode()) {
            throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
        }
        return mpNode;
    }

    QEL_ListBase* mpList;  // not owned
    Slot* mpNode;
    bool mFresh;
};
