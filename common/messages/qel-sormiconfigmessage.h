#pragma once

#include <cstdint>

#include "common/messages/qel-configmessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The configuration message of the library-interface mode: a config message
// under its own class name, so that the data mover answers it with a done
// message instead of the numbered reply.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiConfigMessage : public QEL_SerializableClass<QEL_SormiConfigMessage, QEL_ConfigMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_SormiConfigMessage";
    static constexpr int32_t kClassVersion = 1;

    // Takes the key (may be null).
    explicit QEL_SormiConfigMessage(QEL_ServiceKey* pServiceKey = nullptr);
    QEL_SormiConfigMessage(const QEL_SormiConfigMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiConfigMessage& operator=(const QEL_SormiConfigMessage& other);
    ~QEL_SormiConfigMessage() override;

    QEL_SormiConfigMessage* clone() const override { return new QEL_SormiConfigMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_SormiConfigMessage& asSormiConfigMessage(QEL_Serializable& object) { return castFrom(object); }
};
