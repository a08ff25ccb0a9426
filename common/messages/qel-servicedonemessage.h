#pragma once

#include <cstdint>

#include "common/messages/qel-serviceresponsemessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A service response that ends the service; it adds only its class header.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ServiceDoneMessage : public QEL_SerializableClass<QEL_ServiceDoneMessage, QEL_ServiceResponseMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceDoneMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_ServiceDoneMessage(const QEL_ServiceMessage& request, int32_t result);
    QEL_ServiceDoneMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text, int32_t result);
    explicit QEL_ServiceDoneMessage(int32_t result);
    QEL_ServiceDoneMessage(const QEL_ServiceDoneMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ServiceDoneMessage& operator=(const QEL_ServiceDoneMessage& other);
    ~QEL_ServiceDoneMessage() override;

    QEL_ServiceDoneMessage* clone() const override { return new QEL_ServiceDoneMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ServiceDoneMessage& asServiceDoneMessage(QEL_Serializable& object) { return castFrom(object); }
};
