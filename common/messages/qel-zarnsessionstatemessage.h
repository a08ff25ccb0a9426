#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A client's report that one of its storage sessions was taken into use
// (state 1) or released (state 0); the session is named by the server value
// of the entry it was opened through.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ZarnSessionStateMessage : public QEL_SerializableClass<QEL_ZarnSessionStateMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ZarnSessionStateMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_ZarnSessionStateMessage();
    QEL_ZarnSessionStateMessage(const QEL_WString& name, uint32_t sessionId, int32_t state);
    QEL_ZarnSessionStateMessage(const QEL_ZarnSessionStateMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ZarnSessionStateMessage& operator=(const QEL_ZarnSessionStateMessage& other);
    ~QEL_ZarnSessionStateMessage() override;

    QEL_ZarnSessionStateMessage* clone() const override { return new QEL_ZarnSessionStateMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ZarnSessionStateMessage& asZarnSessionStateMessage(QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getName() const { return mName; }
    void setName(const QEL_WString& value) { mName = value; }
    int32_t getState() const { return mState; }
    void setState(int32_t value) { mState = value; }
    uint32_t getSessionId() const { return mSessionId; }
    void setSessionId(uint32_t value) { mSessionId = value; }

private:
    QEL_WString mName;
    int32_t mState;
    uint32_t mSessionId;
};
