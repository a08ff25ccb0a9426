#pragma once

// What the stand-in daemon answers and how it misbehaves, read from a
// settings file of "key = value" lines ('#' lines and empty lines ignored):
//   server, node, password_file (mode 0600, its first line is the password),
//   management_class, block_size, session_limit, buffer_copy_mode,
//   time_stamps, auto_continue, performance_monitor, server_log_level,
//   success_log_level, configs (how many config messages; 1), sormi_config,
//   version = name major.minor.level.fix, init_code, version_delete,
//   version_keep, version_prefix, version_bid (with a backup id the
//   version delete carries the server part for the settings' server),
//   close_after (close the connection after that many received messages),
//   unhandled_message (a numbered message of that type after the configs).
// The backup road, played when the client's function is "backup" and files
// are listed:
//   file (one line per file, in list order), backup_id (16 characters),
//   streams (how many backup messages may be out at once; 1),
//   files_per_stream (the files of one backup message, in list order; 1),
//   empty_stream (1: a first backup message without files).
//   In a HANA run (its init message) no "#SAVED" line is relayed.
// The restore road, played when the client's function is "restore":
//   restore (one list line per file: "<bid> <file> [<target>]"); streams
//   bounds the restore messages out at once and files_per_stream groups the
//   found files as on the backup road; restore_unfound (1: a file that the
//   inquiry did not find still gets a restore message of its own, without
//   locations); numbered_restore (1: the inquiry is the numbered request
//   107, answered with 229 per found object and 213; the run then stops
//   without restore messages, and the answer is 0 when every list line was
//   found, else 2). In a HANA run "#RESTORED" quotes the file.
// The inquire road, played when the client's function is "inquire" or
//   "inquire_detail": inquire (one list line per file part:
//   "<bid|#NULL> [<file>]"), backup_id_prefix (what "#NULL" is sent as;
//   the first 6 characters of backup_id by default); one request 107, then
//   the stop after 213 or an error, and the answer 0.
// The password road, played when the client's function is "password":
//   password_request (one line per request: "<server> [<node>]", the node
//   left empty when absent; without any line one request for the settings'
//   server and node). Answered 0 when every request got Password_OK, else 2.
// The delete road, played when the client's function is "delete": one
//   request 109 with a part per line of the client's input list ("<bid>
//   <file>" or '#EBID "<bid>" "<file>"'), then the stop after 217 or 219;
//   answered 0 after 217, 2 after 219 (0 in a HANA run).
// Later roads add their keys here.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Settings {
    std::string server = "TESTSRV";
    std::string node = "ALPHA";
    std::string password;  // from password_file
    std::string managementClass = "STANDARD";
    int32_t blockSize = 32768;
    uint64_t sessionLimit = 4;
    std::string bufferCopyMode = "SIMPLE";
    bool timeStamps = false;
    int32_t autoContinue = 0;
    bool performanceMonitor = false;
    int32_t serverLogLevel = 0;
    int32_t successLogLevel = 0;
    int32_t configs = 1;
    bool sormiConfig = false;
    std::string versionName = "QEL_DravikApplication";
    uint16_t version[4] = {8, 1, 9, 1};
    int32_t initCode = 0;
    bool versionDelete = false;
    // The version delete's count and server part; without a backup id the
    // attachment has no server part.
    int32_t versionsToKeep = 0;
    std::string versionPrefix;
    std::string versionBackupId;
    int32_t closeAfter = 0;        // 0: never
    int32_t unhandledMessage = 0;  // 0: none
    std::vector<std::string> files;
    std::string backupId = "KORVANEBACKUP001";
    int32_t streams = 1;
    int32_t filesPerStream = 1;
    bool emptyStream = false;
    struct RestoreLine {
        std::string backupId;
        std::string file;
        std::string target;  // empty: the file's own name
    };
    std::vector<RestoreLine> restores;
    bool restoreUnfound = false;
    // 1: the inquiry of a restore run is the numbered one (107), answered
    // with one 229 per found object, then 213; nothing is restored.
    bool numberedRestore = false;
    struct InquireLine {
        std::string backupId;  // "#NULL": every backup, sent as the prefix
        std::string file;      // empty: every file
    };
    std::vector<InquireLine> inquiries;
    // What "#NULL" is sent as; empty: the first 6 characters of backup_id.
    std::string backupIdPrefix;
    struct PasswordRequest {
        std::string server;
        std::string node;
    };
    std::vector<PasswordRequest> passwordRequests;
};

// False with the reason for a line it does not know or cannot read, or a
// password file that others may read.
bool readSettings(const std::string& path, Settings& settings, std::string& error);
bool parseSettings(const std::string& text, Settings& settings, std::string& error);

}  // namespace standin
