#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADLOCAL_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADLOCAL_H

#include <cstdint>

#include "library/thread/qel-threadlocalhelper.h"

// A typed pointer per thread on one slot. The values are not owned: freeing
// the slot leaves them to their owners. Reading and writing needs no lock.
template <class T>
class QEL_ThreadLocal {
public:
    explicit QEL_ThreadLocal(int32_t mode) : mSlot(mode) {}
    QEL_ThreadLocal(const QEL_ThreadLocal&) = delete;
    QEL_ThreadLocal& operator=(const QEL_ThreadLocal&) = delete;

    // Null until the calling thread sets a value (or inherits one).
    T* get() const { return static_cast<T*>(mSlot.getValue()); }
    void set(T* pValue) const { mSlot.setValue(pValue); }

    uint32_t getIndex() const { return mSlot.getIndex(); }

    // An unset value raises QEL_NullPointerException.
    T* operator->() const { return checked(__LINE__); }
    T& operator*() const { return *checked(__LINE__); }

private:
    T* checked(int32_t line) const
    {
        T* pValue = get();
        if (pValue == nullptr)
            QEL_ThreadLocalHelper::raiseNullValue(line);
        return pValue;
    }

    QEL_ThreadLocalHelper mSlot;
};

#endif
