#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/profiles/paraparameters.h"
#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-profile.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "dravik/acceptor/qel-defaulttraceobject.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/planner/comprfileinfo.h"
#include "dravik/planner/diskinfo.h"
#include "dravik/planner/fileinfo.h"
#include "dravik/planner/qel-nameindex.h"
#include "dravik/planner/qel-perfmonconnection.h"
#include "dravik/planner/qel-perfrecord.h"
#include "dravik/planner/qel-readaccess.h"
#include "dravik/planner/qel-versiondeletelog.h"
#include "dravik/planner/sortfile.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class QEL_InitMessage;
class QEL_MsgString;
class QEL_TrevleProfile;
class QEL_ZarnSessionRegistry;

// The planner of one operation: the client's call parameters, the profile's
// parameters (Parameter), the storage servers, the file, restore, disk and
// sort-file lists, and the counters of the run. This class is the planner of
// a library client; Para, the planner of a backup-interface run, adds the
// connection back to the client.
//
// Every planner is entered in the process-wide list of running planners
// while it lives, and holds a share of the busy object, which keeps the
// registry value "Busy" at 1 while any planner exists.
//
// Threading: a planner is built and used on the service thread of the
// connection (or library service) that drives its operation; its own data
// takes no lock. The list of running planners and the busy object are
// guarded by the planner mutex, which is the trace object's instance lock
// (QEL_DefaultTraceObject::getInstanceLock): one process-wide lock serves
// both, so the trace object and the planner list never nest two locks. The
// storage-manager API's use count has a mutex of its own. The performance
// records are sent from the connection and restore threads of a run: their
// connection (mPerfMon) has its own mutex, under which each record is built
// and written whole and which guards mPerfClosed; it never nests with the
// planner mutex.
//
// The member functions live in one file per concern: qel-para.cpp (the
// object, its parameters and run settings, the trace and the API's use
// count), -inputlists (the list readers), -filelists (file entries and
// lists), -disks (disks and the sort file), -fileselection (files for the
// streams), -servers (servers, classes and sessions), -filestates (file
// states and the return code), -profilechecks, -serversetup (set-up and
// probing), -comprfileinfo, -hanarun (the SAP HANA run counter),
// -versiondeletes and -perfrecords.
class QEL_Para : public QEL_ConcurrentObject {
public:
    // Function, caller, backup kind, request and database codes (0: not
    // given or not known).
    enum TrevleFunction : int32_t {
        FUNCTION_NONE = 0,
        BACKUP = 1,
        RESTORE = 2,
        INQUIRE = 3,
        INQUIRE_DETAIL = 4,
        DELETE = 5,
        PASSWORD = 6,
        ARCHIVE = 7,
        RETRIEVE = 8
    };
    static constexpr int32_t BRBACKUP = 1;
    static constexpr int32_t BRARCHIVE = 2;
    static constexpr int32_t BRRESTORE = 3;
    static constexpr int32_t FULL = 1;
    static constexpr int32_t PARTIAL = 2;
    static constexpr int32_t ARCHIVE_BACKUP = 3;
    static constexpr int32_t REQUEST_NEW = 1;
    static constexpr int32_t REQUEST_OLD = 2;
    static constexpr int32_t DB_TREVLE = 1;
    static constexpr int32_t DB_SORMI = 2;
    static constexpr int32_t DB_HANA = 3;
    static constexpr int32_t HA_MODE = 0;
    static constexpr int32_t HP_MODE = 1;

    // The registry key of the daemon's parameters, which holds "Busy".
    static constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\Dravik\\Parameters";

    // While it lives, "Busy" is 1. The 1 is written on a thread of its own,
    // beside the planner's start: a value-file write syncs the file and its
    // directory, which on a busy disk costs the client's first answer tens
    // of milliseconds. The 0 is written only after the 1. Failures of the
    // registry are traced only.
    //
    // Threading: waitUntilMarked may be called on any thread, by several at
    // once; the destructor waits for the 1 before it writes the 0.
    class QEL_BusyObject : public QEL_ConcurrentObject {
    public:
        QEL_BusyObject();
        ~QEL_BusyObject() override;
        QEL_BusyObject(const QEL_BusyObject&) = delete;
        QEL_BusyObject& operator=(const QEL_BusyObject&) = delete;

        // Returns once the 1 is written, or its write has failed.
        void waitUntilMarked() const;

    private:
        std::shared_future<void> mMarked;
    };

    explicit QEL_Para(const QEL_WString& profilePath);
    ~QEL_Para() override;
    QEL_Para(const QEL_Para&) = delete;
    QEL_Para& operator=(const QEL_Para&) = delete;

    // Returns once the "Busy" 1 of this planner's start is written (or its
    // write failed): the init handler calls it before it answers with the
    // configuration, so that a run the client hears of is marked.
    void waitUntilMarkedBusy() const;

    // ---- errors and stop --------------------------------------------------
    // Clears mOk and logs the text as a message without id.
    virtual void error(const QEL_WString& text, int32_t rc, bool stop);
    virtual void error(const QEL_CString& text, int32_t rc, bool stop);
    virtual void send_stop_msg(int32_t rc);

    // ---- word setters (exact case) ----------------------------------------
    void set_bi_backup(const QEL_CString& word);
    void set_bi_caller(const QEL_CString& word);
    void set_bi_function(const QEL_CString& word);
    void set_bi_request(const QEL_CString& word);
    void setDatabaseType(const QEL_CString& kind, const QEL_WString& applicationName);
    static int32_t functionCode(const QEL_CString& word);
    static int32_t callerCode(const QEL_CString& word);
    static int32_t backupCode(const QEL_CString& word);
    static int32_t requestCode(const QEL_CString& word);
    static int32_t databaseCode(const QEL_CString& word);

    // File names of one list share long prefixes and differ in their last
    // few characters, where the 28-bit ELF hash of QEL_WString collides
    // often; the standard hash over all characters spreads them.
    struct NameHash {
        size_t operator()(const QEL_WString& name) const { return std::hash<std::u16string_view>()(name.view()); }
    };

    // ---- plain setters and getters ------------------------------------------
    // Under the planner mutex: other threads read them (getIdentity).
    void set_sid(const QEL_WString& sid);
    void set_type(const QEL_WString& type) { Parameter.type = type; }
    void set_input_file(const QEL_WString& path) { Parameter.input_file = path; }
    void set_input_text(const QEL_CString& text) { Parameter.input_text = text; }
    void set_bi_run(const QEL_CString& run) { Parameter.bi_run = run; }
    void set_bi_type(const QEL_WString& type) { Parameter.bi_type = type; }
    void set_bi_mode(const QEL_WString& mode) { Parameter.bi_mode = mode; }
    void setClientDir(const QEL_WString& directory) { mClientDir = directory; }
    void set_brvi_dir(const QEL_WString& path) { brvi_dir = path; }
    void set_brvi_config(const QEL_WString& path) { brvi_config = path; }
    void set_brvi_log(const QEL_WString& path) { brvi_log = path; }
    void setCallerValues(int32_t value1, int32_t value2, int32_t value3);
    void set_node(const QEL_WString& node) { Parameter.node = node; }
    void setFakeMode(const QEL_FakeMode& fakeMode) { mFakeMode.copySettings(fakeMode); }
    // The words every client's init message gives its planner: function,
    // SID, type, backup kind, caller, request, run, the storage client's
    // paths, the caller's three values, the service suffix and simulation.
    void setFromInitMessage(const QEL_InitMessage& message);
    void set_bid(const QEL_WString& bid) { Parameter.bid = bid; }
    void setStartTime(int64_t time) { mStartTime = time; }
    void setRetrievalPath(const QEL_WString& path) { mRetrievalPath = path; }
    void setBatch(int32_t batch) { Parameter.batch = batch; }
    void setReport(int32_t report) { Parameter.report = report; }
    void setHanaSharedBase(const QEL_CString& base) { mHanaSharedBase = base; }
    void setExternalHanaBid(const QEL_CString& bid) { mExternalHanaBid = bid; }
    void setFullBackupId(const QEL_CString& bid) { mFullBackupId = bid; }

    QEL_WString get_sid() const { return Parameter.sid; }
    // What the status check and the cancellation read of a running planner
    // from other threads: taken under the planner mutex, which the SID and
    // function setters hold.
    struct Identity {
        QEL_WString sid;
        int32_t function = 0;
    };
    Identity getIdentity() const;
    QEL_CString get_bi_run() const { return Parameter.bi_run; }
    int32_t get_bi_function() const { return Parameter.bi_function; }
    int32_t getSessions() const { return Parameter.sessions; }
    const QEL_FakeMode& getFakeModus() const { return mFakeMode; }
    QEL_WString getBackupId() const { return Parameter.bid; }
    QEL_CString getFullBackupId() const { return mFullBackupId; }
    QEL_CString getProfilePath() const { return Parameter.profile.toAscii(); }
    QEL_WString getVqmFilePath() const { return Parameter.config_file; }
    QEL_WString getRetrievalPath() const { return mRetrievalPath; }
    const QEL_CString& getHanaSharedBase() const { return mHanaSharedBase; }
    const QEL_CString& getExternalHanaBid() const { return mExternalHanaBid; }
    QEL_WString getClientDir() const { return mClientDir; }
    bool isOk() const { return mOk; }
    int32_t getRc() const { return mRc; }
    void setRc(int32_t rc) { mRc = rc; }
    bool isStopSent() const { return mStopSent; }
    int32_t getNumFiles() const { return mNumFiles; }
    int32_t getNumRestoreFiles() const { return mNumRestoreFiles; }
    double getTotalSize() const { return mTotalSize; }
    int32_t getMinRedoLogCopies() const { return mMinRedoLogCopies; }
    int32_t getMaxRedoLogCopies() const { return mMaxRedoLogCopies; }
    const QEL_CountedPointer<QEL_DefaultTraceObject>& getTrace() const { return trace; }

    // ---- storage servers --------------------------------------------------
    using ServerList = std::vector<std::unique_ptr<Brevikserver>>;
    ServerList& getBrevikservers() { return servers; }
    // Appends a server entry; the planner owns it.
    Brevikserver& addBrevikserver(std::unique_ptr<Brevikserver> pServer);
    // The entry of that name, or null.
    Brevikserver* findBrevikserver(const QEL_WString& name);
    // Empty when no entry has that name.
    QEL_WString getServerNodeName(const QEL_WString& name);
    QEL_WString getServerPassword(const QEL_WString& name);

    // ---- storage-manager API ----------------------------------------------
    // The first use sets the API up with the storage client's three paths;
    // the last gives it back.
    void setupBrv();
    void cleanupBrv();
    static int32_t getBrvUseCount();

    // ---- trace ------------------------------------------------------------
    // With trace flags: the shared trace object for `tracefile`, the version
    // banner and the operation's files. Without: nothing.
    void set_tracefile();
    void AddFilesToTrace();

    // ---- input lists --------------------------------------------------------
    int32_t readbackupfile();
    int32_t readrestorefile();
    int32_t readinquirefile();
    int32_t readdeletefile();
    // The file name (empty for a tag or an empty line), resolved.
    QEL_CString parseInputLineFromBackupFile(const QEL_CString& line, uint64_t& size, bool& sizeGiven, bool& pipe);
    QEL_CString parseInputLineFromRestoreFile(const QEL_CString& line, QEL_CString& backupId, QEL_CString& target);
    void parseSoftwareIdLine(const QEL_CString& line);
    void parseToolOptionLine(const QEL_CString& line);
    // A name not beginning with '/' joined to the client's directory and
    // normalised (the joined path when normalising gives nothing).
    QEL_CString resolveName(const QEL_CString& name) const;

    // ---- file entries and lists -------------------------------------------
    using FileList = std::list<std::unique_ptr<Fileinfo>>;
    // True and owned when added; false for a duplicate (the caller keeps it).
    bool addFileinfo(std::unique_ptr<Fileinfo>& pEntry);
    int32_t addBackupFile(const QEL_WString& name, int64_t size, bool sizeGiven, int32_t count, double& total,
                          bool pipe);
    FileList& getFileList();
    FileList& getBackupFileList() { return mFileList; }
    FileList& getRestoreList() { return mRestoreList; }
    int32_t getnumfiles(int32_t state);
    // Fills items with one record per entry of the file list.
    int32_t getnextinquirefiles(std::vector<Fileinfo>& items);
    bool addInquireinfo(std::unique_ptr<Fileinfo>& pEntry);
    void genrestorelist();
    bool isRedirectedRestore();
    void printFailedFiles();
    void reportMissingFiles();
    // The entries of the inquired map under a name (none: empty).
    std::vector<const Fileinfo*> getInquired(const QEL_WString& name) const;
    void setSessionForFiles(const Fileinfo* pEntries, int32_t count, int32_t session, const QEL_WString& server,
                            const QEL_WString& mgmtClass);

    // ---- run settings --------------------------------------------------------
    // What depends on the kind of operation once the profile is read: batch
    // mode, file retries, version deletes, the backup-id prefix and id, and
    // the trace file's suffixes. Returns 0.
    int32_t completeRunSettings();
    // When set before parse, a backup id that the run must make is made on
    // a thread of its own while the set-up goes on (the list, the server
    // probe): making one holds its lock 125 ms so that the next differs.
    // Only for a trevle run that is no password run and names no trace
    // file; completeBackupId takes it.
    void setBackupIdBesideSetUp(bool beside) { mBackupIdBesideSetUp = beside; }
    // Starts that id already from the profile as it arrived, before parse
    // reads and checks it, so that the pause also covers the profile's
    // checks; parse keeps it when it derives the same prefix. Nothing for a
    // run whose id parse makes within, or that is given one.
    void startBackupIdAhead(QEL_TrevleProfile& profile);
    // Waits for the id made beside the set-up, if any, and completes what
    // parse leaves to it (the full backup's id). 0; 2 when the id could
    // not be made, reported as parse reports it (the reason, then
    // VQM1001E).
    int32_t completeBackupId();
    QEL_WString getBackupIdPrefix() const { return Parameter.bid_prefix; }
    // The operation's profile; VQM9201E when the planner holds none.
    QEL_Profile& getProfile();
    // The entries of the server list usable for the function (the
    // operation's own without one), in list order; the planner keeps them.
    std::vector<Brevikserver*> getUsableServers();
    std::vector<Brevikserver*> getUsableServers(int32_t function);
    // The planners that live at the call.
    static std::vector<QEL_CountedPointer<QEL_Para>> getRunningPlanners();

    // ---- profile checks ------------------------------------------------------
    // Sessions, grants on the servers, the server mode, classes for the
    // copies and the buffer mode, once the servers are probed. 0 to go on;
    // -1 after a fatal finding (reported, and the operation stopped).
    int32_t check_setup();
    int32_t checkSessions();
    int32_t getSessionsForService();
    int32_t getBRArchiveSessions(int32_t sessions);
    void verifySessionsConfigForBackup(int32_t sessions);
    int32_t checkServerMode();
    bool checkForRedoLogMgmtClasses();
    void traceServerConfig();
    int32_t getRemainSessions() const { return mRemainSessions; }
    int32_t getAvailSessions() const { return mAvailSessions; }
    int32_t getCfgSessions() const { return mCfgSessions; }
    // The largest buffer the buffer-copy mode PREVENT accepts.
    static constexpr uint32_t kMaxPreventBufferSize = 917504;

    // ---- server set-up and probing --------------------------------------------
    // The profile into the parameters and the server entries, then the
    // simulation's files, the run settings and the stored passwords. 0; 2
    // when the profile cannot be read; -1 when a later step failed. Every
    // failure is reported through error.
    int32_t parse(QEL_TrevleProfile& profile);
    // Probes every server in list order. 0 when at least one is available;
    // -1 after VQM1201E and the stop message.
    int32_t brevik_init();
    // True when the server answered; a storage-manager failure is raised
    // after the entry was made unavailable with 0 sessions.
    bool probeServerAndMgmtClass(Brevikserver& server, const QEL_WString& brviConfig);
    // A library client's usable servers and first sessions, handed to its
    // service controller. QEL_Exception when a log-archiving service gets
    // no archive session.
    void registerZarnSessions(QEL_ZarnSessionRegistry& controller);
    // After a password run without error: each server's password into the
    // server-entry file, which keeps its owner and group.
    void savevqmfile(int32_t error);
    // Every server entry of exactly that name gets the password.
    void setServerPassword(const QEL_WString& server, const QEL_WString& password);
    // An archive session for the copy on the first usable server with a
    // class for it; true when one was handed to the controller.
    bool addArchiveSession(bool ignoreUseCount, int32_t copy, QEL_ZarnSessionRegistry& controller);
    // First with the classes' use counts, then without.
    bool addArchiveSessionForCopyNr(int32_t copy, QEL_ZarnSessionRegistry& controller);
    int32_t getNumAvailServers() const { return mNumAvailServers; }
    bool isParsed() const { return mParsed; }

    // ---- file states and the return code ------------------------------------
    // The result of one backup stream for its entries: status SAVED after a
    // successful stream, READY after a failed one (retry, or FAILED when the
    // retries are used up or the entry is a pipe). The first entry updated
    // gives server, class and session. The number of entries updated; 0
    // when the error limit (or a BRARCHIVE failure) stopped the operation.
    int32_t setfiles(int32_t stream, int32_t status, QEL_WString& server, QEL_WString& mgmtClass, int32_t& session);
    // 0 or 2, also stored as the return code.
    int32_t calc_rc();
    // Every entry under the key's file name in state from gets state to.
    void changeFileinfoStateFromTo(const QEL_DataKey& key, int32_t from, int32_t to);
    // Entries by file name (the copies of one file are several entries),
    // built on first use from the restore list for a restore and from the
    // file list otherwise; entries added to the lists later are not in it.
    using FileinfoCache = std::unordered_multimap<QEL_WString, Fileinfo*, NameHash>;
    const FileinfoCache& fileinfoCacheIterator();
    // EXITONERROR when the run is a batch run, else -1.
    int32_t getExitOnError() const;
    int32_t getErrorCount() const { return mErrorCount; }
    // The run id of the last failed library run, one for the daemon.
    static void setLastFailedSormiRunId(const QEL_WString& runId);
    static QEL_WString getLastFailedSormiRunId();

    // ---- file selection and streams ------------------------------------------
    // Fills items (cleared first) with up to getMultiplexingFactor copies of
    // the next stream's files, which become STORING with the session,
    // stream (mStreamIndex for -1), server and class given. The count.
    int32_t getnextbackupfiles(std::vector<Fileinfo>& items, const QEL_WString& server, const QEL_WString& mgmtClass,
                               int32_t session, int32_t stream);
    Fileinfo* GetNextFile();
    Fileinfo* GetNextFileWithCopyNumber(int32_t copy);
    bool SessionAvailableForCopyNumber(int32_t copy);
    Fileinfo* getNextFileOnLeastUsedDisk();
    int32_t getMultiplexingFactor() const;
    int32_t getCompression() const;
    // The use count of the first disk of that number, -1 for none.
    int32_t getDiskUse(int32_t disk) const;
    // On the first used disk of that number: the count before the change,
    // -1 for none.
    int32_t incrementDiskUse(int32_t disk);
    int32_t decrementDiskUse(int32_t disk);
    // Fills items (cleared first) with each entry's name and backup id.
    int32_t getFileParts(std::vector<Fileinfo>& items);
    int32_t get_stream_index() const { return mStreamIndex; }
    void nextStreamIndex() { ++mStreamIndex; }
    void setServerMode(int32_t mode) { mServerMode = mode; }
    int32_t getServerMode() const { return mServerMode; }

    // ---- servers, classes and sessions -----------------------------------------
    // The released pair when there is one, else a first pass over the
    // servers with the classes' use counts and a second pass without them
    // (HA_MODE stops the second pass at the first server without a pair).
    bool getServerAndMgmtclass(QEL_WString& server, QEL_WString& mgmtClass, int32_t copy);
    QEL_WString getnextMgmtclass(QEL_WString& name, Brevikserver& server, bool ignoreUseCount, int32_t copy);
    QEL_WString getnextBrevikserver(QEL_WString& name, int32_t exclusive, int32_t ignoreUsable);
    // The server's new use count, -1 when no server has that name.
    int32_t freeBrevikserver(const QEL_WString& server);
    // Every server's use count to 0; -1.
    int32_t freeBrevikserver();
    int32_t freeMgmtclass(const QEL_WString& server, const QEL_WString& mgmtClass);
    void ResetServerAndMgmtReleased();
    int32_t getCopyNumberFromMgmtReleased();
    void markAllCopies(const QEL_WString& name, int32_t copy, int32_t stream, const QEL_WString& server,
                       const QEL_WString& mgmtClass);
    // A session of a restore on the described server: refused once the
    // operation holds its sessions, or when the server (exact name) is not
    // usable or full.
    bool requestSessionForServer(const QEL_ServerInfo& serverInfo);
    void releaseSessionForServer(const QEL_ServerInfo& serverInfo);
    int32_t getsessions() const { return mSessionsInUse; }
    const QEL_WString& getServerReleased() const { return mServerReleased; }
    const QEL_WString& getMgmtReleased() const { return mMgmtReleased; }

    // ---- disks and the sort file ------------------------------------------
    int32_t readsortfile();
    void addDiskinfo(std::unique_ptr<Diskinfo> pDisk);
    void classifyDisks();
    void assignSortfileDisks();
    void markUsedDisks();
    int32_t getDiskFromSortfile(const QEL_WString& fileName);
    std::vector<std::unique_ptr<Diskinfo>>& getDiskList() { return mDiskList; }
    std::vector<std::unique_ptr<Sortfile>>& getSortFileList() { return mSortFileList; }
    // The disk name and number of a file name by the SAP directories.
    static void categoryOf(const QEL_WString& name, QEL_CString& diskName, int32_t& diskNumber);
    // The same disk number, and the category's name, or null for a sapdata
    // directory; the planner names a disk only when it first meets it.
    static int32_t categoryNumber(const QEL_WString& name, const char*& pName);

    void clearData();
    // Removes the shared files of this SAP HANA run (base + ".count", ".bid"
    // and ".lock"); nothing without a base.
    void expireSharedFiles();

    // ---- SAP HANA run counter ----------------------------------------------------
    // Both take the planner mutex and then the run's file lock, and give both
    // back on every way out. The init of a process: registers it with its
    // pipes; VQM9206E when the run expects another number of processes.
    void updateNumberOfHanaPipes(uint64_t expected, int64_t pipes);
    // The stop of a process: adds its SAVED files and logs 8648; true when
    // this stop completed the run, whose shared files are then removed.
    bool updateHanaBackupProgress();
    // ---- version deletes -------------------------------------------------------
    // The client's instruction to delete old full backups beyond
    // MAX_VERSIONS: every server with sessions (for the stubs) and every
    // available backup class of a usable server (for the inquiry). None when
    // versioning is off, the return code is 2, or the associated library run
    // failed.
    QEL_OnlyPointer<QEL_VersionDeleteMessage> createVersionDeleteMessage();
    // Marks the planner for the version delete after a SAP HANA backup.
    void setCheckCatalogOnExit(bool check) { mCheckCatalogOnExit = check; }
    bool getCheckCatalogOnExit() const { return mCheckCatalogOnExit; }
    // The stop of a SAP HANA full backup with versioning: the run's progress
    // is counted, and the planner is marked only when its stop completed the
    // run. A failure is written through the default log and leaves the mark
    // clear. Other runs count nothing.
    void checkHanaFullBackupProgress();
    // The version delete of a marked planner, run by its destructor: waits
    // 12 s, then asks the SAP HANA backup catalogue for the full backup's
    // state every 30 s (at most 22 questions) and, once it is successful,
    // deletes the versions beyond MAX_VERSIONS among the catalogue's
    // successful backups. Every failure is written as a warning; nothing is
    // raised.
    void deleteVersionsAfterHanaBackup();
    // The version delete's own log (the temporary directory's
    // "trevle_version_delete.log" and, with LOG_SERVER, that server's activity
    // log), with VER_DEL_START and VER_DEL_END. Failures are traced only.
    void openVersionDeleteLog();
    void closeVersionDeleteLog();
    // Replaces the waits of the version delete (milliseconds); empty: sleeps.
    void setVersionDeleteWait(std::function<void(uint32_t)> wait) { mVersionDeleteWait = std::move(wait); }

    // ---- compressed-file information ------------------------------------------
    // Reads the file under the planner mutex and gives each entry of the file
    // list the compressed size remembered for its name (the last record of a
    // name wins).
    void loadCompressedFileInfo();
    // The file list by compressed size, largest first; entries of equal size
    // end in the reverse of their earlier order.
    void sortfiles();
    // The records updated with this run's sizes (a new record per name not
    // yet known; a name longer than the record's field is left out), then the
    // file replaced under the planner mutex.
    void saveCompressedFileInfo();
    const ComprFileInfo::List& getComprFileList() const { return mComprFileList; }

    // ---- performance records to the administration tool ----------------------
    // Opens the connection to Monitor_Host and Monitor_Port behind a buffered
    // portal of sessions x multiplexing x 200 bytes: 0 when it is open,
    // otherwise isMonitorEnabled (VQM1224W when a host is set but no
    // connection came about).
    int32_t init_perf_mon_socket(int32_t sessions, int32_t multiplexing);
    // Each sends its record while the monitor is on: 0 when sent or off, 1
    // when the write failed (the monitor is then off for good, VQM1223W).
    int32_t send_perf_stat();
    int32_t send_perf_agentinfostart(int32_t session, const QEL_WString& name, const Fileinfo* pEntries, int32_t count);
    int32_t send_perf_agentinfostop(int32_t session);
    // The record is written with the counters in the order first, third,
    // second.
    int32_t send_perf_agent(int32_t session, const QEL_PerformanceMessage::Head& sample, int32_t copy, uint64_t first,
                            uint64_t second, uint64_t third);
    int32_t send_perf_dyn();
    int32_t send_perf_info(int32_t session, const QEL_WString& text);
    // Sent or not, the connection is released and "fin" counts as handled.
    int32_t send_perf_fin();
    // The connection, empty when none.
    QEL_CountedPointer<QEL_Portal> getPerfMonSocket();
    bool isPerfMonOn() { return mPerfMon.isOn(); }
    bool isPerfClosed();
    QEL_PerfMonConnection& getPerfMonConnection() { return mPerfMon; }
    // Library clients report only when the daemon's options gave both the
    // tools host and its port.
    static bool isMonitorEnabled();
    // Bytes of every file that ended (failed or not) and of the files that
    // ended well: the rate of the end-of-log line, the estimate of the
    // "dyn" record and the status check's done value rest on them.
    double getBytesTransferd() const { return mBytesSent; }
    void addBytesSent(double bytes) { mBytesSent += bytes; }
    double getBytesFinished() const { return mBytesAtLastPerf; }
    void addBytesFinished(double bytes) { mBytesAtLastPerf += bytes; }
    int64_t getStartTime() const { return mStartTime; }

    // ---- process-wide -------------------------------------------------------
    static QEL_Mutex& getPlannerMutex();
    // Each planner that still lives; the visit runs outside the planner
    // mutex, so it reads what other threads change through getIdentity.
    static void forEachRunningPlanner(const std::function<void(QEL_Para&)>& visit);
    static int32_t getRunningPlannerCount();
    // TIME_TO_SEND_PERF_MSG in milliseconds.
    static int32_t getPerfMessageInterval();
    static void setPerfMessageInterval(int32_t milliseconds);
    // The interval VORN_PERFMON_TIMEOUT gives (whole seconds times 1000),
    // or the default of 5000 when it gives less than one second or no
    // number; capped at the 32-bit range.
    static int32_t perfIntervalFromText(const QEL_CString& text);

    // Whose reading the backup list's files are checked for; its identity is
    // the client's, with which every path the client names is used
    // (QEL_ClientFileScope).
    void setReadAccess(const QEL_ReadAccess& access) { mReadAccess = access; }
    const QEL_ReadAccess& getReadAccess() const { return mReadAccess; }
    const QEL_PlatformFileIdentity& getClientIdentity() const { return mReadAccess.getIdentity(); }

    // The operation's parameters: complete after parse, though check_setup
    // may still change sessions, buffcopy and buffcount.
    const ParaParameters& getParameters() const { return Parameter; }
    // The config answer, the change-config message and a library client's
    // service switch versioning per run.
    void setVersioning(bool versioning) { Parameter.versioning = versioning; }
    // The record itself, for what sets a run up without a profile or an init
    // message: tests, benchmarks and fuzz targets.
    ParaParameters& editParameters() { return Parameter; }

    QEL_CountedPointer<QEL_DefaultTraceObject> trace;
    ServerList servers;

protected:
    // Where the walk for SAP HANA's next file to restore starts: no entry of
    // the restore list before it is TO_RESTORE. Building the list and every
    // state change that can make an entry TO_RESTORE again send it back.
    FileList::iterator mRestoreStart;
    bool mRestoreStartValid = false;
    ParaParameters Parameter;

    // Seconds since the epoch, for the performance records.
    virtual int64_t currentTime() const;
    // The client's "#ERROR " line for a file (log record 1204). A library
    // client's planner has no client to tell.
    virtual void sendErrorRecord(const QEL_WString& /*fileName*/) {}
    // Shuts the restore supervisor down: true when it reports the restore
    // a success. Until a supervisor drives the restore none does.
    virtual bool finishRestore() { return false; }

    bool mParsed = false;
    bool mPerfClosed = false;
    int32_t mStreamIndex = 0;
    int32_t mNumFiles = 0;
    int32_t mNumRestoreFiles = 0;
    double mBytesSent = 0;
    double mBytesAtLastPerf = 0;
    int32_t mSessionsInUse = 0;
    int32_t mRc = 2;
    int32_t mErrorCount = 0;
    int32_t mNumAvailServers = 0;
    int32_t mServerMode = HA_MODE;
    int64_t mStartTime = 0;
    int64_t mEndTime = 0;
    QEL_WString mServerReleased;
    QEL_WString mMgmtReleased;
    int32_t mMaxRedoLogCopies = 0;
    int32_t mMinRedoLogCopies = 1000000;
    QEL_WString mClientDir;
    int32_t mCallerValue1 = 0;
    int32_t mCallerValue2 = 0;
    int32_t mCallerValue3 = 0;
    QEL_FakeMode mFakeMode;
    QEL_WString brvi_dir;
    QEL_WString brvi_config;
    QEL_WString brvi_log;
    QEL_CString mVersionDeleteLogDir;
    bool mOk = true;
    int32_t mSessionCounter = 0;
    QEL_CountedPointer<QEL_BusyObject> mBusy;
    bool isBackupIdBesideSetUp() const;
    void startPendingBackupId(const QEL_CString& prefix);
    // A full backup's id, once the run has it, names what later deletes keep.
    void noteFullBackupId();
    // A profile the run cannot use: its reason, VQM1001E, return code 2.
    int32_t refuseProfile(const QEL_Exception& exception);
    bool mBackupIdBesideSetUp = false;
    std::future<QEL_WString> mPendingBackupId;  // the planner's thread only
    QEL_CString mPendingBackupIdPrefix;         // what mPendingBackupId is made with
    QEL_CString mHanaTenantName;
    QEL_CString mFullBackupId;
    QEL_CString mHanaSharedBase;
    QEL_CString mExternalHanaBid;
    int32_t mAvailSessions = 0;
    int32_t mRemainSessions = 0;
    int32_t mCfgSessions = 0;
    double mTotalSize = 0;
    bool mStopSent = false;
    bool mCheckCatalogOnExit = false;
    // A hook, not a virtual: the destructor runs the version delete after a
    // subclass is gone.
    std::function<void(uint32_t)> mVersionDeleteWait;
    QEL_VersionDeleteLog mVersionDeleteLog;
    QEL_WString mRetrievalPath;
    QEL_OnlyPointer<QEL_Profile> mProfile;

private:
    // Shared by the planner's files.
    static const char* narrowText(const QEL_WString& text, QEL_CString& keep);
    // The text of a message looked up by number, for error() and the log.
    static QEL_WString messageText(const QEL_MsgString& message);
    static void logPlainText(const QEL_WString& text);
    static bool selectable(const Fileinfo& entry);

    using InquireMap = std::unordered_map<QEL_WString, std::vector<std::unique_ptr<Fileinfo>>, NameHash>;

    void removeFromRunningPlanners();
    // Walks the lines of a restore, inquire or delete list: software-id and
    // (where the list knows them) tool-option lines are handled, "#EBID"
    // loses its tag, and every other line goes to readEntry.
    void readListEntries(bool toolOptions, const char* pListKind,
                         const std::function<void(const QEL_CString&)>& readEntry);
    void addIdAndNameEntry(const QEL_CString& backupId, const QEL_CString& name, bool translateQuotes);
    // An entry of a backup list read in one batch, before it has a place in
    // the file list.
    struct Listed {
        QEL_WString name;
        size_t hash;  // NameHash of the name
        int64_t size;
        int32_t state;
        int32_t index;
        int32_t copy;
        int32_t fileType;
        bool sizeGiven;
    };
    // The entries of a backup list, gathered in list order, then placed in
    // the file list at once: in the order that adding each by addFileinfo
    // gives, made one after another in that order, so that the walks over
    // the list read memory in order. Only for a list read into an empty
    // file list.
    class ListedBatch {
    public:
        // Room for the entries of that many files without growing.
        ListedBatch(QEL_Para& planner, size_t files);
        // As addFileinfo: true when the entry is new, false for a duplicate.
        bool add(Listed&& entry);
        // Moves the entries into the file list; the batch is empty after.
        void place();
        size_t size() const { return mEntries.size(); }

    private:
        QEL_Para& mPlanner;
        std::vector<Listed> mEntries;
        QEL_NameIndex<size_t> mNames;  // positions in mEntries, plus one
    };
    // Into the batch when there is one, else by addFileinfo; true when the
    // entry is new.
    bool listEntry(ListedBatch* pBatch, Listed&& entry);
    static std::unique_ptr<Fileinfo> entryOf(Listed&& listed);
    // addBackupFile's copies, into the batch when there is one.
    int32_t listBackupFile(ListedBatch* pBatch, const QEL_WString& name, int64_t size, bool sizeGiven, int32_t count,
                           double& total, bool pipe);
    void numberFileList();
    // Where an entry of that size goes in the size-ordered file list.
    FileList::iterator sizeOrderedPosition(double size);
    bool orderedBySize() const;
    // An entry that was selectable is taken by a stream.
    void noteHandedOut(const Fileinfo& entry);

    ComprFileInfo* addComprFileRecord(const Fileinfo& entry);
    // The "stat" record's fields; QEL_IllegalParameterException for a
    // function it cannot name without simulation.
    QEL_PerfRecord::Stat statFields() const;
    // The index of the entry a performance sample names, -1 for none.
    int32_t perfIndexOf(const QEL_WString& name, int32_t copy);
    // The "dyn" estimate: -1 before any byte, and from 30 days on.
    int64_t remainingSeconds(int64_t elapsed) const;

    FileList mFileList;
    FileList mRestoreList;
    ComprFileInfo::List mComprFileList;
    // The connection to the administration tool's server; its mutex also
    // guards mPerfClosed.
    QEL_PerfMonConnection mPerfMon;
    // The file list's entries by the NameHash of their name, for the
    // duplicate test.
    QEL_NameIndex<Fileinfo*> mFileNames;
    // The first entry of each size in the size-ordered file list, largest
    // size first. A list read in one batch leaves it to be made from the
    // list when an entry is added after it (mFirstOfSizeFromList), since
    // most lists never get one.
    std::map<double, FileList::iterator, std::greater<double>> mFirstOfSize;
    bool mFirstOfSizeFromList = false;
    std::unique_ptr<InquireMap> mInquireMap;
    std::vector<std::unique_ptr<Sortfile>> mSortFileList;
    std::vector<std::unique_ptr<Diskinfo>> mDiskList;
    // Upper-case sort-file names to their first disk, for the entries
    // indexed so far.
    std::unordered_map<QEL_WString, int32_t, NameHash> mSortIndex;
    // The names in the disk list, and the highest disk number below 10000
    // among them, so that a sort file of many lines is read in linear time.
    std::unordered_map<QEL_WString, bool, NameHash> mDiskNames;
    int32_t mHighestPhysicalDisk = 0;
    size_t mSortIndexed = 0;
    QEL_ReadAccess mReadAccess;
    std::unique_ptr<FileinfoCache> mFileinfoCache;
    // Where the walk for a stream's next file starts: no entry before it is
    // selectable. Every change of the planner's that can make an earlier
    // entry selectable again, or adds one, sends it back to the start.
    FileList::iterator mSelectionStart;
    bool mSelectionStartValid = false;
    size_t mSelectionListSize = 0;
    size_t mSelectionDiskCount = 0;
    // Every entry's disk is in the disk list (none answers -1), as of the
    // last reset of the start.
    bool mSelectionDisksKnown = false;
    // Per disk number, how many selectable entries it had at the last reset,
    // less those handed out since; never too low, so a disk at 0 has nothing
    // left to offer the walk.
    std::unordered_map<int32_t, int32_t> mSelectableOnDisk;
    // The use of each disk number during one walk for a stream's next file,
    // and whether an entry on it was met yet; kept, so that a walk a file
    // does not make a vector of its own.
    struct DiskUse {
        int32_t number;
        int32_t use;
        bool seen;
    };
    std::vector<DiskUse> mWalkDisks;
    // The entries handed to each stream, so that a stream's result does not
    // walk the whole list; a stream without one is looked for in the list.
    std::unordered_map<int32_t, std::vector<Fileinfo*>> mStreamEntries;
};
