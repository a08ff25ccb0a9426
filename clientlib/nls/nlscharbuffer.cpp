/*
 * Appends narrow text with a one-byte terminator; null adds nothing, count 0 everything.
 */
#include "clientlib/nls/nlscharbuffer.h"

#include <cstring>

nlsCharBuffer::nlsCharBuffer() : nlsBuffer(1) {}

void nlsCharBuffer::append(const char* text, size_t count)
{
    if (!text)
        return;
    appendBytes(text, count == 0 ? std::strlen(text) : count);
}
