#pragma once

#include <cstdint>

#include "library/base/qel-exceptionindestructorhandler.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"

// What the owning holders share about the object they hold: reaching it
// through an empty holder, and deleting it. Each holder passes its own
// source place, so that reports name the holder. Internal to the holders.
namespace qel_held {

[[noreturn]] inline void raiseNullPointer(const char* sourceFile, int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(sourceFile), line));
}

// The held object for -> and *; an empty holder raises.
template <class T>
T* reach(T* pBody, const char* sourceFile, int32_t line)
{
    if (pBody == nullptr) {
        raiseNullPointer(sourceFile, line);
    }
    return pBody;
}

// Deletes the object under the destructor-exception handler; mayRethrow is
// false from a holder's own (noexcept) destructor.
template <class T>
void deleteBody(T* pBody, bool mayRethrow, const char* sourceFile, int32_t line)
{
    QEL_ExceptionInDestructorHandler::guardDestruction(
        sourceFile, line, [pBody] { delete pBody; }, mayRethrow);
}

}  // namespace qel_held
