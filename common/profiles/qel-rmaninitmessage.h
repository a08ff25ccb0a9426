#pragma once

#include <cstdint>

#include "common/profiles/qel-sorminitmessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of the RMAN library: a library init message that adds
// only its class header; its class name selects the RMAN controller factory.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_RmanInitMessage : public QEL_SerializableClass<QEL_RmanInitMessage, QEL_SormiInitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RmanInitMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_RmanInitMessage();
    QEL_RmanInitMessage(const QEL_RmanInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_RmanInitMessage& operator=(const QEL_RmanInitMessage& other);
    ~QEL_RmanInitMessage() override;

    QEL_RmanInitMessage* clone() const override { return new QEL_RmanInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // "rman".
    QEL_WString getApplicationType() const override;

    // QEL_IllegalParameterException naming both classes for another object.
    static QEL_RmanInitMessage& asRmanInitMessage(QEL_Serializable& object) { return castFrom(object); }
};
