#ifndef KORVANE_PLATFORM_QEL_PLATFORMCONSOLE_H
#define KORVANE_PLATFORM_QEL_PLATFORMCONSOLE_H

#include <cstddef>
#include <cstdint>

// Terminal modes and byte-wise reads and writes on descriptors, for the
// hidden console input of the class library. Handles are file descriptors.
// Every function may be called from any thread; a terminal's mode is one
// setting for the whole process, so callers must not switch it from two
// threads at once.
class QEL_PlatformConsole {
public:
    using Handle = int32_t;

    // The settings of a terminal as they were before enterHiddenMode.
    struct SavedMode;

    static Handle standardInput();
    static Handle standardOutput();
    static bool isTerminal(Handle handle);

    // Switches the terminal to unechoed input that arrives byte by byte
    // (line editing and echo off; signals and the carriage-return mapping are
    // left as they are). Input typed ahead is kept. Returns the previous
    // settings for restoreMode, or null when the handle is no terminal or its
    // mode cannot be changed.
    static SavedMode* enterHiddenMode(Handle handle);
    // Puts the saved settings back and frees them; null does nothing.
    static void restoreMode(Handle handle, SavedMode* pSaved);

    // One byte: 1 when read, 0 at end of input, -1 on an error. Interrupted
    // reads are retried.
    static int32_t readByte(Handle handle, char* pByte);
    // All bytes, retrying short and interrupted writes; false on an error.
    static bool write(Handle handle, const char* pBytes, size_t count);
    // Erases the character before the cursor: one column back, a blank over
    // it, one column back again. False when the write fails.
    static bool eraseBackward(Handle handle);

    QEL_PlatformConsole() = delete;
};

#endif
