#include "library/base/qel-wstringtokenizer.h"

QEL_WString QEL_WStringTokenizer::nextToken(const char16_t* pDelimiter)
{
    // The position moves one character past the start of a delimiter, so a
    // delimiter is meant to be one character long. An empty delimiter is
    // found everywhere and so yields no token.
    while (mPosition < mText.length()) {
        const int32_t found = mText.index(pDelimiter, mPosition);
        if (found == -1) {
            QEL_WString token = mText.subString(mPosition);
            mPosition = mText.length();
            return token;
        }
        const size_t at = static_cast<size_t>(found);
        if (at == mPosition) {
            ++mPosition;
            continue;
        }
        QEL_WString token = mText.subString(mPosition, at - mPosition);
        mPosition = at + 1;
        return token;
    }
    return QEL_WString();
}

QEL_WString QEL_WStringTokenizer::nextToken(const QEL_WString& delimiter)
{
    return nextToken(delimiter.data());
}
