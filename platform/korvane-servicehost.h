// What a daemon under a Linux service manager needs of the system: error
// records in the system log, the system's text of an error number, and a
// look at another process (is it alive, which program does it run) before it
// is sent the stop signal.
//
// Threading: any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// Writes each text as one error record (LOG_ERR, facility daemon) of the
// given ident to the system log.
void writeSystemLogErrors(const char* ident, const std::vector<std::string>& texts);

// The system's text of an error number ("No such file or directory").
std::string systemErrorText(int error);

// The program a running process executes (the target of /proc/<pid>/exe).
// ENOENT for a process that has ended (a zombie included) or never was,
// else 0 or the errno.
int processProgram(uint32_t pid, std::string& program);

// Sends SIGTERM to the process. Returns 0 or the errno.
int sendTerminate(uint32_t pid);

// This process's id.
uint32_t ownProcessId();

// Waits up to the milliseconds (a stop of the waiting is no business here:
// this only paces a loop that checks on another process).
void pauseMilliseconds(uint32_t milliseconds);

}  // namespace korvane::platform
