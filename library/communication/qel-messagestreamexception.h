#pragma once

#include "library/base/qel-wstring.h"

// A frame that could not be read or sent. Not a QEL_Exception: it carries a
// text, which the communicator turns into a connection failure, and whether
// the frame ran out of time (a peer that stopped reading or sending).
class QEL_MessageStreamException {
public:
    explicit QEL_MessageStreamException(const QEL_WString& text, bool timedOut = false);
    explicit QEL_MessageStreamException(const char* pText);
    QEL_MessageStreamException(const QEL_MessageStreamException& other);
    QEL_MessageStreamException& operator=(const QEL_MessageStreamException& other);
    virtual ~QEL_MessageStreamException();

    // A copy of the text.
    QEL_WString getMessage() const;
    bool isTimedOut() const { return mTimedOut; }

private:
    QEL_WString mText;
    bool mTimedOut;
};
