/*
 * Builds tool commands as plain values and runs them through the platform's tool runner. A caller
 * makes a command, may redirect its input or output to files, and then either runs it to its end
 * or starts it and feeds it through its pipe. Failures of the runner itself become exceptions,
 * while an exit code is returned as a number for the caller to judge.
 */
#include "common/dbcontrol/qel-databasetool.h"

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-process.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-environment.h"

QEL_DatabaseTool::~QEL_DatabaseTool() = default;

QEL_DatabaseTool& QEL_DatabaseTool::operator=(const QEL_DatabaseTool& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

std::string QEL_DatabaseTool::toStd(const QEL_CString& text)
{
    // The length is passed along, so a zero byte inside the text does not cut it short.
    return std::string(text.data(), text.length());
}

QEL_CString QEL_DatabaseTool::fromStd(const std::string& text)
{
    return QEL_CString(text.data(), text.size());
}

QEL_DatabaseTool::Command QEL_DatabaseTool::makeCommand(const QEL_CString& program, const Arguments& arguments,
                                                        bool langC, const QEL_CString& user)
{
    Command command;
    command.program = toStd(program);
    for (const QEL_CString& argument : arguments) {
        command.arguments.push_back(toStd(argument));
    }
    // A snapshot taken under the process-wide environment lock.
    command.environment = korvane::platform::environmentEntries();
    if (langC) {
        // Changes the command's own copy of the entries; the environment of this process stays as
        // it is.
        korvane::platform::setEnvironmentEntry(command.environment, "LANG=C");
    }
    command.user = toStd(user);
    return command;
}

void QEL_DatabaseTool::readInputFrom(Command& command, const QEL_CString& fileName)
{
    command.input = korvane::platform::ToolInput::File;
    command.inputFile = toStd(fileName);
}

void QEL_DatabaseTool::writeOutputTo(Command& command, const QEL_CString& fileName)
{
    command.output = korvane::platform::ToolOutput::File;
    command.outputFile = toStd(fileName);
}

QEL_CString QEL_DatabaseTool::describe(const Command& command)
{
    return fromStd(korvane::platform::describeToolCommand(command));
}

void QEL_DatabaseTool::start(korvane::platform::ToolProcess& process, const Command& command)
{
    QEL_CString shown = describe(command);
    QEL_TRACE(APPLICATION_MIN, "Command is: " << shown);
    int error = process.start(command);
    if (error != 0) {
        // The exception carries the same description that was traced, so that a failure can be
        // matched with its trace line.
        throw QEL_Process::Exception(shown, QEL_ErrnoException(error, __FILE__, __LINE__));
    }
}

int32_t QEL_DatabaseTool::run(const Command& command, QEL_CString* pOutput)
{
    korvane::platform::ToolProcess process;
    start(process, command);
    std::string output;
    int32_t exitCode = -1;
    int error = process.finish(exitCode, &output);
    if (error != 0) {
        // Raised when the runner fails, not when the tool does. The caller's output text is still
        // untouched at this point.
        throw QEL_Process::Exception(describe(command), QEL_ErrnoException(error, __FILE__, __LINE__));
    }
    QEL_TRACE(APPLICATION_MIN, "rc = " << exitCode);
    if (pOutput != nullptr) {
        // Appended, so text from an earlier run stays in front.
        pOutput->append(output.data(), output.size());
    }
    if (!output.empty()) {
        QEL_TRACE(APPLICATION_MAX, "Command result is: " << fromStd(output));
    }
    return exitCode;
}

void QEL_DatabaseTool::write(korvane::platform::ToolProcess& process, const QEL_CString& text)
{
    int error = process.writeInput(toStd(text));
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}
