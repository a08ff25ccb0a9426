// Environment, arguments, identity, shell lines and sleeping.
#include "library/base/qel-system.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "library/base/qel-consolehelpers.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-process.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"
#include "platform/korvane-time.h"

// Held while the stored argument pair, gArgc and gArgv, is read or written. getopt uses the three
// scan fields below without it, so one thread at a time may scan.
QEL_Mutex QEL_System::environmentMutex;
// Index of the next word getopt looks at. 0 means that no scan has begun; getopt turns it into 1
// to step over the program name.
int32_t QEL_System::optind = 0;
const char* QEL_System::optarg = nullptr;
int32_t QEL_System::optopt = 0;

namespace {
// Guarded by QEL_System::environmentMutex.
int32_t gArgc = 0;
// The array is not copied, so it must outlive every later call that reads arguments. Null means
// that no arguments are stored.
const char* const* gArgv = nullptr;

// Takes the line from the caller, so that the message points to the method that missed its
// arguments and not to this helper.
[[noreturn]] void raiseArgsNotSet(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line,
                                                  "QEL_System::setArgs needs to be called in advance"));
}

// Compares plain ASCII ranges, so the locale has no say. "A1" passes; "1A" and the empty text do
// not.
bool isVariableName(const QEL_CString& name)
{
    if (name.isEmpty()) {
        return false;
    }
    for (size_t i = 0; i < name.length(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}
}  // namespace

QEL_System::~QEL_System() = default;

QEL_System& QEL_System::operator=(const QEL_System& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// ---- Environment ------------------------------------------------------------

QEL_CString QEL_System::getenv(const char* pName)
{
    std::string value;
    // Whether the variable was found is not passed on; a caller that needs to know asks isEnvSet.
    // A null name is looked up as the empty name.
    korvane::platform::getVariable(pName == nullptr ? "" : pName, value);
    return QEL_CString(value.data(), value.size());
}

QEL_CString QEL_System::getenv(const QEL_CString& name)
{
    return getenv(name.data());
}

QEL_WString QEL_System::getenv(const QEL_WString& name)
{
    return QEL_WString(getenv(name.toAscii()));
}

bool QEL_System::isEnvSet(const char* pName)
{
    std::string value;
    // A variable that is set to the empty text counts as not set.
    return korvane::platform::getVariable(pName == nullptr ? "" : pName, value) && !value.empty();
}

bool QEL_System::isEnvSet(const QEL_CString& name)
{
    return isEnvSet(name.data());
}

bool QEL_System::isEnvSet(const QEL_WString& name)
{
    return isEnvSet(name.toAscii().data());
}

void QEL_System::setenv(const char* pName, const char* pValue)
{
    // The error comes back as the return value, 0 for success. A null value is handed on as the
    // empty text, not as a request to remove the variable.
    const int error = korvane::platform::setVariable(pName == nullptr ? "" : pName, pValue == nullptr ? "" : pValue);
    if (error == ENOMEM) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    if (error != 0) {
        throw QEL_ErrnoException(error, __FILE__, __LINE__);
    }
}

void QEL_System::setenv(const QEL_CString& name, const QEL_CString& value)
{
    setenv(name.data(), value.data());
}

void QEL_System::setenv(const QEL_CString& name, const char* pValue)
{
    setenv(name.data(), pValue);
}

void QEL_System::setenv(const char* pName, const QEL_CString& value)
{
    setenv(pName, value.data());
}

void QEL_System::setenv(const QEL_WString& name, const QEL_WString& value)
{
    // Temporaries made in this expression live until the call returns, so the pointers stay valid
    // for its length.
    setenv(name.toAscii().data(), value.toAscii().data());
}

QEL_WString QEL_System::getEnvironment()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    QEL_CString text;
    for (const std::string& entry : korvane::platform::environmentEntries()) {
        text.append(entry.data(), entry.size());
        // Every entry ends in a line feed, the last one too.
        text.append('\n');
    }
    return QEL_WString(text);
}

QEL_CString QEL_System::getTempDirectory()
{
    // TMPDIR counts just when it names an existing directory; the fallback is returned without
    // such a check.
    QEL_CString directory = getenv("TMPDIR");
    if (!directory.isEmpty() && isDirectory(directory)) {
        return directory;
    }
    return QEL_CString("/tmp");
}

int32_t QEL_System::getEnvForUser(const QEL_CString& name, QEL_CString& output, const QEL_CString& user, bool langC)
{
    // The name goes into a shell line unquoted ("$NAME" must expand), so
    // only a plain variable name may pass.
    if (!isVariableName(name)) {
        throw QEL_IllegalParameterException(QEL_CString("[A-Za-z_][A-Za-z0-9_]*"), name, __FILE__, __LINE__);
    }
    // For the name HOME the line becomes: echo HOME=$HOME | grep HOME | awk -F= '{print $2}'. The
    // shell puts in the value, and awk splits at "=" and prints the second field. The return code
    // is that of awk, the last command of the pipe, so a grep without a hit does not show in it.
    QEL_CString line("echo ");
    line.append(name);
    line.append("=$");
    line.append(name);
    line.append(" | grep ");
    line.append(name);
    line.append(" | awk -F= '{print $2}'");
    return executeSysCommand(line, output, user, langC);
}

// ---- Arguments and option scan ----------------------------------------------

void QEL_System::setArgs(int32_t argc, const char* const* argv)
{
    {
        // The inner block releases the lock before the trace below. optind is left alone, so new
        // arguments do not restart a scan.
        QEL_MutexLock lock(&environmentMutex);
        gArgc = argc;
        gArgv = argv;
    }
    QEL_TRACE(APPLICATION_MIN, "argc = " << argc << ", optind = " << optind << ", argv[0] = "
                                         << (argv != nullptr && argc > 0 && argv[0] != nullptr ? argv[0] : ""));
}

bool QEL_System::hasArgs()
{
    QEL_MutexLock lock(&environmentMutex);
    // Stricter than getArgs: a stored array with a count of 0 gives false here, while getArgs
    // hands it out.
    return gArgv != nullptr && gArgc != 0;
}

namespace {
// The stored pair, read under the lock; raising happens after it is released
// (an exception's construction may trace).
void storedArgs(int32_t& argc, const char* const*& argv)
{
    QEL_MutexLock lock(&QEL_System::environmentMutex);
    argc = gArgc;
    argv = gArgv;
}
}  // namespace

void QEL_System::getArgs(int32_t& argc, const char* const*& argv)
{
    int32_t count = 0;
    const char* const* vector = nullptr;
    storedArgs(count, vector);
    if (vector == nullptr) {
        raiseArgsNotSet(__LINE__);
    }
    // Written after the check, so the caller's variables are unchanged when the call raises.
    argc = count;
    argv = vector;
}

QEL_CString QEL_System::getArg(int32_t index)
{
    int32_t count = 0;
    const char* const* vector = nullptr;
    storedArgs(count, vector);
    if (vector == nullptr) {
        raiseArgsNotSet(__LINE__);
    }
    // The index equal to the count is refused as well, although a C argument vector holds its
    // closing null there.
    if (index < 0 || index >= count) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_CString(vector[index]);
}

int32_t QEL_System::getopt(int32_t argc, const char* const* argv, const char* pOptionString)
{
    // Each call takes one word and reads the option from its second character; an option's
    // argument is the next word. With "prog", "-f", "x" and the option string "f:", the first call
    // moves optind from 0 to 3, sets optarg to "x" and returns 'f'; the second returns -1.
    if (optind == 0) {
        optind = 1;
    }
    if (optind >= argc) {
        return -1;
    }
    const char* word = argv[optind++];
    if (word == nullptr) {
        return -1;
    }
    // The first word that is no option ends the scan; a lone "-" is such a word. optind is set
    // back so that it names this word for the caller.
    if (word[0] != '-' || word[1] == '\0') {
        --optind;
        return -1;
    }
    const char option = word[1];
    // ':' marks options with an argument in the option string, so it cannot be an option itself,
    // though strchr would find it.
    const char* found = (option == ':' || pOptionString == nullptr) ? nullptr : std::strchr(pOptionString, option);
    if (found == nullptr) {
        optarg = nullptr;
        optopt = static_cast<unsigned char>(option);
        return '?';
    }
    if (found[1] != ':') {
        // The cast keeps a byte such as 0xFF at 255; as a negative char it would look like the -1
        // that ends the scan. optarg keeps its earlier value here, so read it just for options
        // declared with ':'.
        return static_cast<unsigned char>(option);
    }
    optarg = optind < argc ? argv[optind] : nullptr;
    ++optind;
    // Missing argument: the words have run out, or the next one begins with '-', so a value such
    // as "-5" is not accepted. optind has already moved past that place, and optopt tells the
    // caller which option it was.
    if (optind > argc || optarg == nullptr || optarg[0] == '-') {
        optopt = static_cast<unsigned char>(option);
        return ':';
    }
    return static_cast<unsigned char>(option);
}

QEL_CString QEL_System::getProgramName()
{
    // The result is dropped; the call counts for its failures. It raises when no arguments are
    // stored or the executable's path cannot be found, before the name is taken from argv[0].
    getExecutableDirectory();
    return baseName(getArg(0));
}

QEL_CString QEL_System::getExecutablePath()
{
    int32_t count = 0;
    const char* const* vector = nullptr;
    std::string path;
    int error = 0;
    {
        // Pair and path are fetched under the lock, but the failures are raised after it is
        // released, because building an exception may trace.
        QEL_MutexLock lock(&environmentMutex);
        count = gArgc;
        vector = gArgv;
        if (vector != nullptr) {
            error = korvane::platform::executablePath(path);
        }
    }
    if (vector == nullptr) {
        raiseArgsNotSet(__LINE__);
    }
    if (error != 0 || path.empty()) {
        // argv[0] just fills the message, and the empty text stands in when there is none.
        const char* name = count > 0 && vector[0] != nullptr ? vector[0] : "";
        throw QEL_IllegalStateException(QEL_MsgString(9010, "VQM9010E", name));
    }
    return QEL_CString(path.data(), path.size());
}

QEL_CString QEL_System::getExecutableDirectory()
{
    return dirName(getExecutablePath());
}

// ---- Identity and console ---------------------------------------------------

QEL_CString QEL_System::getHostName()
{
    std::string name;
    // A failed lookup and an empty name both give "unknown", so callers get a non-empty text.
    if (!korvane::platform::hostName(name) || name.empty()) {
        return QEL_CString("unknown");
    }
    return QEL_CString(name.data(), name.size());
}

QEL_WString QEL_System::getUserName(int32_t uid)
{
    return QEL_WString(getUserNameNarrow(uid));
}

QEL_CString QEL_System::getUserNameNarrow(int32_t /*uid*/)
{
    std::string name;
    // The uid is not used: whichever is passed, the name is that of the effective user. If it
    // cannot be determined, the result is empty and nothing is raised.
    if (!korvane::platform::effectiveUserName(name)) {
        return QEL_CString();
    }
    return QEL_CString(name.data(), name.size());
}

int32_t QEL_System::getuid()
{
    // A fixed answer, like those of the three methods below; the platform is not asked. The trace
    // in executeSysCommand therefore shows -1 for both user ids.
    return -1;
}
int32_t QEL_System::geteuid()
{
    return -1;
}
int32_t QEL_System::getgid()
{
    return 0;
}
int32_t QEL_System::getUnsupportedId()
{
    return -1;
}

QEL_CString QEL_System::readConsoleLine()
{
    // The one console reader of secrets: '*' per kept character, backspace,
    // at most 64 characters. Its buffer is cleared once the text is copied.
    char* typed = readHiddenInput();
    const size_t length = std::strlen(typed);
    QEL_CString line(typed, length);
    std::memset(typed, 0, length);
    return line;
}

void QEL_System::getCurrentLocalTime(std::tm& record)
{
    korvane::platform::localTime(korvane::platform::now(), record);
}

// ---- Commands and sleeping --------------------------------------------------

int32_t QEL_System::system(const QEL_CString& command)
{
    // Hands back the result of runShellLine and no output; executeSysCommand is the one that
    // collects it.
    return korvane::platform::runShellLine(command.data());
}

QEL_CString QEL_System::getShellPrefix(const QEL_CString& /*user*/)
{
    // The same for every user. executeSysCommand puts it in its trace and builds the real argument
    // list separately.
    return QEL_CString("/bin/sh -c ");
}

QEL_CString QEL_System::quoteForShell(const QEL_CString& value)
{
    QEL_CString quoted(value.length() + 2);
    quoted.append('\'');
    for (size_t i = 0; i < value.length(); ++i) {
        char c = value[i];
        if (c == '\'') {
            // Within single quotes the shell takes each character literally except the quote
            // itself. So the quoted part is closed, an escaped quote added and a new part opened:
            // it's becomes 'it'\''s'. An empty value becomes '' and still counts as an argument.
            quoted.append("'\\''");
        } else {
            quoted.append(c);
        }
    }
    quoted.append('\'');
    return quoted;
}

int32_t QEL_System::executeSysCommand(const QEL_CString& command, QEL_CString& output, const QEL_CString& user,
                                      bool langC)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Text for the trace; the process is started from the argument list below.
    QEL_CString shown = getShellPrefix(user);
    shown.append(command);
    QEL_TRACE(APPLICATION_MIN, "Command is: " << shown);
    QEL_TRACE(APPLICATION_MIN, "getuid() = " << getuid() << ", geteuid() = " << geteuid());
    // The command goes to the shell as one argument: no outer quoting that a
    // quote inside the command could end.
    std::vector<QEL_CString> arguments{QEL_CString("/bin/sh"), QEL_CString("-c"), command};
    std::vector<QEL_CString> environment;
    if (langC) {
        environment.push_back(QEL_CString("LANG=C"));
    }
    QEL_Process process(arguments, environment, QEL_Process::PROCESS_READ, false, true);
    // Reads one chunk ahead: the call that sees the end of the process may still bring text, which
    // the append after the loop keeps. output is added to and not cleared first, so a caller that
    // wants this result alone passes an empty one.
    QEL_CString chunk = process.getLine();
    while (!process.isFinished()) {
        output.append(chunk);
        chunk = process.getLine();
    }
    output.append(chunk);
    int32_t rc = process.getRc();
    QEL_TRACE(APPLICATION_MIN, "procRc = " << rc);
    QEL_TRACE(APPLICATION_MIN, "Command result is: " << output);
    return rc;
}

void QEL_System::executeSysCommandChecked(const QEL_CString& command, QEL_CString& output, const QEL_CString& user,
                                          bool langC)
{
    int32_t rc = executeSysCommand(command, output, user, langC);
    if (rc != 0) {
        QEL_TRACE(APPLICATION_MIN, "'" << output << "'");
        QEL_TRACE(APPLICATION_MIN, "rc= " << rc);
        // By now output holds what the command printed, so the caller has it in its own variable
        // as well as in the message.
        throw QEL_Exception(QEL_MsgString(1220, "SYSTEM_COMMAND_NOT_SUCCESSFUL", command.data(), output.data()));
    }
}

void QEL_System::sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t QEL_System::sleepMilliseconds(uint64_t time, bool inSeconds)
{
    constexpr uint64_t kMax = 0xFFFFFFFFull;
    if (inSeconds) {
        // Compared before multiplying, so the product cannot overflow. kMax / 1000 is 4294967:
        // that many seconds give 4294967000 ms, while 4294968 would no longer fit and gives kMax.
        return time > kMax / 1000 ? static_cast<uint32_t>(kMax) : static_cast<uint32_t>(time * 1000);
    }
    return time > kMax ? static_cast<uint32_t>(kMax) : static_cast<uint32_t>(time);
}

uint64_t QEL_System::sleepTime(uint64_t defaultSleepTime, const QEL_CString& variableName)
{
    // An empty variable counts as unset and gives the default too. A value of "0" is taken as it
    // is and switches the sleep off.
    if (!isEnvSet(variableName)) {
        return defaultSleepTime;
    }
    // "-1" must not become 2^64 - 1 seconds.
    return parseUnsignedDecimal(getenv(variableName));
}

void QEL_System::sleep(uint64_t defaultSleepTime, const QEL_CString& variableName, bool inSeconds)
{
    QEL_TRACE(APPLICATION_MIN,
              "defaultSleepTime = " << defaultSleepTime << ", sleepTimeEnvironmentVariableName = " << variableName);
    const uint64_t time = sleepTime(defaultSleepTime, variableName);
    // Returns before the "Sleeping for" trace, so that line appears just when a sleep follows.
    if (time == 0) {
        return;
    }
    QEL_TRACE(APPLICATION_MIN, "Sleeping for: " << time << (inSeconds ? " s" : " ms"));
    // The uint32_t result selects the one-argument overload, which takes milliseconds whatever
    // unit the variable was in.
    sleep(sleepMilliseconds(time, inSeconds));
}

// ---- Refused on this platform -----------------------------------------------

void QEL_System::setuid(int32_t)
{
    // Raised whatever id is passed, as in the two methods below, so a caller cannot go on
    // believing that its user has changed.
    throw QEL_Exception(__FILE__, __LINE__);
}
void QEL_System::seteuid(int32_t)
{
    throw QEL_Exception(__FILE__, __LINE__);
}
void QEL_System::setreuid(int32_t, int32_t)
{
    throw QEL_Exception(__FILE__, __LINE__);
}
void QEL_System::makeDirectory(const QEL_CString&)
{
    // No directory is created; the path is not even looked at.
    throw QEL_Exception(__FILE__, __LINE__);
}

QEL_CString QEL_System::getMountPoint(const QEL_CString& path)
{
    QEL_TRACE(APPLICATION_MIN, "Searching for mountpoint and device related to path: '" << path << "'");
    QEL_TRACE(APPLICATION_MIN, "Method not implemented");
    // Callers get an exception and not an empty path.
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_System::isFileSystemMounted(const QEL_CString&)
{
    QEL_TRACE(APPLICATION_MIN, "isFileSystemMounted() was not implemented on this platform");
    // Raised instead of answering false, which a caller could take for "not mounted".
    raiseIllegalAccess(__FILE__, __LINE__);
}

uint64_t QEL_System::getPhysicalMemorySize()
{
    // No size is reported, not even 0, so a caller has to handle the exception.
    raiseIllegalAccess(__FILE__, __LINE__);
}
