#pragma once

#include "library/base/qel-cstring.h"

// The library's process-wide state beside the sessions: the trace file name
// that sbtinit received (the log file of every session), the start-up
// error text, which makes every sbtinit2 fail and is what sbterror reports
// then, and the failure of a call on a context area that held no session,
// which has no session to keep it for sbterror.
//
// Threading: one lock guards the first two; sbtinit and the start-up write
// them, the sessions read copies. The failure without a session is kept
// per thread, as RMAN asks sbterror on the thread of the call that failed.
namespace morsk {

// At most 511 characters are kept.
void setTraceFileName(const char* pName);
QEL_CString getTraceFileName();

void setStartupError(const QEL_CString& text);
// Empty unless the start-up failed.
QEL_CString getStartupError();
// The kept text itself, valid until the library is unloaded.
const char* startupErrorData();

// The failure of the calling thread's last call on an area without a
// session (at most 1023 characters are kept); its next sbtinit2 forgets it.
void setSessionlessError(const QEL_CString& text);
void forgetSessionlessError();
// The text kept, null when there is none; valid until the thread's next
// such failure.
const char* sessionlessErrorData();

}  // namespace morsk
