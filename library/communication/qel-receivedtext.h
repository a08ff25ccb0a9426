#pragma once

#include <cstddef>

#include "library/base/qel-wstring.h"

// The characters of a text that a peer announced by its length, gathered as
// they arrive. The block grows with what has arrived (doubling, never beyond
// the announced length and a little slack), so an announcement alone takes no
// memory and every character is copied only a few times however long the
// text. The finished text is terminated while it has one owner, so the parts
// read from it later share it without copying.
//
// Threading: a value, used by the one thread that reads.
class QEL_ReceivedText {
public:
    explicit QEL_ReceivedText(size_t announced);

    void append(const char16_t* pChars, size_t count);
    // Characters of two bytes each, high byte first; an odd last byte is
    // not used.
    void appendBytes(const unsigned char* pBytes, size_t count);
    size_t length() const { return mText.length(); }
    // The text; the gatherer is empty afterwards.
    QEL_WString take();

private:
    void makeRoom(size_t count);

    QEL_WString mText;
    size_t mAnnounced;
};
