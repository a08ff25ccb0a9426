/*
 * Turns the file list of a restore into a run of made-up blocks. The Property adds up the file
 * sizes per mux stream and looks up the compression rates in a process-wide message slot;
 * createChainedInstance hands a copy of these streams to a new allocator, which picks its
 * generator by the algorithm. Each createDataBlock call then draws a stream, takes a share of its
 * remaining bytes and has the generator build the block through the next allocator.
 * setFileInformation has to run before the Property is built from the creation info, because the
 * rates are read only there.
 */
#include "common/pipeline/qel-fakerestoredatablockallocator.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "common/pipeline/qel-compresstask.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-fakerestorecompressionalgorithm.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kTraceMask = 1024;

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialization.
std::mutex& fileInformationLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by fileInformationLock.
QEL_OnlyPointer<QEL_FileInformationMessage>& fileInformationSlot()
{
    // Stays null until the first setFileInformation or getFileInformation call fills it; the slot
    // owns the message.
    static QEL_OnlyPointer<QEL_FileInformationMessage> slot;
    return slot;
}

std::mutex seedLock;
bool seedFixed = false;      // guarded by seedLock
unsigned int fixedSeed = 1;  // guarded by seedLock
}  // namespace

void QEL_FakeRestoreDataBlockAllocator::setFileInformation(const QEL_FileInformationMessage& message)
{
    std::lock_guard<std::mutex> lock(fileInformationLock());
    // The slot gets its own clone, so the caller keeps ownership of message and may change or
    // destroy it afterwards.
    fileInformationSlot() = message.clone();
}

QEL_FileInformationMessage::Info QEL_FakeRestoreDataBlockAllocator::getFileInformation(const QEL_WString& fileName)
{
    std::lock_guard<std::mutex> lock(fileInformationLock());
    QEL_OnlyPointer<QEL_FileInformationMessage>& slot = fileInformationSlot();
    // The empty message stays in the slot, so it is made at most once and later lookups go the
    // same way as with a message that was sent.
    if (slot.get() == nullptr) {
        slot = new QEL_FileInformationMessage();
    }
    return slot->findFileInformation(fileName);
}

void QEL_FakeRestoreDataBlockAllocator::fixSeed(bool fixed, unsigned int seed)
{
    std::lock_guard<std::mutex> lock(seedLock);
    seedFixed = fixed;
    fixedSeed = seed;
}

// The seed is read when an allocator is constructed, so fixSeed has to be called before that to
// have an effect on its draws. srand sets state shared by the whole process, not by one allocator.
void QEL_FakeRestoreDataBlockAllocator::seedRandom()
{
    std::lock_guard<std::mutex> lock(seedLock);
    std::srand(seedFixed ? fixedSeed : static_cast<unsigned int>(std::time(nullptr)));
}

// ---- allocator ----------------------------------------------------------------

QEL_FakeRestoreDataBlockAllocator::QEL_FakeRestoreDataBlockAllocator(
    const Property& property, const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
    : mMuxInformation(property.getMuxInformation()),
      mAlgorithm(property.getAlgorithm()),
      mpcNext(pcNext)
{
    // An algorithm that matches none of the three leaves mpGenerator empty; construction still
    // succeeds and the error comes with the first createDataBlock call.
    if (mAlgorithm == 0) {
        mpGenerator = new QEL_FakeRestoreAlgorithm(mpcNext);
    } else if (mAlgorithm == QEL_CompressTask::RLZ_8) {
        mpGenerator = new QEL_FakeRestoreCompressionAlgorithm<unsigned char>(mpcNext);
    } else if (mAlgorithm == QEL_CompressTask::RLZ_32) {
        mpGenerator = new QEL_FakeRestoreCompressionAlgorithm<unsigned int>(mpcNext);
    }
    seedRandom();
}

QEL_FakeRestoreDataBlockAllocator& QEL_FakeRestoreDataBlockAllocator::operator=(
    const QEL_FakeRestoreDataBlockAllocator& /*other*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_FakeRestoreDataBlockAllocator::~QEL_FakeRestoreDataBlockAllocator() noexcept(false) = default;

// Draws streams until one with bytes left turns up, cuts the next payload from it and passes the
// numbers to the generator. When no stream is left the loop ends with all values at zero, which
// gives a block with mux index 0, payload length 0 and sequence 0.
QEL_OnlyPointer<QEL_DataBlock> QEL_FakeRestoreDataBlockAllocator::createDataBlock(uint32_t size)
{
    if (mpGenerator.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The request counts the 20 header bytes: 32768 leaves 32748 for payload. The test keeps the
    // unsigned subtraction from wrapping for a size below 20.
    const uint64_t payloadRoom = size > 20 ? size - 20 : 0;
    uint64_t muxIndex = 0;
    uint64_t payloadLength = 0;
    uint64_t sequence = 0;
    float rate = 1.0f;
    while (!mMuxInformation.empty()) {
        // The loop condition guarantees a non-empty vector, so the modulo never divides by zero
        // and f is a valid index.
        const size_t f = static_cast<size_t>(std::rand()) % mMuxInformation.size();
        MuxElement& element = mMuxInformation[f];
        // A used-up stream is removed only when it is drawn again: the last element takes its
        // place and the vector shrinks by one, which is cheap because the order of the streams
        // does not matter. The reference must not be used after pop_back, hence the new draw.
        // Streams that had no bytes from the start vanish the same way without giving a block.
        if (element.mRemaining == 0) {
            element = mMuxInformation.back();
            mMuxInformation.pop_back();
            continue;
        }
        // Counted per stream and only for blocks really handed out, so the blocks of one stream
        // carry 0, 1, 2 and so on however the draws interleave them.
        sequence = element.mNextSequence++;
        muxIndex = element.mMuxIndex;
        rate = mAlgorithm != 0 ? element.mRate : 1.0f;
        // With a room of 32748, a stream of 70000 bytes gives payloads of 32748, 32748 and 4504. A
        // remainder that just fits goes to the other branch, so no empty block follows it.
        if (element.mRemaining > payloadRoom) {
            payloadLength = payloadRoom;
            element.mRemaining -= payloadRoom;
        } else {
            payloadLength = element.mRemaining;
            element.mRemaining = 0;
        }
        break;
    }
    // payloadLength never exceeds payloadRoom, which came from a 32-bit size, so its cast loses
    // nothing.
    return mpGenerator->generate(static_cast<uint32_t>(muxIndex), static_cast<uint32_t>(payloadLength),
                                 static_cast<uint32_t>(sequence), rate);
}

char* QEL_FakeRestoreDataBlockAllocator::allocateBuffer(uint32_t /*size*/)
{
    return nullptr;
}

void QEL_FakeRestoreDataBlockAllocator::freeBuffer(char* /*buffer*/) {}

bool QEL_FakeRestoreDataBlockAllocator::MuxElement::operator==(const MuxElement& /*other*/) const
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

// ---- property -----------------------------------------------------------------

QEL_FakeRestoreDataBlockAllocator::Property::Property(QEL_CreationInfo& creationInfo)
    : QEL_SerializableClass(),
      mAlgorithm(static_cast<int32_t>(creationInfo.getCompression()))
{
    QEL_TRACE(kTraceMask, "QEL_FakeRestoreDataBlockAllocator::Property::Property()");
    // The position in the vector equals the mux index, which lets the loop below address a stream
    // directly by m. Remaining bytes start at 0 and are added up there.
    for (uint64_t i = 0; i < creationInfo.getMux(); ++i) {
        mMuxInformation.emplace_back(0, 0, i, 0.5f);
    }
    for (uint64_t line = 0; line < creationInfo.getLineCount(); ++line) {
        const uint64_t m = creationInfo.getMuxIndex(line);
        QEL_TRACE(kTraceMask, "getMuxIndex(" << line << ") = " << m);
        if (m >= mMuxInformation.size()) {
            // A stored file number beyond the mux count: a stream of its own.
            mMuxInformation.resize(m + 1);
            mMuxInformation[m].mMuxIndex = m;
        }
        // Files of one stream are merged into a single byte count: files of 1000 and 500 bytes
        // make 1500, and the blocks cut from it later do not stop at file boundaries.
        mMuxInformation[m].mRemaining +=
            static_cast<uint64_t>(creationInfo.getObjectInfo(line).mFileAttributes.fl_size);
        if (mAlgorithm != 0) {
            const QEL_WString fileName = creationInfo.getDataKey(line).getFileName();
            QEL_TRACE(kTraceMask, "filename = " << fileName.toAscii().data());
            const QEL_FileInformationMessage::Info info = getFileInformation(fileName);
            float rate = 0.5f;
            // Either number being zero keeps the default of 0.5, which also avoids a division by
            // zero. Otherwise 300 added bytes for a file of 1000 give 0.3; the division is done in
            // double so that whole numbers are not truncated.
            if (info.addCount != 0 && info.fileSize != 0) {
                rate = static_cast<float>(double(info.addCount) / double(info.fileSize));
            }
            QEL_TRACE(kTraceMask, "compressionRate = " << rate);
            mMuxInformation[m].mRate = rate;
        }
    }
}

QEL_FakeRestoreDataBlockAllocator::Property::Property(std::vector<MuxElement> elements, int32_t algorithm)
    : QEL_SerializableClass(),
      mMuxInformation(std::move(elements)),
      mAlgorithm(algorithm)
{}

QEL_FakeRestoreDataBlockAllocator::Property::Property(const Property& other)
    : QEL_SerializableClass(other),
      mMuxInformation(other.mMuxInformation),
      mAlgorithm(other.mAlgorithm)
{
    QEL_TRACE(kTraceMask, "mMuxInformation.entries() = " << mMuxInformation.size());
}

QEL_FakeRestoreDataBlockAllocator::Property& QEL_FakeRestoreDataBlockAllocator::Property::operator=(
    const Property& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FakeRestoreDataBlockAllocator::Property::~Property() = default;

// The element count goes first and the fields follow in a fixed order; readObject must take them
// in the same order and types. The rate travels as a double, which holds any float exactly.
void QEL_FakeRestoreDataBlockAllocator::Property::writeObject(QEL_Serialization& serialization) const
{
    ChainableProperty::writeObject(serialization);
    serialization.writeUInt(static_cast<uint32_t>(mMuxInformation.size()));
    for (const MuxElement& element : mMuxInformation) {
        serialization.writeUInt(static_cast<uint32_t>(element.mRemaining));
        serialization.writeUInt(static_cast<uint32_t>(element.mNextSequence));
        serialization.writeUInt(static_cast<uint32_t>(element.mMuxIndex));
        serialization.writeDouble(element.mRate);
    }
    serialization.writeUInt(static_cast<uint32_t>(mAlgorithm));
}

void QEL_FakeRestoreDataBlockAllocator::Property::readObject(QEL_Serialization& serialization)
{
    ChainableProperty::readObject(serialization);
    const uint32_t count = serialization.readUInt();
    // Collected in a local vector and moved into the member only after the last read, so an
    // exception midway leaves the old streams and algorithm in place.
    std::vector<MuxElement> elements;
    for (uint32_t i = 0; i < count; ++i) {
        MuxElement element;
        element.mRemaining = serialization.readUInt();
        element.mNextSequence = serialization.readUInt();
        element.mMuxIndex = serialization.readUInt();
        element.mRate = static_cast<float>(serialization.readDouble());
        elements.push_back(element);
    }
    mAlgorithm = static_cast<int32_t>(serialization.readUInt());
    mMuxInformation = std::move(elements);
}

void QEL_FakeRestoreDataBlockAllocator::Property::mergeData(const QEL_DataBlockAllocator::Property& /*other*/)
{
    const QEL_WString reason = QEL_MsgString(2035, "VQM2035X");
    throw IncompatiblePropertiesException(QEL_MsgString(2029, "VQM2029E", reason.data()));
}

QEL_WString QEL_FakeRestoreDataBlockAllocator::Property::getDescription() const
{
    return QEL_WString("Fake Restore (ZARN_DO_NOTHING + Restore)");
}

QEL_CountedPointer<QEL_DataBlockAllocator> QEL_FakeRestoreDataBlockAllocator::Property::createChainedInstance(
    const QEL_CountedPointer<QEL_DataBlockAllocator>& pcNext)
{
    QEL_TRACE(kTraceMask, "QEL_FakeRestoreDataBlockAllocator::Property::createDefaultInstance()");
    // The allocator copies the stream list out of this property and uses up its own copy, so the
    // property keeps the full byte counts and can build further instances.
    return QEL_CountedPointer<QEL_DataBlockAllocator>(new QEL_FakeRestoreDataBlockAllocator(*this, pcNext));
}

void QEL_FakeRestoreDataBlockAllocator::Property::checkSuccessors(PropertyTable& rest)
{
    // Counts how many of the two permitted names are present and compares that with the size of
    // the table: an empty table passes with 0 against 0, while one permitted property beside a
    // foreign one gives 1 against 2 and throws.
    int32_t allowed = 0;
    for (const char16_t* name :
         {u"QEL_ThrottledDataBlockAllocator::Property", u"QEL_AlignedDataBlockAllocator::Property"}) {
        if (rest.hasProperty(QEL_WString(name))) {
            ++allowed;
        }
    }
    if (allowed != rest.entries()) {
        throw IncompatiblePropertiesException(*this, rest);
    }
}

// ---- block --------------------------------------------------------------------

QEL_FakeRestoreDataBlockAllocator::FakeRestoreDataBlock::FakeRestoreDataBlock(QEL_OnlyPointer<QEL_DataBlock> pWrapped)
    : QEL_DataBlock(pWrapped->getBuffer(), pWrapped->getCapacity()),
      mpWrapped(std::move(pWrapped))
{}

// Releases the wrapped block through mpWrapped. The constructor depends on the base being
// initialized before the members: buffer and capacity are read while pWrapped still holds the
// block, and only then does ownership move.
QEL_FakeRestoreDataBlockAllocator::FakeRestoreDataBlock::~FakeRestoreDataBlock() = default;
