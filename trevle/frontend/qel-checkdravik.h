#pragma once

#include "library/base/qel-cstring.h"

// trevle's function "check": asks the daemon on this machine, on the given
// port text and nowhere else, for its status, and waits for the answer. The
// listener must pass the same owner check as for every other function
// before anything is sent. A connection that cannot be made, a listener of
// another user (QEL_Exception VQM2001E) or a failed request raise; the
// answer itself is not read, so the program's result stays what it was.
//
// Threading: the caller's thread; the connector's own service thread reads
// the answer and the daemon's log records while the call waits.
void checkDravik(const QEL_CString& port);
