/*
 * Counts the holders of a shared record: each non-null holder takes one hold when it is built or
 * copied and gives it back through drop on assignment or destruction.
 */
#include "library/base/qel-weakreference.h"

#include "library/base/qel-weakreferenceimpl.h"

QEL_WeakReference::QEL_WeakReference(QEL_WeakReferenceImpl* pImpl) : mpImpl(pImpl)
{
    if (mpImpl != nullptr) {
        mpImpl->addReference();
    }
}

QEL_WeakReference::QEL_WeakReference(const QEL_WeakReference& other) : mpImpl(other.mpImpl)
{
    if (mpImpl != nullptr) {
        mpImpl->addReference();
    }
}

QEL_WeakReference& QEL_WeakReference::operator=(const QEL_WeakReference& other)
{
    if (this == &other) {
        return *this;
    }
    // The new hold first: the two may share one record.
    if (other.mpImpl != nullptr) {
        other.mpImpl->addReference();
    }
    drop(mpImpl);
    mpImpl = other.mpImpl;
    return *this;
}

QEL_WeakReference::~QEL_WeakReference()
{
    drop(mpImpl);
}

void QEL_WeakReference::drop(QEL_WeakReferenceImpl* pImpl)
{
    // The decision rests on the returned count; reading it again later could race with another
    // holder's release.
    if (pImpl != nullptr && pImpl->releaseReference() == 0) {
        delete pImpl;
    }
}
