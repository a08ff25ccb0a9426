/*
 * Keeps one record per file name in a hash table and carries that table over the wire. addFile and
 * readObject change the records and the running weighted total together, so the total never has to
 * be summed afresh. Writer and reader handle the same fields in the same order, and the version
 * from the class header decides whether the last field travels. The two lookups differ in whether
 * an absent name is entered.
 */
#include "common/messages/qel-fileinformationmessage.h"

#include <algorithm>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/communication/qel-serialization.h"

QEL_FileInformationMessage::QEL_FileInformationMessage() : mpFiles(std::make_unique<Files>(kBuckets)) {}

QEL_FileInformationMessage::QEL_FileInformationMessage(int32_t expectedFiles)
    : mpFiles(std::make_unique<Files>(bucketsFor(expectedFiles)))
{}

QEL_FileInformationMessage::QEL_FileInformationMessage(const QEL_FileInformationMessage& other)
    : QEL_SerializableClass(other),
      mpFiles(std::make_unique<Files>(*other.mpFiles)),
      mTotalWeightedSize(other.mTotalWeightedSize)
{}

int32_t QEL_FileInformationMessage::bucketsFor(int32_t files)
{
    // A negative count gives 47 buckets, 1000 gives 1000 and 100000 gives 65536.
    return std::clamp(files, kBuckets, kMaxBuckets);
}

QEL_FileInformationMessage& QEL_FileInformationMessage::operator=(const QEL_FileInformationMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FileInformationMessage::~QEL_FileInformationMessage() = default;

QEL_CString QEL_FileInformationMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_FileInformationMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // The returned version, not kClassVersion, steers the layout: at version 1 the planner number
    // is left out of each record.
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mpFiles->size());
    QEL_UnsafeMapIterator<QEL_WString, Info, QEL_ValHash<QEL_WString>> iterator(*mpFiles, true);
    while (iterator.next()) {
        const Info& info = iterator.current();
        serialization.writeString(iterator.currentKey());
        // Only the low 32 bits travel: a group number of 2^32 + 5 arrives as 5.
        serialization.writeULong(static_cast<uint32_t>(info.groupNumber));
        serialization.writeRirevUde64(info.fileSize);
        serialization.writeULong(info.addCount);
        serialization.writeInt(info.plannerFlag ? 1 : 0);
        serialization.writeRirevUde64(info.plannerValue);
        if (version > 1) {
            serialization.writeInt(info.plannerNumber);
        }
    }
}

void QEL_FileInformationMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    const int32_t count = serialization.readInt();
    // The count is the peer's word: it sizes the table, within bounds, and
    // only the records that arrive fill it.
    mpFiles = std::make_unique<Files>(bucketsFor(count));
    mTotalWeightedSize = 0;
    // A negative count skips the loop and leaves the table empty.
    for (int32_t i = 0; i < count; ++i) {
        const QEL_WString fileName = serialization.readString();
        Info info;
        info.groupNumber = serialization.readULong();
        info.fileSize = serialization.readRirevUde64();
        info.addCount = serialization.readULong();
        info.plannerFlag = serialization.readInt() != 0;
        info.plannerValue = serialization.readRirevUde64();
        info.plannerNumber = version > 1 ? serialization.readInt() : 0;
        // A name written twice keeps its last record, as the table does.
        Info replaced;
        // The old weight must go before the record is replaced. A name sent with count 2 and size
        // 100, then with count 1 and size 300, takes the total from 200 through 0 to 300.
        if (mpFiles->get(fileName, replaced)) {
            mTotalWeightedSize -= weightOf(replaced);
        }
        mpFiles->put(fileName, info);
        mTotalWeightedSize += weightOf(info);
    }
}

void QEL_FileInformationMessage::addFile(const QEL_WString& fileName, uint64_t groupNumber, int64_t fileSize,
                                         bool plannerFlag, int64_t plannerValue, int32_t plannerNumber)
{
    Info& info = mpFiles->getPair(fileName, false).mValue;
    // weightOf reads the record itself, so this must precede the assignments. A file of size 100
    // added again with size 150 goes from 1 * 100 to 2 * 150: the total loses 100 and gains 300. A
    // new record weighs 0, so the first addition needs no special case.
    mTotalWeightedSize -= weightOf(info);
    info.groupNumber = groupNumber;
    info.fileSize = fileSize;
    info.plannerFlag = plannerFlag;
    info.plannerValue = plannerValue;
    info.plannerNumber = plannerNumber;
    ++info.addCount;
    mTotalWeightedSize += weightOf(info);
}

QEL_FileInformationMessage::Info QEL_FileInformationMessage::getFileInformation(const QEL_WString& fileName)
{
    // An entry made here weighs 0, so the total stays right without an update.
    return mpFiles->getPair(fileName, false).mValue;
}

QEL_FileInformationMessage::Info QEL_FileInformationMessage::findFileInformation(const QEL_WString& fileName) const
{
    Info info;
    mpFiles->get(fileName, info);
    return info;
}
