#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A data mover's request to the daemon to count a new backup version and to
// decide whether a version delete is due; the value is the count reported.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_IncrementVersionMessage : public QEL_SerializableClass<QEL_IncrementVersionMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_IncrementVersionMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_IncrementVersionMessage();
    QEL_IncrementVersionMessage(const QEL_IncrementVersionMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_IncrementVersionMessage& operator=(const QEL_IncrementVersionMessage& other);
    ~QEL_IncrementVersionMessage() override;

    QEL_IncrementVersionMessage* clone() const override { return new QEL_IncrementVersionMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_IncrementVersionMessage& asIncrementVersionMessage(QEL_Serializable& object) { return castFrom(object); }

    int32_t getValue() const { return mValue; }
    void setValue(int32_t value) { mValue = value; }

private:
    int32_t mValue;
};
