#pragma once

#include <cstdint>

#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-number.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A library client's notice that it closes one object it opened. On the wire
// it is a service message whose key object is not a service key but a
// QEL_Number holding the handle of the request that opened the object, then
// its own class header. The notice owns that number.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiCloseMessage : public QEL_SerializableClass<QEL_SormiCloseMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_SormiCloseMessage";
    static constexpr int32_t kClassVersion = 1;

    // Without key object.
    QEL_SormiCloseMessage();
    explicit QEL_SormiCloseMessage(int32_t handle);
    QEL_SormiCloseMessage(const QEL_SormiCloseMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiCloseMessage& operator=(const QEL_SormiCloseMessage& other);
    ~QEL_SormiCloseMessage() override;

    QEL_SormiCloseMessage* clone() const override { return new QEL_SormiCloseMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    // A key object of another class than QEL_Number raises
    // QEL_IllegalParameterException.
    void readObject(QEL_Serialization& serialization) override;

    // The handle number; null when the notice carries none.
    const QEL_Number* getHandleNumber() const { return mpHandle.get(); }

    // QEL_IllegalParameterException naming both classes for another object.
    static QEL_SormiCloseMessage& asSormiCloseMessage(QEL_Serializable& object) { return castFrom(object); }

private:
    QEL_OnlyPointer<QEL_Number> mpHandle;
};
