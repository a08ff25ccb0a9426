/*
 * Keeps a list of owned observers and a changed flag, and calls the observers when the flag is
 * set. Control runs from setChanged to notifyObservers, which walks the list under the mutex and
 * sends whatever an observer throws to onObserverException. An observer passes in through a holder
 * in addObserver and goes either back to the caller through deleteObserver or away with the
 * destructor.
 */
#include "dravik/acceptor/qel-observable.h"

#include "library/base/qel-exceptionindestructorhandler.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-unknownexception.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

QEL_Observable::QEL_Observable() = default;

QEL_Observable::~QEL_Observable() noexcept(false)
{
    // Every observer goes, even when one of them fails on its way out.
    QEL_UnsafeCollectionIterator<QEL_Observer*> iterator(mObservers, true);
    while (iterator.next()) {
        QEL_Observer* pObserver = iterator.current();
        // The guard takes each deletion singly, with file and line for its report, so one failing
        // observer does not end the loop.
        QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, [pObserver] { delete pObserver; });
    }
}

QEL_Observable& QEL_Observable::operator=(const QEL_Observable& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

void QEL_Observable::addObserver(QEL_OnlyPointer<QEL_Observer>& pObserver)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    QEL_MutexLock lock(&mMutex);
    // The holder is tested under the lock and before the append, so the list never gets a null
    // pointer that notifyObservers would call through.
    if (pObserver.get() == nullptr) {
        return;
    }
    mObservers.append(pObserver.get());
    // Only once the list holds it does the observer stop being the caller's.
    pObserver.release();
}

void QEL_Observable::deleteObserver(QEL_Observer* pObserver)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    QEL_MutexLock lock(&mMutex);
    mObservers.remove(pObserver);
}

void QEL_Observable::notifyObservers()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    QEL_MutexLock lock(&mMutex);
    if (!mChanged) {
        return;
    }
    // Cleared even if every update fails: failed observers are not called again until something
    // sets the mark anew.
    mChanged = false;
    QEL_UnsafeCollectionIterator<QEL_Observer*> iterator(mObservers, true);
    while (iterator.next()) {
        QEL_Observer* pObserver = iterator.current();
        try {
            pObserver->update(*this);
        } catch (const QEL_Exception& exception) {
            // An override that throws here leaves notifyObservers at once, and the observers after
            // this one miss the round.
            onObserverException(exception);
        } catch (...) {
            onObserverException(QEL_UnknownException(
                QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__), "(...)")));
        }
    }
}

void QEL_Observable::onObserverException(const QEL_Exception& /*exception*/) {}

void QEL_Observable::setChanged()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    QEL_MutexLock lock(&mMutex);
    mChanged = true;
}

void QEL_Observable::clearChanged()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MAX);
    QEL_MutexLock lock(&mMutex);
    mChanged = false;
}

bool QEL_Observable::hasChanged() const
{
    // The answer holds only while the lock does; another thread may change the flag before the
    // caller looks at it.
    QEL_MutexLock lock(&mMutex);
    return mChanged;
}
