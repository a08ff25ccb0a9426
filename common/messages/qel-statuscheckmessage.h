#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A client's request for the daemon's status: no fields, only its class
// header travels.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_StatusCheckMessage : public QEL_SerializableClass<QEL_StatusCheckMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_StatusCheckMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_StatusCheckMessage();
    QEL_StatusCheckMessage(const QEL_StatusCheckMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_StatusCheckMessage& operator=(const QEL_StatusCheckMessage& other);
    ~QEL_StatusCheckMessage() override;

    QEL_StatusCheckMessage* clone() const override { return new QEL_StatusCheckMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_StatusCheckMessage& asStatusCheckMessage(QEL_Serializable& object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_StatusCheckMessage> toStatusCheckMessage(QEL_OnlyPointer<QEL_Serializable>& owned);
};
