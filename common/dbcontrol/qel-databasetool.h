#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/base/qel-cstring.h"
#include "platform/korvane-toolrunner.h"

// The one way the database control starts a tool: an argument vector through
// the platform's tool runner, with this process's environment taken under
// the environment lock, the vector traced, and a tool that cannot be started
// reported as a QEL_Process::Exception (VQM7535W) naming the command. The
// callers never build a shell line, so nothing they pass is re-read as shell
// syntax.
//
// Threading: class-wide operations; any thread may call them. The
// environment is read under the process-wide environment lock.
class QEL_DatabaseTool {
public:
    using Command = korvane::platform::ToolCommand;
    using Arguments = std::vector<QEL_CString>;

    virtual ~QEL_DatabaseTool();
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_DatabaseTool& operator=(const QEL_DatabaseTool& other);

    // The program with its arguments and this process's environment, LANG=C
    // in it when langC is set; standard input from /dev/null and output
    // into a pipe until the caller says otherwise. A non-empty user makes
    // the child run as that user.
    static Command makeCommand(const QEL_CString& program, const Arguments& arguments, bool langC,
                               const QEL_CString& user = QEL_CString());
    static void readInputFrom(Command& command, const QEL_CString& fileName);
    static void writeOutputTo(Command& command, const QEL_CString& fileName);

    // Runs the tool to its end and answers its exit code (128 + the signal
    // number when a signal ended it); a piped output is appended to output
    // when it is given.
    static int32_t run(const Command& command, QEL_CString* pOutput = nullptr);
    // Starts a tool that the caller talks to through its pipes.
    static void start(korvane::platform::ToolProcess& process, const Command& command);
    // Sends the text to a started tool's standard input; a tool that has
    // gone raises QEL_ErrnoException.
    static void write(korvane::platform::ToolProcess& process, const QEL_CString& text);

    static QEL_CString describe(const Command& command);
    static std::string toStd(const QEL_CString& text);
    static QEL_CString fromStd(const std::string& text);
};
