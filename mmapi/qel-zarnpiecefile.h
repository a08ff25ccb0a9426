#pragma once

#include <cstdint>

#include "common/datamover/qel-zarnfile.h"
#include "library/base/qel-countedpointer.h"
#include "mmapi/qel-sbtpiecefile.h"

// The backup piece of an SBT session over the data mover's storage-object
// file: the caller's block is handed over as a data block that refers to the
// caller's buffer, and the file copies it into the pipeline before write
// returns.
//
// Threading: one SBT session at a time, as the file.
class QEL_ZarnPieceFile : public QEL_SbtPieceFile {
public:
    explicit QEL_ZarnPieceFile(const QEL_CountedPointer<QEL_ZARNFile>& pcFile);
    ~QEL_ZarnPieceFile() override;

    void write(const void* pData, uint64_t length) override;
    int64_t read(void* pBuffer, uint64_t length, uint64_t* pCount) override;
    void close() override;

private:
    QEL_CountedPointer<QEL_ZARNFile> mpcFile;
};
