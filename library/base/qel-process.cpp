#include "library/base/qel-process.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "library/base/qel-binarynotfoundexception.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-reporter.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-systemextended.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"

// ---- QEL_Process::Exception -------------------------------------------------

QEL_Process::Exception::Exception(const QEL_CString& command, const QEL_ErrnoException& error) : QEL_Exception(0)
{
    QEL_MsgString message(7535, "VQM7535W", static_cast<uint32_t>(error.getErrorNumber()), error.getErrorText().data());
    QEL_WString text(message.getText());
    // The system's error texts here carry no line end of their own, so one
    // goes before the command as it does at home.
    if (text.isEmpty() || text[text.length() - 1] != u'\n') {
        text.append(u'\n');
    }
    text.append(QEL_WString(command));
    text.append(u"\n");
    setText(text);
}

QEL_Process::Exception::Exception(const Exception& other) : QEL_Exception(other) {}

QEL_Process::Exception& QEL_Process::Exception::operator=(const Exception& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_Process::Exception::~Exception() = default;

QEL_Process::Exception* QEL_Process::Exception::clone() const
{
    return new Exception(*this);
}

void QEL_Process::Exception::raise() const
{
    throw Exception(*this);
}

// ---- QEL_Process ------------------------------------------------------------

namespace {
QEL_CString joinArguments(const std::vector<QEL_CString>& arguments)
{
    QEL_CString line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line.append(' ');
        }
        line.append(arguments[i]);
    }
    return line;
}

std::string toStd(const QEL_CString& text)
{
    return std::string(text.view());
}

// This process's environment with the overrides applied; read under the
// environment lock so that no setenv runs meanwhile.
std::vector<std::string> childEnvironment(const std::vector<QEL_CString>& overrides)
{
    std::vector<std::string> entries;
    {
        QEL_MutexLock lock(&QEL_System::environmentMutex);
        entries = korvane::platform::environmentEntries();
    }
    for (const QEL_CString& entry : overrides) {
        std::string text = toStd(entry);
        size_t equals = text.find('=');
        std::string prefix = text.substr(0, equals == std::string::npos ? text.size() : equals + 1);
        bool replaced = false;
        for (std::string& existing : entries) {
            if (existing.compare(0, prefix.size(), prefix) == 0) {
                existing = text;
                replaced = true;
            }
        }
        if (!replaced) {
            entries.push_back(text);
        }
    }
    return entries;
}
}  // namespace

std::vector<QEL_CString> QEL_Process::splitCommandLine(const QEL_CString& command)
{
    std::vector<QEL_CString> words;
    const size_t length = command.length();
    size_t pos = 0;
    while (pos < length) {
        while (pos < length && (command[pos] == ' ' || command[pos] == '\t')) {
            ++pos;
        }
        if (pos >= length) {
            break;
        }
        QEL_CString word;
        bool quoted = false;
        while (pos < length && (quoted || (command[pos] != ' ' && command[pos] != '\t'))) {
            char c = command[pos];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && pos + 1 < length && command[pos + 1] == '"') {
                word.append('"');
                ++pos;
            } else {
                word.append(c);
            }
            ++pos;
        }
        words.push_back(word);
    }
    return words;
}

QEL_Process::QEL_Process(const QEL_CString& command, int32_t mode, bool announce, bool traceCommand)
    : mCommand(command),
      mPid(-1),
      mOutput(-1),
      mMode(mode),
      mRc(-1),
      mFinished(false)
{
    start(splitCommandLine(command), std::vector<QEL_CString>(), announce, traceCommand);
}

QEL_Process::QEL_Process(const std::vector<QEL_CString>& arguments, const std::vector<QEL_CString>& environment,
                         int32_t mode, bool announce, bool traceCommand)
    : mCommand(joinArguments(arguments)),
      mPid(-1),
      mOutput(-1),
      mMode(mode),
      mRc(-1),
      mFinished(false)
{
    start(arguments, environment, announce, traceCommand);
}

void QEL_Process::start(const std::vector<QEL_CString>& arguments, const std::vector<QEL_CString>& environment,
                        bool announce, bool traceCommand)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_Process(mode=" << mMode << ")");
    if (traceCommand) {
        QEL_TRACE(APPLICATION_MIN, "cmd='" << mCommand << "'");
    }
    if (announce) {
        QEL_Reporter::info(QEL_MsgString(7536, "VQM7536I", mCommand.data()));
    }
    if (mMode == PROCESS_WRITE) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    if (mMode != PROCESS_READ) {
        char modeText[16];
        std::snprintf(modeText, sizeof modeText, "%d", mMode);
        throw QEL_IllegalParameterException(QEL_CString("PROCESS_READ"), QEL_CString(modeText), __FILE__, __LINE__);
    }
    if (arguments.empty() || arguments[0].isEmpty()) {
        throw Exception(mCommand, QEL_ErrnoException(ENOENT, __FILE__, __LINE__));
    }
    QEL_CString program = arguments[0];
    if (program.indexOf('/') < 0) {
        try {
            program = QEL_SystemExtended::findExecutableInPath(program, QEL_CString());
        } catch (const QEL_BinaryNotFoundException&) {
            throw Exception(mCommand, QEL_ErrnoException(ENOENT, __FILE__, __LINE__));
        }
    }
    std::vector<std::string> argv;
    argv.reserve(arguments.size());
    for (const QEL_CString& a : arguments) {
        argv.push_back(toStd(a));
    }
    korvane::platform::ChildProcess child;
    int error = korvane::platform::spawnReader(toStd(program), argv, childEnvironment(environment), child);
    if (error != 0) {
        throw Exception(mCommand, QEL_ErrnoException(error, __FILE__, __LINE__));
    }
    mPid = child.pid;
    mOutput = child.outputFd;
    QEL_TRACE(APPLICATION_MIN, "Process created.");
}

QEL_Process::~QEL_Process()
{
    korvane::platform::closeDescriptor(mOutput);
    mOutput = -1;
    if (!mFinished && mPid > 0) {
        korvane::platform::reapInBackground(mPid);
    }
}

QEL_Process& QEL_Process::operator=(const QEL_Process& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_CString QEL_Process::getLine()
{
    QEL_TRACE(APPLICATION_MAX, "getLine()");
    if (mMode != PROCESS_READ) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), static_cast<int32_t>(__LINE__)));
    }
    if (mFinished) {
        return QEL_CString();
    }
    char buffer[512];
    int error = 0;
    int64_t got = korvane::platform::readSome(mOutput, buffer, sizeof buffer, error);
    if (got > 0) {
        QEL_CString chunk(buffer, static_cast<size_t>(got));
        QEL_TRACE(APPLICATION_MAX, "dwRead = " << got);
        QEL_TRACE(APPLICATION_MAX, "tmp = " << chunk);
        return chunk;
    }
    // The output has ended (or failed): the child is ending, so wait for it
    // instead of asking again and again.
    int32_t exitCode = -1;
    error = korvane::platform::waitForChild(mPid, exitCode);
    if (error != 0) {
        throw Exception(mCommand, QEL_ErrnoException(error, __FILE__, __LINE__));
    }
    QEL_TRACE(APPLICATION_MIN, "rc = " << exitCode);
    QEL_TRACE(APPLICATION_MIN, "Process finished.");
    mFinished = true;
    mRc = exitCode;
    return QEL_CString();
}

int32_t QEL_Process::getRc()
{
    QEL_TRACE(APPLICATION_MIN, "getRc()");
    if (mMode != PROCESS_READ) {
        mFinished = true;
        return mRc;
    }
    if (!mFinished) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), static_cast<int32_t>(__LINE__)));
    }
    QEL_TRACE(APPLICATION_MIN, "mRc = " << mRc);
    return mRc;
}

void QEL_Process::writeLine(const QEL_CString&)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}
