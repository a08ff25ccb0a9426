#pragma once

// The administrative modes of the daemon: install, remove and update. The
// service entry lives in the file-backed registry and the service manager's
// unit file in the unit directory; no service manager is asked for
// anything, so installing neither starts nor enables the service.
//
// The entry, "SYSTEM\CurrentControlSet\Services\Dravik":
//   "ImagePath"  the executable's full path in double quotes (the clients
//                find the catalogue beside it)
//   "ObjectName" the account of the unit's User= line
//   "ProcessId"  the daemon's process id while it runs in service mode
// and its "Parameters" key: "listenport", "toolsservername",
// "toolsserverport", and "allowedusers" and "listenaddress" when
// DRAVIK_ALLOWED_USERS and DRAVIK_LISTEN_ADDRESS are set.
//
// Settings: DRAVIK_UNIT_DIR (the unit directory, by default the system's),
// DRAVIK_SERVICE_USER (the account, by default the installing user).
//
// Threading: the administrative modes run on the main thread of their own
// process; the functions keep no state.

#include <cstdint>
#include <string>

// The registry key of the service entry.
extern const char* const DRAVIK_SERVICE_KEY;
// The unit file's name in the unit directory.
extern const char* const DRAVIK_UNIT_FILE;

// What a command line asks for. The mode word is the first argument: '-' or
// '/' and one of the words in any case. No argument is the service mode (the
// unit starts the program so); "-h", "--help" and "-?" ask for the usage;
// any other first argument is a word the program does not know, which ends
// it with the usage too, so a mistyped command never starts a server. The
// remaining arguments are taken by position, and "-p" is looked at only
// where update needs it to tell its two four-argument forms apart.
struct DaemonCommandLine {
    enum class Mode { Service, Console, Install, Remove, Update, Help, Unknown };
    Mode mode = Mode::Service;
    bool usage = false;  // install or update with a count they do not take
    std::string listenPort;
    std::string toolsHost;
    std::string toolsPort;
};
DaemonCommandLine parseDaemonCommandLine(int32_t argc, const char* const* argv);

// "-install", "-remove" or "-update" with what follows (argv[0] is the
// program, argv[1] the mode word). Prints the outcome; returns 0 on success,
// 1 when a failure or usage line was printed.
int32_t runInstallMode(int32_t argc, const char* const* argv);
int32_t runRemoveMode();
int32_t runUpdateMode(int32_t argc, const char* const* argv);

// Creates the entry and writes the unit file; prints the outcome and returns
// whether it succeeded. An existing entry or unit is not replaced.
bool installService();
// Stops a daemon of the entry that runs, then deletes the unit file and the
// entry with its parameters; prints the outcome and returns whether it
// succeeded.
bool removeService();
// Writes the non-empty values in the order "toolsservername",
// "toolsserverport", "listenport"; fails without an entry. Prints a failure
// and returns whether it succeeded.
bool writeServiceParameters(const std::string& toolsHost, const std::string& toolsPort, const std::string& listenPort);

// The unit directory: DRAVIK_UNIT_DIR when set and not empty, else the
// system's directory of administrator units.
std::string serviceUnitDirectory();
// The unit file's text for the program and the account. False (and no
// text) for a path or an account that a unit line cannot carry.
bool formatServiceUnit(const std::string& program, const std::string& account, std::string& text);

// The system's text for the error followed by " (0x<error>)", or "" when it
// would not fit the 256 bytes that every caller gives it.
std::string lastErrorText(int error);
