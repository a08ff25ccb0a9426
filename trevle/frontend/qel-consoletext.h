#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"

// What trevle's console dialogues compare: answers typed by the operator
// against the catalogue's answer texts, and option words against their
// names, both without regard to the case of ASCII letters (the answers are
// ASCII; a locale must not change what "yes" or "stop" matches).
//
// Threading: pure functions; the catalogue lookup takes the catalogue's lock.
class QEL_ConsoleText {
public:
    static bool equalsIgnoringAsciiCase(const char* pA, const char* pB);
    static bool equalsIgnoringAsciiCase(const QEL_CString& a, const QEL_CString& b);
    // The text of an X message without its identifier and the blank after it.
    static QEL_CString messageText(int32_t number, const char* pIdentifier);
};
