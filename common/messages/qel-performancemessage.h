#pragma once

#include <cstdint>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-wstring.h"

// The progress report of one storage session: one sample per file of the
// session and one counter triple per stored object it writes or reads. The
// data mover's session manager refreshes the values, its performance agent
// sends the message, the daemon turns it into report lines.
//
// Inside the data mover each entry also holds the tasks it samples. Those are
// pipeline classes, which sit above this layer, so the entries hold them as
// the concurrent objects they are; only the session manager fills them in
// and turns them back into tasks. They are never written: a message read from
// the wire has none, and copies of a message share them.
//
// Threading: no lock of its own; a data mover that shares one message
// between threads locks around its use.
class QEL_PerformanceMessage : public QEL_SerializableClass<QEL_PerformanceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_PerformanceMessage";
    static constexpr int32_t kClassVersion = 1;

    // One file of the session. State 0 while reading, 1 once read, 2 ended
    // otherwise, 3 ended complete. Times in seconds.
    struct Head {
        QEL_WString mName;
        double mBytesProcessed = 0;
        double mBytesCompressed = 0;
        double mTime = 0;
        int32_t mState = 0;
        uint32_t mStartTime = 0;
        uint32_t mEndTime = 0;
        uint32_t mReaderLoad = 0;
        uint32_t mCompressionLoad = 0;
        bool mReportFlag = true;                                   // the sample is to be reported
        QEL_CountedPointer<QEL_ConcurrentObject> mpcHeadTask;      // the line's head task
        QEL_CountedPointer<QEL_ConcurrentObject> mpcCompressTask;  // empty without compression

        // A running line sampled first at the time (seconds since 1970).
        static Head make(const QEL_WString& name, uint32_t time,
                         const QEL_CountedPointer<QEL_ConcurrentObject>& pcHeadTask,
                         const QEL_CountedPointer<QEL_ConcurrentObject>& pcCompressTask);

        // The written fields only.
        bool operator==(const Head& other) const;
    };

    // One stored object of the session: the server value of its mux key's
    // entry, the storage task's load and the object's copy number.
    struct Tail {
        Tail() = default;
        Tail(uint32_t serverValue, uint32_t storageLoad, uint32_t copyNumber)
            : mServerValue(serverValue),
              mStorageLoad(storageLoad),
              mCopyNumber(copyNumber)
        {}

        uint32_t mServerValue = 0;
        uint32_t mStorageLoad = 0;
        uint32_t mCopyNumber = 0;
        QEL_CountedPointer<QEL_ConcurrentObject> mpcTailTask;  // the storage task

        static Tail make(uint32_t serverValue, const QEL_CountedPointer<QEL_ConcurrentObject>& pcTailTask);

        // The written fields only.
        bool operator==(const Tail& other) const;
    };

    QEL_PerformanceMessage();
    QEL_PerformanceMessage(const QEL_PerformanceMessage& other);
    QEL_PerformanceMessage& operator=(const QEL_PerformanceMessage& other);
    ~QEL_PerformanceMessage() override;

    QEL_PerformanceMessage* clone() const override { return new QEL_PerformanceMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    // A sample's report flag reads as set only for the value 1.
    void readObject(QEL_Serialization& serialization) override;

    static QEL_PerformanceMessage& asPerformanceMessage(QEL_Serializable& object) { return castFrom(object); }

    void addSample(const Head& sample) { mSamples.append(sample); }
    void addCounter(const Tail& counter) { mCounters.append(counter); }
    QEL_UnsafeCollectionIterator<Head> sampleIterator() const { return {mSamples, true}; }
    QEL_UnsafeCollectionIterator<Tail> counterIterator() const { return {mCounters, true}; }
    const QEL_List<Head>& getSamples() const { return mSamples; }
    const QEL_List<Tail>& getCounters() const { return mCounters; }
    // For the refresh in place.
    QEL_List<Head>& getSamples() { return mSamples; }
    QEL_List<Tail>& getCounters() { return mCounters; }

private:
    QEL_List<Head> mSamples;
    QEL_List<Tail> mCounters;
};
