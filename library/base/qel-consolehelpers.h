#pragma once

#include <cstdint>

#include "platform/qel-platformconsole.h"

// Plain helpers over the console and the C runtime, usable before and after
// the string classes and the message catalogue: a secret typed at the
// console without echo, a file name made absolute, the last system or
// socket error as text, and the release of the trace marks' per-thread
// slots at the end of a process.
//
// Threading: readHiddenInput, getAbsolutePath and getErrorText return
// process-wide buffers that the next call overwrites; concurrent calls are
// not supported. releaseTraceSlots runs once, when no thread makes trace
// marks any more. None of these functions throws.

using QEL_ConsoleHandle = QEL_PlatformConsole::Handle;

// The most characters readHiddenInput keeps.
inline constexpr int32_t QEL_HIDDEN_INPUT_MAX = 64;

// Reads a secret from standard input. At a terminal the input is not echoed:
// each kept character shows as "*", backspace (BS or DEL) takes back the last
// one, and Enter ends the input; characters beyond 64 are neither kept nor
// shown. Without a terminal one line is read (its line end and a carriage
// return before it dropped; characters beyond 64 skipped) and nothing is
// echoed. A line end is written to standard output afterwards. Returns the
// process-wide buffer holding the text; callers should clear it once the
// secret has been used.
char* readHiddenInput();

// The same into the caller's buffer, which must hold maximum characters and
// a terminator; no line end is written.
void readHiddenInputInto(char* pBuffer, int32_t maximum);

// Reads bytes from input until Enter (carriage return or line feed), end of
// input or a read error, appending to the text already in the buffer (which
// must hold maximum characters and a terminator). Each kept byte is echoed
// as "*" and each honoured backspace erased on output; an output handle
// below 0 echoes nothing. The buffer stays terminated throughout.
void readConsoleChars(QEL_ConsoleHandle input, QEL_ConsoleHandle output, char* pBuffer, int32_t maximum);

// Erases the character before the cursor on standard output; 1 when the
// terminal took the erase, 0 when writing failed.
int32_t eraseLastConsoleChar();

// The name made absolute against the current directory (an absolute name is
// returned as it is, the empty or null name gives the empty text). When the
// current directory cannot be read, an error line goes to standard error and
// the empty text is returned. The result lives in a process-wide buffer of
// whatever length the path needs, valid until the next call.
const char* getAbsolutePath(const char* pName);

// The text of the calling thread's last error (errno): for the domain
// "SOCK" the sockets layer's text of the table below, for any other domain
// the C library's description. At most 1023 characters.
const char* getErrorText(const char* pDomain);

// The sockets layer's text for one of its error codes (10004 interrupted
// call ... 11004 no data record); "Windows Socket error." for any other code.
const char* getSocketErrorText(int32_t code);

// "<message>: <error text>" and a line end on standard error.
void printSystemError(const char* pMessage, const char* pDomain);

// Switches the call stacks of the trace marks off and frees their
// per-thread slots; slots already freed are skipped.
void releaseTraceSlots();
