/*
 * Gets heap memory and places a buffer in it so that buffer plus offset is a multiple of the
 * alignment. A Property carries both values: mergeData combines two wishes, and
 * createDefaultInstance builds an allocator from the result. allocateBuffer stores the heap
 * address just before the buffer and freeBuffer reads it back, so the two must compute its place
 * in the same way. The power-of-two check in Property is what makes rounding by a mask valid.
 */
#include "common/pipeline/qel-aligneddatablockallocator.h"

#include <cstdlib>
#include <cstring>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kTraceMask = 1024;
// Rounding down to the boundary leaves at least 8 bytes before the buffer.
// That is room for the kept address only when the offset is a multiple of 8;
// otherwise, and for alignments below this, the boundary is moved 8 bytes
// further into a larger allocation.
constexpr uint64_t kSmallAlignment = 16;
}  // namespace

// The values are copied, so a later mergeData on the property does not reach an allocator already
// built from it.
QEL_AlignedDataBlockAllocator::QEL_AlignedDataBlockAllocator(const Property& property)
    : mAlignment(property.getAlignment()),
      mOffset(property.getOffset()),
      mOffsetMod8(property.getOffset() % 8)
{}

QEL_AlignedDataBlockAllocator& QEL_AlignedDataBlockAllocator::operator=(const QEL_AlignedDataBlockAllocator& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_AlignedDataBlockAllocator::~QEL_AlignedDataBlockAllocator() noexcept(false) = default;

char* QEL_AlignedDataBlockAllocator::allocateBuffer(uint32_t size)
{
    const uint64_t extra = (mAlignment < kSmallAlignment || mOffsetMod8 != 0) ? 8 : 0;
    // The size is widened first so that the sum is not formed in 32 bits. With size 100, alignment
    // 512 and offset 20, the remainder is 4 and extra is 8: 100 + 512 + 20 + 4 + 8 + 8 = 652
    // bytes.
    const uint64_t total = uint64_t(size) + mAlignment + mOffset + mOffsetMod8 + 8 + extra;
    char* const pAllocation = static_cast<char*>(std::malloc(total));
    if (pAllocation == nullptr) {
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // Positions are computed as integers and turned into a pointer into the
    // allocation once: the buffer starts at least 8 + offset % 8 bytes after
    // the start, so the kept address fits before the buffer and the buffer's
    // size after it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(pAllocation);
    // With the same values and start 4112, the sum 4112 + 20 + 512 + 7 + 8 = 4659 rounds down to
    // 4608, so the buffer begins at 4588, 476 bytes in. Its byte 20 lies on 4608 = 9 * 512, and
    // its 100 bytes end at 4688, before the allocation's end at 4764.
    const uintptr_t aligned = (start + mOffset + mAlignment + 7 + extra) & ~uintptr_t(mAlignment - 1);
    const uintptr_t bufferOffset = aligned - mOffset - start;
    char* const pBuffer = pAllocation + bufferOffset;
    // In the example the address goes to 4576, which is 4 + 8 bytes before the buffer. memcpy
    // allows for a place that is not aligned for a pointer, as happens with offset 1.
    std::memcpy(pBuffer - mOffsetMod8 - 8, &pAllocation, sizeof pAllocation);
    clearHeader(pBuffer, size);
    return pBuffer;
}

void QEL_AlignedDataBlockAllocator::freeBuffer(char* buffer)
{
    if (buffer == nullptr) {
        return;
    }
    char* pAllocation = nullptr;
    // The place depends on the offset's remainder, so the buffer must come from an allocator with
    // the same remainder; the alignment plays no part.
    std::memcpy(&pAllocation, buffer - mOffsetMod8 - 8, sizeof pAllocation);
    std::free(pAllocation);
}

// ---- property -----------------------------------------------------------------

QEL_AlignedDataBlockAllocator::Property::Property(uint64_t alignment, uint64_t offset)
    : QEL_SerializableClass(),
      mAlignment(alignment),
      mOffset(offset)
{
    // Zero needs its own test because 0 & (0 - 1) is 0 as well. 16 & 15 is 0 and passes; 12 & 11
    // is 8 and is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        throw QEL_IllegalParameterException(QEL_CString(std::to_string(alignment).c_str()), QEL_CString("2^n"),
                                            __FILE__, __LINE__);
    }
}

QEL_AlignedDataBlockAllocator::Property::Property(const Property& other) = default;

QEL_AlignedDataBlockAllocator::Property& QEL_AlignedDataBlockAllocator::Property::operator=(const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_AlignedDataBlockAllocator::Property::~Property() = default;

void QEL_AlignedDataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    QEL_DataBlockAllocator::Property::writeObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_AlignedDataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    QEL_DataBlockAllocator::Property::readObject(serialization);
    raiseIllegalAccess(__FILE__, __LINE__);
}

void QEL_AlignedDataBlockAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& other)
{
    QEL_TRACE(kTraceMask, "QEL_AlignedDataBlockAllocator::Property::mergeData()");
    const Property& data = castFrom(other);
    QEL_TRACE(kTraceMask, "mOffset = " << mOffset << ", mAlignment=" << mAlignment);
    QEL_TRACE(kTraceMask, "dataToMerge.mOffset = " << data.mOffset << ", dataToMerge.mAlignment=" << data.mAlignment);
    if (data.mOffset != mOffset) {
        const QEL_WString reason = QEL_MsgString(2030, "VQM2030X");
        throw IncompatiblePropertiesException(QEL_MsgString(2029, "VQM2029E", reason.data()));
    }
    // Both values are powers of two, so the larger is a multiple of the smaller: 512 merged with
    // 4096 gives 4096, which serves both.
    if (data.mAlignment > mAlignment) {
        mAlignment = data.mAlignment;
    }
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_AlignedDataBlockAllocator::Property::createDefaultInstance(
    PropertyTable& rest)
{
    QEL_TRACE(kTraceMask, "QEL_AlignedDataBlockAllocator::Property::createDefaultInstance()");
    const int32_t left = rest.entries();
    // There is no further allocator to pass a leftover wish to. An empty table or a single plain
    // property passes; two entries fail even when one of them is plain.
    if (left > 1 || (left == 1 && !rest.hasProperty(QEL_WString(u"QEL_DataBlockAllocator::Property")))) {
        QEL_TRACE(kTraceMask, "failed to create allocator");
        throw IncompatiblePropertiesException(*this, rest);
    }
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_AlignedDataBlockAllocator(*this));
}

QEL_WString QEL_AlignedDataBlockAllocator::Property::getDescription() const
{
    return QEL_MsgString(2032, "VQM2032X", static_cast<int32_t>(mAlignment));
}
