/*
 * Passes blocks between an SBT session and the storage-object file that it holds by a counted
 * pointer. Reads and closes go straight through, while a write first wraps the caller's buffer in
 * a data block.
 */
#include "mmapi/qel-zarnpiecefile.h"

#include <limits>
#include <string>
#include <utility>

#include "common/pipeline/qel-datablock.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-onlypointer.h"

QEL_ZarnPieceFile::QEL_ZarnPieceFile(const QEL_CountedPointer<QEL_ZARNFile>& pcFile) : mpcFile(pcFile) {}

QEL_ZarnPieceFile::~QEL_ZarnPieceFile() = default;

void QEL_ZarnPieceFile::write(const void* pData, uint64_t length)
{
    // The block is built with a 32-bit length: 4294967295 still passes, but the cast below would
    // turn 4294967296 into 0.
    if (length > std::numeric_limits<uint32_t>::max()) {
        throw QEL_IllegalParameterException("block_size", std::to_string(length).c_str(), __FILE__, __LINE__);
    }
    // The block only refers to RMAN's buffer: the file copies the bytes.
    char* pBuffer = static_cast<char*>(const_cast<void*>(pData));
    QEL_OnlyPointer<QEL_DataBlock> pBlock(new QEL_DataBlock(pBuffer, static_cast<uint32_t>(length)));
    pBlock->setDataStart(pBuffer);
    pBlock->setDataEnd(pBuffer + length);
    mpcFile->write(std::move(pBlock));
}

int64_t QEL_ZarnPieceFile::read(void* pBuffer, uint64_t length, uint64_t* pCount)
{
    return mpcFile->read(pBuffer, length, pCount);
}

void QEL_ZarnPieceFile::close()
{
    mpcFile->close();
}
