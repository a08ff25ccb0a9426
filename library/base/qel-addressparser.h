#pragma once

#include "library/base/qel-cstring.h"

// Splits a server address into service and host: "<service>@<host>", or
// "<host>:<service>" when the address holds exactly one ":". Any other text
// (no "@", and no ":" or several, as in fe80::1) is a host alone with an
// empty service. A malformed address raises QEL_IllegalParameterException
// VQM9206E naming the address and the expected form "<service>@<host>".
//
// Threading: one object is used by one thread at a time.
class QEL_AddressParser {
public:
    explicit QEL_AddressParser(const QEL_CString& address);
    virtual ~QEL_AddressParser();

    QEL_CString getAddress() const { return mAddress; }
    QEL_CString getService() const { return mService; }
    QEL_CString getHost() const { return mHost; }

private:
    [[noreturn]] void raiseMalformed(int32_t line) const;

    QEL_CString mAddress;
    QEL_CString mService;
    QEL_CString mHost;
};
