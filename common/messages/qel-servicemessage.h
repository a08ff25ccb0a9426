#pragma once

#include <cstdint>

#include "common/messages/qel-servicekey.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// Base of every request and reply that belongs to one service: it carries
// the service key (owned, may be absent).
//
// Messages are not assigned: assigning a message to itself does nothing, any
// other assignment raises QEL_IllegalAccessException VQM9201E.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ServiceMessage : public QEL_SerializableClass<QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_ServiceMessage();
    // Takes the key; null leaves the message without one.
    explicit QEL_ServiceMessage(QEL_ServiceKey* pServiceKey);
    QEL_ServiceMessage(const QEL_ServiceMessage& other);
    QEL_ServiceMessage& operator=(const QEL_ServiceMessage& other);
    ~QEL_ServiceMessage() override;

    QEL_ServiceMessage* clone() const override { return new QEL_ServiceMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ServiceMessage& asServiceMessage(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_ServiceMessage& asServiceMessage(const QEL_Serializable& object) { return castFrom(object); }

    // The key, or null when the message has none; it stays owned here.
    QEL_ServiceKey* getServiceKey() const { return mServiceKey.get(); }

private:
    QEL_OnlyPointer<QEL_ServiceKey> mServiceKey;
};
