#pragma once

#include <cstdint>
#include <sstream>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// Conversions of string-stream contents into the system's strings, and the C
// library's error descriptions.

// Exactly the stream's characters (zero bytes included).
QEL_CString QEL_cstringize(const std::ostringstream& stream);
QEL_CString QEL_cstringize(const std::stringstream& stream);
// One character per stream byte, the byte widened by sign extension.
QEL_WString streamToWString(const std::ostringstream& stream);
QEL_WString streamToWString(const std::stringstream& stream);

// The C library's description of an error number. Thread-safe: the
// description call is serialised by a process-wide mutex.
QEL_CString qel_errno_text(int32_t errorNumber);
