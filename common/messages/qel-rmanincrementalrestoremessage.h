#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The daemon's request to a data mover to restore and recover data files
// from an RMAN incremental backup: the tag to restore up to, how to reach the
// recovery catalogue, the channels, the profile, the data files in order and
// further names to report as restored. The catalogue password travels as a
// secret.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_RMANIncrementalRestoreMessage : public QEL_SerializableClass<QEL_RMANIncrementalRestoreMessage> {
public:
    class Response;

    static constexpr const char16_t* kClassName = u"QEL_RMANIncrementalRestoreMessage";
    static constexpr int32_t kClassVersion = 1;

    // Empty texts, no channels, empty lists.
    explicit QEL_RMANIncrementalRestoreMessage(const QEL_CString& tag);
    QEL_RMANIncrementalRestoreMessage(const QEL_RMANIncrementalRestoreMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_RMANIncrementalRestoreMessage& operator=(const QEL_RMANIncrementalRestoreMessage& other);
    ~QEL_RMANIncrementalRestoreMessage() override;

    QEL_RMANIncrementalRestoreMessage* clone() const override { return new QEL_RMANIncrementalRestoreMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_RMANIncrementalRestoreMessage& asRMANIncrementalRestoreMessage(QEL_Serializable& object);
    static const QEL_RMANIncrementalRestoreMessage& asRMANIncrementalRestoreMessage(const QEL_Serializable& object);
    static QEL_OnlyPointer<QEL_RMANIncrementalRestoreMessage> toRMANIncrementalRestoreMessage(
        QEL_OnlyPointer<QEL_Serializable>& owned);

    const QEL_CString& getTag() const { return mTag; }
    const QEL_CString& getCatalogUser() const { return mCatalogUser; }
    void setCatalogUser(const QEL_CString& user) { mCatalogUser = user; }
    const QEL_CString& getCatalogPassword() const { return mCatalogPassword; }
    void setCatalogPassword(const QEL_CString& password) { mCatalogPassword = password; }
    const QEL_CString& getCatalogConnectString() const { return mCatalogConnectString; }
    void setCatalogConnectString(const QEL_CString& connect) { mCatalogConnectString = connect; }
    int32_t getChannels() const { return mChannels; }
    void setChannels(int32_t channels) { mChannels = channels; }
    const QEL_CString& getProfilePath() const { return mProfilePath; }
    void setProfilePath(const QEL_CString& path) { mProfilePath = path; }

    void addDatafile(const QEL_CString& name) { mDatafiles.append(name); }
    void addRestoredName(const QEL_CString& name) { mRestoredNames.append(name); }
    const QEL_List<QEL_CString>& getDatafiles() const { return mDatafiles; }
    QEL_List<QEL_CString>& getDatafiles() { return mDatafiles; }
    const QEL_List<QEL_CString>& getRestoredNames() const { return mRestoredNames; }
    QEL_List<QEL_CString>& getRestoredNames() { return mRestoredNames; }

private:
    QEL_CString mTag;
    QEL_CString mCatalogUser;
    QEL_CString mCatalogPassword;
    QEL_CString mCatalogConnectString;
    int32_t mChannels;
    QEL_CString mProfilePath;
    QEL_List<QEL_CString> mDatafiles;
    QEL_List<QEL_CString> mRestoredNames;
};

// The data mover's answer: 0 when the restore succeeded, 2 otherwise.
class QEL_RMANIncrementalRestoreMessage::Response
    : public QEL_SerializableClass<QEL_RMANIncrementalRestoreMessage::Response> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RMANIncrementalRestoreMessage::Response";
    static constexpr int32_t kClassVersion = 1;

    explicit Response(int32_t returnCode);
    Response(const Response& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    Response& operator=(const Response& other);
    ~Response() override;

    Response* clone() const override { return new Response(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static Response& asRMANIncrementalRestoreMessageResponse(QEL_Serializable& object);
    static const Response& asRMANIncrementalRestoreMessageResponse(const QEL_Serializable& object);
    static QEL_OnlyPointer<Response> toRMANIncrementalRestoreMessageResponse(QEL_OnlyPointer<QEL_Serializable>& owned);

    int32_t getReturnCode() const { return mReturnCode; }

private:
    int32_t mReturnCode;
};
