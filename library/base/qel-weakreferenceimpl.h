#pragma once

#include <cstdint>

#include "library/base/qel-countableobject.h"

class QEL_ConcurrentObject;
class QEL_Mutex;

// The record that tells weak references whether their object still exists.
// Held by the object itself (until its destructor) and by every weak
// reference; whoever gives back the last hold deletes the record. The record
// owns the object's mutex, so that the mutex outlives the object while weak
// references remain.
//
// Threading: the object pointer and the record's count change only under the
// shared mutex, the same one that guards the object's own count, so a lock can
// never take a reference on an object whose count has already reached 0.
class QEL_WeakReferenceImpl : public QEL_CountableObject {
public:
    // Count 0; the object pointer is set by the object's first addReference.
    QEL_WeakReferenceImpl(QEL_Mutex* pMutex, QEL_ConcurrentObject* pObject);
    QEL_WeakReferenceImpl(const QEL_WeakReferenceImpl&) = delete;
    QEL_WeakReferenceImpl& operator=(const QEL_WeakReferenceImpl&) = delete;
    // Destroys the shared mutex.
    ~QEL_WeakReferenceImpl() override;

    // The object with one more reference, which the caller now owns; null once
    // the object's count has reached 0 or before anybody counted it.
    QEL_ConcurrentObject* lock();

    // 0 from releaseReference tells the caller to delete the record.
    int32_t addReference();
    int32_t releaseReference();

    // Without the lock; the caller holds the shared mutex.
    void setObject(QEL_ConcurrentObject* pObject) noexcept { mpObject = pObject; }

private:
    QEL_ConcurrentObject* mpObject;  // guarded by *mpMutex
    QEL_Mutex* mpMutex;              // owned
};
