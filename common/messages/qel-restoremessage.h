#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// One restore stream that the daemon hands a data mover: the files to bring
// back, the stored objects to read them from (each at most once) and the
// index of the restore session, which the answer echoes. It can be assigned.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_RestoreMessage : public QEL_SerializableClass<QEL_RestoreMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RestoreMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_RestoreMessage();
    QEL_RestoreMessage(const QEL_RestoreMessage& other);
    QEL_RestoreMessage& operator=(const QEL_RestoreMessage& other);
    ~QEL_RestoreMessage() override;

    QEL_RestoreMessage* clone() const override { return new QEL_RestoreMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_RestoreMessage& asRestoreMessage(QEL_Serializable& object) { return castFrom(object); }

    void addDataKey(const QEL_DataKey& dataKey);
    // Appends unless an equal key is held already.
    void addMuxKey(const QEL_MuxKey& muxKey);
    void removeDataKey(const QEL_DataKey& dataKey);
    void removeMuxKey(const QEL_MuxKey& muxKey);
    // An index outside the list raises VQM9201E.
    const QEL_DataKey& getDataKey(int32_t index) const { return mDataKeys.get(index); }
    const QEL_MuxKey& getMuxKey(int32_t index) const { return mMuxKeys.get(index); }
    const QEL_List<QEL_DataKey>& getDataKeys() const { return mDataKeys; }
    const QEL_List<QEL_MuxKey>& getMuxKeys() const { return mMuxKeys; }
    int32_t getSessionIndex() const { return mSessionIndex; }
    void setSessionIndex(int32_t sessionIndex) { mSessionIndex = sessionIndex; }

private:
    QEL_List<QEL_DataKey> mDataKeys;
    QEL_List<QEL_MuxKey> mMuxKeys;
    int32_t mSessionIndex;
};
