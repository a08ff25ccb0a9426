#pragma once

#include <cstdint>

#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-profile.h"
#include "common/messages/qel-servicekey.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"

// The first request a client sends the daemon after the version exchange:
// the call parameters of one operation (function, type, profile path, SID,
// the words the backup tools put into the environment, the storage-client paths,
// the simulation settings) and the parsed profile itself. The daemon answers
// it only when the operation ends.
//
// The caller values are what the sender's system layer reported about its
// own process. They are informative only: nothing may be granted on them
// (a claimed administrator id included), because any peer can put any
// number there. The daemon takes the caller's identity from the connection.
//
// Ownership: the message owns its sender version, profiles and auxiliary
// object alone; copies clone them. Messages are not assigned.
// Threading: one thread at a time builds, writes or reads a message.
class QEL_InitMessage : public QEL_SerializableClass<QEL_InitMessage> {
public:
    class ValidationHandler;

    static constexpr const char16_t* kClassName = u"QEL_InitMessage";
    static constexpr int32_t kClassVersion = 6;

    // Function "undef", type "file", the working directory of the process,
    // caller values -1, -1 and 0, reserved word "undef", the default
    // simulation settings; no version, profile or object.
    QEL_InitMessage();
    QEL_InitMessage(const QEL_InitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_InitMessage& operator=(const QEL_InitMessage& other);
    ~QEL_InitMessage() override;

    QEL_InitMessage* clone() const override { return new QEL_InitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Tests every parameter and reports each problem through the handler;
    // true when every report answered true (or there was none).
    virtual bool validate(ValidationHandler& handler);
    // The key of the operation: profile path and function, set.
    virtual QEL_OnlyPointer<QEL_ServiceKey> getServiceKey() const;
    // Takes the profile (the old one is deleted); a profile ORACLE_SID other
    // than empty or GET_FROM_ENV becomes the SID; the path is made absolute
    // against the working directory.
    virtual void setProfile(const QEL_WString& path, QEL_OnlyPointer<QEL_Profile> profile);
    // "other".
    virtual QEL_WString getApplicationType() const;
    // Not supported here: QEL_IllegalAccessException VQM9201E.
    virtual void setBackupId(const QEL_CString& backupId);
    virtual QEL_CString getBackupId() const;
    // Stores a clone of the object.
    virtual void setAuxiliaryObject(const QEL_Serializable& object);
    // Not supported here: QEL_IllegalStateException VQM9202E.
    virtual bool isFullModeBackup() const;

    // validate with the default handler, which logs each problem as an error.
    bool validate();

    // Null until set.
    const QEL_Version* getSenderVersion() const { return mpSenderVersion.get(); }
    void setSenderVersion(const QEL_Version& version);
    // Informative only (see the class comment).
    int32_t getCallerValue1() const { return mCallerValue1; }
    int32_t getCallerValue2() const { return mCallerValue2; }
    int32_t getCallerValue3() const { return mCallerValue3; }
    void setCallerValues(int32_t value1, int32_t value2, int32_t value3);
    const QEL_FakeMode& getFakeMode() const { return mFakeMode; }
    // Copies the settings.
    void setFakeMode(const QEL_FakeMode& fakeMode) { mFakeMode.copySettings(fakeMode); }
    const QEL_WString& getSid() const { return mSid; }
    void setSid(const QEL_WString& sid) { mSid = sid; }
    const QEL_WString& getFunction() const { return mFunction; }
    void setFunction(const QEL_WString& function) { mFunction = function; }
    const QEL_WString& getType() const { return mType; }
    void setType(const QEL_WString& type) { mType = type; }
    const QEL_WString& getProfilePath() const { return mProfilePath; }
    // Null without profile; the message keeps it.
    QEL_Profile* getProfile() const { return mpProfile.get(); }
    // BI_CALLER; "BRRECOVER" is stored as "BRRESTORE".
    void setCaller(const QEL_WString& caller);
    const QEL_WString& getBiCaller() const { return mBiCaller; }
    const QEL_WString& getBiBackup() const { return mBiBackup; }
    void setBiBackup(const QEL_WString& value) { mBiBackup = value; }
    const QEL_WString& getBiRequest() const { return mBiRequest; }
    void setBiRequest(const QEL_WString& value) { mBiRequest = value; }
    const QEL_WString& getBiRun() const { return mBiRun; }
    void setBiRun(const QEL_WString& value) { mBiRun = value; }
    const QEL_WString& getBiCall() const { return mBiCall; }
    void setBiCall(const QEL_WString& value) { mBiCall = value; }
    const QEL_WString& getBiType() const { return mBiType; }
    void setBiType(const QEL_WString& value) { mBiType = value; }
    const QEL_WString& getBiMode() const { return mBiMode; }
    void setBiMode(const QEL_WString& value) { mBiMode = value; }
    const QEL_WString& getBrviDir() const { return mBrviDir; }
    void setBrviDir(const QEL_WString& value) { mBrviDir = value; }
    const QEL_WString& getBrviConfig() const { return mBrviConfig; }
    void setBrviConfig(const QEL_WString& value) { mBrviConfig = value; }
    const QEL_WString& getBrviLog() const { return mBrviLog; }
    void setBrviLog(const QEL_WString& value) { mBrviLog = value; }
    const QEL_WString& getWorkingDirectory() const { return mWorkingDirectory; }
    const QEL_WString& getServiceSuffix() const { return mServiceSuffix; }
    void setServiceSuffix(const QEL_WString& value) { mServiceSuffix = value; }
    int32_t getSequenceNumber() const { return mSequenceNumber; }
    void setSequenceNumber(int32_t value) { mSequenceNumber = value; }
    QEL_Serializable* getAuxiliaryObject() const { return mpAuxiliaryObject.get(); }
    const QEL_CString& getReservedText() const { return mReservedText; }
    // Only while it is empty.
    void setReservedText(const QEL_CString& value);
    const QEL_WString& getReservedWord() const { return mReservedWord; }
    // Index 1 to 5; VQM9201E for any other.
    const QEL_WString& getReservedString(int32_t index) const;
    void setReservedString(int32_t index, const QEL_WString& value);
    QEL_Profile* getExtraProfile() const { return mpExtraProfile.get(); }
    void setExtraProfile(QEL_OnlyPointer<QEL_Profile> profile);
    const QEL_CString& getCommandLine() const { return mCommandLine; }
    // The arguments joined by one blank.
    void setCommandLine(int32_t count, const char* const* arguments);
    const QEL_CString& getReservedText2() const { return mReservedText2; }

    static QEL_InitMessage& asInitMessage(QEL_Serializable& object) { return castFrom(object); }

protected:
    // A path made absolute against the sender's working directory.
    QEL_WString makeAbsolute(const QEL_WString& path) const;
    // A regular file that opens, or a directory; anything else is refused
    // unopened, so that a FIFO cannot block the test.
    static bool isReadable(const QEL_WString& path);

private:
    QEL_OnlyPointer<QEL_Version> mpSenderVersion;
    int32_t mCallerValue1;
    int32_t mCallerValue2;
    int32_t mCallerValue3;
    QEL_FakeMode mFakeMode;
    QEL_WString mSid;
    QEL_WString mFunction;
    QEL_WString mType;
    QEL_WString mProfilePath;
    QEL_OnlyPointer<QEL_Profile> mpProfile;
    QEL_WString mBiCaller;
    QEL_WString mBiBackup;
    QEL_WString mBiRequest;
    QEL_WString mBrviDir;
    QEL_WString mBrviConfig;
    QEL_WString mBrviLog;
    QEL_WString mWorkingDirectory;
    QEL_WString mServiceSuffix;
    int32_t mSequenceNumber;
    QEL_OnlyPointer<QEL_Serializable> mpAuxiliaryObject;
    QEL_CString mReservedText;
    QEL_WString mBiRun;
    QEL_WString mBiCall;
    QEL_WString mBiType;
    QEL_WString mBiMode;
    QEL_WString mReservedWord;
    QEL_WString mReservedStrings[5];
    QEL_OnlyPointer<QEL_Profile> mpExtraProfile;
    QEL_CString mCommandLine;
    QEL_CString mReservedText2;
};

// The reports of validate, one per parameter. The default reports write the
// matching error to the process-wide default log and answer false; a caller
// overrides those it accepts more for.
class QEL_InitMessage::ValidationHandler {
public:
    virtual bool invalidFunction(const QEL_WString& value);    // VQM0004E
    virtual bool invalidType(const QEL_WString& value);        // VQM0006E
    virtual bool invalidBiCaller(const QEL_WString& value);    // VQM0008E BI_CALLER
    virtual bool invalidBiBackup(const QEL_WString& value);    // VQM0008E BI_BACKUP
    virtual bool invalidBiRequest(const QEL_WString& value);   // VQM0008E BI_REQUEST
    virtual bool invalidBrviDir(const QEL_WString& value);     // VQM0008E BRVI_DIR
    virtual bool invalidBrviConfig(const QEL_WString& value);  // VQM0008E BRVI_CONFIG
    virtual bool invalidBrviLog(const QEL_WString& value);     // VQM0008E BRVI_LOG
    virtual bool invalidProfile(const QEL_WString& value);     // VQM0063E
    virtual bool invalidInputFile(const QEL_WString& value);   // VQM0062E
    virtual ~ValidationHandler();
};
