#pragma once

#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-message.h"

class QEL_Serializable;

// A class-named object on the connection (type 52): the text holds only the
// four message parts, and the object rides behind it in the ":serial{" frame.
// Without an object the frame is an ordinary ":length{" one.
//
// Sending, the object stays its sender's. Received, it belongs to the block
// it came in until takeObject hands it over.
class QEL_SerializableProxyMessage : public QEL_Message {
public:
    // For reading.
    QEL_SerializableProxyMessage();
    explicit QEL_SerializableProxyMessage(QEL_Serializable* object);
    QEL_SerializableProxyMessage(const QEL_SerializableProxyMessage&) = delete;
    // Raises QEL_IllegalAccessException VQM9201E unless assigned to itself.
    QEL_SerializableProxyMessage& operator=(const QEL_SerializableProxyMessage& other);
    ~QEL_SerializableProxyMessage() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The carried object; not handed over.
    QEL_Serializable* getObject() const { return mpObject; }
    // The received object, now the caller's; empty when there is none.
    QEL_OnlyPointer<QEL_Serializable> takeObject();

private:
    QEL_Serializable* mpObject;  // not owned
};
