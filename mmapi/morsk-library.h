#pragma once

#include "library/base/qel-cstring.h"

// The library's process-wide state beside the sessions: the trace file name
// that sbtinit received (the log file of every session) and the start-up
// error text, which makes every sbtinit2 fail and is what sbterror reports
// then.
//
// Threading: one lock guards both; sbtinit and the start-up write them, the
// sessions read copies.
namespace morsk {

// At most 511 characters are kept.
void setTraceFileName(const char* pName);
QEL_CString getTraceFileName();

void setStartupError(const QEL_CString& text);
// Empty unless the start-up failed.
QEL_CString getStartupError();
// The kept text itself, valid until the library is unloaded.
const char* startupErrorData();

}  // namespace morsk
