/*
 * Builds a server key as plain text and takes it apart again with QEL_AddressParser on each query.
 * No parsed parts are kept, so a malformed text is noticed at a query and not at construction.
 */
#include "common/messages/qel-zarnserverkey.h"

#include "library/base/qel-addressparser.h"
#include "library/base/qel-exception.h"

QEL_ZarnServerKey::QEL_ZarnServerKey(const QEL_WString& text) : QEL_WString(text) {}

QEL_ZarnServerKey::QEL_ZarnServerKey(const QEL_WString& address, const QEL_WString& server)
    : QEL_WString(address.isEmpty() ? server : server + u"@" + address)
{}

QEL_ZarnServerKey::QEL_ZarnServerKey(const QEL_ZarnServerKey& other) = default;

QEL_ZarnServerKey& QEL_ZarnServerKey::operator=(const QEL_ZarnServerKey& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnServerKey::~QEL_ZarnServerKey() = default;

QEL_WString QEL_ZarnServerKey::getOptionFileName() const
{
    const QEL_AddressParser parser(toAscii());
    return parser.getService().isEmpty() ? QEL_WString(*this) : QEL_WString(parser.getService());
}

QEL_WString QEL_ZarnServerKey::getServerAddress() const
{
    // The test is on the service, not the host: a plain name gives an empty address whatever host
    // the parser reports for it.
    const QEL_AddressParser parser(toAscii());
    return parser.getService().isEmpty() ? QEL_WString() : QEL_WString(parser.getHost());
}
