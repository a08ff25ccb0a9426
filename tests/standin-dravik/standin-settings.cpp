/*
 * Turns text of "key = value" lines into a Settings object. readSettings loads a whole file and
 * hands it to parseSettings, which trims and splits one line at a time, treats text keys one by
 * one and looks up the numeric keys in a table of ranges. The first bad line ends the parse with
 * false and an error text; what earlier lines stored stays in the settings, so a caller should use
 * them only after true.
 */
#include "standin-dravik/standin-settings.h"

#include <fstream>
#include <sstream>

#include "platform/korvane-files.h"

namespace standin {

namespace {

// Strips blanks, tabs and carriage returns at both ends, so a file with CRLF line ends parses like
// any other. Inner blanks stay, and a text of nothing else becomes empty.
std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Accepts an optional minus sign and decimal digits, with no plus sign or blanks. The value is
// stored before the range check, so it counts only when the result is true.
bool number(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    // At most 18 characters keep the sum below 10^18, which fits in int64_t, so the loop needs no
    // overflow check.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    size_t position = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        position = 1;
    }
    // A lone "-" has no digits and is refused.
    if (position == text.size()) {
        return false;
    }
    int64_t result = 0;
    for (; position < text.size(); ++position) {
        if (text[position] < '0' || text[position] > '9') {
            return false;
        }
        result = result * 10 + (text[position] - '0');
    }
    value = negative ? -result : result;
    return value >= low && value <= high;
}

// Takes the first line of the file as the password, untrimmed, so trailing blanks belong to it.
// The error texts name the path and not the content.
bool readPassword(const std::string& path, std::string& password, std::string& error)
{
    korvane::platform::FileStatus status;
    if (korvane::platform::statPath(path.c_str(), status) != 0) {
        error = "cannot read the password file " + path;
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 leaves 0040 and fails, while
    // 0600 and 0400 leave 0 and pass.
    if ((status.mode & 0077) != 0) {
        error = "the password file " + path + " must have mode 0600";
        return false;
    }
    std::ifstream in(path);
    std::getline(in, password);
    return true;
}

}  // namespace

// Changes the settings in place: keys that do not occur keep the caller's values. A repeated
// single-valued key takes its last value, while file, restore, inquire and password_request add an
// entry each time.
bool parseSettings(const std::string& text, Settings& settings, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int32_t lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        line = trim(line);
        // A '#' starts a comment only as the first character after trimming; later in the line it
        // is part of the value, as in an inquire line's "#NULL".
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them.
        const size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (equals == std::string::npos) {
            error = where + "no '='";
            return false;
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        int64_t n = 0;
        // Checks the value against a range, leaves the result in n and builds the error text from
        // the same bounds.
        auto integer = [&](int64_t low, int64_t high) {
            if (!number(value, low, high, n)) {
                error = where + "not a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            return true;
        };
        if (key == "server") {
            settings.server = value;
        } else if (key == "node") {
            settings.node = value;
        } else if (key == "password_file") {
            // The file is read during the parse, so a missing or too open password file fails the
            // whole parse. Its error carries no line prefix.
            if (!readPassword(value, settings.password, error)) {
                return false;
            }
        } else if (key == "management_class") {
            settings.managementClass = value;
        } else if (key == "file") {
            settings.files.push_back(value);
        } else if (key == "restore") {
            std::istringstream words(value);
            Settings::RestoreLine line;
            // Words are split at white space, so names with blanks cannot be given here. Checking
            // the file is enough, because it can only be filled after the backup id; a missing
            // target stays empty.
            words >> line.backupId >> line.file >> line.target;
            if (line.file.empty()) {
                error = where + "a restore line is <bid> <file> [<target>]";
                return false;
            }
            settings.restores.push_back(line);
        } else if (key == "inquire") {
            std::istringstream words(value);
            Settings::InquireLine line;
            words >> line.backupId >> line.file;
            // Only the backup id is required; without a second word the file stays empty.
            if (line.backupId.empty()) {
                error = where + "an inquire line is <bid|#NULL> [<file>]";
                return false;
            }
            settings.inquiries.push_back(line);
        } else if (key == "backup_id_prefix") {
            settings.backupIdPrefix = value;
        } else if (key == "password_request") {
            std::istringstream words(value);
            Settings::PasswordRequest request;
            words >> request.server >> request.node;
            if (request.server.empty()) {
                error = where + "a password request is <server> [<node>]";
                return false;
            }
            settings.passwordRequests.push_back(request);
        } else if (key == "backup_id") {
            if (value.size() != 16 || value.find('*') != std::string::npos) {
                error = where + "a backup id has 16 characters and no '*'";
                return false;
            }
            settings.backupId = value;
        } else if (key == "buffer_copy_mode") {
            settings.bufferCopyMode = value;
        } else if (key == "version_prefix") {
            settings.versionPrefix = value;
        } else if (key == "version_bid") {
            settings.versionBackupId = value;
        } else if (key == "version") {
            const size_t blank = value.rfind(' ');
            std::string numbers = blank == std::string::npos ? value : value.substr(blank + 1);
            settings.versionName = blank == std::string::npos ? std::string() : trim(value.substr(0, blank));
            for (int32_t i = 0; i < 4; ++i) {
                const size_t dot = numbers.find('.');
                // Exactly the fourth part must have no dot after it. "8.1.2" fails at i = 2, where
                // a dot is missing, and "8.1.2.0.5" fails at i = 3, where one is left over. The
                // upper bound of 65535 makes the cast to uint16_t lossless.
                if ((dot == std::string::npos) != (i == 3) || !number(numbers.substr(0, dot), 0, 65535, n)) {
                    error = where + "the version is name major.minor.level.fix";
                    return false;
                }
                settings.version[i] = static_cast<uint16_t>(n);
                // Drops the part just read together with its dot.
                numbers = dot == std::string::npos ? std::string() : numbers.substr(dot + 1);
            }
        } else {
            struct IntKey {
                const char* name;
                int64_t low;
                int64_t high;
            };
            // The allowed range of the numeric keys. The bounds stay within 32 bits with sign, so
            // the casts to int32_t below lose nothing. A new key needs a row here and a branch
            // below.
            static const IntKey keys[] = {
                {"block_size", 1, 0x7FFFFFFF},
                {"session_limit", 1, 0x7FFFFFFF},
                {"time_stamps", 0, 1},
                {"auto_continue", 0, 0x7FFFFFFF},
                {"performance_monitor", 0, 1},
                {"server_log_level", 0, 0x7FFFFFFF},
                {"success_log_level", 0, 0x7FFFFFFF},
                {"configs", 0, 1000},
                {"sormi_config", 0, 1},
                {"init_code", -0x7FFFFFFF, 0x7FFFFFFF},
                {"version_delete", 0, 1},
                {"close_after", 0, 0x7FFFFFFF},
                {"unhandled_message", 0, 0x7FFFFFFF},
                {"version_keep", -0x7FFFFFFF, 0x7FFFFFFF},
                {"streams", 1, 1000},
                {"files_per_stream", 1, 0x7FFFFFFF},
                {"empty_stream", 0, 1},
                {"restore_unfound", 0, 1},
                {"numbered_restore", 0, 1},
            };
            const IntKey* found = nullptr;
            for (const IntKey& candidate : keys) {
                if (key == candidate.name) {
                    found = &candidate;
                }
            }
            // The text keys were matched before, so a name without a row is unknown and ends the
            // parse; a misspelt key is not passed over.
            if (found == nullptr) {
                error = where + "unknown key " + key;
                return false;
            }
            if (!integer(found->low, found->high)) {
                return false;
            }
            // A std::string makes the comparisons below compare characters; with the bare pointer
            // they would compare addresses.
            const std::string name = found->name;
            if (name == "block_size")
                settings.blockSize = static_cast<int32_t>(n);
            else if (name == "session_limit")
                settings.sessionLimit = static_cast<uint64_t>(n);
            else if (name == "time_stamps")
                settings.timeStamps = n != 0;
            else if (name == "auto_continue")
                settings.autoContinue = static_cast<int32_t>(n);
            else if (name == "performance_monitor")
                settings.performanceMonitor = n != 0;
            else if (name == "server_log_level")
                settings.serverLogLevel = static_cast<int32_t>(n);
            else if (name == "success_log_level")
                settings.successLogLevel = static_cast<int32_t>(n);
            else if (name == "configs")
                settings.configs = static_cast<int32_t>(n);
            else if (name == "sormi_config")
                settings.sormiConfig = n != 0;
            else if (name == "init_code")
                settings.initCode = static_cast<int32_t>(n);
            else if (name == "version_delete")
                settings.versionDelete = n != 0;
            else if (name == "close_after")
                settings.closeAfter = static_cast<int32_t>(n);
            else if (name == "version_keep")
                settings.versionsToKeep = static_cast<int32_t>(n);
            else if (name == "streams")
                settings.streams = static_cast<int32_t>(n);
            else if (name == "files_per_stream")
                settings.filesPerStream = static_cast<int32_t>(n);
            else if (name == "empty_stream")
                settings.emptyStream = n != 0;
            else if (name == "restore_unfound")
                settings.restoreUnfound = n != 0;
            else if (name == "numbered_restore")
                settings.numberedRestore = n != 0;
            else
                settings.unhandledMessage = static_cast<int32_t>(n);
        }
    }
    return true;
}

// A file that cannot be opened gives an error without a line prefix. An empty file is valid: it
// yields empty text, and the parse returns true with the settings unchanged.
bool readSettings(const std::string& path, Settings& settings, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseSettings(text.str(), settings, error);
}

}  // namespace standin
