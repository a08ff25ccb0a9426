#pragma once

#include <cstdint>

// Where the server's options or its port end the daemon (bad options 1, the
// port cannot be opened 10), this is thrown instead of ending the process on
// the spot, so the stack unwinds to the program's entry, which exits with the
// code. It is no QEL_Exception on purpose: no handler of the system's
// exception family catches it on the way.
class QEL_ServerExit {
public:
    explicit QEL_ServerExit(int32_t exitCode) : mExitCode(exitCode) {}
    int32_t getExitCode() const { return mExitCode; }

private:
    int32_t mExitCode;
};
