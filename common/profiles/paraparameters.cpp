/*
 * Carries the settings of a validated profile over into the planner's record, and reads single
 * words from small text files. updateParameters goes through steps whose order counts: validation,
 * the backup id, the fields guarded by their keywords, and then the fields set without a guard,
 * one of which needs the id. Nothing is rolled back when a reader raises, so the fields filled
 * until then keep their new values. readFirstWord stands alone and shares no state with it.
 */
#include "common/profiles/paraparameters.h"

#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-file.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-privatefiles.h"

void updateParameters(QEL_TrevleProfile& profile, ParaParameters& parameters, bool makeBackupId)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x40000);
    profile.validate();

    const QEL_CString prefix = profile.getBackupIdPrefix();
    // Set even when the record keeps an id it came with, so the prefix is the profile's in either
    // case.
    parameters.bid_prefix = QEL_WString(prefix);
    // The trace file's name may hold the id ("%BID").
    if (parameters.bid.isEmpty() && (makeBackupId || profile.hasProperty(QEL_CString("TRACEFILE")))) {
        // Making an id takes time: CreateBID sleeps while it holds its locks, and it raises
        // VQM8762E when the lock between processes cannot be had.
        parameters.bid = CreateBID(prefix, 0);
    }

    // A field keeps its value unless its keyword stands in the profile or
    // its defaults.
    const auto has = [&profile](const char* keyword) { return profile.hasProperty(QEL_CString(keyword)); };
    if (has("REDOLOG_COPIES")) {
        parameters.redologs = profile.getRedologCopies();
    }
    if (has("BATCH")) {
        parameters.batch = profile.getBatch();
    }
    if (has("REPORT")) {
        parameters.report = profile.getReport();
    }
    if (has("MAX_VERSIONS")) {
        parameters.max_versions = profile.getBackupVersions();
    }
    if (has("TCPWAIT")) {
        parameters.tcpwait = profile.getTcpWait();
    }
    if (has("TRACEMAX")) {
        parameters.tracemax = profile.getTraceMax();
    }
    if (has("EXITONERROR")) {
        parameters.exitonerror = profile.getExitOnError();
    }
    if (has("USERPROMPT")) {
        parameters.userprompt = profile.isUserPrompt() ? 1 : 0;
    }
    if (has("RL_COMPRESSION")) {
        parameters.compression = profile.getRlCompression();
    }
    if (has("BUFFSIZE")) {
        parameters.buffsize = profile.getBuffSize(korvane::platform::memoryPageSize());
    }
    if (has("MULTIPLEXING")) {
        parameters.multiplexing = profile.getMultiplexing();
    }
    if (has("FCS_FILE")) {
        parameters.fcs_file = QEL_WString(profile.getFcsFile());
    }
    if (has("RETRY")) {
        parameters.retries = profile.getRetry();
    }
    if (has("FILE_RETRIES")) {
        parameters.file_retries = profile.getFileRetries();
    }
    if (has("SORT_FILE")) {
        parameters.sort_file = QEL_WString(profile.getSortFile());
        // Tells a keyword given with an empty value from an absent one, which the empty default of
        // sort_file could not show.
        parameters.sort_file_given = true;
    }
    if (has("TIMESTAMPS")) {
        parameters.timestamps = profile.isTimestamps();
    }
    if (has("COMPR_INFO")) {
        parameters.compr_info = QEL_WString(profile.getComprInfo());
        parameters.compr_info_given = true;
    }
    if (has("ORDEX_NUMBUFF")) {
        parameters.ordex_numbuff = profile.getOrdexNumBuff();
    }
    if (has("ZARN_NUMBUFF")) {
        parameters.buffcount = profile.getZarnNumBuff();
    }
    if (has("BUFFCOPY")) {
        parameters.buffcopy = QEL_WString(profile.getBuffCopy());
    }
    if (has("LOG_SERVER")) {
        // Cleared first, so that a LOG_SERVER for which getLogServer answers false leaves the flag
        // down; log_server and log_level then keep what they held.
        parameters.log_server_given = false;
        QEL_CString server;
        int32_t level = 0;
        if (profile.getLogServer(server, level)) {
            parameters.log_server = QEL_WString(server);
            parameters.log_level = level;
            parameters.log_server_given = true;
        }
    }
    // Pairs each keyword with the member it fills, so another session limit takes one more row and
    // no code of its own.
    const struct {
        const char* keyword;
        int32_t ParaParameters::*field;
    } sessionLimits[] = {
        {"MAX_SESSIONS", &ParaParameters::sessions},
        {"MAX_CONTROL_SESSIONS", &ParaParameters::control_sessions},
        {"MAX_ARCH_SESSIONS", &ParaParameters::arch_sessions},
        {"MAX_BACK_SESSIONS", &ParaParameters::back_sessions},
        {"MAX_RESTORE_SESSIONS", &ParaParameters::rest_sessions},
    };
    for (const auto& limit : sessionLimits) {
        if (has(limit.keyword)) {
            parameters.*limit.field = profile.getSessionLimit(QEL_CString(limit.keyword));
        }
    }

    parameters.config_file = QEL_WString(profile.getConfigFileForNode(parameters.node.toAscii()));
    parameters.trace_flags = profile.getTraceFlags();
    // Must come after the id is settled, as the id goes into the name. It can still be empty here
    // when makeBackupId is false and no TRACEFILE is set.
    parameters.tracefile = QEL_WString(profile.getTraceFile(parameters.bid.toAscii()));
    parameters.frontend = QEL_WString(profile.getFrontend());
    parameters.backend = QEL_WString(profile.getBackend());
    profile.checkServerSections();
}

// Skips leading blanks and tabs, then takes characters up to the next blank, tab or line end: "
// \tabc def" gives "abc". A line of blanks only leaves begin and end equal and gives an empty
// word.
QEL_CString readFirstWord(const QEL_CString& path)
{
    QEL_File file(path, QEL_CString("r"));
    QEL_CString line = file.readLine();
    size_t begin = 0;
    while (begin < line.length() && (line[begin] == ' ' || line[begin] == '\t')) {
        ++begin;
    }
    size_t end = begin;
    while (end < line.length() && line[end] != ' ' && line[end] != '\t' && line[end] != '\n' && line[end] != '\r') {
        ++end;
    }
    return QEL_CString(line.data() + begin, end - begin);
}
