#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADLOCALCOUNTEDPOINTER_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADLOCALCOUNTEDPOINTER_H

#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-threadlocal.h"
#include "library/thread/qel-threadlocalcountedpointerhelper.h"

// A shared object per thread that stays alive while at least one thread uses
// it: the pointer counts the threads whose value each object is and holds one
// shared reference per object. In inheritable mode a library thread starts
// with its creator's object and is counted as one more user of it; when a
// library thread ends, its object is uncounted in every mode. Threads the
// library did not start are counted while they hold a value but are not
// uncounted when they end.
//
// Objects derived from QEL_ConcurrentObject are held through QEL_CountedPointer,
// so any pointer to one may be handed over. Other objects (the log writers,
// until they are counted objects too) are held through std::shared_ptr; a raw
// pointer to one of those must be to an object that is already shared:
// counted here, or owned by a std::shared_ptr through enable_shared_from_this.
//
// Threading contract: the slot is per thread; mUsers is changed only under
// mMutex, which is taken inside the registry walks (registry mutex first).
template <class T>
class QEL_ThreadLocalCountedPointer : public QEL_ThreadLocalCountedPointerHelper {
public:
    // The holder that keeps a counted object alive.
    using Holder =
        std::conditional_t<std::is_base_of_v<QEL_ConcurrentObject, T>, QEL_CountedPointer<T>, std::shared_ptr<T>>;

    QEL_ThreadLocalCountedPointer(const Holder& pcInitial, int32_t mode)
        : QEL_ThreadLocalCountedPointerHelper(mode),
          mMutex(),
          mUsers(),
          mSlot(mode)
    {
        set(pcInitial);
    }

    QEL_ThreadLocalCountedPointer(T* pInitial, int32_t mode)
        : QEL_ThreadLocalCountedPointerHelper(mode),
          mMutex(),
          mUsers(),
          mSlot(mode)
    {
        set(pInitial);
    }

    ~QEL_ThreadLocalCountedPointer() override { unregister(); }

    // The calling thread's object; null when none.
    T* get() const { return mSlot.get(); }

    void set(const Holder& pcValue)
    {
        QEL_MutexLock lock(&mMutex);
        removeUse();
        mSlot.set(pcValue.get());
        addUse(pcValue);
    }

    void set(T* pValue)
    {
        QEL_MutexLock lock(&mMutex);
        // Held by the call, so the object cannot go while the old one is uncounted.
        const Holder pcValue = sharedOf(pValue);
        removeUse();
        mSlot.set(pcValue.get());
        addUse(pcValue);
    }

    void onThreadStart() override
    {
        if (getMode() == QEL_ThreadLocalHelper::MODE_INHERITABLE) {
            QEL_MutexLock lock(&mMutex);
            addUse(Holder());
        } else if (getMode() != QEL_ThreadLocalHelper::MODE_PRIVATE) {
            raiseBadMode(getMode(), __LINE__);
        }
    }

    void onThreadStartFailed() override
    {
        if (getMode() == QEL_ThreadLocalHelper::MODE_INHERITABLE) {
            QEL_MutexLock lock(&mMutex);
            removeUse();
        } else if (getMode() != QEL_ThreadLocalHelper::MODE_PRIVATE) {
            raiseBadMode(getMode(), __LINE__);
        }
    }

    void onThreadEnd() override
    {
        QEL_MutexLock lock(&mMutex);
        removeUse();
    }

private:
    struct Use {
        Holder pcObject;  // keeps the object alive while counted
        uint64_t threads;
    };

    // Caller holds mMutex.
    Holder sharedOf(T* pValue)
    {
        if (pValue == nullptr)
            return Holder();
        if constexpr (std::is_base_of_v<QEL_ConcurrentObject, T>) {
            // The count lives in the object: any pointer to it can be counted.
            return Holder(pValue);
        } else {
            const auto found = mUsers.find(pValue);
            if (found != mUsers.end())
                return found->second.pcObject;
            if constexpr (requires { pValue->weak_from_this(); }) {
                std::shared_ptr<T> pcValue = std::static_pointer_cast<T>(pValue->weak_from_this().lock());
                if (pcValue)
                    return pcValue;
            }
            QEL_ThreadLocalHelper::raiseNullValue(__LINE__);
        }
    }

    // Counts the calling thread's value once more. pcHeld is the caller's
    // reference on it when it may not be counted yet. Caller holds mMutex.
    void addUse(const Holder& pcHeld)
    {
        T* pValue = mSlot.get();
        if (pValue == nullptr)
            return;
        const auto found = mUsers.find(pValue);
        if (found != mUsers.end())
            ++found->second.threads;
        else if (pcHeld.get() == pValue)
            mUsers.emplace(pValue, Use{pcHeld, 1});
    }

    // Uncounts the calling thread's value; the last count drops the reference.
    // Caller holds mMutex.
    void removeUse()
    {
        T* pValue = mSlot.get();
        if (pValue == nullptr)
            return;
        const auto found = mUsers.find(pValue);
        if (found == mUsers.end())
            return;
        if (found->second.threads > 1) {
            --found->second.threads;
            return;
        }
        // Destroyed after the entry is gone: the object's destructor may use
        // this pointer again.
        const Holder pcLast = std::move(found->second.pcObject);
        mUsers.erase(found);
    }

    QEL_Mutex mMutex;
    std::unordered_map<T*, Use> mUsers;  // guarded by mMutex
    QEL_ThreadLocal<T> mSlot;
};

#endif
