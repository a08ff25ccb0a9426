/*
 * Carries out the administrative command lines of the daemon. The arguments are first parsed by
 * position into a DaemonCommandLine; install then writes the unit file and the registry entry and
 * adds the parameters, update writes the parameters alone, and remove stops a running daemon
 * before it deletes what install made. The registry entry links these steps: its ImagePath marks
 * an installation and tells which program a recorded process id must be running. Each step prints
 * its own failure and returns a bool, which the run functions turn into exit code 0 or 1.
 */
#include "dravik/acceptor/serviceinstall.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dravik/acceptor/dravikoptions.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "platform/korvane-daemonpeer.h"
#include "platform/korvane-decimal.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-pathjoin.h"
#include "platform/korvane-privatefiles.h"
#include "platform/korvane-registry.h"
#include "platform/korvane-servicehost.h"
#include "platform/korvane-toolrunner.h"

// Taken from the platform layer rather than spelled again, so that both layers name the same key.
const char* const DRAVIK_SERVICE_KEY = korvane::platform::DAEMON_SERVICE_KEY;
const char* const DRAVIK_UNIT_FILE = "dravik.service";

namespace {

// Used in the printed lines; formatServiceUnit spells the name out itself in its Description line,
// so a new name has to go there too.
const char* const kDisplayName = "Dravik Service";

// A stopping daemon is looked at this often, and a dot printed each second.
const uint32_t kStopPollMilliseconds = 50;
// Kept a multiple of the poll interval, because the stop loop tests the waited time in steps of
// 50: 1000 gives a dot on every 20th look, while 1010 would give one only every 101 looks.
const uint32_t kDotMilliseconds = 1000;

std::string setting(const char* pName)
{
    // The lookup's result is dropped, for callers to whom unset and empty mean the same;
    // settingIsSet keeps the two apart.
    std::string value;
    korvane::platform::getVariable(pName, value);
    return value;
}

bool settingIsSet(const char* pName, std::string& value)
{
    return korvane::platform::getVariable(pName, value);
}

std::string unitPath()
{
    return korvane::platform::joinPath(serviceUnitDirectory(), DRAVIK_UNIT_FILE);
}

// The image path without its enclosing quotes.
std::string unquoted(const std::string& imagePath)
{
    // Both loops stop where first and last meet, so a value made of quotes alone gives an empty
    // string, which stopRunningDaemon takes as no program. For /opt/x in quotes, 8 bytes long,
    // first ends at 1 and last at 7, and the six bytes between are the path.
    size_t first = 0;
    size_t last = imagePath.size();
    while (first < last && imagePath[first] == '"') {
        ++first;
    }
    while (last > first && imagePath[last - 1] == '"') {
        --last;
    }
    return imagePath.substr(first, last - first);
}

bool hasControlBytes(const std::string& text)
{
    // Read as unsigned char: where char is signed, the bytes of a UTF-8 path from 0x80 up would be
    // negative, fall below 0x20 and have the path refused.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A unit's command word in double quotes: the quote and the backslash
// escaped, and '%' and '$' doubled so the manager expands nothing in it.
std::string unitQuoted(const std::string& text)
{
    // Example: the path /opt/a$b 50% comes out as "/opt/a$$b 50%%", one word in spite of the
    // space.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '%' || c == '$') {
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

void printCreateFailed(const std::string& text)
{
    std::printf("CreateService failed - %s\n", text.c_str());
}

// The account of the unit and the entry, or false after printing why.
bool serviceAccount(std::string& account)
{
    std::string wanted;
    // A variable that is set but empty falls through to the installing user, as if it were unset.
    if (settingIsSet("DRAVIK_SERVICE_USER", wanted) && !wanted.empty()) {
        korvane::platform::UserIdentity identity;
        if (!korvane::platform::lookupUser(wanted, identity)) {
            printCreateFailed("the service user \"" + wanted + "\" is not in the password database");
            return false;
        }
        // The name as the password database gives it goes into the unit and the entry, not the
        // text of the setting.
        account = identity.name;
        return true;
    }
    if (!korvane::platform::effectiveUserName(account) || account.empty()) {
        printCreateFailed("the installing user has no name in the password database");
        return false;
    }
    return true;
}

// Whether a daemon of this entry still runs: the process of the id runs
// the entry's program. A stale id (the process ended, or the id now
// belongs to another program) never counts.
bool daemonRuns(uint32_t pid, const std::string& program)
{
    std::string running;
    // A lookup that fails also counts as not running, which is why stopRunningDaemon asks
    // processProgram once more after its loop.
    return korvane::platform::processProgram(pid, running) == 0 && running == program;
}

// Stops the daemon of the entry when one runs; prints the stop lines.
void stopRunningDaemon(const std::string& imagePath)
{
    std::string text;
    uint32_t pid = 0;
    // Service mode records the id at its start and deletes it at its end, so a missing or
    // unreadable number means there is nothing to stop, and nothing is printed.
    if (korvane::platform::readRegistryString(DRAVIK_SERVICE_KEY, "ProcessId", text) != 0 ||
        !korvane::platform::parseDecimal32(text, pid)) {
        return;
    }
    const std::string program = unquoted(imagePath);
    // The tests run from left to right: the signal is sent only after the id was found to run the
    // entry's program, so a stale id does not end a stranger's process.
    if (program.empty() || !daemonRuns(pid, program) || korvane::platform::sendTerminate(pid) != 0) {
        return;
    }
    std::printf("Stopping %s.", kDisplayName);
    // The line has no line break yet, so without the flush it could stay in the buffer during the
    // whole wait.
    std::fflush(stdout);
    uint32_t waited = 0;
    while (daemonRuns(pid, program)) {
        korvane::platform::pauseMilliseconds(kStopPollMilliseconds);
        waited += kStopPollMilliseconds;
        if (waited % kDotMilliseconds == 0) {
            std::printf(".");
            std::fflush(stdout);
        }
    }
    // Gone, or its id taken by another program: stopped. A process that
    // can no longer be looked at may still run.
    std::string gone;
    const int error = korvane::platform::processProgram(pid, gone);
    if (error != 0 && !korvane::platform::isMissingPathError(error)) {
        std::printf("\n%s failed to stop.\n", kDisplayName);
    } else {
        std::printf("\n%s stopped.\n", kDisplayName);
    }
}

int32_t outcome(bool ok)
{
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

std::string serviceUnitDirectory()
{
    const std::string directory = setting("DRAVIK_UNIT_DIR");
    return directory.empty() ? std::string("/etc/systemd/system") : directory;
}

bool formatServiceUnit(const std::string& program, const std::string& account, std::string& text)
{
    text.clear();
    // A line break in either value would end its line and begin another directive in the unit. The
    // account needs this most, as it is written without quotes.
    if (program.empty() || account.empty() || hasControlBytes(program) || hasControlBytes(account)) {
        return false;
    }
    // ExecStart carries no mode word, so a start by the manager parses to Mode::Service. SIGTERM
    // is one of the two signals that controlHandler turns into an orderly stop.
    text =
        "[Unit]\n"
        "Description=Dravik Service\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=" +
        unitQuoted(program) +
        "\n"
        "KillSignal=SIGTERM\n"
        "User=" +
        account +
        "\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n";
    return true;
}

std::string lastErrorText(int error)
{
    const std::string text = korvane::platform::systemErrorText(error);
    const size_t bufferSize = 256;
    // The 14 bytes are the most that is added to the text: " (0x" takes 4, a 32-bit number up to 8
    // hex digits, the bracket 1 and the terminator 1. A text of 242 bytes still fits; one of 243
    // gives an empty string.
    if (text.empty() || text.size() + 14 > bufferSize) {
        return std::string();
    }
    char buffer[bufferSize];
    // The number is printed in hex: an error of 17 ends the text with (0x11).
    std::snprintf(buffer, sizeof buffer, "%s (0x%x)", text.c_str(), static_cast<unsigned>(error));
    return buffer;
}

bool installService()
{
    std::string program;
    try {
        const QEL_CString path = QEL_System::getExecutablePath();
        program.assign(path.data(), path.length());
    } catch (const QEL_Exception& exception) {
        std::printf("Unable to install %s - %s\n", kDisplayName, exception.getMessage().toAscii().data());
        return false;
    }
    // The quotes belong to the registry value alone. The unit is given the bare program, since
    // unitQuoted adds its own quotes and would escape these.
    const std::string imagePath = "\"" + program + "\"";
    std::string account;
    if (!serviceAccount(account)) {
        return false;
    }
    // The text is built before anything is written, so a path or account that is refused leaves no
    // trace.
    std::string unit;
    if (!formatServiceUnit(program, account, unit)) {
        printCreateFailed(lastErrorText(EINVAL));
        return false;
    }
    std::string existing;
    korvane::platform::FileStatus status;
    const std::string path = unitPath();
    // Either half alone counts as an installation. Leaving here, before the first write, also
    // keeps the rollback below away from an entry or unit that was found.
    if (korvane::platform::readRegistryString(DRAVIK_SERVICE_KEY, "ImagePath", existing) == 0 ||
        korvane::platform::statPath(path.c_str(), status) == 0) {
        printCreateFailed(lastErrorText(EEXIST));
        return false;
    }
    int error = korvane::platform::replaceFileContents(serviceUnitDirectory(), ".dravik.service-", path, unit.data(),
                                                       unit.size(), 0644);
    // Each write runs only when those before it succeeded, so error still holds the first failure
    // when the rollback is done and the message is printed.
    if (error == 0) {
        error = korvane::platform::writeRegistryString(DRAVIK_SERVICE_KEY, "ImagePath", imagePath);
    }
    if (error == 0) {
        error = korvane::platform::writeRegistryString(DRAVIK_SERVICE_KEY, "ObjectName", account);
    }
    if (error != 0) {
        // Half an installation is none: what was made goes again.
        korvane::platform::deleteRegistryKey(DRAVIK_SERVICE_KEY);
        korvane::platform::removeFile(path.c_str());
        printCreateFailed(lastErrorText(error));
        return false;
    }
    std::printf("%s installed.\n", kDisplayName);
    return true;
}

bool removeService()
{
    std::string imagePath;
    // ImagePath stands for the whole entry: without it there is neither an installation to remove
    // nor a program to compare the process with.
    const int error = korvane::platform::readRegistryString(DRAVIK_SERVICE_KEY, "ImagePath", imagePath);
    if (error != 0) {
        std::printf("OpenService failed - %s\n", lastErrorText(error).c_str());
        return false;
    }
    // Has to come before the deletions, as the process id is read from the key that is deleted
    // below.
    stopRunningDaemon(imagePath);
    const std::string path = unitPath();
    int failure = korvane::platform::removeFile(path.c_str());
    // A unit file that is already gone is what was wanted, so it does not count as a failure.
    if (failure == ENOENT) {
        failure = 0;
    }
    // The key is deleted even when the unit file could not be; the message then names the unit
    // file's error, the first of the two.
    const int keyError = korvane::platform::deleteRegistryKey(DRAVIK_SERVICE_KEY);
    if (failure == 0) {
        failure = keyError;
    }
    if (failure != 0) {
        std::printf("DeleteService failed - %s\n", lastErrorText(failure).c_str());
        return false;
    }
    std::printf("%s removed.\n", kDisplayName);
    return true;
}

bool writeServiceParameters(const std::string& toolsHost, const std::string& toolsPort, const std::string& listenPort)
{
    std::vector<korvane::platform::RegistryValue> values;
    std::string message;
    // ENOENT alone is taken as a missing entry; after another error the writes are still tried and
    // report their own failure.
    if (korvane::platform::readRegistryKey(DRAVIK_SERVICE_KEY, values, message) == ENOENT) {
        std::printf("failured by open from register key HKEY_LOCAL_MACHINE\\%s\n", DRAVIK_SERVICE_KEY);
        return false;
    }
    std::vector<std::pair<const char*, std::string>> writes;
    // An empty argument means "not given" and leaves the stored value as it is, so update can
    // change the port without touching the tools server.
    if (!toolsHost.empty()) {
        writes.emplace_back("toolsservername", toolsHost);
    }
    if (!toolsPort.empty()) {
        writes.emplace_back("toolsserverport", toolsPort);
    }
    if (!listenPort.empty()) {
        writes.emplace_back("listenport", listenPort);
    }
    std::string value;
    // Not tested for being empty, unlike the three arguments: what a set variable holds is written
    // as it stands.
    if (settingIsSet("DRAVIK_ALLOWED_USERS", value)) {
        writes.emplace_back("allowedusers", value);
    }
    if (settingIsSet("DRAVIK_LISTEN_ADDRESS", value)) {
        writes.emplace_back("listenaddress", value);
    }
    // Stops at the first failure; the values written before it stay.
    for (const auto& write : writes) {
        if (korvane::platform::writeRegistryString(DRAVIK_PARAMETERS_KEY, write.first, write.second) != 0) {
            std::printf("failured by open from register key HKEY_LOCAL_MACHINE\\%s\n", DRAVIK_PARAMETERS_KEY);
            return false;
        }
    }
    return true;
}

namespace {

bool isModeWord(const char* pArgument, const char* pWord)
{
    if (pArgument == nullptr || (pArgument[0] != '-' && pArgument[0] != '/')) {
        return false;
    }
    const char* p = pArgument + 1;
    const char* q = pWord;
    // Only the argument is folded to lower case, so pWord has to be given in lower case.
    for (; *p != '\0' && *q != '\0'; ++p, ++q) {
        const char c = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (c != *q) {
            return false;
        }
    }
    // Both have to end together: "-inst" and "-installs" are refused, while "/INSTALL" matches.
    return *p == '\0' && *q == '\0';
}

std::string argument(int32_t argc, const char* const* argv, int32_t index)
{
    return index < argc && argv[index] != nullptr ? std::string(argv[index]) : std::string();
}

}  // namespace

DaemonCommandLine parseDaemonCommandLine(int32_t argc, const char* const* argv)
{
    // The mode starts as Service and stays so when there is no first argument.
    DaemonCommandLine command;
    const char* pFirst = argc >= 2 ? argv[1] : nullptr;
    if (isModeWord(pFirst, "console")) {
        command.mode = DaemonCommandLine::Mode::Console;
    } else if (isModeWord(pFirst, "install")) {
        command.mode = DaemonCommandLine::Mode::Install;
    } else if (isModeWord(pFirst, "remove")) {
        command.mode = DaemonCommandLine::Mode::Remove;
    } else if (isModeWord(pFirst, "update")) {
        command.mode = DaemonCommandLine::Mode::Update;
    } else if (pFirst != nullptr && (std::strcmp(pFirst, "-h") == 0 || std::strcmp(pFirst, "--help") == 0 ||
                                     std::strcmp(pFirst, "-?") == 0)) {
        command.mode = DaemonCommandLine::Mode::Help;
    } else if (pFirst != nullptr) {
        command.mode = DaemonCommandLine::Mode::Unknown;
    }
    if (command.mode != DaemonCommandLine::Mode::Install && command.mode != DaemonCommandLine::Mode::Update) {
        return command;
    }
    // For "dravik -install -p 7000 host 9000" argc is 6, and the places 3, 4 and 5 give 7000, host
    // and 9000. Place 2 is not looked at, and further arguments are ignored.
    if (argc >= 6) {
        command.listenPort = argument(argc, argv, 3);
        command.toolsHost = argument(argc, argv, 4);
        command.toolsPort = argument(argc, argv, 5);
    } else if (argc == 4 && command.mode == DaemonCommandLine::Mode::Install) {
        command.listenPort = argument(argc, argv, 3);
    } else if (argc == 4 && argument(argc, argv, 2) == "-p") {
        command.listenPort = argument(argc, argv, 3);
    } else if (argc == 4) {
        command.toolsHost = argument(argc, argv, 2);
        command.toolsPort = argument(argc, argv, 3);
    } else {
        command.usage = true;
    }
    return command;
}

int32_t runInstallMode(int32_t argc, const char* const* argv)
{
    const DaemonCommandLine command = parseDaemonCommandLine(argc, argv);
    if (command.usage) {
        std::printf("usage: %s -install -p <port> <tools_host> <tools_port> to install the service\n", "dravik");
        return outcome(false);
    }
    // The parameters are written also when the entry existed already: that
    // is how an installation is given new values.
    const bool installed = installService();
    // Called on its own line, not behind &&, so that it runs after a failed install too. Repeating
    // install on an existing entry thus stores the new values but still returns 1.
    const bool written = writeServiceParameters(command.toolsHost, command.toolsPort, command.listenPort);
    return outcome(installed && written);
}

int32_t runRemoveMode()
{
    return outcome(removeService());
}

int32_t runUpdateMode(int32_t argc, const char* const* argv)
{
    const DaemonCommandLine command = parseDaemonCommandLine(argc, argv);
    if (command.usage) {
        std::printf(
            "usage: %s -update -p <port> <tools_host> <tools_port> to change name and port of the Keeladmin "
            "server\n",
            "dravik");
        return outcome(false);
    }
    return outcome(writeServiceParameters(command.toolsHost, command.toolsPort, command.listenPort));
}
