/*
 * Carries out RMAN's backup, restore, inquiry and deletion calls by turning each into an open
 * request for the data mover in this process. The first operation reads the profile, fills the
 * init message, connects to the daemon and sets up library mode; later ones reuse that. The
 * operations run one at a time under mOperationLock. Backup and restore let exceptions through to
 * their caller, while info2 and remove2 log them and store them in the context. The item list that
 * info2 hands out points into this object's vectors, so it lasts only until they are released.
 */
#include "mmapi/qel-rmanapplication.h"

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/datamover/qel-dravikpeercheck.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/messages/qel-productversion.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unknownexception.h"
#include "library/communication/qel-inetaddress.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-tlslogwriter.h"
#include "mmapi/morsk-library.h"
#include "mmapi/qel-rmancallback.h"
#include "mmapi/qel-sbtlogwriter.h"
#include "mmapi/qel-sormibackupmessage.h"
#include "mmapi/qel-zarnpiecefile.h"
#include "platform/korvane-daemonpeer.h"
#include "platform/korvane-files.h"
#include "platform/korvane-pslayer.h"
#include "platform/qel-platformthread.h"

namespace {

std::mutex registrationLock;
bool libraryClassesRegistered = false;  // registrationLock

// Goes with restore, inquire and delete requests, which have no maximum size to pass as a backup
// does.
constexpr int64_t kOpenValue = 1024000;
// An upper bound only: the longest label built here, "ZARN_tape_4294967295", has 20 characters.
constexpr size_t kMaxLabel = 64;

QEL_WString environmentValue(const char* pName)
{
    return QEL_System::getenv(QEL_WString(QEL_CString(pName)));
}

// Copies at most maxLength characters and always adds a terminator, so the array is one byte
// longer than the text kept.
std::unique_ptr<char[]> copyText(const QEL_CString& text, size_t maxLength)
{
    const size_t length = text.length() < maxLength ? text.length() : maxLength;
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text.data(), length);
    copy[length] = '\0';
    return copy;
}

// Null when the application's writer is of another type; callers test for that before use.
std::shared_ptr<QEL_TlsLogWriter> threadWriters()
{
    return std::dynamic_pointer_cast<QEL_TlsLogWriter>(QEL_Application::getTlsLogWriter());
}

}  // namespace

QEL_RMANApplication::QEL_RMANApplication()
{
    // Code that later reads SID in this process sees the value of ORACLE_SID, whatever SID held
    // before.
    QEL_System::setenv("SID", QEL_System::getenv("ORACLE_SID"));
    startDebugTrace("rman.trace");
    registerVersion(QEL_Version(QEL_WString(u"QEL_DataMover"), QEL_ProductVersion::kVersion,
                                QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel,
                                QEL_ProductVersion::kSublevel));
    mpVersion =
        new QEL_Version(QEL_WString(u"QEL_RMANApplication"), QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                        QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel);
    registerSerializables();
    QEL_DataMoverHandlers::install();
    pcSocketFactory = new QEL_ClientSocketFactory();
}

QEL_RMANApplication::~QEL_RMANApplication()
{
    QEL_TRACE(APPLICATION_MIN, "~QEL_RMANApplication");
    releaseInfoItems();
    // The thread's writer goes first, so nothing writes into the log file
    // through it once this object has let go of the file.
    if (pcLogWriter) {
        const std::shared_ptr<QEL_TlsLogWriter> pWriters = threadWriters();
        // Only this object's own writer is taken off the thread. If another application has since
        // installed its writer there, that one stays.
        if (pWriters && pWriters->getCurrentWriter() == pcLogWriter) {
            pWriters->setThreadWriter(nullptr);
        }
        pcLogWriter.reset();
    }
    pcSocketFactory = QEL_CountedPointer<QEL_ClientSocketFactory>();
}

const QEL_Version& QEL_RMANApplication::getVersion() const
{
    if (mpVersion.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    return *mpVersion;
}

void QEL_RMANApplication::registerSerializables()
{
    QEL_TRACE(APPLICATION_MIN, "registerSerializables");
    // Each application's constructor comes here, but the flag belongs to the process, so the two
    // message classes are registered by the first one and later ones return early. The lock covers
    // the test and the registration together, so two constructors on different threads cannot both
    // register.
    std::lock_guard<std::mutex> lock(registrationLock);
    if (libraryClassesRegistered) {
        return;
    }
    QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
    QEL_Serializable::registerClass(new QEL_SormiBackupMessage());
    libraryClassesRegistered = true;
}

QEL_OnlyPointer<QEL_InitMessage> QEL_RMANApplication::createInitMessage()
{
    return QEL_OnlyPointer<QEL_InitMessage>(new QEL_RmanInitMessage());
}

void QEL_RMANApplication::setLogFile()
{
    QEL_MutexLock lock(&mOperationLock);
    const QEL_CString name = morsk::getTraceFileName();
    QEL_TRACE(APPLICATION_MIN, "setLogFile(" << name.data() << ")");
    // Appended to as it stands, created private when missing, never
    // reached through a symbolic link, as every trace file.
    int error = 0;
    // Without a trace name no file is opened; the writer is still created, around a null stream,
    // and installed for the thread.
    std::FILE* pFile = name.isEmpty() ? nullptr : korvane::platform::openStreamNoFollow(name.data(), "a", error);
    pcLogWriter = std::make_shared<QEL_SbtLogWriter>(pFile);
    if (const std::shared_ptr<QEL_TlsLogWriter> pWriters = threadWriters()) {
        pWriters->setThreadWriter(pcLogWriter);
    }
    QEL_TRACE(APPLICATION_MIN, "log writer set");
    // Logged only after the thread's writer has been replaced, so that the version line can go to
    // this session's log and not to the writer used before.
    QEL_DefaultLog::info(QEL_MsgString(7060, "VQM7060I", QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                                       QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel,
                                       QEL_ProductVersion::kBuild, "", QEL_ProductVersion::kBuildDate,
                                       static_cast<int32_t>(pslayer::processId())));
    QEL_ZarnApi::reportApiVersion();
}

// Only the exact value BRARCHIVE selects the archive mode; any other value, or none, means a plain
// backup.
int32_t QEL_RMANApplication::backupMode()
{
    return QEL_System::getenv("BR_CALLER") == QEL_CString("BRARCHIVE") ? RMANContext::kModeArchive
                                                                       : RMANContext::kModeBackup;
}

QEL_WString QEL_RMANApplication::functionWord(int32_t mode)
{
    // The order must follow the mode numbers from kModeRestore to kModeDelete, since the mode less
    // kModeRestore is the index. A mode outside that range gives an empty word, and init then
    // leaves the message's function unset.
    static const char16_t* const words[] = {u"restore", u"backup", u"archive", u"retrieve", u"inquire", u"delete"};
    if (mode < RMANContext::kModeRestore || mode > RMANContext::kModeDelete) {
        return QEL_WString();
    }
    return QEL_WString(words[mode - RMANContext::kModeRestore]);
}

QEL_CString QEL_RMANApplication::mediaLabel(bool disk, uint32_t volume)
{
    if (disk) {
        return QEL_CString("ZARN_disk");
    }
    char text[32];
    std::snprintf(text, sizeof(text), "ZARN_tape_%" PRIu32, volume);
    return QEL_CString(text);
}

// Fills the init message from the environment first and the profile second, brings the storage API
// in line with both, then starts library mode. An exception at any step leaves mLibraryModeSetUp
// false, so the next operation runs all of this again.
void QEL_RMANApplication::init(int32_t operation, int32_t mode, const QEL_CString& profileName)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::init(" << operation << ")");
    QEL_OnlyPointer<QEL_InitMessage> pMessage = getInitMessage();
    pMessage->setCaller(environmentValue("BR_CALLER"));
    pMessage->setBiBackup(environmentValue("BR_BACKUP"));
    pMessage->setBiRequest(environmentValue("BR_REQUEST"));
    pMessage->setBiRun(environmentValue("BR_RUN"));
    const QEL_CString backupId = QEL_System::getenv("VORN_BID");
    if (!backupId.isEmpty()) {
        pMessage->setBackupId(backupId);
    }
    const QEL_WString function = functionWord(operation);
    if (!function.isEmpty()) {
        pMessage->setFunction(function);
    }

    QEL_TRACE(APPLICATION_MIN, "profileName.data()"
                                   << "=" << profileName.data());
    QEL_OnlyPointer<QEL_TrevleProfile> pProfile(new QEL_TrevleProfile(QEL_TrevleProfile::FILE_MODE, QEL_CString()));
    QEL_Profile::StandardParser parser(profileName);
    parser.parse(*pProfile);
    // The profile is validated before its first value is used for tracing, the connection or the
    // message.
    pProfile->validate();

    const QEL_CString traceFile = pProfile->getTraceFileForNewBid();
    if (!traceFile.isEmpty()) {
        char suffix[32];
        // The thread's id keeps sessions on different threads in separate trace files: on thread
        // 4711 the name ends in "_4711". The sign and the 20 digits of the largest id fit the 32
        // bytes.
        std::snprintf(suffix, sizeof(suffix), "_%" PRIu64, QEL_PlatformThread::selfId());
        activateTracing(traceFile + QEL_CString(suffix), static_cast<int32_t>(pProfile->getTraceFlags()),
                        pProfile->getTraceMax());
    }
    // The variable DRAVIK_PORT is offered to the profile, which settles the port. If the result is
    // empty, createPortal finds the port by service name.
    const QEL_CString port = pProfile->getDravikPort(QEL_System::getenv("DRAVIK_PORT"));
    // Only the first of two DRAVIK values names a host; a single one is a
    // port, and the daemon stays on loopback.
    QEL_CString host;
    if (pProfile->hasProperty("DRAVIK") && pProfile->getValueCount("DRAVIK", false, 0) == 2) {
        host = pProfile->getDravikHost();
    }

    // A profile's storage-client paths win over the environment's, in the
    // message and for the storage API of this process alike.
    const QEL_CString brviDir = pProfile->getBrviDir();
    if (!brviDir.isEmpty()) {
        pMessage->setBrviDir(QEL_WString(brviDir));
        QEL_System::setenv("BRVI_DIR", brviDir);
    }
    const QEL_CString brviConfig = pProfile->getBrviConfig();
    if (!brviConfig.isEmpty()) {
        pMessage->setBrviConfig(QEL_WString(brviConfig));
        QEL_System::setenv("BRVI_CONFIG", brviConfig);
    }
    const QEL_CString brviLog = pProfile->getBrviLog();
    if (!brviLog.isEmpty()) {
        pMessage->setBrviLog(QEL_WString(brviLog));
        QEL_System::setenv("BRVI_LOG", brviLog);
    }
    // The storage API was set up from the environment when the first
    // application of the process was made; it follows the profile's paths.
    QEL_ZarnApi* pApi = QEL_ZarnApi::instance();
    // Read back after the overrides above, so each holds the profile's path where there is one and
    // the environment's otherwise. The storage API is set up again only when at least one of the
    // three differs from what it has.
    const QEL_WString apiDir = environmentValue("BRVI_DIR");
    const QEL_WString apiConfig = environmentValue("BRVI_CONFIG");
    const QEL_WString apiLog = environmentValue("BRVI_LOG");
    if (!(pApi->getBrviDir() == apiDir) || !(pApi->getBrviConfig() == apiConfig) || !(pApi->getBrviLog() == apiLog)) {
        pApi->setEnvironment(apiDir, apiConfig, apiLog);
    }
    // The message takes over the profile here, so pProfile must not be used from this line on.
    // Host and port were taken out of it before.
    pMessage->setProfile(QEL_WString(profileName), QEL_OnlyPointer<QEL_Profile>(pProfile.release()));
    (void)mode;
    startLibraryMode(*pMessage, host, port);
    mLibraryModeSetUp = true;
}

// The portal is created before the data mover is touched, so an exception from createPortal, such
// as one for a bad port, leaves the data mover not yet set up. The callback keeps a pointer to
// this object.
void QEL_RMANApplication::startLibraryMode(QEL_InitMessage& message, const QEL_CString& host, const QEL_CString& port)
{
    QEL_SormiInitMessage& initMessage = QEL_SormiInitMessage::asSormiInitMessage(message);
    const QEL_CountedPointer<QEL_DataMover::Callback> pcCallback(new QEL_RmanCallback(this));
    const QEL_CountedPointer<QEL_Portal> pcPortal = createPortal(host, port);
    getDataMover()->setupSORMI(initMessage, pcCallback, pcPortal);
}

// Finds the port, either from the given text or by service name, and connects to the daemon there.
// The host matters twice: it is used in the lookup, with loopback in place of an empty name, and
// it is passed on unchanged to the peer check.
QEL_CountedPointer<QEL_Portal> QEL_RMANApplication::createPortal(const QEL_CString& host, const QEL_CString& port)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::createPortal(dravikPort)");
    uint16_t number = 0;
    if (port.isEmpty()) {
        const QEL_InetAddress address(QEL_InetAddress::CLIENT, 0, QEL_CString("lumor3ora64"),
                                      host.isEmpty() ? QEL_CString("127.0.0.1") : host);
        if (!address.getEntries().empty()) {
            // Both address families keep the port in network order at bytes 2 and 3.
            const unsigned char* pBytes = address.getEntries().front().address;
            // The high byte comes first: bytes 0x1F and 0x90 give 31 * 256 + 144 = 8080.
            number = static_cast<uint16_t>((pBytes[2] << 8) | pBytes[3]);
        }
    } else {
        const uint64_t value = QEL_System::parseUInt64(port);
        // Checked before the value is narrowed to 16 bits, where 65537 would otherwise turn into
        // port 1.
        if (value == 0 || value > 65535) {
            throw QEL_IllegalParameterException("DRAVIK_PORT", port.data(), __FILE__, __LINE__);
        }
        number = static_cast<uint16_t>(value);
    }
    // On this host anybody may listen on a free port: only the daemon's own
    // listener is told the init message, and the daemon runs on this host,
    // so a host the profile names must be one of its addresses.
    return QEL_DravikPeerCheck::connect(*pcSocketFactory, QEL_System::toString(static_cast<int64_t>(number)), host);
}

// Shared end of backup and restore, which both hold mOperationLock when they call it. It returns 0
// or throws; a failure is not stored in the context here.
int32_t QEL_RMANApplication::open(RMANContext& context, const char* pName, uint64_t blockSize, int32_t mode,
                                  int64_t value)
{
    ensureSetUp(mode, mode, context.getProfileName());
    const QEL_SormiOpenMessage request(QEL_WString(QEL_CString(pName)), mode, false, value);
    // The context lets go of its previous piece before the new one is opened. If the open throws,
    // the context is left without a piece and later reads or writes cannot reach the old one.
    context.setZarnFile(QEL_CountedPointer<QEL_SbtPieceFile>());
    QEL_CountedPointer<QEL_SbtPieceFile> pcFile = openPiece(request);
    // The block size is set before the context receives the piece, so the context never holds one
    // without it.
    pcFile->setBlockSize(blockSize);
    context.setZarnFile(pcFile);
    QEL_TRACE(APPLICATION_MIN, "retVal"
                                   << "=" << 0);
    return 0;
}

int32_t QEL_RMANApplication::backup(RMANContext& context, const char* pName, uint64_t blockSize, uint64_t maxSize)
{
    QEL_MutexLock lock(&mOperationLock);
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::backup(" << pName << ")");
    // Every backup opens for writing, whatever the session did before: a
    // mode fixed by an earlier restore would open the piece for reading.
    const int32_t mode = backupMode();
    // The context keeps the mode of its first operation. After a restore it still says restore
    // here, while the open below uses the local backup mode.
    if (context.getMode() == RMANContext::kModeUndecided) {
        context.setMode(mode);
    }
    QEL_TRACE(APPLICATION_MIN, "pRMANCtx->getMode()"
                                   << "=" << context.getMode() << " block_size"
                                   << "=" << blockSize);
    // The request carries a signed value. A maximum of 2^63 or more is cut to INT64_MAX, since a
    // plain cast would make it negative.
    const int64_t value = maxSize > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(maxSize);
    return open(context, pName, blockSize, mode, value);
}

int32_t QEL_RMANApplication::restore(RMANContext& context, const char* pName, uint64_t blockSize)
{
    QEL_MutexLock lock(&mOperationLock);
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::restore(" << pName << ")");
    if (context.getMode() == RMANContext::kModeUndecided) {
        context.setMode(RMANContext::kModeRestore);
    }
    QEL_TRACE(APPLICATION_MIN, "pRMANCtx->getMode()"
                                   << "=" << context.getMode() << " block_size"
                                   << "=" << blockSize);
    // The restore mode is passed outright and not taken from the context, which may still hold the
    // mode of an earlier backup.
    return open(context, pName, blockSize, RMANContext::kModeRestore, kOpenValue);
}

// Runs init once per application. The first operation that succeeds in it fixes the profile and
// the function word; the arguments of later calls are ignored.
void QEL_RMANApplication::ensureSetUp(int32_t operation, int32_t mode, const QEL_CString& profileName)
{
    if (!mLibraryModeSetUp) {
        init(operation, mode, profileName);
    }
}

// Runs work and turns any exception from it into a logged message, an error in the context and the
// answer false, so one failed file need not end the caller's loop. The line is the caller's, so an
// unknown exception is reported with the place that started the work.
template <class Work>
bool QEL_RMANApplication::reported(RMANContext& context, int32_t line, Work work)
{
    try {
        work();
        return true;
    } catch (const QEL_IllegalParameterException& exception) {
        // A wrong parameter is logged without the call stack that the two handlers below write
        // first.
        QEL_DefaultLog::error(exception.getMessage());
        context.setError(exception);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::getWriter()->logCallStack();
        QEL_DefaultLog::error(exception.getMessage());
        context.setError(exception);
    } catch (...) {
        const QEL_UnknownException unknown(
            QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), line, "Unknown exception.\n"));
        QEL_DefaultLog::getWriter()->logCallStack();
        QEL_DefaultLog::error(unknown.getMessage());
        context.setError(unknown);
    }
    return false;
}

// Appends one file's part of the list: the name and a not-found item, or the name followed by
// method, share, order and label. That makes five items at most, the number info2 reserves per
// file.
void QEL_RMANApplication::addInfoItems(const char* pName, const QEL_InquiredMessage* pAnswer)
{
    // The list points to a copy, so it does not depend on RMAN's own name buffer. The characters
    // stay in place when mItemNames grows, because only the owning pointers move.
    mItemNames.push_back(copyText(QEL_CString(pName), std::strlen(pName)));
    mItems.push_back({SBT_INFO_NAME, 0, mItemNames.back().get()});
    const QEL_List<QEL_DataKey> keys = pAnswer != nullptr ? pAnswer->getDataKeys() : QEL_List<QEL_DataKey>();
    if (keys.isEmpty()) {
        // An empty place is kept for the label, because the number of labels serves below as the
        // index of the current file.
        mItemLabels.push_back(nullptr);
        mItems.push_back({SBT_INFO_NOT_FOUND, 0, nullptr});
        QEL_TRACE(TRACE_ALL, "nothing found");
        return;
    }
    // Only the first location of the first key decides the label. Without a location or its
    // restore information the file counts as tape with volume 0, so the label is "ZARN_tape_0".
    const QEL_List<QEL_MuxKey> locations = pAnswer->getLocations(keys.getFirst());
    bool disk = false;
    uint32_t volume = 0;
    if (!locations.isEmpty() && locations.getFirst().hasRestoreInfo()) {
        const QEL_RestoreInfo& info = locations.getFirst().peekRestoreInfo();
        disk = info.isDiskMedia();
        volume = info.getPosition()[0];
    }
    const QEL_CString label = mediaLabel(disk, volume);
    QEL_TRACE(APPLICATION_MAX, "mediaIdx"
                                   << "=" << volume << " mediaLabel.data()"
                                   << "=" << label.data());
    // The words stay where they are: the vector was sized for every file.
    uint32_t* pWords = &mInfoWords[(mItemLabels.size()) * 3];
    pWords[0] = 1;
    pWords[1] = disk ? 2 : 1;
    pWords[2] = disk ? 2 : 1;
    mItemLabels.push_back(copyText(label, kMaxLabel));
    mItems.push_back({SBT_INFO_METHOD, 0, &pWords[0]});
    mItems.push_back({SBT_INFO_SHARE, 0, &pWords[1]});
    mItems.push_back({SBT_INFO_ORDER, 0, &pWords[2]});
    mItems.push_back({SBT_INFO_LABEL, 0, mItemLabels.back().get()});
}

// Answers for all names or for none: the first failure ends the loop, returns -1 and leaves
// ppItems unwritten. Set-up runs inside the reported work too, so its failure also ends up in the
// context.
int32_t QEL_RMANApplication::info2(RMANContext& context, char** ppNames, sbt_item** ppItems)
{
    QEL_MutexLock lock(&mOperationLock);
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::info2("
                                   << ")");
    const bool done =
        reported(context, __LINE__, [&] {
            ensureSetUp(RMANContext::kModeInquire, RMANContext::kModeInquire, context.getProfileName());
            size_t count = 0;
            // A null array counts as no names, and the answer is then a list holding just the end
            // item.
            while (ppNames != nullptr && ppNames[count] != nullptr) {
                ++count;
            }
            // Ends the life of the list handed out by the previous call, even if this call fails
            // later.
            releaseInfoItems();
            mItems.reserve(5 * count + 1);
            // Sized in full before the loop, because items store the addresses of single words and
            // a later growth would leave them dangling.
            mInfoWords.assign(3 * count, 0);
            for (size_t index = 0; index < count; ++index) {
                QEL_TRACE(APPLICATION_MIN, "info2 inner loop: "
                                               << " idx=" << index << " " << ppNames[index]);
                const QEL_WString name{QEL_CString(ppNames[index])};
                const QEL_SormiOpenMessage request(name, RMANContext::kModeInquire, false, kOpenValue);
                QEL_OnlyPointer<QEL_InquiredMessage> pAnswer = inquirePiece(request);
                if (pAnswer.get() == nullptr) {
                    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
                }
                addInfoItems(ppNames[index], pAnswer.get());
            }
            QEL_TRACE(APPLICATION_MIN, "i"
                                           << "=" << count);
            mItems.push_back({SBT_END, 0, nullptr});
            if (ppItems != nullptr) {
                *ppItems = mItems.data();
            }
        });
    return done ? 0 : -1;
}

// Unlike info2, this goes on after a failure. With three names of which the second fails, the
// third is still deleted and the answer is -1.
int32_t QEL_RMANApplication::remove2(RMANContext& context, char** ppNames)
{
    QEL_MutexLock lock(&mOperationLock);
    QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::remove2("
                                   << ")");
    // Every name is tried; the answer is 0 only when every deletion
    // succeeded, so RMAN never uncatalogues a piece that is still stored.
    int32_t result = -1;
    bool failed = false;
    for (size_t index = 0; ppNames != nullptr && ppNames[index] != nullptr; ++index) {
        QEL_TRACE(APPLICATION_MIN, "QEL_RMANApplication::remove( pRMANCtx, " << ppNames[index] << " )");
        const bool deleted = reported(context, __LINE__, [&] {
            // Inside the loop, so a set-up that failed for one name is tried again for the next;
            // once done, it costs only a test.
            ensureSetUp(RMANContext::kModeDelete, RMANContext::kModeDelete, context.getProfileName());
            const QEL_WString name{QEL_CString(ppNames[index])};
            const QEL_SormiOpenMessage request(name, RMANContext::kModeDelete, false, kOpenValue);
            deletePiece(request);
        });
        if (deleted) {
            result = 0;
        } else {
            failed = true;
        }
    }
    if (failed) {
        result = -1;
    }
    QEL_TRACE(APPLICATION_MIN, "retVal"
                                   << "=" << result);
    return result;
}

void QEL_RMANApplication::releaseInfoItems()
{
    // info2 already holds this lock when it calls here, so the mutex must allow the same thread to
    // take it again.
    QEL_MutexLock lock(&mOperationLock);
    if (!mItemNames.empty()) {
        QEL_TRACE(APPLICATION_MIN, "free item memory at " << static_cast<const void*>(mItemNames.data()));
        QEL_TRACE(APPLICATION_MIN, mItemNames.size() << " items released");
    }
    if (!mItemLabels.empty()) {
        QEL_TRACE(APPLICATION_MIN, "free label memory at " << static_cast<const void*>(mItemLabels.data()));
        QEL_TRACE(APPLICATION_MIN, mItemLabels.size() << " labels released");
    }
    // The items point into the other three vectors, so all four are emptied together under the
    // lock. Clearing only some would leave a list with dangling addresses.
    mItemNames.clear();
    mItemLabels.clear();
    mInfoWords.clear();
    mItems.clear();
}

// This and the next two methods are where piece requests reach the data mover. They need library
// mode, so each caller runs ensureSetUp first.
QEL_CountedPointer<QEL_SbtPieceFile> QEL_RMANApplication::openPiece(const QEL_SormiOpenMessage& request)
{
    return QEL_CountedPointer<QEL_SbtPieceFile>(new QEL_ZarnPieceFile(getDataMover()->openZARNFile(request)));
}

QEL_OnlyPointer<QEL_InquiredMessage> QEL_RMANApplication::inquirePiece(const QEL_SormiOpenMessage& request)
{
    return getDataMover()->inquireObjects(request);
}

QEL_List<QEL_WString> QEL_RMANApplication::deletePiece(const QEL_SormiOpenMessage& request)
{
    return getDataMover()->deleteZARNFile(request);
}
