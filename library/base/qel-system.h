#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

class QEL_Serializable;

// The process-wide services that the rest of the system takes from the
// operating system, all class-wide:
// - the environment, read and written only under the process-wide
//   environment lock of the platform layer (korvane-environmentlock.h),
//   which every environment call takes;
// - the program's arguments, the option scan and the program's own path;
// - user and host identity;
// - shell lines (run as "/bin/sh -c <line>") and their output and exit code;
// - sleeping for a time that an environment variable may override;
// - the local path helpers: the one place where local paths are taken apart
//   and joined. '/' is the separator, a path is absolute when it begins with
//   '/', and there are no drive letters; '\' is an ordinary character here;
// - disk space, and the text formatting and parsing helpers.
//
// Some operations keep the interface of other platforms and only refuse:
// setuid, seteuid, setreuid and makeDirectory (which some callers know as
// raiseUnsupported) raise QEL_Exception VQM9200E; getMountPoint,
// isFileSystemMounted and getPhysicalMemorySize (getMemorySize to some
// callers) raise QEL_IllegalAccessException VQM9201E. getuid and geteuid give
// -1, getgid 0, as the system's callers expect.
//
// Callers that know these helpers under other names: formatDuration is the
// elapsed-time text (durationText).
//
// Threading: each environment operation holds the platform's environment
// lock, the one lock that every layer reads and changes the environment
// under; environmentMutex (recursive) guards the stored arguments. The
// option-scan state (optind, optarg, optopt) is not locked: the option scan
// belongs to start-up code on one thread.
class QEL_System {
public:
    virtual ~QEL_System();
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_System& operator=(const QEL_System& other);

    // The lock of the stored arguments. Callers that held it around their
    // own environment calls may go on doing so; the environment itself is
    // guarded by the platform's environment lock, which those calls take.
    // Nothing is traced while it is held.
    static QEL_Mutex environmentMutex;

    // Option-scan state: index of the next argument (0: not started, read as
    // 1), the argument of the last option that takes one, and the character
    // of the last failed option.
    static int32_t optind;
    static const char* optarg;
    static int32_t optopt;

    // ---- Environment -------------------------------------------------------
    // An unset or empty variable gives the empty string.
    static QEL_CString getenv(const char* pName);
    static QEL_CString getenv(const QEL_CString& name);
    static QEL_WString getenv(const QEL_WString& name);
    // True when the variable holds at least one character.
    static bool isEnvSet(const char* pName);
    static bool isEnvSet(const QEL_CString& name);
    static bool isEnvSet(const QEL_WString& name);
    // Sets the variable to exactly the value. QEL_OutOfMemoryException
    // VQM9213E when the system has no memory for it, QEL_ErrnoException for a
    // name the system refuses (empty, or holding '=').
    static void setenv(const char* pName, const char* pValue);
    static void setenv(const QEL_CString& name, const QEL_CString& value);
    static void setenv(const QEL_CString& name, const char* pValue);
    static void setenv(const char* pName, const QEL_CString& value);
    static void setenv(const QEL_WString& name, const QEL_WString& value);
    // Every entry as "name=value\n", in the order the process holds them.
    static QEL_WString getEnvironment();
    // TMPDIR when it names an existing directory, else "/tmp".
    static QEL_CString getTempDirectory();
    // Appends the value of the named variable, as the shell sees it with a
    // line end, to output; returns the shell's exit code. The name must be of
    // the form [A-Za-z_][A-Za-z0-9_]*, else QEL_IllegalParameterException
    // VQM9206E. The user is not used on this platform.
    static int32_t getEnvForUser(const QEL_CString& name, QEL_CString& output, const QEL_CString& user, bool langC);

    // ---- Arguments and option scan -----------------------------------------
    // Stores (does not copy) the program's argument vector; called once by
    // each program's start-up. The vector must outlive every user.
    static void setArgs(int32_t argc, const char* const* argv);
    static bool hasArgs();
    // Before setArgs: QEL_IllegalStateException VQM9211E.
    static void getArgs(int32_t& argc, const char* const*& argv);
    // QEL_IllegalAccessException VQM9201E outside 0 to argc - 1.
    static QEL_CString getArg(int32_t index);
    // One step of the option scan: the option character; ':' for an option
    // whose argument is missing or begins with '-' (optopt names it); '?' for
    // an unknown option (optopt names it); -1 at the first word that is not
    // an option (a lone "-" included) or at the end. One option letter per
    // word: letters grouped in one word are not split.
    static int32_t getopt(int32_t argc, const char* const* argv, const char* pOptionString);
    // The file-name part of argv[0].
    static QEL_CString getProgramName();
    // The running program's full path (from /proc/self/exe). Before setArgs
    // VQM9211E; QEL_IllegalStateException VQM9010E with argv[0] when the
    // system does not tell the path.
    static QEL_CString getExecutablePath();
    static QEL_CString getExecutableDirectory();

    // ---- Identity and console ----------------------------------------------
    // "unknown" when the system gives no host name.
    static QEL_CString getHostName();
    // The name of the user the process runs as; empty when it cannot be
    // found. The id is not used on this platform.
    static QEL_WString getUserName(int32_t uid = -1);
    static QEL_CString getUserNameNarrow(int32_t uid = -1);
    static int32_t getuid();
    static int32_t geteuid();
    static int32_t getgid();
    static int32_t getUnsupportedId();
    // A line typed at the console without echo; at most 64 characters.
    static QEL_CString readConsoleLine();
    static void getCurrentLocalTime(std::tm& record);

    // ---- Commands and sleeping ---------------------------------------------
    // The C library's system(): the line run by /bin/sh. The result is the
    // command's exit code (128 + signal number when a signal ended it), -1
    // when no shell could be started.
    static int32_t system(const QEL_CString& command);
    // "/bin/sh -c "; the user is not used on this platform.
    static QEL_CString getShellPrefix(const QEL_CString& user);
    // The value as one shell word that the shell gives back unchanged:
    // enclosed in single quotes, each single quote written as '\''. Every
    // outside value that goes into a shell line must pass through it.
    static QEL_CString quoteForShell(const QEL_CString& value);
    // Runs /bin/sh with the arguments "-c" and the command (LANG=C in its
    // environment when langC is set) and appends its standard output and
    // error, exactly as written, to output. Returns the exit code. A shell
    // that cannot be started raises QEL_Process::Exception.
    static int32_t executeSysCommand(const QEL_CString& command, QEL_CString& output,
                                     const QEL_CString& user = QEL_CString(), bool langC = false);
    // As executeSysCommand; an exit code other than 0 raises QEL_Exception
    // with message 1220 (SYSTEM_COMMAND_NOT_SUCCESSFUL): command and output.
    static void executeSysCommandChecked(const QEL_CString& command, QEL_CString& output,
                                         const QEL_CString& user = QEL_CString(), bool langC = false);
    static void sleep(uint32_t milliseconds);
    // Sleeps defaultSleepTime (seconds when inSeconds, else milliseconds)
    // unless the variable is set, whose unsigned decimal value replaces it.
    // 0 returns at once; the millisecond count saturates at 2^32 - 1.
    static void sleep(uint64_t defaultSleepTime, const QEL_CString& variableName, bool inSeconds);
    // The time that sleep uses: the variable's value when it is set, else the
    // default. A value that is not an unsigned decimal (a sign, trailing
    // characters) raises QEL_ErrnoException EINVAL, one beyond 64 bits
    // ERANGE.
    static uint64_t sleepTime(uint64_t defaultSleepTime, const QEL_CString& variableName);
    // The millisecond count that sleep uses for a time: saturating, never
    // wrapping.
    static uint32_t sleepMilliseconds(uint64_t time, bool inSeconds);

    // ---- Refused on this platform ------------------------------------------
    [[noreturn]] static void setuid(int32_t uid);
    [[noreturn]] static void seteuid(int32_t uid);
    [[noreturn]] static void setreuid(int32_t uid, int32_t euid);
    [[noreturn]] static void makeDirectory(const QEL_CString& path);
    [[noreturn]] static QEL_CString getMountPoint(const QEL_CString& path);
    [[noreturn]] static bool isFileSystemMounted(const QEL_CString& path);
    [[noreturn]] static uint64_t getPhysicalMemorySize();

    // ---- Paths --------------------------------------------------------------
    // The narrow forms widen each byte, call the wide form and keep the low
    // byte of each result character, so both give the same bytes. (The forms
    // with const char* let literals choose the narrow form.)

    // The last component (trailing '/' kept), cut at the first occurrence of
    // the suffix (ignoring case) when one is given. A path without '/' is
    // its own base name.
    static QEL_WString baseName(const QEL_WString& path, const QEL_WString& suffix = QEL_WString());
    static QEL_CString baseName(const QEL_CString& path, const QEL_CString& suffix = QEL_CString());
    static QEL_CString baseName(const char* pPath, const char* pSuffix = "");
    static QEL_CString baseName(const QEL_CString& path, const char* pSuffix);
    static QEL_CString baseName(const char* pPath, const QEL_CString& suffix);
    // Everything before the last component; "/" when that is the root; the
    // whole path when it has no '/'.
    static QEL_WString dirName(const QEL_WString& path);
    static QEL_CString dirName(const QEL_CString& path);
    static QEL_CString dirName(const char* pPath);
    // An absolute path stays; a relative one is joined to the base with one
    // '/'. An empty path gives the empty text.
    static QEL_WString makeAbsolutePath(const QEL_WString& path, const QEL_WString& base);
    static QEL_CString makeAbsolutePath(const QEL_CString& path, const QEL_CString& base);
    static QEL_CString makeAbsolutePath(const char* pPath, const char* pBase);
    static QEL_CString makeAbsolutePath(const QEL_CString& path, const char* pBase);
    static QEL_CString makeAbsolutePath(const char* pPath, const QEL_CString& base);
    // Against the current directory.
    static QEL_WString makeAbsolutePath(const QEL_WString& path);
    static QEL_CString makeAbsolutePath(const QEL_CString& path);
    static QEL_CString makeAbsolutePath(const char* pPath);
    // "." and ".." folded without looking at the disk, empty components
    // dropped. A relative path whose first component is "." or ".." is made
    // absolute against the current directory instead, its components left in
    // place; any other relative path comes out rooted.
    static QEL_WString normalizePath(const QEL_WString& path);
    static QEL_CString normalizePath(const QEL_CString& path);
    static QEL_CString normalizePath(const char* pPath);
    // The path exists and is a directory.
    static bool isDirectory(const QEL_CString& path);
    static bool isDirectory(const QEL_WString& path);
    static bool isDirectory(const char* pPath);
    // The empty text when the system does not tell it.
    static QEL_WString getCurrentDirectory();
    // Free (all free blocks) and used bytes of the file system that holds the
    // path (a file's directory for a file); 0 when it cannot be queried.
    static int64_t getFreeDiskSpace(const QEL_CString& path);
    static int64_t getUsedDiskSpace(const QEL_CString& path);
    // QEL_Exception with message 328 (INSUFFICIENT_FREESPACE) when fewer than
    // requiredMegabytes MiB are free: required size, absolute file name, free
    // size.
    static void checkFreeSpace(const QEL_CString& fileName, uint64_t requiredMegabytes);

    // ---- Formatting and parsing ---------------------------------------------
    // Days, hours, minutes and seconds with the catalogue's unit words,
    // leading units left out while they are 0.
    static QEL_WString formatDuration(int64_t seconds);
    // A byte count with a unit word: terabytes above 2^41, gigabytes above
    // 2^31, megabytes from 10,000,000, bytes below 10,000, else kilobytes.
    static QEL_WString formatBytes(int64_t count);
    // The same in at most width characters.
    static QEL_WString formatBytesFixed(int64_t count, uint16_t width);
    // "%.0f.%03u": the signed integral part and three truncated fraction
    // digits. The buffer form needs DECIMAL3_BUFFER_SIZE bytes, which holds
    // the text of any double.
    static constexpr size_t DECIMAL3_BUFFER_SIZE = 320;
    static void formatDecimal3(char* pBuffer, double value);
    static QEL_CString formatDecimal3(double value);
    // strftime of the local time; the buffer starts at initialLength bytes and
    // doubles until the text fits. A format that gives no text gives the
    // empty text. QEL_OutOfMemoryException VQM9213E when memory runs out.
    static QEL_CString formatTime(int64_t time, const char* pFormat, size_t initialLength);
    // 16 bytes a line: offset (relative) or address, the bytes in hex, and
    // the bytes as characters ('.' outside 0x20 to 0x7F).
    static QEL_CString hexDump(const void* pData, uint64_t length, bool relative);
    // Copies n bytes, each byte outside 0x20 to 0x7F as '.'; returns pTarget.
    static char* makePrintable(char* pTarget, const char* pSource, int32_t n);
    // The text after the last ','; the whole text when there is none.
    static QEL_CString afterLastComma(const QEL_CString& text);
    static QEL_CString toString(int64_t value);
    static QEL_WString toWString(int64_t value);
    // Zero-padded to at least width digits.
    static QEL_CString toString(int64_t value, uint64_t width);
    // The tagged text form of an object (its serialisation into a string).
    static QEL_CString toString(const QEL_Serializable& object);
    static QEL_CString toString(const QEL_Serializable* object);
    static QEL_WString toWString(const QEL_Serializable& object);
    static QEL_WString toWString(const QEL_Serializable* object);
    // An unsigned 64-bit decimal: leading blanks, then digits and nothing
    // else. A leading '-' gives the two's complement, which the tagged text
    // forms and signed profile values rely on. An empty text, a '+', or any
    // character after the digits raises QEL_ErrnoException EINVAL; a number
    // beyond 64 bits ERANGE. The radix is not used (always 10).
    static uint64_t parseUInt64(const QEL_CString& text, int32_t radix = 10);
    // The same for characters that are not in a string of their own.
    static uint64_t parseUInt64Text(std::string_view text);
    // The same without a sign: a leading '-' raises EINVAL too. For counts and
    // times from outside, where a negative text is a mistake.
    static uint64_t parseUnsignedDecimal(const QEL_CString& text);
    // Not empty, an optional leading '-', then only decimal digits.
    static bool isNumber(const QEL_CString& text);

    // Rows of cells.
    using Row = std::vector<QEL_CString>;
    using Table = std::vector<Row>;
    // Appends one row per non-empty line of the text, its cells split at the
    // delimiter with empty cells kept; a cell "E O L" ends its row. With the
    // flag, lines without the delimiter are skipped.
    static void parseTable(const QEL_CString& text, const QEL_CString& delimiter, Table& table,
                           bool skipLinesWithoutDelimiter);
    // " " + element for each element, in iteration order. Any container of
    // narrow strings.
    template <class Collection>
    static QEL_CString listToString(const Collection& list);
    template <class Collection>
    static void traceList(const Collection& list);
    // Any map of narrow strings to narrow strings.
    template <class Map>
    static void traceMap(const Map& map);
    static void traceTable(const Table& table);

private:
    static void traceText(const char* pLabel, const QEL_CString& text, const char* pSourceFile, int32_t line);
};

template <class Collection>
QEL_CString QEL_System::listToString(const Collection& list)
{
    QEL_CString text;
    for (const QEL_CString& element : list) {
        text.append(" ");
        text.append(element);
    }
    return text;
}

template <class Collection>
void QEL_System::traceList(const Collection& list)
{
    if (traceEnabled(APPLICATION_MIN)) {
        QEL_CString text("\nTracing list:");
        text.append(listToString(list));
        traceText(nullptr, text, __FILE__, __LINE__);
    }
}

template <class Map>
void QEL_System::traceMap(const Map& map)
{
    if (traceEnabled(APPLICATION_MIN)) {
        QEL_CString text("\nTracing map:\n");
        for (const auto& [key, value] : map) {
            text.append("'");
            text.append(key);
            text.append("' -> '");
            text.append(value);
            text.append("'\n");
        }
        traceText(nullptr, text, __FILE__, __LINE__);
    }
}
