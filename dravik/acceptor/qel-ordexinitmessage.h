#pragma once

#include <cstdint>

#include "common/profiles/qel-sorminitmessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of an Ordex client: a library init message that adds
// only its class header, and whose service key tells the databases of one
// profile apart by the service-key suffix.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ORDEXInitMessage : public QEL_SerializableClass<QEL_ORDEXInitMessage, QEL_SormiInitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ORDEXInitMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_ORDEXInitMessage();
    QEL_ORDEXInitMessage(const QEL_ORDEXInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ORDEXInitMessage& operator=(const QEL_ORDEXInitMessage& other);
    ~QEL_ORDEXInitMessage() override;

    QEL_ORDEXInitMessage* clone() const override { return new QEL_ORDEXInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // "ordex".
    QEL_WString getApplicationType() const override;
    // Function and the profile path followed by "-" and the service-key
    // suffix: each database of one profile is a service of its own.
    QEL_OnlyPointer<QEL_ServiceKey> getServiceKey() const override;

    // QEL_IllegalParameterException naming both classes for another object.
    static QEL_ORDEXInitMessage& asORDEXInitMessage(QEL_Serializable& object) { return castFrom(object); }
};
