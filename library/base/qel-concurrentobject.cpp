/*
 * Ties an object's reference count to the record its weak references look at. Each count change
 * and the matching update of the record happen under one mutex, so the two never disagree to a
 * holder of that mutex. The record can outlive the object and owns the mutex.
 */
#include "library/base/qel-concurrentobject.h"

#include <memory>

#include "library/base/qel-weakreferenceimpl.h"
#include "library/thread/qel-mutex.h"

QEL_ConcurrentObject::QEL_ConcurrentObject()
{
    construct();
}

QEL_ConcurrentObject::QEL_ConcurrentObject(const QEL_ConcurrentObject& other) : QEL_CountableObject(other)
{
    construct();
}

QEL_ConcurrentObject& QEL_ConcurrentObject::operator=(const QEL_ConcurrentObject& /*other*/)
{
    return *this;
}

void QEL_ConcurrentObject::construct()
{
    // Frees the mutex if allocating the record throws; release comes only once the record exists
    // to own it.
    std::unique_ptr<QEL_Mutex> mutex(new QEL_Mutex);
    mpWeakRecord = new QEL_WeakReferenceImpl(mutex.get(), nullptr);
    mpMutex = mutex.release();
    mpWeakRecord->addReference();
}

QEL_ConcurrentObject::~QEL_ConcurrentObject() noexcept(false)
{
    if (mpWeakRecord->releaseReference() == 0) {
        delete mpWeakRecord;
    }
}

int32_t QEL_ConcurrentObject::addReference()
{
    QEL_MutexLock lock(mpMutex);
    // The record names no object until the first reference is taken.
    mpWeakRecord->setObject(this);
    return QEL_CountableObject::addReference();
}

int32_t QEL_ConcurrentObject::releaseReference()
{
    QEL_MutexLock lock(mpMutex);
    const int32_t count = QEL_CountableObject::releaseReference();
    if (count == 0) {
        mpWeakRecord->setObject(nullptr);
    }
    return count;
}

int32_t QEL_ConcurrentObject::getReferenceCount() const
{
    QEL_MutexLock lock(mpMutex);
    return QEL_CountableObject::getReferenceCount();
}

QEL_WeakReference QEL_ConcurrentObject::getWeakReference() const
{
    return QEL_WeakReference(mpWeakRecord);
}
