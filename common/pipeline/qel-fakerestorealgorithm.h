#pragma once

#include <cstdint>

#include "common/pipeline/qel-datablockallocator.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"

// Makes the block a simulated restore hands on in place of one read from the
// server: without compression, a block of payload length + 20 bytes whose
// header says so; the payload is whatever the buffer holds.
//
// Threading: used by the one storage task whose allocator owns it.
class QEL_FakeRestoreAlgorithm {
public:
    explicit QEL_FakeRestoreAlgorithm(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext);
    QEL_FakeRestoreAlgorithm(const QEL_FakeRestoreAlgorithm&) = delete;
    QEL_FakeRestoreAlgorithm& operator=(const QEL_FakeRestoreAlgorithm&) = delete;
    virtual ~QEL_FakeRestoreAlgorithm();

    virtual QEL_OnlyPointer<QEL_DataBlock> generate(uint32_t muxIndex, uint32_t payloadLength, uint32_t sequence,
                                                    float rate);

    // Writes the stored header (magic, mux index, payload length, sequence)
    // into the first 20 bytes.
    static void writeHeader(char* pBuffer, uint32_t muxIndex, uint32_t payloadLength, uint32_t sequence);

protected:
    QEL_CountedPointer<QEL_DataBlockAllocator> mpcNext;
};
