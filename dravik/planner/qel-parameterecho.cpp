/*
 * Turns the planner's state into ordered lists of catalogue messages, each flagged for the log or
 * the client; nothing is sent from here, so the caller has to deliver the lines in list order. The
 * parameter echo walks the settings first, then the profile-dependent values, then one block per
 * server. The file report works on its own copy of the backup or restore list and passes over it
 * twice, once for outcomes and once for transfer figures. Words such as yes, no or a weekday are
 * catalogue messages too, looked up by number, stripped of their identifier and used as inserts in
 * other messages.
 */
#include "dravik/planner/qel-parameterecho.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "common/profiles/qel-trevleprofile.h"
#include "dravik/planner/qel-para.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-time.h"

namespace {

using Line = QEL_ParameterEcho::Line;

QEL_WString text(int32_t number)
{
    return QEL_ParameterEcho::textOf(QEL_MsgString(number, ""));
}

// Returns a temporary, so a pointer taken with data() in a call argument is valid only until that
// full expression ends. Keep the result in a local when it is needed longer.
QEL_CString narrow(const QEL_WString& value)
{
    return value.toAscii();
}

QEL_CString decimal(int64_t value)
{
    return QEL_CString(std::to_string(value).c_str());
}

// These are catalogue numbers, not texts; they go through text() before they can be used as an
// insert.
constexpr int32_t kUnknown = 1197;
constexpr int32_t kYes = 1198;
constexpr int32_t kNo = 1199;

// The profile of a backup-interface run, when the planner holds one.
QEL_TrevleProfile* trevleProfile(QEL_Para& planner)
{
    // Two cases end up as null: getProfile() throwing a QEL_Exception, and a profile of another
    // type, for which the pointer form of dynamic_cast yields null. Callers test for null and fall
    // back to defaults.
    try {
        return dynamic_cast<QEL_TrevleProfile*>(&planner.getProfile());
    } catch (const QEL_Exception&) {
        return nullptr;
    }
}

int32_t todayWeekday()
{
    std::tm local{};
    korvane::platform::localTime(static_cast<int64_t>(std::time(nullptr)), local);
    // tm_wday counts from 0 for Sunday to 6, the same range as the day index used with
    // isUsableOnDay() in addServer().
    return local.tm_wday;
}

void addServer(std::vector<Line>& lines, Brevikserver& server, const ParaParameters& parameter)
{
    const QEL_CString name = narrow(server.getBREVIKServername());
    const int32_t configured = server.getSessionsCfg();
    // A server without configured sessions gets this single line and none of the details below.
    if (configured < 1) {
        lines.push_back({QEL_MsgString(1141, "VQM1141X", name.data()), false});
        return;
    }
    // The word that follows the number depends on the count: 1 session takes message 1192, 2 or
    // more take 1193.
    const QEL_CString configuredWord = narrow(text(configured > 1 ? 1193 : 1192));
    // Only a backup also shows the sessions in use; every other function reports the configured
    // number alone.
    if (parameter.bi_function == QEL_Para::BACKUP) {
        const QEL_CString usedWord = narrow(text(server.getSessionUseCount() > 1 ? 1193 : 1192));
        lines.push_back({QEL_MsgString(1128, "VQM1128X", name.data(), configured, configuredWord.data(),
                                       server.getSessions(), usedWord.data()),
                         false});
    } else {
        lines.push_back({QEL_MsgString(1129, "VQM1129X", name.data(), configured, configuredWord.data()), false});
    }
    lines.push_back({QEL_MsgString(1130, "VQM1130X", narrow(server.getNodeName()).data()), false});
    if (!server.getAsNode().isEmpty()) {
        lines.push_back({QEL_MsgString(1160, "VQM1160X", server.getAsNode().data()), false});
    }
    if (parameter.report >= 1) {
        const Brevikserver::Reported& reported = server.getReported();
        lines.push_back({QEL_MsgString(1131, "VQM1131X", narrow(reported.versionText).data()), false});
        lines.push_back({QEL_MsgString(1132, "VQM1132X", narrow(reported.serverHost).data()), false});
        lines.push_back({QEL_MsgString(1133, "VQM1133X", narrow(reported.serverName).data()), false});
        lines.push_back({QEL_MsgString(1134, "VQM1134X", narrow(reported.serverType).data()), false});
        lines.push_back({QEL_MsgString(1135, "VQM1135X", narrow(reported.signedOnNode).data()), false});
        // Values 1 to 3 map onto the consecutive messages 1142 to 1144, so 2 gives 1143. The range
        // check keeps any other value from selecting an unrelated message.
        const int32_t compression =
            reported.compression >= 1 && reported.compression <= 3 ? 1141 + reported.compression : kUnknown;
        lines.push_back({QEL_MsgString(1136, "VQM1136X", narrow(text(compression)).data()), false});
        // 1 allows deleting archived data, 0 forbids it; any other value is
        // one the server should not report.
        const int32_t archiveDelete = reported.archiveDelete == 1   ? 1145
                                      : reported.archiveDelete == 0 ? 1146
                                                                    : kUnknown;
        lines.push_back({QEL_MsgString(1137, "VQM1137X", narrow(text(archiveDelete)).data()), false});
    }
    QEL_WString days;
    // Day 0 to 6 selects message 1185 to 1191. Each name is followed by a blank, which also
    // separates the last one from the closing bracket added below.
    for (int32_t day = 0; day < 7; ++day) {
        if (server.isUsableOnDay(day)) {
            days.append(text(1185 + day)).append(u" ");
        }
    }
    // Brackets mark a server that cannot be used today: a list "A B " becomes "[ A B ]", and a
    // server with no usable day at all shows "[ ]".
    if (!server.isUsableOnDay(todayWeekday())) {
        QEL_WString enclosed(u"[ ");
        days = enclosed.append(days).append(u"]");
    }
    lines.push_back({QEL_MsgString(1138, "VQM1138X", narrow(days).data()), false});
    lines.push_back({QEL_MsgString(1139, "VQM1139X", narrow(server.listBackupMgmtClasses()).data()), false});
    lines.push_back({QEL_MsgString(1140, "VQM1140X", narrow(server.listArchiveMgmtClasses()).data()), false});
}

}  // namespace

QEL_WString QEL_ParameterEcho::textOf(const QEL_MsgString& message)
{
    // The length check comes first so that the three index reads stay in range. A text without the
    // VQM prefix is returned whole.
    const QEL_WString& whole = message.getText();
    // "VQM1199X no", "VQM1215I: text": the identifier, an optional colon, a blank.
    if (whole.length() >= 9 && whole[0] == u'V' && whole[1] == u'Q' && whole[2] == u'M') {
        // The identifier fills positions 0 to 7. For "VQM1199X no" the blank at 8 is skipped and
        // the text starts at 9; for "VQM1215I: text" colon and blank are skipped and it starts at
        // 10.
        size_t start = 8;
        if (start < whole.length() && whole[start] == u':') {
            ++start;
        }
        if (start < whole.length() && whole[start] == u' ') {
            ++start;
        }
        return whole.subString(start);
    }
    return whole;
}

std::vector<Line> QEL_ParameterEcho::parameters(QEL_Para& planner)
{
    const ParaParameters& parameter = planner.getParameters();
    const bool backup = parameter.bi_function == QEL_Para::BACKUP;
    // Either condition alone is enough. In a backup it overrides the configured multiplexing and
    // compression further down.
    const bool singleFile = parameter.bi_caller == QEL_Para::BRARCHIVE || parameter.bi_request == QEL_Para::REQUEST_OLD;
    // These three are looked up once and kept as locals because their data() pointers serve as
    // inserts throughout the function.
    const QEL_CString no = narrow(text(kNo));
    const QEL_CString yes = narrow(text(kYes));
    const QEL_CString unknown = narrow(text(kUnknown));
    std::vector<Line> lines;
    // The two helpers differ only in the flag: log() marks a line for the default log, client()
    // for the client. Both append to the same list, so the order of calls is the order of the
    // echo.
    auto log = [&lines](const QEL_MsgString& message) { lines.push_back({message, false}); };
    auto client = [&lines](const QEL_MsgString& message) { lines.push_back({message, true}); };

    log(QEL_MsgString(1100, "VQM1100X"));
    log(QEL_MsgString(1101, "VQM1101X", narrow(parameter.input_file).data()));
    log(QEL_MsgString(1103, "VQM1103X", narrow(parameter.profile).data()));
    log(QEL_MsgString(1104, "VQM1104X", narrow(parameter.config_file).data()));
    client(QEL_MsgString(1105, "VQM1105X", parameter.sort_file_given ? narrow(parameter.sort_file).data() : no.data()));
    if (parameter.compression != 0 && parameter.compr_info_given) {
        log(QEL_MsgString(1159, "VQM1159X", narrow(parameter.compr_info).data()));
    }
    if (parameter.trace_flags != 0) {
        QEL_CString names = traceFlagNames();
        // Trailing blanks are cut one at a time. The empty test must come first, because length()
        // - 1 is no valid index for an empty string.
        while (!names.isEmpty() && names[names.length() - 1] == ' ') {
            names = names.subString(0, names.length() - 1);
        }
        log(QEL_MsgString(1107, "VQM1107X", names.data()));
    } else {
        log(QEL_MsgString(1106, "VQM1106X", no.data()));
        log(QEL_MsgString(1107, "VQM1107X", no.data()));
    }
    log(QEL_MsgString(1108, "VQM1108X", parameter.sessions));
    if (backup) {
        // With multiplexing 4 and compression on, a single-file backup still shows 1 and 0, while
        // any other backup shows 4 and 1.
        client(QEL_MsgString(1109, "VQM1109X", decimal(singleFile ? 1 : parameter.multiplexing).data()));
        client(QEL_MsgString(1110, "VQM1110X", !singleFile && parameter.compression != 0 ? "1" : "0"));
    } else {
        client(QEL_MsgString(1109, "VQM1109X", no.data()));
        client(QEL_MsgString(1110, "VQM1110X", no.data()));
    }
    if (parameter.report >= 1) {
        log(QEL_MsgString(1113, "VQM1113X", parameter.file_retries));
    }
    // The error limit is echoed only for a batch run with a positive limit; otherwise the line
    // says no.
    if (parameter.batch != 0 && parameter.exitonerror > 0) {
        const QEL_CString errors = narrow(text(parameter.exitonerror == 1 ? 1194 : 1195));
        // Messages are nested here: the count and its singular or plural word fill message 1196,
        // whose text without identifier then becomes the insert of 1114.
        const QEL_CString after = narrow(textOf(QEL_MsgString(1196, "VQM1196X", parameter.exitonerror, errors.data())));
        log(QEL_MsgString(1114, "VQM1114X", after.data()));
    } else {
        log(QEL_MsgString(1114, "VQM1114X", no.data()));
    }
    // Only 1 and 0 are translated to yes and no; any other value is shown as unknown.
    log(QEL_MsgString(1115, "VQM1115X",
                      parameter.batch == 1   ? yes.data()
                      : parameter.batch == 0 ? no.data()
                                             : unknown.data()));
    log(QEL_MsgString(1147, "VQM1147X", static_cast<int32_t>(parameter.buffsize)));
    log(QEL_MsgString(1148, "VQM1148X", narrow(parameter.buffcopy).data()));
    // The buffer count is left out when it is zero or when the copy mode is SIMPLE.
    if (parameter.buffcount != 0 && !(parameter.buffcopy == QEL_WString(u"SIMPLE"))) {
        log(QEL_MsgString(1149, "VQM1149X", parameter.buffcount));
    }
    log(QEL_MsgString(1116, "VQM1116X",
                      parameter.redologs > 0 && parameter.bi_caller == QEL_Para::BRARCHIVE
                          ? decimal(parameter.redologs).data()
                          : no.data()));
    log(QEL_MsgString(1117, "VQM1117X", parameter.max_versions != 0 ? yes.data() : no.data()));
    // Message 1117 above only says whether a limit is set; the number itself follows only if
    // versioning is on as well.
    if (parameter.max_versions != 0 && parameter.versioning) {
        log(QEL_MsgString(1119, "VQM1119X", parameter.max_versions));
    }
    // May be null. The restore line then says no and the incremental block is skipped.
    QEL_TrevleProfile* pProfile = trevleProfile(planner);
    if (parameter.bi_function == QEL_Para::RESTORE) {
        const bool attributes = pProfile != nullptr && pProfile->isRestoreFileAttributes();
        log(QEL_MsgString(1289, "VQM1289X", attributes ? yes.data() : no.data()));
    }
    // Stays unknown unless a branch below finds a better value. For HANA, callers 1 and 2 select
    // messages 8298 and 8299; for other databases only caller 1 shows the configured type.
    QEL_CString kind = unknown;
    if (parameter.database_type == QEL_Para::DB_HANA) {
        if (parameter.bi_caller == 1 || parameter.bi_caller == 2) {
            kind = narrow(textOf(QEL_MsgString(parameter.bi_caller == 1 ? 8298 : 8299, "")));
        }
    } else if (parameter.bi_caller == 1) {
        kind = narrow(parameter.type);
    }
    log(QEL_MsgString(1121, "VQM1121X", kind.data()));
    // A null profile gives 0, so the block below can use pProfile without testing it again.
    const int32_t incremental = pProfile != nullptr ? pProfile->getIncrementalType() : 0;
    if (incremental != 0) {
        std::tm local{};
        korvane::platform::localTime(static_cast<int64_t>(std::time(nullptr)), local);
        // Type 2 is differential; every other nonzero type is shown as cumulative.
        log(QEL_MsgString(4004, "DRAVIK_INCR_TYPE", incremental == 2 ? "differential" : "cumulative"));
        log(QEL_MsgString(4006, "DRAVIK_INCR_LEVEL", static_cast<int32_t>(pProfile->getIncrementalLevel(local))));
        log(QEL_MsgString(4020, "DRAVIK_INCR_CHANNELS", pProfile->getIncrementalChannels()));
    }
    if (parameter.log_server_given) {
        // The pointer refers to a literal or to the local unknown, both of which outlive its use
        // in the next message.
        const char* pLevel = parameter.log_level == 1   ? "DETAIL"
                             : parameter.log_level == 2 ? "WARNING"
                             : parameter.log_level == 3 ? "ERROR"
                                                        : unknown.data();
        log(QEL_MsgString(1126, "VQM1126X", narrow(parameter.log_server).data(), pLevel));
    } else {
        log(QEL_MsgString(1127, "VQM1127X"));
    }
    for (const std::unique_ptr<Brevikserver>& pServer : planner.servers) {
        addServer(lines, *pServer, parameter);
    }
    log(QEL_MsgString(1184, "VQM1184X"));
    return lines;
}

std::vector<Line> QEL_ParameterEcho::fileReport(QEL_Para& planner)
{
    const ParaParameters& parameter = planner.getParameters();
    const int32_t function = parameter.bi_function;
    std::vector<Line> lines;
    if (parameter.database_type == QEL_Para::DB_SORMI || parameter.report < 2 ||
        (function != QEL_Para::BACKUP && function != QEL_Para::RESTORE)) {
        return lines;
    }
    // A copy: the report reads a list that other threads of the run may
    // still change.
    std::vector<Fileinfo> entries;
    for (const std::unique_ptr<Fileinfo>& pEntry :
         function == QEL_Para::RESTORE ? planner.getRestoreList() : planner.getBackupFileList()) {
        // Copying the entries by value also means that both passes below see the same states, so a
        // file listed as done in the first table has its figures in the second.
        entries.push_back(*pEntry);
    }
    if (entries.empty()) {
        return lines;
    }
    auto client = [&lines](const QEL_MsgString& message) { lines.push_back({message, true}); };
    auto done = [](const Fileinfo& entry) {
        return entry.state == Fileinfo::SAVED || entry.state == Fileinfo::RESTORED;
    };
    client(QEL_MsgString(1184, "VQM1184X"));
    client(QEL_MsgString(1150, "VQM1150X"));
    for (const Fileinfo& entry : entries) {
        const QEL_CString name = narrow(entry.name);
        if (done(entry)) {
            client(QEL_MsgString(1151, "VQM1151X", entry.index, name.data(), narrow(entry.server).data()));
        } else if (entry.state == Fileinfo::OTHER_COPY_FAILED || entry.state == Fileinfo::OTHER_COPY) {
            // Entries in these two states are left out of the report entirely, neither as done nor
            // as an error.
            continue;
        } else if (function == QEL_Para::BACKUP || entry.state == Fileinfo::NO_SESSION ||
                   entry.state == Fileinfo::FAILED) {
            client(QEL_MsgString(1151, "VQM1151X", entry.index, name.data(), "ERROR"));
        }
    }
    client(QEL_MsgString(1184, "VQM1184X"));
    client(QEL_MsgString(1152, "VQM1152X"));
    for (const Fileinfo& entry : entries) {
        // Only finished files have figures to show, so the second table can be shorter than the
        // first.
        if (!done(entry)) {
            continue;
        }
        char rate[64];
        // Formatted here with three decimals and a width of at least six, so 3.25 becomes " 3.250"
        // and 12.5 becomes "12.500".
        std::snprintf(rate, sizeof(rate), "%6.3f", entry.getDataRate());
        client(QEL_MsgString(1153, "VQM1153X", entry.index, entry.getSizeText().data(), entry.getElapsedText().data(),
                             entry.getElapsedSeconds(), rate, narrow(entry.mgmtClass).data()));
    }
    client(QEL_MsgString(1184, "VQM1184X"));
    return lines;
}
