#pragma once

#include <cstdint>

#include "library/base/qel-concurrentobject.h"

// The backup piece that the last sbtbackup or sbtrestore of a session
// opened, as the SBT calls use it: blocks of the session's block size go in
// or come out, and close ends the piece. The data mover's storage-object
// file stands behind it in the library; the tests put a file of their own
// there.
//
// Threading: one SBT session (one RMAN channel thread) at a time; the block
// size is set once by the open, before the session sees the object.
class QEL_SbtPieceFile : public QEL_ConcurrentObject {
public:
    ~QEL_SbtPieceFile() override;

    uint64_t getBlockSize() const { return mBlockSize; }
    void setBlockSize(uint64_t blockSize) { mBlockSize = blockSize; }

    // Takes the bytes over before it returns; the caller keeps its buffer.
    virtual void write(const void* pData, uint64_t length) = 0;
    // 0 when bytes were delivered (the count tells how many, fewer than
    // asked only at the end of the piece), -2 when none was left.
    virtual int64_t read(void* pBuffer, uint64_t length, uint64_t* pCount) = 0;
    // Once: a piece being written is stored with its last partial block, a
    // piece being read stops its reading. Later calls do nothing.
    virtual void close() = 0;

private:
    uint64_t mBlockSize = 0;
};
