#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"

// Finding a program on the search path and running commands whose output
// passes through a file. Class-wide operations only.
//
// runCommandToFile is known to some callers as executeToFile (with three
// further flags, which play no part on this platform).
//
// Threading: as the system services they use (QEL_System).
class QEL_SystemExtended {
public:
    // The program's path: the first PATH entry that holds a regular file of
    // that name which the caller may execute (a file without the execute bit
    // is passed over, as the shell does). Only absolute PATH entries are
    // searched, never the current
    // directory. An empty name or one with '/' raises
    // QEL_IllegalAccessException VQM9201E; nothing found raises
    // QEL_BinaryNotFoundException (message 6568: name and user). The user is
    // not used on this platform.
    static QEL_CString findExecutableInPath(const QEL_CString& name, const QEL_CString& user);
    // Sets output to the variable's value; always 0. User and flag are not
    // used on this platform.
    static int32_t getEnvForUserToTempFile(const QEL_CString& name, QEL_CString& output, const QEL_CString& user,
                                           bool flag);
    // Clears output and runs the command with its standard output and error
    // redirected into the file (its name quoted for the shell); the file is
    // copied into the trace. Returns the command's exit code.
    static int32_t runCommandToFile(const QEL_CString& command, QEL_CString& output, const QEL_CString& fileName,
                                    const QEL_CString& user);
    // Runs the command with its output in a temporary file (removed
    // afterwards) and gives the text in output: all of it, or, when the
    // marker occurs, what follows its first occurrence and the one character
    // after it. Returns the command's exit code. rawOutput is cleared; the
    // flags are not used on this platform.
    static int32_t executeCommandToTempFile(const QEL_CString& command, QEL_CString& rawOutput, QEL_CString& output,
                                            const QEL_CString& user, bool flag1, bool flag2, bool flag3,
                                            const QEL_CString& marker);
    // QEL_CmdlineException with message 6572 (ERROR_FROM_SHELL_COMMAND: rc,
    // command, secondOutput, firstOutput) when rc is negative or above maxRc.
    static void checkShellResult(int32_t rc, int32_t maxRc, const QEL_CString& command, const QEL_CString& firstOutput,
                                 const QEL_CString& secondOutput);
    // Not available: QEL_IllegalAccessException VQM9201E.
    [[noreturn]] static int64_t getFileSize(const QEL_CString& path);
};
