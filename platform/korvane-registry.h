// The file-backed registry: keys named as on the home platform
// ("SYSTEM\CurrentControlSet\Services\Dravik\Parameters"), each holding
// named string and number values. The daemon, the data mover and the service
// installation read and write their settings here.
//
// Layout: under the root directory (KORVANE_REGISTRY_DIR, else
// /etc/korvane/registry) every key is a directory path, one directory per
// component of its name, and its values are the file ".values" in that
// directory. A component is used as it stands when it holds only letters,
// digits and " +,-.=@_" and does not start with '.'; every other byte is
// written as %XX, so no component can be ".", "..", ".values" or hold a '/'.
// Directories are made with mode 0755, value files with 0644 (the clients
// read the daemon's entries under other users), and a value
// file is always replaced whole (written aside, synced, renamed), so a reader
// sees the old or the new values, never a half-written file. Writers of one
// root take the advisory lock of "<root>/.lock" around their read and write,
// so concurrent writers (threads or processes) lose no value.
//
// Value names compare without regard to ASCII case, as on the home platform;
// key names compare as given.
//
// The value file, one value per line, '#' lines and empty lines ignored:
//     string <name>=<text>
//     number <name>=<decimal, 0 to 4294967295>
// In names and texts "\\" stands for a backslash, "\n" and "\r" for line
// ends, and in names "\=" for '='.
//
// Threading: any thread; the functions share no state but the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

struct RegistryValue {
    std::string name;
    bool isNumber = false;
    std::string text;     // a string value
    uint32_t number = 0;  // a number value
};

// KORVANE_REGISTRY_DIR when set and not empty, else "/etc/korvane/registry".
std::string registryRoot();

// The key's directory under the root.
std::string registryKeyDirectory(const std::string& root, std::string_view key);

// Reads a value file's text. False with a message naming the line for a
// line that is not of the form above; values read before it are kept. A
// later line of the same name replaces an earlier one.
bool parseRegistryValues(std::string_view text, std::vector<RegistryValue>& values, std::string& error);
// The value file's text for the values, headed by a comment naming the key.
std::string formatRegistryValues(std::string_view key, const std::vector<RegistryValue>& values);

// Every value of the key. ENOENT when the key does not exist, EINVAL (with
// the message in `error`) for a damaged value file, else 0 or the errno.
int readRegistryKey(std::string_view key, std::vector<RegistryValue>& values, std::string& error);
// One value. ENOENT when the key or the value is missing, EINVAL when it is
// of the other type or the file is damaged.
int readRegistryString(std::string_view key, std::string_view name, std::string& text);
int readRegistryNumber(std::string_view key, std::string_view name, uint32_t& number);

// Sets one value, creating the key (and the root) as needed.
int writeRegistryString(std::string_view key, std::string_view name, std::string_view text);
int writeRegistryNumber(std::string_view key, std::string_view name, uint32_t number);
// Removes one value; 0 when it or its key was not there.
int deleteRegistryValue(std::string_view key, std::string_view name);
// Makes the key without values when it does not exist.
int createRegistryKey(std::string_view key);
// Removes the key with its values and every key below it; 0 when it was not there.
int deleteRegistryKey(std::string_view key);

}  // namespace korvane::platform
