#pragma once

#include <cstdint>

#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of a library client (the RMAN library and the Ordex
// clients derive their own from it): the init message's fields and the
// backup id of the client's run, which the base refuses to hold.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiInitMessage : public QEL_SerializableClass<QEL_SormiInitMessage, QEL_InitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_SormiInitMessage";
    static constexpr int32_t kClassVersion = 1;

    // The init message's defaults and an empty backup id.
    QEL_SormiInitMessage();
    QEL_SormiInitMessage(const QEL_SormiInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiInitMessage& operator=(const QEL_SormiInitMessage& other);
    ~QEL_SormiInitMessage() override;

    QEL_SormiInitMessage* clone() const override { return new QEL_SormiInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    void setBackupId(const QEL_CString& backupId) override { mBackupId = backupId; }
    QEL_CString getBackupId() const override { return mBackupId; }

    static QEL_SormiInitMessage& asSormiInitMessage(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_SormiInitMessage& asSormiInitMessage(const QEL_Serializable& object) { return castFrom(object); }

private:
    QEL_CString mBackupId;
};
