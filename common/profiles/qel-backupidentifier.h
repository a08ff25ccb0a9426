#pragma once

// Backup identifiers, the time they carry, and the names of work files.
//
// A backup identifier (BID) names the objects of one operation: the prefix
// left-aligned in six characters ("%-6s", a longer prefix written whole),
// "A", and the creation time in milliseconds in base 36 ("0"-"9", "A"-"Z"),
// left-padded with "0" to nine digits: "%-6sA%9s". The milliseconds are the
// seconds since 1970 times 1000 plus the system's millisecond counter modulo
// 1000. An older form has, after the prefix, ten digits YYMMDDhhmm; the
// readers still accept it.
//
// Identifiers are unique among the processes of a user: creation holds a
// process-wide mutex and an advisory lock of the file "korvane-bid.lock" in
// "korvane-<uid>" (mode 0700) of the temporary directory, and keeps both for
// 125 ms after reading the clock, so no other thread or process of the user
// reads the same clock value. The lock lies where only its user can reach
// it, so no other user can hold it or put something else at its name.
//
// Work files lie in "tempfiles" beside the running program (created with mode
// 0700); their names join a kind ("clone_", "cntrl_list_") and two texts of
// the caller, which may not hold "/" or "..". They are created with
// createWorkFile: exclusively, owner-only and never through a symbolic link.
//
// Threading: every function may be called from any thread. The texts that
// formatClockTime and formatClockTimeMs return live in a buffer of the
// calling thread, valid until its next call.

#include <cstddef>
#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"

class QEL_File;

// A new identifier for the prefix, its time moved by offset seconds.
// QEL_Exception VQM8762E naming the lock file when it cannot be used: its
// directory or the file is not this user's own, or another process held it
// for the whole wait (60 seconds).
QEL_WString CreateBID(const QEL_CString& prefix, uint64_t offset);
// The same with a wait of its own for the lock.
QEL_WString CreateBID(const QEL_CString& prefix, uint64_t offset, uint32_t lockWaitMilliseconds);

// Fills the buffer (at least 80 bytes) with the time of creation: with
// timestampForm "%Y%m%d%H%M%S" in local time, else the 24 characters of a
// ctime text. Returns 0. QEL_IllegalStateException VQM9202E unless the
// identifier has 16 characters.
int32_t getTimeFromBid(const QEL_CString& identifier, char* pBuffer, bool timestampForm);
// "%Y%m%d%H%M%S" of the time of creation.
QEL_CString getBidTimestamp(const QEL_WString& identifier);
// The nine base-36 digits of the "A" form.
void decodeBidTime(const char* pDigits, char* pBuffer, bool timestampForm);
// The ten digits YYMMDDhhmm of the older form; the day's time is taken as
// 12:00:00 for the timestamp form, the text form shows hh:mm:00.
void decodeOldBidTime(const char* pDigits, char* pBuffer, bool timestampForm);
// Two decimal digits; a letter in second place gives 100 plus the letter's
// place from "A" ("0A" 100, "0J" 109; a letter after "J" 100).
int32_t decodeTwoDigitNumber(const char* pCharacters);

// The running program's directory joined with "tempfiles", created (mode
// 0700) when it is no directory. QEL_Exception VQM8760E when that fails.
QEL_CString getTempFileDirectory();
// The work-file names "<tempfiles>/clone_<a>_<b>" and
// "<tempfiles>/cntrl_list_<a>_<b>". QEL_Exception VQM8761E when a or b holds
// "/" or "..".
QEL_CString getCloneFileName(const QEL_CString& a, const QEL_CString& b);
QEL_CString getControlListFileName(const QEL_CString& a, const QEL_CString& b);
// Creates the work file for binary writing: it must not exist yet (a
// symbolic link in its place counts as existing), and is created with owner
// read and write only. QEL_FileIOException otherwise.
QEL_OnlyPointer<QEL_File> createWorkFile(const QEL_CString& fileName);
// Creates one directory level with mode 0700 unless the path already names a
// directory; false when it is still no directory afterwards.
bool makePrivateDirectory(const QEL_CString& path);
// As makePrivateDirectory, but a path that is still no directory afterwards
// raises QEL_IllegalAccessException VQM8326E naming it.
void requirePrivateDirectory(const QEL_CString& path);

// The text in double quotes, each double quote inside preceded by "\".
QEL_CString quoteString(const QEL_CString& text);
// Sort key from the text after the last "#": the number from four
// characters after it, marked by the character three after it ("0" gives
// number | 0xC0000000, "5" (number & 0x7FFFFFFF) | 0x40000000); 0xFFFFFFFF
// without "#". QEL_IllegalStateException VQM9211E for another mark.
uint32_t getSortSequenceNumber(const QEL_WString& text);
// A regular file "trevle" stands in the running program's directory and
// ORACLE_SID is set.
bool isAllowedToHaveNoClientSection();
// The number from the first blank up to the next "."; 0 unless a second
// blank follows the first.
int32_t getNumberAfterFirstBlank(const QEL_WString& text);
// After the first "@", up to the next "#" or the end; empty without "@".
QEL_WString getTextBetweenAtAndHash(const QEL_WString& text);
// From position 17 up to the next "@" or the end.
QEL_WString getTextFromColumn17ToAt(const QEL_WString& text);
// "%H:%M:%S" of a time in seconds, in local time.
const char* formatClockTime(int64_t seconds);
// The current local time "%02d:%02d:%02d.%03d", the last field the system's
// millisecond counter modulo 1000.
const char* formatClockTimeMs();
// The path followed by "/." names an existing directory.
bool isDirectory(const QEL_CString& path);
// "." and ".." resolved and separators folded; empty when a directory on the
// way does not exist.
QEL_CString normalizePath(const QEL_CString& path);
// a to the power b (1 for b = 0), wrapping in 64 bits.
uint64_t integerPower(uint64_t a, int32_t b);

inline constexpr int32_t getBidPrefixLength()
{
    return 6;
}
inline constexpr int32_t getBidSuffixLength()
{
    return 10;
}
