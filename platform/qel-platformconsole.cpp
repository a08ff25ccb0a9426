/*
 * Supports unechoed key input: enterHiddenMode hands out a heap copy of the terminal's settings,
 * readByte then takes single bytes, and restoreMode must get that copy exactly once, because it
 * frees it. Output, eraseBackward's included, goes through the write loop. No state is kept here
 * between calls.
 */
#include "platform/qel-platformconsole.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

struct QEL_PlatformConsole::SavedMode {
    struct termios mSettings;
};

QEL_PlatformConsole::Handle QEL_PlatformConsole::standardInput()
{
    return STDIN_FILENO;
}

QEL_PlatformConsole::Handle QEL_PlatformConsole::standardOutput()
{
    return STDOUT_FILENO;
}

bool QEL_PlatformConsole::isTerminal(Handle handle)
{
    return ::isatty(handle) == 1;
}

QEL_PlatformConsole::SavedMode* QEL_PlatformConsole::enterHiddenMode(Handle handle)
{
    struct termios current;
    if (::tcgetattr(handle, &current) != 0)
        return nullptr;
    // Allocated before the mode changes, so a failure here returns null with the terminal still as
    // it was.
    SavedMode* pSaved = new (std::nothrow) SavedMode{current};
    if (pSaved == nullptr)
        return nullptr;
    struct termios hidden = current;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    // With ICANON off, these two make read wait without a time limit until one byte is there.
    hidden.c_cc[VMIN] = 1;
    hidden.c_cc[VTIME] = 0;
    // TCSANOW rather than a flushing change: a password typed ahead of the
    // prompt must not be thrown away.
    if (::tcsetattr(handle, TCSANOW, &hidden) != 0) {
        delete pSaved;
        return nullptr;
    }
    return pSaved;
}

void QEL_PlatformConsole::restoreMode(Handle handle, SavedMode* pSaved)
{
    if (pSaved == nullptr)
        return;
    ::tcsetattr(handle, TCSANOW, &pSaved->mSettings);
    // Freed even when tcsetattr fails, so pSaved cannot be used for a second try.
    delete pSaved;
}

int32_t QEL_PlatformConsole::readByte(Handle handle, char* pByte)
{
    for (;;) {
        const ssize_t got = ::read(handle, pByte, 1);
        if (got == 1)
            return 1;
        if (got == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool QEL_PlatformConsole::write(Handle handle, const char* pBytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(handle, pBytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a short write, say 2 of 3 bytes, the next round sends the 1 left.
        pBytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool QEL_PlatformConsole::eraseBackward(Handle handle)
{
    return write(handle, "\b \b", 3);
}
