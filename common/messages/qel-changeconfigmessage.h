#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A client's request to change one setting of the running daemon: parameter
// 0 is versioning, 1 the report; the value ("NO", "0", "YES", "1", for the
// report also "2") is held narrow and travels as a wide string.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ChangeConfigMessage : public QEL_SerializableClass<QEL_ChangeConfigMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ChangeConfigMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr int32_t kVersioning = 0;
    static constexpr int32_t kReport = 1;

    QEL_ChangeConfigMessage();
    QEL_ChangeConfigMessage(const QEL_ChangeConfigMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ChangeConfigMessage& operator=(const QEL_ChangeConfigMessage& other);
    ~QEL_ChangeConfigMessage() override;

    QEL_ChangeConfigMessage* clone() const override { return new QEL_ChangeConfigMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ChangeConfigMessage& asChangeConfigMessage(QEL_Serializable& object) { return castFrom(object); }

    int32_t getParameter() const { return mParameter; }
    void setParameter(int32_t parameter) { mParameter = parameter; }
    QEL_CString getValue() const { return mValue; }
    void setValue(const QEL_CString& value) { mValue = value; }

private:
    int32_t mParameter;
    QEL_CString mValue;
};
