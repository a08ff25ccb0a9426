#pragma once

#include "library/base/qel-exceptionindestructorhandler.h"

// Scope owner of one heap object, deleted when the holder goes (through the
// object's virtual destructor when it has one). The base of auto_p, which is
// what code declares.
//
// An exception from the object's destructor is reported and swallowed
// (QEL_ExceptionInDestructorHandler), instead of ending the process from this
// noexcept destructor.
//
// Threading: none; a holder lives in one block of one thread.
template <class T>
class auto_p_base {
public:
    explicit auto_p_base(T* pObject = nullptr) noexcept : mpObject(pObject) {}
    auto_p_base(const auto_p_base&) = delete;
    auto_p_base& operator=(const auto_p_base&) = delete;

    virtual ~auto_p_base()
    {
        if (mpObject != nullptr) {
            T* pObject = mpObject;
            QEL_ExceptionInDestructorHandler::guardDestruction(__FILE__, __LINE__, [pObject] { delete pObject; });
            mpObject = nullptr;
        }
    }

    T* get() const noexcept { return mpObject; }
    T* operator->() const noexcept { return mpObject; }
    T& operator*() const noexcept { return *mpObject; }

protected:
    T* mpObject;
};
