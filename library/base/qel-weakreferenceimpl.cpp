/*
 * Serialises access to a record's count and object pointer with a mutex, and turns the pointer
 * into a counted hold on request.
 */
#include "library/base/qel-weakreferenceimpl.h"

#include "library/base/qel-concurrentobject.h"
#include "library/thread/qel-mutex.h"

QEL_WeakReferenceImpl::QEL_WeakReferenceImpl(QEL_Mutex* pMutex, QEL_ConcurrentObject* pObject)
    : mpObject(pObject),
      mpMutex(pMutex)
{}

QEL_WeakReferenceImpl::~QEL_WeakReferenceImpl()
{
    // The record owns its mutex, so deletion must wait until releaseReference has returned and
    // unlocked it.
    delete mpMutex;
}

QEL_ConcurrentObject* QEL_WeakReferenceImpl::lock()
{
    QEL_MutexLock lock(mpMutex);
    if (mpObject == nullptr) {
        return nullptr;
    }
    // Takes the same (recursive) mutex again.
    mpObject->addReference();
    return mpObject;
}

int32_t QEL_WeakReferenceImpl::addReference()
{
    QEL_MutexLock lock(mpMutex);
    return QEL_CountableObject::addReference();
}

int32_t QEL_WeakReferenceImpl::releaseReference()
{
    QEL_MutexLock lock(mpMutex);
    return QEL_CountableObject::releaseReference();
}
