/*
 * Hands out data blocks whose payload is already filled with synthetic bytes, mixed to suit a
 * compression rate. The next allocator supplies the block; createDataBlock then writes behind its
 * first 20 bytes a run copied from one of two process-wide tables, and zeros after it. Rates below
 * 1 copy from patternA, the others from patternB, where zero and nonzero units alternate. Each
 * block also chooses where the next one's run starts, so the copied content shifts from block to
 * block.
 */
#include "common/pipeline/qel-fakecompressiondatablockallocator.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kTraceMask = 1024;
constexpr uint64_t kLength = QEL_FakeCompressionDataBlockAllocator::kPatternLength;

std::mutex patternLock;
// Made once under patternLock, then only read.
std::vector<unsigned char> patternA;
std::vector<unsigned char> patternB;
uint64_t patternLength = 0;  // guarded by patternLock

unsigned char nonZeroByte()
{
    const unsigned char b = static_cast<unsigned char>(std::rand());
    // Zero becomes 1, so a nonzero unit of patternB holds no zero byte at all.
    return b == 0 ? 1 : b;
}

void makePatterns(uint64_t unit)
{
    std::lock_guard<std::mutex> lock(patternLock);
    // The first allocator made in the process fills the tables; later ones return here and share
    // them.
    if (patternLength != 0) {
        return;
    }
    patternA.resize(kLength);
    for (uint64_t i = 0; i < kLength / 8; ++i) {
        uint64_t value = static_cast<uint64_t>(std::rand());
        if (value == 0) {
            // A value of 0 is replaced so that no 8-byte group in patternA is entirely zero. These
            // values also serve as the offsets that createDataBlock follows.
            value = 1;
        }
        for (int b = 0; b < 8; ++b) {
            patternA[i * 8 + b] = static_cast<unsigned char>(value >> (8 * b));
        }
    }
    QEL_FakeRestoreDataBlockAllocator::seedRandom();
    patternB.assign(kLength, 0);
    // Each step covers one zero unit and one random unit: with unit 4, bytes 0 to 3 stay zero, 4
    // to 7 are nonzero, 8 to 11 are zero again. The inner bound stops a last unit at the table's
    // end.
    for (uint64_t at = 0; at < kLength; at += 2 * unit) {
        for (uint64_t b = 0; b < unit && at + unit + b < kLength; ++b) {
            patternB[at + unit + b] = nonZeroByte();
        }
    }
    // Set last, so if filling throws, the next caller starts again instead of using half-made
    // tables.
    patternLength = kLength;
}

uint64_t drawOffset()
{
    // std::rand need not be thread-safe, so draws made here take the same lock as the filling of
    // the tables.
    std::lock_guard<std::mutex> lock(patternLock);
    return static_cast<uint64_t>(std::rand());
}
}  // namespace

QEL_FakeCompressionDataBlockAllocator::QEL_FakeCompressionDataBlockAllocator(
    const Property& property, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
    : mpcNext(pcNext),
      mRate(property.getRate()),
      mAlgorithm(property.getAlgorithm()),
      mOffset(0)
{
    switch (mAlgorithm) {
    case 2:
        mUnit = 2;
        break;
    case 4:
        mUnit = 4;
        break;
    case 5:
        mUnit = 8;
        break;
    default:
        mUnit = 1;
        break;
    }
    // For the units set above this gives 8, a multiple of each of them, so a run from patternB
    // starts on a unit boundary.
    mGranularity = mUnit >= 8 ? mUnit : (8 % mUnit == 0 ? 8 : 8 * mUnit);
    makePatterns(mUnit);
    mOffset = drawOffset();
}

QEL_FakeCompressionDataBlockAllocator& QEL_FakeCompressionDataBlockAllocator::operator=(
    const QEL_FakeCompressionDataBlockAllocator& /*other*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_FakeCompressionDataBlockAllocator::~QEL_FakeCompressionDataBlockAllocator() noexcept(false) = default;

char* QEL_FakeCompressionDataBlockAllocator::allocateBuffer(uint32_t /*size*/)
{
    // Blocks come from the next allocator, so this one has no buffers of its own to make or free.
    return nullptr;
}

void QEL_FakeCompressionDataBlockAllocator::freeBuffer(char* /*buffer*/) {}

void QEL_FakeCompressionDataBlockAllocator::copyPattern(char* pOut, const unsigned char* pPattern, uint64_t offset,
                                                        uint64_t n)
{
    while (n > 0) {
        // A run that reaches the table's end goes on from its start, as often as n needs. The
        // offset must not exceed kLength, or the unsigned difference would wrap.
        const uint64_t piece = std::min(n, kLength - offset);
        std::memcpy(pOut, pPattern + offset, piece);
        pOut += piece;
        n -= piece;
        offset = 0;
    }
}

uint64_t QEL_FakeCompressionDataBlockAllocator::placeOffset(uint64_t n, uint64_t granularity) const
{
    uint64_t offset = mOffset;
    if (offset >= kLength) {
        offset %= kLength;
    }
    // A run that would cross the table's end is moved back by its own length, or to the start if
    // it is too long for that.
    if (offset + n > kLength) {
        offset = n <= offset ? offset - n : 0;
    }
    if (offset < granularity) {
        return granularity;
    }
    // Rounds down to the granularity: with 8, an offset of 29 becomes 24, while 3 was raised to 8
    // above. The result is thus never 0.
    return offset / granularity * granularity;
}

QEL_OnlyPointer<QEL_DataBlock> QEL_FakeCompressionDataBlockAllocator::createDataBlock(uint32_t size)
{
    QEL_OnlyPointer<QEL_DataBlock> pBlock = mpcNext->createDataBlock(size);
    // The first 20 bytes are left for the message header; a block with nothing behind them is
    // returned as the next allocator made it.
    const uint64_t length = size > 20 ? size - 20 : 0;
    if (length == 0) {
        return pBlock;
    }
    // A negative rate counts as 1.0 and is replaced for good, so later blocks use 1.0 as well.
    if (mRate < 0) {
        mRate = 1.0;
    }
    char* pPayload = pBlock->getBuffer() + 20;
    uint64_t offset = 0;
    if (mRate < 1.0) {
        // With a payload of 1000 bytes and a rate of 0.25, 250 bytes come from patternA and 750
        // are zeros.
        const uint64_t n = static_cast<uint64_t>(double(length) * mRate);
        offset = placeOffset(n, 8);
        copyPattern(pPayload, patternA.data(), offset, n);
        std::memset(pPayload + n, 0, length - n);
    } else {
        const double plain = double(static_cast<float>(length)) * mRate;
        const double spare = double(static_cast<float>(length) * 0.0078125f);
        // c counts pairs of a zero and a nonzero unit. With length 262144, rate 1 and unit 1,
        // spare is 2048, so c is 260096 / 3 = 86698; the run takes 173396 bytes and 88748 zeros
        // follow.
        uint64_t c = static_cast<uint64_t>((plain - spare) / 3.0) / mUnit;
        // Keeps the run inside the payload. With length 1200, rate 2 and unit 1, c would be 796,
        // needing 1592 bytes; it is cut to 600 and the run fills the payload exactly.
        if (2 * mUnit * c > length) {
            c = length / (2 * mUnit);
        }
        const uint64_t n = 2 * mUnit * c;
        offset = placeOffset(n, mGranularity);
        copyPattern(pPayload, patternB.data(), offset, n);
        if (n < length) {
            std::memset(pPayload + n, 0, length - n);
        }
    }
    // The next offset is the value stored at this one; placeOffset leaves
    // at least 8 bytes behind it.
    uint64_t next = 0;
    std::memcpy(&next, patternA.data() + (offset <= kLength - 8 ? offset : kLength - 8), sizeof next);
    // A value that points back to its own offset would give every later block the same start, so a
    // fresh one is drawn. Large values are fine, since placeOffset reduces them to the table's
    // length.
    mOffset = next == offset ? drawOffset() : next;
    return pBlock;
}

// ---- property -----------------------------------------------------------------

QEL_FakeCompressionDataBlockAllocator::Property::Property(double rate, int32_t algorithm)
    : QEL_SerializableClass(),
      mRate(rate),
      mAlgorithm(algorithm)
{
    QEL_TRACE(kTraceMask, "QEL_FakeCompressionDataBlockAllocator::Property::Property()");
}

QEL_FakeCompressionDataBlockAllocator::Property::Property(const Property& other) = default;

QEL_FakeCompressionDataBlockAllocator::Property& QEL_FakeCompressionDataBlockAllocator::Property::operator=(
    const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FakeCompressionDataBlockAllocator::Property::~Property() = default;

void QEL_FakeCompressionDataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    // The base class's data goes first, then rate, then algorithm; readObject must take them in
    // the same order.
    ChainableProperty::writeObject(serialization);
    serialization.writeDouble(mRate);
    serialization.writeInt(mAlgorithm);
}

void QEL_FakeCompressionDataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    ChainableProperty::readObject(serialization);
    mRate = serialization.readDouble();
    mAlgorithm = serialization.readInt();
}

void QEL_FakeCompressionDataBlockAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& /*other*/)
{
    // Two of these properties are never combined: merging fails whatever the other one holds.
    const QEL_WString reason = QEL_MsgString(2035, "VQM2035X");
    throw IncompatiblePropertiesException(QEL_MsgString(2029, "VQM2029E", reason.data()));
}

QEL_WString QEL_FakeCompressionDataBlockAllocator::Property::getDescription() const
{
    return QEL_WString("Fake Compression");
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_FakeCompressionDataBlockAllocator::Property::createChainedInstance(
    const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
{
    QEL_TRACE(kTraceMask, "QEL_FakeCompressionDataBlockAllocator::Property::createDefaultInstance()");
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_FakeCompressionDataBlockAllocator(*this, pcNext));
}

void QEL_FakeCompressionDataBlockAllocator::Property::checkSuccessors(PropertyTable& rest)
{
    int32_t allowed = 0;
    for (const char16_t* name :
         {u"QEL_ThrottledDataBlockAllocator::Property", u"QEL_FakeRestoreDataBlockAllocator::Property"}) {
        if (rest.hasProperty(QEL_WString(name))) {
            ++allowed;
        }
    }
    // Equal counts mean that nothing but the two named properties is left. An empty rest passes
    // with 0 and 0; a throttled property beside an unlisted one gives 1 against 2 and is refused.
    if (allowed != rest.entries()) {
        throw IncompatiblePropertiesException(*this, rest);
    }
}
