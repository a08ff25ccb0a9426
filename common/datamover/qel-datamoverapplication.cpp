/*
 * Brings a client process of the data mover into a working state and takes it down again. Each
 * construction records the accepted versions and creates a data mover, then enters one locked
 * section that checks the storage API version, registers the protocol classes, hands the API its
 * environment and counts the instance. The destructor runs the reverse path through the same lock
 * and counter. Once constructed, an instance supplies the init message for the daemon, while the
 * static functions read the daemon's directory from the registry and need no instance.
 */
#include "common/datamover/qel-datamoverapplication.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-backupdescription.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-changeconfigmessage.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-deletemessage.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-productversion.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-servicemessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-sormirestoremessage.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-incompatibleversionexception.h"
#include "library/base/qel-msgcatexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-thread.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-toolrunner.h"

namespace {

// Path below HKEY_LOCAL_MACHINE, without the root's name; both registry reads of
// getDravikDirectory use it.
const char* const kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Dravik";

// Not recursive: code that already holds it must not call getInstanceCount or create or destroy an
// application object on the same thread.
std::mutex applicationLock;
// Never goes back to false. An instance made after the last one has gone skips the version check
// and the registration, but still sets the API environment up again.
bool classesRegistered = false;  // applicationLock
// Counts only the constructors that ran to their end. The step from 0 to 1 goes with the API
// set-up, the step from 1 to 0 with its shut-down.
int32_t mInstanceCounter = 0;    // applicationLock

QEL_WString widen(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

// Reads the variable at the moment of the call and keeps nothing, so two calls can give different
// values if the environment changes in between.
QEL_WString environment(const char* name)
{
    return QEL_System::getenv(QEL_WString(QEL_CString(name)));
}

// Registers one sample object per class, with placeholder arguments where a constructor demands
// some. The caller holds applicationLock and calls this only while classesRegistered is false. No
// pointer is kept here, so nothing in this file may delete the samples.
void registerProtocolClasses()
{
    QEL_Serializable::registerClass(new QEL_SormiInitMessage());
    QEL_Serializable::registerClass(new QEL_SormiOpenResponseMessage(QEL_Number(int32_t(0))));
    QEL_Serializable::registerClass(new QEL_SormiRestoreMessage());
    QEL_Serializable::registerClass(new QEL_ServiceKey());
    QEL_Serializable::registerClass(new QEL_ServiceMessage());
    QEL_Serializable::registerClass(new QEL_Exception(0));
    QEL_Serializable::registerClass(new QEL_InitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleInitMessage::Response(0));
    QEL_Serializable::registerClass(new QEL_TrevleRestoreMessage());
    QEL_Serializable::registerClass(new QEL_ConfigMessage());
    QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(nullptr, QEL_WString(), 2));
    QEL_Serializable::registerClass(new QEL_BackupDescription(QEL_WString(), QEL_WString()));
    QEL_Serializable::registerClass(new QEL_InquireMessage(1, 0));
    QEL_Serializable::registerClass(new QEL_StubKey());
    QEL_Serializable::registerClass(QEL_InquiredMessage::prototype());
    QEL_Serializable::registerClass(new QEL_ServerInfo());
    QEL_Serializable::registerClass(new QEL_RestoreInfo());
    QEL_Serializable::registerClass(new QEL_DataKey(QEL_WString(u"*"), QEL_WString(u"*")));
    QEL_Serializable::registerClass(new QEL_MuxKey());
    QEL_Serializable::registerClass(new QEL_BackupMessage());
    QEL_Serializable::registerClass(new QEL_RestoreMessage());
    QEL_Serializable::registerClass(new QEL_DeleteMessage());
    QEL_Serializable::registerClass(new QEL_FileInformationMessage());
    QEL_Serializable::registerClass(new QEL_ChangeConfigMessage());
    QEL_Serializable::registerClass(new QEL_VersionResponseMessage());
    QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
    QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
    QEL_Serializable::registerClass(new QEL_RMANIncrementalBackupMessage(QEL_CString("dummy")));
    QEL_Serializable::registerClass(new QEL_RMANIncrementalRestoreMessage(QEL_CString("dummy")));
    // The daemon's connection may announce a message filter at any time (a
    // refused peer, a failed answer); a client that cannot read the filter's
    // class loses the connection on it.
    QEL_Serializable::registerClass(new QEL_PortalCommunicator::AllowedMessageFilter());
    QEL_Serializable::registerClass(new QEL_PortalCommunicator::DefaultAllowedMessageFilter(
        QEL_MsgString(-1, QEL_WString(), nullptr), std::vector<QEL_WString>(), std::vector<int32_t>(), 0));
}

}  // namespace

QEL_DatamoverApplication::QEL_DatamoverApplication()
{
    // Within a constructor this virtual call reaches the version of this class, even when a
    // derived object is being built. It runs for each instance and before the lock is taken.
    registerSerializables();
    const char16_t* const clients[] = {u"QEL_BriEntry", u"QEL_RMANApplication", u"QEL_ORDEXApplication",
                                       u"QEL_LUMOAdutlApplication"};
    for (const char16_t* client : clients) {
        registerVersion(QEL_Version(QEL_WString(client), QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                                    QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel));
    }
    // The check below needs this entry: its text is read back under the same name as the minimum
    // shown in the exception.
    registerVersion(QEL_Version(QEL_WString(u"QEL_ZarnApi"), 8, 1, 0, 2));
    mpVersion =
        new QEL_Version(QEL_WString(u"QEL_DatamoverApplication"), QEL_ProductVersion::kVersion,
                        QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel);
    // Created before the lock is taken, so its constructor does not run under the mutex. If a
    // later step throws, the destructor body does not run, so the counter is not lowered for an
    // instance that never raised it.
    mpcDataMover = new QEL_DataMover();

    // Held to the end of the constructor, so another thread sees either no set-up or a complete
    // one with its instance already counted.
    std::lock_guard<std::mutex> lock(applicationLock);
    if (!classesRegistered) {
        if (!checkCompatibility(*QEL_ZarnApi::instance())) {
            const QEL_WString minimum = getRegisteredVersion(QEL_WString(u"QEL_ZarnApi")).toString();
            throw QEL_IncompatibleVersionException(QEL_MsgString(9008, "VQM9008E", minimum.data(), "ZARN API"));
        }
        registerProtocolClasses();
        // Set after the registration and not before: an exception from the check or the
        // registration leaves it false, and the next instance tries again.
        classesRegistered = true;
    }
    // Tested before the increment. If setEnvironment throws, the counter stays 0 and the next
    // instance repeats the set-up; a second living instance finds 1 and leaves the API as it is.
    if (mInstanceCounter == 0) {
        QEL_ZarnApi::instance()->setEnvironment(environment("BRVI_DIR"), environment("BRVI_CONFIG"),
                                                environment("BRVI_LOG"));
    }
    ++mInstanceCounter;
    mCounted = true;
}

QEL_DatamoverApplication::~QEL_DatamoverApplication()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DatamoverApplication dtor called");
    // Gives up this object's share of the data mover while the API is still up, and before the
    // lock is taken. A caller that kept a pointer from getDataMover holds its own share.
    mpcDataMover = QEL_CountedPointer<QEL_DataMover>();
    if (!mCounted) {
        return;
    }
    std::lock_guard<std::mutex> lock(applicationLock);
    --mInstanceCounter;
    QEL_TRACE(APPLICATION_MIN, "mInstanceCounter"
                                   << "=" << mInstanceCounter);
    // With two instances the first destructor goes from 2 to 1 and stops here; the second reaches
    // 0. Threads are joined first so that none is still running when the API goes down. The lock
    // stays held, so a new instance waits for the shut-down to finish and then sets the API up
    // afresh.
    if (mInstanceCounter == 0) {
        QEL_Thread::joinAllThreads();
        QEL_ZarnApi::shutdown();
    }
}

// The reference points into this object and is valid only as long as it lives.
const QEL_Version& QEL_DatamoverApplication::getVersion() const
{
    QEL_TRACE(APPLICATION_MAX, "return QEL_Version of QEL_DatamoverApplication");
    return *mpVersion;
}

// Passes on to the base alone; the protocol classes go through registerProtocolClasses in the
// constructor.
void QEL_DatamoverApplication::registerSerializables()
{
    QEL_Application::registerSerializables();
}

QEL_OnlyPointer<QEL_InitMessage> QEL_DatamoverApplication::createInitMessage()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DatamoverApplication::createInitMessage");
    return QEL_OnlyPointer<QEL_InitMessage>(new QEL_InitMessage());
}

// Gets the message through the virtual createInitMessage, so a derived class can supply its own
// message type and still have the common fields filled here.
QEL_OnlyPointer<QEL_InitMessage> QEL_DatamoverApplication::getInitMessage()
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DatamoverApplication::getInitMessage");
    QEL_OnlyPointer<QEL_InitMessage> message = createInitMessage();
    message->setSenderVersion(getVersion());
    // The caller's real ids, so the daemon knows whom it serves.
    message->setCallerValues(static_cast<int32_t>(korvane::platform::realUserId()),
                             static_cast<int32_t>(korvane::platform::effectiveUserId()),
                             static_cast<int32_t>(korvane::platform::effectiveGroupId()));
    // The same three variables that the constructor gave to the API, read again now: a change made
    // since then shows up in the message but not in that earlier set-up.
    message->setBrviDir(environment("BRVI_DIR"));
    message->setBrviConfig(environment("BRVI_CONFIG"));
    message->setBrviLog(environment("BRVI_LOG"));
    message->setSid(environment("ORACLE_SID"));
    message->setCaller(environment("BI_CALLER"));
    message->setBiBackup(environment("BI_BACKUP"));
    message->setBiRequest(environment("BI_REQUEST"));
    message->setBiRun(environment("BI_RUN"));
    message->setBiCall(environment("BI_CALL"));
    message->setBiType(environment("BI_TYPE"));
    message->setBiMode(environment("BI_MODE"));
    return message;
}

QEL_WString QEL_DatamoverApplication::getDravikDirectory()
{
    std::vector<korvane::platform::RegistryValue> values;
    std::string error;
    // The values read here are not used further. This read serves to tell a missing key from a
    // missing ImagePath, which gets its own text below.
    if (korvane::platform::readRegistryKey(kServiceKey, values, error) != 0) {
        throw QEL_MsgCatException(QEL_MsgString(
            0,
            QEL_WString(
                u"Unable to open from register key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Dravik.\n"),
            nullptr));
    }
    std::string imagePath;
    if (korvane::platform::readRegistryString(kServiceKey, "ImagePath", imagePath) != 0) {
        throw QEL_MsgCatException(
            QEL_MsgString(0,
                          QEL_WString(u"Unable to open from register key "
                                      u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Dravik\\ImagePath.\n"),
                          nullptr));
    }
    return imagePathDirectory(widen(imagePath));
}

// Cuts the file name off first and strips the quotes afterwards, because the opening quote can
// remain when the closing one went with the file name. A directory part of "/opt/d with its
// leading quote has length 7; begin moves to 1, end stays 7, and the six characters /opt/d are
// returned.
QEL_WString QEL_DatamoverApplication::imagePathDirectory(const QEL_WString& imagePath)
{
    const QEL_WString directory = QEL_System::dirName(imagePath);
    size_t begin = 0;
    size_t end = directory.length();
    // The bound is tested before the character is read, so an empty text or one of quotes alone
    // ends with begin equal to end and gives an empty result.
    while (begin < end && directory.data()[begin] == u'"') {
        ++begin;
    }
    while (end > begin && directory.data()[end - 1] == u'"') {
        --end;
    }
    return QEL_WString(directory.data() + begin, end - begin);
}

// A snapshot: other threads may change the number as soon as the lock is released.
int32_t QEL_DatamoverApplication::getInstanceCount()
{
    std::lock_guard<std::mutex> lock(applicationLock);
    return mInstanceCounter;
}
