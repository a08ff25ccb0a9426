#include "dravik/planner/qel-para.h"

#include <algorithm>
#include <bitset>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/messages/qel-productversion.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnlogwriter.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/dbcontrol/qel-hanactl.h"
#include "common/pipeline/qel-zarntask.h"
#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-bufferedportal.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-inputlistgrammar.h"
#include "dravik/planner/qel-passwordrunfile.h"
#include "dravik/planner/qel-passwordrunprofile.h"
#include "dravik/planner/qel-serverprobe.h"
#include "dravik/planner/qel-zarnsessionregistry.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/base/qel-time.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "dravik/acceptor/qel-filemutex.h"
#include "platform/zarnapi/brvapi.h"
#include "dravik/planner/qel-hanaruncounter.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-registry.h"

namespace {

constexpr int32_t kDefaultPerfInterval = 5000;
constexpr size_t kBackupIdLength = 16;

// The machine type the program was built for, in uname's words.
#if defined(__x86_64__)
constexpr const char* kMachineType = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kMachineType = "aarch64";
#else
constexpr const char* kMachineType = "unknown";
#endif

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
    static auto* pBusy = new QEL_WeakReference();  // lives for the process
    return *pBusy;
}

QEL_Mutex& brvMutex()
{
    static auto* pMutex = new QEL_Mutex();  // lives for the process
    return *pMutex;
}

int32_t gBrvUseCount = 0;  // guarded by brvMutex

const char* narrowText(const QEL_WString& text, QEL_CString& keep)
{
    keep = text.toAscii();
    return keep.data();
}

struct WordCode {
    const char* word;
    int32_t code;
};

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

constexpr WordCode kFunctions[] = {{"backup", 1}, {"restore", 2}, {"inquire", 3}, {"inquire_detail", 4},
                                   {"delete", 5}, {"password", 6}, {"archive", 7}, {"retrieve", 8}};
constexpr WordCode kCallers[] = {{"BRBACKUP", 1}, {"BRARCHIVE", 2}, {"BRRESTORE", 3}};
constexpr WordCode kBackups[] = {{"FULL", 1}, {"PARTIAL", 2}, {"ARCHIVE", 3}};
constexpr WordCode kRequests[] = {{"NEW", 1}, {"OLD", 2}};
constexpr WordCode kDatabases[] = {{"TREVLE", 1}, {"SORMI", 2}, {"HANA", 3}};

// The text of a message looked up by number, for error() and the log.
QEL_WString messageText(const QEL_MsgString& message)
{
    return message.getText();
}

void logPlainText(const QEL_WString& text)
{
    QEL_DefaultLog::log(QEL_MsgString(-1, text, nullptr));
}

QEL_WString errorLine(const QEL_WString& name)
{
    QEL_WString text(u"\n#ERROR ");
    text.append(name).append(u"\n");
    return text;
}

// Empty when the server can store a stub of that name, else why not. Every
// attempt at such a file would fail alike, and only after its data was
// sent, so it is never handed to a stream.
QEL_CString unstorableName(const QEL_CString& name)
{
    QEL_WString highLevel;
    QEL_WString lowLevel;
    try {
        QEL_ZarnTask::stubName(QEL_WString(name), BRV_DELIMITER, highLevel, lowLevel);
    } catch (const QEL_Brevik::Exception& e) {
        return e.what();
    }
    return QEL_CString();
}

int32_t leadingNumber(const QEL_WString& text, size_t start, size_t end)
{
    int64_t value = 0;
    for (size_t i = start; i < end; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int32_t>::max() - 10000) {
            return std::numeric_limits<int32_t>::max() - 10000;
        }
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- busy object -------------------------------------------------------------

QEL_Para::QEL_BusyObject::QEL_BusyObject()
{
    if (korvane::platform::createRegistryKey(kParametersKey) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to open the reg key for busy flag");
        return;
    }
    if (korvane::platform::writeRegistryNumber(kParametersKey, "Busy", 1) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to set the busy flag");
    }
}

QEL_Para::QEL_BusyObject::~QEL_BusyObject()
{
    if (korvane::platform::createRegistryKey(kParametersKey) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to open the reg key for busy flag");
        return;
    }
    if (korvane::platform::writeRegistryNumber(kParametersKey, "Busy", 0) != 0) {
        QEL_TRACE(DRAVIK_MIN, "failed to set the busy flag");
    }
}

// ---- construction and destruction ---------------------------------------------

QEL_Para::QEL_Para(const QEL_WString& profilePath) : mReadAccess(QEL_ReadAccess::forOwnUser())
{
    if (QEL_System::isEnvSet("VORN_PERFMON_TIMEOUT")) {
        setPerfMessageInterval(perfIntervalFromText(QEL_System::getenv("VORN_PERFMON_TIMEOUT")));
        QEL_TRACE(DRAVIK_MIN, "TIME_TO_SEND_PERF_MSG=" << getPerfMessageInterval());
    }
    Parameter.profile = profilePath;

    QEL_MutexLock lock(&getPlannerMutex());
    runningPlanners().push_back(getWeakReference());
    QEL_CountedPointer<QEL_BusyObject> pcBusy(currentBusyObject());
    if (pcBusy.get() == nullptr) {
        pcBusy = new QEL_BusyObject();
        currentBusyObject() = pcBusy->getWeakReference();
    } else {
        QEL_TRACE(DRAVIK_MIN, "BusyObject exists already");
    }
    mBusy = pcBusy;
}

QEL_Para::~QEL_Para()
{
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
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller != BRARCHIVE && Parameter.bi_request != REQUEST_OLD &&
        Parameter.compression != 0 && mRc != 2 && Parameter.compr_info_given) {
        saveCompressedFileInfo();
    }
    if (!isPerfClosed()) {
        if (mRc != 0) {
            send_perf_info(0, QEL_WString(u"operation terminated unexpectedly"));
        }
        send_perf_fin();
    }
    clearData();
    removeFromRunningPlanners();
}

void QEL_Para::removeFromRunningPlanners()
{
    // The planners looked at are released only after the lock is given back:
    // the last release of one runs its destructor, which edits the list.
    std::vector<QEL_CountedPointer<QEL_Para>> looked;
    QEL_MutexLock lock(&getPlannerMutex());
    try {
        std::vector<QEL_WeakReference>& list = runningPlanners();
        const QEL_WeakReference self = getWeakReference();
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        QEL_TRACE(DRAVIK_MIN, "number of remaining instances in list: " << list.size());
        for (auto it = list.begin(); it != list.end();) {
            QEL_CountedPointer<QEL_Para> pcPlanner(*it);
            if (pcPlanner.get() == nullptr) {
                QEL_TRACE(DRAVIK_MIN, "removing invalid entry");
                it = list.erase(it);
                continue;
            }
            QEL_CString sid;
            QEL_TRACE(DRAVIK_MIN, "entry=" << narrowText(pcPlanner->Parameter.sid, sid));
            looked.push_back(pcPlanner);
            ++it;
        }
    } catch (const QEL_Exception& exception) {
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
    return QEL_DefaultTraceObject::getInstanceLock();
}

std::vector<QEL_CountedPointer<QEL_Para>> QEL_Para::getRunningPlanners()
{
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
    for (const QEL_CountedPointer<QEL_Para>& pcPlanner : getRunningPlanners()) {
        visit(*pcPlanner);
    }
}

int32_t QEL_Para::getRunningPlannerCount()
{
    QEL_MutexLock lock(&getPlannerMutex());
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
    if (whole >= std::numeric_limits<int32_t>::max() / 1000) {
        return std::numeric_limits<int32_t>::max() / 1000 * 1000;
    }
    return static_cast<int32_t>(whole) * 1000;
}

// ---- errors and stop ---------------------------------------------------------------

void QEL_Para::error(const QEL_WString& text, int32_t /*rc*/, bool /*stop*/)
{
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
    QEL_MutexLock lock(&getPlannerMutex());
    Parameter.sid = sid;
}

QEL_Para::Identity QEL_Para::getIdentity() const
{
    QEL_MutexLock lock(&getPlannerMutex());
    return Identity{Parameter.sid, Parameter.bi_function};
}

void QEL_Para::set_bi_function(const QEL_CString& word)
{
    {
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

// ---- storage servers ----------------------------------------------------------------------

Brevikserver& QEL_Para::addBrevikserver(std::unique_ptr<Brevikserver> pServer)
{
    servers.push_back(std::move(pServer));
    return *servers.back();
}

Brevikserver* QEL_Para::findBrevikserver(const QEL_WString& name)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == name) {
            return pServer.get();
        }
    }
    return nullptr;
}

QEL_WString QEL_Para::getServerNodeName(const QEL_WString& name)
{
    Brevikserver* pServer = findBrevikserver(name);
    return pServer != nullptr ? pServer->getNodeName() : QEL_WString();
}

QEL_WString QEL_Para::getServerPassword(const QEL_WString& name)
{
    Brevikserver* pServer = findBrevikserver(name);
    return pServer != nullptr ? pServer->getPassword() : QEL_WString();
}

// ---- storage-manager API -------------------------------------------------------------------

void QEL_Para::setupBrv()
{
    QEL_MutexLock lock(&brvMutex());
    if (gBrvUseCount == 0) {
        QEL_ZarnApi::instance()->setEnvironment(brvi_dir, brvi_config, brvi_log);
    }
    ++gBrvUseCount;
}

void QEL_Para::cleanupBrv()
{
    QEL_MutexLock lock(&brvMutex());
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
        const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.tracefile.toAscii());
        trace = QEL_DefaultTraceObject::instance(Parameter.tracefile, Parameter.trace_flags, Parameter.tracemax);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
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
    QEL_TRACE(0, " ZARN Library Version: " << version.version << "." << version.release << "." << version.level
                                            << "." << version.subLevel);
    QEL_TRACE(0, " Program Library Version: 8.1.0.2");
    AddFilesToTrace();
}

void QEL_Para::AddFilesToTrace()
{
    QEL_TRACE(DRAVIK_MIN, "AddFilesToTrace");
    if (!traceEnabled(0)) {
        return;
    }
    std::vector<QEL_WString> files{Parameter.input_file, Parameter.profile};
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

// ---- names ----------------------------------------------------------------------------------------

QEL_CString QEL_Para::resolveName(const QEL_CString& name) const
{
    if (name.isEmpty() || name[0] == '/') {
        return name;
    }
    const QEL_CString joined = QEL_System::makeAbsolutePath(name, mClientDir.toAscii());
    const QEL_CString normalised = QEL_System::normalizePath(joined);
    return normalised.isEmpty() ? joined : normalised;
}

// ---- line parsers ------------------------------------------------------------------------------------

QEL_CString QEL_Para::parseInputLineFromBackupFile(const QEL_CString& line, uint64_t& size, bool& sizeGiven,
                                                   bool& pipe)
{
    sizeGiven = false;
    pipe = false;
    size = 0;
    const QEL_CString stripped = QEL_InputListGrammar::strip(line);
    if (stripped.isEmpty()) {
        return QEL_CString();
    }
    QEL_InputListGrammar::BackupSpec spec;
    switch (QEL_InputListGrammar::parseBackupLine(stripped, spec)) {
    case QEL_InputListGrammar::LineKind::SoftwareId:
        parseSoftwareIdLine(stripped);
        return QEL_CString();
    case QEL_InputListGrammar::LineKind::ToolOption:
        parseToolOptionLine(stripped);
        return QEL_CString();
    case QEL_InputListGrammar::LineKind::Entry:
        break;
    }
    size = spec.size;
    sizeGiven = spec.sizeGiven;
    pipe = spec.pipe;
    return resolveName(spec.name);
}

QEL_CString QEL_Para::parseInputLineFromRestoreFile(const QEL_CString& line, QEL_CString& backupId,
                                                    QEL_CString& target)
{
    QEL_InputListGrammar::RestoreSpec spec;
    backupId = QEL_CString();
    target = QEL_CString();
    if (!QEL_InputListGrammar::parseRestoreEntry(line, spec)) {
        return QEL_CString();
    }
    backupId = spec.backupId;
    target = spec.target;
    return resolveName(spec.name);
}

void QEL_Para::parseSoftwareIdLine(const QEL_CString& line)
{
    const QEL_CString id = QEL_InputListGrammar::parseSoftwareIdLine(line);
    QEL_TRACE(DRAVIK_MIN, "spec.data()=" << id.data());
}

void QEL_Para::parseToolOptionLine(const QEL_CString& line)
{
    const QEL_CString options = QEL_InputListGrammar::toolOptions(line);
    QEL_DefaultLog::info(QEL_MsgString(5640, "TOOLOPTION_RECEIVED", options.data()));
    QEL_CString stanza;
    if (!QEL_InputListGrammar::findStanza(options, stanza)) {
        return;
    }
    const QEL_WString wanted(stanza);
    auto selected = servers.end();
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if ((*it)->getBREVIKServername().compareTo(wanted, QEL_CString::ignoreCase) == 0) {
            QEL_DefaultLog::info(QEL_MsgString(5641, "STANZA_SELECTED", (*it)->getBREVIKServername().data()));
            selected = it;
        }
    }
    if (selected == servers.end()) {
        throw QEL_Exception(QEL_MsgString(5642, "STANZA_NOT_FOUND", stanza.data()));
    }
    std::unique_ptr<Brevikserver> pKept = std::move(*selected);
    servers.clear();
    servers.push_back(std::move(pKept));
}

// ---- readers ---------------------------------------------------------------------------------------------

int32_t QEL_Para::readbackupfile()
{
    if (Parameter.database_type == DB_TREVLE && Parameter.bi_caller == BRBACKUP &&
        Parameter.bi_request == REQUEST_NEW) {
        readsortfile();
    }
    QEL_CString inputFile;
    QEL_TRACE(DRAVIK_MIN, "reading inputfile: " << narrowText(Parameter.input_file, inputFile));
    int32_t count = 0;
    double total = 0;
    const bool diskDoNothing = mFakeMode.isEnabled() && mFakeMode.isDiskDoNothing();
    struct Line {
        QEL_CString name;
        uint64_t givenSize = 0;
        bool sizeGiven = false;
        bool pipe = false;
    };
    std::vector<Line> lines;
    std::vector<QEL_CString> names;
    for (const QEL_CString& text : QEL_InputListGrammar::splitLines(Parameter.input_text)) {
        Line line;
        line.name = parseInputLineFromBackupFile(text, line.givenSize, line.sizeGiven, line.pipe);
        if (!line.name.isEmpty()) {
            names.push_back(line.name);
            lines.push_back(std::move(line));
        }
    }
    // One change to the client's rights for the whole list.
    std::vector<QEL_ReadAccess::Status> statuses;
    if (mReadAccess.examine(names, statuses) != 0) {
        error(messageText(QEL_ClientFileScope::refusal(getClientIdentity(), Parameter.input_file.toAscii())), 2,
              true);
        return -1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const QEL_CString& name = lines[i].name;
        bool sizeGiven = lines[i].sizeGiven;
        const bool pipe = lines[i].pipe;
        const QEL_ReadAccess::Status& status = statuses[i];
        int64_t size = static_cast<int64_t>(lines[i].givenSize);
        const QEL_CString unstorable = unstorableName(name);
        if (!unstorable.isEmpty() || (!diskDoNothing && (!status.found || !status.readable))) {
            if (!unstorable.isEmpty()) {
                QEL_DefaultLog::error(QEL_MsgString(5006, "VQM5006E", unstorable.data()));
            } else {
                QEL_DefaultLog::error(QEL_MsgString(1209, "VQM1209E", name.data()));
            }
            logPlainText(errorLine(QEL_WString(name)));
            auto pEntry = std::make_unique<Fileinfo>(name);
            pEntry->state = Fileinfo::FAILED;
            pEntry->size = 0;
            pEntry->index = count + 1;
            if (addFileinfo(pEntry)) {
                ++count;
            }
            continue;
        } else if (diskDoNothing) {
            if (status.found && status.readable && !sizeGiven) {
                size = status.size;
            }
        } else if (status.isDirectory) {
            error(messageText(QEL_MsgString(1207, "VQM1207E")), 2, true);
            return -1;
        } else if (status.isRegular) {
            size = status.size;
            sizeGiven = false;
        } else {
            sizeGiven = true;
        }
        count = addBackupFile(name, size, sizeGiven, count, total, pipe);
    }
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller != BRARCHIVE && Parameter.bi_request != REQUEST_OLD &&
        Parameter.compression != 0 && Parameter.compr_info_given) {
        loadCompressedFileInfo();
        if (!mComprFileList.empty()) {
            sortfiles();
        }
    }
    mNumFiles = count;
    mTotalSize = total;
    numberFileList();
    classifyDisks();
    if (Parameter.sort_file_given && Parameter.bi_caller == BRBACKUP && Parameter.bi_request == REQUEST_NEW) {
        assignSortfileDisks();
    }
    markUsedDisks();
    return count;
}

void QEL_Para::readListEntries(bool toolOptions, const char* pListKind,
                               const std::function<void(const QEL_CString&)>& readEntry)
{
    for (const QEL_CString& raw : QEL_InputListGrammar::splitLines(Parameter.input_text)) {
        const QEL_CString line = QEL_InputListGrammar::strip(raw);
        if (line.isEmpty()) {
            continue;
        }
        QEL_CString rest;
        bool ebid = false;
        switch (QEL_InputListGrammar::classify(line, toolOptions, rest, ebid)) {
        case QEL_InputListGrammar::LineKind::SoftwareId:
            parseSoftwareIdLine(line);
            continue;
        case QEL_InputListGrammar::LineKind::ToolOption:
            parseToolOptionLine(line);
            continue;
        case QEL_InputListGrammar::LineKind::Entry:
            break;
        }
        if (ebid) {
            QEL_TRACE(DRAVIK_MIN, "Found #EBID tag, this is a SAP Hana " << pListKind << "." << line.data());
        }
        readEntry(rest);
    }
}

int32_t QEL_Para::readrestorefile()
{
    int32_t count = 0;
    readListEntries(true, "restore", [this, &count](const QEL_CString& listEntry) {
        QEL_CString backupId;
        QEL_CString target;
        const QEL_CString name = parseInputLineFromRestoreFile(listEntry, backupId, target);
        if (name.isEmpty()) {
            return;
        }
        auto pEntry = std::make_unique<Fileinfo>(name);
        pEntry->backupId = QEL_WString(backupId);
        pEntry->target = QEL_WString(target);
        if (addFileinfo(pEntry)) {
            ++count;
        }
    });
    if (Parameter.bi_function == RESTORE && Parameter.compr_info_given && mFakeMode.isEnabled() &&
        mFakeMode.isZarnDoNothing()) {
        loadCompressedFileInfo();
        if (!mComprFileList.empty()) {
            sortfiles();
        }
    }
    mNumFiles = count;
    mNumRestoreFiles = count;
    return count;
}

void QEL_Para::addIdAndNameEntry(const QEL_CString& backupId, const QEL_CString& name, bool translateQuotes)
{
    auto pEntry = std::make_unique<Fileinfo>();
    pEntry->backupId = QEL_WString(backupId);
    QEL_TRACE(DRAVIK_MAX, "found backupid: " << backupId.data());
    if (name.isEmpty()) {
        QEL_TRACE(DRAVIK_MAX, "found empty filename");
    } else {
        const QEL_CString resolved = resolveName(name);
        const QEL_CString fileName = translateQuotes ? QEL_InputListGrammar::translateQuotes(resolved) : resolved;
        pEntry->name = QEL_WString(fileName);
        QEL_TRACE(DRAVIK_MAX, "found filename: " << fileName.data());
    }
    // A line repeated is counted by the caller but listed once.
    addFileinfo(pEntry);
}

int32_t QEL_Para::readinquirefile()
{
    int32_t count = 0;
    readListEntries(true, "inquire", [this, &count](const QEL_CString& listEntry) {
        QEL_InputListGrammar::IdAndName spec;
        if (QEL_InputListGrammar::parseInquireEntry(listEntry, spec)) {
            ++count;
            addIdAndNameEntry(spec.backupId, spec.name, true);
        }
    });
    mNumFiles = count;
    return count;
}

int32_t QEL_Para::readdeletefile()
{
    int32_t count = 0;
    readListEntries(false, "delete", [this, &count](const QEL_CString& listEntry) {
        QEL_InputListGrammar::IdAndName spec;
        if (QEL_InputListGrammar::parseDeleteEntry(listEntry, spec)) {
            ++count;
            addIdAndNameEntry(spec.backupId, spec.name, false);
        }
    });
    mNumFiles = count;
    return count;
}

// ---- file entries and lists ---------------------------------------------------------------------------

bool QEL_Para::orderedBySize() const
{
    const int32_t function = Parameter.bi_function;
    return Parameter.bi_caller != BRARCHIVE && function != INQUIRE && function != INQUIRE_DETAIL &&
           function != DELETE && Parameter.database_type != DB_HANA;
}

QEL_Para::FileList::iterator QEL_Para::sizeOrderedPosition(double size)
{
    const auto found = mFirstOfSize.lower_bound(size);
    return found == mFirstOfSize.end() ? mFileList.end() : found->second;
}

bool QEL_Para::addFileinfo(std::unique_ptr<Fileinfo>& pEntry)
{
    std::vector<Fileinfo*>& sameName = mFileNames[pEntry->name];
    for (const Fileinfo* pKnown : sameName) {
        if (pKnown->sameFile(*pEntry)) {
            QEL_CString name;
            QEL_TRACE(DRAVIK_MIN, "file '" << narrowText(pEntry->name, name) << "' is already in the list");
            return false;
        }
    }
    Fileinfo* pAdded = pEntry.get();
    if (orderedBySize()) {
        const double size = static_cast<double>(pEntry->size);
        const FileList::iterator position = sizeOrderedPosition(size);
        mFirstOfSize[size] = mFileList.insert(position, std::move(pEntry));
    } else {
        mFileList.push_back(std::move(pEntry));
    }
    sameName.push_back(pAdded);
    // One line per added entry: the whole list after every addition would
    // make a traced run of many files write a trace of their square.
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "Current backup/inquire filelist : File '" << narrowText(pAdded->name, name)
                                                                      << "', Size = " << pAdded->size << " added of "
                                                                      << mFileList.size());
    return true;
}

int32_t QEL_Para::addBackupFile(const QEL_CString& name, int64_t size, bool sizeGiven, int32_t count, double& total,
                                bool pipe)
{
    const bool copies = Parameter.redologs > 0 && Parameter.bi_caller == BRARCHIVE;
    const int32_t first = copies ? 1 : 0;
    const int32_t last = copies ? Parameter.redologs : 0;
    for (int32_t copy = first; copy <= last; ++copy) {
        auto pEntry = std::make_unique<Fileinfo>(name);
        pEntry->size = size;
        pEntry->sizeGiven = sizeGiven;
        pEntry->state = Fileinfo::READY;
        pEntry->index = count + 1;
        pEntry->copy = copy;
        pEntry->fileType = pipe ? 1 : 0;
        if (addFileinfo(pEntry)) {
            ++count;
            total += static_cast<double>(size);
        }
    }
    return count;
}

void QEL_Para::numberFileList()
{
    int32_t index = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        pEntry->index = ++index;
    }
}

QEL_Para::FileList& QEL_Para::getFileList()
{
    return Parameter.bi_function == RESTORE ? mRestoreList : mFileList;
}

int32_t QEL_Para::getnumfiles(int32_t state)
{
    QEL_TRACE(DRAVIK_MAX, "getnumfiles()");
    int32_t count = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : getFileList()) {
        if (pEntry->state == state) {
            ++count;
        }
    }
    return count;
}

int32_t QEL_Para::getnextinquirefiles(std::vector<Fileinfo>& items)
{
    items.clear();
    items.reserve(mFileList.size());
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        Fileinfo item;
        item.name = pEntry->name;
        item.target = pEntry->target;
        item.backupId = pEntry->backupId == QEL_WString(u"#NULL") ? Parameter.bid_prefix : pEntry->getBackupId();
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

bool QEL_Para::addInquireinfo(std::unique_ptr<Fileinfo>& pEntry)
{
    if (!mInquireMap) {
        mInquireMap = std::make_unique<InquireMap>(static_cast<size_t>(std::max(mNumFiles, 1)) * 5);
    }
    std::vector<std::unique_ptr<Fileinfo>>& sameName = (*mInquireMap)[pEntry->name];
    const QEL_WString backupId = pEntry->getBackupId();
    for (const std::unique_ptr<Fileinfo>& pKnown : sameName) {
        if (pKnown->getBackupId() == backupId && pKnown->copy == pEntry->copy) {
            QEL_CString name;
            QEL_CString id;
            QEL_TRACE(DRAVIK_MIN, "file " << narrowText(pEntry->name, name) << " w/ BID " << narrowText(backupId, id)
                                          << " is already in the inquired list");
            pKnown->otherServers.push_back(pEntry->server);
            return false;
        }
    }
    mMinRedoLogCopies = std::min(mMinRedoLogCopies, pEntry->copy);
    mMaxRedoLogCopies = std::max(mMaxRedoLogCopies, pEntry->copy);
    QEL_TRACE(DRAVIK_MAX, "MinRedoLogCopies=" << mMinRedoLogCopies);
    QEL_TRACE(DRAVIK_MAX, "MaxRedoLogCopies=" << mMaxRedoLogCopies);
    for (auto it = sameName.begin(); it != sameName.end();) {
        const int32_t order = (*it)->getBackupId().compareTo(backupId);
        if (order < 0) {
            it = sameName.erase(it);
        } else if (order > 0) {
            pEntry.reset();
            return true;
        } else {
            ++it;
        }
    }
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "adding file to list :" << narrowText(pEntry->name, name));
    sameName.push_back(std::move(pEntry));
    return true;
}

std::vector<const Fileinfo*> QEL_Para::getInquired(const QEL_WString& name) const
{
    std::vector<const Fileinfo*> found;
    if (mInquireMap) {
        const auto it = mInquireMap->find(name);
        if (it != mInquireMap->end()) {
            for (const std::unique_ptr<Fileinfo>& pEntry : it->second) {
                found.push_back(pEntry.get());
            }
        }
    }
    return found;
}

void QEL_Para::genrestorelist()
{
    mTotalSize = 0;
    if (!mInquireMap) {
        mInquireMap = std::make_unique<InquireMap>(47);
    }
    const QEL_WString any(u"#NULL");
    for (const std::unique_ptr<Fileinfo>& pRequested : mFileList) {
        const auto found = mInquireMap->find(pRequested->name);
        if (found == mInquireMap->end()) {
            continue;
        }
        const bool newest = pRequested->backupId == any;
        const QEL_WString wantedId = pRequested->getBackupId();
        for (const std::unique_ptr<Fileinfo>& pInquired : found->second) {
            if (!newest && pInquired->getBackupId() != wantedId) {
                continue;
            }
            auto pCopy = std::make_unique<Fileinfo>(*pInquired);
            pCopy->target = pRequested->target;
            pCopy->state = Fileinfo::TO_RESTORE;
            pCopy->index = -1;
            pCopy->compressedSize = pRequested->compressedSize;
            mTotalSize += static_cast<double>(pCopy->size);
            mRestoreList.push_back(std::move(pCopy));
        }
    }
    std::unordered_map<QEL_WString, Fileinfo*, NameHash> chosen(
        static_cast<size_t>(static_cast<double>(mRestoreList.size()) * 1.3) + 1);
    int32_t next = 0;
    for (const std::unique_ptr<Fileinfo>& pEntry : mRestoreList) {
        auto it = chosen.find(pEntry->name);
        if (it != chosen.end()) {
            pEntry->index = it->second->index;
        } else {
            pEntry->index = ++next;
            it = chosen.emplace(pEntry->name, pEntry.get()).first;
        }
        if (pEntry->copy == mMinRedoLogCopies) {
            pEntry->state = Fileinfo::TO_RESTORE;
            it->second = pEntry.get();
        } else {
            pEntry->state = Fileinfo::OTHER_COPY;
        }
    }
    mTotalSize = 0;
    for (auto& [name, pEntry] : chosen) {
        if (pEntry->state == Fileinfo::OTHER_COPY) {
            pEntry->state = Fileinfo::TO_RESTORE;
        }
        mTotalSize += static_cast<double>(pEntry->size);
    }
}

bool QEL_Para::isRedirectedRestore()
{
    QEL_TRACE(DRAVIK_MAX, "isRedirectedRestore");
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (!pEntry->target.isEmpty()) {
            return true;
        }
    }
    return false;
}

void QEL_Para::printFailedFiles()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (pEntry->state == Fileinfo::NEW || pEntry->state == Fileinfo::READY) {
            logPlainText(errorLine(pEntry->name));
        }
    }
}

void QEL_Para::reportMissingFiles()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (pEntry->state == Fileinfo::FAILED) {
            send_perf_info(0, messageText(QEL_MsgString(1209, "VQM1209E", pEntry->name.data())));
        }
    }
}

void QEL_Para::setSessionForFiles(const Fileinfo* pEntries, int32_t count, int32_t session, const QEL_WString& server,
                                  const QEL_WString& mgmtClass)
{
    // Entries of the file list are unique by name, backup id and copy, so
    // each given entry marks at most one of them; the name index finds it
    // without a walk of the whole list for every stream.
    for (int32_t i = 0; i < count; ++i) {
        const Fileinfo& given = pEntries[i];
        const auto found = mFileNames.find(given.name);
        if (found == mFileNames.end()) {
            continue;
        }
        for (Fileinfo* pEntry : found->second) {
            if (pEntry->backupId == given.backupId && pEntry->copy == given.copy) {
                pEntry->server = server;
                pEntry->mgmtClass = mgmtClass;
                pEntry->session = session;
                break;
            }
        }
    }
}

// ---- disks and the sort file ------------------------------------------------------------------------

int32_t QEL_Para::readsortfile()
{
    QEL_CString path;
    QEL_TRACE(DRAVIK_MIN, "readsortfile: " << narrowText(Parameter.sort_file, path));
    if (!Parameter.sort_file_given) {
        return 0;
    }
    path = Parameter.sort_file.toAscii();
    std::vector<QEL_InputListGrammar::SortFileLine> lines;
    try {
        const QEL_ClientFileScope asClient(getClientIdentity(), path);
        std::ifstream in(path.data());
        if (!in) {
            error(messageText(QEL_MsgString(1210, "VQM1210E", path.data())), 2, true);
            return -1;
        }
        lines = QEL_InputListGrammar::readSortFile(in);
    } catch (const QEL_Exception& exception) {
        error(messageText(exception.getMessage()), 2, true);
        return -1;
    }
    for (const QEL_InputListGrammar::SortFileLine& line : lines) {
        const int32_t number = line.hasNumber ? QEL_InputListGrammar::sortFileDisk(line.number) : 0;
        QEL_TRACE(DRAVIK_MAX, "adding file : " << line.name.data() << " on disk : " << number);
        mSortFileList.push_back(std::make_unique<Sortfile>(line.name, number));
        addDiskinfo(std::make_unique<Diskinfo>(line.name, number));
    }
    return 0;
}

void QEL_Para::addDiskinfo(std::unique_ptr<Diskinfo> pDisk)
{
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "addDiskinfo for disk '" << narrowText(pDisk->name, name) << "' " << pDisk->number);
    QEL_TRACE(DRAVIK_MAX, "entries=" << mDiskList.size());
    if (!mDiskNames.emplace(pDisk->name, true).second) {
        return;
    }
    if (pDisk->number < 0) {
        pDisk->number = mHighestPhysicalDisk + 1;
    }
    if (pDisk->number < 10000) {
        mHighestPhysicalDisk = std::max(mHighestPhysicalDisk, pDisk->number);
    }
    QEL_TRACE(DRAVIK_MAX, "adding disk: " << pDisk->number);
    mDiskList.push_back(std::move(pDisk));
}

void QEL_Para::categoryOf(const QEL_WString& name, QEL_CString& diskName, int32_t& diskNumber)
{
    struct Category {
        std::u16string_view pattern;  // upper case, over a terminated literal
        const char* pName;
        int32_t number;
    };
    static const Category kCategories[] = {
        {u"SAPARCH", "saparch", 11000},   {u"SAPLOG1", "saplog1", 11001},   {u"SAPLOG2", "saplog2", 11002},
        {u"ORIGLOGA", "origlogA", 11010}, {u"ORIGLOGB", "origlogB", 11011}, {u"MIRRLOGA", "mirrlogA", 11012},
        {u"MIRRLOGB", "mirrlogB", 11013},
    };
    diskName = "other";
    diskNumber = 11100;
    // Names are nearly always plain ASCII: one walk over the name, folding
    // each letter as it goes, then finds every pattern. Other names go
    // through the full case folding, in which a few other letters match
    // these patterns too.
    static constexpr std::u16string_view kSapdata = u"SAPDATA";
    const std::u16string_view text(name.data(), name.length());
    const auto upperAscii = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    const auto startsAt = [&](size_t at, std::u16string_view pattern) {
        if (text.length() - at < pattern.length()) {
            return false;
        }
        for (size_t i = 0; i < pattern.length(); ++i) {
            if (upperAscii(text[at + i]) != pattern[i]) {
                return false;
            }
        }
        return true;
    };
    // The letters a pattern begins with: at any other a walk moves on at once.
    static const std::bitset<0x80> kFirstLetters = [] {
        std::bitset<0x80> letters;
        letters.set(kSapdata[0]);
        for (const Category& category : kCategories) {
            letters.set(category.pattern[0]);
        }
        return letters;
    }();
    bool ascii = true;
    int32_t sapdata = -1;
    uint32_t present = 0;  // bit k: kCategories[k] occurs
    for (size_t at = 0; at < text.length(); ++at) {
        if (text[at] >= 0x80) {
            ascii = false;
            break;
        }
        const char16_t first = upperAscii(text[at]);
        if (!kFirstLetters[first]) {
            continue;
        }
        if (sapdata < 0 && first == kSapdata[0] && startsAt(at, kSapdata)) {
            sapdata = static_cast<int32_t>(at);
        }
        for (size_t k = 0; k < std::size(kCategories); ++k) {
            if (kCategories[k].pattern[0] == first && (present & (1u << k)) == 0 &&
                startsAt(at, kCategories[k].pattern)) {
                present |= 1u << k;
            }
        }
    }
    if (!ascii) {
        sapdata = name.index(u"SAPDATA", 0, QEL_CString::ignoreCase);
        present = 0;
        for (size_t k = 0; k < std::size(kCategories); ++k) {
            if (name.index(kCategories[k].pattern.data(), 0, QEL_CString::ignoreCase) >= 0) {
                present |= 1u << k;
            }
        }
    }
    if (sapdata >= 0) {
        const int32_t slash = name.lastIndexOf(u'/');
        QEL_CString traced;
        if (slash < 0 || sapdata + 7 >= slash) {
            QEL_TRACE(0, "no standard sapdata dir: " << narrowText(name, traced));
            return;
        }
        const int32_t digits = leadingNumber(name, static_cast<size_t>(sapdata) + 7, static_cast<size_t>(slash));
        QEL_TRACE(DRAVIK_MAX, "found sapdata: " << narrowText(name, traced) << " is " << digits);
        diskName = QEL_CString("sapdata") + digits;
        diskNumber = 10000 + digits;
        return;
    }
    for (size_t k = 0; k < std::size(kCategories); ++k) {
        if ((present & (1u << k)) != 0) {
            diskName = kCategories[k].pName;
            diskNumber = kCategories[k].number;
            return;
        }
    }
}

void QEL_Para::classifyDisks()
{
    // A category's number names it, so each is offered to the disk list once.
    std::unordered_set<int32_t> offered;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        QEL_CString diskName;
        int32_t diskNumber = 0;
        categoryOf(pEntry->name, diskName, diskNumber);
        pEntry->disk = diskNumber;
        if (offered.insert(diskNumber).second) {
            addDiskinfo(std::make_unique<Diskinfo>(diskName, diskNumber));
        }
    }
}

void QEL_Para::assignSortfileDisks()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        const int32_t disk = getDiskFromSortfile(pEntry->name);
        if (disk >= 0) {
            pEntry->disk = disk;
        }
    }
}

void QEL_Para::markUsedDisks()
{
    std::unordered_set<int32_t> used;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        used.insert(pEntry->disk);
    }
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (used.count(pDisk->number) != 0) {
            pDisk->used = true;
        }
    }
}

int32_t QEL_Para::getDiskFromSortfile(const QEL_WString& fileName)
{
    if (mSortIndexed != mSortFileList.size()) {
        for (size_t i = mSortIndexed; i < mSortFileList.size(); ++i) {
            QEL_WString upper = mSortFileList[i]->name;
            upper.toUpper();
            mSortIndex.emplace(upper, mSortFileList[i]->disk);
        }
        mSortIndexed = mSortFileList.size();
    }
    QEL_WString upper = fileName;
    upper.toUpper();
    const auto found = mSortIndex.find(upper);
    if (found != mSortIndex.end()) {
        return found->second;
    }
    QEL_DefaultLog::warning(QEL_MsgString(1212, "VQM1212W", fileName.data()));
    return -1;
}

// ---- release ----------------------------------------------------------------------------------------------

void QEL_Para::clearData()
{
    servers.clear();
    mStreamEntries.clear();
    mSelectionStartValid = false;
    mFileList.clear();
    mFileNames.clear();
    mFirstOfSize.clear();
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

void QEL_Para::expireSharedFiles()
{
    if (mHanaSharedBase.isEmpty()) {
        QEL_TRACE(DRAVIK_MIN, "no shared files to expire");
        return;
    }
    const QEL_ClientFileScope asClient(getClientIdentity(), mHanaSharedBase);
    QEL_HanaRunCounter(mHanaSharedBase).removeSharedFiles();
}

namespace {

// The run's file lock, held from construction to destruction.
class HeldFileLock {
public:
    explicit HeldFileLock(const QEL_CString& name) : mLock(name)
    {
        QEL_TRACE(DRAVIK_MIN, "Acquiring file lock");
        mLock.lock();
        QEL_TRACE(DRAVIK_MIN, "Got file lock");
    }
    ~HeldFileLock()
    {
        try {
            mLock.unlock();
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(DRAVIK_MIN, "file lock not released cleanly: " << exception.getMessage().toAscii().data());
        }
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

private:
    QEL_FileMutex mLock;
};

}  // namespace

QEL_OnlyPointer<QEL_VersionDeleteMessage> QEL_Para::createVersionDeleteMessage()
{
    QEL_TRACE(DRAVIK_MIN, "createVersionDeleteMessage");
    const QEL_CString lastFailed = getLastFailedSormiRunId().toAscii();
    QEL_TRACE(DRAVIK_MIN, "QEL_Para::getLastFailedSormiRunId().data()=" << lastFailed.data());
    QEL_TRACE(DRAVIK_MIN, "get_bi_run().data()=" << Parameter.bi_run.data());
    if (!lastFailed.isEmpty() && lastFailed == Parameter.bi_run) {
        QEL_TRACE(DRAVIK_MIN, " associated RMAN backup did fail - NOT doing version delete");
        return {};
    }
    QEL_TRACE(DRAVIK_MIN, "doversioning()=" << Parameter.versioning);
    if (!Parameter.versioning || mRc == 2) {
        return {};
    }
    auto describe = [](const Brevikserver& server, const QEL_WString& mgmtClass) {
        QEL_ServerInfo info;
        info.setServerName(server.getBREVIKServername());
        info.setNodeName(server.getNodeName());
        info.setPassword(server.getPassword());
        info.setServerLabel(mgmtClass);
        info.setSessionOptions(QEL_ServerProbe::sessionOptions(server));
        return info;
    };
    QEL_OnlyPointer<QEL_VersionDeleteMessage::ZarnInfo> pInfo(new QEL_VersionDeleteMessage::ZarnInfo());
    QEL_WString name;
    freeBrevikserver();
    while (!getnextBrevikserver(name, 1, 1).isEmpty()) {
        if (Brevikserver* pServer = findBrevikserver(name)) {
            pInfo->addStubServer(describe(*pServer, QEL_WString()));
        }
    }
    freeBrevikserver();
    while (!getnextBrevikserver(name, 1, 0).isEmpty()) {
        if (Brevikserver* pServer = findBrevikserver(name)) {
            for (const MgmtClass& mgmtClass : pServer->getBackupMgmtClasses()) {
                if (mgmtClass.getAvailable()) {
                    pInfo->addInquireServer(describe(*pServer, mgmtClass.getName()));
                }
            }
        }
    }
    pInfo->setBackupIdPrefix(Parameter.bid_prefix);
    pInfo->setBackupId(Parameter.bid);
    QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage(new QEL_VersionDeleteMessage(pInfo.release()));
    pMessage->setVersionsToKeep(Parameter.max_versions);
    return pMessage;
}

void QEL_Para::checkHanaFullBackupProgress()
{
    if (Parameter.database_type != DB_HANA || Parameter.bi_function != BACKUP || Parameter.bi_backup != FULL ||
        !Parameter.versioning) {
        return;
    }
    try {
        if (updateHanaBackupProgress()) {
            mCheckCatalogOnExit = true;
        }
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
    }
}

void QEL_Para::deleteVersionsAfterHanaBackup()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    auto wait = [this](uint32_t milliseconds) {
        if (mVersionDeleteWait) {
            mVersionDeleteWait(milliseconds);
        } else {
            QEL_System::sleep(milliseconds);
        }
    };
    setupBrv();
    openVersionDeleteLog();
    try {
        wait(12000);
        QEL_CString key;
        if (auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(&getProfile())) {
            key = pProfile->getHdbKeystoreEntry();
        }
        QEL_HanaCtl hana(key, QEL_System::getUserNameNarrow());
        int32_t state = hana.getBackupState(mFullBackupId, mHanaTenantName);
        QEL_TRACE(DRAVIK_MIN, "getFullBackupId().data()=" << mFullBackupId.data());
        QEL_TRACE(DRAVIK_MIN, "state=" << state);
        for (int32_t attempt = 0;; ++attempt) {
            if (state == QEL_HanaCtl::FAILED) {
                throw QEL_Exception(QEL_MsgString(5026, "HANA_BKP_FAILED", mFullBackupId.data()));
            }
            if (state == QEL_HanaCtl::SUCCESSFUL) {
                break;
            }
            if (attempt > 20) {
                QEL_TRACE(DRAVIK_MIN, "*** backup probably unsuccessful - skip version delete ***");
                throw QEL_Exception(QEL_MsgString(5029, "HANA_BKP_STATE_UNKOWN", mFullBackupId.data()));
            }
            wait(30000);
            state = hana.getBackupState(mFullBackupId, mHanaTenantName);
            QEL_TRACE(DRAVIK_MIN, "state=" << state);
        }
        QEL_DefaultLog::info(QEL_MsgString(5025, "HANA_BKP_SUCCESSFUL", mFullBackupId.data()));
        QEL_TRACE(DRAVIK_MIN,
                  "*** backup was detected as successful in the HANA backup catalog - start version delete ***");
        const QEL_HanaCtl::Lines ownIds = hana.getSuccessfulBackupIds(mHanaTenantName);
        // The sessions open the option file that the client's BRVI_CONFIG
        // names, and the store it names, so they do so with its rights; the
        // version-delete log is the daemon's and was opened before.
        const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
        auto pcPool = std::make_shared<QEL_ZARNSessionResouceController>(brvi_config, 4, false,
                                                                         QEL_WString("SIMPLE"), 4);
        QEL_SimpleSessionFactory factory(pcPool, QEL_WString("inquire"), brvi_config, QEL_FakeMode(), false);
        QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage = createVersionDeleteMessage();
        if (pMessage.get() != nullptr) {
            factory.deleteVersion(*pMessage, QEL_WString(), ownIds);
        }
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::warning(exception.getMessage());
    }
    closeVersionDeleteLog();
    cleanupBrv();
}

void QEL_Para::openVersionDeleteLog()
{
    try {
        const QEL_CString path = QEL_VersionDeleteLog::pathIn(QEL_System::getTempDirectory());
        QEL_TRACE(DRAVIK_MIN, "logFileName.data()=" << path.data());
        mVersionDeleteLog.open(path);
        if (Parameter.log_server_given) {
            try {
                QEL_WString node;
                QEL_WString password;
                if (Brevikserver* pServer = findBrevikserver(Parameter.log_server)) {
                    node = pServer->getNodeName();
                    password = pServer->getPassword();
                }
                // The writer's session opens the client's option file.
                const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
                mVersionDeleteLog.addServerWriter(std::make_shared<QEL_ZarnLogWriter>(
                    node, password, Parameter.log_server, Parameter.sid, brvi_config));
            } catch (const QEL_Exception& exception) {
                QEL_DefaultLog::log(exception.getMessage());
            }
        }
        QEL_DefaultLog::info(QEL_MsgString(5027, "VER_DEL_START", QEL_Time().format("%x %X").data()));
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "version delete log init failed: " << exception.getMessage().toAscii().data());
    }
}

void QEL_Para::closeVersionDeleteLog()
{
    try {
        QEL_DefaultLog::info(QEL_MsgString(5028, "VER_DEL_END", QEL_Time().format("%x %X").data()));
        const QEL_VersionDeleteLog::WriterPtr pcServer = mVersionDeleteLog.close();
        if (auto* pServer = dynamic_cast<QEL_ZarnLogWriter*>(pcServer.get())) {
            QEL_TRACE(DRAVIK_MIN, "shutting down ZARN logwriter");
            pServer->close();
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "log server stop failed: " << exception.getMessage().toAscii().data());
    }
}

void QEL_Para::updateNumberOfHanaPipes(uint64_t expected, int64_t pipes)
{
    QEL_TRACE(DRAVIK_MIN, "updateNumberOfHanaPipes(" << expected << ", " << pipes << ")");
    QEL_HanaRunCounter counter(mHanaSharedBase);
    QEL_TRACE(DRAVIK_MIN, "Acquiring trevle lock");
    QEL_MutexLock lock(&getPlannerMutex());
    QEL_TRACE(DRAVIK_MIN, "Got trevle lock");
    const QEL_ClientFileScope asClient(getClientIdentity(), mHanaSharedBase);
    HeldFileLock fileLock(counter.lockName());
    counter.addProcess(expected, static_cast<uint64_t>(pipes));
}

bool QEL_Para::updateHanaBackupProgress()
{
    const uint64_t saved = static_cast<uint64_t>(getnumfiles(Fileinfo::SAVED));
    QEL_HanaRunCounter counter(mHanaSharedBase);
    QEL_TRACE(DRAVIK_MIN, "Acquiring trevle lock");
    QEL_MutexLock lock(&getPlannerMutex());
    QEL_TRACE(DRAVIK_MIN, "Got trevle lock");
    const QEL_ClientFileScope asClient(getClientIdentity(), mHanaSharedBase);
    HeldFileLock fileLock(counter.lockName());
    const QEL_HanaRunCounter::Counts counts = counter.addSaved(saved);
    QEL_DefaultLog::log(QEL_MsgString(8648, "HANA_FULL_BACKUP_PROGRESS", int64_t(saved), int64_t(counts.saved),
                                      int64_t(counts.pipes), mExternalHanaBid.data(),
                                      QEL_System::getHostName().data()));
    if (!QEL_HanaRunCounter::isComplete(counts)) {
        return false;
    }
    expireSharedFiles();
    return true;
}

// ---- file states and the return code ----------------------------------------

namespace {

// The run id of the last failed library run, shared by every operation.
struct LastFailedSormiRun {
    QEL_Mutex mutex;
    QEL_WString runId;
};

LastFailedSormiRun& lastFailedSormiRun()
{
    static LastFailedSormiRun* pValue = new LastFailedSormiRun();
    return *pValue;
}

bool failedAtEnd(int32_t state)
{
    switch (state) {
    case Fileinfo::NEW:
    case Fileinfo::NO_SESSION:
    case Fileinfo::FAILED:
    case Fileinfo::READY:
    case Fileinfo::STORING:
    case Fileinfo::TO_RESTORE:
    case Fileinfo::RESTORING:
        return true;
    default:
        return false;
    }
}

}  // namespace

void QEL_Para::setLastFailedSormiRunId(const QEL_WString& runId)
{
    LastFailedSormiRun& value = lastFailedSormiRun();
    QEL_MutexLock lock(&value.mutex);
    value.runId = runId;
}

QEL_WString QEL_Para::getLastFailedSormiRunId()
{
    LastFailedSormiRun& value = lastFailedSormiRun();
    QEL_MutexLock lock(&value.mutex);
    return value.runId;
}

int32_t QEL_Para::getExitOnError() const
{
    return Parameter.batch != 0 ? Parameter.exitonerror : -1;
}

const QEL_Para::FileinfoCache& QEL_Para::fileinfoCacheIterator()
{
    if (!mFileinfoCache) {
        FileList& list = Parameter.bi_function == RESTORE ? mRestoreList : mFileList;
        mFileinfoCache = std::make_unique<FileinfoCache>(std::max<size_t>(1, list.size() * 2));
        for (const std::unique_ptr<Fileinfo>& pEntry : list) {
            mFileinfoCache->emplace(pEntry->name, pEntry.get());
        }
    }
    return *mFileinfoCache;
}

void QEL_Para::changeFileinfoStateFromTo(const QEL_DataKey& key, int32_t from, int32_t to)
{
    mSelectionStartValid = false;
    const auto [first, last] = fileinfoCacheIterator().equal_range(key.getFileName());
    for (auto it = first; it != last; ++it) {
        if (it->second->state == from) {
            it->second->state = to;
        }
    }
}

int32_t QEL_Para::setfiles(int32_t stream, int32_t status, QEL_WString& server, QEL_WString& mgmtClass,
                           int32_t& session)
{
    // The stream's entries in list order: those handed to it, else every
    // entry of the list that names it.
    std::vector<Fileinfo*> entries;
    const auto handed = mStreamEntries.find(stream);
    if (handed != mStreamEntries.end()) {
        entries = std::move(handed->second);
        mStreamEntries.erase(handed);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Fileinfo* pLeft, const Fileinfo* pRight) { return pLeft->index < pRight->index; });
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    } else {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            entries.push_back(pEntry.get());
        }
    }
    if (status == Fileinfo::READY) {
        // Retried entries are selectable again.
        mSelectionStartValid = false;
    }
    int32_t updated = 0;
    for (Fileinfo* pEntry : entries) {
        Fileinfo& entry = *pEntry;
        if (entry.stream != stream || entry.state == Fileinfo::NO_SESSION || entry.state == Fileinfo::FAILED) {
            continue;
        }
        decrementDiskUse(entry.disk);
        if (status == Fileinfo::READY) {
            const int32_t attempt = entry.retries;
            ++entry.retries;
            if (Parameter.file_retries < attempt || entry.fileType == 1) {
                entry.state = Fileinfo::FAILED;
                QEL_DefaultLog::error(QEL_MsgString(1231, "VQM1231E", entry.name.data()));
                mRc = 2;
                sendErrorRecord(entry.name);
                ++mErrorCount;
                const int32_t limit = getExitOnError();
                if ((limit != -1 && mErrorCount >= limit) || Parameter.bi_caller == BRARCHIVE) {
                    calc_rc();
                    send_stop_msg(2);
                    return 0;
                }
            } else {
                QEL_DefaultLog::warning(QEL_MsgString(1208, "VQM1208W", entry.name.data(), entry.retries));
                entry.state = Fileinfo::READY;
            }
        } else if (status == Fileinfo::SAVED) {
            if (entry.state != Fileinfo::SAVED) {
                entry.state = Fileinfo::SAVED;
                if (Parameter.database_type == DB_TREVLE) {
                    bool allSaved = true;
                    const auto [first, last] = fileinfoCacheIterator().equal_range(entry.name);
                    for (auto it = first; it != last && allSaved; ++it) {
                        allSaved = it->second->state == Fileinfo::SAVED;
                    }
                    if (allSaved) {
                        QEL_WString line(u"\n#SAVED ");
                        line.append(Parameter.bid).append(u" ").append(entry.name).append(u"\n");
                        QEL_DefaultLog::info(QEL_MsgString(-1, line, nullptr));
                    }
                }
            }
        } else {
            entry.state = status;
        }
        if (updated == 0) {
            server = entry.server;
            mgmtClass = entry.mgmtClass;
            session = entry.session;
        }
        ++updated;
    }
    return updated;
}

int32_t QEL_Para::calc_rc()
{
    if (Parameter.bi_function == RESTORE) {
        mRc = finishRestore() ? 0 : 2;
    } else if (Parameter.bi_function == BACKUP) {
        int32_t saved = 0;
        bool failed = false;
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            Fileinfo& entry = *pEntry;
            if (failedAtEnd(entry.state)) {
                if (entry.state != Fileinfo::NO_SESSION && entry.state != Fileinfo::FAILED) {
                    entry.state = Fileinfo::FAILED;
                    QEL_DefaultLog::error(QEL_MsgString(1230, "VQM1230E", entry.name.data()));
                    sendErrorRecord(entry.name);
                }
                const auto [first, last] = fileinfoCacheIterator().equal_range(entry.name);
                for (auto it = first; it != last; ++it) {
                    if (it->second->copy != entry.copy) {
                        it->second->state = Fileinfo::OTHER_COPY_FAILED;
                    }
                }
                failed = true;
            } else if (entry.state == Fileinfo::SAVED || entry.state == Fileinfo::RESTORED) {
                ++saved;
            }
        }
        mRc = (failed || mFileList.empty() || saved != mNumFiles) ? 2 : 0;
    }
    if (Parameter.database_type == DB_HANA) {
        mRc = 0;
    }
    return mRc;
}

// ---- run settings -------------------------------------------------------------

int32_t QEL_Para::completeRunSettings()
{
    const int32_t function = Parameter.bi_function;
    if (function != BACKUP && function != RESTORE) {
        Parameter.batch = 1;
    } else if (Parameter.batch == -1) {
        Parameter.batch = function == BACKUP ? 1 : 0;
    }
    if (Parameter.database_type == DB_SORMI) {
        Parameter.batch = 1;
        Parameter.file_retries = 0;
    }
    if (Parameter.bi_caller == BRBACKUP && Parameter.bi_backup == FULL && Parameter.bi_request == REQUEST_NEW &&
        function == BACKUP && Parameter.max_versions != 0) {
        Parameter.versioning = true;
    }
    if (Parameter.bid_prefix.isEmpty()) {
        Parameter.bid_prefix = QEL_WString(u"SAP___");
    }
    if (Parameter.bid.isEmpty()) {
        Parameter.bid = CreateBID(Parameter.bid_prefix.toAscii(), 0);
    }
    if (Parameter.database_type == DB_HANA) {
        // Each HANA run writes a trace of its own beside the others.
        Parameter.tracefile.append(u".")
            .append(QEL_WString(QEL_System::getHostName()))
            .append(u".")
            .append(QEL_WString(QEL_Time().format("%Y%m%d%H%M%S")));
    }
    Parameter.tracefile.append(u".dravik");
    QEL_TRACE(DRAVIK_MIN, "BATCH=" << Parameter.batch << " FILE_RETRIES=" << Parameter.file_retries
                                   << " VERSIONING=" << (Parameter.versioning ? 1 : 0));
    return 0;
}

QEL_Profile& QEL_Para::getProfile()
{
    if (mProfile.get() == nullptr) {
        throw QEL_IllegalAccessException(QEL_MsgString(9201, "VQM9201E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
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
        if (pServer->usable(function)) {
            usable.push_back(pServer.get());
        }
    }
    return usable;
}

// ---- file selection and streams ------------------------------------------------

namespace {

bool selectable(const Fileinfo& entry)
{
    return entry.state == Fileinfo::NEW || entry.state == Fileinfo::READY;
}

}  // namespace

int32_t QEL_Para::getMultiplexingFactor() const
{
    return (Parameter.bi_caller == BRARCHIVE || Parameter.bi_request == REQUEST_OLD) ? 1 : Parameter.multiplexing;
}

int32_t QEL_Para::getCompression() const
{
    return (Parameter.bi_caller == BRARCHIVE || Parameter.bi_request == REQUEST_OLD) ? 0 : Parameter.compression;
}

int32_t QEL_Para::getDiskUse(int32_t disk) const
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk) {
            return pDisk->useCount;
        }
    }
    return -1;
}

int32_t QEL_Para::incrementDiskUse(int32_t disk)
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk && pDisk->used) {
            return pDisk->useCount++;
        }
    }
    return -1;
}

int32_t QEL_Para::decrementDiskUse(int32_t disk)
{
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (pDisk->number == disk && pDisk->used) {
            return pDisk->useCount--;
        }
    }
    return -1;
}

Fileinfo* QEL_Para::GetNextFileWithCopyNumber(int32_t copy)
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (selectable(*pEntry) && pEntry->copy == copy) {
            return pEntry.get();
        }
    }
    return nullptr;
}

bool QEL_Para::SessionAvailableForCopyNumber(int32_t copy)
{
    if (copy <= 0 || Parameter.bi_caller == 0 || Parameter.bi_caller == BRBACKUP ||
        (Parameter.bi_caller == BRARCHIVE && Parameter.redologs < 2)) {
        return true;
    }
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (!pServer->usable(Parameter.bi_function) || pServer->getSessionUseCount() >= pServer->getSessions()) {
            continue;
        }
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            if (mgmtClass.getAvailable() && mgmtClass.getCopy() == copy) {
                return true;
            }
        }
    }
    return false;
}

Fileinfo* QEL_Para::GetNextFile()
{
    // The first selectable entry of a copy at most bound that a session can
    // take; the answer is remembered per copy, as the walk asks often.
    std::unordered_map<int32_t, bool> sessionFor;
    const auto firstUpTo = [&](int32_t bound) -> Fileinfo* {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            if (!selectable(*pEntry) || pEntry->copy > bound) {
                continue;
            }
            auto it = sessionFor.find(pEntry->copy);
            if (it == sessionFor.end()) {
                it = sessionFor.emplace(pEntry->copy, SessionAvailableForCopyNumber(pEntry->copy)).first;
            }
            if (it->second) {
                return pEntry.get();
            }
        }
        return nullptr;
    };
    if (Parameter.sessions >= Parameter.redologs || mServerMode != HA_MODE) {
        return firstUpTo(std::numeric_limits<int32_t>::max());
    }
    int32_t bound = Parameter.sessions;
    while (!mFileList.empty()) {
        if (Fileinfo* pEntry = firstUpTo(bound)) {
            return pEntry;
        }
        if (bound >= Parameter.redologs || Parameter.sessions <= 0) {
            return nullptr;
        }
        bound += Parameter.sessions;
    }
    return nullptr;
}

void QEL_Para::noteHandedOut(const Fileinfo& entry)
{
    const auto left = mSelectableOnDisk.find(entry.disk);
    if (left != mSelectableOnDisk.end() && left->second > 0) {
        --left->second;
    }
}

Fileinfo* QEL_Para::getNextFileOnLeastUsedDisk()
{
    if (!mSelectionStartValid || mSelectionListSize != mFileList.size() || mSelectionDiskCount != mDiskList.size()) {
        mSelectionStart = mFileList.begin();
        mSelectionStartValid = true;
        mSelectionListSize = mFileList.size();
        mSelectionDiskCount = mDiskList.size();
        std::unordered_set<int32_t> numbers;
        for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
            numbers.insert(pDisk->number);
        }
        mSelectionDisksKnown = std::all_of(mFileList.begin(), mFileList.end(), [&](const std::unique_ptr<Fileinfo>& p) {
            return numbers.count(p->disk) != 0;
        });
        mSelectableOnDisk.clear();
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            if (selectable(*pEntry)) {
                ++mSelectableOnDisk[pEntry->disk];
            }
        }
    }
    while (mSelectionStart != mFileList.end() && !selectable(**mSelectionStart)) {
        ++mSelectionStart;
    }
    // The use of each disk number, as getDiskUse answers it (the first disk
    // of the number), and whether an entry on it was met yet. Once every
    // disk that could still give a smaller use (or 0) was met, no later
    // entry can change the choice.
    struct DiskUse {
        int32_t number;
        int32_t use;
        bool seen;
    };
    std::vector<DiskUse> disks;
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (std::none_of(disks.begin(), disks.end(), [&](const DiskUse& d) { return d.number == pDisk->number; })) {
            disks.push_back(DiskUse{pDisk->number, pDisk->useCount, false});
        }
    }
    int32_t least = 99999;
    Fileinfo* pCandidate = nullptr;
    for (auto it = mSelectionStart; it != mFileList.end(); ++it) {
        Fileinfo& entry = **it;
        if (!selectable(entry)) {
            continue;
        }
        const int32_t use = getDiskUse(entry.disk);
        if (use == 0) {
            return &entry;
        }
        if (use < least) {
            pCandidate = &entry;
            least = use;
        }
        if (!mSelectionDisksKnown) {
            continue;
        }
        bool better = false;
        for (DiskUse& disk : disks) {
            disk.seen = disk.seen || disk.number == entry.disk;
            if (!disk.seen && (disk.use == 0 || disk.use < least)) {
                const auto left = mSelectableOnDisk.find(disk.number);
                better = better || (left != mSelectableOnDisk.end() && left->second > 0);
            }
        }
        if (!better) {
            return pCandidate;
        }
    }
    return pCandidate;
}

int32_t QEL_Para::getnextbackupfiles(std::vector<Fileinfo>& items, const QEL_WString& server,
                                     const QEL_WString& mgmtClass, int32_t session, int32_t stream)
{
    const int32_t streamNumber = stream == -1 ? mStreamIndex : stream;
    items.clear();
    const int32_t factor = getMultiplexingFactor();
    for (int32_t i = 0; i < factor; ++i) {
        Fileinfo* pFile = nullptr;
        if (Parameter.bi_caller == BRARCHIVE) {
            const int32_t copy = getCopyNumberFromMgmtReleased();
            if (copy != -1) {
                pFile = GetNextFileWithCopyNumber(copy);
                if (pFile == nullptr && Parameter.redologs > 1 && Parameter.sessions >= Parameter.redologs &&
                    mServerMode == HA_MODE) {
                    return 0;
                }
            }
            if (pFile == nullptr) {
                ResetServerAndMgmtReleased();
                pFile = GetNextFile();
            }
        } else {
            pFile = getNextFileOnLeastUsedDisk();
        }
        if (pFile == nullptr) {
            break;
        }
        incrementDiskUse(pFile->disk);
        pFile->state = Fileinfo::STORING;
        pFile->session = session;
        pFile->stream = streamNumber;
        mStreamEntries[streamNumber].push_back(pFile);
        noteHandedOut(*pFile);
        pFile->server = server;
        pFile->mgmtClass = mgmtClass;
        Fileinfo item;
        item.session = pFile->session;
        item.copy = pFile->copy;
        item.stream = pFile->stream;
        item.index = pFile->index;
        item.name = pFile->name;
        // The stream's entries are found again by name, id and copy.
        item.backupId = pFile->backupId;
        item.size = pFile->size;
        item.server = pFile->server;
        item.mgmtClass = pFile->mgmtClass;
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

int32_t QEL_Para::getFileParts(std::vector<Fileinfo>& items)
{
    items.clear();
    items.reserve(mFileList.size());
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        Fileinfo item;
        item.name = pEntry->name;
        item.backupId = pEntry->getBackupId();
        items.push_back(std::move(item));
    }
    return static_cast<int32_t>(items.size());
}

// ---- servers, classes and sessions -------------------------------------------------

QEL_WString QEL_Para::getnextMgmtclass(QEL_WString& name, Brevikserver& server, bool ignoreUseCount, int32_t copy)
{
    const bool anyCopy = !(Parameter.bi_caller == BRARCHIVE && Parameter.redologs > 1);
    name = Parameter.bi_caller == BRARCHIVE ? server.getnextArchiveMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy)
                                            : server.getnextBackupMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy);
    return name;
}

bool QEL_Para::getServerAndMgmtclass(QEL_WString& server, QEL_WString& mgmtClass, int32_t copy)
{
    if (!mServerReleased.isEmpty() && !mMgmtReleased.isEmpty()) {
        server = mServerReleased;
        mgmtClass = mMgmtReleased;
        if (Brevikserver* pServer = findBrevikserver(mServerReleased)) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
            if (Parameter.bi_caller < BRARCHIVE) {
                pServer->incrementBackupMgmtClassUse(mMgmtReleased);
            } else {
                pServer->incrementArchiveMgmtClassUse(mMgmtReleased);
            }
        }
        return true;
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool ignoreUseCount = pass == 1;
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(Parameter.bi_function)) {
                continue;
            }
            if (pServer->getSessionUseCount() < pServer->getSessionsCfg()) {
                QEL_WString name;
                if (!getnextMgmtclass(name, *pServer, ignoreUseCount, copy).isEmpty()) {
                    server = pServer->getBREVIKServername();
                    mgmtClass = name;
                    pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
                    return true;
                }
            }
            if (ignoreUseCount && mServerMode == HA_MODE) {
                return false;
            }
        }
    }
    return false;
}

QEL_WString QEL_Para::getnextBrevikserver(QEL_WString& name, int32_t exclusive, int32_t ignoreUsable)
{
    name = QEL_WString();
    try {
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (pServer->getSessionUseCount() >= pServer->getSessionsCfg()) {
                continue;
            }
            if (ignoreUsable != 1 && !pServer->usable(Parameter.bi_function)) {
                continue;
            }
            pServer->setSessionUseCount(exclusive == 1 ? pServer->getSessionsCfg() : pServer->getSessionUseCount() + 1);
            name = pServer->getBREVIKServername();
            break;
        }
    } catch (const QEL_Exception& exception) {
        QEL_CString text;
        QEL_TRACE(DRAVIK_MIN, "getnextBrevikserver: " << narrowText(exception.getMsgString(), text));
        name = QEL_WString();
    }
    return name;
}

int32_t QEL_Para::freeBrevikserver(const QEL_WString& server)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == server) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() - 1);
            mServerReleased = server;
            return pServer->getSessionUseCount();
        }
    }
    return -1;
}

int32_t QEL_Para::freeBrevikserver()
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        pServer->setSessionUseCount(0);
    }
    return -1;
}

int32_t QEL_Para::freeMgmtclass(const QEL_WString& server, const QEL_WString& mgmtClass)
{
    mMgmtReleased = mgmtClass;
    Brevikserver* pServer = findBrevikserver(server);
    if (pServer == nullptr) {
        return 0;
    }
    return Parameter.bi_caller == BRARCHIVE ? pServer->freeArchiveMgmtclass(mgmtClass)
                                            : pServer->freeBackupMgmtclass(mgmtClass);
}

void QEL_Para::ResetServerAndMgmtReleased()
{
    mServerReleased = QEL_WString();
    mMgmtReleased = QEL_WString();
}

int32_t QEL_Para::getCopyNumberFromMgmtReleased()
{
    if (mServerMode != HA_MODE || mServerReleased.isEmpty() || mMgmtReleased.isEmpty()) {
        return -1;
    }
    Brevikserver* pServer = findBrevikserver(mServerReleased);
    return pServer == nullptr ? -1 : pServer->getArchiveCopyNumber(mMgmtReleased);
}

void QEL_Para::markAllCopies(const QEL_WString& name, int32_t copy, int32_t stream, const QEL_WString& server,
                             const QEL_WString& mgmtClass)
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        if (selectable(*pEntry) && pEntry->copy == copy && pEntry->name == name) {
            pEntry->state = Fileinfo::STORING;
            pEntry->stream = stream;
            pEntry->server = server;
            pEntry->mgmtClass = mgmtClass;
            mStreamEntries[stream].push_back(pEntry.get());
            noteHandedOut(*pEntry);
        }
    }
}

bool QEL_Para::requestSessionForServer(const QEL_ServerInfo& serverInfo)
{
    if (mSessionsInUse >= Parameter.sessions) {
        return false;
    }
    Brevikserver* pServer = findBrevikserver(serverInfo.getServerName());
    if (pServer == nullptr || !pServer->usable(Parameter.bi_function) ||
        pServer->getSessionUseCount() >= pServer->getSessionsCfg()) {
        return false;
    }
    pServer->setSessionUseCount(pServer->getSessionUseCount() + 1);
    ++mSessionsInUse;
    return true;
}

void QEL_Para::releaseSessionForServer(const QEL_ServerInfo& serverInfo)
{
    const QEL_WString name = serverInfo.getServerName();
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == name && pServer->getSessionUseCount() > 0) {
            pServer->setSessionUseCount(pServer->getSessionUseCount() - 1);
            --mSessionsInUse;
        }
    }
}

// ---- profile checks ---------------------------------------------------------------

namespace {

int32_t availableClasses(const std::vector<MgmtClass>& classes)
{
    int32_t count = 0;
    for (const MgmtClass& mgmtClass : classes) {
        count += mgmtClass.getAvailable() ? 1 : 0;
    }
    return count;
}

}  // namespace

int32_t QEL_Para::checkSessions()
{
    ParaParameters& p = Parameter;
    if (p.sessions == -1 && (p.arch_sessions == -1 || p.back_sessions == -1 || p.rest_sessions == -1)) {
        QEL_TRACE(DRAVIK_MIN, "Parameter.sessions=" << p.sessions << " Parameter.control_sessions="
                                                    << p.control_sessions << " Parameter.arch_sessions="
                                                    << p.arch_sessions << " Parameter.back_sessions="
                                                    << p.back_sessions << " Parameter.rest_sessions="
                                                    << p.rest_sessions);
        error(messageText(QEL_MsgString(1202, "VQM1202E")), 2, true);
        return -1;
    }
    if (p.arch_sessions == -1) {
        p.arch_sessions = p.sessions;
    }
    if (p.back_sessions == -1) {
        p.back_sessions = p.sessions;
    }
    if (p.control_sessions == -1) {
        p.control_sessions = p.back_sessions;
    }
    if (p.rest_sessions == -1) {
        p.rest_sessions = p.sessions;
    }
    return 0;
}

int32_t QEL_Para::getSessionsForService()
{
    const ParaParameters& p = Parameter;
    int32_t sessions = p.sessions;
    if (p.bi_caller == 0 || p.bi_caller == BRBACKUP || p.bi_function == BACKUP) {
        sessions = p.back_sessions;
    }
    if (p.bi_caller == BRBACKUP && p.bi_request == REQUEST_OLD) {
        sessions = p.control_sessions;
    }
    if (p.bi_caller == BRARCHIVE) {
        return getBRArchiveSessions(p.arch_sessions);
    }
    if (p.bi_caller == BRRESTORE || p.bi_function == RESTORE) {
        sessions = p.rest_sessions;
    }
    if (sessions == -1) {
        sessions = p.back_sessions;
    }
    return sessions;
}

int32_t QEL_Para::getBRArchiveSessions(int32_t sessions)
{
    const int32_t copies = Parameter.redologs;
    if (Parameter.database_type == DB_SORMI) {
        if (copies > sessions) {
            error(messageText(QEL_MsgString(1203, "VQM1203E", copies, sessions)), 2, true);
            return -1;
        }
        return sessions;
    }
    const int32_t before = sessions;
    if (copies > 1 && copies < sessions) {
        sessions = copies * (sessions / copies);
    }
    QEL_TRACE(DRAVIK_MIN, "BRARCHIVE sessions " << before << " -> " << sessions);
    return sessions;
}

void QEL_Para::verifySessionsConfigForBackup(int32_t sessions)
{
    mAvailSessions = 0;
    mCfgSessions = 0;
    mRemainSessions = sessions;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const int32_t configured = pServer->getSessionsCfg();
        if (Parameter.bi_function != BACKUP) {
            pServer->setGrantedSessions(configured);
            mRemainSessions -= configured;
        } else if (pServer->usable(BACKUP, Parameter.bi_backup) && configured > 0) {
            const int32_t grant = std::max(0, std::min(mRemainSessions, configured));
            pServer->setGrantedSessions(grant);
            mRemainSessions -= grant;
            mAvailSessions += grant;
        } else {
            pServer->setGrantedSessions(0);
            pServer->setAvailable(false);
        }
        if (pServer->isUsableToday()) {
            mCfgSessions += configured;
        }
    }
    QEL_TRACE(DRAVIK_MIN, "mRemainSessions=" << mRemainSessions << " mAvailSessions=" << mAvailSessions
                                             << " mCfgSessions=" << mCfgSessions
                                             << " Parameter.redologs=" << Parameter.redologs);
}

bool QEL_Para::checkForRedoLogMgmtClasses()
{
    int32_t all = 0;
    int32_t active = 0;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const int32_t count = availableClasses(pServer->getArchiveMgmtClasses());
        all += pServer->isUsableToday() ? count : 0;
        active += pServer->usable(Parameter.bi_function) ? count : 0;
    }
    QEL_TRACE(DRAVIK_MIN, "archive classes all=" << all << " active=" << active << " redologs=" << Parameter.redologs
                                                 << " bi_function=" << Parameter.bi_function << " bi_caller="
                                                 << Parameter.bi_caller << " bi_backup=" << Parameter.bi_backup);
    const int32_t copies = Parameter.redologs;
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller == BRARCHIVE) {
        if (active < copies) {
            error(messageText(QEL_MsgString(1205, "VQM1205E", copies, copies)), 2, true);
            return false;
        }
    } else if (Parameter.bi_function != RESTORE && all < copies) {
        QEL_DefaultLog::warning(QEL_MsgString(1206, "VQM1206W", copies, copies));
    }
    return true;
}

int32_t QEL_Para::checkServerMode()
{
    const int32_t function = Parameter.bi_function;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        QEL_CString name;
        narrowText(pServer->getBREVIKServername(), name);
        const bool usable = pServer->usable(function);
        if (usable && pServer->getSessions() >= Parameter.sessions) {
            mServerMode = HA_MODE;
            QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' HA mode active.");
            break;
        }
        if (usable && pServer->getSessions() > 0) {
            mServerMode = HP_MODE;
            QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' HP mode active.");
            break;
        }
        QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' not available.");
    }
    int32_t archiveClasses = 0;
    int32_t backupClasses = 0;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->usable(function) && pServer->getSessions() > 0) {
            archiveClasses += availableClasses(pServer->getArchiveMgmtClasses());
            backupClasses += availableClasses(pServer->getBackupMgmtClasses());
        }
    }
    if (function == BACKUP && Parameter.bi_caller == BRARCHIVE) {
        if (archiveClasses == 0) {
            error(messageText(QEL_MsgString(1217, "VQM1217E")), 2, true);
            return -1;
        }
    } else if (backupClasses == 0) {
        error(messageText(QEL_MsgString(1216, "VQM1216E")), 2, true);
        return -1;
    }
    if (!checkForRedoLogMgmtClasses()) {
        return -1;
    }
    if (function != BACKUP && function != ARCHIVE) {
        return 0;
    }
    if (mServerMode == HA_MODE) {
        int16_t counter = 1;
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(function)) {
                continue;
            }
            std::vector<MgmtClass>& classes = pServer->getArchiveMgmtClasses();
            const size_t available = static_cast<size_t>(availableClasses(classes));
            for (size_t i = 0; i < available && i < classes.size(); ++i) {
                if (classes[i].getAvailable()) {
                    classes[i].copy = counter++;
                }
            }
        }
    } else if (Parameter.redologs >= 1) {
        int32_t next = 1;
        int32_t passes = 0;
        while (next <= Parameter.redologs && passes < 10000) {
            ++passes;
            for (const std::unique_ptr<Brevikserver>& pServer : servers) {
                if (next > Parameter.redologs || !pServer->usable(function)) {
                    continue;
                }
                std::vector<MgmtClass>& classes = pServer->getArchiveMgmtClasses();
                int32_t numbered = 0;
                for (const MgmtClass& mgmtClass : classes) {
                    numbered += mgmtClass.getCopy() > 0 ? 1 : 0;
                }
                const size_t available = static_cast<size_t>(availableClasses(classes));
                if (pServer->getSessions() <= numbered || available == 0) {
                    continue;
                }
                for (size_t i = 0; i < available && i < classes.size(); ++i) {
                    if (classes[i].getAvailable() && classes[i].getCopy() == 0) {
                        classes[i].copy = static_cast<int16_t>(next++);
                        break;
                    }
                }
            }
        }
        if (passes >= 10000 && next <= Parameter.redologs) {
            QEL_TRACE(DRAVIK_MIN, "Problem assign MGMT Classes ...");
        }
    }
    return 0;
}

void QEL_Para::traceServerConfig()
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        QEL_CString name;
        QEL_TRACE(DRAVIK_MIN, "Config for server " << narrowText(pServer->getBREVIKServername(), name) << " with "
                                                   << pServer->getSessions() << " sessions");
        for (const MgmtClass& mgmtClass : pServer->getBackupMgmtClasses()) {
            QEL_CString className;
            QEL_TRACE(DRAVIK_MIN, "BackMgmt Class " << narrowText(mgmtClass.getName(), className));
        }
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            QEL_CString className;
            QEL_TRACE(DRAVIK_MIN, "ArchMgmt Class " << narrowText(mgmtClass.getName(), className)
                                                    << " has copy number " << mgmtClass.getCopy());
        }
    }
}

int32_t QEL_Para::check_setup()
{
    if (checkSessions() != 0) {
        return -1;
    }
    const int32_t sessions = getSessionsForService();
    if (sessions == -1) {
        return -1;
    }
    Parameter.sessions = sessions;
    verifySessionsConfigForBackup(sessions);
    if (mRemainSessions > 0 && Parameter.bi_function == BACKUP) {
        error(messageText(QEL_MsgString(1203, "VQM1203E", sessions, sessions - mRemainSessions)), 2, true);
        return -1;
    }
    if (checkServerMode() != 0) {
        return -1;
    }
    traceServerConfig();
    if (Parameter.database_type == DB_HANA && Parameter.bi_backup == ARCHIVE_BACKUP &&
        Parameter.redologs > mAvailSessions) {
        const int32_t copies = Parameter.redologs;
        QEL_DefaultLog::error(
            QEL_MsgString(7062, "REDO_LOG_COPY_SESSION_MISSING", copies, copies, copies, mAvailSessions));
        return -1;
    }
    if (Parameter.bi_function != BACKUP || (mFakeMode.isEnabled() && mFakeMode.isZarnDoNothing())) {
        Parameter.buffcopy = QEL_WString(u"SIMPLE");
    }
    if (Parameter.buffcopy == QEL_WString(u"SIMPLE")) {
        return 0;
    }
    const int32_t factor = getMultiplexingFactor();
    if (Parameter.buffcount == 0 || static_cast<uint32_t>(Parameter.buffcount) < static_cast<uint32_t>(factor)) {
        Parameter.buffcount = factor * 4;
    }
    QEL_TRACE(DRAVIK_MIN, "Parameter.buffcount=" << Parameter.buffcount);
    if (Parameter.buffsize <= kMaxPreventBufferSize) {
        return 0;
    }
    if (Parameter.buffcopy == QEL_WString(u"PREVENT")) {
        QEL_DefaultLog::log(QEL_MsgString(1229, "VQM1229E", QEL_System::formatBytes(Parameter.buffsize).data(),
                                          QEL_System::formatBytes(kMaxPreventBufferSize).data()));
        send_stop_msg(2);
        return -1;
    }
    Parameter.buffcopy = QEL_WString(u"SIMPLE");
    QEL_TRACE(DRAVIK_MIN, "buffer too large for BUFFCOPY mode PREVENT - auto fall back to SIMPLE");
    return 0;
}

// ---- server set-up and probing ---------------------------------------------------

namespace {

// A path that exists and is not a directory; other failures than "does not
// exist" raise.
bool isRegularFile(const QEL_WString& path)
{
    return !path.isEmpty() && QEL_File::exists(path.toAscii(), 1);
}

QEL_WString withFakeSuffix(const QEL_WString& path)
{
    QEL_WString fake(path);
    fake.append(u".fake");
    return fake;
}

}  // namespace

int32_t QEL_Para::parse(QEL_TrevleProfile& profile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "parse");
    try {
        // Only a password run may find no server-entry file yet.
        std::unique_ptr<QEL_PasswordRunProfile> pPasswordRun;
        if (Parameter.bi_function == PASSWORD) {
            pPasswordRun = std::make_unique<QEL_PasswordRunProfile>(profile);
        }
        QEL_TrevleProfile& source = pPasswordRun ? *pPasswordRun : profile;
        updateParameters(source, Parameter);
        if (Parameter.bi_backup == FULL) {
            mFullBackupId = Parameter.bid.toAscii();
            QEL_TRACE(DRAVIK_MIN, "mFullBackupId.data()=" << mFullBackupId.data());
        }
        for (QEL_TrevleServerProfile* pSection : source.serverProfiles()) {
            auto pServer = std::make_unique<Brevikserver>();
            pSection->updateParameters(*pServer);
            QEL_TRACE(DRAVIK_MIN, "configuring server " << pServer->getBREVIKServername().toAscii().data());
            addBrevikserver(std::move(pServer));
        }
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
        error(QEL_WString(QEL_MsgString(1001, "VQM1001E", Parameter.profile.toAscii().data())), 2, true);
        return 2;
    }
    mProfile = profile.clone();
    mParsed = true;

    // The client's files from here on are used with the client's rights.
    const QEL_PlatformFileIdentity& client = getClientIdentity();
    if (mFakeMode.isEnabled()) {
        // A path the client cannot reach raises, as any other failure than
        // "does not exist" does.
        try {
            const QEL_ClientFileScope asClient(client, Parameter.compr_info.toAscii());
            if (Parameter.compr_info_given && isRegularFile(Parameter.compr_info)) {
                const QEL_WString fake = withFakeSuffix(Parameter.compr_info);
                if (!isRegularFile(fake)) {
                    QEL_File::copyFile(Parameter.compr_info.toAscii(), fake.toAscii());
                }
                Parameter.compr_info = fake;
            }
            for (QEL_WString* pProgram : {&Parameter.frontend, &Parameter.backend}) {
                if (isRegularFile(*pProgram)) {
                    const QEL_WString fake = withFakeSuffix(*pProgram);
                    *pProgram = isRegularFile(fake) ? fake : QEL_WString();
                }
            }
        } catch (const QEL_Exception& exception) {
            mParsed = false;
            error(QEL_WString(exception.getMessage()), 2, true);
            return -1;
        }
        // A simulated run never deletes versions.
        Parameter.max_versions = 0;
    }
    QEL_TRACE(DRAVIK_MIN, "Parameter.num_servers=" << servers.size());
    completeRunSettings();

    try {
        const QEL_CString fcsFile = Parameter.fcs_file.toAscii();
        const QEL_ClientFileScope asClient(client, fcsFile);
        if (!fcsFile.isEmpty() && !isRegularFile(Parameter.fcs_file)) {
            error(QEL_WString(QEL_MsgString(7318, "VQM7318E", fcsFile.data())), 2, true);
            return -1;
        }
    } catch (const QEL_Exception& exception) {
        error(QEL_WString(exception.getMessage()), 2, true);
        return -1;
    }
    try {
        const QEL_CString path = Parameter.config_file.toAscii();
        QEL_OnlyPointer<QEL_VqmFile> pFile;
        {
            const QEL_ClientFileScope asClient(client, path);
            pFile = Parameter.bi_function == PASSWORD ? QEL_PasswordRunFile::load(path)
                                                      : QEL_VqmFile::loadVqmfile(path);
        }
        const QEL_List<QEL_VqmFile::ServerEntry>& entries = pFile->getEntries();
        for (int32_t i = 0; i < entries.size(); ++i) {
            setServerPassword(entries.get(i).getName(), entries.get(i).getValue());
        }
    } catch (const QEL_Exception& exception) {
        mParsed = false;
        error(QEL_WString(exception.getMessage()), 2, true);
        return -1;
    }
    return 0;
}

void QEL_Para::setServerPassword(const QEL_WString& server, const QEL_WString& password)
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->getBREVIKServername() == server) {
            pServer->setPassword(password);
        }
    }
}

bool QEL_Para::probeServerAndMgmtClass(Brevikserver& server, const QEL_WString& brviConfig)
{
    return QEL_ServerProbe::probe(server, brviConfig);
}

int32_t QEL_Para::brevik_init()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "brevik_init()");
    setupBrv();
    // The API use is given back however the probes end.
    struct BrvUse {
        QEL_Para& planner;
        ~BrvUse() { planner.cleanupBrv(); }
    } use{*this};
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const QEL_WString name = pServer->getBREVIKServername();
        QEL_TRACE(DRAVIK_MIN, "checking server " << name.toAscii().data());
        try {
            // The option file and what it names are the client's.
            const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
            if (probeServerAndMgmtClass(*pServer, brvi_config)) {
                ++mNumAvailServers;
                QEL_TRACE(DRAVIK_MIN, "server is ok");
            }
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(QEL_MsgString(1214, "VQM1214E", name.toAscii().data(),
                                                exception.getMessage().getText().toAscii().data()));
        }
        QEL_TRACE(DRAVIK_MIN, "setting available servers to " << mNumAvailServers);
    }
    if (mNumAvailServers > 0) {
        return 0;
    }
    QEL_DefaultLog::error(QEL_MsgString(1201, "VQM1201E"));
    send_stop_msg(2);
    QEL_TRACE(DRAVIK_MIN, "akt_servers=" << 0);
    return -1;
}

void QEL_Para::registerZarnSessions(QEL_ZarnSessionRegistry& controller)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "registerZarnSessions");
    const int32_t function = Parameter.bi_function;
    const auto addServers = [&](const std::function<void(Brevikserver&)>& andThen) {
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(function) || pServer->getSessions() <= 0) {
                continue;
            }
            QEL_TRACE(DRAVIK_MIN, "add server " << pServer->getBREVIKServername().toAscii().data());
            controller.addZarnServer(pServer->getBREVIKServername(), pServer->getNodeName(), pServer->getPassword(),
                                     QEL_ServerProbe::sessionOptions(*pServer));
            andThen(*pServer);
        }
    };
    if (Parameter.bi_caller == BRARCHIVE) {
        QEL_TRACE(DRAVIK_MIN, "for archive w/ " << Parameter.sessions << " sessions");
        addServers([](Brevikserver&) {});
        const int32_t copies = Parameter.redologs;
        const int32_t channels = copies > 0 ? Parameter.sessions / copies : 0;
        QEL_TRACE(DRAVIK_MIN, "channels=" << channels);
        int32_t added = 0;
        for (int32_t channel = 1; channel <= channels; ++channel) {
            QEL_TRACE(DRAVIK_MIN, "cur_channel=" << channel);
            for (int32_t copy = 1; copy <= copies; ++copy) {
                added += addArchiveSessionForCopyNr(function == ARCHIVE ? copy : 0, controller) ? 1 : 0;
            }
        }
        if (added == 0) {
            throw QEL_Exception(__FILE__, __LINE__);
        }
        return;
    }
    QEL_TRACE(DRAVIK_MIN, "for backup");
    addServers([&](Brevikserver& server) {
        for (int32_t session = 0; session < server.getSessions(); ++session) {
            QEL_WString name = server.getnextBackupMgmtclass(0, 0, true);
            if (name.isEmpty()) {
                name = server.getnextBackupMgmtclass(1, 0, true);
            }
            MgmtClass* pClass = name.isEmpty() ? nullptr : server.findBackupMgmtClass(name);
            if (pClass != nullptr) {
                controller.addZarnSession(server, *pClass, 0, mSessionCounter++);
            }
        }
    });
}

bool QEL_Para::addArchiveSession(bool ignoreUseCount, int32_t copy, QEL_ZarnSessionRegistry& controller)
{
    const bool anyCopy = !(Parameter.bi_caller == BRARCHIVE && Parameter.redologs > 1);
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (!pServer->usable(Parameter.bi_function) || pServer->getSessions() <= 0) {
            continue;
        }
        for (int32_t ask = 0; ask < pServer->getSessions(); ++ask) {
            const QEL_WString name = pServer->getnextArchiveMgmtclass(ignoreUseCount ? 1 : 0, copy, anyCopy);
            if (name.isEmpty()) {
                continue;
            }
            MgmtClass* pClass = pServer->findArchiveMgmtClass(name);
            if (pClass == nullptr) {
                continue;
            }
            controller.addZarnSession(*pServer, *pClass, 1, mSessionCounter++);
            return true;
        }
    }
    return false;
}

bool QEL_Para::addArchiveSessionForCopyNr(int32_t copy, QEL_ZarnSessionRegistry& controller)
{
    return addArchiveSession(false, copy, controller) || addArchiveSession(true, copy, controller);
}

void QEL_Para::savevqmfile(int32_t error)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "savevqmfile()");
    QEL_TRACE(DRAVIK_MIN, "(error)=" << error);
    if (error != 0 || Parameter.bi_function != PASSWORD) {
        QEL_TRACE(DRAVIK_MIN, "not saving configfile");
        return;
    }
    const QEL_CString path = Parameter.config_file.toAscii();
    try {
        const QEL_ClientFileScope asClient(getClientIdentity(), path);
        // One lock from reading to writing, so that no other writer's
        // entries are lost in between.
        QEL_VqmFile::Lock lock(path);
        QEL_OnlyPointer<QEL_VqmFile> pFile = QEL_PasswordRunFile::load(path);
        QEL_TRACE(DRAVIK_MIN, "starting to write " << servers.size() << " servers");
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            const QEL_WString name = pServer->getBREVIKServername();
            QEL_TRACE(DRAVIK_MIN, "(QEL_CSTR(server->getBREVIKServername()))=" << name.toAscii().data());
            pFile->updatePassword(name.toAscii(), pServer->getPassword().toAscii());
        }
        QEL_PasswordRunFile::save(*pFile, path);
    } catch (const QEL_Exception& exception) {
        // The new passwords are not stored: the run must not end as a
        // success.
        this->error(QEL_WString(exception.getMessage()), 2, false);
        mRc = 2;
    }
}

// ---- compressed-file information ---------------------------------------------------------------------

void QEL_Para::loadCompressedFileInfo()
{
    {
        QEL_MutexLock lock(&getPlannerMutex());
        ComprFileInfo::List records;
        try {
            const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.compr_info.toAscii());
            records = ComprFileInfo::readCompressionInfoFile(Parameter.compr_info);
        } catch (const QEL_Exception& exception) {
            QEL_DefaultLog::error(exception.getMessage());
        }
        for (std::unique_ptr<ComprFileInfo>& pRecord : records) {
            mComprFileList.push_back(std::move(pRecord));
        }
    }
    // The last record of a name wins, as a walk over all records would have it.
    std::unordered_map<QEL_WString, const ComprFileInfo*, NameHash> byName;
    for (const std::unique_ptr<ComprFileInfo>& pRecord : mComprFileList) {
        byName[QEL_WString(pRecord->getName())] = pRecord.get();
    }
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        const auto found = byName.find(pEntry->name);
        if (found != byName.end()) {
            pEntry->compressedSize = found->second->compressedSize;
            QEL_CString name;
            QEL_TRACE(DRAVIK_MAX, "filesize compressed for " << narrowText(pEntry->name, name) << " updated!");
        }
    }
}

void QEL_Para::sortfiles()
{
    // Inserting each entry before the first one whose compressed size is not
    // larger orders the list largest first and reverses entries of equal
    // size; a stable sort of the reversed list gives that order in n log n.
    mFileList.reverse();
    mFileList.sort([](const std::unique_ptr<Fileinfo>& pLeft, const std::unique_ptr<Fileinfo>& pRight) {
        return pLeft->compressedSize > pRight->compressedSize;
    });
    // The list is no longer in size order: what positions by size is void.
    mFirstOfSize.clear();
    // So is where the walk for the next file starts.
    mSelectionStartValid = false;
}

void QEL_Para::saveCompressedFileInfo()
{
    if (mComprFileList.empty()) {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            addComprFileRecord(*pEntry);
        }
    } else {
        std::unordered_map<QEL_WString, std::vector<ComprFileInfo*>, NameHash> byName;
        for (const std::unique_ptr<ComprFileInfo>& pRecord : mComprFileList) {
            byName[QEL_WString(pRecord->getName())].push_back(pRecord.get());
        }
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            const auto found = byName.find(pEntry->name);
            if (found == byName.end()) {
                if (ComprFileInfo* pAdded = addComprFileRecord(*pEntry)) {
                    byName[pEntry->name].push_back(pAdded);
                }
                continue;
            }
            for (ComprFileInfo* pRecord : found->second) {
                pRecord->size = static_cast<double>(pEntry->size);
                pRecord->compressedSize = pEntry->compressedSize;
            }
        }
    }
    QEL_MutexLock lock(&getPlannerMutex());
    try {
        const QEL_ClientFileScope asClient(getClientIdentity(), Parameter.compr_info.toAscii());
        ComprFileInfo::writeCompressedFileInfo(Parameter.compr_info, mComprFileList);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
    }
}

ComprFileInfo* QEL_Para::addComprFileRecord(const Fileinfo& entry)
{
    auto pRecord = std::make_unique<ComprFileInfo>();
    const QEL_CString name = entry.name.toAscii();
    if (!pRecord->setName(name)) {
        // The name field holds 256 characters; a longer name is left out
        // rather than cut into the name of another file.
        QEL_TRACE(DRAVIK_MIN, "file name too long for the compressed-file information, left out: " << name.data());
        return nullptr;
    }
    pRecord->size = static_cast<double>(entry.size);
    pRecord->compressedSize = entry.compressedSize;
    QEL_TRACE(DRAVIK_MAX, " file added to comprfiles list");
    QEL_TRACE(DRAVIK_MAX, "filename:" << name.data() << "\tsize: " << pRecord->size
                                      << "\tcompressed size: " << pRecord->compressedSize);
    mComprFileList.push_back(std::move(pRecord));
    return mComprFileList.back().get();
}

// ---- performance records -------------------------------------------------------------------------------

bool QEL_Para::isMonitorEnabled()
{
    return !Monitor_Host.isEmpty() && Monitor_Port != 0;
}

int64_t QEL_Para::currentTime() const
{
    return QEL_Time().getTime();
}

int32_t QEL_Para::init_perf_mon_socket(int32_t sessions, int32_t multiplexing)
{
    QEL_TRACE(DRAVIK_MIN, "init_perf_mon_socket(sessions=" << sessions << ", mux=" << multiplexing << ")");
    QEL_TRACE(DRAVIK_MIN, "Monitor_Host.data()=" << Monitor_Host.data());
    QEL_TRACE(DRAVIK_MIN, "Monitor_Port=" << Monitor_Port);
    const int32_t enabled = isMonitorEnabled() ? 1 : 0;
    mPerfMon.close();
    if (Monitor_Host.isEmpty() || Monitor_Port == 0) {
        QEL_TRACE(DRAVIK_MIN, "No valid tools host and port specified.");
        if (!Monitor_Host.isEmpty()) {
            QEL_DefaultLog::warning(QEL_MsgString(1224, "VQM1224W"));
        }
        return enabled;
    }
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal;
    try {
        if (Monitor_Port < 0 || Monitor_Port > 65535) {
            throw QEL_IllegalParameterException("Monitor_Port", std::to_string(Monitor_Port).c_str(), __FILE__,
                                                __LINE__);
        }
        QEL_ClientSocketFactory factory;
        QEL_CountedPointer<QEL_Portal> pcSocket =
            factory.mConnect(static_cast<uint16_t>(Monitor_Port), Monitor_Host, getPerfMessageInterval());
        if (pcSocket.get() != nullptr) {
            // Sessions or a factor not (yet) set count as one, so the buffer
            // always holds a record or two.
            const uint64_t bufferSize = uint64_t(std::max(1, sessions)) * uint64_t(std::max(1, multiplexing)) * 200;
            pcPortal = new QEL_BufferedPortal(pcSocket, bufferSize,
                                              std::make_unique<QEL_BufferedPortal::DestructionWithTimedFlush>(
                                                  uint64_t(getPerfMessageInterval()), QEL_MsgString(1223, "VQM1223W")));
        }
    } catch (const QEL_Exception& exception) {
        QEL_CString text;
        QEL_TRACE(DRAVIK_MIN, narrowText(exception.getMsgString(), text) << "\n ignored.");
    } catch (...) {
        QEL_TRACE(DRAVIK_MIN, "caught exception (...); ignored.");
    }
    if (pcPortal.get() == nullptr) {
        QEL_DefaultLog::warning(QEL_MsgString(1224, "VQM1224W"));
        return enabled;
    }
    mPerfMon.open(pcPortal);
    QEL_TRACE(DRAVIK_MIN, "Socket connected");
    return 0;
}

QEL_CountedPointer<QEL_Portal> QEL_Para::getPerfMonSocket()
{
    return QEL_CountedPointer<QEL_Portal>(mPerfMon.getPortal().get());
}

bool QEL_Para::isPerfClosed()
{
    QEL_MutexLock lock(&mPerfMon.getMutex());
    return mPerfClosed;
}

QEL_PerfRecord::Stat QEL_Para::statFields() const
{
    QEL_PerfRecord::Stat fields;
    const int32_t function = Parameter.bi_function;
    QEL_CString mode;
    if (!mFakeMode.isEnabled()) {
        if (function == BACKUP || function == ARCHIVE) {
            mode = "backup";
        } else if (function == RESTORE || function == RETRIEVE) {
            mode = "restore";
        } else {
            throw QEL_IllegalParameterException("unknown function", "backup/restore", __FILE__, __LINE__);
        }
    } else {
        mode = function == BACKUP ? "backup" : function == RESTORE ? "restore" : "";
        const bool zarn = mFakeMode.isZarnDoNothing();
        const bool disk = mFakeMode.isDiskDoNothing();
        QEL_TRACE(DRAVIK_MAX, "getFakeModus().isZarnDoNothing()=" << zarn);
        QEL_TRACE(DRAVIK_MAX, "getFakeModus().isDiskDoNothing()=" << disk);
        mode.append(zarn && disk ? "_DO_NOTHING" : zarn ? "_ZARN_DO_NOTHING" : disk ? "_DISK_DO_NOTHING"
                                                                                    : "_PROD_SIMULATION");
        QEL_TRACE(DRAVIK_MAX, "mode.data()=" << mode.data());
    }
    fields.sid = Parameter.sid;
    fields.mode = mode;
    fields.application = Parameter.application;
    fields.pBackupKind = Parameter.bi_backup == FULL             ? "full"
                         : Parameter.bi_backup == PARTIAL        ? "partial"
                         : Parameter.bi_backup == ARCHIVE_BACKUP ? "archive"
                                                                 : "other";
    fields.pOnline =
        Parameter.type == QEL_WString(u"file_online") || Parameter.bi_type == QEL_WString(u"ONLINE") ? "online"
                                                                                                    : "other";
    fields.pRequest = Parameter.bi_request == REQUEST_NEW ? "data" : Parameter.bi_request == REQUEST_OLD ? "control"
                                                                                                        : "other";
    fields.bid = Parameter.bid;
    fields.startTime = mStartTime;
    fields.compression = getCompression() != 0;
    fields.totalSize = mTotalSize;
    fields.sessions = getSessions();
    fields.multiplexing = getMultiplexingFactor();
    fields.numFiles = Parameter.database_type == DB_SORMI ? -1 : mNumFiles;
    if (Parameter.database_type != DB_SORMI) {
        if (function == BACKUP) {
            for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
                fields.files.push_back({pEntry->name, static_cast<double>(pEntry->size)});
            }
        } else if (function == RESTORE) {
            for (const std::unique_ptr<Fileinfo>& pEntry : mRestoreList) {
                if (pEntry->state == Fileinfo::TO_RESTORE) {
                    fields.files.push_back({pEntry->name, static_cast<double>(pEntry->size)});
                }
            }
        }
    }
    fields.profile = Parameter.profile;
    fields.simulation = mFakeMode.isEnabled();
    fields.diskValue = static_cast<uint32_t>(mFakeMode.getDiskThroughput());
    fields.serverValue = static_cast<uint32_t>(mFakeMode.getServerThroughput());
    fields.networkValue = static_cast<uint32_t>(mFakeMode.getNetworkThroughput());
    return fields;
}

int32_t QEL_Para::send_perf_stat()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_stat()");
    return mPerfMon.send("sending stat info", [this] { return QEL_PerfRecord::stat(statFields()); },
                         uint64_t(getPerfMessageInterval()), true);
}

int32_t QEL_Para::send_perf_agentinfostart(int32_t session, const QEL_WString& name, const Fileinfo* pEntries,
                                           int32_t count)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agentinfostart()");
    return mPerfMon.send(
        "sending agentinfo (start) info.",
        [&] {
            std::vector<int32_t> indexes;
            for (int32_t i = 0; i < count; ++i) {
                indexes.push_back(pEntries[i].index);
            }
            return QEL_PerfRecord::agentinfoStart(session, currentTime() - mStartTime, name, indexes);
        },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::send_perf_agentinfostop(int32_t session)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agentinfostop()");
    return mPerfMon.send(
        "sending agentinfo (stop) info.", [session] { return QEL_PerfRecord::agentinfoStop(session); },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::perfIndexOf(const QEL_WString& name, int32_t copy)
{
    if (Parameter.bi_function == BACKUP) {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            if (pEntry->copy == copy && pEntry->name == name) {
                return pEntry->index;
            }
        }
    } else if (Parameter.bi_function == RESTORE) {
        const FileinfoCache& cache = fileinfoCacheIterator();
        const auto found = cache.find(name);
        if (found != cache.end()) {
            return found->second->index;
        }
    }
    return -1;
}

int32_t QEL_Para::send_perf_agent(int32_t session, const QEL_PerformanceMessage::Head& sample, int32_t copy,
                                  uint64_t first, uint64_t second, uint64_t third)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agent()");
    return mPerfMon.send(
        "sending file info.",
        [&] {
            const int32_t index = perfIndexOf(sample.mName, copy);
            const double seconds = sample.mTime - static_cast<double>(mStartTime);
            std::string records = QEL_PerfRecord::file(session, seconds, index, sample.mBytesProcessed,
                                                       sample.mBytesCompressed, first, third, second);
            if (sample.mState == 2 || sample.mState == 3) {
                // Written with its sample, so no other record comes between.
                QEL_TRACE(DRAVIK_MIN, "sending final file packet");
                records += QEL_PerfRecord::fileEnd(session, seconds, index);
            }
            return records;
        },
        uint64_t(getPerfMessageInterval()));
}

int64_t QEL_Para::remainingSeconds(int64_t elapsed) const
{
    if (mBytesSent == 0) {
        return -1;
    }
    const double estimate = std::trunc((mTotalSize - mBytesAtLastPerf) * static_cast<double>(elapsed) / mBytesSent);
    if (!(estimate < 2592000.0)) {
        return -1;
    }
    return static_cast<int64_t>(estimate);
}

int32_t QEL_Para::send_perf_dyn()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_dyn()");
    return mPerfMon.send(
        "sending dyn info.",
        [this] {
            const int32_t function = Parameter.bi_function;
            if (function != BACKUP && function != RESTORE) {
                return QEL_PerfRecord::dynWithoutCounts();
            }
            const FileList& list = function == BACKUP ? mFileList : mRestoreList;
            const int32_t savedState = function == BACKUP ? Fileinfo::SAVED : Fileinfo::RESTORED;
            int32_t saved = 0;
            std::vector<int32_t> newlySaved;
            for (const std::unique_ptr<Fileinfo>& pEntry : list) {
                if (pEntry->state != savedState) {
                    continue;
                }
                ++saved;
                if (!pEntry->reported) {
                    pEntry->reported = true;
                    newlySaved.push_back(pEntry->index);
                    QEL_TRACE(DRAVIK_MAX, "dyn: saved file id = " << pEntry->index);
                }
            }
            const int64_t remaining = remainingSeconds(currentTime() - mStartTime);
            QEL_TRACE(DRAVIK_MAX, "dyn: saved files = " << saved);
            QEL_TRACE(DRAVIK_MAX, "getBytesTransferd()=" << mBytesSent);
            QEL_TRACE(DRAVIK_MAX, "dyn: saved amount = " << mBytesSent);
            QEL_TRACE(DRAVIK_MAX, "dyn: remaining time = " << remaining);
            return QEL_PerfRecord::dyn(saved, mBytesSent, remaining, newlySaved);
        },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::send_perf_info(int32_t session, const QEL_WString& text)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_info()");
    return mPerfMon.send(
        "sending info2 info.",
        [&] { return QEL_PerfRecord::info(session, QEL_System::formatTime(currentTime(), "%H:%M:%S", 1025), text); },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::send_perf_fin()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_fin()");
    const int32_t result = mPerfMon.send(
        "sending fin info.", [this] { return QEL_PerfRecord::fin(currentTime() - mStartTime, mRc); },
        uint64_t(getPerfMessageInterval()));
    mPerfMon.close();
    QEL_MutexLock lock(&mPerfMon.getMutex());
    mPerfClosed = true;
    return result;
}
