#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"

class QEL_ErrnoException;

// One child program whose standard output and standard error arrive on one
// pipe that the parent reads, and whose exit code the parent collects. The
// child's standard input is closed: it reads end of input at once. Only the
// reading mode exists; the mode for writing to the child, and writeLine, are
// refused.
//
// The child is started with fork and exec from an argument vector; no shell
// comes in between. A program named without '/' is found on PATH only, never
// in the current directory.
//
// The caller's loop: take chunks with getLine until isFinished is true, then
// getRc. A chunk is whatever the pipe delivers (at most 512 bytes), not a
// line; callers join chunks. (Some callers know getLine as reading lines;
// it gives chunks here.)
//
// Threading: a process object belongs to one thread. getLine blocks until the
// child writes or ends.
class QEL_Process {
public:
    enum Mode : int32_t { PROCESS_READ = 0, PROCESS_WRITE = 1 };

    // A child that could not be started or whose end could not be learnt:
    // VQM7535W (error code and text), then the command and a line end.
    class Exception : public QEL_Exception {
    public:
        Exception(const QEL_CString& command, const QEL_ErrnoException& error);
        Exception(const Exception& other);
        Exception& operator=(const Exception& other);
        ~Exception() override;
        Exception* clone() const override;
        [[noreturn]] void raise() const override;
    };

    // Starts a command line: words split at blanks and tabs; a double-quoted
    // stretch belongs to one word (the quotes removed, \" inside giving ").
    // With announce, VQM7536I with the command goes to the reporter first.
    QEL_Process(const QEL_CString& command, int32_t mode = PROCESS_READ, bool announce = false,
                bool traceCommand = true);
    // Starts arguments[0] with the argument vector as given. The environment
    // is this process's, with each "NAME=value" of `environment` replacing or
    // adding that variable.
    QEL_Process(const std::vector<QEL_CString>& arguments, const std::vector<QEL_CString>& environment,
                int32_t mode = PROCESS_READ, bool announce = false, bool traceCommand = true);
    // Closes the pipe; a child still running is reaped when it ends, without
    // waiting for it here.
    virtual ~QEL_Process();
    QEL_Process(const QEL_Process&) = delete;
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_Process& operator=(const QEL_Process& other);

    // The next chunk of output; the empty text once the output has ended, at
    // which point the call waits for the child to end and isFinished is true.
    QEL_CString getLine();
    // The exit code (128 + signal number for a child that a signal ended).
    // Before the end QEL_IllegalStateException VQM9202E.
    int32_t getRc();
    // Refused: QEL_IllegalAccessException VQM9201E (some callers call it
    // write).
    [[noreturn]] void writeLine(const QEL_CString& line);
    bool isFinished() const { return mFinished; }
    bool isRunning() const { return !mFinished; }

    // The argument vector a command line gives.
    static std::vector<QEL_CString> splitCommandLine(const QEL_CString& command);

private:
    void start(const std::vector<QEL_CString>& arguments, const std::vector<QEL_CString>& environment, bool announce,
               bool traceCommand);

    QEL_CString mCommand;
    int32_t mPid;
    int32_t mOutput;  // read end of the child's output; -1 when closed
    int32_t mMode;
    int32_t mRc;  // -1 until known
    bool mFinished;
};
