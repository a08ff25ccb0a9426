/*
 * Builds, checks and transports the parameters of one operation as a single message. A sender
 * fills it through the setters; writeObject and readObject then move it over a serialization field
 * by field in one fixed order, with later additions guarded by the class version. Relative profile
 * paths are resolved against the working directory stored in the message. validate tests the words
 * and paths and passes what it objects to on to a ValidationHandler, whose answers decide the
 * result, so a caller can tolerate more by overriding a report.
 */
#include "common/profiles/qel-initmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// Type bits of a file's mode as the status query reports them.
constexpr uint32_t kFileTypeMask = 0170000;
// A mode of 0100644 masked with 0170000 gives this value; a FIFO's 0010644 gives 0010000 and so
// differs.
constexpr uint32_t kRegularFileType = 0100000;

// Compares the whole word with the candidates by == and stops at the first match, so a mere prefix
// of a listed word does not count.
bool isOneOf(const QEL_WString& word, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* candidate : words) {
        if (word == candidate) {
            return true;
        }
    }
    return false;
}

// File calls and message arguments here take byte strings. Where narrow(value).data() is used, the
// string is a temporary, so the pointer must not be kept beyond that full expression.
QEL_CString narrow(const QEL_WString& text)
{
    return text.toAscii();
}

// The reports that share VQM0008E end here and differ in the parameter name they pass. The false
// returned is the verdict that validate combines into its result.
bool reportValue(const char* parameter, const QEL_WString& value)
{
    QEL_DefaultLog::error(QEL_MsgString(8, "VQM0008E", parameter, narrow(value).data()));
    return false;
}

}  // namespace

// "undef" is not among the functions validate knows, so a message whose function was never set
// gets reported. The working directory is captured now: if the process changes directory later,
// setProfile still resolves against this one.
QEL_InitMessage::QEL_InitMessage()
    : mCallerValue1(-1),
      mCallerValue2(-1),
      mCallerValue3(0),
      mFunction(u"undef"),
      mType(u"file"),
      mWorkingDirectory(QEL_System::getCurrentDirectory()),
      mSequenceNumber(0),
      mReservedWord(u"undef")
{}

// Owned objects are cloned and null stays null, so that each message deletes its own. A new member
// has to be added here by hand; otherwise copies, clone() included, would carry its default
// instead of the value.
QEL_InitMessage::QEL_InitMessage(const QEL_InitMessage& other)
    : QEL_SerializableClass(other),
      mpSenderVersion(other.mpSenderVersion.get() != nullptr ? other.mpSenderVersion->clone() : nullptr),
      mCallerValue1(other.mCallerValue1),
      mCallerValue2(other.mCallerValue2),
      mCallerValue3(other.mCallerValue3),
      mFakeMode(other.mFakeMode),
      mSid(other.mSid),
      mFunction(other.mFunction),
      mType(other.mType),
      mProfilePath(other.mProfilePath),
      mpProfile(other.mpProfile.get() != nullptr ? other.mpProfile->clone() : nullptr),
      mBiCaller(other.mBiCaller),
      mBiBackup(other.mBiBackup),
      mBiRequest(other.mBiRequest),
      mBrviDir(other.mBrviDir),
      mBrviConfig(other.mBrviConfig),
      mBrviLog(other.mBrviLog),
      mWorkingDirectory(other.mWorkingDirectory),
      mServiceSuffix(other.mServiceSuffix),
      mSequenceNumber(other.mSequenceNumber),
      mpAuxiliaryObject(other.mpAuxiliaryObject.get() != nullptr ? other.mpAuxiliaryObject->clone() : nullptr),
      mReservedText(other.mReservedText),
      mBiRun(other.mBiRun),
      mBiCall(other.mBiCall),
      mBiType(other.mBiType),
      mBiMode(other.mBiMode),
      mReservedWord(other.mReservedWord),
      mpExtraProfile(other.mpExtraProfile.get() != nullptr ? other.mpExtraProfile->clone() : nullptr),
      mCommandLine(other.mCommandLine),
      mReservedText2(other.mReservedText2)
{
    // The array is not in the initializer list, so without this loop a copy would hold five
    // default-constructed strings.
    for (int32_t i = 0; i < 5; ++i) {
        mReservedStrings[i] = other.mReservedStrings[i];
    }
}

QEL_InitMessage& QEL_InitMessage::operator=(const QEL_InitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_InitMessage::~QEL_InitMessage() = default;

// The order of these calls is the stream format, and readObject has to mirror it exactly. No field
// names are passed, so a call inserted, dropped or swapped on one side shifts the fields after it.
// New fields belong at the end, behind a test for a raised kClassVersion.
void QEL_InitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    // The version returned by this call, not kClassVersion itself, decides which groups follow.
    // With 3, for example, mReservedWord is still written, while the reserved strings, the extra
    // profile and the command line are left out.
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeObject(mpSenderVersion.get());
    serialization.writeInt(mCallerValue1);
    serialization.writeInt(mCallerValue2);
    // Holds a place in the format between the second and third caller value; readObject reads it
    // and drops it.
    serialization.writeInt(0);
    serialization.writeInt(mCallerValue3);
    serialization.writeObject(&mFakeMode);
    serialization.writeString(mSid);
    serialization.writeString(mFunction);
    serialization.writeString(mType);
    serialization.writeString(mProfilePath);
    serialization.writeObject(mpProfile.get());
    serialization.writeString(mBiCaller);
    serialization.writeString(mBiBackup);
    serialization.writeString(mBiRequest);
    serialization.writeString(mBrviDir);
    serialization.writeString(mBrviConfig);
    serialization.writeString(mBrviLog);
    serialization.writeString(mWorkingDirectory);
    serialization.writeString(mServiceSuffix);
    serialization.writeInt(mSequenceNumber);
    serialization.writeObject(mpAuxiliaryObject.get());
    serialization.writeCString(mReservedText);
    if (version >= 2) {
        serialization.writeString(mBiRun);
        serialization.writeString(mBiCall);
        serialization.writeString(mBiType);
        serialization.writeString(mBiMode);
    }
    if (version >= 3) {
        serialization.writeString(mReservedWord);
    }
    if (version >= 4) {
        for (const QEL_WString& reserved : mReservedStrings) {
            serialization.writeString(reserved);
        }
    }
    if (version >= 5) {
        serialization.writeObject(mpExtraProfile.get());
    }
    if (version >= 6) {
        serialization.writeCString(mCommandLine);
        serialization.writeCString(mReservedText2);
    }
}

// Groups that the stream's version lacks keep what the message already held: after reading a
// version 2 stream, a newly constructed message still has the reserved word "undef". Values are
// stored as they arrive, so validate remains a separate step. If a read throws, the fields before
// it have already been replaced.
void QEL_InitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mpSenderVersion = QEL_readOptional<QEL_Version>(serialization, __FILE__, __LINE__, u"QEL_Version");
    mCallerValue1 = serialization.readInt();
    mCallerValue2 = serialization.readInt();
    // Skips the placeholder. Without this read it would land in mCallerValue3 and the following
    // fields would be read from the wrong places.
    serialization.readInt();
    mCallerValue3 = serialization.readInt();
    // The settings are a member held by value, so the object read is copied into it, and the
    // stream has to supply one.
    mFakeMode.copySettings(*QEL_readRequired<QEL_FakeMode>(serialization, __FILE__, __LINE__));
    mSid = serialization.readString();
    mFunction = serialization.readString();
    mType = serialization.readString();
    mProfilePath = serialization.readString();
    mpProfile = QEL_readOptional<QEL_Profile>(serialization, __FILE__, __LINE__);
    mBiCaller = serialization.readString();
    mBiBackup = serialization.readString();
    mBiRequest = serialization.readString();
    mBrviDir = serialization.readString();
    mBrviConfig = serialization.readString();
    mBrviLog = serialization.readString();
    mWorkingDirectory = serialization.readString();
    mServiceSuffix = serialization.readString();
    mSequenceNumber = serialization.readInt();
    // Kept as a plain QEL_Serializable, so whoever uses the object has to find out its type.
    mpAuxiliaryObject = QEL_OnlyPointer<QEL_Serializable>(serialization.readObject());
    mReservedText = serialization.readCString();
    if (version >= 2) {
        mBiRun = serialization.readString();
        mBiCall = serialization.readString();
        mBiType = serialization.readString();
        mBiMode = serialization.readString();
    }
    if (version >= 3) {
        mReservedWord = serialization.readString();
    }
    if (version >= 4) {
        for (QEL_WString& reserved : mReservedStrings) {
            reserved = serialization.readString();
        }
    }
    if (version >= 5) {
        mpExtraProfile = QEL_readOptional<QEL_Profile>(serialization, __FILE__, __LINE__);
    }
    if (version >= 6) {
        mCommandLine = serialization.readCString();
        mReservedText2 = serialization.readCString();
    }
}

// No failed test ends the run, so one call reports all the problems it finds. A handler that
// answers true overrules the problem. The words mBiRun, mBiCall, mBiType and mBiMode are not
// looked at.
bool QEL_InitMessage::validate(ValidationHandler& handler)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Once false, this stays false: a refused function followed by an accepted type gives true &&
    // false.
    bool valid = true;
    // Every problem is reported, so each report runs before the result is
    // combined.
    auto report = [&valid](bool accepted) { valid = accepted && valid; };
    if (!isOneOf(mFunction, {u"backup", u"restore", u"archive", u"retrieve", u"inquire", u"inquire_detail", u"delete",
                             u"password", u"catalog_password", u"mount", u"dismount", u"reconcile"})) {
        report(handler.invalidFunction(mFunction));
    }
    if (!isOneOf(mType, {u"file", u"file_online", u"volume", u"volume_online", u"FAKE"})) {
        report(handler.invalidType(mType));
    }
    // BRRECOVER needs no entry, because setCaller stores it as BRRESTORE.
    if (!isOneOf(mBiCaller, {u"BRBACKUP", u"BRARCHIVE", u"BRRESTORE", u""})) {
        report(handler.invalidBiCaller(mBiCaller));
    }
    if (!isOneOf(mBiBackup, {u"FULL", u"PARTIAL", u"ARCHIVE", u""})) {
        report(handler.invalidBiBackup(mBiBackup));
    }
    if (!isOneOf(mBiRequest, {u"NEW", u"OLD", u""})) {
        report(handler.invalidBiRequest(mBiRequest));
    }
    // The three BRVI paths are optional, so an empty one skips its test. One that is set has to
    // exist on the machine where validate runs and be accessible to that process.
    if (!mBrviDir.isEmpty() && !QEL_System::isDirectory(mBrviDir)) {
        report(handler.invalidBrviDir(mBrviDir));
    }
    if (!mBrviConfig.isEmpty() && !isReadable(mBrviConfig)) {
        report(handler.invalidBrviConfig(mBrviConfig));
    }
    if (!mBrviLog.isEmpty() && !isReadable(mBrviLog)) {
        report(handler.invalidBrviLog(mBrviLog));
    }
    // The profile is required: isReadable refuses an empty path, so an unset one is reported too.
    // The short circuit keeps getSize from being asked about a file that failed the first test. A
    // size of 0 is refused, 1 passes.
    if (!isReadable(mProfilePath) || QEL_File::getSize(narrow(mProfilePath)) < 1) {
        report(handler.invalidProfile(mProfilePath));
    }
    return valid;
}

// Calls the virtual overload, so the checks of a derived class run here as well.
bool QEL_InitMessage::validate()
{
    ValidationHandler handler;
    return validate(handler);
}

// Builds a new key on each call from the current path and function, so both should be set first.
// The caller owns the result.
QEL_OnlyPointer<QEL_ServiceKey> QEL_InitMessage::getServiceKey() const
{
    return QEL_OnlyPointer<QEL_ServiceKey>(new QEL_ServiceKey(mProfilePath, mFunction));
}

// Pointers obtained earlier from getProfile are invalid after this call. A null profile, or one
// without a usable ORACLE_SID, leaves the SID alone: with "A01" set, GET_FROM_ENV keeps "A01"
// while "B02" replaces it.
void QEL_InitMessage::setProfile(const QEL_WString& path, QEL_OnlyPointer<QEL_Profile> profile)
{
    mpProfile = std::move(profile);
    if (mpProfile.get() != nullptr && mpProfile->hasProperty("ORACLE_SID")) {
        const QEL_CString sid = mpProfile->getSingleProperty("ORACLE_SID", true);
        if (!sid.isEmpty() && sid != "GET_FROM_ENV") {
            mSid = QEL_WString(sid);
        }
    }
    mProfilePath = makeAbsolute(path);
}

QEL_WString QEL_InitMessage::getApplicationType() const
{
    return QEL_WString(u"other");
}

void QEL_InitMessage::setBackupId(const QEL_CString& /*backupId*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_CString QEL_InitMessage::getBackupId() const
{
    // This call must not return, since there is no value to give back after it.
    raiseIllegalAccess(__FILE__, __LINE__);
}

// The object held before is deleted, so pointers from getAuxiliaryObject do not survive this call.
void QEL_InitMessage::setAuxiliaryObject(const QEL_Serializable& object)
{
    mpAuxiliaryObject = object.clone();
}

bool QEL_InitMessage::isFullModeBackup() const
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

void QEL_InitMessage::setSenderVersion(const QEL_Version& version)
{
    mpSenderVersion = version.clone();
}

void QEL_InitMessage::setCallerValues(int32_t value1, int32_t value2, int32_t value3)
{
    mCallerValue1 = value1;
    mCallerValue2 = value2;
    mCallerValue3 = value3;
}

void QEL_InitMessage::setCaller(const QEL_WString& caller)
{
    // The restore tool under its other name is the same caller.
    mBiCaller = caller == u"BRRECOVER" ? QEL_WString(u"BRRESTORE") : caller;
}

// The first value wins: after "a", a call with "b" changes nothing. readObject assigns the member
// directly and does not follow this rule.
void QEL_InitMessage::setReservedText(const QEL_CString& value)
{
    if (mReservedText.isEmpty()) {
        mReservedText = value;
    }
}

const QEL_WString& QEL_InitMessage::getReservedString(int32_t index) const
{
    // Indexes count from 1, so 1 reaches element 0 and 5 reaches element 4. The test has to come
    // before the access because the plain array checks no bounds.
    if (index < 1 || index > 5) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return mReservedStrings[index - 1];
}

void QEL_InitMessage::setReservedString(int32_t index, const QEL_WString& value)
{
    if (index < 1 || index > 5) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    mReservedStrings[index - 1] = value;
}

// Null is accepted and removes the extra profile; the one held before is deleted.
void QEL_InitMessage::setExtraProfile(QEL_OnlyPointer<QEL_Profile> profile)
{
    mpExtraProfile = std::move(profile);
}

// Starts from an empty string, so a second call replaces the first. Three arguments a, b and c
// give "a b c", without quoting; a count of 0 or a null array gives an empty line.
void QEL_InitMessage::setCommandLine(int32_t count, const char* const* arguments)
{
    mCommandLine = QEL_CString();
    for (int32_t i = 0; i < count && arguments != nullptr; ++i) {
        if (i > 0) {
            mCommandLine.append(' ');
        }
        mCommandLine.append(arguments[i]);
    }
}

QEL_WString QEL_InitMessage::makeAbsolute(const QEL_WString& path) const
{
    return QEL_System::makeAbsolutePath(path, mWorkingDirectory);
}

bool QEL_InitMessage::isReadable(const QEL_WString& path)
{
    const QEL_CString name = narrow(path);
    // An empty or missing name ends here, before the status query.
    if (name.isEmpty() || !QEL_File::exists(name, 3)) {
        return false;
    }
    const QEL_File::Status status = QEL_File::getStat(name);
    if (status.isDirectory) {
        return true;
    }
    if ((status.mode & kFileTypeMask) != kRegularFileType) {
        return false;
    }
    // Only a real open shows whether this process may read the file. The exception becomes false
    // so that validate can report the path and go on with its other tests.
    try {
        QEL_File file(name, "rb");
        return true;
    } catch (const QEL_Exception&) {
        return false;
    }
}

// ---- QEL_InitMessage::ValidationHandler ------------------------------------------

bool QEL_InitMessage::ValidationHandler::invalidFunction(const QEL_WString& value)
{
    // An override that returns true accepts the value, and nothing is logged unless it calls this
    // version itself.
    QEL_DefaultLog::error(QEL_MsgString(4, "VQM0004E", narrow(value).data()));
    return false;
}

bool QEL_InitMessage::ValidationHandler::invalidType(const QEL_WString& value)
{
    QEL_DefaultLog::error(QEL_MsgString(6, "VQM0006E", narrow(value).data()));
    return false;
}

bool QEL_InitMessage::ValidationHandler::invalidBiCaller(const QEL_WString& value)
{
    // This report and the five after it share one message and differ in the parameter name.
    return reportValue("BI_CALLER", value);
}

bool QEL_InitMessage::ValidationHandler::invalidBiBackup(const QEL_WString& value)
{
    return reportValue("BI_BACKUP", value);
}

bool QEL_InitMessage::ValidationHandler::invalidBiRequest(const QEL_WString& value)
{
    return reportValue("BI_REQUEST", value);
}

bool QEL_InitMessage::ValidationHandler::invalidBrviDir(const QEL_WString& value)
{
    return reportValue("BRVI_DIR", value);
}

bool QEL_InitMessage::ValidationHandler::invalidBrviConfig(const QEL_WString& value)
{
    return reportValue("BRVI_CONFIG", value);
}

bool QEL_InitMessage::ValidationHandler::invalidBrviLog(const QEL_WString& value)
{
    return reportValue("BRVI_LOG", value);
}

bool QEL_InitMessage::ValidationHandler::invalidProfile(const QEL_WString& value)
{
    QEL_DefaultLog::error(QEL_MsgString(63, "VQM0063E", narrow(value).data()));
    return false;
}

bool QEL_InitMessage::ValidationHandler::invalidInputFile(const QEL_WString& value)
{
    QEL_DefaultLog::error(QEL_MsgString(62, "VQM0062E", narrow(value).data()));
    return false;
}

QEL_InitMessage::ValidationHandler::~ValidationHandler() = default;
