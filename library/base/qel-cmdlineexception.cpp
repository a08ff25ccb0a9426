/*
 * Carries a failed command's details beside the base exception's message, and moves them through
 * copying, throwing and serialization. clone and raise both use the copy constructor, so its
 * handling of the text applies to every copy they make. writeObject and readObject mirror each
 * other: base part, class header, then four fields in a fixed order.
 */
#include "library/base/qel-cmdlineexception.h"

#include "library/communication/qel-serialization.h"

namespace {

const char16_t kClassName[] = u"QEL_CmdlineException";
constexpr int32_t kClassVersion = 2;

}  // namespace

// The flag needs both strings: command "ls" with empty output and exit code 2 gives false, while
// the exit code is still kept as 2. A false flag therefore does not mean that no command was
// given.
QEL_CmdlineException::QEL_CmdlineException(const QEL_MsgString& message, const QEL_CString& command, int32_t exitCode,
                                           const QEL_CString& output)
    : QEL_Exception(message, 0, 3),
      mFlag(!command.isEmpty() && !output.isEmpty()),
      mCommand(command),
      mOutput(output),
      mExitCode(exitCode)
{}

QEL_CmdlineException::QEL_CmdlineException(const QEL_MsgString& message)
    : QEL_Exception(message, 0, 3),
      mFlag(false),
      mExitCode(0)
{}

QEL_CmdlineException::QEL_CmdlineException(const QEL_CString& command, int32_t exitCode, const QEL_CString& output,
                                           const QEL_CString& text, int32_t number)
    : QEL_Exception(QEL_MsgString(9199, "VQM9199E", command.data(), exitCode, output.data(), text.data(), number), 0,
                    3),
      mFlag(!command.isEmpty() && !output.isEmpty()),
      mCommand(command),
      mOutput(output),
      mExitCode(exitCode)
{}

QEL_CmdlineException::QEL_CmdlineException(const QEL_CmdlineException& other)
    : QEL_Exception(other),
      mFlag(other.mFlag),
      mCommand(other.mCommand),
      mOutput(other.mOutput),
      mExitCode(other.mExitCode)
{
    // Must come after the base copy, so that the text the other object reports is the one that
    // stays.
    setText(other.getMessage());
}

QEL_CmdlineException& QEL_CmdlineException::operator=(const QEL_CmdlineException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_CmdlineException::~QEL_CmdlineException() = default;

QEL_CmdlineException* QEL_CmdlineException::clone() const
{
    return new QEL_CmdlineException(*this);
}

bool QEL_CmdlineException::isInstanceOf(const QEL_WString& className) const
{
    return className == u"QEL_Exception" || QEL_Exception::isInstanceOf(className);
}

void QEL_CmdlineException::writeObject(QEL_Serialization& serialization) const
{
    QEL_Exception::writeObject(serialization);
    // An answer below 2 ends the object right after its header; the reader makes the same test, so
    // both sides agree on whether fields follow.
    if (serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion) < 2) {
        return;
    }
    serialization.writeInt(mFlag ? 1 : 0);
    serialization.writeCString(mCommand);
    serialization.writeCString(mOutput);
    serialization.writeInt(mExitCode);
}

void QEL_CmdlineException::readObject(QEL_Serialization& serialization)
{
    QEL_Exception::readObject(serialization);
    if (serialization.readClassHeader(QEL_WString(kClassName), kClassVersion) < 2) {
        mFlag = false;
        mExitCode = 0;
        return;
    }
    // Must read in the order writeObject wrote: flag, command, output, exit code.
    mFlag = serialization.readInt() != 0;
    mCommand = serialization.readCString();
    mOutput = serialization.readCString();
    mExitCode = serialization.readInt();
}

void QEL_CmdlineException::raise() const
{
    throw QEL_CmdlineException(*this);
}
