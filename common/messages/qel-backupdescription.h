#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// Two texts that describe one object of a library-interface backup: the
// description (service, server, management class and a numbered suffix)
// and a short name.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_BackupDescription : public QEL_SerializableClass<QEL_BackupDescription> {
public:
    static constexpr const char16_t* kClassName = u"QEL_BackupDescription";
    static constexpr int32_t kClassVersion = 1;

    QEL_BackupDescription();
    QEL_BackupDescription(const QEL_WString& description, const QEL_WString& name);
    QEL_BackupDescription(const QEL_BackupDescription& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_BackupDescription& operator=(const QEL_BackupDescription& other);
    ~QEL_BackupDescription() override;

    QEL_BackupDescription* clone() const override { return new QEL_BackupDescription(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_BackupDescription& asBackupDescription(QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getDescription() const { return mDescription; }
    void setDescription(const QEL_WString& value) { mDescription = value; }
    QEL_WString getName() const { return mName; }
    void setName(const QEL_WString& value) { mName = value; }

private:
    QEL_WString mDescription;
    QEL_WString mName;
};
