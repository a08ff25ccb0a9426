/*
 * Runs the daemon from its arguments to its exit code. runServer parses the options and calls
 * serve, which reads the listen settings, registers the message classes and service factories, and
 * then makes one listener after another until a stop is requested. A listener that fails with a
 * QEL_Exception is reported through a repeat filter, which also sets the pause before the next
 * one. requestServerStop works through the one shared ServerState: it sets the flag, stops the
 * current listener and wakes the pause. The factory registration has to be set before runServer is
 * called.
 */
#include "dravik/acceptor/serverrun.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "common/messages/qel-changeconfigmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-servicemessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-statuscheckmessage.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-multisegmentprofile.h"
#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-dravik.h"
#include "dravik/acceptor/qel-guid.h"
#include "dravik/acceptor/qel-repeatedfailurelog.h"
#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "dravik/acceptor/qel-ordexlfminitmessage.h"
#include "dravik/acceptor/qel-serverexit.h"
#include "dravik/acceptor/qel-servicestartedmessage.h"
#include "dravik/acceptor/qel-sormiclosemessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-number.h"
#include "library/base/qel-system.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-thread.h"
#include "platform/korvane-privatefiles.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-toolrunner.h"

namespace {

// The stop lock guards the stop flag and the current listener; a stop takes
// the listener's own mutex while holding it (order: stop lock, listener).
// The wake mutex only lets the run's pause between failing listeners end at
// a stop; it is taken before the stop lock, never after it.
struct ServerState {
    QEL_Mutex stopLock;
    bool stopRequested = false;      // under stopLock
    // Points at a listener on runListener's stack, so it must be null again before that listener
    // is destroyed.
    QEL_Dravik* pCurrent = nullptr;  // under stopLock
    std::mutex wakeMutex;
    std::condition_variable wake;  // bound to wakeMutex
};

ServerState& serverState()
{
    // Never deleted, so a thread that still asks for the state during process exit finds live
    // mutexes.
    static ServerState* pState = new ServerState();  // lives for the process
    return *pState;
}

bool stopRequested()
{
    ServerState& state = serverState();
    QEL_MutexLock lock(&state.stopLock);
    return state.stopRequested;
}

// A stop that came after the run last looked at the flag but before this
// listener was entered found no listener to stop: the new one is stopped
// here, under the same lock, so no stop is lost whenever it comes.
void setCurrent(QEL_Dravik* pListener)
{
    ServerState& state = serverState();
    QEL_MutexLock lock(&state.stopLock);
    state.pCurrent = pListener;
    if (pListener != nullptr && state.stopRequested) {
        pListener->stop();
    }
}

// Waits the milliseconds, or less when a stop comes.
void pause(uint32_t milliseconds)
{
    ServerState& state = serverState();
    std::unique_lock<std::mutex> lock(state.wakeMutex);
    // The predicate is tested before the first wait, so a stop that is already requested ends the
    // pause at once. It takes the stop lock while wakeMutex is held; a wakeup without a stop goes
    // back to waiting for the rest of the time.
    state.wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return stopRequested(); });
}

std::string narrow(const QEL_WString& text)
{
    const QEL_CString value = text.toAscii();
    return std::string(value.data(), value.length());
}

QEL_CString trimBlanks(const QEL_CString& text)
{
    std::string value(text.data(), text.length());
    // Only spaces count; tabs stay. For "  3700 " first is 2 and last is 5, so substr(2, 4) gives
    // "3700". An empty or all-blank text has no first and comes back empty.
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        return QEL_CString();
    }
    const size_t last = value.find_last_not_of(' ');
    value = value.substr(first, last - first + 1);
    return QEL_CString(value.data(), value.size());
}

void reportFailure(const QEL_Exception& exception)
{
    const std::string text = narrow(exception.getMessage());
    QEL_TRACE(0, "QEL_Exception in QEL_Dravik::run: " << text);
    std::cout << "unhandled exception: " << text << std::endl;
    QEL_DefaultLog::error(exception.getMessage());
}

void reportRepeats(const QEL_RepeatedFailureLog::Step& step)
{
    if (step.summaryCount == 0) {
        return;
    }
    const QEL_MsgString summary(2093, "VQM2093E", step.summaryText.c_str(), step.summaryCount);
    std::cout << narrow(summary) << std::endl;
    QEL_DefaultLog::error(summary);
}

void warn(const QEL_MsgString& message)
{
    std::cout << narrow(message) << std::endl;
    QEL_DefaultLog::warning(message);
}

// The registry's value, empty when it is not there; a damaged key is
// reported and read as empty.
std::string parameter(const char* pName)
{
    std::string value;
    const int error = korvane::platform::readRegistryString(DRAVIK_PARAMETERS_KEY, pName, value);
    if (error == 0) {
        return value;
    }
    // ENOENT is the ordinary case of a setting that was not made and gives no warning.
    if (error != ENOENT) {
        std::vector<korvane::platform::RegistryValue> values;
        std::string text;
        // The single read gave only a number, so the whole key is read to get a text for the
        // warning. When that read succeeds or leaves no text, the number stands in, for example
        // "13" for error 13.
        if (korvane::platform::readRegistryKey(DRAVIK_PARAMETERS_KEY, values, text) == 0 || text.empty()) {
            text = std::to_string(error);
        }
        warn(QEL_MsgString(2094, "VQM2094W", DRAVIK_PARAMETERS_KEY, text.c_str()));
    }
    return std::string();
}

void readListenSettings(DravikOptions& options)
{
    const std::string address = parameter("listenaddress");
    options.listenAddress = QEL_CString(address.data(), address.size());
    // The check is built once for the run from the daemon's effective user and the allowed names,
    // then shared by the listeners as a const object. A name it does not know causes a warning and
    // does not keep the daemon from starting.
    auto pcCheck =
        std::make_shared<const QEL_PeerCheck>(korvane::platform::effectiveUserId(), parameter("allowedusers"));
    for (const std::string& name : pcCheck->getUnknownNames()) {
        warn(QEL_MsgString(2092, "VQM2092W", name.c_str()));
    }
    options.pcPeerCheck = pcCheck;
}

// One listener's life: made, current while it runs, destroyed.
void runListener(const DravikOptions& options)
{
    QEL_Dravik listener(options);
    setCurrent(&listener);
    try {
        listener.run();
    } catch (...) {
        // Clearing waits for the stop lock, and so for a stop call still in progress on this
        // listener, before the listener is destroyed. Without it a later stop would use a dead
        // object.
        setCurrent(nullptr);
        throw;
    }
    setCurrent(nullptr);
}

int32_t serve(DravikOptions& options)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    QEL_TRACE(DRAVIK_MIN, "port = >" << options.listenPort.data() << "<");
    options.listenPort = trimBlanks(options.listenPort);
    QEL_TRACE(DRAVIK_MIN, "port = >" << options.listenPort.data() << "<");
    readListenSettings(options);
    // Must come before the first listener runs, since incoming objects are created from registered
    // prototypes.
    registerDaemonClasses();
    registerServiceControlerFactories();
    if (stopRequested()) {
        QEL_Dravik listener(options);
        listener.stop();
    }
    QEL_RepeatedFailureLog failures;
    for (;;) {
        // The one place where serve returns. Outstanding repeats are reported first, and the
        // remaining threads are joined before the 0 goes back to runServer.
        if (stopRequested()) {
            reportRepeats(failures.settle());
            releaseServerTraceObject();
            QEL_Thread::joinAllThreads();
            return 0;
        }
        try {
            runListener(options);
            // A listener that came back without an exception ends a series of failures, so what
            // was counted is reported now. The loop then makes a new listener unless a stop was
            // requested.
            reportRepeats(failures.settle());
        } catch (const QEL_ServerExit&) {
            // Passed on to runServer, which turns it into the exit code; the handlers below would
            // swallow it and start another listener.
            throw;
        } catch (const QEL_Exception& exception) {
            // A requested stop closes the socket factory under the waiting
            // listener, which then throws: that is the run's normal end.
            if (stopRequested()) {
                continue;
            }
            const QEL_RepeatedFailureLog::Step step =
                failures.failure(narrow(exception.getMessage()), korvane::platform::monotonicMilliseconds());
            reportRepeats(step);
            if (step.reportFailure) {
                reportFailure(exception);
            }
            // The delay chosen by the failure log keeps a listener that fails at once, for
            // instance because its port cannot be bound, from being remade in a tight loop.
            if (step.delay > 0) {
                pause(step.delay);
            }
        } catch (...) {
            QEL_TRACE(0, "unknown exception in QEL_Dravik::run");
        }
    }
}

}  // namespace

int32_t runServer(int32_t argc, const char* const* argv)
{
    try {
        QEL_StackTraceMark::initialize();
        QEL_System::setArgs(argc, argv);
        QEL_NlsWrapper_init("zarnerp.cat", QEL_System::getExecutableDirectory().data(), 0, nullptr);
        DravikOptions options;
        // The inner try separates bad options from later failures: only here is the usage printed.
        // With argc 0 there is no program name, so null is passed.
        try {
            parseServerOptions(options, argc, argv);
        } catch (const QEL_Exception& exception) {
            std::cout << narrow(exception.getMessage()) << std::endl;
            printServerUsage(argc > 0 ? argv[0] : nullptr);
            QEL_DefaultLog::log(exception.getMessage());
            return 2;
        }
        return serve(options);
    } catch (const QEL_ServerExit& exit) {
        std::cout.flush();
        // This is the one exit code chosen by the thrower; a requested stop gives 0, and bad
        // options or another QEL_Exception give 2.
        return exit.getExitCode();
    } catch (const QEL_Exception& exception) {
        std::cout << narrow(exception.getMessage()) << std::endl;
        QEL_DefaultLog::log(exception.getMessage());
        return 2;
    }
}

// The flag is set and pCurrent looked at under one lock, so a listener not yet entered is stopped
// by setCurrent instead. The function takes mutexes and therefore must not be called from a signal
// handler.
void requestServerStop()
{
    ServerState& state = serverState();
    {
        QEL_MutexLock lock(&state.stopLock);
        state.stopRequested = true;
        if (state.pCurrent != nullptr) {
            state.pCurrent->stop();
        }
    }
    // Taken only after the stop lock has been released, because pause takes the two in the
    // opposite order and nesting them here could deadlock. Holding wakeMutex for the notify closes
    // the gap between pause's test of the flag and its wait, where a wakeup would be lost.
    std::lock_guard<std::mutex> lock(state.wakeMutex);
    state.wake.notify_all();
}

void resetServerStopForTests()
{
    ServerState& state = serverState();
    QEL_MutexLock lock(&state.stopLock);
    // Clears the flag alone and leaves pCurrent as it is; calling it while serve is running could
    // drop a requested stop.
    state.stopRequested = false;
}

void registerDaemonClasses()
{
    // In this order.
    QEL_Serializable::registerClass(new QEL_SormiInitMessage());
    QEL_Serializable::registerClass(new QEL_SormiOpenMessage(QEL_WString(), 0, false, 0));
    QEL_Serializable::registerClass(new QEL_SormiCloseMessage());
    QEL_Serializable::registerClass(new QEL_RmanInitMessage());
    QEL_Serializable::registerClass(new QEL_ORDEXInitMessage());
    QEL_Serializable::registerClass(new QEL_OrdexLfmInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleForHanaInitMessage());
    QEL_Serializable::registerClass(new QEL_StatusCheckMessage());
    QEL_Serializable::registerClass(new QEL_ServiceKey());
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
    QEL_Serializable::registerClass(new QEL_ServiceMessage());
    QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(0));
    QEL_Serializable::registerClass(new QEL_ServiceStartedMessage(nullptr, QEL_WString(), 0));
    QEL_Serializable::registerClass(new QEL_ServiceDoneMessage(0));
    QEL_Serializable::registerClass(new QEL_Exception(0));
    QEL_Serializable::registerClass(new QEL_BriInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleProfile(3, QEL_CString()));
    QEL_Serializable::registerClass(new QEL_TrevleServerProfile());
    QEL_Serializable::registerClass(new QEL_MultiSegmentProfile());
    QEL_Serializable::registerClass(new QEL_InitMessage());
    QEL_Serializable::registerClass(new QEL_InquireMessage());
    QEL_Serializable::registerClass(QEL_InquiredMessage::prototype());
    QEL_Serializable::registerClass(new QEL_IncrementVersionMessage());
    // A close notice carries its handle as a QEL_Number in place of the key, so this class must be
    // known for such notices to be read.
    QEL_Serializable::registerClass(new QEL_Number(int32_t(0)));
    QEL_Serializable::registerClass(new QEL_DataKey());
    QEL_Serializable::registerClass(new QEL_MuxKey());
    QEL_Serializable::registerClass(new QEL_StubKey());
    QEL_Serializable::registerClass(new QEL_ServerInfo());
    QEL_Serializable::registerClass(new QEL_RestoreInfo());
    QEL_Serializable::registerClass(new QEL_ZarnSessionStateMessage());
    QEL_Serializable::registerClass(new QEL_ChangeConfigMessage());
    QEL_Serializable::registerClass(new QEL_FakeMode());
    QEL_Serializable::registerClass(new QEL_PerformanceMessage());
    QEL_Serializable::registerClass(new QEL_RestoreResponseMessage());
    // Nested classes are registered separately, here and for ServerEntry and ParameterDescriptor,
    // because an object is created by its own class name.
    QEL_Serializable::registerClass(new QEL_RestoreResponseMessage::Attrib());
    QEL_Serializable::registerClass(new QEL_RMANIncrementalBackupMessage::Response(0));
    QEL_Serializable::registerClass(new QEL_RMANIncrementalRestoreMessage::Response(0));
    QEL_Serializable::registerClass(new QEL_VqmFile());
    QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
    QEL_Serializable::registerClass(new QEL_Guid());
    QEL_Serializable::registerClass(new QEL_Profile());
    QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());
    QEL_Serializable::registerClass(new QEL_PortalCommunicator::AllowedMessageFilter());
    QEL_Serializable::registerClass(new QEL_PortalCommunicator::DefaultAllowedMessageFilter(
        QEL_MsgString(-1, QEL_WString(), nullptr), std::vector<QEL_WString>(), std::vector<int32_t>(), 0));
}

namespace {

void (*gpServiceControlerFactoryRegistration)() = nullptr;  // set before the run starts

}  // namespace

void setServiceControlerFactoryRegistration(void (*pRegister)())
{
    // Stored without a lock, so it has to be set before another thread can enter serve.
    gpServiceControlerFactoryRegistration = pRegister;
}

void registerServiceControlerFactories()
{
    // With no function set nothing is registered and the run goes on.
    if (gpServiceControlerFactoryRegistration != nullptr) {
        gpServiceControlerFactoryRegistration();
    }
}
