#pragma once

#include <cstdint>

#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of the backup-interface program in DE*Vured mode.
// Function "backup" and type "file" by default.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_BriInitMessage : public QEL_SerializableClass<QEL_BriInitMessage, QEL_TrevleInitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_BriInitMessage";
    static constexpr int32_t kClassVersion = 2;

    QEL_BriInitMessage();
    // Clones the attached object.
    QEL_BriInitMessage(const QEL_BriInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_BriInitMessage& operator=(const QEL_BriInitMessage& other);
    ~QEL_BriInitMessage() override;

    QEL_BriInitMessage* clone() const override { return new QEL_BriInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // "oracle".
    QEL_WString getApplicationType() const override;
    // For this class only (a subclass raises QEL_IllegalStateException
    // VQM9202E): false unless the function is "split" or "backup"; an empty
    // BI_RUN raises QEL_IllegalStateException VQM8383E; true for the BI_MODE
    // values "ALL" and "FULL".
    bool isFullModeBackup() const override;
    // A clone of the attached object, or null.
    virtual QEL_OnlyPointer<QEL_Serializable> getAttachedObject() const;
    void setAttachedObject(QEL_OnlyPointer<QEL_Serializable> object) { mpAttachedObject = std::move(object); }

    bool getReservedFlag() const { return mReservedFlag; }

    static QEL_BriInitMessage& asBriInitMessage(QEL_Serializable& object) { return castFrom(object); }

private:
    bool mReservedFlag;
    QEL_OnlyPointer<QEL_Serializable> mpAttachedObject;
};
