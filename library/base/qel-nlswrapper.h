#ifndef KORVANE_LIBRARY_BASE_QEL_NLSWRAPPER_H
#define KORVANE_LIBRARY_BASE_QEL_NLSWRAPPER_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"

// The process-wide message catalogue: opened once per process before the
// first message string, never closed.
//
// The catalogue lock (a QEL_Mutex) serialises the open, every lookup and
// every severity query; the repository's own lock is taken inside it.

// Opens fileName in directory/EN_US. Does nothing when the catalogue is open
// and the low byte of reopen is 0. A failed open throws QEL_MsgCatException
// (number 0) naming the file and the result code; the catalogue then counts
// as opened and later message strings come out empty.
void QEL_NlsWrapper_init(const char* pFileName, const char* pDirectory, int32_t reopen, void* pContext);

// The directory to give QEL_NlsWrapper_init for a program in
// programDirectory: VORN_NLS_CATALOG_PATH when set and not empty; else the
// program's directory when it holds EN_US/<fileName> (a build tree); else
// <programDirectory>/../share/korvane, where the installed tree keeps it.
std::string QEL_NlsWrapper_catalogueDirectory(const std::string& programDirectory, const char* pFileName);

// 0 for a number not above 0; 1 for an information message and for a plain
// display text (no identifier, or an X identifier), 2 for a warning, 255 for
// every other severity and for a number the catalogue does not hold. Callers
// test bit value 4 to pick messages that are neither information nor
// warnings, so display texts never count as errors.
int32_t QEL_NlsWrapper_getSeverity(int32_t number);

// The legal banner: messages 107, 108 (with the build year; the language
// text only when it differs from the English one) and 109, as one message
// with number 107.
QEL_MsgString QEL_NlsWrapper_getBanner();

// "VQM____<letter> " followed by the formatted arguments, for texts that have
// no catalogue message.
QEL_WString QEL_NlsWrapper_formatText(char severity, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
QEL_WString QEL_NlsWrapper_vformatText(char severity, const char* pFormat, va_list args)
    __attribute__((format(printf, 2, 0)));

// For QEL_MsgString: formats message number under the catalogue lock into a
// new narrow text for free() (nullptr when the catalogue holds none) and gives
// the catalogue's context. Throw QEL_MsgCatException before the first init.
char* QEL_NlsWrapper_lookup(int32_t number, bool english, const QEL_MsgString::Insert* pInserts, size_t count,
                            void** ppContext);
char* QEL_NlsWrapper_vlookup(int32_t number, va_list args, void** ppContext);
// The same QEL_MsgCatException before the first init, without a look-up.
void QEL_NlsWrapper_requireOpened();

#endif
