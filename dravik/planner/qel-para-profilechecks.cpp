/*
 * Settles how many sessions a run uses, spreads them over the configured servers and numbers the
 * archive classes that take redo log copies. check_setup drives the steps in a fixed order:
 * missing session settings are filled in, the count for the calling service is chosen and stored
 * in Parameter.sessions, each server gets its grant, and the server mode and copy numbers follow
 * from that. The steps communicate through Parameter, the servers list, mServerMode and the
 * session totals mRemainSessions, mAvailSessions and mCfgSessions, so a later step relies on the
 * earlier ones having run. Most failures are reported where they are found and passed up as -1 or
 * false.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

// ---- profile checks ---------------------------------------------------------------

namespace {

int32_t availableClasses(const std::vector<MgmtClass>& classes)
{
    int32_t count = 0;
    for (const MgmtClass& mgmtClass : classes) {
        count += mgmtClass.getAvailable() ? 1 : 0;
    }
    return count;
}

}  // namespace

// A value of -1 means not set. The general sessions value may stay unset only if arch_sessions,
// back_sessions and rest_sessions are all given; otherwise there is nothing to fill the gap from,
// and the run is refused. control_sessions is not part of the test because it can be taken from
// back_sessions.
int32_t QEL_Para::checkSessions()
{
    ParaParameters& p = Parameter;
    if (p.sessions == -1 && (p.arch_sessions == -1 || p.back_sessions == -1 || p.rest_sessions == -1)) {
        QEL_TRACE(DRAVIK_MIN,
                  "Parameter.sessions=" << p.sessions << " Parameter.control_sessions=" << p.control_sessions
                                        << " Parameter.arch_sessions=" << p.arch_sessions << " Parameter.back_sessions="
                                        << p.back_sessions << " Parameter.rest_sessions=" << p.rest_sessions);
        error(messageText(QEL_MsgString(1202, "VQM1202E")), 2, true);
        return -1;
    }
    if (p.arch_sessions == -1) {
        p.arch_sessions = p.sessions;
    }
    if (p.back_sessions == -1) {
        p.back_sessions = p.sessions;
    }
    // Has to follow the back_sessions step, since it copies that value and not sessions. With
    // sessions=4 and the others at -1, back_sessions becomes 4 first and control_sessions then
    // takes the 4; in the other order it would stay at -1.
    if (p.control_sessions == -1) {
        p.control_sessions = p.back_sessions;
    }
    if (p.rest_sessions == -1) {
        p.rest_sessions = p.sessions;
    }
    return 0;
}

// The tests are not exclusive: a later match overrides an earlier one, so their order is part of
// the result. A caller of 0 with function RESTORE, for example, first picks back_sessions and then
// ends with rest_sessions.
int32_t QEL_Para::getSessionsForService()
{
    const ParaParameters& p = Parameter;
    int32_t sessions = p.sessions;
    if (p.bi_caller == 0 || p.bi_caller == BRBACKUP || p.bi_function == BACKUP) {
        sessions = p.back_sessions;
    }
    if (p.bi_caller == BRBACKUP && p.bi_request == REQUEST_OLD) {
        sessions = p.control_sessions;
    }
    // Leaves at once, so neither the restore test nor the fallback below applies to this caller. A
    // -1 from getBRArchiveSessions has already been reported there and reaches check_setup as a
    // failure.
    if (p.bi_caller == BRARCHIVE) {
        return getBRArchiveSessions(p.arch_sessions);
    }
    if (p.bi_caller == BRRESTORE || p.bi_function == RESTORE) {
        sessions = p.rest_sessions;
    }
    // checkSessions lets p.sessions stay at -1 when the three specific values are given. A case
    // that matched no test above then ends here and uses back_sessions, which is set by that time.
    if (sessions == -1) {
        sessions = p.back_sessions;
    }
    return sessions;
}

// For DB_SORMI, more copies than sessions is an error and the session count is otherwise kept. For
// other databases the count is only adjusted, never refused.
int32_t QEL_Para::getBRArchiveSessions(int32_t sessions)
{
    const int32_t copies = Parameter.redologs;
    if (Parameter.database_type == DB_SORMI) {
        if (copies > sessions) {
            error(messageText(QEL_MsgString(1203, "VQM1203E", copies, sessions)), 2, true);
            return -1;
        }
        return sessions;
    }
    const int32_t before = sessions;
    // Rounds down to a multiple of the copies so that every copy gets the same number of sessions:
    // 2 copies and 5 sessions give 2 * (5 / 2) = 4. The count stays as it is when there are at
    // least as many copies as sessions.
    if (copies > 1 && copies < sessions) {
        sessions = copies * (sessions / copies);
    }
    QEL_TRACE(DRAVIK_MIN, "BRARCHIVE sessions " << before << " -> " << sessions);
    return sessions;
}

// Hands out the requested sessions in list order, so earlier servers are filled first. The three
// totals are restarted on each call; check_setup reads mRemainSessions and mAvailSessions
// afterwards.
void QEL_Para::verifySessionsConfigForBackup(int32_t sessions)
{
    mAvailSessions = 0;
    mCfgSessions = 0;
    mRemainSessions = sessions;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const int32_t configured = pServer->getSessionsCfg();
        // Outside BACKUP each server is granted its full configuration whatever was requested. The
        // remainder can then go below zero, as 2 requested against 3 configured gives -1, which is
        // why check_setup tests it only for BACKUP.
        if (Parameter.bi_function != BACKUP) {
            pServer->setGrantedSessions(configured);
            mRemainSessions -= configured;
        } else if (pServer->usable(BACKUP, Parameter.bi_backup) && configured > 0) {
            // With 5 sessions requested and servers configured for 3 and 4, the grants are 3 and
            // 2, leaving mRemainSessions at 0 and mAvailSessions at 5. A further server would be
            // granted 0, and the lower bound keeps a grant from becoming negative.
            const int32_t grant = std::max(0, std::min(mRemainSessions, configured));
            pServer->setGrantedSessions(grant);
            mRemainSessions -= grant;
            mAvailSessions += grant;
        } else {
            pServer->setGrantedSessions(0);
            pServer->setAvailable(false);
        }
        // Adds the configured number, not the grant, so mCfgSessions can be larger than
        // mAvailSessions.
        if (pServer->isUsableToday()) {
            mCfgSessions += configured;
        }
    }
    QEL_TRACE(DRAVIK_MIN, "mRemainSessions=" << mRemainSessions << " mAvailSessions=" << mAvailSessions
                                             << " mCfgSessions=" << mCfgSessions
                                             << " Parameter.redologs=" << Parameter.redologs);
}

// Compares the redo log copies with two class counts: one over the servers usable today and one
// over those usable for the current function. Only the second can stop the run.
bool QEL_Para::checkForRedoLogMgmtClasses()
{
    int32_t all = 0;
    int32_t active = 0;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        const int32_t count = availableClasses(pServer->getArchiveMgmtClasses());
        all += pServer->isUsableToday() ? count : 0;
        active += pServer->usable(Parameter.bi_function) ? count : 0;
    }
    QEL_TRACE(DRAVIK_MIN, "archive classes all=" << all << " active=" << active << " redologs=" << Parameter.redologs
                                                 << " bi_function=" << Parameter.bi_function << " bi_caller="
                                                 << Parameter.bi_caller << " bi_backup=" << Parameter.bi_backup);
    const int32_t copies = Parameter.redologs;
    // A BRARCHIVE backup needs one class per copy right now, so too few active classes is fatal.
    // Other functions get a warning based on the wider count and go on, and RESTORE is not checked
    // at all.
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller == BRARCHIVE) {
        if (active < copies) {
            error(messageText(QEL_MsgString(1205, "VQM1205E", copies, copies)), 2, true);
            return false;
        }
    } else if (Parameter.bi_function != RESTORE && all < copies) {
        QEL_DefaultLog::warning(QEL_MsgString(1206, "VQM1206W", copies, copies));
    }
    return true;
}

// Works in three steps: the server mode is chosen, the classes on usable servers are checked, and
// the archive classes are given copy numbers. Parameter.sessions must already hold the count for
// the service, because the mode depends on it.
int32_t QEL_Para::checkServerMode()
{
    const int32_t function = Parameter.bi_function;
    // The first usable server with sessions decides the mode and the rest are not looked at. With
    // 4 sessions wanted, a first server that has 4 gives HA_MODE, while one that has 2 gives
    // HP_MODE even if the next has 4. If no server qualifies, mServerMode keeps its value, but
    // both class sums below stay 0 and the check fails.
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        QEL_CString name;
        narrowText(pServer->getBREVIKServername(), name);
        const bool usable = pServer->usable(function);
        if (usable && pServer->getSessions() >= Parameter.sessions) {
            mServerMode = HA_MODE;
            QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' HA mode active.");
            break;
        }
        if (usable && pServer->getSessions() > 0) {
            mServerMode = HP_MODE;
            QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' HP mode active.");
            break;
        }
        QEL_TRACE(DRAVIK_MIN, "server '" << name.data() << "' not available.");
    }
    int32_t archiveClasses = 0;
    int32_t backupClasses = 0;
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        if (pServer->usable(function) && pServer->getSessions() > 0) {
            archiveClasses += availableClasses(pServer->getArchiveMgmtClasses());
            backupClasses += availableClasses(pServer->getBackupMgmtClasses());
        }
    }
    if (function == BACKUP && Parameter.bi_caller == BRARCHIVE) {
        if (archiveClasses == 0) {
            error(messageText(QEL_MsgString(1217, "VQM1217E")), 2, true);
            return -1;
        }
    } else if (backupClasses == 0) {
        error(messageText(QEL_MsgString(1216, "VQM1216E")), 2, true);
        return -1;
    }
    if (!checkForRedoLogMgmtClasses()) {
        return -1;
    }
    if (function != BACKUP && function != ARCHIVE) {
        return 0;
    }
    if (mServerMode == HA_MODE) {
        // The counter runs on across servers, so no number is given twice: two servers with two
        // available classes each get 1, 2 and 3, 4.
        int16_t counter = 1;
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            if (!pServer->usable(function)) {
                continue;
            }
            std::vector<MgmtClass>& classes = pServer->getArchiveMgmtClasses();
            const size_t available = static_cast<size_t>(availableClasses(classes));
            for (size_t i = 0; i < available && i < classes.size(); ++i) {
                if (classes[i].getAvailable()) {
                    classes[i].copy = counter++;
                }
            }
        }
    } else if (Parameter.redologs >= 1) {
        int32_t next = 1;
        int32_t passes = 0;
        // Deals the numbers 1 to redologs in rounds, at most one per server and round. With 3
        // copies, server A having two sessions and classes and server B one of each, the first
        // round gives A 1 and B 2, and the second gives A 3. Once the servers run out of sessions
        // or classes, next stops growing, and only the limit on passes ends the loop.
        while (next <= Parameter.redologs && passes < 10000) {
            ++passes;
            for (const std::unique_ptr<Brevikserver>& pServer : servers) {
                if (next > Parameter.redologs || !pServer->usable(function)) {
                    continue;
                }
                std::vector<MgmtClass>& classes = pServer->getArchiveMgmtClasses();
                int32_t numbered = 0;
                for (const MgmtClass& mgmtClass : classes) {
                    numbered += mgmtClass.getCopy() > 0 ? 1 : 0;
                }
                const size_t available = static_cast<size_t>(availableClasses(classes));
                // Each numbered class counts against the sessions of its server, so a server never
                // gets more copies than it can serve with a session each.
                if (pServer->getSessions() <= numbered || available == 0) {
                    continue;
                }
                for (size_t i = 0; i < available && i < classes.size(); ++i) {
                    if (classes[i].getAvailable() && classes[i].getCopy() == 0) {
                        classes[i].copy = static_cast<int16_t>(next++);
                        break;
                    }
                }
            }
        }
        // Copies left without a class are only traced here; the method still returns success.
        if (passes >= 10000 && next <= Parameter.redologs) {
            QEL_TRACE(DRAVIK_MIN, "Problem assign MGMT Classes ...");
        }
    }
    return 0;
}

void QEL_Para::traceServerConfig()
{
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        QEL_CString name;
        QEL_TRACE(DRAVIK_MIN, "Config for server " << narrowText(pServer->getBREVIKServername(), name) << " with "
                                                   << pServer->getSessions() << " sessions");
        for (const MgmtClass& mgmtClass : pServer->getBackupMgmtClasses()) {
            QEL_CString className;
            QEL_TRACE(DRAVIK_MIN, "BackMgmt Class " << narrowText(mgmtClass.getName(), className));
        }
        for (const MgmtClass& mgmtClass : pServer->getArchiveMgmtClasses()) {
            QEL_CString className;
            QEL_TRACE(DRAVIK_MIN, "ArchMgmt Class " << narrowText(mgmtClass.getName(), className) << " has copy number "
                                                    << mgmtClass.getCopy());
        }
    }
}

// Returns 0 when the run may go on and -1 when it must not; by then a message has been issued. The
// server list has to be filled before the call.
int32_t QEL_Para::check_setup()
{
    if (checkSessions() != 0) {
        return -1;
    }
    const int32_t sessions = getSessionsForService();
    if (sessions == -1) {
        return -1;
    }
    // Replaces the general setting with the count for this service. checkServerMode below and
    // requestSessionForServer later both measure against this value.
    Parameter.sessions = sessions;
    verifySessionsConfigForBackup(sessions);
    // What is left over could not be placed on any server. With 5 requested and 3 granted the
    // remainder is 2, and the message names 5 and 5 - 2 = 3.
    if (mRemainSessions > 0 && Parameter.bi_function == BACKUP) {
        error(messageText(QEL_MsgString(1203, "VQM1203E", sessions, sessions - mRemainSessions)), 2, true);
        return -1;
    }
    if (checkServerMode() != 0) {
        return -1;
    }
    traceServerConfig();
    if (Parameter.database_type == DB_HANA && Parameter.bi_backup == ARCHIVE_BACKUP &&
        Parameter.redologs > mAvailSessions) {
        const int32_t copies = Parameter.redologs;
        QEL_DefaultLog::error(
            QEL_MsgString(7062, "REDO_LOG_COPY_SESSION_MISSING", copies, copies, copies, mAvailSessions));
        return -1;
    }
    // Outside BACKUP, and in a simulated run that does nothing, the mode is forced to SIMPLE,
    // which also skips the buffer checks below.
    if (Parameter.bi_function != BACKUP || (mFakeMode.isEnabled() && mFakeMode.isZarnDoNothing())) {
        Parameter.buffcopy = QEL_WString(u"SIMPLE");
    }
    if (Parameter.buffcopy == QEL_WString(u"SIMPLE")) {
        return 0;
    }
    const int32_t factor = getMultiplexingFactor();
    // A missing count, or one below the multiplexing factor, becomes four times the factor: with a
    // factor of 3, a count of 2 turns into 12, while a count of 3 is kept.
    if (Parameter.buffcount == 0 || static_cast<uint32_t>(Parameter.buffcount) < static_cast<uint32_t>(factor)) {
        Parameter.buffcount = factor * 4;
    }
    QEL_TRACE(DRAVIK_MIN, "Parameter.buffcount=" << Parameter.buffcount);
    if (Parameter.buffsize <= kMaxPreventBufferSize) {
        return 0;
    }
    // An explicit PREVENT cannot be honoured with buffers above the limit, so the run stops. Any
    // other mode that is not SIMPLE falls back to SIMPLE below and goes on.
    if (Parameter.buffcopy == QEL_WString(u"PREVENT")) {
        QEL_DefaultLog::log(QEL_MsgString(1229, "VQM1229E", QEL_System::formatBytes(Parameter.buffsize).data(),
                                          QEL_System::formatBytes(kMaxPreventBufferSize).data()));
        send_stop_msg(2);
        return -1;
    }
    Parameter.buffcopy = QEL_WString(u"SIMPLE");
    QEL_TRACE(DRAVIK_MIN, "buffer too large for BUFFCOPY mode PREVENT - auto fall back to SIMPLE");
    return 0;
}
