/*
 * Keeps each key's values in one text file and edits them as a parsed copy in memory. Key names
 * become directory paths through encodedComponents, which lookups and directory making share, so
 * both agree on where a key lies. Reads take no lock and parse the whole file, even for one value.
 * Writes and value deletions pass through updateValues: find or make the directory, lock the root,
 * parse, edit, format, replace. The directories come before the lock because the lock file lies in
 * the root.
 */
#include "platform/korvane-registry.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/korvane-decimal.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-files.h"
#include "platform/korvane-privatefiles.h"

namespace korvane::platform {

namespace {

// Both names start with a dot, which encodeComponent never leaves at the front of a name: a key
// called .values gets the directory %2Evalues.
const char* const kValuesFile = ".values";
const char* const kLockFile = ".lock";

// The spelled-out ranges do not depend on the locale. '%' is not in the set, so it is itself
// written as %25 and an encoded name stands for one component only.
bool keptAsIs(unsigned char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c == '.') {
        return !first;
    }
    return c == ' ' || c == '+' || c == ',' || c == '-' || c == '=' || c == '@' || c == '_';
}

std::string encodeComponent(std::string_view component)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    for (size_t i = 0; i < component.size(); ++i) {
        // The unsigned type keeps c >> 4 within 0 to 15: byte 0xE9 gives hex[14] and hex[9], so
        // %E9. A negative char would index outside the table.
        const auto c = static_cast<unsigned char>(component[i]);
        if (keptAsIs(c, i == 0)) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0xF];
        }
    }
    // An empty component (two backslashes in a row) still needs a name.
    return result.empty() ? std::string("%") : result;
}

// The key's components split at its backslashes, each as its directory name.
std::vector<std::string> encodedComponents(std::string_view key)
{
    std::vector<std::string> components;
    size_t begin = 0;
    // The <= lets a key that ends in a backslash yield a last empty component: "A\" gives "A" and
    // "%". An empty key gives the single name "%", so the path never falls back to the root
    // itself.
    while (begin <= key.size()) {
        size_t end = key.find('\\', begin);
        if (end == std::string_view::npos) {
            end = key.size();
        }
        components.push_back(encodeComponent(key.substr(begin, end - begin)));
        begin = end + 1;
    }
    return components;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Keeps at most one value per name, which the lookups and the deletion rely on when they stop at
// the first match. A replaced value keeps its place in the list but takes the new spelling of the
// name and the new type.
void putValue(std::vector<RegistryValue>& values, RegistryValue value)
{
    for (RegistryValue& existing : values) {
        if (sameName(existing.name, value.name)) {
            existing = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

// Line ends have to be escaped because the parser splits the file at them and drops a trailing
// carriage return. '=' matters in names only, where the first bare one ends the name: name a=b
// with text c=d is written as a\=b=c=d.
void appendEscaped(std::string& out, std::string_view text, bool isName)
{
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '=':
            out += isName ? "\\=" : "=";
            break;
        default:
            out += c;
            break;
        }
    }
}

// Reads escaped text up to an unescaped stop character (or the end when stop
// is 0); false for a bad escape or a missing stop.
bool readEscaped(std::string_view line, size_t& position, char stop, std::string& out)
{
    while (position < line.size()) {
        const char c = line[position++];
        // On return position is just past the stop, where the next call goes on. An escaped stop
        // never gets here, since the backslash branch below consumes both characters.
        if (stop != 0 && c == stop) {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (position >= line.size()) {
            return false;
        }
        const char escaped = line[position++];
        switch (escaped) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '=':
            out += '=';
            break;
        default:
            return false;
        }
    }
    return stop == 0;
}

std::string valuesPath(std::string_view key)
{
    return registryKeyDirectory(registryRoot(), key) + "/" + kValuesFile;
}

int readFile(const std::string& path, std::string& text)
{
    std::error_code status;
    if (!std::filesystem::exists(path, status)) {
        return status ? status.value() : ENOENT;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return errno != 0 ? errno : EIO;
    }
    std::ostringstream buffer;
    // An empty file makes this insertion set failbit on buffer, not badbit on in, so it still
    // counts as read and gives an empty text.
    buffer << in.rdbuf();
    if (in.bad()) {
        return EIO;
    }
    text = buffer.str();
    return 0;
}

// Keys are read by the users of the clients too (the database tools run the
// clients under their own users), so what the registry makes is readable by
// everybody and writable by its owner only.
constexpr uint32_t kDirectoryMode = 0755;
constexpr uint32_t kValuesMode = 0644;

// One directory level, made with kDirectoryMode when new; EEXIST when
// something stands at the path already (it is left as it is).
int makeKeyDirectory(const char* path)
{
    const int error = makePrivateDirectory(path);
    if (error != 0) {
        return error;
    }
    return changeMode(path, kDirectoryMode);
}

// Every directory from the root down to the key's, each made when new.
int makeKeyDirectories(const std::string& root, std::string_view key, std::string& directory)
{
    std::string path;
    size_t start = 0;
    // The root and the directories above it.
    while (start < root.size()) {
        size_t end = root.find('/', start);
        if (end == std::string::npos) {
            end = root.size();
        }
        // Each round takes a longer prefix: /etc/korvane/registry gives "", /etc, /etc/korvane and
        // the whole path. The empty one, from the leading slash, is skipped.
        path = root.substr(0, end);
        if (!path.empty()) {
            const int error = makeKeyDirectory(path.c_str());
            if (error != 0 && error != EEXIST) {
                return error;
            }
        }
        start = end + 1;
    }
    path = root;
    for (const std::string& component : encodedComponents(key)) {
        path += '/';
        path += component;
        const int error = makeKeyDirectory(path.c_str());
        if (error != 0 && error != EEXIST) {
            return error;
        }
    }
    directory = path;
    return 0;
}

// Holds the root's writer lock for its scope.
class WriterLock {
public:
    // The root must exist by now, as the lock file is opened inside it. Callers have to check
    // error(): the lock is held only when it is 0.
    explicit WriterLock(const std::string& root)
    {
        mError = openLockFile((root + "/" + kLockFile).c_str(), 0600, mFd);
        if (mError == 0) {
            mError = lockExclusive(mFd);
            if (mError != 0) {
                unlockAndClose(mFd);
                mFd = -1;
            }
        }
    }
    ~WriterLock()
    {
        if (mFd >= 0) {
            unlockAndClose(mFd);
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    int error() const { return mError; }

private:
    int mFd = -1;
    int mError = 0;
};

// Reads the key's values under the root's writer lock, lets `change` edit
// them and writes them back whole when it answers true.
template <class Change>
int updateValues(std::string_view key, bool createKey, Change change)
{
    const std::string root = registryRoot();
    std::string directory;
    if (createKey) {
        const int error = makeKeyDirectories(root, key, directory);
        if (error != 0) {
            return error;
        }
    } else {
        std::error_code status;
        directory = registryKeyDirectory(root, key);
        if (!std::filesystem::is_directory(directory, status)) {
            return 0;
        }
    }
    // Held until the function returns, so reading, editing and replacing are one step to other
    // writers. If the file were read before this, two writers could start from the same old values
    // and the later one would undo the earlier one's change.
    WriterLock lock(root);
    if (lock.error() != 0) {
        return lock.error();
    }
    std::vector<RegistryValue> values;
    std::string text;
    const std::string path = directory + "/" + kValuesFile;
    int error = readFile(path, text);
    if (error == 0) {
        std::string message;
        if (!parseRegistryValues(text, values, message)) {
            // A damaged file is not overwritten: what it held would be lost.
            return EINVAL;
        }
    } else if (error != ENOENT) {
        return error;
    }
    if (!change(values)) {
        return 0;
    }
    // The file is built from the values alone, so '#' lines added by hand do not survive a write.
    // The ".values-" prefix also starts with a dot and cannot meet a subkey's directory.
    const std::string contents = formatRegistryValues(key, values);
    return replaceFileContents(directory, ".values-", path, contents.data(), contents.size(), kValuesMode);
}

int writeValue(std::string_view key, RegistryValue value)
{
    // The parser rejects a line without a name, so writing one would make the whole file of this
    // key unreadable.
    if (value.name.empty()) {
        return EINVAL;
    }
    return updateValues(key, true, [&value](std::vector<RegistryValue>& values) {
        putValue(values, std::move(value));
        return true;
    });
}

}  // namespace

std::string registryRoot()
{
    std::string root;
    if (getVariable("KORVANE_REGISTRY_DIR", root) && !root.empty()) {
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        return root;
    }
    return "/etc/korvane/registry";
}

std::string registryKeyDirectory(const std::string& root, std::string_view key)
{
    std::string path = root;
    for (const std::string& component : encodedComponents(key)) {
        path += '/';
        path += component;
    }
    return path;
}

// Adds to what values holds already; a caller that wants only the file's values clears it first,
// as readRegistryKey does.
bool parseRegistryValues(std::string_view text, std::vector<RegistryValue>& values, std::string& error)
{
    size_t start = 0;
    int32_t lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Accepts files with CR LF line ends. A carriage return that ends a value is not lost, as
        // formatRegistryValues writes it escaped.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        RegistryValue value;
        size_t position;
        if (line.substr(0, 7) == "string ") {
            // Just past the type word and its space. For "number Port=80" the name is read from 7
            // and leaves position at 12, where the text 80 begins.
            position = 7;
        } else if (line.substr(0, 7) == "number ") {
            value.isNumber = true;
            position = 7;
        } else {
            error = "line " + std::to_string(lineNumber) + ": neither a string nor a number value";
            return false;
        }
        if (!readEscaped(line, position, '=', value.name) || value.name.empty()) {
            error = "line " + std::to_string(lineNumber) + ": no value name before '='";
            return false;
        }
        std::string rest;
        if (!readEscaped(line, position, 0, rest)) {
            error = "line " + std::to_string(lineNumber) + ": a bad escape in the value";
            return false;
        }
        if (value.isNumber) {
            if (!parseDecimal32(rest, value.number)) {
                error = "line " + std::to_string(lineNumber) + ": the number is not a decimal from 0 to 4294967295";
                return false;
            }
        } else {
            value.text = std::move(rest);
        }
        putValue(values, std::move(value));
    }
    return true;
}

std::string formatRegistryValues(std::string_view key, const std::vector<RegistryValue>& values)
{
    std::string out = "# registry key ";
    // Escaping keeps a line end in the key from ending the comment and starting a line that would
    // be parsed as a value.
    appendEscaped(out, key, false);
    out += "\n";
    for (const RegistryValue& value : values) {
        out += value.isNumber ? "number " : "string ";
        appendEscaped(out, value.name, true);
        out += "=";
        if (value.isNumber) {
            out += std::to_string(value.number);
        } else {
            appendEscaped(out, value.text, false);
        }
        out += "\n";
    }
    return out;
}

int readRegistryKey(std::string_view key, std::vector<RegistryValue>& values, std::string& error)
{
    values.clear();
    const std::string path = valuesPath(key);
    std::string text;
    int result = readFile(path, text);
    if (result == ENOENT) {
        // A key made without values has its directory only.
        std::error_code status;
        if (std::filesystem::is_directory(registryKeyDirectory(registryRoot(), key), status)) {
            return 0;
        }
        return ENOENT;
    }
    if (result != 0) {
        return result;
    }
    if (!parseRegistryValues(text, values, error)) {
        error = path + ", " + error;
        return EINVAL;
    }
    return 0;
}

// Each call reads the file anew, so two calls may see different states of the key; readRegistryKey
// gives all values from one state. text is set only when the result is 0.
int readRegistryString(std::string_view key, std::string_view name, std::string& text)
{
    std::vector<RegistryValue> values;
    std::string error;
    const int result = readRegistryKey(key, values, error);
    if (result != 0) {
        return result;
    }
    for (const RegistryValue& value : values) {
        if (sameName(value.name, name)) {
            if (value.isNumber) {
                return EINVAL;
            }
            text = value.text;
            return 0;
        }
    }
    return ENOENT;
}

// number is set only on 0, so a caller can preset its default. A string value is refused even when
// its text is made of digits.
int readRegistryNumber(std::string_view key, std::string_view name, uint32_t& number)
{
    std::vector<RegistryValue> values;
    std::string error;
    const int result = readRegistryKey(key, values, error);
    if (result != 0) {
        return result;
    }
    for (const RegistryValue& value : values) {
        if (sameName(value.name, name)) {
            if (!value.isNumber) {
                return EINVAL;
            }
            number = value.number;
            return 0;
        }
    }
    return ENOENT;
}

int writeRegistryString(std::string_view key, std::string_view name, std::string_view text)
{
    RegistryValue value;
    value.name = std::string(name);
    value.text = std::string(text);
    return writeValue(key, std::move(value));
}

int writeRegistryNumber(std::string_view key, std::string_view name, uint32_t number)
{
    RegistryValue value;
    value.name = std::string(name);
    value.isNumber = true;
    value.number = number;
    return writeValue(key, std::move(value));
}

int deleteRegistryValue(std::string_view key, std::string_view name)
{
    // The erase invalidates the iterator, so the loop must end there; false leaves the file
    // unwritten. Removing the last value leaves a file with only the heading, and the key still
    // exists.
    return updateValues(key, false, [name](std::vector<RegistryValue>& values) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (sameName(it->name, name)) {
                values.erase(it);
                return true;
            }
        }
        return false;
    });
}

int createRegistryKey(std::string_view key)
{
    std::string directory;
    return makeKeyDirectories(registryRoot(), key, directory);
}

int deleteRegistryKey(std::string_view key)
{
    const std::string root = registryRoot();
    std::error_code status;
    if (!std::filesystem::exists(root, status)) {
        return 0;
    }
    WriterLock lock(root);
    if (lock.error() != 0) {
        return lock.error();
    }
    // Reports errors through status instead of throwing; a missing key is no error. The path is
    // always below the root, since every component has a non-empty name, so the root and its lock
    // file stay.
    std::filesystem::remove_all(registryKeyDirectory(root, key), status);
    return status ? status.value() : 0;
}

}  // namespace korvane::platform
