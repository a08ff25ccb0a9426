/*
 * Manages a planner's life: its settings, its backup id, its trace and its share of process-wide
 * state. A constructor enters the planner in a list of weak references and takes a share in one
 * busy object, whose first and last holders switch the "Busy" registry value on and off. Settings
 * arrive through the word setters and completeRunSettings, which may leave the backup id to a
 * thread; completeBackupId then collects it. The destructor finishes reporting and any pending
 * version delete before it clears the lists and leaves the planner list. The planner mutex guards
 * that list, and a separate mutex guards the storage API's use count.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <future>
#include <system_error>
#include <limits>

#include "common/messages/qel-productversion.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-zarnapi.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-time.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "platform/korvane-registry.h"

namespace {

// The prefix of a run's backup ids when the profile names none.
constexpr const char* kDefaultBackupIdPrefix = "SAP___";

// In milliseconds; this is both the starting value and the answer for text that gives no usable
// number.
constexpr int32_t kDefaultPerfInterval = 5000;

// The machine type the program was built for, in uname's words.
#if defined(__x86_64__)
constexpr const char* kMachineType = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kMachineType = "aarch64";
#else
constexpr const char* kMachineType = "unknown";
#endif

// Shared by all planners and read without the planner mutex, hence atomic.
std::atomic<int32_t> gPerfInterval{kDefaultPerfInterval};

// Guarded by the planner mutex.
std::vector<QEL_WeakReference>& runningPlanners()
{
    static auto* pList = new std::vector<QEL_WeakReference>();  // lives for the process
    return *pList;
}

// Guarded by the planner mutex.
QEL_WeakReference& currentBusyObject()
{
    // Being weak, this reference does not keep the busy object alive: the planners' mBusy pointers
    // do, and when the last of them goes the object is destroyed.
    static auto* pBusy = new QEL_WeakReference();  // lives for the process
    return *pBusy;
}

// Held over the whole set-up or shutdown and not just the counting; otherwise a second planner
// could see a count of 1 before the environment was in place.
QEL_Mutex& brvMutex()
{
    static auto* pMutex = new QEL_Mutex();  // lives for the process
    return *pMutex;
}

int32_t gBrvUseCount = 0;  // guarded by brvMutex

struct WordCode {
    const char* word;
    int32_t code;
};

// Unknown words give 0, a code that none of the tables below uses, so 0 can stand for "not
// recognised". For example, "restore" in kFunctions gives 2 and "verify" gives 0.
template <size_t N>
int32_t codeOf(const WordCode (&table)[N], const QEL_CString& word)
{
    for (const WordCode& entry : table) {
        if (word == entry.word) {
            return entry.code;
        }
    }
    return 0;
}

// These numbers are compared with constants such as BACKUP, RESTORE and PASSWORD elsewhere in the
// class, so a number changed here must be changed there as well.
constexpr WordCode kFunctions[] = {{"backup", 1}, {"restore", 2},  {"inquire", 3}, {"inquire_detail", 4},
                                   {"delete", 5}, {"password", 6}, {"archive", 7}, {"retrieve", 8}};
constexpr WordCode kCallers[] = {{"BRBACKUP", 1}, {"BRARCHIVE", 2}, {"BRRESTORE", 3}};
constexpr WordCode kBackups[] = {{"FULL", 1}, {"PARTIAL", 2}, {"ARCHIVE", 3}};
constexpr WordCode kRequests[] = {{"NEW", 1}, {"OLD", 2}};
constexpr WordCode kDatabases[] = {{"TREVLE", 1}, {"SORMI", 2}, {"HANA", 3}};

}  // namespace

// ---- busy object -------------------------------------------------------------

namespace {

// A registry failure is traced and otherwise ignored: the flag informs others, and a run does not
// fail for want of it.
void writeBusy(uint32_t value)
{
    if (korvane::platform::createRegistryKey(QEL_Para::kParametersKey) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to open the reg key for busy flag");
        return;
    }
    if (korvane::platform::writeRegistryNumber(QEL_Para::kParametersKey, "Busy", value) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to set the busy flag");
    }
}

}  // namespace

QEL_Para::QEL_BusyObject::QEL_BusyObject()
{
    try {
        // The write runs on its own thread so that the planner's start need not wait for the
        // registry. The future is shared because several planners may wait for the same write.
        mMarked = std::async(std::launch::async, [] { writeBusy(1); }).share();
    } catch (const std::system_error&) {
        // No thread to be had: the planner's start waits for the write.
        writeBusy(1);
    }
}

QEL_Para::QEL_BusyObject::~QEL_BusyObject()
{
    // Without this wait the thread's late 1 could land after the 0 and leave the flag set with no
    // planner running.
    waitUntilMarked();
    writeBusy(0);
}

void QEL_Para::QEL_BusyObject::waitUntilMarked() const
{
    // The future is invalid when no thread could be started; the constructor has then done the
    // write itself and there is nothing to wait for.
    if (mMarked.valid()) {
        mMarked.wait();
    }
}

// ---- construction and destruction ---------------------------------------------

QEL_Para::QEL_Para(const QEL_WString& profilePath) : mReadAccess(QEL_ReadAccess::forOwnUser())
{
    if (QEL_System::isEnvSet("VORN_PERFMON_TIMEOUT")) {
        // The interval belongs to the process, so a planner made later sets it anew for those
        // already running too.
        setPerfMessageInterval(perfIntervalFromText(QEL_System::getenv("VORN_PERFMON_TIMEOUT")));
        QEL_TRACE(DRAVIK_MIN, "TIME_TO_SEND_PERF_MSG=" << getPerfMessageInterval());
    }
    Parameter.profile = profilePath;

    // Held to the end of the constructor, so that two planners made at once cannot both find no
    // busy object and make one each.
    QEL_MutexLock lock(&getPlannerMutex());
    runningPlanners().push_back(getWeakReference());
    // The counted pointer is null when no busy object was ever made or the last one is gone. The
    // first planner therefore makes one, and a second that starts while it lives shares it.
    QEL_CountedPointer<QEL_BusyObject> pcBusy(currentBusyObject());
    if (pcBusy.get() == nullptr) {
        pcBusy = new QEL_BusyObject();
        currentBusyObject() = pcBusy->getWeakReference();
    } else {
        QEL_TRACE(DRAVIK_MIN, "BusyObject exists already");
    }
    mBusy = pcBusy;
}

// The order matters: the id is collected before anything reports with it, the version delete still
// needs the server list, and clearData comes only after both. Leaving the planner list is last, as
// it also gives up the busy object.
QEL_Para::~QEL_Para()
{
    if (mPendingBackupId.valid()) {
        // A run that ended before it took its id still reports with it.
        try {
            Parameter.bid = mPendingBackupId.get();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(DRAVIK_MIN, "no backup id: " << exception.getMessage().toAscii().data());
        }
    }
    if (mCheckCatalogOnExit) {
        try {
            deleteVersionsAfterHanaBackup();
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(exception.getMessage());
        } catch (...) {
            // A destructor must not let anything out.
            QEL_TRACE(DRAVIK_MIN, "version delete ended by an unknown exception");
        }
    }
    // Must come before clearData, which empties mComprFileList. A run that ended with return code
    // 2 or asked for no compression saves nothing.
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller != BRARCHIVE && Parameter.bi_request != REQUEST_OLD &&
        Parameter.compression != 0 && mRc != 2 && Parameter.compr_info_given) {
        saveCompressedFileInfo();
    }
    if (!isPerfClosed()) {
        // A non-zero return code sends the termination text ahead of the closing record; a run
        // with code 0 sends the closing record alone.
        if (mRc != 0) {
            send_perf_info(0, QEL_WString(u"operation terminated unexpectedly"));
        }
        send_perf_fin();
    }
    clearData();
    removeFromRunningPlanners();
}

void QEL_Para::waitUntilMarkedBusy() const
{
    // A planner that joined an existing busy object waits for that object's first write, which is
    // usually long done.
    if (mBusy.get() != nullptr) {
        mBusy->waitUntilMarked();
    }
}

void QEL_Para::removeFromRunningPlanners()
{
    // The planners looked at are released only after the lock is given back:
    // the last release of one runs its destructor, which edits the list.
    std::vector<QEL_CountedPointer<QEL_Para>> looked;
    // Declared after the vector above and so destroyed before it; swapping the two declarations
    // would release planners with the lock still held.
    QEL_MutexLock lock(&getPlannerMutex());
    try {
        std::vector<QEL_WeakReference>& list = runningPlanners();
        const QEL_WeakReference self = getWeakReference();
        // The planner's own entry goes first, so the loop below never makes a counted pointer to
        // an object that is already being destroyed.
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        QEL_TRACE(DRAVIK_MIN, "number of remaining instances in list: " << list.size());
        for (auto it = list.begin(); it != list.end();) {
            QEL_CountedPointer<QEL_Para> pcPlanner(*it);
            if (pcPlanner.get() == nullptr) {
                QEL_TRACE(DRAVIK_MIN, "removing invalid entry");
                // erase returns the entry that follows, so the iterator is advanced only on the
                // path that keeps an entry.
                it = list.erase(it);
                continue;
            }
            QEL_CString sid;
            QEL_TRACE(DRAVIK_MIN, "entry=" << narrowText(pcPlanner->Parameter.sid, sid));
            looked.push_back(pcPlanner);
            ++it;
        }
    } catch (const QEL_Exception& exception) {
        // The error is caught here because the busy object must still be released below, and
        // because the caller is a destructor.
        QEL_CString text;
        QEL_TRACE(DRAVIK_MIN,
                  "exception while removing instance from list: " << narrowText(exception.getMsgString(), text));
    }
    // The busy object goes under the planner mutex, so that its "Busy" 0
    // can never overtake the 1 of a planner that is being made.
    mBusy = QEL_CountedPointer<QEL_BusyObject>();
}

QEL_Mutex& QEL_Para::getPlannerMutex()
{
    // The list uses the same lock as the default trace object, so holding the planner mutex also
    // holds up others that need that lock.
    return QEL_DefaultTraceObject::getInstanceLock();
}

std::vector<QEL_CountedPointer<QEL_Para>> QEL_Para::getRunningPlanners()
{
    // The counted pointers keep the planners alive after the lock is given back. Whoever drops the
    // last one runs the planner's destructor, so the result must not be released under the planner
    // mutex.
    std::vector<QEL_CountedPointer<QEL_Para>> living;
    QEL_MutexLock lock(&getPlannerMutex());
    for (const QEL_WeakReference& weak : runningPlanners()) {
        QEL_CountedPointer<QEL_Para> pcPlanner(weak);
        if (pcPlanner.get() != nullptr) {
            living.push_back(pcPlanner);
        }
    }
    return living;
}

void QEL_Para::forEachRunningPlanner(const std::function<void(QEL_Para&)>& visit)
{
    // Visits a snapshot without holding the lock, so the visitor may itself take the planner
    // mutex. Planners made during the walk are not visited.
    for (const QEL_CountedPointer<QEL_Para>& pcPlanner : getRunningPlanners()) {
        visit(*pcPlanner);
    }
}

int32_t QEL_Para::getRunningPlannerCount()
{
    QEL_MutexLock lock(&getPlannerMutex());
    // Counts list entries, including those whose planner is gone but not yet cleared away, so it
    // can exceed the size of getRunningPlanners().
    return static_cast<int32_t>(runningPlanners().size());
}

int32_t QEL_Para::getPerfMessageInterval()
{
    return gPerfInterval.load();
}

void QEL_Para::setPerfMessageInterval(int32_t milliseconds)
{
    gPerfInterval.store(milliseconds);
}

// Turns seconds as text into whole milliseconds. "2.7" gives 2000 and "10s" gives 10000, as strtod
// stops at the letter, while "abc" and "0.5" give the default 5000.
int32_t QEL_Para::perfIntervalFromText(const QEL_CString& text)
{
    const char* pBegin = text.data();
    char* pEnd = nullptr;
    const double seconds = std::strtod(pBegin, &pEnd);
    if (pEnd == pBegin || std::isnan(seconds) || seconds < 1.0) {
        // Below a second the interval would be 0, which the timed flush
        // refuses: the records would go off without a word.
        return kDefaultPerfInterval;
    }
    const double whole = std::floor(seconds);
    // Checked before multiplying, as the product would overflow int32_t. The largest result is
    // 2147483 seconds, or 2147483000 milliseconds, and an infinite value ends up there too.
    if (whole >= std::numeric_limits<int32_t>::max() / 1000) {
        return std::numeric_limits<int32_t>::max() / 1000 * 1000;
    }
    return static_cast<int32_t>(whole) * 1000;
}

// ---- errors and stop ---------------------------------------------------------------

void QEL_Para::error(const QEL_WString& text, int32_t /*rc*/, bool /*stop*/)
{
    // Neither throws nor stores the return code: the planner is marked as not OK and the text is
    // logged. The caller must itself return the code, as refuseProfile does.
    mOk = false;
    logPlainText(text);
}

void QEL_Para::error(const QEL_CString& text, int32_t rc, bool stop)
{
    error(QEL_WString(text), rc, stop);
}

void QEL_Para::send_stop_msg(int32_t /*rc*/)
{
    mOk = false;
}

// ---- word setters ---------------------------------------------------------------------

int32_t QEL_Para::functionCode(const QEL_CString& word)
{
    return codeOf(kFunctions, word);
}

int32_t QEL_Para::callerCode(const QEL_CString& word)
{
    return codeOf(kCallers, word);
}

int32_t QEL_Para::backupCode(const QEL_CString& word)
{
    return codeOf(kBackups, word);
}

int32_t QEL_Para::requestCode(const QEL_CString& word)
{
    return codeOf(kRequests, word);
}

int32_t QEL_Para::databaseCode(const QEL_CString& word)
{
    return codeOf(kDatabases, word);
}

void QEL_Para::set_bi_backup(const QEL_CString& word)
{
    Parameter.bi_backup = backupCode(word);
    QEL_TRACE(DRAVIK_MIN, "BI_BACKUP is: " << Parameter.bi_backup << " (" << word.data() << ")");
}

void QEL_Para::set_bi_caller(const QEL_CString& word)
{
    Parameter.bi_caller = callerCode(word);
    QEL_TRACE(DRAVIK_MIN, "BI_CALLER is: " << Parameter.bi_caller << " (" << word.data() << ")");
}

void QEL_Para::set_sid(const QEL_WString& sid)
{
    // Other planners read this sid under the planner mutex when they walk the list, so the string
    // must not be assigned without it.
    QEL_MutexLock lock(&getPlannerMutex());
    Parameter.sid = sid;
}

QEL_Para::Identity QEL_Para::getIdentity() const
{
    QEL_MutexLock lock(&getPlannerMutex());
    // Copies both values under one lock, so a caller on another thread gets its own sid and never
    // reads the string during an assignment.
    return Identity{Parameter.sid, Parameter.bi_function};
}

void QEL_Para::set_bi_function(const QEL_CString& word)
{
    {
        // The inner block limits the lock to the assignment, and the trace line below runs without
        // it.
        QEL_MutexLock lock(&getPlannerMutex());
        Parameter.bi_function = functionCode(word);
    }
    QEL_TRACE(DRAVIK_MIN, "BI_FUNCTION is: " << Parameter.bi_function << " (" << word.data() << ")");
}

void QEL_Para::set_bi_request(const QEL_CString& word)
{
    Parameter.bi_request = requestCode(word);
    QEL_TRACE(DRAVIK_MIN, "Parameter.bi_request=" << Parameter.bi_request);
}

void QEL_Para::setDatabaseType(const QEL_CString& kind, const QEL_WString& applicationName)
{
    Parameter.database_type = databaseCode(kind);
    Parameter.application = applicationName;
    QEL_CString name;
    QEL_TRACE(DRAVIK_MIN, "Database is: " << Parameter.database_type << " (" << kind.data() << ")");
    QEL_TRACE(DRAVIK_MIN, "QEL_CSTR(applicationName)=" << narrowText(applicationName, name));
}

void QEL_Para::setCallerValues(int32_t value1, int32_t value2, int32_t value3)
{
    mCallerValue1 = value1;
    mCallerValue2 = value2;
    mCallerValue3 = value3;
}

void QEL_Para::setFromInitMessage(const QEL_InitMessage& message)
{
    // The words for backup, function, caller and request pass through the code tables, so an
    // unknown one is stored as 0 and not refused here.
    set_bi_backup(message.getBiBackup().toAscii());
    set_sid(message.getSid());
    set_bi_function(message.getFunction().toAscii());
    set_type(message.getType());
    set_bi_caller(message.getBiCaller().toAscii());
    set_bi_request(message.getBiRequest().toAscii());
    set_bi_run(message.getBiRun().toAscii());
    set_bi_mode(message.getBiMode());
    set_bi_type(message.getBiType());
    set_brvi_dir(message.getBrviDir());
    set_brvi_config(message.getBrviConfig());
    set_brvi_log(message.getBrviLog());
    setCallerValues(message.getCallerValue1(), message.getCallerValue2(), message.getCallerValue3());
    set_node(message.getServiceSuffix());
    setFakeMode(message.getFakeMode());
}

// ---- storage-manager API -------------------------------------------------------------------

void QEL_Para::setupBrv()
{
    QEL_MutexLock lock(&brvMutex());
    // Only the first user sets the environment; a planner that joins while the count is above 0
    // works with the first one's directory, configuration and log. The count rises after the call,
    // so a set-up that throws is not counted.
    if (gBrvUseCount == 0) {
        QEL_ZarnApi::instance()->setEnvironment(brvi_dir, brvi_config, brvi_log);
    }
    ++gBrvUseCount;
}

void QEL_Para::cleanupBrv()
{
    QEL_MutexLock lock(&brvMutex());
    // The old count decides: from 2 it falls to 1 and the API stays up, from 1 it falls to 0 and
    // the API is shut down. A call at 0 leaves the count alone and also shuts down.
    const int32_t before = gBrvUseCount;
    // Never below 0: a count below 0 would keep the next set-up from
    // setting the API up again.
    if (gBrvUseCount > 0) {
        --gBrvUseCount;
    }
    if (before <= 1) {
        QEL_ZarnApi::shutdown();
    }
}

int32_t QEL_Para::getBrvUseCount()
{
    QEL_MutexLock lock(&brvMutex());
    return gBrvUseCount;
}

// ---- trace -------------------------------------------------------------------------------------

void QEL_Para::set_tracefile()
{
    if (Parameter.trace_flags == 0) {
        return;
    }
    try {
        // The trace file is opened with the client's rights, so a client cannot have the daemon
        // write where it could not write itself. The scope ends with the try block.
        const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.tracefile.toAscii());
        trace = QEL_DefaultTraceObject::instance(Parameter.tracefile, Parameter.trace_flags, Parameter.tracemax);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
        // A trace that cannot be opened is logged, and the run goes on without one.
        return;
    }
    QEL_CString platform("Linux ");
    platform.append(kMachineType);
    const QEL_MsgString banner(307, "VQM0307X", QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                               QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel, "", platform.data(),
                               QEL_ProductVersion::kBuild, QEL_ProductVersion::kBuildDate, 2020);
    QEL_CString text;
    QEL_TRACE(0, narrowText(banner.getText(), text));
    const brvApiVersionRec& version = QEL_Brevik::queryApiVersionEx();
    QEL_TRACE(0, " ZARN Library Version: " << version.version << "." << version.release << "." << version.level << "."
                                           << version.subLevel);
    QEL_TRACE(0, " Program Library Version: 8.1.0.2");
    AddFilesToTrace();
}

void QEL_Para::AddFilesToTrace()
{
    QEL_TRACE(DRAVIK_MIN, "AddFilesToTrace");
    // Saves working out and reading all the files when nothing would be written.
    if (!traceEnabled(0)) {
        return;
    }
    std::vector<QEL_WString> files{Parameter.input_file, Parameter.profile};
    // The servers' option files are looked for beside the client's configuration file, not in the
    // current directory.
    const QEL_WString optionDirectory = QEL_System::dirName(brvi_config);
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        QEL_WString fileName = pServer->getBREVIKServername();
        try {
            fileName = QEL_ZarnServerKey(fileName).getOptionFileName();
        } catch (const QEL_Exception&) {
            // A malformed address: the option file is named after the whole key.
        }
        fileName.append(u".opt");
        files.push_back(QEL_System::makeAbsolutePath(fileName, optionDirectory));
    }
    // Without a log directory of its own, the error log is looked for in the client's directory.
    const QEL_WString logDirectory = brvi_log.isEmpty() ? mClientDir : brvi_log;
    files.push_back(QEL_System::makeAbsolutePath(QEL_WString(u"kelerror.log"), logDirectory));
    // The client's files, read with its rights: the trace shows nobody a
    // file its client could not read.
    try {
        const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.input_file.toAscii());
        for (const QEL_WString& file : files) {
            dumpFileToTrace(file);
        }
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
    }
    QEL_MutexLock lock(&traceLock);
    setTraceRestartPosition();
}

// ---- texts shared by the planner's files -----------------------------------

const char* QEL_Para::narrowText(const QEL_WString& text, QEL_CString& keep)
{
    // The returned pointer belongs to keep, so it is good only until keep is changed or destroyed.
    // This lets a trace line use narrowed text without a dangling temporary.
    keep = text.toAscii();
    return keep.data();
}

QEL_WString QEL_Para::messageText(const QEL_MsgString& message)
{
    return message.getText();
}

void QEL_Para::logPlainText(const QEL_WString& text)
{
    QEL_DefaultLog::log(QEL_MsgString(-1, text, nullptr));
}

// ---- release ----------------------------------------------------------------------------------------------

void QEL_Para::clearData()
{
    // The list owns the server objects, so pointers obtained from getUsableServers or
    // findBrevikserver are invalid from here on.
    servers.clear();
    mStreamEntries.clear();
    mSelectionStartValid = false;
    mRestoreStartValid = false;
    mFileList.clear();
    mFileNames.clear();
    mFirstOfSize.clear();
    mFirstOfSizeFromList = false;
    mRestoreList.clear();
    mComprFileList.clear();
    mInquireMap.reset();
    mSortFileList.clear();
    mSortIndex.clear();
    mSortIndexed = 0;
    mDiskList.clear();
    mDiskNames.clear();
    mHighestPhysicalDisk = 0;
    QEL_TRACE(DRAVIK_MIN, "OK. All lists are gone.");
}

// ---- run settings -------------------------------------------------------------

int32_t QEL_Para::completeRunSettings()
{
    const int32_t function = Parameter.bi_function;
    // Functions other than backup and restore always run in batch mode. A batch value of -1 means
    // not set: a backup then gets 1 and a restore 0.
    if (function != BACKUP && function != RESTORE) {
        Parameter.batch = 1;
    } else if (Parameter.batch == -1) {
        Parameter.batch = function == BACKUP ? 1 : 0;
    }
    // Overrides what was chosen above: a SORMI restore with batch -1 first gets 0 and then 1 here.
    if (Parameter.database_type == DB_SORMI) {
        Parameter.batch = 1;
        Parameter.file_retries = 0;
    }
    // This turns versioning on but never off. A max_versions of 0 means that no version delete is
    // wanted, and the flag is what later lets createVersionDeleteMessage go ahead.
    if (Parameter.bi_caller == BRBACKUP && Parameter.bi_backup == FULL && Parameter.bi_request == REQUEST_NEW &&
        function == BACKUP && Parameter.max_versions != 0) {
        Parameter.versioning = true;
    }
    // Must come before the id is made, as the id is built from the prefix.
    if (Parameter.bid_prefix.isEmpty()) {
        Parameter.bid_prefix = QEL_WString(QEL_CString(kDefaultBackupIdPrefix));
    }
    if (Parameter.bid.isEmpty()) {
        const QEL_CString prefix = Parameter.bid_prefix.toAscii();
        // The id is either made here at once or left to a thread. In the second case Parameter.bid
        // is still empty on return, and completeBackupId must run before the id is used.
        if (!isBackupIdBesideSetUp()) {
            Parameter.bid = CreateBID(prefix, 0);
        } else if (!mPendingBackupId.valid() || !(mPendingBackupIdPrefix == prefix)) {
            // Only waits and does not fetch the result, so an error from the discarded id is
            // dropped with it.
            if (mPendingBackupId.valid()) {
                // Started ahead with another prefix: not the run's.
                mPendingBackupId.wait();
            }
            startPendingBackupId(prefix);
        }
    }
    if (Parameter.database_type == DB_HANA) {
        // Each HANA run writes a trace of its own beside the others.
        Parameter.tracefile.append(u".")
            .append(QEL_WString(QEL_System::getHostName()))
            .append(u".")
            .append(QEL_WString(QEL_Time().format("%Y%m%d%H%M%S")));
    }
    // The name grows with each call, so this method must run once per run. "run.trc" becomes
    // "run.trc.dravik"; for HANA, the host name and a 14-digit time stand in between.
    Parameter.tracefile.append(u".dravik");
    QEL_TRACE(DRAVIK_MIN, "BATCH=" << Parameter.batch << " FILE_RETRIES=" << Parameter.file_retries
                                   << " VERSIONING=" << (Parameter.versioning ? 1 : 0));
    return 0;
}

void QEL_Para::startPendingBackupId(const QEL_CString& prefix)
{
    mPendingBackupIdPrefix = prefix;
    try {
        // The prefix is captured by value because the thread may outlive the caller's string, and
        // the planner itself is not captured.
        mPendingBackupId = std::async(std::launch::async, [prefix] { return CreateBID(prefix, 0); });
    } catch (const std::system_error&) {
        // No thread to be had: made here, taken as the thread's would be.
        std::promise<QEL_WString> made;
        try {
            made.set_value(CreateBID(prefix, 0));
        } catch (...) {
            // A failure is kept in the future and comes out at get(), so completeBackupId handles
            // both ways alike.
            made.set_exception(std::current_exception());
        }
        mPendingBackupId = made.get_future();
    }
}

void QEL_Para::startBackupIdAhead(QEL_TrevleProfile& profile)
{
    // Function and database type must already be set, as isBackupIdBesideSetUp reads them. An id
    // that is given or already under way is left alone.
    if (!isBackupIdBesideSetUp() || !Parameter.bid.isEmpty() || mPendingBackupId.valid()) {
        return;
    }
    try {
        // As parse derives it: the trace file's name may hold the id, and
        // an empty prefix is the default one.
        if (profile.hasProperty(QEL_CString("TRACEFILE"))) {
            return;
        }
        QEL_CString prefix = profile.getBackupIdPrefix();
        if (prefix.isEmpty()) {
            prefix = QEL_CString(kDefaultBackupIdPrefix);
        }
        // completeRunSettings keeps this id if it arrives at the same prefix, and otherwise starts
        // another.
        startPendingBackupId(prefix);
    } catch (const QEL_Exception& exception) {
        // Parse reports what the profile lacks.
        QEL_TRACE(DRAVIK_MIN, "no backup id ahead: " << exception.getMessage().toAscii().data());
    }
}

bool QEL_Para::isBackupIdBesideSetUp() const
{
    return mBackupIdBesideSetUp && Parameter.bi_function != PASSWORD && Parameter.database_type == DB_TREVLE;
}

int32_t QEL_Para::completeBackupId()
{
    // get() empties the future, so a second call, or one for an id that was made at once, ends
    // here with 0.
    if (!mPendingBackupId.valid()) {
        return 0;
    }
    try {
        Parameter.bid = mPendingBackupId.get();
    } catch (const QEL_Exception& exception) {
        return refuseProfile(exception);
    }
    noteFullBackupId();
    return 0;
}

void QEL_Para::noteFullBackupId()
{
    // Partial and archive runs leave mFullBackupId untouched; it is the id that the version delete
    // later looks up in the HANA catalog.
    if (Parameter.bi_backup == FULL && !Parameter.bid.isEmpty()) {
        mFullBackupId = Parameter.bid.toAscii();
        QEL_TRACE(DRAVIK_MIN, "mFullBackupId.data()=" << mFullBackupId.data());
    }
}

int32_t QEL_Para::refuseProfile(const QEL_Exception& exception)
{
    // Logs the cause first and then the general message with the profile's path. The 2 is returned
    // so that callers can pass it straight on.
    QEL_DefaultLog::error(exception.getMessage());
    error(QEL_WString(QEL_MsgString(1001, "VQM1001E", Parameter.profile.toAscii().data())), 2, true);
    return 2;
}

QEL_Profile& QEL_Para::getProfile()
{
    // Callers get a reference and need not test for null, so a call before a profile is set is
    // raised as an error here.
    if (mProfile.get() == nullptr) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *mProfile;
}

std::vector<Brevikserver*> QEL_Para::getUsableServers()
{
    return getUsableServers(Parameter.bi_function);
}

std::vector<Brevikserver*> QEL_Para::getUsableServers(int32_t function)
{
    std::vector<Brevikserver*> usable;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        // The pointers do not own the servers and keep the order of the list. The result is empty
        // when no server is usable for the function, which callers must allow for.
        if (pServer->usable(function)) {
            usable.push_back(pServer.get());
        }
    }
    return usable;
}
