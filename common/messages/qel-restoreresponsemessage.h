#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-list.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

// A data mover's answer to one restore request: which files were restored
// (status 0) or failed (1), a code per stored object when a file failed,
// whether the restore may go on (stop flag 0) or is to end (1), the stored
// objects the request named, and the attributes to set on restored files.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_RestoreResponseMessage : public QEL_SerializableClass<QEL_RestoreResponseMessage> {
public:
    class Attrib;

    static constexpr const char16_t* kClassName = u"QEL_RestoreResponseMessage";
    static constexpr int32_t kClassVersion = 3;
    static constexpr int32_t kBuckets = 47;

    using FileResults = QEL_HashMap<QEL_DataKey, int32_t, QEL_ValHash<QEL_DataKey>>;
    using LocationResults = QEL_HashMap<QEL_MuxKey, int32_t, QEL_ValHash<QEL_MuxKey>>;

    QEL_RestoreResponseMessage();
    QEL_RestoreResponseMessage(const QEL_RestoreResponseMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_RestoreResponseMessage& operator=(const QEL_RestoreResponseMessage& other);
    ~QEL_RestoreResponseMessage() override;

    QEL_RestoreResponseMessage* clone() const override { return new QEL_RestoreResponseMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_RestoreResponseMessage& asRestoreResponseMessage(QEL_Serializable& object) { return castFrom(object); }

    void addAttrib(const QEL_CString& fileName, int64_t mode, int64_t uid, int64_t gid);
    int32_t getStopFlag() const { return mStopFlag; }
    void setStopFlag(int32_t stopFlag) { mStopFlag = stopFlag; }
    int32_t getSessionIndex() const { return mSessionIndex; }
    void setSessionIndex(int32_t sessionIndex) { mSessionIndex = sessionIndex; }
    void putFileResult(const QEL_DataKey& dataKey, int32_t status) { mFileResults.put(dataKey, status); }
    void putLocationResult(const QEL_MuxKey& muxKey, int32_t code) { mFailedLocations.put(muxKey, code); }
    void addLocation(const QEL_MuxKey& muxKey) { mLocations.append(muxKey); }
    const FileResults& getFileResults() const { return mFileResults; }
    const LocationResults& getFailedLocations() const { return mFailedLocations; }
    const QEL_List<QEL_MuxKey>& getLocations() const { return mLocations; }
    const QEL_List<Attrib>& getAttribs() const { return mAttribs; }

private:
    int32_t mStopFlag;
    int32_t mSessionIndex;  // that of the answered restore request
    FileResults mFileResults;
    LocationResults mFailedLocations;
    int32_t mFurtherValue;  // written as 0, read by no receiver
    QEL_List<QEL_MuxKey> mLocations;
    QEL_List<Attrib> mAttribs;
};

// The attributes of one restored file. Only the low 32 bits of mode, owner
// and group travel; the reader widens them with their sign.
class QEL_RestoreResponseMessage::Attrib : public QEL_SerializableClass<QEL_RestoreResponseMessage::Attrib> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RestoreResponseMessage::Attrib";
    static constexpr int32_t kClassVersion = 1;

    Attrib();
    Attrib(const QEL_CString& fileName, int64_t mode, int64_t uid, int64_t gid);
    Attrib(const Attrib& other);
    Attrib& operator=(const Attrib& other);
    ~Attrib() override;

    Attrib* clone() const override { return new Attrib(*this); }
    // Same class, name and all three numbers.
    bool equals(const QEL_Serializable& other) const override;
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const Attrib& other) const { return equals(other); }

    static Attrib& asRestoreResponseMessageAttrib(QEL_Serializable& object);

    QEL_CString getFileName() const { return mFileName; }
    int64_t getMode() const { return mMode; }
    int64_t getUid() const { return mUid; }
    int64_t getGid() const { return mGid; }

private:
    QEL_CString mFileName;
    int64_t mMode;
    int64_t mUid;
    int64_t mGid;
};
