#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"

// Splits a narrow text at a delimiter, one token per call, reading from a
// position that moves through a private copy of the text.
//
// Threading: one object is used by one thread at a time.
class QEL_StringTokenizer {
public:
    explicit QEL_StringTokenizer(const QEL_CString& text);

    // The next token. At the end of the text the default comes back. Two
    // delimiters in a row make an empty token: with returnEmpty it is given
    // back as the empty text, otherwise it is skipped (and should the text
    // then end, the empty text, not the default, is the answer). An empty
    // delimiter gives the rest of the text as one token.
    QEL_CString nextToken(const char* pDelimiter, bool returnEmpty = false,
                          const QEL_CString& defaultToken = QEL_CString());
    QEL_CString nextToken(const QEL_CString& delimiter, bool returnEmpty = false,
                          const QEL_CString& defaultToken = QEL_CString());

private:
    QEL_CString mText;
    uint64_t mPosition;  // in bytes
};
