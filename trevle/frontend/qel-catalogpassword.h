#pragma once

#include <cstdint>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"

// trevle's function "catalog_password": proves the recovery catalog's
// password with an RMAN logon and stores it in the server-entry file as the
// password of the entry "INCREMENTAL_CATALOG_CONNECT_STRING". An empty
// password is asked for at the console (7545, no echo, at most 64
// characters). The logon text with the password goes to RMAN on its
// standard input, never on its command line. A failed logon raises
// QEL_Exception 7546 with RMAN's output and leaves the file as it was; a
// profile that is not trevle's raises the profile's class error. Answers 0.
//
// Threading: the main thread; the server-entry file is saved under its lock.
int32_t catalogPassword(QEL_Profile& profile, const QEL_CString& password);
