#include "library/thread/qel-defaulttrace.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-secretmasker.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-time.h"
#include "platform/qel-platformthread.h"
#include "platform/qel-platformtrace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

const QEL_TraceFlag traceFlagTable[traceFlagCount] = {
    {"FILEIO_MAX", FILEIO_MAX},
    {"FILEIO_MIN", FILEIO_MIN},
    {"COMPR_MAX", COMPR_MAX},
    {"COMPR_MIN", COMPR_MIN},
    {"MUX_MAX", MUX_MAX},
    {"MUX_MIN", MUX_MIN},
    {"ZARN_MAX", ZARN_MAX},
    {"ZARN_MIN", ZARN_MIN},
    {"ASYNC_MAX", ASYNC_MAX},
    {"ASYNC_MIN", ASYNC_MIN},
    {"APPLICATION_MAX", APPLICATION_MAX},
    {"APPLICATION_MIN", APPLICATION_MIN},
    {"SYSCALL_MAX", SYSCALL_MAX},
    {"SYSCALL_MIN", SYSCALL_MIN},
    {"COMM_MAX", COMM_MAX},
    {"COMM_MIN", COMM_MIN},
    {"DEADLOCK_MAX", DEADLOCK_MAX},
    {"DEADLOCK_MIN", DEADLOCK_MIN},
    {"DRAVIK_MAX", DRAVIK_MAX},
    {"DRAVIK_MIN", DRAVIK_MIN},
    {"SORMI_MAX", SORMI_MAX},
    {"SORMI_MIN", SORMI_MIN},
    {"EXTENDED", EXTENDED},
    {"SOCKET_DATA", SOCKET_DATA},
};

std::atomic<bool> traceOn{false};
std::atomic<uint32_t> traceFlags{0};
std::ostream* traceStream = nullptr;
QEL_Mutex traceLock;

namespace {

// The rest of the state is only touched holding traceLock (except the size
// settings, see the header).
bool traceStreamOwned = false;
std::streampos traceRestartPosition = 0;
std::atomic<int64_t> traceMaxSize{53687091200LL};
QEL_CString* traceCommandLine = nullptr;
std::ostream* standbyTraceStream = nullptr;
uint32_t standbyTraceFlags = 0;

// Every MAX bit of the eleven paired categories; its MIN partner is the bit below.
constexpr uint32_t maxBits = 0x2AAAAA;

class NullStreamBuf : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(nullptr) { rdbuf(&mBuf); }

private:
    NullStreamBuf mBuf;
};

// The text behind the last directory separator. Written out here rather than
// through the path helpers because it runs under the trace lock, where no
// other lock may be taken.
const char* baseName(const char* pSourceFile)
{
    if (pSourceFile == nullptr)
        return "";
    const char* pName = pSourceFile;
    for (const char* p = pSourceFile; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            pName = p + 1;
    return pName;
}

void writeTimeStamp(std::ostream& out)
{
    int32_t h, m, s, ms;
    QEL_PlatformTrace::localTimeOfDay(&h, &m, &s, &ms);
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d.%03d", h, m, s, ms);
    out << buffer;
}

// Prefix up to and including the thread; caller holds traceLock and has
// checked that there is a stream.
void writePrefixStart(uint32_t mask)
{
    std::ostream& out = *traceStream;
    const std::streampos position = out.tellp();
    if (position != std::streampos(-1) && static_cast<int64_t>(position) > traceMaxSize.load())
        out.seekp(traceRestartPosition);
    writeTimeStamp(out);
    out << ' ' << std::setfill(' ') << std::setw(8) << std::hex << mask << " (" << QEL_PlatformThread::selfId() << ") ";
}

void writePrefix(uint32_t mask, const char* pSourceFile, int32_t line)
{
    writePrefixStart(mask);
    *traceStream << baseName(pSourceFile) << ':' << std::dec << line << ' ';
}

using EnvironmentSnapshot = std::vector<std::string>;

// The environment for a header, read before the trace lock is taken: the
// environment lock is never taken inside it, so the trace lock stays the
// innermost lock.
EnvironmentSnapshot environmentSnapshot()
{
    return korvane::platform::environmentEntries();
}

void writeHeader(const EnvironmentSnapshot& environment)
{
    char date[64];
    std::tm local;
    korvane::platform::localTime(korvane::platform::now(), local);
    if (std::strftime(date, sizeof(date), "%c", &local) == 0)
        date[0] = '\0';
    traceLine(0, "unknown", 0) << "trace started at " << date << std::endl;
    if (traceCommandLine != nullptr)
        traceLine(0, "unknown", 0) << "command=" << traceCommandLine->data() << std::endl;
    std::ostream& out = *traceStream;
    out << "----- ENVIRONMENT -----" << std::endl;
    for (const std::string& entry : environment)
        out << QEL_SecretMasker::environmentEntry(entry) << '\n';
    out << "----- END ENVIRONMENT -----" << std::endl;
    const int32_t uid = QEL_System::getuid();
    out << "user id    = " << std::dec << uid << std::endl;
    out << "user name  = " << QEL_System::getUserNameNarrow(uid).data() << std::endl;
}

void appendQuoted(QEL_CString& record, const char* pArgument)
{
    record += " \"";
    record += pArgument;
    record += "\"";
}

bool startsWithDash(const char* pArgument)
{
    return pArgument != nullptr && pArgument[0] == '-';
}

// Option letters of the front end that take the next word as their argument.
// "-c" takes one in one mode only; it is counted as taking none, so that in
// doubt a word counts as an operand and is masked.
bool optionTakesArgument(const char* pArgument)
{
    static const char argumentLetters[] = "ufntOCSBPDTXLNpiols";
    return pArgument[1] != '\0' && std::strchr(argumentLetters, pArgument[1]) != nullptr;
}

// A password entry server:node:password keeps server and node.
void appendMaskedPasswordEntry(QEL_CString& record, const char* pArgument)
{
    const char* pFirst = std::strchr(pArgument, ':');
    const char* pSecond = pFirst != nullptr ? std::strchr(pFirst + 1, ':') : nullptr;
    if (pSecond == nullptr) {
        appendQuoted(record, "***");
        return;
    }
    std::string kept(pArgument, static_cast<std::size_t>(pSecond + 1 - pArgument));
    kept += "***";
    appendQuoted(record, kept.c_str());
}

enum class PasswordFunction { none, password, catalogPassword };

PasswordFunction findPasswordFunction(int32_t argc, const char* const* argv)
{
    PasswordFunction found = PasswordFunction::none;
    for (int32_t i = 1; i + 1 < argc; ++i) {
        if (argv[i] == nullptr || argv[i + 1] == nullptr || std::strcmp(argv[i], "-f") != 0)
            continue;
        if (std::strcmp(argv[i + 1], "password") == 0 && found == PasswordFunction::none)
            found = PasswordFunction::password;
        else if (std::strcmp(argv[i + 1], "catalog_password") == 0)
            found = PasswordFunction::catalogPassword;
    }
    return found;
}

// Index of the first operand as the option reader finds it: the first word
// that is neither an option nor the argument of one.
int32_t firstOperand(int32_t argc, const char* const* argv)
{
    int32_t i = 1;
    while (i < argc && startsWithDash(argv[i])) {
        if (optionTakesArgument(argv[i]) && i + 1 < argc && !startsWithDash(argv[i + 1]))
            i += 2;
        else
            i += 1;
    }
    return i;
}

// Copies one line of a file into the trace with its secrets masked; the
// line end is written as it was, a cut line ends in the marker and "\n".
void writeDumpLine(std::ostream& out, std::string& line, bool cut)
{
    std::size_t bodyEnd = line.size();
    if (!cut)
        while (bodyEnd > 0 && (line[bodyEnd - 1] == '\n' || line[bodyEnd - 1] == '\r'))
            --bodyEnd;
    out << QEL_SecretMasker::maskLine(std::string_view(line).substr(0, bodyEnd));
    if (cut)
        out << QEL_SecretMasker::cutMarker << '\n';
    else
        out << std::string_view(line).substr(bodyEnd);
}

}  // namespace

std::ostream& getNullTraceStream()
{
    QEL_MutexLock lock(&traceLock);
    // Made once and never destroyed before exit: trace lines may still be
    // written by static destructors.
    static NullStream* pNull = new NullStream();
    return *pNull;
}

std::ostream& traceLine(uint32_t mask, const char* pSourceFile, int32_t line)
{
    if (traceStream == nullptr)
        return getNullTraceStream();
    writePrefix(mask, pSourceFile, line);
    return *traceStream;
}

std::ostream& traceLineNoPosition(uint32_t mask)
{
    if (traceStream == nullptr)
        return getNullTraceStream();
    writePrefixStart(mask);
    return *traceStream;
}

void traceWrite(uint32_t mask, const char* pSourceFile, int32_t line, const QEL_CString& text)
{
    QEL_MutexLock lock(&traceLock);
    try {
        if (traceStream == nullptr)
            return;
        QEL_CString copy(text);
        traceLine(mask, pSourceFile, line) << copy.data() << std::endl;
    } catch (...) {
    }
}

QEL_CString traceTimeStamp()
{
    int32_t h, m, s, ms;
    QEL_PlatformTrace::localTimeOfDay(&h, &m, &s, &ms);
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d.%03d", h, m, s, ms);
    return QEL_CString(buffer);
}

namespace {

// Caller holds traceLock.
void startTraceLocked(std::ostream* pStream, bool owned, const EnvironmentSnapshot& environment)
{
    if (traceOn.load()) {
        try {
            traceLine(0, "unknown", 0) << "got new stream - close this one" << std::endl;
        } catch (...) {
        }
        if (traceStreamOwned && traceStream != pStream)
            delete traceStream;
    }
    traceStream = pStream;
    traceOn.store(true);
    traceStreamOwned = owned;
    if (traceStream == nullptr)
        return;
    try {
        writeHeader(environment);
    } catch (...) {
    }
}

}  // namespace

void startTrace(std::ostream* pStream, bool owned)
{
    const EnvironmentSnapshot environment = environmentSnapshot();
    QEL_MutexLock lock(&traceLock);
    startTraceLocked(pStream, owned, environment);
}

void stopTrace()
{
    // Taken in case the standby stream takes over and needs a header.
    const EnvironmentSnapshot environment = environmentSnapshot();
    QEL_MutexLock lock(&traceLock);
    if (standbyTraceStream != nullptr) {
        startTraceLocked(standbyTraceStream, false, environment);
        setTraceFlags(standbyTraceFlags);
        return;
    }
    if (!traceOn.load())
        return;
    try {
        if (traceStream != nullptr)
            traceLine(0, "unknown", 0) << "Trace ended at " << traceTimeStamp().data() << std::endl;
    } catch (...) {
    }
    // A stream the caller owns is forgotten as well: the caller may destroy
    // it right after the stop, while a thread that saw tracing on before the
    // stop still waits for the lock to write its line.
    if (traceStreamOwned)
        delete traceStream;
    traceStream = nullptr;
    traceStreamOwned = false;
    traceOn.store(false);
    traceRestartPosition = 0;
}

void setTraceFlags(uint32_t flags)
{
    QEL_MutexLock lock(&traceLock);
    flags |= (flags & maxBits) >> 1;
    traceFlags.store(flags);
    if (traceOn.load() && traceStream != nullptr) {
        traceLine(0, __FILE__, __LINE__) << "flags: " << traceFlagNames().data() << std::endl;
        traceLine(0, __FILE__, __LINE__) << "numerical flags: " << std::hex << flags << std::dec << std::endl;
    }
}

QEL_CString traceFlagNames()
{
    const uint32_t flags = traceFlags.load();
    if (flags == TRACE_ALL)
        return QEL_CString("ALL");
    QEL_CString names;
    for (const QEL_TraceFlag& flag : traceFlagTable) {
        if ((flags & flag.mask) != 0) {
            names += flag.name;
            names += " ";
        }
    }
    return names;
}

void setTraceMaxSize(int64_t bytes)
{
    traceMaxSize.store(bytes);
}

void setTraceRestartPosition()
{
    if (traceOn.load() && traceRestartPosition == std::streampos(0) && traceStream != nullptr)
        traceRestartPosition = traceStream->tellp();
}

void setStandbyTrace(std::ostream* pStream, uint32_t flags)
{
    const EnvironmentSnapshot environment = pStream != nullptr ? environmentSnapshot() : EnvironmentSnapshot();
    QEL_MutexLock lock(&traceLock);
    standbyTraceStream = pStream;
    standbyTraceFlags = flags;
    if (pStream != nullptr && !traceOn.load()) {
        startTraceLocked(pStream, false, environment);
        setTraceFlags(flags);
    }
}

bool hasStandbyTrace()
{
    QEL_MutexLock lock(&traceLock);
    return standbyTraceStream != nullptr;
}

void setTraceCommandLine(int32_t argc, const char* const* argv)
{
    QEL_MutexLock lock(&traceLock);
    delete traceCommandLine;
    traceCommandLine = nullptr;
    QEL_CString* pRecord = new (std::nothrow) QEL_CString();
    if (pRecord == nullptr)
        raiseOutOfMemory(__FILE__, __LINE__);
    traceCommandLine = pRecord;

    // The front end's option reader takes operands only after the options, so
    // the password operands can stand after any other option; every one of
    // them is masked, wherever the function word was given.
    const PasswordFunction function = findPasswordFunction(argc, argv);
    const int32_t operandStart = function == PasswordFunction::none ? argc : firstOperand(argc, argv);
    bool inPasswordRun = false;
    for (int32_t i = 0; i < argc; ++i) {
        const char* pArgument = argv[i] != nullptr ? argv[i] : "";
        if (i >= 1 && std::strcmp(pArgument, "-f") == 0 && i + 1 < argc && argv[i + 1] != nullptr &&
            std::strcmp(argv[i + 1], "password") == 0) {
            appendQuoted(*pRecord, pArgument);
            appendQuoted(*pRecord, argv[i + 1]);
            ++i;
            inPasswordRun = true;
            continue;
        }
        // The option reader stops at the first operand: every word from there
        // on is an operand, a word that begins with '-' included.
        if (function == PasswordFunction::catalogPassword && i >= operandStart)
            appendQuoted(*pRecord, "***");
        else if (function == PasswordFunction::password && i >= operandStart)
            appendMaskedPasswordEntry(*pRecord, pArgument);
        else if (startsWithDash(pArgument)) {
            inPasswordRun = false;
            appendQuoted(*pRecord, pArgument);
        } else if (inPasswordRun)
            appendMaskedPasswordEntry(*pRecord, pArgument);
        else
            appendQuoted(*pRecord, pArgument);
    }
}

void dumpFileToTrace(const QEL_WString& fileName)
{
    QEL_MutexLock lock(&traceLock);
    if (!traceOn.load() || traceStream == nullptr || fileName.length() == 0)
        return;
    try {
        QEL_CString name = fileName.toAscii();
        std::ostream& out = *traceStream;
        out << "\n\n----- file \"" << name.data() << "\" -----\n";
        std::FILE* pFile = std::fopen(name.data(), "r");
        if (pFile != nullptr) {
            // Pieces are gathered into whole lines, so that a secret is seen
            // where it crosses a piece boundary, up to the line limit: what a
            // longer line holds beyond it is left out, which bounds the time
            // every other tracing thread waits for this lock.
            char piece[257];
            std::string line;
            bool cut = false;
            while (std::fgets(piece, sizeof(piece), pFile) != nullptr) {
                const std::size_t length = std::strlen(piece);
                const bool ends = length > 0 && piece[length - 1] == '\n';
                if (!cut) {
                    // The limit counts the characters before the line end.
                    const std::size_t body = ends ? length - 1 : length;
                    if (line.size() + body > QEL_SecretMasker::lineLimit) {
                        line.append(piece, QEL_SecretMasker::lineLimit - line.size());
                        cut = true;
                    } else {
                        line.append(piece, length);
                    }
                }
                if (ends) {
                    writeDumpLine(out, line, cut);
                    line.clear();
                    cut = false;
                }
            }
            if (!line.empty() || cut)
                writeDumpLine(out, line, cut);
            std::fclose(pFile);
        } else {
            const int error = errno;
            out << "\nError (" << std::dec << error << ") opening File: '" << name.data() << "'\n\n";
        }
        out << "----- EOF \"" << name.data() << "\" -----\n\n";
        out.flush();
    } catch (...) {
    }
}

std::ostream* openTraceFile(const char* pPath, int32_t* pError)
{
    return QEL_PlatformTrace::createTraceFile(pPath, pError);
}
