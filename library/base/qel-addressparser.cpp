/*
 * The constructor does all the splitting: it tries "@" first, then a single ":", and otherwise
 * keeps the whole text as host, so the getters only hand back stored pieces.
 */
#include "library/base/qel-addressparser.h"

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-stringtokenizer.h"

QEL_AddressParser::QEL_AddressParser(const QEL_CString& address) : mAddress(address)
{
    if (mAddress.contains("@")) {
        QEL_StringTokenizer pieces(mAddress);
        mService = pieces.nextToken("@");
        mHost = pieces.nextToken("@");
        // With "a@b@c" the third piece is "c", so the address is refused.
        if (mHost.isEmpty() || !pieces.nextToken("@").isEmpty()) {
            raiseMalformed(__LINE__);
        }
        return;
    }
    int32_t first = mAddress.indexOf(':');
    // In fe80::1 the first ":" is at 4 and the last at 5, so it stays whole.
    if (first >= 0 && first == mAddress.lastIndexOf(':')) {
        QEL_StringTokenizer pieces(mAddress);
        mHost = pieces.nextToken(":");
        mService = pieces.nextToken(":");
        if (mService.isEmpty()) {
            raiseMalformed(__LINE__);
        }
        return;
    }
    mHost = mAddress;
}

QEL_AddressParser::~QEL_AddressParser() = default;

void QEL_AddressParser::raiseMalformed(int32_t line) const
{
    throw QEL_IllegalParameterException(QEL_CString("<service>@<host>"), mAddress, __FILE__, line);
}
