/*
 * Widens narrow text in pieces of 128 units and hands each to the base buffer as bytes, two per
 * unit.
 */
#include "clientlib/nls/nlswcharbuffer.h"

#include "clientlib/nls/nlformat.h"

#include <cstring>

nlsWcharBuffer::nlsWcharBuffer() : nlsBuffer(2) {}

void nlsWcharBuffer::append(const char* text, size_t count)
{
    if (!text)
        return;
    // A count of 0 stands for the whole text.
    if (count == 0)
        count = std::strlen(text);
    char16_t chunk[128];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        chunk[used++] = nlWidenByte(text[i]);
        if (used == 128) {
            appendBytes(chunk, used * 2);
            used = 0;
        }
    }
    appendBytes(chunk, used * 2);
}
