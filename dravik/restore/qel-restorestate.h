#pragma once
#include <cstdint>
#include <string>
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

// The restore model's states are powers of two tested with bit masks; a call
// in the wrong state names the offending number, so a trace of a stuck
// restore shows where each object stood.
[[noreturn]] inline void qelRaiseRestoreState(const char* pFile, int32_t line, int64_t value)
{
    const std::string text = std::to_string(value);
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(pFile), line, text.c_str()));
}

[[noreturn]] inline void qelRaiseRestoreAccess(const char* pFile, int32_t line)
{
    raiseIllegalAccess(pFile, line);
}

// Hash policy of the model's maps keyed by object: the address, as the
// objects have no value of their own to compare.
template <class T>
class QEL_AddressHash {
public:
    static uint32_t hash(const T* pKey) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pKey)); }
};
