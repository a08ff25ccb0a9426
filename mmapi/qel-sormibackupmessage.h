#pragma once

#include <cstdint>

#include "common/messages/qel-backupdescription.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A service message of the library alone: one backup (its description, may
// be absent), one text and one storage server. Its class is registered so
// that a message of it arriving on a connection can be read; nothing in the
// system sends one and no handler is registered for it.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_SormiBackupMessage : public QEL_SerializableClass<QEL_SormiBackupMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_SormiBackupMessage";
    static constexpr int32_t kClassVersion = 1;

    // No service key, no description, an empty text and server info.
    QEL_SormiBackupMessage();
    QEL_SormiBackupMessage(const QEL_SormiBackupMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_SormiBackupMessage& operator=(const QEL_SormiBackupMessage& other);
    ~QEL_SormiBackupMessage() override;

    QEL_SormiBackupMessage* clone() const override { return new QEL_SormiBackupMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Null when the message names no backup.
    const QEL_BackupDescription* getBackupDescription() const { return mpDescription.get(); }
    // Takes the description; handing over the one already held raises
    // VQM9211E.
    void setBackupDescription(QEL_BackupDescription* pDescription);
    const QEL_WString& getText() const { return mText; }
    void setText(const QEL_WString& text) { mText = text; }
    const QEL_ServerInfo& getServerInfo() const { return mServerInfo; }
    void setServerInfo(const QEL_ServerInfo& serverInfo) { mServerInfo = serverInfo; }

    // VQM9206E naming both classes for an object of another class.
    static QEL_SormiBackupMessage& asSormiBackupMessage(QEL_Serializable& object) { return castFrom(object); }

private:
    QEL_OnlyPointer<QEL_BackupDescription> mpDescription;
    QEL_WString mText;
    QEL_ServerInfo mServerInfo;
};
