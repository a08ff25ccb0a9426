#pragma once

#include <cstdint>

#include "library/base/qel-heldobject.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

// The sole owner of one heap object. Assigning a new object deletes the old
// one; destroying the holder deletes the object. Ownership passes between
// holders only through the transferring assignment (or a move), which leaves
// the source empty.
//
// An exception from the object's destructor is traced and handed to
// QEL_ExceptionInDestructorHandler; an assignment raises it again when the
// handler says so, the holder's own destructor (noexcept, as a member of any
// class may be) reports and swallows it.
//
// Threading: none; one holder is used by one thread at a time.
template <class T>
class QEL_OnlyPointer {
public:
    QEL_OnlyPointer(T* pBody = nullptr) noexcept : mpBody(pBody) {}
    // So that a function can hand a holder back; the source is left empty.
    QEL_OnlyPointer(QEL_OnlyPointer&& other) noexcept : mpBody(other.mpBody) { other.mpBody = nullptr; }
    QEL_OnlyPointer(const QEL_OnlyPointer&) = delete;

    ~QEL_OnlyPointer() noexcept
    {
        if (mpBody != nullptr) {
            deleteBody(mpBody, false);
        }
    }

    // The holder already holds pBody while the old object is destroyed, and
    // still does if that destruction throws.
    QEL_OnlyPointer& operator=(T* pBody)
    {
        if (mpBody != nullptr && pBody == mpBody) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), "pBody == mpBody"));
        }
        T* pOld = mpBody;
        mpBody = pBody;
        if (pOld != nullptr) {
            deleteBody(pOld, true);
        }
        return *this;
    }

    // Transfers the other holder's object into this one.
    QEL_OnlyPointer& operator=(QEL_OnlyPointer& other)
    {
        if (&other == this) {
            return *this;
        }
        T* pTaken = other.mpBody;
        other.mpBody = nullptr;
        return *this = pTaken;
    }

    QEL_OnlyPointer& operator=(QEL_OnlyPointer&& other) { return *this = other; }

    T* operator->() const { return qel_held::reach(mpBody, __FILE__, __LINE__); }
    T& operator*() const { return *qel_held::reach(mpBody, __FILE__, __LINE__); }

    // The held object or null; it stays owned here.
    T* get() const noexcept { return mpBody; }

    // Gives up ownership: the caller owns the object, the holder is empty.
    T* release() noexcept
    {
        T* pBody = mpBody;
        mpBody = nullptr;
        return pBody;
    }

private:
    static void deleteBody(T* pBody, bool mayRethrow) { qel_held::deleteBody(pBody, mayRethrow, __FILE__, __LINE__); }

    T* mpBody;
};
