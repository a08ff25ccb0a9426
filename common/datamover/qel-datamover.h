#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-time.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-portal.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-mutex.h"

class QEL_InquiredMessage;
class QEL_PerfMonAgent;
class QEL_SormiInitMessage;
class QEL_SormiOpenMessage;
class QEL_ZARNFile;

// The engine of one client run. The front end hands it its callback and a
// portal connected to the daemon; the data mover owns the connector, has the
// message handlers registered on it, proves that both sides run the same
// version numbers, sends the init message and waits while the daemon drives
// the operation through the handlers, which call back into the services
// below (configuration, sessions, passwords, per-file information).
//
// Threading: init, run and the destructor run on the front end's thread;
// configure and the session services on the connector's service thread; the
// file information and the auto-continue flag are also read on session
// threads. mLock (recursive) guards mAutoContinue, mpFileInformation and the
// listener list; mFactoryLock guards the session factory, the server log
// writer and the performance agent, which handlers on other threads may
// fetch while a config replaces them. The rest is set before other threads
// see it, or only by the service thread.
class QEL_DataMover : public QEL_ConcurrentObject {
public:
    class Callback;
    class FileAccessHandler;
    class EntryExitListener;
    class SessionSuccessLog;

    using SessionFactoryPtr = QEL_CountedPointer<QEL_SessionFactory>;
    using ConnectorPtr = std::shared_ptr<QEL_DravikConnector>;
    using FileList = QEL_List<QEL_WString>;
    using FileMap = QEL_HashMap<QEL_WString, bool, QEL_ValHash<QEL_WString>>;

    // Registers the handlers of the daemon's messages on a new connector. The
    // handlers sit above the data mover, so their library installs this once
    // (QEL_DataMoverHandlers::install) before the first init; without it a
    // connector starts with no handler but the communicator's own.
    using HandlerRegistration = void (*)(QEL_DataMover& dataMover, const ConnectorPtr& connector);
    static void setHandlerRegistration(HandlerRegistration registration);
    // Told the function word of each run before the init message goes out;
    // the handlers' library keeps it process-wide for the stop, inquire and
    // delete handlers.
    using FunctionRegistration = void (*)(const QEL_WString& function);
    static void setFunctionRegistration(FunctionRegistration registration);

    QEL_DataMover();
    QEL_DataMover(const QEL_DataMover&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DataMover& operator=(const QEL_DataMover& other);
    ~QEL_DataMover() noexcept(false) override;

    // "QEL_DataMover" 8.1.9.1.
    virtual const QEL_Version& getVersion() const;

    // A second call shuts the first connector down and joins it. A daemon
    // whose version numbers differ gives VQM9009W and QEL_Exception VQM1222E;
    // nothing is sent after the version then. The version's answer is
    // awaited for at most versionTimeout seconds (0: without limit), then
    // QEL_TimeoutException VQM9011E.
    void init(const QEL_CountedPointer<Callback>& pcCallback, const QEL_CountedPointer<QEL_Portal>& pcPortal,
              int32_t versionTimeout = 0);
    // Sends the init message and waits for the daemon's return code. A
    // version delete that the answer asks for and that fails is a warning
    // (VQM5022W) and leaves the code as it is.
    int32_t run(QEL_TrevleInitMessage& initMessage);

    void setFileAccessHandler(const QEL_CountedPointer<FileAccessHandler>& pcHandler);
    void addEntryExitListener(const QEL_CountedPointer<EntryExitListener>& pcListener);
    // Every listener is told, also after one failed; the AND of the answers,
    // an exception counting as false.
    bool notifyEntry(const QEL_ConfigMessage& config);
    bool notifyExit(int32_t code);
    // The session factory's version retention, the name as its tenant and no
    // own backup ids; VQM9211E before the first config. Raises what it raises.
    void deleteVersion(QEL_VersionDeleteMessage& request, const QEL_WString& name);
    QEL_WString getFunction() const;
    void setFunction(const QEL_WString& function) { mFunction = function; }
    SessionFactoryPtr getSessionFactory();
    // Hands the measured size of the protected database to the session
    // factory, whose end marks on the servers carry it; without a factory
    // (no configuration came) nothing was backed up and nothing is marked.
    void setProtectSize(uint64_t bytes);
    void stopDravikConnector();
    // Changes no signal.
    void trapSignals();

    // Services of the handlers.
    void configure(const QEL_ConfigMessage& config);
    void setupServerLog(const QEL_ConfigMessage& config);
    QEL_CountedPointer<QEL_SessionManager> createBackupSession(const QEL_BackupMessage& message);
    QEL_CountedPointer<QEL_SessionManager> createRestoreSession(const QEL_RestoreMessage& message);
    // The session monitor of the performance agent and the callback's
    // handlers for a session the factory made.
    void attachSessionHandlers(const QEL_CountedPointer<QEL_SessionManager>& pcManager);
    // The factory of the current config; QEL_IllegalStateException VQM9211E
    // before the first config.
    SessionFactoryPtr requireSessionFactory();
    // Never null; the data mover keeps it.
    QEL_FileInformationMessage* getFileInformationMessage();
    void setFileInformation(const QEL_FileInformationMessage& message);
    // The file's record from the kept message, under the lock, so handlers
    // and session threads may look files up while another stream runs; an
    // unlisted file is entered with an all-zero record.
    QEL_FileInformationMessage::Info getFileRecord(const QEL_WString& fileName);
    // The number of records of the kept message, under the same lock.
    int32_t getFileRecordCount();
    void acquireBackupAccess(const FileList& files);
    void releaseAccess(const FileMap& files);
    QEL_WString getPassword(const QEL_WString& server, const QEL_WString& node);
    bool confirmContinue();
    bool isAutoContinue();

    ConnectorPtr getDravikConnector() const { return mpcDravik; }
    QEL_CountedPointer<Callback> getCallback() const { return mpcCallback; }
    std::shared_ptr<QEL_PerfMonAgent> getPerfMonAgent();
    std::shared_ptr<QEL_LogWriter> getServerLogWriter();
    const QEL_Time& getStartTime() const { return mStartTime; }
    bool isHanaMode() const { return mHanaMode; }
    void setHanaMode(bool hanaMode) { mHanaMode = hanaMode; }
    bool canRunFrontendBackend() const { return mCanRunFrontendBackend; }

    // The library mode: a client library sets the data mover up once per
    // session of its own, then asks the daemon for each object. Every call
    // holds the library lock for its whole length, waiting for the daemon
    // included, so the library's calls are serialised; every call but the
    // set-up gives QEL_IllegalStateException VQM9202E before a set-up
    // succeeded, with nothing sent. Daemon failures and answers of another
    // class pass to the library unchanged.
    //
    // The first set-up runs init over the portal and adds the front-end and
    // back-end runner; every set-up takes the function word (a delete of the
    // "ordex" application switches the programs off) and sends the init
    // message. An answer of 2 gives QEL_IllegalStateException VQM7053E and
    // leaves the data mover not set up.
    void setupSORMI(QEL_SormiInitMessage& initMessage, const QEL_CountedPointer<Callback>& pcCallback,
                    const QEL_CountedPointer<QEL_Portal>& pcPortal);
    // Asks where the object goes (modes 3 and 4) or comes from (2 and 5) and
    // starts a session for it. Another mode: QEL_IllegalParameterException
    // naming "QEL_SormiOpenMessage::OpenMode". A session that cannot be made
    // is reported in state 0 for each of its servers, then its failure raised.
    QEL_CountedPointer<QEL_ZARNFile> openZARNFile(const QEL_SormiOpenMessage& openMessage);
    // Sends the request and deletes what the daemon's answer lists; the file
    // names of its data keys.
    FileList deleteZARNFile(QEL_SormiOpenMessage request);
    QEL_OnlyPointer<QEL_InquiredMessage> inquireObjects(QEL_SormiOpenMessage request);
    // Counts a new version; the version delete the daemon asks for, or none.
    QEL_OnlyPointer<QEL_VersionDeleteMessage> determineVersionToDelete(int32_t count);
    // Deletes through the session factory what the inquiry names; the file
    // names of its data keys in the order of its key list.
    FileList doDelete(const QEL_InquiredMessage& inquired);
    bool isSormiSetupCalled();

    // The option file of a server's log writer: the directory of the storage
    // client's option file, "/", the server key's option-file name, ".opt".
    static QEL_WString serverOptionFile(const QEL_WString& brviConfig, const QEL_WString& server);

private:
    // VQM9202E before a library set-up succeeded; under mSormiLock.
    void requireSormiSetup(int32_t line);

    QEL_CountedPointer<Callback> mpcCallback;
    QEL_CountedPointer<FileAccessHandler> mpcFileAccessHandler;
    ConnectorPtr mpcDravik;
    QEL_OnlyPointer<QEL_Version> mpVersion;
    std::vector<QEL_CountedPointer<EntryExitListener>> mListeners;  // mLock
    bool mSormiSetupCalled;                                         // mSormiLock
    bool mCanRunFrontendBackend;
    SessionFactoryPtr mpcSessionFactory;  // mFactoryLock
    QEL_Mutex mLock;
    // Held by each library-mode call. Not mLock: the daemon answers the set-up
    // only after the client applied its config, which the connector's thread
    // does under mLock.
    QEL_Mutex mSormiLock;
    std::mutex mFactoryLock;
    QEL_Time mStartTime;
    bool mFirstConfig;
    bool mAutoContinue;                                             // mLock
    std::shared_ptr<QEL_PerfMonAgent> mpcPerfMonAgent;              // mFactoryLock
    QEL_OnlyPointer<QEL_FileInformationMessage> mpFileInformation;  // mLock
    std::shared_ptr<QEL_LogWriter> mpcServerLogWriter;              // mFactoryLock
    std::shared_ptr<QEL_LogWriter> mpcKWLogWriter;                  // mFactoryLock
    QEL_WString mFunction;
    bool mHanaMode;
};

// What the data mover asks of its front end. Shared by counted pointers
// between the front end's application object and the data mover.
//
// Threading: createSessionFactory, onSessionCreated and getPassword run on
// the connector's service thread, confirmContinue on session threads; the
// password map and the success-log level are guarded by mPasswordLock.
class QEL_DataMover::Callback : public QEL_ConcurrentObject {
public:
    Callback();
    ~Callback() override;
    virtual void sigignore(int32_t signal);
    virtual void sigset(int32_t signal, void (*handler)(int));
    // The storage session pool and a factory over it for the operation.
    virtual SessionFactoryPtr createSessionFactory(QEL_DataMover& dataMover, const QEL_ConfigMessage& config);
    // Attaches a success log of the kept level.
    virtual void onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager, QEL_DataMover& dataMover);
    virtual QEL_WString getPassword(const QEL_WString& server, const QEL_WString& node) = 0;
    virtual bool confirmContinue() = 0;

    // Stored under "SERVER:NODE", both upper-cased; replaces an earlier one.
    void setPassword(const QEL_WString& server, const QEL_WString& node, const QEL_WString& password);
    // The stored password; false when none is stored under the pair.
    bool findPassword(const QEL_WString& server, const QEL_WString& node, QEL_WString& password);
    bool hasPasswords();
    int32_t getSuccessLogLevel();

    static QEL_WString passwordKey(const QEL_WString& server, const QEL_WString& node);

private:
    std::mutex mPasswordLock;
    std::vector<std::pair<QEL_WString, QEL_WString>> mPasswords;
    int32_t mSuccessLogLevel = 0;
};

// Hooks around the local file access of a backup. The default does nothing.
// Threading: called on the connector's service thread and session threads;
// the access mode is set before the run.
class QEL_DataMover::FileAccessHandler : public QEL_ConcurrentObject {
public:
    FileAccessHandler();
    ~FileAccessHandler() override;
    virtual void acquireBackupAccess(const FileList& files);
    virtual void releaseAccess(const FileMap& files);
    // Access mode 1: QEL_IllegalStateException VQM9202E; otherwise nothing.
    virtual void suspendDatabase();
    virtual void resumeDatabase();
    void setAccessMode(int32_t mode) { mAccessMode = mode; }
    int32_t getAccessMode() const { return mAccessMode; }

private:
    int32_t mAccessMode;
};

// Told when the operation begins (the first config) and when the data mover
// ends. Threading: the connector's service thread and the owner's thread.
class QEL_DataMover::EntryExitListener : public QEL_ConcurrentObject {
public:
    ~EntryExitListener() override;
    virtual bool onEntry(const QEL_ConfigMessage& config) = 0;
    virtual bool onExit(int32_t code) = 0;
};

// Reports every file a session has processed (VQM0053I backup, VQM0054I
// restore) and, above detail level 0, its objects (VQM0055I per object of a
// backup, VQM0056I for the first object of a restore). Owned by the session
// manager; runs on the session's threads, with the manager's lock held but
// for the successes of lines that their head tasks ended, which come
// without it and side by side; it keeps no state of its own.
class QEL_DataMover::SessionSuccessLog : public QEL_SessionManager::EventHandler {
public:
    SessionSuccessLog(int32_t level, QEL_DataMover* pDataMover);
    ~SessionSuccessLog() noexcept(false) override;
    void onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey) override;
    void onSessionDone(QEL_SessionManager& manager, const QEL_SessionManager::KeyList& succeeded,
                       const QEL_SessionManager::KeyList& pending) override;

protected:
    int32_t mLevel;
    QEL_DataMover* mpDataMover;  // outlives every session
};

// Opens the trace file when a name and flags are given and tracing is off,
// and writes the banner into the trace.
void activateTracing(const QEL_CString& fileName, int32_t flags, int64_t maxSize);
