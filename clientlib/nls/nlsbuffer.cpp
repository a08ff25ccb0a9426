/*
 * Collects text in a zero-filled heap block that doubles as it fills. Wide text passes through a
 * small stack chunk into appendBytes, which asks grow for space, copies, and writes a terminator
 * of one character after the data. When an allocation fails, the text collected so far is dropped
 * and a later append starts again from an empty buffer.
 */
#include "clientlib/nls/nlsbuffer.h"

#include "clientlib/nls/nlformat.h"

#include <cstdlib>
#include <cstring>

namespace {
// A message text is a line or two: a buffer starts at that size and
// doubles, since each message formatted makes one, and a zero-filled 8 KB
// block for every one of them cost more than the formatting.
constexpr size_t kFirstBytes = 256;
}  // namespace

nlsBuffer::nlsBuffer() : mData(nullptr), mCapacity(0), mLength(0), mUnitSize(1) {}

nlsBuffer::nlsBuffer(size_t unitSize) : mData(nullptr), mCapacity(0), mLength(0), mUnitSize(unitSize)
{
    mData = static_cast<char*>(std::calloc(1, kFirstBytes));
    if (mData)
        mCapacity = kFirstBytes;
}

nlsBuffer::~nlsBuffer()
{
    std::free(mData);
}

bool nlsBuffer::grow(size_t n)
{
    if (mData && mCapacity >= n)
        return true;
    size_t bytes = mCapacity > 0 ? mCapacity : kFirstBytes;
    // For n = 700 the size goes 256, 512, 1024; near SIZE_MAX it becomes n itself, since doubling
    // would wrap.
    while (bytes < n)
        bytes = bytes > SIZE_MAX / 2 ? n : bytes * 2;
    char* grown = static_cast<char*>(std::realloc(mData, bytes));
    if (!grown) {
        // A failed realloc leaves the old block allocated, so it is freed here.
        std::free(mData);
        mData = nullptr;
        mCapacity = 0;
        mLength = 0;
        return false;
    }
    std::memset(grown + mLength, 0, bytes - mLength);
    mData = grown;
    mCapacity = bytes;
    return true;
}

void nlsBuffer::appendBytes(const void* bytes, size_t byteCount)
{
    if (byteCount == 0)
        return;
    if (!grow(mLength + byteCount + mUnitSize))
        return;
    std::memcpy(mData + mLength, bytes, byteCount);
    mLength += byteCount;
    std::memset(mData + mLength, 0, mUnitSize);
}

void nlsBuffer::nlAppendWide(const char16_t* text, size_t count)
{
    if (!text)
        return;
    if (count == 0)
        count = nlWideLength(text);
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (mUnitSize == 1) {
            chunk[used++] = nlNarrowUnit(text[i]);
        } else {
            char16_t unit = text[i];
            std::memcpy(chunk + used, &unit, 2);
            used += 2;
        }
        // Flushes once another two-byte unit would not fit: after 255 narrow bytes or 128 wide
        // units.
        if (used + 2 > sizeof chunk) {
            appendBytes(chunk, used);
            used = 0;
        }
    }
    appendBytes(chunk, used);
}

void nlsBuffer::nlAppendWideW(const char16_t* text, size_t count)
{
    nlAppendWide(text, count);
}
