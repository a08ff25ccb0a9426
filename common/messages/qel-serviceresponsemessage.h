#pragma once

#include <cstdint>

#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The answer of a service: a result (0 done, 2 failed), a text (the class
// name of the answered request when built from one) and an optional
// attached object of any class.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_ServiceResponseMessage : public QEL_SerializableClass<QEL_ServiceResponseMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceResponseMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr int32_t kDone = 0;
    static constexpr int32_t kFailed = 2;

    // The request's service key copied (none when it has none) and its class
    // name as the text.
    QEL_ServiceResponseMessage(const QEL_ServiceMessage& request, int32_t result);
    // Takes the key (may be null).
    QEL_ServiceResponseMessage(QEL_ServiceKey* pServiceKey, const QEL_WString& text, int32_t result);
    // No key, empty text.
    explicit QEL_ServiceResponseMessage(int32_t result);
    QEL_ServiceResponseMessage(const QEL_ServiceResponseMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ServiceResponseMessage& operator=(const QEL_ServiceResponseMessage& other);
    ~QEL_ServiceResponseMessage() override;

    QEL_ServiceResponseMessage* clone() const override { return new QEL_ServiceResponseMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_ServiceResponseMessage& asServiceResponseMessage(QEL_Serializable& object) { return castFrom(object); }

    int32_t getResult() const { return mResult; }
    bool isError() const { return mResult == kFailed; }
    QEL_WString getText() const { return mText; }
    // A clone of the attachment, or null (traced) when there is none; the
    // caller owns it.
    QEL_Serializable* getAttachment() const;
    // Keeps a clone and deletes the given object; null clears the attachment.
    void setAttachment(QEL_Serializable* pAttachment);

private:
    int32_t mResult;
    QEL_WString mText;
    QEL_OnlyPointer<QEL_Serializable> mAttachment;
};
