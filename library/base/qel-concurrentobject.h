#pragma once

#include <cstdint>

#include "library/base/qel-countableobject.h"
#include "library/base/qel-weakreference.h"

class QEL_Mutex;
class QEL_WeakReferenceImpl;

// Base of every object shared through QEL_CountedPointer. The count lives in
// the object and is guarded by a mutex of its own; a weak-reference record,
// made with the object, tells QEL_WeakReference holders whether the object
// still exists. The release that brings the count to 0 clears the record, and
// the releasing holder deletes the object outside the lock.
//
// Copying or assigning a concurrent object copies nothing of this part: each
// object keeps its own count, mutex and record.
//
// Threading: the count and the record's object pointer change only under the
// object's mutex (recursive), so holders of one object may be copied, dropped
// and locked from any threads at once. No other object's mutex is taken.
class QEL_ConcurrentObject : public QEL_CountableObject {
public:
    QEL_ConcurrentObject();
    QEL_ConcurrentObject(const QEL_ConcurrentObject& other);
    QEL_ConcurrentObject& operator=(const QEL_ConcurrentObject& other);
    // Gives back the object's hold on its record; the last holder of the
    // record deletes it, and with it the mutex.
    ~QEL_ConcurrentObject() noexcept(false) override;

    // Both return the new count; 0 from releaseReference tells the caller to
    // delete the object.
    int32_t addReference();
    int32_t releaseReference();
    int32_t getReferenceCount() const;

    QEL_WeakReference getWeakReference() const;

private:
    void construct();

    QEL_WeakReferenceImpl* mpWeakRecord;  // one hold of ours on it
    QEL_Mutex* mpMutex;                   // owned by the record
};
