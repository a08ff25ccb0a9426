#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

// A shell command that failed, with its command line, output and exit code.
// Written as the base part, then header "QEL_CmdlineException" version 2 and,
// from version 2 on, the flag, the command, the output and the exit code.
class QEL_CmdlineException : public QEL_Exception {
public:
    QEL_CmdlineException(const QEL_MsgString& message, const QEL_CString& command, int32_t exitCode,
                         const QEL_CString& output);
    explicit QEL_CmdlineException(const QEL_MsgString& message);
    // Formats VQM9199E (command, exit code, output, text, number).
    QEL_CmdlineException(const QEL_CString& command, int32_t exitCode, const QEL_CString& output,
                         const QEL_CString& text, int32_t number);
    // Takes its text from the other's getMessage.
    QEL_CmdlineException(const QEL_CmdlineException& other);
    QEL_CmdlineException& operator=(const QEL_CmdlineException& other);
    ~QEL_CmdlineException() override;
    QEL_CmdlineException* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    [[noreturn]] void raise() const override;

    // Set when both the command and the output are non-empty.
    bool getFlag() const { return mFlag; }
    const QEL_CString& getCommand() const { return mCommand; }
    const QEL_CString& getOutput() const { return mOutput; }
    int32_t getExitCode() const { return mExitCode; }

private:
    bool mFlag;
    QEL_CString mCommand;
    QEL_CString mOutput;
    int32_t mExitCode;
};
