/*
 * Creates, compares, copies and serializes the samples and counters of a progress report. The make
 * functions start an entry with its tasks attached and its measured values at their defaults, to
 * be refreshed in place later through the lists. Writing sends each list as a count followed by
 * its entries, field by field, and reading rebuilds the lists in the same order. The task pointers
 * take no part in writing or comparing. A new field has to be added to the struct, its comparison,
 * writeObject and readObject together.
 */
#include "common/messages/qel-performancemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

// The one time value serves as sample, start and end time, so a new line begins with an elapsed
// time of 0. State, byte counts and loads stay 0 and the report flag stays true.
QEL_PerformanceMessage::Head QEL_PerformanceMessage::Head::make(
    const QEL_WString& name, uint32_t time, const QEL_CountedPointer<QEL_ConcurrentObject>& pcHeadTask,
    const QEL_CountedPointer<QEL_ConcurrentObject>& pcCompressTask)
{
    Head head;
    head.mName = name;
    head.mTime = time;
    head.mStartTime = time;
    head.mEndTime = time;
    head.mpcHeadTask = pcHeadTask;
    head.mpcCompressTask = pcCompressTask;
    return head;
}

// Storage load and copy number stay 0 until somebody sets them in the list.
QEL_PerformanceMessage::Tail QEL_PerformanceMessage::Tail::make(
    uint32_t serverValue, const QEL_CountedPointer<QEL_ConcurrentObject>& pcTailTask)
{
    Tail tail;
    tail.mServerValue = serverValue;
    tail.mpcTailTask = pcTailTask;
    return tail;
}

// The tasks are left out because an entry read back has empty task pointers and would otherwise
// never equal the one that was written. The double values are compared exactly, without a
// tolerance.
bool QEL_PerformanceMessage::Head::operator==(const Head& other) const
{
    return mName == other.mName && mBytesProcessed == other.mBytesProcessed &&
           mBytesCompressed == other.mBytesCompressed && mTime == other.mTime && mState == other.mState &&
           mStartTime == other.mStartTime && mEndTime == other.mEndTime && mReaderLoad == other.mReaderLoad &&
           mCompressionLoad == other.mCompressionLoad && mReportFlag == other.mReportFlag;
}

bool QEL_PerformanceMessage::Tail::operator==(const Tail& other) const
{
    return mServerValue == other.mServerValue && mStorageLoad == other.mStorageLoad && mCopyNumber == other.mCopyNumber;
}

QEL_PerformanceMessage::QEL_PerformanceMessage() = default;

QEL_PerformanceMessage::QEL_PerformanceMessage(const QEL_PerformanceMessage& other) = default;

// Both lists are replaced as a whole; entries the target held before are dropped, not merged.
QEL_PerformanceMessage& QEL_PerformanceMessage::operator=(const QEL_PerformanceMessage& other)
{
    if (&other != this) {
        mSamples = other.mSamples;
        mCounters = other.mCounters;
    }
    return *this;
}

QEL_PerformanceMessage::~QEL_PerformanceMessage() = default;

QEL_CString QEL_PerformanceMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_PerformanceMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The count goes first because the reader has no other mark for the end of the list. Two
    // samples and one counter go out as 2, twice ten sample values, 1 and three counter values,
    // behind the class header.
    serialization.writeULong(static_cast<uint32_t>(mSamples.size()));
    QEL_UnsafeCollectionIterator<Head> samples(mSamples, true);
    while (samples.next()) {
        const Head& sample = samples.current();
        serialization.writeString(sample.mName);
        serialization.writeDouble(sample.mBytesProcessed);
        serialization.writeDouble(sample.mBytesCompressed);
        serialization.writeDouble(sample.mTime);
        serialization.writeInt(sample.mState);
        serialization.writeULong(sample.mStartTime);
        serialization.writeULong(sample.mEndTime);
        serialization.writeULong(sample.mReaderLoad);
        serialization.writeULong(sample.mCompressionLoad);
        // Written as a number, 1 or 0; readObject compares with exactly 1, so both places must
        // keep this coding.
        serialization.writeULong(sample.mReportFlag ? 1 : 0);
    }
    serialization.writeULong(static_cast<uint32_t>(mCounters.size()));
    QEL_UnsafeCollectionIterator<Tail> counters(mCounters, true);
    while (counters.next()) {
        const Tail& counter = counters.current();
        serialization.writeULong(counter.mServerValue);
        serialization.writeULong(counter.mStorageLoad);
        serialization.writeULong(counter.mCopyNumber);
    }
}

void QEL_PerformanceMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    const uint32_t sampleCount = serialization.readULong();
    // Cleared only after the count was read, so a failure on the count leaves the old samples in
    // place. Without the clear, reading into a used message would append to its old entries.
    mSamples.clear();
    for (uint32_t i = 0; i < sampleCount; ++i) {
        // A fresh entry on each pass leaves the task pointers empty.
        Head sample;
        sample.mName = serialization.readString();
        sample.mBytesProcessed = serialization.readDouble();
        sample.mBytesCompressed = serialization.readDouble();
        sample.mTime = serialization.readDouble();
        sample.mState = serialization.readInt();
        sample.mStartTime = serialization.readULong();
        sample.mEndTime = serialization.readULong();
        sample.mReaderLoad = serialization.readULong();
        sample.mCompressionLoad = serialization.readULong();
        sample.mReportFlag = serialization.readULong() == 1;
        mSamples.append(sample);
    }
    // The second count follows directly behind the last sample, so one sample field read too many
    // or too few would shift this and everything after it.
    const uint32_t counterCount = serialization.readULong();
    mCounters.clear();
    for (uint32_t i = 0; i < counterCount; ++i) {
        Tail counter;
        counter.mServerValue = serialization.readULong();
        counter.mStorageLoad = serialization.readULong();
        counter.mCopyNumber = serialization.readULong();
        mCounters.append(counter);
    }
}
