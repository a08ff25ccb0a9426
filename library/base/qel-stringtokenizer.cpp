/*
 * Walks through the text by moving mPosition past each token and the delimiter behind it. Once the
 * position reaches the end, further calls return the default.
 */
#include "library/base/qel-stringtokenizer.h"

#include <cstring>

QEL_StringTokenizer::QEL_StringTokenizer(const QEL_CString& text) : mText(text), mPosition(0) {}

QEL_CString QEL_StringTokenizer::nextToken(const QEL_CString& delimiter, bool returnEmpty,
                                           const QEL_CString& defaultToken)
{
    return nextToken(delimiter.data(), returnEmpty, defaultToken);
}

QEL_CString QEL_StringTokenizer::nextToken(const char* pDelimiter, bool returnEmpty, const QEL_CString& defaultToken)
{
    QEL_CString fallback = defaultToken;
    for (;;) {
        if (mPosition >= mText.length()) {
            return fallback;
        }
        size_t delimiterLength = pDelimiter == nullptr ? 0 : std::strlen(pDelimiter);
        int32_t found = delimiterLength == 0 ? -1 : mText.index(pDelimiter, mPosition, QEL_CString::exact);
        if (found < 0) {
            QEL_CString token = mText.subString(mPosition);
            mPosition = mText.length();
            return token;
        }
        uint64_t at = static_cast<uint64_t>(found);
        // Text lies before the delimiter. For "a**b" and "*", the first call returns "a" and
        // leaves position 2; the next finds a delimiter right there, skips it and returns "b".
        if (at > mPosition) {
            QEL_CString token = mText.subString(mPosition, at - mPosition);
            mPosition = at + delimiterLength;
            return token;
        }
        mPosition = at + delimiterLength;
        if (returnEmpty) {
            return QEL_CString();
        }
        // From here on a skipped empty token replaces the default, should the text end now.
        fallback = QEL_CString();
    }
}
