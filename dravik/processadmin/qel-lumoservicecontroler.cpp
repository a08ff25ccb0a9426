/*
 * Carries one library client's service from setup to closing summary. The constructor builds a
 * planner from the init message, lets it parse the profile and hand back servers and sessions, and
 * then tries to start the performance monitor. Session changes travel through a
 * SessionStateObserver to the state listeners, while service states and byte and file counts
 * gather under mLock; the destructor turns these into a summary sent through the planner.
 * Observers need a controller that is already shared, so attachSessionObservers has to follow
 * construction.
 */
#include "dravik/processadmin/qel-lumoservicecontroler.h"

#include <cstdio>

#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/processadmin/qel-configmessagebuilder.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "dravik/processadmin/qel-perfmonactivitylistener.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-time.h"

// ---- listeners ----------------------------------------------------------

void QEL_LumoServiceControler::StateListener::update(QEL_Observable& /*observable*/) {}

QEL_LumoServiceControler::StateListener::~StateListener() = default;

void QEL_LumoServiceControler::StateListener::onSessionStateChanged(QEL_ZarnSession& /*session*/,
                                                                    QEL_LumoServiceControler& /*controler*/)
{}

QEL_LumoServiceControler::SessionStateObserver::SessionStateObserver(
    const std::weak_ptr<QEL_LumoServiceControler>& pcControler)
    : mpcControler(pcControler)
{}

QEL_LumoServiceControler::SessionStateObserver::~SessionStateObserver() = default;

// The locked pointer keeps the controller alive until its listeners have been called, even if the
// last other owner lets go meanwhile.
void QEL_LumoServiceControler::SessionStateObserver::update(QEL_Observable& observable)
{
    // A session that outlives its controller keeps this observer until it
    // goes itself: removing it here would break the walk that calls it.
    std::shared_ptr<QEL_LumoServiceControler> pcControler = mpcControler.lock();
    if (pcControler) {
        pcControler->sessionStateChanged(observable);
    }
}

// ---- construction -------------------------------------------------------

QEL_LumoServiceControler::QEL_LumoServiceControler(const QEL_InitMessage& message,
                                                   QEL_LumoServiceControlerFactory* pCreatingFactory)
    : mpCreatingFactory(pCreatingFactory),
      mPerformanceMonitor(QEL_Para::isMonitorEnabled())
{
    QEL_TRACE(DRAVIK_MIN, "QEL_LumoServiceControler()");
    mCreationTime = korvane::platform::now();
    mpServiceKey = message.getServiceKey();
    // The key is what the destructor uses to make the factory forget this controller, so a key
    // without a factory is refused. A factory without a key is accepted, and the destructor then
    // skips that step.
    if (mpServiceKey.get() != nullptr && pCreatingFactory == nullptr) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                                                      "poServiceKey must not be valid if pCreatingFactory == 0"));
    }
    mpPlanner = std::make_unique<QEL_Para>(message.getProfilePath());
    QEL_Para& planner = *mpPlanner;
    QEL_TRACE(DRAVIK_MIN, "received SID = " << message.getSid().toAscii().data());
    planner.setDatabaseType(QEL_CString("SORMI"), message.getApplicationType());
    planner.setFromInitMessage(message);
    planner.setStartTime(korvane::platform::now());
    // Only this kind of init message brings a backup id; it is set before the profile is parsed
    // and the setup checked.
    if (message.isInstanceOf(QEL_WString(QEL_SormiInitMessage::kClassName))) {
        planner.set_bid(QEL_WString(QEL_SormiInitMessage::asSormiInitMessage(message).getBackupId()));
    }

    QEL_TRACE(DRAVIK_MIN, "parsing '" << message.getProfilePath().toAscii().data() << "'");
    // The cast yields null for a missing profile as well as for one of another type, so both raise
    // the same exception.
    auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(message.getProfile());
    if (pProfile == nullptr) {
        throw QEL_IllegalParameterException(QEL_CString("profile"), message.getProfilePath().toAscii(), __FILE__,
                                            __LINE__);
    }
    // A failed parse or setup check ends construction without an exception. The object then exists
    // with mReady at its initial value, and callers learn of the failure through isReady or from a
    // method that raises VQM9202E.
    if (planner.parse(*pProfile) != 0) {
        return;
    }
    planner.set_tracefile();
    planner.brevik_init();
    if (planner.check_setup() != 0) {
        return;
    }
    // Calls back into addZarnServer and addZarnSession while this constructor is still running, so
    // everything those two methods use must already be initialized here.
    planner.registerZarnSessions(*this);
    mBackupId = planner.getBackupId();
    mReady = planner.isOk();

    const int32_t function = planner.get_bi_function();
    // The wish is saved and the flag cleared first, so the early return below and an exception
    // from the planner both leave the monitor off. The flag comes back only once the planner
    // reports an open monitor.
    const bool wanted = mPerformanceMonitor;
    mPerformanceMonitor = false;
    if (function != QEL_Para::BACKUP && function != QEL_Para::RESTORE && function != QEL_Para::ARCHIVE &&
        function != QEL_Para::RETRIEVE) {
        return;
    }
    try {
        // Asked even with the switch off: the planner opens nothing then, but
        // tells a tools host given without a port (VQM1224W).
        planner.init_perf_mon_socket(planner.getSessions(), planner.getMultiplexingFactor());
        planner.send_perf_stat();
        mPerformanceMonitor = wanted && planner.isPerfMonOn();
    } catch (const QEL_Exception& exception) {
        // A monitor that cannot start does not stop the service; only the warning below tells of
        // it, and only when the switch was on.
        QEL_TRACE(DRAVIK_MIN, "performance monitor not started: " << exception.getMessage().getText().toAscii().data());
    }
    if (wanted && !mPerformanceMonitor) {
        QEL_DefaultLog::log(QEL_MsgString(1223, "VQM1223W"));
    }
}

// Also runs for a controller whose setup returned early, but not for one whose constructor threw,
// so the latter sends no summary.
QEL_LumoServiceControler::~QEL_LumoServiceControler() noexcept
{
    QEL_TRACE(DRAVIK_MIN, "QEL_LumoServiceControler::~QEL_LumoServiceControler()");
    // A destructor raises nothing: what fails here is only traced.
    try {
        // The factory's lock is taken before this controller's, as in
        // create: no other thread can reach a controller that is ending.
        if (mpCreatingFactory != nullptr && mpServiceKey.get() != nullptr) {
            mpCreatingFactory->forgetServiceControler(*mpServiceKey);
        }
        QEL_MutexLock lock(&mLock);
        // The planner and the session list are members and still whole while the destructor's body
        // runs, so the summary can use both.
        finalizePerfMonInfo();
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "service summary failed: " << exception.getMessage().getText().toAscii().data());
    }
}

// ---- observers ----------------------------------------------------------

void QEL_LumoServiceControler::deleteObserver(QEL_Observer* pObserver)
{
    // mStateListeners holds plain pointers to listeners whose ownership was passed to the observer
    // list. The entry therefore goes first, as the pointer may be dead after the base class call.
    // An observer that is no state listener matches nothing here and goes straight to the base
    // class.
    QEL_MutexLock lock(&mLock);
    for (auto entry = mStateListeners.begin(); entry != mStateListeners.end(); ++entry) {
        if (*entry == pObserver) {
            mStateListeners.erase(entry);
            break;
        }
    }
    QEL_Observable::deleteObserver(pObserver);
}

void QEL_LumoServiceControler::sessionStateChanged(QEL_Observable& observable)
{
    QEL_MutexLock lock(&mLock);
    // Anything but a session is ignored, since the listeners' callback takes a session.
    auto* pSession = dynamic_cast<QEL_ZarnSession*>(&observable);
    if (pSession == nullptr) {
        return;
    }
    // A listener must not add or remove state listeners from its callback: that would change the
    // list during this walk, and the lock does not keep out the thread that already holds it.
    for (StateListener* pListener : mStateListeners) {
        pListener->onSessionStateChanged(*pSession, *this);
    }
}

void QEL_LumoServiceControler::addStateListener(QEL_OnlyPointer<StateListener> pListener)
{
    QEL_MutexLock lock(&mLock);
    // The plain pointer is taken before release, because ownership then moves on with pObserver;
    // mStateListeners only borrows the listener.
    StateListener* pKept = pListener.get();
    if (pKept == nullptr) {
        return;
    }
    QEL_OnlyPointer<QEL_Observer> pObserver(pListener.release());
    addObserver(pObserver);
    mStateListeners.push_back(pKept);
}

// Going through deleteObserver removes the listener from both lists.
void QEL_LumoServiceControler::removeStateListener(StateListener* pListener)
{
    deleteObserver(pListener);
}

// ---- the planner's hand-over --------------------------------------------

void QEL_LumoServiceControler::addZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName,
                                             const QEL_WString& password, const QEL_WString& options)
{
    addZarnServer(std::make_shared<QEL_ZarnServer>(serverName, nodeName, password, options.toAscii()));
}

void QEL_LumoServiceControler::addZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t /*kind*/,
                                              int32_t index)
{
    // The kind is dropped, so a session handed over with kind 1 is built exactly like one with
    // kind 0.
    addZarnSession(std::make_shared<QEL_ZarnSession>(server, mgmtClass, index));
}

void QEL_LumoServiceControler::addZarnServer(const ServerPtr& pcServer)
{
    QEL_MutexLock lock(&mLock);
    mServers.push_back(pcServer);
    // Only marks the change; no observer is notified from here.
    setChanged();
}

void QEL_LumoServiceControler::addZarnSession(const SessionPtr& pcSession)
{
    QEL_MutexLock lock(&mLock);
    // The planner hands sessions over from the constructor, before the
    // controller is shared: their observers come with make.
    if (!weak_from_this().expired()) {
        QEL_OnlyPointer<QEL_Observer> pObserver(new SessionStateObserver(weak_from_this()));
        pcSession->addObserver(pObserver);
    }
    mSessions.push_back(pcSession);
    setChanged();
}

// Needs a controller already held by a shared_ptr, otherwise the observers get an empty reference
// and their updates do nothing. It is meant to run once, before further sessions are added: each
// run gives every listed session another observer, and a session added after sharing already got
// one in addZarnSession.
void QEL_LumoServiceControler::attachSessionObservers()
{
    QEL_MutexLock lock(&mLock);
    for (const SessionPtr& pcSession : mSessions) {
        QEL_OnlyPointer<QEL_Observer> pObserver(new SessionStateObserver(weak_from_this()));
        pcSession->addObserver(pObserver);
    }
}

// ---- requests -----------------------------------------------------------

void QEL_LumoServiceControler::requestService(QEL_OnlyPointer<QEL_ServiceRequest> pRequest)
{
    QEL_MutexLock lock(&mLock);
    // The request's text form is the key, so finishService must receive a request with the same
    // text to close this entry. State 2 means requested and not finished, 0 succeeded, 1 failed.
    // Requesting the same service again overwrites its earlier result with 2.
    ServiceState& state = mServiceStates[QEL_System::toString(*pRequest).data()];
    state.state = 2;
    state.description = pRequest->toMsgString().getText();
}

void QEL_LumoServiceControler::finishService(QEL_OnlyPointer<QEL_ServiceRequest> pRequest, bool succeeded)
{
    QEL_MutexLock lock(&mLock);
    // Creates the entry if the service was never requested, so its result still counts in
    // wasSuccessful and the summary.
    ServiceState& state = mServiceStates[QEL_System::toString(*pRequest).data()];
    state.state = succeeded ? 0 : 1;
    state.description = pRequest->toMsgString().getText();
}

bool QEL_LumoServiceControler::wasSuccessful()
{
    QEL_MutexLock lock(&mLock);
    // A service still open counts against success just like a failed one; with no services
    // recorded the answer is true.
    for (const auto& entry : mServiceStates) {
        if (entry.second.state != 0) {
            return false;
        }
    }
    return true;
}

bool QEL_LumoServiceControler::countVersionRequest(int32_t requestsToCome)
{
    QEL_MutexLock lock(&mLock);
    // The latest announced number replaces the earlier one, while the count of requests made runs
    // on and is not reset here.
    mRequestsNeeded = requestsToCome;
    ++mRequestsMade;
    QEL_TRACE(DRAVIK_MIN, "requestsToCome = " << requestsToCome << ", mRequestsNeeded = " << mRequestsNeeded
                                              << ", mRequestsMade = " << mRequestsMade);
    // True only on the call that reaches the number exactly. Counting from 0, three calls with 3
    // return false, false, true, and a fourth returns false. A number of 0 makes every call return
    // true.
    return mRequestsMade == mRequestsNeeded || mRequestsNeeded == 0;
}

// ---- readiness ----------------------------------------------------------

bool QEL_LumoServiceControler::isReady()
{
    // mReady is fixed at the end of the planner's setup, but the planner is asked again on each
    // call, so a controller can stop being ready later.
    return mReady && mpPlanner && mpPlanner->isOk();
}

// The caller passes its own line, so the message shows which method found the controller not
// ready.
void QEL_LumoServiceControler::requireReady(int32_t line)
{
    if (!isReady()) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
    }
}

int32_t QEL_LumoServiceControler::getSessionCount()
{
    QEL_MutexLock lock(&mLock);
    requireReady(__LINE__);
    return static_cast<int32_t>(mSessions.size());
}

QEL_LumoServiceControler::LockedList<QEL_LumoServiceControler::SessionPtr> QEL_LumoServiceControler::getSessions()
{
    requireReady(__LINE__);
    return LockedList<SessionPtr>(mLock, mSessions);
}

QEL_LumoServiceControler::LockedList<QEL_LumoServiceControler::ServerPtr> QEL_LumoServiceControler::getServers()
{
    requireReady(__LINE__);
    return LockedList<ServerPtr>(mLock, mServers);
}

QEL_WString QEL_LumoServiceControler::getBackupIdPrefix()
{
    requireReady(__LINE__);
    return mpPlanner->getBackupIdPrefix();
}

int32_t QEL_LumoServiceControler::getNeededSessions()
{
    const ParaParameters& parameters = mpPlanner->getParameters();
    // With redologs at 2 an archive backup needs two sessions; other operations need one.
    // Readiness is not checked here, but the planner must exist.
    return parameters.bi_backup == QEL_Para::ARCHIVE_BACKUP ? parameters.redologs : 1;
}

void QEL_LumoServiceControler::fillConfigMessage(QEL_ConfigMessage& message)
{
    QEL_TRACE(DRAVIK_MIN, "updateConfigMessage");
    QEL_MutexLock lock(&mLock);
    requireReady(__LINE__);
    QEL_ConfigMessageBuilder(*mpPlanner).fillLibraryService(message);
    // Checked again because filling asks the planner for many values and it may no longer be in
    // order afterwards. The caller then gets the exception although the message is already filled.
    requireReady(__LINE__);
}

// ---- listeners and counters ---------------------------------------------

QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener> QEL_LumoServiceControler::createActivityListener()
{
    QEL_TRACE(DRAVIK_MIN, "createActivityListener()");
    QEL_MutexLock lock(&mLock);
    const bool connected = mpPlanner && mpPlanner->isPerfMonOn();
    QEL_TRACE(DRAVIK_MAX, "pcPara->getPerfMonSocket().isValid()=" << connected);
    // A controller that is not shared (made without make) has no share to
    // give a listener.
    const std::shared_ptr<QEL_LumoServiceControler> pcSelf = weak_from_this().lock();
    // All three must hold: the monitor was started, the planner still has it open, and this
    // controller can be shared with the listener.
    if (mPerformanceMonitor && connected && pcSelf) {
        return QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener>(
            new QEL_PerfmonActivityListener(pcSelf, mpPlanner->getPerfMonConnection()));
    }
    // Takes mLock a second time on the same thread, so the mutex must allow nested locking. With
    // the flag cleared, later calls get the plain listener too.
    disablePerformanceMonitor();
    return QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener>(
        new QEL_VornProcessServiceAssociationActivityListener());
}

void QEL_LumoServiceControler::disablePerformanceMonitor()
{
    QEL_MutexLock lock(&mLock);
    // Leaving when the flag is already off keeps the warning from being logged again on each new
    // listener.
    if (!mPerformanceMonitor) {
        return;
    }
    mPerformanceMonitor = false;
    if (mpPlanner && mpPlanner->isPerfMonOn()) {
        QEL_DefaultLog::log(QEL_MsgString(1223, "VQM1223W"));
    }
}

int32_t QEL_LumoServiceControler::getFileId(const QEL_WString& objectName)
{
    QEL_MutexLock lock(&mLock);
    // An object name keeps its id for the controller's lifetime: if the first name gets n, a
    // second gets n + 1, and asking for the first again returns n.
    const auto found = mFileIds.find(objectName);
    if (found != mFileIds.end()) {
        return found->second;
    }
    const int32_t id = mNextFileId++;
    mFileIds.emplace(objectName, id);
    return id;
}

double QEL_LumoServiceControler::addBytesProcessed(double bytes)
{
    QEL_MutexLock lock(&mLock);
    // Returns the new total, so adding 0 reads it. A double holds whole byte counts exactly up to
    // 2 to the power of 53.
    return mBytesProcessed += bytes;
}

double QEL_LumoServiceControler::addBytesCompressed(double bytes)
{
    QEL_MutexLock lock(&mLock);
    return mBytesCompressed += bytes;
}

int32_t QEL_LumoServiceControler::addFilesProcessed(int32_t files)
{
    QEL_MutexLock lock(&mLock);
    return mFilesProcessed += files;
}

// ---- the summary --------------------------------------------------------

std::vector<QEL_WString> QEL_LumoServiceControler::summarize(const Summary& summary, int32_t& returnCode)
{
    std::vector<QEL_WString> texts;
    double perHour = 0;
    double perSecond = 0;
    // An elapsed time of 0, or a negative one after the clock was set back, leaves both rates at 0
    // and avoids the division.
    if (summary.elapsed > 0) {
        // The units are powers of 1024 and elapsed is in seconds: 10737418240 bytes in 100 seconds
        // give 10 / 100 * 3600 = 360 GB/h and 10240 / 100 = 102.4 MB/sec.
        perHour = summary.bytesProcessed / 1073741824.0 / double(summary.elapsed) * 3600.0;
        perSecond = summary.bytesProcessed / 1048576.0 / double(summary.elapsed);
    }
    QEL_CString rate("Average transmission rate was ");
    rate += QEL_System::formatDecimal3(perHour);
    rate += " GB/h (";
    rate += QEL_System::formatDecimal3(perSecond);
    rate += " MB/sec).\n";
    texts.emplace_back(rate);
    // Bytes before compression divided by bytes after it: 300 to 100 gives 3. With no compressed
    // bytes counted the factor is 1, which also avoids dividing by 0.
    const double factor = summary.bytesCompressed > 0 ? summary.bytesProcessed / summary.bytesCompressed : 1.0;
    QEL_CString compression("Average compression factor was ");
    compression += QEL_System::formatDecimal3(factor);
    compression += ".\n";
    texts.emplace_back(compression);
    returnCode = 0;
    for (const ServiceState& state : summary.states) {
        if (state.state != 0) {
            // One service that failed or is still open is enough for return code 2; the code does
            // not tell the two apart, the texts below do.
            returnCode = 2;
        }
    }
    if (returnCode == 0) {
        return texts;
    }
    for (const ServiceState& state : summary.states) {
        if (state.state == 0) {
            continue;
        }
        // An open service reads "Service ... not completed" with a line end, a failed one "Failure
        // while processing ..." followed by the bare description.
        QEL_WString text(state.state == 2 ? u"Service " : u"Failure while processing ");
        text += state.description;
        if (state.state == 2) {
            text += QEL_WString(u" not completed\n");
        }
        texts.push_back(text);
    }
    return texts;
}

// Takes no lock itself: the destructor calls it with mLock held. The sessions are reported as
// stopped first, then come the summary texts, and the final message goes last.
void QEL_LumoServiceControler::finalizePerfMonInfo()
{
    QEL_TRACE(DRAVIK_MIN, "finalizePerfMonInfo");
    if (!mpPlanner) {
        return;
    }
    for (const SessionPtr& pcSession : mSessions) {
        // The monitor's session numbers are one above the planner's index, so index 0 is reported
        // as 1.
        mpPlanner->send_perf_agentinfostop(pcSession->getIndex() + 1);
    }
    Summary summary;
    summary.elapsed = korvane::platform::now() - mCreationTime;
    summary.bytesProcessed = mBytesProcessed;
    summary.bytesCompressed = mBytesCompressed;
    for (const auto& entry : mServiceStates) {
        summary.states.push_back(entry.second);
    }
    int32_t returnCode = 0;
    for (const QEL_WString& text : summarize(summary, returnCode)) {
        mpPlanner->send_perf_info(-1, text);
    }
    // Set before the final message, so the planner already has the summary's result, 0 or 2, when
    // it sends that message.
    mpPlanner->setRc(returnCode);
    mpPlanner->send_perf_fin();
}
