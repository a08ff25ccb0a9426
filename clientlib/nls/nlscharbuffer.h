// Narrow (byte) flavour of the repository's output buffer.
#pragma once

#include "clientlib/nls/nlsbuffer.h"

class nlsCharBuffer : public nlsBuffer {
public:
    nlsCharBuffer();
    int32_t isNarrow() const override { return 1; }
    void append(const char* text, size_t count) override;
    const char* text() const { return mData ? mData : ""; }
};
