// Growing output buffer in which the repository assembles a message text.
//
// One buffer belongs to one formatting call and is never shared between
// threads. Capacity and length are in bytes, the length without the
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>

class nlsBuffer {
public:
    nlsBuffer();                          // empty: no data, capacity 0
    explicit nlsBuffer(size_t unitSize);  // room for a line, zero-filled
    virtual ~nlsBuffer();

    nlsBuffer(const nlsBuffer&) = delete;
    nlsBuffer& operator=(const nlsBuffer&) = delete;

    virtual int32_t isNarrow() const = 0;
    // Appends count characters of a narrow text, all of it when count is 0.
    virtual void append(const char* text, size_t count) = 0;

    // Makes room for n bytes. On failure the buffer becomes empty (no data,
    // capacity 0, length 0) and false is returned.
    bool grow(size_t n);
    const void* getData() const { return mData; }
    size_t getLength() const { return mLength; }

    // A wide text appended to a narrow buffer: each unit narrowed (see
    // nlNarrowUnit); count 0 means the whole text.
    void nlAppendWide(const char16_t* text, size_t count);
    // A wide text appended to a wide buffer unchanged; count 0 means all.
    void nlAppendWideW(const char16_t* text, size_t count);

protected:
    // Appends raw bytes (a whole number of characters) and keeps the data
    // terminated by one zero character of unitSize bytes.
    void appendBytes(const void* bytes, size_t byteCount);

    char* mData;
    size_t mCapacity;  // bytes allocated
    size_t mLength;    // bytes in use, terminator excluded
    size_t mUnitSize;  // 1 for narrow, 2 for wide characters
};
