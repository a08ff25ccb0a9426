#include "library/communication/qel-receivedtext.h"

#include <algorithm>

namespace {

// The first block; a short text takes no more.
constexpr size_t kFirstCharacters = 2048;
// Appending n characters grows a block unless it holds n, or this many,
// more than the text: room that keeps the string from growing by itself.
constexpr size_t kAppendSlack = 1024;
constexpr size_t kDecodeCharacters = 2048;

}  // namespace

QEL_ReceivedText::QEL_ReceivedText(size_t announced)
    : mText(std::min(announced, kFirstCharacters) + 1),
      mAnnounced(announced)
{}

void QEL_ReceivedText::makeRoom(size_t count)
{
    const size_t length = mText.length();
    const size_t needed = length + std::max(count, std::min(length, kAppendSlack)) + 1;
    const size_t room = mText.capacity() / sizeof(char16_t);
    if (needed <= room) {
        return;
    }
    const size_t ceiling = std::max(mAnnounced, length + count) + kAppendSlack + 1;
    QEL_WString larger(std::max(needed, std::min(2 * room, ceiling)));
    larger.append(mText);
    mText = larger;
}

void QEL_ReceivedText::append(const char16_t* pChars, size_t count)
{
    if (count == 0) {
        return;
    }
    makeRoom(count);
    mText.append(pChars, count);
}

void QEL_ReceivedText::appendBytes(const unsigned char* pBytes, size_t count)
{
    char16_t chars[kDecodeCharacters];
    const size_t characters = count / 2;
    for (size_t done = 0; done < characters;) {
        const size_t n = std::min(characters - done, kDecodeCharacters);
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* p = pBytes + 2 * (done + i);
            chars[i] = static_cast<char16_t>((p[0] << 8) | p[1]);
        }
        append(chars, n);
        done += n;
    }
}

QEL_WString QEL_ReceivedText::take()
{
    // Every append left room for the terminator, so it goes in place.
    mText.data();
    QEL_WString text(mText);
    mText = QEL_WString();
    return text;
}
