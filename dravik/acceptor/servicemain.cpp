/*
 * Runs the daemon in service mode and keeps the status record that goes with it. The calling
 * thread reports the pending start, reads its arguments from the registry, runs the worker and
 * reports the stop, while a second thread waits for stop signals and turns them into a stop
 * request to the server run. Both threads share one state record behind a mutex. In console mode
 * status reports and error logging do nothing, so the flag has to be set first.
 */
#include "dravik/acceptor/servicemain.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/serverrun.h"
#include "dravik/acceptor/serviceinstall.h"
#include "dravik/acceptor/serviceworker.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-servicehost.h"
#include "platform/korvane-signals.h"

namespace {

struct ServiceState {
    std::mutex mutex;
    ServiceStatusRecord status;   // under mutex
    uint32_t checkPoint = 1;      // under mutex
    int32_t rememberedError = 0;  // under mutex
};

ServiceState& serviceState()
{
    // Never deleted, so a thread that still reports while static objects are destroyed at exit
    // finds a live mutex.
    static ServiceState* pState = new ServiceState();  // lives for the process
    return *pState;
}

std::atomic<bool> consoleFlag{false};  // set before any thread starts

// The value when it fits a buffer of `limit` bytes with its terminator.
std::string boundedValue(const char* pKey, const char* pName, size_t limit)
{
    std::string value;
    // A limit of 30 lets 29 characters through; a longer value is dropped whole, not cut.
    if (korvane::platform::readRegistryString(pKey, pName, value) != 0 || value.size() >= limit) {
        return std::string();
    }
    return value;
}

}  // namespace

void setConsoleMode(bool console)
{
    consoleFlag = console;
}

bool isConsoleMode()
{
    return consoleFlag;
}

bool reportStatus(int32_t state, uint32_t exitCode, uint32_t waitHint)
{
    if (isConsoleMode()) {
        return true;
    }
    ServiceState& service = serviceState();
    std::lock_guard<std::mutex> lock(service.mutex);
    ServiceStatusRecord& status = service.status;
    status.currentState = state;
    status.exitCode = exitCode;
    status.waitHint = waitHint;
    status.controlsAccepted = state == SERVICE_STATE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
    // Only pending states use up a check point: a pending start gets 1, running shows 0, and a
    // pending stop after that gets 2.
    if (state == SERVICE_STATE_RUNNING || state == SERVICE_STATE_STOPPED) {
        status.checkPoint = 0;
    } else {
        status.checkPoint = service.checkPoint++;
    }
    QEL_TRACE(DRAVIK_MIN, "service status: state " << status.currentState << ", exit code " << status.exitCode
                                                   << ", check point " << status.checkPoint << ", wait hint "
                                                   << status.waitHint);
    return true;
}

ServiceStatusRecord currentServiceStatus()
{
    ServiceState& service = serviceState();
    std::lock_guard<std::mutex> lock(service.mutex);
    return service.status;
}

void logServiceError(const std::string& text, int error)
{
    if (isConsoleMode()) {
        return;
    }
    {
        // The inner block frees the mutex before the system log is written, so the log holds up no
        // status report. A later error replaces an earlier one.
        ServiceState& service = serviceState();
        std::lock_guard<std::mutex> lock(service.mutex);
        service.rememberedError = error;
    }
    korvane::platform::writeSystemLogErrors("Dravik", {"Dravik error: " + std::to_string(error), text});
}

int32_t rememberedServiceError()
{
    ServiceState& service = serviceState();
    std::lock_guard<std::mutex> lock(service.mutex);
    return service.rememberedError;
}

std::vector<std::string> readServiceArguments()
{
    const std::string program = boundedValue(DRAVIK_SERVICE_KEY, "ImagePath", 260);
    const std::string port = boundedValue(DRAVIK_PARAMETERS_KEY, "listenport", 30);
    const std::string toolsHost = boundedValue(DRAVIK_PARAMETERS_KEY, "toolsservername", 80);
    const std::string toolsPort = boundedValue(DRAVIK_PARAMETERS_KEY, "toolsserverport", 30);
    // A port that is missing or too long stays in the list as an empty string, so the count is 3,
    // or 5 with the tools server.
    std::vector<std::string> arguments{program, "-p", port};
    // The tools host and port only ever as a pair.
    if (!toolsHost.empty() && !toolsPort.empty()) {
        arguments.push_back(toolsHost);
        arguments.push_back(toolsPort);
    }
    return arguments;
}

void controlHandler(int32_t signal)
{
    if (signal == korvane::platform::SIGNAL_TERMINATE || signal == korvane::platform::SIGNAL_INTERRUPT) {
        // Reported before the request: the other way round, the run could end and report stopped
        // first, and this would then overwrite it with stop pending.
        reportStatus(SERVICE_STATE_STOP_PENDING, 0, 0);
        requestServerStop();
        return;
    }
    // currentServiceStatus has released the mutex before reportStatus takes it; one thread must
    // not lock a std::mutex twice.
    reportStatus(currentServiceStatus().currentState, 0, 0);
}

int32_t serviceMain()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    {
        ServiceState& service = serviceState();
        std::lock_guard<std::mutex> lock(service.mutex);
        service.status.serviceSpecificExitCode = 0;
    }
    int32_t result = 0;
    if (reportStatus(SERVICE_STATE_START_PENDING, 0, 3000)) {
        const std::vector<std::string> arguments = readServiceArguments();
        // Holds pointers into the strings of arguments, which therefore has to stay unchanged
        // until the worker returns. The closing null is not counted in argc.
        std::vector<const char*> vector;
        for (const std::string& argument : arguments) {
            vector.push_back(argument.c_str());
        }
        vector.push_back(nullptr);
        const std::string pid = std::to_string(korvane::platform::ownProcessId());
        const int error = korvane::platform::writeRegistryString(DRAVIK_SERVICE_KEY, "ProcessId", pid);
        if (error != 0) {
            // The daemon runs all the same; only the remove mode cannot stop it.
            logServiceError("ProcessId", error);
        }
        result = serviceWorker(static_cast<int32_t>(arguments.size()), vector.data());
        // Deleted only when this run wrote it, once the worker is done, so that remove finds no id
        // of an ended daemon.
        if (error == 0) {
            korvane::platform::deleteRegistryValue(DRAVIK_SERVICE_KEY, "ProcessId");
        }
    }
    const int32_t remembered = rememberedServiceError();
    reportStatus(SERVICE_STATE_STOPPED, static_cast<uint32_t>(remembered), 0);
    // A logged error takes the place of the worker's result, even when that was 0.
    return remembered != 0 ? remembered : result;
}

int32_t runServiceMode()
{
    // A new thread inherits the signal mask of its creator, so the block has to come before the
    // control thread and the threads of the run.
    if (korvane::platform::blockStopSignals() != 0) {
        std::cout << "The stop signals cannot be blocked." << std::endl;
        return 2;
    }
    // A plain thread, not a library one: the server run waits for every
    // library thread to end, and this one ends only after the run.
    std::thread control([] {
        for (;;) {
            const int32_t signal = korvane::platform::waitForStopSignal();
            if (signal <= 0) {
                return;
            }
            controlHandler(signal);
        }
    });
    const int32_t result = serviceMain();
    // Without the wake the control thread would go on waiting for a signal and join would not
    // return; a std::thread destroyed unjoined ends the process.
    korvane::platform::wakeStopSignalWaiter();
    control.join();
    return result;
}

void resetServiceStatusForTests()
{
    ServiceState& service = serviceState();
    std::lock_guard<std::mutex> lock(service.mutex);
    // The console flag is not part of this state and keeps its value.
    service.status = ServiceStatusRecord();
    service.checkPoint = 1;
    service.rememberedError = 0;
}
