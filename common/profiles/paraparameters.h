#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

class QEL_TrevleProfile;

// The parameters of one operation that the daemon's planner works with, in
// the planner's order, each at its initial value. updateParameters fills the
// fields that the profile sets; the init message and the planner fill the
// others. (The planner keeps its trace object and its storage-server list
// beside the record.)
//
// Threading: a plain value; the planner that owns it uses it on one thread.
struct ParaParameters {
    QEL_WString bid_prefix = QEL_WString(u"SAP___");
    QEL_WString bid;
    int32_t sessions = -1;
    int32_t control_sessions = -1;
    int32_t arch_sessions = -1;
    int32_t back_sessions = -1;
    int32_t rest_sessions = -1;
    int32_t retries = 3;
    // TCPWAIT accepts up to 4294967295, so the field is unsigned.
    uint32_t tcpwait = 1;
    int32_t file_retries = 3;
    int32_t redologs = 1;
    int32_t multiplexing = 1;
    int32_t batch = -1;
    int32_t report = 0;
    bool timestamps = false;
    int32_t exitonerror = -1;
    int32_t userprompt = 0;
    uint32_t buffsize = 32768;
    int32_t compression = 0;
    QEL_WString buffcopy = QEL_WString(u"SIMPLE");
    int32_t buffcount = 0;
    QEL_WString config_file;
    QEL_WString fcs_file;
    bool sort_file_given = false;
    QEL_WString sort_file;
    bool compr_info_given = false;
    QEL_WString compr_info;
    int32_t max_versions = 0;
    bool log_server_given = false;
    QEL_WString log_server;
    int32_t log_level = 0;
    uint32_t trace_flags = 0;
    int64_t tracemax = 0;
    QEL_WString tracefile;
    QEL_WString frontend;
    QEL_WString backend;
    // The Ordex node name: the node put into CONFIG_FILE. Read only here.
    QEL_WString node;
    // ORDEX_NUMBUFF accepts up to 4294967295, so the field is unsigned.
    uint32_t ordex_numbuff = 2;
    QEL_WString profile;
    QEL_WString input_file;
    QEL_CString input_text;
    bool versioning = false;
    bool perfmon = false;
    int32_t bi_caller = 0;
    int32_t bi_backup = 0;
    int32_t bi_request = 0;
    QEL_CString bi_run;
    int32_t bi_function = 0;
    QEL_WString type;
    QEL_WString bi_type;
    QEL_WString bi_mode;
    int32_t database_type = 0;
    QEL_WString application;
    QEL_WString sid;
};

// Fills the record from the backup-interface profile: validates the profile,
// takes the backup-id prefix and (when the record has none) a new backup id,
// copies every keyword the profile or its defaults hold (a field whose
// keyword is absent keeps its value), then the server-entry file for the
// record's node, the trace settings, the front and back end, and checks that
// no server section is described twice (VQM1017E). The errors of the
// profile's readers reach the caller unchanged. Without makeBackupId a
// record without an id keeps none unless the profile names a trace file
// (whose name may hold the id): the caller makes it later.
void updateParameters(QEL_TrevleProfile& profile, ParaParameters& parameters, bool makeBackupId = true);

// The first blank-separated word of the first line of a text file, blanks,
// tabs and line ends trimmed; empty for an empty file. QEL_FileIOException
// when the file cannot be opened.
QEL_CString readFirstWord(const QEL_CString& path);
