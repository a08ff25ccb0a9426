/*
 * Compares console words by folding only the letters A to Z, and strips the identifier from
 * catalogue texts so that they can be compared with typed answers.
 */
#include "trevle/frontend/qel-consoletext.h"

#include <cstring>

#include "library/base/qel-msgstring.h"

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool QEL_ConsoleText::equalsIgnoringAsciiCase(const char* pA, const char* pB)
{
    for (; *pA != '\0' && *pB != '\0'; ++pA, ++pB) {
        if (lowerAscii(*pA) != lowerAscii(*pB)) {
            return false;
        }
    }
    // At least one text has ended here, so equality means both have: "stop" against "stops"
    // compares the terminator with 's' and fails.
    return *pA == *pB;
}

bool QEL_ConsoleText::equalsIgnoringAsciiCase(const QEL_CString& a, const QEL_CString& b)
{
    if (a.length() != b.length()) {
        return false;
    }
    for (size_t i = 0; i < a.length(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

QEL_CString QEL_ConsoleText::messageText(int32_t number, const char* pIdentifier)
{
    const QEL_CString text = QEL_MsgString(number, pIdentifier).toAscii();
    const size_t idLength = std::strlen(pIdentifier);
    // With identifier "AB12" the text "AB12 yes" gives "yes", from index 5. A text without that
    // prefix and blank is returned whole.
    if (text.length() > idLength && std::strncmp(text.data(), pIdentifier, idLength) == 0 && text[idLength] == ' ') {
        return QEL_CString(text.data() + idLength + 1);
    }
    return text;
}
