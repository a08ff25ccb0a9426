/*
 * Finds programs on the search path and runs shell lines whose output is collected through a file.
 * A captured run goes from a temporary file's name, through a shell line redirected into it, to
 * reading the file back and cutting the text at a marker. The exit code is only handed back;
 * turning a bad one into an exception is a separate step for the caller.
 */
#include "library/base/qel-systemextended.h"

#include <vector>

#include "library/base/qel-binarynotfoundexception.h"
#include "library/base/qel-cmdlineexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-environment.h"

QEL_CString QEL_SystemExtended::findExecutableInPath(const QEL_CString& name, const QEL_CString& user)
{
    // A '/' is refused because the name is joined to each entry and then folded: "../lib/x" under
    // "/usr/bin" would become "/usr/lib/x", outside the searched directory.
    if (name.isEmpty() || name.indexOf('/') >= 0) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    QEL_CString path;
    getEnvForUserToTempFile(QEL_CString("PATH"), path, user, false);
    QEL_StringTokenizer entries(path);
    for (QEL_CString entry = entries.nextToken(":"); !entry.isEmpty(); entry = entries.nextToken(":")) {
        // A relative entry means the current directory (or below it), which
        // is never searched.
        if (!QEL_File::isAbsolutePath(entry)) {
            continue;
        }
        QEL_CString candidate = QEL_System::normalizePath(QEL_System::makeAbsolutePath(name, entry));
        // As the shell does: a file of that name that we may not execute
        // (or one we cannot examine) does not hide a program further on.
        if (korvane::platform::isExecutableFile(candidate.data())) {
            QEL_TRACE(APPLICATION_MIN, "resultString.data() = " << candidate);
            return candidate;
        }
    }
    throw QEL_BinaryNotFoundException(QEL_MsgString(6568, "BINARY_NOT_FOUND", name.data(), user.data()));
}

// Reads this process's own environment, whoever the user is. An unset variable gives an empty
// output and still 0, so the result cannot tell the two apart.
int32_t QEL_SystemExtended::getEnvForUserToTempFile(const QEL_CString& name, QEL_CString& output,
                                                    const QEL_CString& /*user*/, bool /*flag*/)
{
    output = QEL_System::getenv(name);
    return 0;
}

int32_t QEL_SystemExtended::runCommandToFile(const QEL_CString& command, QEL_CString& output,
                                             const QEL_CString& fileName, const QEL_CString& /*user*/)
{
    output = QEL_CString();
    QEL_CString line = command;
    line.append(" > ");
    line.append(QEL_System::quoteForShell(fileName));
    // Must follow the file redirection: standard error is sent to where standard output points at
    // that moment.
    line.append(" 2>&1 ");
    int32_t rc = QEL_System::system(line);
    dumpFileToTrace(QEL_WString(fileName));
    return rc;
}

int32_t QEL_SystemExtended::executeCommandToTempFile(const QEL_CString& command, QEL_CString& rawOutput,
                                                     QEL_CString& output, const QEL_CString& user, bool, bool, bool,
                                                     const QEL_CString& marker)
{
    QEL_TemporaryFile temporary;
    const QEL_CString name = temporary.getFileName();
    temporary.close();
    int32_t rc = runCommandToFile(command, rawOutput, name, user);
    output = QEL_CString();
    QEL_CString text;
    {
        QEL_File file(name, QEL_CString("r"), 0);
        std::vector<char> block(32768);
        while (!file.isEof()) {
            size_t got = file.read(block.data(), block.size());
            // A read of nothing also ends the loop, so it cannot spin when the end is not yet
            // reported.
            if (got == 0) {
                break;
            }
            text.append(block.data(), got);
        }
    }
    int32_t at = marker.isEmpty() ? -1 : text.index(marker, 0, QEL_CString::exact);
    if (at < 0) {
        output = text;
    } else {
        // Skips the marker and the one character after it. With "xxEND\nabc" and "END", at is 2
        // and from is 2 + 3 + 1 = 6, leaving "abc"; a marker that ends the text leaves nothing.
        const size_t from = static_cast<size_t>(at) + marker.length() + 1;
        output = from < text.length() ? text.subString(from) : QEL_CString();
        QEL_TRACE(APPLICATION_MIN, "outputFromCmd.data() = " << output);
        QEL_TRACE(EXTENDED, "outputFromCmd.data() = " << output);
    }
    return rc;
}

void QEL_SystemExtended::checkShellResult(int32_t rc, int32_t maxRc, const QEL_CString& command,
                                          const QEL_CString& firstOutput, const QEL_CString& secondOutput)
{
    // With maxRc 1, codes 0 and 1 pass and 2 raises. A negative code, such as the -1 for a shell
    // that did not start, fails whatever the limit.
    if (rc < 0 || rc > maxRc) {
        QEL_CString combined = firstOutput;
        combined.append("\n");
        combined.append(secondOutput);
        // The message gets the code as unsigned, so -1 becomes 4294967295, while the exception
        // itself keeps the signed value.
        throw QEL_CmdlineException(QEL_MsgString(6572, "ERROR_FROM_SHELL_COMMAND", static_cast<uint32_t>(rc),
                                                 command.data(), secondOutput.data(), firstOutput.data()),
                                   command, rc, combined);
    }
}

int64_t QEL_SystemExtended::getFileSize(const QEL_CString&)
{
    QEL_TRACE(APPLICATION_MIN, "Function QEL_SystemExtended::getFileSize() not implemented.");
    raiseIllegalAccess(__FILE__, __LINE__);
}
