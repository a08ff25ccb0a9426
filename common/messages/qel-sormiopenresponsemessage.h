#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The daemon's answer to a library client's open request: on success the
// request to carry out (a backup or a restore message, owned alone by the
// response), otherwise a status naming why the open failed.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiOpenResponseMessage : public QEL_SerializableClass<QEL_SormiOpenResponseMessage> {
public:
    enum SuccessInfo : int32_t {
        SUCCESS = 0,
        DATAMOVER_ERROR = 1,
        NO_SESSIONS_AT_ALL = 2,
        NO_IDLE_SESSIONS = 3,
        MULTIPLE_FILES_FOUND = 4,
        FILE_NOT_FOUND = 5,
    };

    static constexpr const char16_t* kClassName = u"QEL_SormiOpenResponseMessage";
    static constexpr int32_t kClassVersion = 1;

    // The status, result number 0, no attachment.
    explicit QEL_SormiOpenResponseMessage(int32_t status);
    // Status 0, result number 0, a clone of the object as attachment.
    explicit QEL_SormiOpenResponseMessage(const QEL_Serializable& object);
    // Status 0, the number's value as result number, no attachment.
    explicit QEL_SormiOpenResponseMessage(const QEL_Number& number);
    // Clones the attachment.
    QEL_SormiOpenResponseMessage(const QEL_SormiOpenResponseMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiOpenResponseMessage& operator=(const QEL_SormiOpenResponseMessage& other);
    ~QEL_SormiOpenResponseMessage() override;

    QEL_SormiOpenResponseMessage* clone() const override { return new QEL_SormiOpenResponseMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    // Takes over whatever object arrives as attachment, of any class.
    void readObject(QEL_Serialization& serialization) override;

    static QEL_SormiOpenResponseMessage& asSormiOpenResponseMessage(QEL_Serializable& object)
    {
        return castFrom(object);
    }
    static const QEL_SormiOpenResponseMessage& asSormiOpenResponseMessage(const QEL_Serializable& object);

    int32_t getStatus() const { return mStatus; }
    bool isSuccess() const { return mStatus == SUCCESS; }
    bool hasAttachment() const { return mpAttachment.get() != nullptr; }
    // The attachment itself, whatever the status. Without one the failure of
    // the status: QEL_IllegalStateException VQM7055E to VQM7059E for the
    // statuses 1 to 5, VQM9211E ("<name> != SUCCESS") for any other.
    QEL_Serializable& getOpenResult() const;
    // For status 0 the result number; otherwise the failure of the status as
    // in getOpenResult, with the text as its insert.
    QEL_Number getResultNumber(const QEL_WString& text) const;

    // "SUCCESS", "DATAMOVER_ERROR", ...; "status <n>" outside the table.
    static QEL_WString getStatusName(int32_t status);

private:
    [[noreturn]] void raiseFailure(const QEL_WString& text, const char* sourceFile, int32_t line) const;

    int32_t mStatus;
    uint32_t mResultNumber;  // 0 in every response the daemon builds; nobody interprets it
    QEL_OnlyPointer<QEL_Serializable> mpAttachment;
};
