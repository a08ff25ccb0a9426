/*
 * Reads hidden console input and supplies path and error texts. Hidden input goes through
 * readHidden, which takes a plain line from a pipe or file, and on a terminal switches the mode,
 * echoes stars and restores the mode. Error texts start from errno, which for the "SOCK" domain is
 * first mapped to a socket code and then looked up in a table. Several functions return pointers
 * into buffers shared by the whole process, so a result holds only until the next call that fills
 * the same buffer.
 */
#include "library/base/qel-consolehelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/base/qel-cstring.h"
#include "library/base/qel-formathelpers.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-files.h"

namespace {

constexpr size_t kErrorTextSize = 1024;

// The extra byte holds the terminator after QEL_HIDDEN_INPUT_MAX characters.
char hiddenInput[QEL_HIDDEN_INPUT_MAX + 1];
std::string absolutePath;
char errorText[kErrorTextSize];

constexpr char kBackspace = 8;
constexpr char kDelete = 127;  // what the backspace key sends on most terminals

struct SocketErrorText {
    int32_t code;
    const char* text;
};

const SocketErrorText kSocketErrorTexts[] = {
    {10004, "The (blocking) call was canceled."},
    {10013, "The requested address is a broadcast address."},
    {10014, "The buf argument is not in a valid part of the user address space."},
    {10022, "The socket has not been bound."},
    {10035, "The socket is marked as nonblocking and the receive operation would block."},
    {10036, "A blocking Windows Sockets operation is in progress."},
    {10038, "The descriptor is not a socket."},
    {10040, "The datagram was truncated."},
    {10045, "The socket is not of type SOCK_STREAM."},
    {10050, "The network subsystem is down."},
    {10052, "The connection must be reset because the Windows Sockets implementation dropped it."},
    {10053, "The virtual circuit was aborted due to timeout or other failure."},
    {10054, "The virtual circuit was reset by the remote side."},
    {10055, "The Windows Sockets implementation reports a buffer deadlock."},
    {10057, "The socket is not connected."},
    {10058, "The socket has been shut down."},
    {10093, "WinSockets not initialized."},
    {11001, "Authoritative Answer Host not found."},
    {11002, "Non-Authoritative Host not found, or SERVERFAIL."},
    {11003, "Nonrecoverable errors: FORMERR, REFUSED, NOTIMP."},
    {11004, "Valid name, no data record of requested type."},
};

// The sockets layer reports its errors here through errno; the texts are
// keyed by the codes the peers' sockets layer uses, so the errno is mapped
// onto those first. 0 stands for an error without a text of its own.
int32_t socketErrorCode(int error)
{
    // For example, ECONNRESET becomes 10054, which the table turns into the text about a reset by
    // the remote side.
    switch (error) {
    case EINTR:
        return 10004;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    // EAGAIN gets a label of its own only where its value differs, because two equal case labels
    // do not compile.
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
        return 10035;
    case EINPROGRESS:
        return 10036;
    case ENOTSOCK:
        return 10038;
    case EMSGSIZE:
        return 10040;
    case EOPNOTSUPP:
        return 10045;
    case ENETDOWN:
        return 10050;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    default:
        return 0;
    }
}

void copyText(char* pTarget, size_t size, const char* pSource)
{
    // Cuts a long text to size - 1 characters and terminates it; passing the source as an argument
    // keeps percent signs in it literal.
    std::snprintf(pTarget, size, "%s", pSource);
}

// One line from a pipe or file: up to the line feed, a carriage return before
// it dropped, at most maximum characters kept and the rest of the line
// skipped, so that the next reader starts on the next line.
void readPlainLine(QEL_ConsoleHandle input, char* pBuffer, int32_t maximum)
{
    // Appends to what the buffer already holds, so it must be terminated on entry; the callers
    // here zero it first.
    int32_t count = static_cast<int32_t>(std::strlen(pBuffer));
    bool carriageReturn = false;
    char c = 0;
    while (QEL_PlatformConsole::readByte(input, &c) == 1 && c != '\n') {
        // A carriage return is held back until the next byte shows whether it ended the line:
        // "ab\r\n" gives "ab", but "a\rb" keeps all three characters.
        if (carriageReturn && count < maximum) {
            pBuffer[count++] = '\r';
        }
        carriageReturn = c == '\r';
        if (!carriageReturn && count < maximum) {
            pBuffer[count++] = c;
        }
    }
    pBuffer[count] = '\0';
}

void readHidden(char* pBuffer, int32_t maximum)
{
    const QEL_ConsoleHandle input = QEL_PlatformConsole::standardInput();
    // The prompt is usually still in the stream's buffer; it must be out
    // before the stars.
    std::fflush(stdout);
    if (!QEL_PlatformConsole::isTerminal(input)) {
        readPlainLine(input, pBuffer, maximum);
        return;
    }
    // The saved mode must reach restoreMode after reading, or the terminal would stay in hidden
    // mode.
    QEL_PlatformConsole::SavedMode* pSaved = QEL_PlatformConsole::enterHiddenMode(input);
    readConsoleChars(input, QEL_PlatformConsole::standardOutput(), pBuffer, maximum);
    QEL_PlatformConsole::restoreMode(input, pSaved);
}

}  // namespace

char* readHiddenInput()
{
    std::memset(hiddenInput, 0, sizeof hiddenInput);
    readHidden(hiddenInput, QEL_HIDDEN_INPUT_MAX);
    hiddenInput[QEL_HIDDEN_INPUT_MAX] = '\0';
    // The reading loop stops at Enter without echoing it, so the cursor is moved to the next line
    // here.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return hiddenInput;
}

void readHiddenInputInto(char* pBuffer, int32_t maximum)
{
    if (pBuffer == nullptr || maximum < 0) {
        return;
    }
    // The caller's buffer must have maximum + 1 bytes; a maximum of 0 still writes the terminator.
    std::memset(pBuffer, 0, static_cast<size_t>(maximum) + 1);
    readHidden(pBuffer, maximum);
    pBuffer[maximum] = '\0';
}

void readConsoleChars(QEL_ConsoleHandle input, QEL_ConsoleHandle output, char* pBuffer, int32_t maximum)
{
    // Text already in the buffer counts towards the maximum, and backspace can delete it too.
    int32_t count = static_cast<int32_t>(std::strlen(pBuffer));
    // A negative output handle turns off both the stars and their erasing.
    const bool echo = output >= 0;
    char c = 0;
    // No byte at all (end of input or a read error) ends the input as Enter.
    while (QEL_PlatformConsole::readByte(input, &c) == 1) {
        if (c == kBackspace || c == kDelete) {
            if (count >= 1) {
                pBuffer[--count] = '\0';
                if (echo) {
                    QEL_PlatformConsole::eraseBackward(output);
                }
            }
        } else if (c == '\r' || c == '\n') {
            break;
        } else if (count < maximum) {
            // Terminated after each character, so the buffer is a valid string whenever the loop
            // ends. Characters beyond the maximum are dropped without a star, which keeps stars
            // and stored characters in step for backspace.
            pBuffer[count++] = c;
            pBuffer[count] = '\0';
            if (echo) {
                QEL_PlatformConsole::write(output, "*", 1);
            }
        }
    }
}

int32_t eraseLastConsoleChar()
{
    // Erasing goes straight to the handle, so text still buffered in stdout has to go out first.
    std::fflush(stdout);
    return QEL_PlatformConsole::eraseBackward(QEL_PlatformConsole::standardOutput()) ? 1 : 0;
}

const char* getAbsolutePath(const char* pName)
{
    // Cleared first, so a null or empty name, or a failed directory lookup, returns an empty
    // string and not the previous path.
    absolutePath.clear();
    if (pName == nullptr || *pName == '\0') {
        return absolutePath.c_str();
    }
    if (*pName == '/') {
        absolutePath = pName;
        return absolutePath.c_str();
    }
    std::string directory;
    const int error = korvane::platform::currentDirectory(directory);
    if (error != 0) {
        // The lookup returns its error as a value, while printSystemError takes it from errno.
        errno = error;
        printSystemError("_getcwd(..) failed:", "STD");
        return absolutePath.c_str();
    }
    const QEL_CString joined =
        QEL_System::makeAbsolutePath(QEL_CString(pName), QEL_CString(directory.data(), directory.size()));
    absolutePath.assign(joined.view());
    return absolutePath.c_str();
}

const char* getErrorText(const char* pDomain)
{
    // Saved before any other call can change errno.
    const int error = errno;
    if (pDomain != nullptr && std::strcmp(pDomain, "SOCK") == 0) {
        copyText(errorText, sizeof errorText, getSocketErrorText(socketErrorCode(error)));
    } else {
        copyText(errorText, sizeof errorText, qel_errno_text(error).data());
    }
    return errorText;
}

const char* getSocketErrorText(int32_t code)
{
    for (const SocketErrorText& entry : kSocketErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Also the answer for code 0, which socketErrorCode gives for an errno it does not map.
    return "Windows Socket error.";
}

void printSystemError(const char* pMessage, const char* pDomain)
{
    // A null message prints as empty text, so the line then begins with the colon.
    std::fprintf(stderr, "%s: %s\n", pMessage != nullptr ? pMessage : "", getErrorText(pDomain));
}

void releaseTraceSlots()
{
    QEL_StackTraceMark::release();
}
