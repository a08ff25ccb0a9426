#pragma once

#include <cstdint>

#include "common/messages/qel-serviceresponsemessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A client's notice that the service named by the key has started. A service
// response that adds only its class header; the daemon registers a prototype
// so that incoming notices can be created by name.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ServiceStartedMessage : public QEL_SerializableClass<QEL_ServiceStartedMessage, QEL_ServiceResponseMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceStartedMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_ServiceStartedMessage(const QEL_ServiceMessage& request, int32_t result);
    // Takes the key (may be null).
    QEL_ServiceStartedMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text, int32_t result);
    explicit QEL_ServiceStartedMessage(int32_t result);
    QEL_ServiceStartedMessage(const QEL_ServiceStartedMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ServiceStartedMessage& operator=(const QEL_ServiceStartedMessage& other);
    ~QEL_ServiceStartedMessage() override;

    QEL_ServiceStartedMessage* clone() const override { return new QEL_ServiceStartedMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // The object as a service-started message; QEL_IllegalParameterException
    // naming its class and "QEL_ServiceStartedMessage" when it is none.
    static QEL_ServiceStartedMessage& toServiceStartedMessage(QEL_Serializable& object);
};
