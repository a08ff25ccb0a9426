#pragma once

#include <cstdint>

#include "common/messages/qel-restoremessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The restore request of the library interface: a restore message under a
// class name of its own. Unlike its base it is not assigned.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiRestoreMessage : public QEL_SerializableClass<QEL_SormiRestoreMessage, QEL_RestoreMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_SormiRestoreMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_SormiRestoreMessage();
    // Copies the restore message's fields.
    explicit QEL_SormiRestoreMessage(const QEL_RestoreMessage& restoreMessage);
    QEL_SormiRestoreMessage(const QEL_SormiRestoreMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiRestoreMessage& operator=(const QEL_SormiRestoreMessage& other);
    ~QEL_SormiRestoreMessage() override;

    QEL_SormiRestoreMessage* clone() const override { return new QEL_SormiRestoreMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_SormiRestoreMessage& asSormiRestoreMessage(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_SormiRestoreMessage& asSormiRestoreMessage(const QEL_Serializable& object)
    {
        return castFrom(object);
    }
};
