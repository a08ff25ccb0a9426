/*
 * Runs one client operation against the daemon over a connector and serves the message handlers
 * that the daemon's messages reach. Control goes from init, which starts the connector and
 * compares versions, to run, which sends the init message and blocks for the return code.
 * Meanwhile configure, on the connector's thread, builds the session factory from which the create
 * methods make sessions. The callback supplies that factory and attaches a success log, which
 * reads file records back from the data mover. Callback, handler registration and function word
 * must be in place before the message that leads to their use goes out, and the destructor takes
 * things down roughly in reverse.
 */
#include "common/datamover/qel-datamover.h"

#include <csignal>
#include <fstream>
#include <ios>
#include <memory>

#include "common/datamover/qel-fakedatafile.h"
#include "common/datamover/qel-kwlogwriter.h"
#include "common/datamover/qel-perfmonagent.h"
#include "common/datamover/qel-runfrontendbackend.h"
#include "common/datamover/qel-zarnsessionmanager.h"
#include "common/messages/qel-productversion.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnlogwriter.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "platform/korvane-pslayer.h"

namespace {

// Guards both registration pointers below, which are shared by every data mover in the process.
std::mutex registrationLock;
QEL_DataMover::HandlerRegistration handlerRegistration = nullptr;

// Returns a copy of the pointer, so init calls the registration after the lock is released and a
// registration that itself calls a setter does not deadlock on this non-recursive mutex.
QEL_DataMover::HandlerRegistration currentRegistration()
{
    std::lock_guard<std::mutex> lock(registrationLock);
    return handlerRegistration;
}

QEL_DataMover::FunctionRegistration functionRegistration = nullptr;

}  // namespace

// --- QEL_DataMover -------------------------------------------------------------

void QEL_DataMover::setHandlerRegistration(HandlerRegistration registration)
{
    std::lock_guard<std::mutex> lock(registrationLock);
    handlerRegistration = registration;
}

void QEL_DataMover::setFunctionRegistration(FunctionRegistration registration)
{
    std::lock_guard<std::mutex> lock(registrationLock);
    functionRegistration = registration;
}

// The default file access handler is installed here because acquireBackupAccess and releaseAccess
// call through the pointer without a check. mFirstConfig starts true so that the one-time steps of
// configure run once per data mover, not once per run.
QEL_DataMover::QEL_DataMover()
    : mpcFileAccessHandler(new FileAccessHandler()),
      mpVersion(new QEL_Version(QEL_WString(u"QEL_DataMover"), QEL_ProductVersion::kVersion,
                                QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel,
                                QEL_ProductVersion::kSublevel)),
      mSormiSetupCalled(false),
      mCanRunFrontendBackend(true),
      mFirstConfig(true),
      mAutoContinue(false),
      mHanaMode(false)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataMover ctor called");
}

QEL_DataMover& QEL_DataMover::operator=(const QEL_DataMover& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// The order matters: exit listeners first, then the performance agent and the log writer, which
// both were given the connector, then the connector itself. Only after its thread is joined is the
// factory taken, so no handler can still install a new one through configure. The destructor is
// noexcept(false), so a failure in a step may leave it and skip the later steps.
QEL_DataMover::~QEL_DataMover() noexcept(false)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataMover dtor called");
    if (mCanRunFrontendBackend) {
        // The code passed is 0 whatever run returned, and the combined answer of the listeners is
        // not used.
        notifyExit(0);
    }
    std::shared_ptr<QEL_PerfMonAgent> agent = getPerfMonAgent();
    if (agent) {
        QEL_TRACE(APPLICATION_MIN, "stopping perf");
        agent->stop();
        agent->waitForState(QEL_Service::STOPPED);
        agent->join();
    }
    std::shared_ptr<QEL_LogWriter> kwWriter;
    {
        std::lock_guard<std::mutex> lock(mFactoryLock);
        // The swap empties the member under the lock while the local copy keeps the writer alive
        // for the call below.
        kwWriter.swap(mpcKWLogWriter);
    }
    if (kwWriter) {
        // A null writer in place of the old one takes the old one out without a successor.
        QEL_DefaultLog::replace(std::shared_ptr<QEL_LogWriter>(), kwWriter);
    }
    stopDravikConnector();
    SessionFactoryPtr factory;
    {
        std::lock_guard<std::mutex> lock(mFactoryLock);
        // The factory is detached under the lock but aborted after it is released, so a thread
        // calling getSessionFactory meanwhile gets null at once instead of waiting for the
        // sessions to end.
        factory = mpcSessionFactory;
        mpcSessionFactory = SessionFactoryPtr();
    }
    if (factory.get() != nullptr) {
        QEL_TRACE(APPLICATION_MIN, "stopping session fact");
        factory->abortSessions();
    }
}

const QEL_Version& QEL_DataMover::getVersion() const
{
    return *mpVersion;
}

void QEL_DataMover::init(const QEL_CountedPointer<Callback>& pcCallback, const QEL_CountedPointer<QEL_Portal>& pcPortal,
                         int32_t versionTimeout)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataMover::init(" << static_cast<const void*>(pcCallback.get()) << ", "
                                                      << static_cast<const void*>(pcPortal.get()) << ")");
    // Stored before the connector starts, because handlers on its service thread reach the
    // callback through configure and getPassword.
    mpcCallback = pcCallback;
    trapSignals();
    stopDravikConnector();
    mpcDravik = std::make_shared<QEL_DravikConnector>(pcPortal);
    mpcDravik->setLogWriter(QEL_DefaultLog::getWriter());
    // Handlers go onto the connector before start, so a message that arrives right after the start
    // already finds them.
    if (HandlerRegistration registration = currentRegistration()) {
        registration(*this, mpcDravik);
    }
    QEL_TRACE(APPLICATION_MIN, "starting pcDravik");
    mpcDravik->start();
    QEL_TRACE(APPLICATION_MIN, "pcDravik started");

    const QEL_Version& own = getVersion();
    // The cast is needed only because sendSerializable takes a non-const pointer; mpVersion goes
    // on owning the object.
    QEL_OnlyPointer<QEL_Serializable> answer = mpcDravik->sendSerializable(
        const_cast<QEL_Version*>(&own), versionTimeout, QEL_PortalCommunicator::DEFAULT_PHASE);
    QEL_OnlyPointer<QEL_VersionResponseMessage> response = QEL_VersionResponseMessage::toVersionResponseMessage(answer);
    // The version is taken out of the response and owned by peer. An answer that yields no
    // response leaves peer null, which is treated below like a differing version.
    QEL_OnlyPointer<QEL_Version> peer(response.get() != nullptr ? response->takeVersion() : nullptr);
    const QEL_WString ownText = own.toString();
    const QEL_WString peerText = peer.get() != nullptr ? peer->toString() : QEL_WString();
    // The versions are compared as texts, and the null test comes first so that a missing peer
    // fails whatever its substitute text is.
    if (peer.get() != nullptr && ownText == peerText) {
        return;
    }
    QEL_TRACE(APPLICATION_MIN, "version check failed");
    const QEL_WString peerName = peer.get() != nullptr ? peer->getName() : QEL_WString();
    QEL_DefaultLog::error(
        QEL_MsgString(9009, "VQM9009W", own.getName().data(), ownText.data(), peerName.data(), peerText.data()));
    // The connector is still running when this is thrown; the next init or the destructor stops
    // it.
    throw QEL_Exception(QEL_MsgString(1222, "VQM1222E", ownText.data(), peerText.data()));
}

int32_t QEL_DataMover::run(QEL_TrevleInitMessage& initMessage)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_DataMover::run " << initMessage.toString().data());
    // Added before the init message goes out, because the first config, which notifies the entry
    // listeners, can arrive on the connector's thread while this thread still waits for the
    // answer.
    addEntryExitListener(QEL_CountedPointer<EntryExitListener>(new QEL_RunFrontendBackend(initMessage)));
    // Set before sending for the same reason: createSessionFactory reads it on the connector's
    // thread, and no lock guards it.
    mFunction = initMessage.getFunction();
    FunctionRegistration tellFunction = nullptr;
    {
        std::lock_guard<std::mutex> lock(registrationLock);
        // Only the copy is made under the lock; the registered function runs outside it and may
        // call the setters.
        tellFunction = functionRegistration;
    }
    if (tellFunction != nullptr) {
        tellFunction(mFunction);
    }
    // No connector means that init has not run; the message names the missing step.
    if (!mpcDravik) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, "init"));
    }
    // The timeout 0 waits without limit, since the answer comes only when the daemon has finished
    // the whole operation.
    QEL_OnlyPointer<QEL_Serializable> answer =
        mpcDravik->sendSerializable(&initMessage, 0, QEL_PortalCommunicator::DEFAULT_PHASE);
    QEL_OnlyPointer<QEL_TrevleInitMessage::Response> response =
        QEL_TrevleInitMessage::Response::toTrevleInitMessageResponse(answer);
    if (response.get() == nullptr) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, "QEL_TrevleInitMessage::Response"));
    }
    // Deleting the old version comes after the operation has its result, so a failure here is
    // logged and swallowed. With a return code of 0 and a delete that throws, run logs VQM5022W
    // and still returns 0. A QEL_Exception adds its own message as a first warning.
    if (QEL_VersionDeleteMessage* request = response->getAttachment()) {
        try {
            deleteVersion(*request, QEL_WString());
        } catch (const QEL_Exception& e) {
            QEL_DefaultLog::warning(e.getMessage());
            QEL_DefaultLog::warning(QEL_MsgString(5022, "VQM5022W"));
        } catch (...) {
            QEL_DefaultLog::warning(QEL_MsgString(5022, "VQM5022W"));
        }
    }
    return response->getReturnCode();
}

void QEL_DataMover::setFileAccessHandler(const QEL_CountedPointer<FileAccessHandler>& pcHandler)
{
    // The handler must not be null, since the access methods call it unchecked. A replacement
    // takes effect from the next access call.
    mpcFileAccessHandler = pcHandler;
}

void QEL_DataMover::addEntryExitListener(const QEL_CountedPointer<EntryExitListener>& pcListener)
{
    QEL_MutexLock lock(&mLock);
    mListeners.push_back(pcListener);
}

bool QEL_DataMover::notifyEntry(const QEL_ConfigMessage& config)
{
    // The lock is held while the listeners run, so other threads that need file records or the
    // auto-continue flag wait for them. A listener may call back into the data mover on this
    // thread because mLock is recursive.
    QEL_MutexLock lock(&mLock);
    bool result = true;
    for (const QEL_CountedPointer<EntryExitListener>& listener : mListeners) {
        try {
            // The listener is called on the left of &&, so an earlier false does not skip it.
            // Answers of true, false, true give three calls and the result false; with the
            // operands swapped the third listener would not be called.
            result = listener->onEntry(config) && result;
        } catch (...) {
            QEL_TRACE(APPLICATION_MIN, "exception in entry listener");
            result = false;
        }
    }
    return result;
}

bool QEL_DataMover::notifyExit(int32_t code)
{
    QEL_MutexLock lock(&mLock);
    bool result = true;
    for (const QEL_CountedPointer<EntryExitListener>& listener : mListeners) {
        try {
            // The call stands left of && here too, so every exit listener gets its turn after an
            // earlier failure.
            result = listener->onExit(code) && result;
        } catch (...) {
            QEL_TRACE(APPLICATION_MIN, "exception in exit listener");
            result = false;
        }
    }
    return result;
}

void QEL_DataMover::deleteVersion(QEL_VersionDeleteMessage& request, const QEL_WString& name)
{
    QEL_TRACE(APPLICATION_MIN, "deleteVersion");
    // A client's run has no backup catalogue to ask, so no backup id is
    // singled out as its own; an answer before any config has no factory
    // to work with (VQM9211E).
    requireSessionFactory()->deleteVersion(request, name, QEL_List<QEL_CString>());
}

QEL_WString QEL_DataMover::getFunction() const
{
    return mFunction;
}

QEL_DataMover::SessionFactoryPtr QEL_DataMover::getSessionFactory()
{
    // The caller gets a counted reference of its own, so the factory stays alive for it even if a
    // later config replaces the member.
    std::lock_guard<std::mutex> lock(mFactoryLock);
    return mpcSessionFactory;
}

void QEL_DataMover::setProtectSize(uint64_t bytes)
{
    const SessionFactoryPtr pcFactory = getSessionFactory();
    if (pcFactory.get() != nullptr) {
        pcFactory->setProtectSize(bytes);
    }
}

std::shared_ptr<QEL_PerfMonAgent> QEL_DataMover::getPerfMonAgent()
{
    std::lock_guard<std::mutex> lock(mFactoryLock);
    return mpcPerfMonAgent;
}

std::shared_ptr<QEL_LogWriter> QEL_DataMover::getServerLogWriter()
{
    std::lock_guard<std::mutex> lock(mFactoryLock);
    return mpcServerLogWriter;
}

void QEL_DataMover::stopDravikConnector()
{
    // The pointer stays set after the stop, so getDravikConnector still returns the stopped
    // connector and a repeated stop shuts down and joins the same object again.
    if (mpcDravik) {
        QEL_TRACE(APPLICATION_MIN, "stopping connector to dravik");
        mpcDravik->shutdown();
        mpcDravik->join();
    }
}

void QEL_DataMover::trapSignals()
{
    QEL_TRACE(APPLICATION_MIN, "trapSignals");
}

// --- Services of the handlers ---------------------------------------------------

void QEL_DataMover::configure(const QEL_ConfigMessage& config)
{
    // Applies one config from the daemon, and may run more than once. Logging is set up first,
    // then the one-time steps, then the performance agent, and the new session factory is
    // published last, so that getSessionFactory never returns a factory whose config is half
    // applied.
    QEL_TRACE(APPLICATION_MIN, "QEL_DataMover::configure " << config.toString().data());
    QEL_DefaultLog::setTimestamps(config.getLogFlag());
    setupServerLog(config);
    // Cleared before the listeners run, so later configs change neither the auto-continue flag nor
    // the fake file groups and do not report a second entry.
    if (mFirstConfig) {
        mFirstConfig = false;
        {
            QEL_MutexLock lock(&mLock);
            mAutoContinue = config.getCommandFlagValue() != 0;
        }
        if (mCanRunFrontendBackend) {
            // The answer is not used: a listener that fails or throws does not stop the
            // configuration.
            notifyEntry(config);
        }
        const QEL_FakeMode fakeMode = QEL_ZarnApi::getFakeMode();
        if (fakeMode.isEnabled()) {
            // Must exist before setFileInformation, which passes the file list to this manager
            // whenever fake mode is on.
            QEL_FakeDataFile::setFileGroupManager(QEL_FakeDataFile::createFileGroupManager(
                fakeMode.getFileSizeLimit(), config.sessionsLimit(), config.getBlockSize()));
        }
    }
    std::shared_ptr<QEL_PerfMonAgent> agent;
    {
        std::lock_guard<std::mutex> lock(mFactoryLock);
        // The agent is created even if monitoring is off, because attachSessionHandlers asks it
        // for a monitor for each session; only the start below depends on the config.
        if (!mpcPerfMonAgent) {
            mpcPerfMonAgent = std::make_shared<QEL_PerfMonAgent>(mpcDravik, 1000);
        }
        agent = mpcPerfMonAgent;
    }
    // A second config that finds the agent running leaves it and its log writer alone.
    if (config.getPerformanceMonitor() && agent->isInState(QEL_Service::STOPPED)) {
        QEL_TRACE(TRACE_ALL, "running with Performance Monitor");
        // One writer per data mover: a restarted agent replaces it, and the
        // data mover's end takes it out of the default log again, so no
        // warning is ever sent through a connector that has gone.
        std::shared_ptr<QEL_LogWriter> writer = std::make_shared<QEL_KWLogWriter>(QEL_WString(u"VQM"), 4, mpcDravik);
        {
            std::lock_guard<std::mutex> lock(mFactoryLock);
            // Passing the earlier writer makes this an exchange rather than an addition, and the
            // kept result is what the destructor later removes.
            mpcKWLogWriter = QEL_DefaultLog::replace(writer, mpcKWLogWriter);
        }
        agent->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    }
    if (mpcCallback.get() == nullptr) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, "init"));
    }
    // Made without mFactoryLock, because the callback is given this data mover and may call
    // getters that take that lock, which is not recursive. If the creation throws, the factory of
    // the previous config stays in place.
    SessionFactoryPtr factory = mpcCallback->createSessionFactory(*this, config);
    std::lock_guard<std::mutex> lock(mFactoryLock);
    mpcSessionFactory = factory;
}

QEL_WString QEL_DataMover::serverOptionFile(const QEL_WString& brviConfig, const QEL_WString& server)
{
    // The rule of the pool's optionFileFor, which needs a pool to ask.
    QEL_WString fileName = QEL_ZarnServerKey(server).getOptionFileName();
    fileName.append(u".opt");
    const QEL_WString directory = QEL_System::dirName(brviConfig);
    // With an option file in /opt/conf and a key whose option-file name is ABC, the result is
    // /opt/conf/ABC.opt. A configuration path without a directory part leaves just ABC.opt,
    // relative to the working directory.
    return directory.isEmpty() ? fileName : QEL_System::makeAbsolutePath(fileName, directory);
}

void QEL_DataMover::setupServerLog(const QEL_ConfigMessage& config)
{
    // Returns before the writer is touched, so one installed by an earlier config stays in the
    // log.
    if (config.getServerLogValue() <= 0) {
        return;
    }
    const QEL_ServerInfo& server = config.getServerInfo();
    std::shared_ptr<QEL_LogWriter> writer;
    // The server log is optional: whatever fails here, from the path to the writer's construction,
    // becomes a warning and the operation goes on without it.
    try {
        const QEL_WString optionFile =
            serverOptionFile(QEL_ZarnApi::instance()->getBrviConfig(), server.getServerName());
        writer = std::make_shared<QEL_ZarnLogWriter>(server.getNodeName(), server.getPassword(), server.getServerName(),
                                                     QEL_System::getenv(QEL_WString(u"SID")), optionFile,
                                                     config.getServerLogValue());
    } catch (...) {
        QEL_DefaultLog::warning(QEL_MsgString(1023, "VQM1023W", server.getServerName().data()));
        // The null writer still goes to the replace below, which then takes out the writer of an
        // earlier config.
        writer.reset();
    }
    std::lock_guard<std::mutex> lock(mFactoryLock);
    mpcServerLogWriter = QEL_DefaultLog::replace(writer, mpcServerLogWriter);
}

QEL_DataMover::SessionFactoryPtr QEL_DataMover::requireSessionFactory()
{
    // The local reference passes to the caller, where the temporary lasts to the end of the full
    // call expression. A session is therefore created on a living factory even while another
    // config replaces it.
    SessionFactoryPtr factory = getSessionFactory();
    if (factory.get() == nullptr) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, "QEL_ConfigMessage"));
    }
    return factory;
}

QEL_CountedPointer<QEL_SessionManager> QEL_DataMover::createBackupSession(const QEL_BackupMessage& message)
{
    QEL_CountedPointer<QEL_SessionManager> manager = requireSessionFactory()->createBackupSession(message);
    attachSessionHandlers(manager);
    return manager;
}

QEL_CountedPointer<QEL_SessionManager> QEL_DataMover::createRestoreSession(const QEL_RestoreMessage& message)
{
    QEL_CountedPointer<QEL_SessionManager> manager = requireSessionFactory()->createRestoreSession(message);
    attachSessionHandlers(manager);
    return manager;
}

// Called for every session before it is handed out. The callback needs no null test for sessions
// from the create methods: they need a factory, and configure publishes one only after it has
// checked the callback.
void QEL_DataMover::attachSessionHandlers(const QEL_CountedPointer<QEL_SessionManager>& pcManager)
{
    if (std::shared_ptr<QEL_PerfMonAgent> agent = getPerfMonAgent()) {
        pcManager->addEventHandler(agent->createSessionMonitor());
    }
    mpcCallback->onSessionCreated(pcManager, *this);
}

QEL_FileInformationMessage* QEL_DataMover::getFileInformationMessage()
{
    QEL_MutexLock lock(&mLock);
    // Created on first use, so lookups work before the daemon has sent a file list. The returned
    // pointer outlives the lock, and setFileInformation puts another message in its place, so
    // don't hold it across that call; getFileRecord returns a copy instead.
    if (mpFileInformation.get() == nullptr) {
        mpFileInformation = new QEL_FileInformationMessage();
    }
    return mpFileInformation.get();
}

void QEL_DataMover::setFileInformation(const QEL_FileInformationMessage& message)
{
    {
        QEL_MutexLock lock(&mLock);
        // A clone is kept, so the caller's message remains its own and may end after the call.
        mpFileInformation = message.clone();
    }
    if (QEL_ZarnApi::getFakeMode().isEnabled()) {
        QEL_FakeDataFile::getFileGroupManager().setFileInformation(message);
    }
}

QEL_FileInformationMessage::Info QEL_DataMover::getFileRecord(const QEL_WString& fileName)
{
    // getFileInformationMessage locks mLock again on the same thread, which works only because the
    // mutex is recursive. The outer lock keeps the message in place until the record has been
    // copied.
    QEL_MutexLock lock(&mLock);
    return getFileInformationMessage()->findFileInformation(fileName);
}

int32_t QEL_DataMover::getFileRecordCount()
{
    QEL_MutexLock lock(&mLock);
    return getFileInformationMessage()->size();
}

void QEL_DataMover::acquireBackupAccess(const FileList& files)
{
    mpcFileAccessHandler->acquireBackupAccess(files);
}

void QEL_DataMover::releaseAccess(const FileMap& files)
{
    mpcFileAccessHandler->releaseAccess(files);
}

QEL_WString QEL_DataMover::getPassword(const QEL_WString& server, const QEL_WString& node)
{
    return mpcCallback->getPassword(server, node);
}

bool QEL_DataMover::confirmContinue()
{
    // No lock is held during this call, so a front end that takes long to answer does not block
    // file lookups on other threads.
    return mpcCallback->confirmContinue();
}

bool QEL_DataMover::isAutoContinue()
{
    QEL_MutexLock lock(&mLock);
    return mAutoContinue;
}

// --- QEL_DataMover::Callback ----------------------------------------------------

QEL_DataMover::Callback::Callback() = default;
QEL_DataMover::Callback::~Callback() = default;

void QEL_DataMover::Callback::sigignore(int32_t signal)
{
    QEL_TRACE(APPLICATION_MIN, "sigignore(" << signal << ")");
    std::signal(signal, SIG_IGN);
}

void QEL_DataMover::Callback::sigset(int32_t signal, void (*handler)(int))
{
    QEL_TRACE(APPLICATION_MIN, "sigset(" << signal << ")");
    // std::signal sets the disposition for the whole process, not for one data mover or thread.
    std::signal(signal, handler);
}

QEL_DataMover::SessionFactoryPtr QEL_DataMover::Callback::createSessionFactory(QEL_DataMover& dataMover,
                                                                               const QEL_ConfigMessage& config)
{
    const QEL_WString function = dataMover.getFunction();
    QEL_TRACE(APPLICATION_MIN, "createSessionFactory for service: " << function.toAscii().data());
    {
        std::lock_guard<std::mutex> lock(mPasswordLock);
        // Stored before the factory exists, so each session made from it finds the level of its
        // own config. The level shares the password lock because session creation reads it through
        // getSuccessLogLevel.
        mSuccessLogLevel = config.getFrontEndValue();
    }
    const QEL_FakeMode fakeMode = QEL_ZarnApi::getFakeMode();
    const QEL_WString optionFile = QEL_ZarnApi::instance()->getBrviConfig();
    auto pool = std::make_shared<QEL_ZarnSessionManager>(dataMover.getDravikConnector(), function, optionFile,
                                                         config.sessionsLimit(), fakeMode.isZarnDoNothing(),
                                                         config.getBuffCopyMode(), config.getDirectIoValue());
    // The factory shares ownership of the pool, so the pool lives on after the local pointer here
    // is gone.
    return SessionFactoryPtr(new QEL_SessionFactory(pool, function, config.getBlockSize(), optionFile,
                                                    config.getPerformanceMonitor(), fakeMode, true));
}

void QEL_DataMover::Callback::onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager,
                                               QEL_DataMover& dataMover)
{
    // Each session gets its own log object, which copies the level; a later config changes it only
    // for sessions created afterwards. The data mover goes in as a plain pointer and must outlive
    // the session.
    pcManager->addEventHandler(
        QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new SessionSuccessLog(getSuccessLogLevel(), &dataMover)));
}

// Works on copies, because toUpper changes its string in place. Server "srv1" and node "nodeA"
// give "SRV1:NODEA", so a lookup succeeds in whatever case the names are written.
QEL_WString QEL_DataMover::Callback::passwordKey(const QEL_WString& server, const QEL_WString& node)
{
    QEL_WString upperServer = server;
    QEL_WString upperNode = node;
    upperServer.toUpper();
    upperNode.toUpper();
    QEL_WString key = upperServer;
    key += u":";
    key += upperNode;
    return key;
}

void QEL_DataMover::Callback::setPassword(const QEL_WString& server, const QEL_WString& node,
                                          const QEL_WString& password)
{
    const QEL_WString key = passwordKey(server, node);
    std::lock_guard<std::mutex> lock(mPasswordLock);
    // The search keeps each key unique: a known pair has its password overwritten in place, and
    // only a new pair is appended.
    for (auto& entry : mPasswords) {
        if (entry.first == key) {
            entry.second = password;
            return;
        }
    }
    mPasswords.emplace_back(key, password);
}

bool QEL_DataMover::Callback::findPassword(const QEL_WString& server, const QEL_WString& node, QEL_WString& password)
{
    const QEL_WString key = passwordKey(server, node);
    std::lock_guard<std::mutex> lock(mPasswordLock);
    for (const auto& entry : mPasswords) {
        if (entry.first == key) {
            // The output is written only on a match, so a caller's earlier value survives a false
            // return.
            password = entry.second;
            return true;
        }
    }
    return false;
}

bool QEL_DataMover::Callback::hasPasswords()
{
    std::lock_guard<std::mutex> lock(mPasswordLock);
    return !mPasswords.empty();
}

int32_t QEL_DataMover::Callback::getSuccessLogLevel()
{
    std::lock_guard<std::mutex> lock(mPasswordLock);
    return mSuccessLogLevel;
}

// --- QEL_DataMover::FileAccessHandler --------------------------------------------

QEL_DataMover::FileAccessHandler::FileAccessHandler() : mAccessMode(0) {}
QEL_DataMover::FileAccessHandler::~FileAccessHandler() = default;
void QEL_DataMover::FileAccessHandler::acquireBackupAccess(const FileList& /*files*/) {}
void QEL_DataMover::FileAccessHandler::releaseAccess(const FileMap& /*files*/) {}

void QEL_DataMover::FileAccessHandler::suspendDatabase()
{
    if (mAccessMode == 1) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), __LINE__));
    }
}

void QEL_DataMover::FileAccessHandler::resumeDatabase()
{
    // The call is virtual, so a subclass that overrides only suspendDatabase also has its version
    // run on resume.
    suspendDatabase();
}

QEL_DataMover::EntryExitListener::~EntryExitListener() = default;

// --- QEL_DataMover::SessionSuccessLog --------------------------------------------

QEL_DataMover::SessionSuccessLog::SessionSuccessLog(int32_t level, QEL_DataMover* pDataMover)
    : mLevel(level),
      mpDataMover(pDataMover)
{}

QEL_DataMover::SessionSuccessLog::~SessionSuccessLog() noexcept(false) = default;

void QEL_DataMover::SessionSuccessLog::onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey)
{
    const QEL_WString fileName = dataKey.getFileName();
    // Fetched before the count is read below, because looking up an unlisted file enters it. For a
    // first file missing from an empty list the line thus shows group number 0, a count of 1 and,
    // without a performance trace, size 0.
    const QEL_FileInformationMessage::Info record = mpDataMover->getFileRecord(fileName);
    // Creation info is tested for first; a session without it is reported as a backup.
    const bool restore = manager.hasCreationInfo() && manager.getCreationInfo().isRestore();
    // Kept in a named variable, like the texts below, so that the pointer from data() stays valid
    // while the message is built.
    const QEL_CString time = QEL_Time().format("%x %X");
    // The file record's size, unless the performance trace counted the
    // bytes that really went through.
    uint64_t total = record.fileSize > 0 ? static_cast<uint64_t>(record.fileSize) : 0;
    QEL_CountedPointer<QEL_Task> task = manager.getTask(dataKey);
    if (task.get() != nullptr && task->isPerformanceTraceOn()) {
        // A record size of 1000 with 400 bytes counted by the task is reported as 400, in the
        // summary and in the object lines alike.
        total = task->getTotalIn();
    }
    const QEL_WString totalText = QEL_System::toWString(static_cast<int64_t>(total));
    const QEL_WString backupId = dataKey.getBackupId();
    // The number and the message name in the next statement hang on the same flag and must be
    // changed together.
    const int32_t number = restore ? 54 : 53;
    QEL_DefaultLog::log(QEL_MsgString(number, restore ? "VQM0054I" : "VQM0053I", time.data(),
                                      static_cast<int64_t>(record.groupNumber), mpDataMover->getFileRecordCount(),
                                      fileName.data(), totalText.data(), backupId.data()));
    if (mLevel <= 0) {
        return;
    }
    QEL_SessionManager::LockedIterator<QEL_SessionManager::TailEntry> it = manager.getTailTaskIterator();
    // With three tail entries a backup writes three VQM0055I lines, while a restore returns after
    // one VQM0056I. Each line carries the total of the whole file, not the size of the single
    // object.
    while (it.next()) {
        const QEL_CString name = it.current().key.toString();
        if (restore) {
            QEL_DefaultLog::log(QEL_MsgString(56, "VQM0056I", fileName.data(), totalText.data(), name.data()));
            return;
        }
        QEL_DefaultLog::log(QEL_MsgString(55, "VQM0055I", fileName.data(), totalText.data(), name.data()));
    }
}

void QEL_DataMover::SessionSuccessLog::onSessionDone(QEL_SessionManager& /*manager*/,
                                                     const QEL_SessionManager::KeyList& /*succeeded*/,
                                                     const QEL_SessionManager::KeyList& /*pending*/)
{}

// --- activateTracing ------------------------------------------------------------

void activateTracing(const QEL_CString& fileName, int32_t flags, int64_t maxSize)
{
    QEL_TRACE(APPLICATION_MIN, "activateTracing()");
    // A trace that is already on is left as it is, so a second call changes neither its file, its
    // flags nor its size limit.
    if (fileName.isEmpty() || flags == 0 || traceOn.load()) {
        return;
    }
    int32_t error = 0;
    std::ostream* stream = openTraceFile(fileName.data(), &error);
    if (stream == nullptr) {
        // Failing to open the file is only a warning; the program goes on untraced.
        QEL_DefaultLog::warning(QEL_MsgString(1016, "VQM1016W", fileName.data()));
    } else {
        startTrace(stream, true);
        setTraceFlags(static_cast<uint32_t>(flags));
        // Zero or a negative value leaves the size limit of the trace as it stands.
        if (maxSize > 0) {
            setTraceMaxSize(maxSize);
        }
        QEL_DefaultLog::info(QEL_MsgString(461, "VQM0461I", fileName.data(), pslayer::processId()));
    }
    // Both branches arrive here, but after a failed open this call has not started tracing.
    const QEL_MsgString banner(307, "VQM0307X", QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                               QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel, "",
                               QEL_ProductVersion::kPlatform, QEL_ProductVersion::kBuild,
                               QEL_ProductVersion::kBuildDate);
    QEL_TRACE(TRACE_ALL, banner.toAscii().data());
}
