#pragma once

#include "library/base/qel-wstring.h"

// The key that names one storage server, as its server entry does: a plain
// name, "<stanza>@<host>", or a host and a stanza joined by one colon. The
// stanza (or the whole name when there is none) is the base name of the
// server's client option file; the host, when there is one, is the address
// the session is opened on.
//
// Keys are not assigned: assigning a key to itself does nothing, any other
// assignment raises QEL_IllegalAccessException VQM9201E.
//
// Threading: a value object; one thread at a time.
class QEL_ZarnServerKey : public QEL_WString {
public:
    explicit QEL_ZarnServerKey(const QEL_WString& text);
    // The server text when the address is empty, else "<server>@<address>".
    QEL_ZarnServerKey(const QEL_WString& address, const QEL_WString& server);
    QEL_ZarnServerKey(const QEL_ZarnServerKey& other);
    QEL_ZarnServerKey& operator=(const QEL_ZarnServerKey& other);
    virtual ~QEL_ZarnServerKey();

    // The stanza when the text names one, else the whole text. A malformed
    // address raises QEL_IllegalParameterException VQM9206E.
    QEL_WString getOptionFileName() const;
    // The host when the text names a stanza, else the empty string.
    QEL_WString getServerAddress() const;
};
