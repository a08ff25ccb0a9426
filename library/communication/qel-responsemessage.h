#pragma once

#include <cstdint>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-serializable.h"

// The requester's reading of the answer that a return channel sent (type 51):
// an int result, an error, or a carried answer message (kind 52 carries a
// serialisable object).
//
// It is a QEL_Serializable only so that a request for an object can hand back
// the response itself when no object came; it never travels as an object:
// clone, writeObject, readObject and assignment raise
// QEL_IllegalAccessException VQM9201E.
class QEL_ResponseMessage : public QEL_Message, public QEL_Serializable {
public:
    QEL_ResponseMessage();
    QEL_ResponseMessage(const QEL_ResponseMessage&) = delete;
    QEL_ResponseMessage& operator=(const QEL_ResponseMessage& other);
    ~QEL_ResponseMessage() override;

    using QEL_MessageBlock::write;
    void read() override;

    QEL_WString getClassName() const override;
    QEL_Serializable* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    int32_t getResult() const { return mResult; }
    // The object the answer carried, now the caller's; null when the answer
    // carried none.
    QEL_Serializable* getSerializable();
    // Raises QEL_ResponseException with the error message and kind.
    [[noreturn]] void throwError() const;
    // Turns the response into an error answer without reading anything.
    void setError(int32_t errorKind, const QEL_MsgString& message);

    uint32_t getHandle() const { return mHandle; }
    int32_t getAnswerKind() const { return mKind; }
    bool isError() const { return mKind == 1; }
    int32_t getErrorKind() const { return mErrorKind; }
    const QEL_MsgString& getErrorMessage() const { return mErrorMessage; }

private:
    uint32_t mHandle;
    int32_t mKind;
    int32_t mResult;
    QEL_MsgString mErrorMessage;
    int32_t mErrorKind;
    QEL_OnlyPointer<QEL_MessageBlock> mpAnswer;
};
