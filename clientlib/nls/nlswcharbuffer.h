// Wide (16-bit) flavour of the repository's output buffer. Narrow texts are
// widened byte by byte with sign extension, the same rule as the class
// library's wide strings, so a narrow-wide-narrow round trip keeps every byte.
#pragma once

#include "clientlib/nls/nlsbuffer.h"

class nlsWcharBuffer : public nlsBuffer {
public:
    nlsWcharBuffer();
    int32_t isNarrow() const override { return 0; }
    void append(const char* text, size_t count) override;
    const char16_t* text() const { return mData ? reinterpret_cast<const char16_t*>(mData) : u""; }
    size_t units() const { return mLength / 2; }
};
