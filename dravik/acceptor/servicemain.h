#pragma once

// The daemon's service mode: started by the service manager without a mode
// word, it reads its arguments from the service entry and runs the server
// until SIGTERM (or SIGINT), the stop control. There is no dispatcher: the
// service main runs on the main thread of the process, and the control
// handler on the thread that waits for the stop signals. While it runs, the
// entry's "ProcessId" holds the process id, so that the remove mode can stop
// it.
//
// The status record and its check points are kept, and traced, as a service
// manager would be told them; nobody is told.
//
// Threading: the status record, the check-point counter and the remembered
// error are guarded by one mutex of this file; the console flag is set once
// before any thread starts.

#include <cstdint>
#include <string>
#include <vector>

// The states of the status record.
inline constexpr int32_t SERVICE_STATE_STOPPED = 1;
inline constexpr int32_t SERVICE_STATE_START_PENDING = 2;
inline constexpr int32_t SERVICE_STATE_STOP_PENDING = 3;
inline constexpr int32_t SERVICE_STATE_RUNNING = 4;
inline constexpr int32_t SERVICE_ACCEPT_STOP = 1;

struct ServiceStatusRecord {
    int32_t currentState = SERVICE_STATE_STOPPED;
    int32_t controlsAccepted = 0;
    uint32_t exitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// Set by the console mode before any thread starts: no status is kept and
// no error record written then.
void setConsoleMode(bool console);
bool isConsoleMode();

// Keeps the new state in the status record: controls accepted (none while
// start pending, else stop), check point (0 for running and stopped, else the
// counter's value, which then increments). Always succeeds here.
bool reportStatus(int32_t state, uint32_t exitCode, uint32_t waitHint);
ServiceStatusRecord currentServiceStatus();

// Writes "Dravik error: <error>" and the text to the system log and
// remembers the error as the service's exit code; nothing in console mode.
void logServiceError(const std::string& text, int error);
// The error that logServiceError remembered, 0 until then.
int32_t rememberedServiceError();

// The server's arguments from the service entry: "ImagePath" (under 260
// bytes), then "-p" and "listenport" (under 30), then "toolsservername"
// (under 80) and "toolsserverport" (under 30) only when both are there. A
// value that is missing or too long is empty.
std::vector<std::string> readServiceArguments();

// The stop control (SIGTERM, SIGINT): stop pending, then the server's stop.
// Any other signal re-reports the current state. Runs on the signal thread.
void controlHandler(int32_t signal);

// Runs the server from the entry's arguments with "ProcessId" recorded, and
// reports stopped at the end. Returns the remembered error when there is
// one, else the server's result.
int32_t serviceMain();

// The whole service mode: blocks the stop signals before any thread starts,
// lets one thread wait for them and run the control handler, runs
// serviceMain on the calling (main) thread and returns its result.
int32_t runServiceMode();

// Forgets the status, the check points and the remembered error. For tests.
void resetServiceStatusForTests();
