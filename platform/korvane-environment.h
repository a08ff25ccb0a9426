// The process environment, identity and console input in plain types. Each
// environment call holds the process-wide environment lock
// (korvane-environmentlock.h) while it reads or changes the environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// The value of a variable; false when it is not set.
bool getVariable(const char* name, std::string& value);

// Sets (overwrites) a variable; the C library keeps its own copy.
// Returns 0 or the errno (EINVAL for an empty name or one holding '=').
int setVariable(const char* name, const char* value);

// Removes a variable; returns 0 or the errno.
int unsetVariable(const char* name);

// Every "NAME=value" entry in the order the process holds them.
std::vector<std::string> environmentEntries();

// The host name; false when the system does not give one.
bool hostName(std::string& name);

// The login name of the effective user; false when it cannot be found. The
// name found for an id is kept for the life of the process.
bool effectiveUserName(std::string& name);

// The program's own path, from /proc/self/exe. Returns 0 or the errno.
int executablePath(std::string& path);

// True when the path names a regular file (after links) that the calling
// process may execute: what the search for a program on PATH accepts.
bool isExecutableFile(const char* path);

}  // namespace korvane::platform
