#pragma once

#include <cstdint>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-heldobject.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-weakreferenceimpl.h"

// A shared owner of an object whose class derives from QEL_ConcurrentObject.
// The count lives in the object; the holder whose release brings it to 0
// deletes the object, outside the object's lock. A QEL_WeakReference turns
// into a holder of the object while it lives and into an empty one after.
//
// An exception from the object's destructor is traced and handed to
// QEL_ExceptionInDestructorHandler; an assignment raises it again when the
// handler says so, the holder's own destructor reports and swallows it.
//
// Threading: the count is changed only under the object's own mutex, so
// holders of one object may be copied and dropped on any threads at once; one
// holder itself must not be assigned or destroyed by two threads at once.
template <class T>
class QEL_CountedPointer {
public:
    QEL_CountedPointer(T* pBody = nullptr) : mpBody(pBody)
    {
        if (mpBody != nullptr) {
            counted(mpBody)->addReference();
        }
    }

    QEL_CountedPointer(const QEL_CountedPointer& other) : mpBody(other.mpBody)
    {
        if (mpBody != nullptr) {
            counted(mpBody)->addReference();
        }
    }

    QEL_CountedPointer(const QEL_WeakReference& weak) : mpBody(nullptr)
    {
        if (weak.mpImpl == nullptr) {
            return;
        }
        // The reference that lock takes only bridges the gap until ours is taken.
        QEL_ConcurrentObject* pObject = weak.mpImpl->lock();
        if (pObject == nullptr) {
            return;
        }
        try {
            assign(static_cast<T*>(pObject));
        } catch (...) {
            pObject->releaseReference();
            throw;
        }
        pObject->releaseReference();
    }

    ~QEL_CountedPointer() noexcept
    {
        if (mpBody != nullptr && counted(mpBody)->releaseReference() == 0) {
            deleteBody(mpBody, false);
        }
    }

    QEL_CountedPointer& operator=(T* pBody)
    {
        assign(pBody);
        return *this;
    }

    QEL_CountedPointer& operator=(const QEL_CountedPointer& other)
    {
        assign(other.mpBody);
        return *this;
    }

    T* operator->() const { return qel_held::reach(mpBody, __FILE__, __LINE__); }
    T& operator*() const { return *qel_held::reach(mpBody, __FILE__, __LINE__); }

    // The held object or null; the caller gets no reference of its own.
    T* get() const noexcept { return mpBody; }

    // Same address; two empty holders are equal.
    bool operator==(const QEL_CountedPointer& other) const noexcept { return mpBody == other.mpBody; }

    // The address folded onto its upper bits, so that objects from one heap
    // region spread over a map's buckets.
    uint32_t hash() const noexcept
    {
        const uint64_t address = reinterpret_cast<uintptr_t>(mpBody);
        return static_cast<uint32_t>(address ^ (address >> 16));
    }

    // The class serves as the hash policy of containers keyed by holders.
    static uint32_t hash(const QEL_CountedPointer& key) noexcept { return key.hash(); }

private:
    // The count operations of the concurrent base, whatever T itself declares.
    static QEL_ConcurrentObject* counted(T* pBody) noexcept { return pBody; }

    // The old reference goes before the new one is taken; the old object is
    // deleted last, when this holder already refers to the new one.
    void assign(T* pBody)
    {
        if (pBody == mpBody) {
            return;
        }
        T* pOld = nullptr;
        if (mpBody != nullptr && counted(mpBody)->releaseReference() == 0) {
            pOld = mpBody;
        }
        mpBody = pBody;
        if (mpBody != nullptr) {
            counted(mpBody)->addReference();
        }
        if (pOld != nullptr) {
            deleteBody(pOld, true);
        }
    }

    static void deleteBody(T* pBody, bool mayRethrow) { qel_held::deleteBody(pBody, mayRethrow, __FILE__, __LINE__); }

    T* mpBody;
};
