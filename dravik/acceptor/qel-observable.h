#pragma once

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-mutex.h"

#include "dravik/acceptor/qel-observer.h"

// Something that tells the observers it owns about its changes: a change
// marks it (setChanged), and notifyObservers then calls every observer once,
// in the order they were added. The mark is cleared before the first observer
// is called, so an observer that marks the observable again leaves it marked
// for the next notification. An observer that fails does not stop the others:
// its exception goes to onObserverException, an exception outside the
// system's family as QEL_UnknownException VQM9204E.
//
// Observers are removed from the list only between notifications: the walk
// fails fast (VQM9201E) after an observer has been removed during it. One
// added during a notification is called in the same round.
//
// Threading: mMutex (recursive) guards the flag and the list; every
// operation takes it, and observers run with it held, so an observer may use
// the observable on its own thread while other threads wait.
class QEL_Observable : public QEL_ConcurrentObject {
public:
    QEL_Observable();
    // Deletes every observer.
    ~QEL_Observable() noexcept(false) override;

    QEL_Observable(const QEL_Observable&) = delete;
    // Only to itself; any other assignment raises QEL_IllegalAccessException
    // VQM9201E.
    virtual QEL_Observable& operator=(const QEL_Observable& other);

    // Takes the observer over and appends it; the holder is left empty. An
    // empty holder adds nothing.
    virtual void addObserver(QEL_OnlyPointer<QEL_Observer>& pObserver);
    // Removes the first occurrence; the caller owns the observer again.
    virtual void deleteObserver(QEL_Observer* pObserver);
    // Calls every observer when the observable is marked changed.
    virtual void notifyObservers();
    // Receives each failure of an observer's update; does nothing here.
    virtual void onObserverException(const QEL_Exception& exception);

    void setChanged();
    void clearChanged();
    bool hasChanged() const;

private:
    bool mChanged = false;               // guarded by mMutex
    QEL_List<QEL_Observer*> mObservers;  // owned; guarded by mMutex
    mutable QEL_Mutex mMutex;
};
