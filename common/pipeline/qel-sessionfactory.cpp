/*
 * Builds the chain of tasks that carries a backup or restore between its files and the storage
 * tasks, and starts the session that runs it. A message becomes a creation info, whose mux bound,
 * compression and mux keys decide which stages are made; the stages are linked and registered with
 * a session manager before the info is handed to the session's start. Around this, a server's
 * backup start is marked ahead of its first stream and its stop in the destructor. The managers
 * are remembered by weak references under mSessionsLock, so that abortSessions reaches those still
 * alive without keeping them alive.
 */
#include "common/pipeline/qel-sessionfactory.h"

#include <algorithm>
#include <string>

#include "common/pipeline/qel-asynctask.h"
#include "common/pipeline/qel-multiplyertask.h"
#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-muxtask.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/brvstuff.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaultlog.h"
#include "library/util/qel-struct64.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {
constexpr uint32_t kTrace = 1024;
constexpr uint32_t kDetails = 2048;

// Up to this size a restored file is read by the thread that writes it: its
// few blocks leave nothing for a reader thread of its own to overlap, and
// starting one per file cost more than the copy (a new thread waits its
// turn behind every busy one of the machine).
constexpr int64_t kReadInlineLimit = 1024 * 1024;

// A restore of one small file from one stored copy, without compression:
// its line needs no stage between the file and the storage task.
bool readsInline(const QEL_CreationInfo& creationInfo)
{
    // The order matters: getObjectInfo(0) is asked only after the line count has proved to be 1.
    // The limit is inclusive, so a file of 1048576 bytes is read inline and one of 1048577 bytes
    // gets the usual stages.
    return creationInfo.isRestore() && creationInfo.getMux() == 1 && creationInfo.getMuxKeyCount() == 1 &&
           creationInfo.getLineCount() == 1 && creationInfo.getCompression() == 0 &&
           creationInfo.getObjectInfo(0).mFileAttributes.fl_size <= kReadInlineLimit;
}
}  // namespace

QEL_SessionFactory::QEL_SessionFactory(const std::shared_ptr<SessionPool>& pcPool, const QEL_WString& function,
                                       uint32_t blockSize, const QEL_WString& optionFile, bool performanceTrace,
                                       const QEL_FakeMode& fakeMode, bool startPool)
    : QEL_SimpleSessionFactory(pcPool, function, optionFile, fakeMode, startPool),
      mpcBackupThrottle(),
      mpcRestoreThrottle(),
      mSessionsLock(),
      mSessionManagers(),
      mServerStartSet(),
      mBlockSize(blockSize),
      mPerformanceTrace(performanceTrace),
      mProtectSize(0)
{
    QEL_TRACE(kTrace, "QEL_SessionFactory ctor called.");
    if (isBackupFunction()) {
        QEL_DefaultLog::info(QEL_MsgString(2017, "VQM2017I", static_cast<int32_t>(blockSize)));
    }
    // Both throttles stay empty unless the fake mode names a throughput, and the sessions are then
    // started with an empty pointer. The rate stands in the second place for a backup and in the
    // first for a restore, so each throttle limits one direction and leaves 0 for the other.
    if (fakeMode.isEnabled() && fakeMode.getNetworkThroughput() != 0) {
        const uint64_t rate = static_cast<uint64_t>(fakeMode.getNetworkThroughput());
        QEL_TRACE(kTrace, "fake enabled; throughput of network throttle: " << rate);
        mpcBackupThrottle = QEL_CountedPointer<Throttle>(new Throttle(0, rate));
        mpcRestoreThrottle = QEL_CountedPointer<Throttle>(new Throttle(rate, 0));
    }
}

QEL_SessionFactory& QEL_SessionFactory::operator=(const QEL_SessionFactory& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SessionFactory::~QEL_SessionFactory() noexcept(false)
{
    QEL_TRACE(kTrace, "QEL_SessionFactory dtor called.");
    if (isBackupFunction()) {
        // Only servers whose start mark succeeded are in the set, so no stop is written without
        // its start. The exception ends here because the destructor may itself run while another
        // exception unwinds the stack, and a second one leaving it would terminate the process.
        try {
            for (const ServerKey& server : mServerStartSet) {
                markBackupStop(server.getServerInfo());
            }
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught an exception from updateFSStop. "
                                     << "\"Backup Stop Time\""
                                     << " probably not correctly updated");
        }
    }
}

bool QEL_SessionFactory::isBackupFunction() const
{
    return mFunction == QEL_WString(u"backup") || mFunction == QEL_WString(u"archive");
}

// Serves the marks that must open a session of their own; raises VQM9203E when the factory has no
// pool to ask.
QEL_WString QEL_SessionFactory::optionFileOf(const QEL_ServerInfo& server) const
{
    if (mpcPool.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return mpcPool->optionFileFor(server);
}

// The start mark goes through the pool's session of the server, which the
// stream takes right after it, so that a run opens, logs on and ends one
// session per server instead of one more for each mark. The pool does not
// report it to the daemon: the mark is no session of the run's, as it was
// none when it had a session of its own. A pool that cannot hand one out
// (at its limit) leaves the mark to a session of its own.
void QEL_SessionFactory::markBackupStart(const QEL_ServerInfo& server)
{
    SessionPool::Holder holder = acquireForOwnWork(server);
    // Both levels are tested, as the holder may be empty and what it holds may have no session
    // either. The holder lives until the return, so the session stays taken while the mark is
    // written.
    if (holder.get() != nullptr && holder->get() != nullptr) {
        updateFSStart(*holder->get());
        return;
    }
    updateFSStart(server, optionFileOf(server));
}

// The end mark takes an idle pooled session of the server when there is one
// (the last stream's, usually); it makes none, so no session is opened for
// it in the pool's name, and without one it opens a session of its own.
void QEL_SessionFactory::markBackupStop(const QEL_ServerInfo& server)
{
    // Read when the mark is made, so the last setProtectSize before the factory's destruction
    // counts for the stop marks; without such a call the size is 0.
    const dsStruct64_t protectSize = toStruct64(static_cast<int64_t>(mProtectSize.load()));
    SessionPool::Holder holder = pool().acquireIdle(server);
    if (holder.get() != nullptr && holder->get() != nullptr) {
        updateFSStop(*holder->get(), protectSize);
        return;
    }
    updateFSStop(server, optionFileOf(server), protectSize);
}

void QEL_SessionFactory::setProtectSize(uint64_t bytes)
{
    QEL_TRACE(kTrace, "QEL_SessionFactory::setProtectSize(" << bytes << ")");
    mProtectSize.store(bytes);
}

uint64_t QEL_SessionFactory::getProtectSize() const
{
    return mProtectSize.load();
}

// A linear search, since mServerStartSet is filled with push_back and does not reject duplicates
// itself. It holds each server once only because createBackupSession asks here before it adds one.
bool QEL_SessionFactory::hasStartMark(const QEL_ServerInfo& server) const
{
    const ServerKey key(server);
    return std::find(mServerStartSet.begin(), mServerStartSet.end(), key) != mServerStartSet.end();
}

// ---- stubs of the meta file space --------------------------------------------

void QEL_SessionFactory::writeIncrementalStub(const QEL_ServerInfo& server, const QEL_CString& stubText,
                                              const QEL_CString& description)
{
    QEL_TRACE(1088, "writeIncrementalStub: " << description.data() << " - " << stubText.data());
    // The label "INCR" must stay the same as in queryIncrementalStubs, which passes it to find
    // these stubs again. Note that the two base calls take it at different positions.
    writeMetaStub(server, QEL_CString("INCR"), description, stubText);
}

void QEL_SessionFactory::queryIncrementalStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                               StubList& stubs)
{
    QEL_TRACE(kTrace, "queryIncrementalStubs: " << pattern.data());
    queryMetaStubs(server, pattern, QEL_CString("INCR"), stubs);
}

void QEL_SessionFactory::setInquireList(const QEL_Collection<QEL_Object_Description*>& inquireList)
{
    QEL_TRACE(kTrace, "inquireList.entries()"
                          << "=" << inquireList.size());
    for (int32_t i = 0; i < inquireList.size(); ++i) {
        QEL_Object_Description* pDescription = inquireList.get(i);
        const QEL_WString& text = pDescription->mDescription;
        // The backup id is the first 16 characters of the description: a text of 20 characters
        // loses its last four, while one of 16 or fewer is used whole. The key still carries the
        // full text beside the shortened id.
        const QEL_WString backupId = text.length() > 16 ? text.subString(0, 16) : text;
        const ObjDescKey key(QEL_DataKey(pDescription->mFileName, backupId), text);
        QEL_TRACE(kDetails, "&key"
                                << "=" << key.toString().data());
        keepObjectDescription(key, pDescription);
    }
}

// ---- sessions -----------------------------------------------------------------

QEL_CountedPointer<QEL_SessionManager> QEL_SessionFactory::createBackupSession(const QEL_BackupMessage& message)
{
    QEL_TRACE(kTrace, "QEL_SessionFactory::createBackupSession(backupMessage)");
    const QEL_SerializableCollection<QEL_ServerInfo>& servers = message.getServers();
    // Without a server the stream would end in a multiplier with no copy
    // behind it: the files would be read and reported stored with nothing
    // stored.
    if (servers.size() == 0) {
        throw QEL_IllegalParameterException("servers", "0", __FILE__, __LINE__);
    }
    // A server is marked once in the factory's life, however many streams go to it, and one listed
    // twice in the same message is skipped the second time. A failed mark is only traced, so it
    // never keeps the backup itself from running.
    for (int32_t i = 0; i < servers.size(); ++i) {
        const QEL_ServerInfo& server = servers.get(i);
        if (hasStartMark(server)) {
            continue;
        }
        try {
            markBackupStart(server);
            // Added after the mark has succeeded. Added earlier, a server whose mark failed would
            // not be tried again and would still get a stop mark.
            mServerStartSet.push_back(ServerKey(server));
        } catch (...) {
            // Not in the set: the next backup session tries it again.
            QEL_TRACE(TRACE_ALL, "caught an exception from updateFSStart. "
                                     << "\"Backup Start Time\""
                                     << " probably not correctly updated");
        }
    }
    // The topology methods read the creation info, so it must be complete before them. startBackup
    // takes it over by move, which is why it comes after the last stage is linked; pCreationInfo
    // must not be used below that call.
    QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo = createCreationInfo(message);
    QEL_CountedPointer<QEL_SessionManager> pcSession = createSessionManager(*pCreationInfo);
    const Connectors connectors = createIntermediateTopology(*pcSession, *pCreationInfo);
    createHeadTopology(*pcSession, *pCreationInfo, connectors.head);
    createTailTopology(*pcSession, *pCreationInfo, connectors.tail);
    pcSession->startBackup(message, std::move(pCreationInfo), mpcBackupThrottle);
    pcSession->setPerformanceTrace(mPerformanceTrace);
    return pcSession;
}

QEL_CountedPointer<QEL_SessionManager> QEL_SessionFactory::createRestoreSession(const QEL_RestoreMessage& message)
{
    QEL_TRACE(kTrace, "QEL_SessionFactory::createRestoreSession(restoreMessage)");
    QEL_OnlyPointer<QEL_CreationInfo> pCreationInfo = createCreationInfo(message);
    QEL_CountedPointer<QEL_SessionManager> pcSession = createSessionManager(*pCreationInfo);
    // In the inline case the storage task is both ends of the line: it is registered as the head
    // the file side talks to and as the tail for its mux key. No connector is made, and no
    // successor needs setting.
    if (readsInline(*pCreationInfo)) {
        QEL_CountedPointer<QEL_TailTask> pcStorage = createZarnTask(*pCreationInfo, 0);
        createHeadTopology(*pcSession, *pCreationInfo, QEL_CountedPointer<QEL_Task>(pcStorage.get()));
        pcSession->addTailTask(pCreationInfo->getMuxKey(0), pcStorage);
    } else {
        const Connectors connectors = createIntermediateTopology(*pcSession, *pCreationInfo);
        createHeadTopology(*pcSession, *pCreationInfo, connectors.head);
        createTailTopology(*pcSession, *pCreationInfo, connectors.tail);
    }
    pcSession->startRestore(message, std::move(pCreationInfo), mpcRestoreThrottle);
    pcSession->setPerformanceTrace(mPerformanceTrace);
    return pcSession;
}

QEL_OnlyPointer<QEL_CreationInfo> QEL_SessionFactory::createCreationInfo(const QEL_BackupMessage& message)
{
    QEL_OnlyPointer<QEL_CreationInfo> pInfo(new QEL_CreationInfo(message, mBlockSize, *this));
    const QEL_SerializableCollection<QEL_ServerInfo>& servers = message.getServers();
    for (int32_t i = 0; i < servers.size(); ++i) {
        // Copies are numbered from zero, starting at the message's copy number less one: copy
        // number 1 with two servers gives 0 and 1, copy number 3 gives 2 and 3. The servers' order
        // in the message therefore decides the numbers and must be kept.
        updateZarnConnection(*pInfo, message.getCopyNumber() - 1 + i, servers.get(i), pInfo->getBackupId(),
                             message.getHanaFlag(), message.getIdx());
    }
    return pInfo;
}

QEL_OnlyPointer<QEL_CreationInfo> QEL_SessionFactory::createCreationInfo(const QEL_RestoreMessage& message)
{
    QEL_OnlyPointer<QEL_CreationInfo> pInfo(new QEL_CreationInfo(message, *this));
    const QEL_List<QEL_MuxKey>& keys = message.getMuxKeys();
    // A restore takes the mux keys as the message brings them, with the host name and copy number
    // they already carry, whereas a backup builds new ones in updateZarnConnection.
    for (int32_t i = 0; i < keys.size(); ++i) {
        pInfo->addServer(keys.get(i));
    }
    return pInfo;
}

void QEL_SessionFactory::updateZarnConnection(QEL_CreationInfo& target, int32_t copyNumber,
                                              const QEL_ServerInfo& serverInfo, const QEL_WString& backupDescription,
                                              bool isArchive, int32_t versionNumber)
{
    // The server info prints its password as "***".
    QEL_TRACE(kTrace, "updateZarnConnection(target, copyNumber="
                          << copyNumber << ", serverInfo=" << serverInfo.toString().data()
                          << ", description=" << backupDescription.toAscii().data() << ", isArchive=" << isArchive
                          << ", versionNumber=" << versionNumber << ")");
    // The key is built with this factory's mShortHostname, not with a host from the message.
    target.addServer(QEL_MuxKey(backupDescription, mShortHostname, serverInfo, isArchive, copyNumber, versionNumber));
}

QEL_CountedPointer<QEL_SessionManager> QEL_SessionFactory::createSessionManager(QEL_CreationInfo& /*creationInfo*/)
{
    QEL_CountedPointer<QEL_SessionManager> pcManager(new QEL_SessionManager(mFakeMode));
    addSessionManager(pcManager);
    return pcManager;
}

void QEL_SessionFactory::addSessionManager(const QEL_CountedPointer<QEL_SessionManager>& pcManager)
{
    QEL_MutexLock lock(&mSessionsLock);
    // Each new session clears out the references whose manager is gone, so the list does not grow
    // with the number of sessions ever made. A counted pointer made from such a weak reference is
    // empty.
    mSessionManagers.erase(std::remove_if(mSessionManagers.begin(), mSessionManagers.end(),
                                          [](const QEL_WeakReference& weak) {
                                              return QEL_CountedPointer<QEL_SessionManager>(weak).get() == nullptr;
                                          }),
                           mSessionManagers.end());
    mSessionManagers.push_back(pcManager->getWeakReference());
}

void QEL_SessionFactory::abortSessions()
{
    QEL_TRACE(kTrace, "QEL_SessionFactory::abortSessions()");
    // The counted pointers keep every manager collected here alive until its abort has returned,
    // even if its other owners let go in the meantime. Managers added after the lock is released
    // are not aborted by this call.
    std::vector<QEL_CountedPointer<QEL_SessionManager>> live;
    {
        QEL_MutexLock lock(&mSessionsLock);
        for (const QEL_WeakReference& weak : mSessionManagers) {
            QEL_CountedPointer<QEL_SessionManager> pcManager(weak);
            if (pcManager.get() != nullptr) {
                live.push_back(pcManager);
            }
        }
    }
    // The aborts run without the list's lock: a session's end may release
    // the last reference to another, whose destruction must not wait for it.
    for (const QEL_CountedPointer<QEL_SessionManager>& pcManager : live) {
        // Each abort has its own try, so that one failing session does not leave the following
        // ones running.
        try {
            pcManager->abort();
        } catch (const QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }
}

// ---- topology -------------------------------------------------------------------

QEL_Task::Mode QEL_SessionFactory::modeOf(const QEL_CreationInfo& creationInfo)
{
    return creationInfo.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP;
}

QEL_SessionFactory::Connectors QEL_SessionFactory::createIntermediateTopology(QEL_SessionManager& session,
                                                                              QEL_CreationInfo& creationInfo)
{
    const QEL_Task::Mode mode = modeOf(creationInfo);
    // The head is where the file lines connect, the tail where the storage tasks connect. With one
    // mux and one key both are the same async task; with a mux bound of 4 and two keys the head is
    // a mux task whose successor is a multiplyer task, and that is the tail.
    Connectors result;
    if (creationInfo.getMux() == 1) {
        // Not registered with the session here, unlike the mux task below: createHeadLine does it
        // later, either as the head task or, with compression, as the successor of the compress
        // task. Registering it here too would enter it twice.
        result.head = createAsyncTask(mode);
    } else {
        result.head = createMuxTask(creationInfo.getMux(), mode);
        session.addTask(result.head);
    }
    if (creationInfo.getMuxKeyCount() == 1) {
        result.tail = result.head;
    } else {
        result.tail = createMultiplyerTask(mode);
        // Also registers the multiplyer task, so it needs no addTask of its own.
        linkTasks(session, result.head, result.tail);
    }
    return result;
}

void QEL_SessionFactory::createHeadTopology(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                                            const QEL_CountedPointer<QEL_Task>& pcConnector)
{
    if (creationInfo.getMux() == 1) {
        createHeadLine(session, creationInfo, pcConnector, 0);
        return;
    }
    // The cast relies on createIntermediateTopology having made a mux task for every mux bound
    // other than 1; the two conditions must change together.
    QEL_MuxTask& mux = QEL_MuxTask::cast(*pcConnector);
    for (uint64_t i = 0; i < creationInfo.getLineCount(); ++i) {
        // Several lines may share the mux task, each entering through the input that its mux index
        // names. The index comes from the creation info and need not equal the line number.
        QEL_CountedPointer<QEL_MuxInTask> pcInput = mux.getInput(creationInfo.getMuxIndex(i));
        createHeadLine(session, creationInfo, QEL_CountedPointer<QEL_Task>(pcInput.get()), i);
    }
}

void QEL_SessionFactory::createHeadLine(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                                        const QEL_CountedPointer<QEL_Task>& pcConnector, uint64_t lineIndex)
{
    const QEL_DataKey& key = creationInfo.getDataKey(lineIndex);
    const QEL_Task::Mode mode = modeOf(creationInfo);
    QEL_CountedPointer<QEL_Task> pcHead = pcConnector;
    // The line is built from the connector backwards and ends up as async task, compress task,
    // connector. Each link registers its successor under the line's data key, and the async task,
    // which is nobody's successor, is registered as head below. Without compression the connector
    // itself is the head.
    if (creationInfo.getCompression() != 0) {
        QEL_CountedPointer<QEL_Task> pcCompress =
            createCompressTask(static_cast<int32_t>(creationInfo.getCompression()), creationInfo.getBlockSize(), mode);
        linkKeyTasks(session, key, pcCompress, pcConnector);
        QEL_CountedPointer<QEL_Task> pcAsync = createAsyncTask(mode);
        linkKeyTasks(session, key, pcAsync, pcCompress);
        pcHead = pcAsync;
    }
    session.addHeadTask(key, pcHead);
}

void QEL_SessionFactory::createTailTopology(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                                            const QEL_CountedPointer<QEL_Task>& pcConnector)
{
    for (uint64_t i = 0; i < creationInfo.getMuxKeyCount(); ++i) {
        createTailLine(session, creationInfo, pcConnector, i);
    }
}

void QEL_SessionFactory::createTailLine(QEL_SessionManager& session, QEL_CreationInfo& creationInfo,
                                        const QEL_CountedPointer<QEL_Task>& pcConnector, uint64_t index)
{
    const QEL_MuxKey key = creationInfo.getMuxKey(index);
    QEL_CountedPointer<QEL_TailTask> pcStorage = createZarnTask(creationInfo, index);
    const QEL_CountedPointer<QEL_Task> pcStorageTask(pcStorage.get());
    // Only a multiplyer task has numbered successors. Any other connector serves a single mux key,
    // since createIntermediateTopology adds the multiplyer whenever the key count is not 1, and so
    // can link straight to the storage task.
    if (pcConnector->isA(QEL_WString(u"QEL_MultiplyerTask"))) {
        QEL_TRACE(kTrace, "lineIndex"
                              << "=" << index);
        // Each copy gets an async task between the multiplyer and its storage task: with two keys,
        // successors 0 and 1 are two separate async tasks, each leading to its own storage.
        QEL_CountedPointer<QEL_Task> pcAsync = createAsyncTask(modeOf(creationInfo));
        pcAsync->setSuccessor(pcStorageTask);
        QEL_MultiplyerTask::cast(*pcConnector).setSuccessor(index, pcAsync);
        // Registered, so that the session releases it and waits for its
        // thread like every other stage's.
        session.addTask(key, pcAsync);
    } else {
        pcConnector->setSuccessor(pcStorageTask);
    }
    // Registered under the key of the same index that createZarnTask was given, so that the
    // session's key and the storage task belong to the same copy.
    session.addTailTask(key, pcStorage);
}

// Registers the successor only. The predecessor must be registered by the caller or by an earlier
// link, otherwise the session does not know of it.
void QEL_SessionFactory::linkTasks(QEL_SessionManager& session, const QEL_CountedPointer<QEL_Task>& pcPredecessor,
                                   const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    pcPredecessor->setSuccessor(pcSuccessor);
    session.addTask(pcSuccessor);
}

// As linkTasks, but files the successor under a line's data key, for stages that belong to one
// file and not to the whole session.
void QEL_SessionFactory::linkKeyTasks(QEL_SessionManager& session, const QEL_DataKey& key,
                                      const QEL_CountedPointer<QEL_Task>& pcPredecessor,
                                      const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    pcPredecessor->setSuccessor(pcSuccessor);
    session.addTask(key, pcSuccessor);
}

// ---- task factories -------------------------------------------------------------

QEL_CountedPointer<QEL_Task> QEL_SessionFactory::createAsyncTask(QEL_Task::Mode mode)
{
    // Every task gets a policy object of its own; none is shared between stages.
    return QEL_CountedPointer<QEL_Task>(
        new QEL_AsyncTask(std::make_shared<QEL_ThreadServicePolicy>(QEL_Thread::Carrier::PARKED), mode, 256, 512,
                          QEL_WString(u"pcQEL_AsyncTask")));
}

QEL_CountedPointer<QEL_Task> QEL_SessionFactory::createMuxTask(uint64_t muxBound, QEL_Task::Mode mode)
{
    QEL_TRACE(kTrace, "muxBound= " << muxBound << " mode=" << static_cast<int32_t>(mode));
    return QEL_CountedPointer<QEL_Task>(
        new QEL_MuxTask(std::make_shared<QEL_ThreadServicePolicy>(QEL_Thread::Carrier::PARKED), muxBound, mode, 1024,
                        2048, QEL_WString(u"pcQEL_MuxTask")));
}

QEL_CountedPointer<QEL_Task> QEL_SessionFactory::createMultiplyerTask(QEL_Task::Mode mode)
{
    // createTailLine recognises this task through isA with the same name, so a change of the name
    // has to be checked there as well.
    return QEL_CountedPointer<QEL_Task>(new QEL_MultiplyerTask(mode, QEL_WString(u"QEL_MultiplyerTask"), 1024, 2048));
}

QEL_CountedPointer<QEL_Task> QEL_SessionFactory::createCompressTask(int32_t algorithm, uint32_t blockSize,
                                                                    QEL_Task::Mode mode)
{
    QEL_CountedPointer<QEL_CompressTask> pcTask = QEL_CompressTask::create(
        algorithm, static_cast<int32_t>(blockSize), mode, QEL_WString(u"pcQEL_CompressTask"), 4, 8);
    // The result is made from the raw address while pcTask still holds the task, so the task stays
    // referenced throughout the change of pointer type.
    return QEL_CountedPointer<QEL_Task>(pcTask.get());
}

QEL_CountedPointer<QEL_TailTask> QEL_SessionFactory::createZarnTask(QEL_CreationInfo& creationInfo, uint64_t index)
{
    const int32_t mode = creationInfo.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP;
    if (mode != QEL_Task::BACKUP && mode != QEL_Task::RESTORE) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), std::to_string(mode).c_str()));
    }
    // The pool is the one that also serves the backup marks, so a session used for a mark can be
    // taken up by a stream. The index is the position of the mux key within the creation info.
    return QEL_CountedPointer<QEL_TailTask>(
        new QEL_ZarnTask(creationInfo, mpcPool, index, 64, 128, QEL_WString(u"pcZarnTask")));
}
