#pragma once

#include <cstdint>

// Root of every reference-counted object: a count that the subclasses' own
// counting forms guard. The forms here take no lock; the system uses only
// those of QEL_ConcurrentObject and QEL_WeakReferenceImpl.
//
// The destructor is noexcept(false) so that a counted class may follow the
// destructor convention and let an exception from what it deletes through;
// the holders that delete counted objects catch it
// (QEL_ExceptionInDestructorHandler::guardDestruction).
//
// Threading: none here; see the subclasses.
class QEL_CountableObject {
public:
    QEL_CountableObject() noexcept : mCount(0) {}
    // A copy is a new object: nobody holds it yet.
    QEL_CountableObject(const QEL_CountableObject& /*other*/) noexcept : mCount(0) {}
    // The count belongs to the object, not to its value.
    QEL_CountableObject& operator=(const QEL_CountableObject& /*other*/) noexcept { return *this; }
    virtual ~QEL_CountableObject() noexcept(false);

    int32_t addReference() noexcept { return ++mCount; }
    int32_t releaseReference() noexcept { return --mCount; }
    int32_t getReferenceCount() const noexcept { return mCount; }

protected:
    int32_t mCount;
};
