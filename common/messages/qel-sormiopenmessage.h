#pragma once

#include <cstdint>

#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A library client's request to open one stored object (a backup piece) for
// writing or reading. It never carries a service key.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiOpenMessage : public QEL_SerializableClass<QEL_SormiOpenMessage, QEL_ServiceMessage> {
public:
    // What the client wants to do with the object. A successful open returns
    // a restore message for RESTORE and RETRIEVE, a backup message for
    // BACKUP and ARCHIVE.
    enum OpenMode : int32_t {
        UNDEF = 1,
        RESTORE = 2,
        BACKUP = 3,
        ARCHIVE = 4,
        RETRIEVE = 5,
        INQUIRE = 6,
        DELETE = 7,
    };

    static constexpr const char16_t* kClassName = u"QEL_SormiOpenMessage";
    static constexpr int32_t kClassVersion = 1;
    // The block size a library asks for when it opens for reading.
    static constexpr int64_t kRestoreBlockSize = 1024000;

    QEL_SormiOpenMessage(const QEL_WString& objectName, int32_t openMode, bool openFlag, int64_t blockSize);
    // The four fields; the copy has no service key either.
    QEL_SormiOpenMessage(const QEL_SormiOpenMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiOpenMessage& operator=(const QEL_SormiOpenMessage& other);
    ~QEL_SormiOpenMessage() override;

    QEL_SormiOpenMessage* clone() const override { return new QEL_SormiOpenMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_SormiOpenMessage& asSormiOpenMessage(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_SormiOpenMessage& asSormiOpenMessage(const QEL_Serializable& object) { return castFrom(object); }

    int32_t getOpenMode() const { return mOpenMode; }
    const QEL_WString& getObjectName() const { return mObjectName; }
    bool getOpenFlag() const { return mOpenFlag; }
    // Bytes.
    int64_t getBlockSize() const { return mBlockSize; }

private:
    int32_t mOpenMode;
    QEL_WString mObjectName;
    bool mOpenFlag;  // sent as false; no receiver interprets it
    int64_t mBlockSize;
};
