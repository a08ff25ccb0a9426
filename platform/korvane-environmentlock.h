// The process-wide environment lock: every read and every change of the
// process environment holds it, whichever layer makes them (the class
// library's system services, the storage-client layer, the trace header),
// so that no reader walks the environment while a setenv replaces it.
//
// The environment calls of korvane-environment take it themselves; a caller
// holds an EnvironmentLock only to see several of them as one state. It is
// recursive. It is a leaf lock: its holders take no other lock and write no
// trace line, so it may be taken under any lock of the system.
#pragma once

namespace korvane::platform {

// Holds the environment lock for its scope.
class EnvironmentLock {
public:
    EnvironmentLock();
    ~EnvironmentLock();
    EnvironmentLock(const EnvironmentLock&) = delete;
    EnvironmentLock& operator=(const EnvironmentLock&) = delete;
};

}  // namespace korvane::platform
