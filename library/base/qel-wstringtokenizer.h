#ifndef KORVANE_LIBRARY_BASE_QEL_WSTRINGTOKENIZER_H
#define KORVANE_LIBRARY_BASE_QEL_WSTRINGTOKENIZER_H

#include <cstddef>

#include "library/base/qel-wstring.h"

// Splits a wide text at a one-character delimiter. Consecutive delimiters
// give no empty tokens; an empty token means that no token is left. Used by
// one thread at a time.
class QEL_WStringTokenizer {
public:
    explicit QEL_WStringTokenizer(const QEL_WString& text) : mText(text), mPosition(0) {}

    QEL_WString nextToken(const QEL_WString& delimiter);
    QEL_WString nextToken(const char16_t* pDelimiter);

private:
    QEL_WString mText;
    size_t mPosition;  // in characters
};

#endif
