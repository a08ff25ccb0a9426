#pragma once

#include <cstdint>

#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// One object stored on a storage server, and that server. The key text names
// the object; the readers below take backup id, server, copy and sequence
// numbers back out of it, so its layout is what every stored object name and
// every peer relies on:
//
//   <16-character backup id> "_" <server part> "@" <server label>
//   "#" <description> ":" <0 or 5> <server number, 3+ digits>
//   [" " <copy index + 1> ".COPY"] " " <sequence number, 5+ digits>
//
// The server part is the stanza of a "<stanza>@<host>" server name, else the
// whole name; the digit 5 marks a copy. Keys hash maps by text and server;
// the restore info rides along without taking part.
//
// Threading: a value object; one thread at a time.
class QEL_MuxKey : public QEL_SerializableClass<QEL_MuxKey> {
public:
    static constexpr const char16_t* kClassName = u"QEL_MuxKey";
    static constexpr int32_t kClassVersion = 1;
    static constexpr size_t kBidLength = 16;
    static constexpr size_t kMaxDescriptionLength = 66;

    // The key text "*", an empty server info and no restore info.
    QEL_MuxKey();
    // Builds the key text. QEL_IllegalParameterException VQM9206E for a backup
    // id of other than 16 characters or a description of more than 66.
    QEL_MuxKey(const QEL_WString& bid, const QEL_CString& description, const QEL_ServerInfo& serverInfo, bool isCopy,
               int32_t copyIndex, int32_t sequenceNumber);
    // A key whose text was built before (a stored object's name, a planner's
    // record), with no restore info. The text is taken as it stands: the
    // readers find out whether it has the layout.
    QEL_MuxKey(const QEL_WString& keyText, const QEL_ServerInfo& serverInfo);
    QEL_MuxKey(const QEL_MuxKey& other);
    QEL_MuxKey& operator=(const QEL_MuxKey& other);
    ~QEL_MuxKey() override;

    // The wide-string hash of the key text plus the server info's hash.
    uint32_t hashCode() const override;
    QEL_MuxKey* clone() const override { return new QEL_MuxKey(*this); }
    // Equal key texts and server infos. The other object must be a mux key:
    // VQM9206E otherwise.
    bool equals(const QEL_Serializable& other) const override;
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const QEL_MuxKey& other) const { return equals(other); }

    static QEL_MuxKey& asMuxKey(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_MuxKey& asMuxKey(const QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getFullBackupDescription() const { return mFullBackupDescription; }
    // Characters 1 to 16 and 1 to 6 of the key text.
    QEL_WString getBid() const;
    QEL_WString getBackupIdPrefix() const;
    // Character 18 up to the last "@"; that "@" up to the last "#"; character
    // 18 up to the last "#". QEL_IllegalStateException VQM9211E when a
    // separator is missing.
    QEL_WString getServerName() const;
    QEL_WString getServerLabel() const;
    QEL_WString getServerPart() const;
    // The server number behind the last ":" (old keys: four characters behind
    // the last "#").
    int32_t getSequenceNumber() const;
    // The number behind the last blank.
    int32_t getTrailingNumber() const;
    // The copy number of a ".COPY" key, else 0.
    int32_t getCopyNumber() const;
    bool hasSameCopyNumber(const QEL_MuxKey& other) const;
    bool hasLowerCopyNumber(const QEL_MuxKey& other) const;
    // The backup id, "_" and the decimal sequence number.
    QEL_WString getObjectName() const;
    QEL_WString getObjectPathPrefix() const;
    QEL_WString getObjectSpaceName() const;

    QEL_ServerInfo getServerInfo() const { return mServerInfo; }
    // The attached restore info; QEL_NullPointerException VQM9203E when none.
    QEL_RestoreInfo& peekRestoreInfo() const;
    bool hasRestoreInfo() const { return mRestoreInfo.get() != nullptr; }
    // Takes the object; null removes the restore info.
    void setRestoreInfo(QEL_RestoreInfo* pRestoreInfo);

private:
    QEL_WString mFullBackupDescription;
    QEL_ServerInfo mServerInfo;
    QEL_OnlyPointer<QEL_RestoreInfo> mRestoreInfo;  // owned, may be empty
};
