/*
 * Opens a session to one storage server, records what the server says about itself and works out
 * whether its management classes allow backups and archives. The option file and the proxy-node
 * option are derived first, because opening the session needs both. The class query then marks
 * classes in the server entry, and the usability flags are computed from those marks, so the query
 * must be finished before them. The entry is the only output besides the return value: it is
 * changed step by step, and a storage-manager failure resets just its availability and session
 * counts.
 */
#include "dravik/planner/qel-serverprobe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/storage/mc-query.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-countedpointer.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// At most `limit` characters of a text the server reports.
QEL_WString reportedText(const QEL_CString& text, size_t limit)
{
    return QEL_WString(text.data(), std::min(text.length(), limit));
}

// False for an empty list, so a server entry without classes of a kind is not usable for that
// kind.
bool anyAvailable(std::vector<MgmtClass>& classes)
{
    return std::any_of(classes.begin(), classes.end(), [](const MgmtClass& mgmtClass) { return mgmtClass.available; });
}

}  // namespace

// The name comes from the session pool's own rule and is not composed here, so a change to that
// rule reaches the probe as well.
QEL_WString QEL_ServerProbe::optionFile(const Brevikserver& server, const QEL_WString& brviConfig)
{
    if (brviConfig.isEmpty()) {
        return QEL_WString();
    }
    QEL_ServerInfo info;
    info.setServerName(server.getBREVIKServername());
    // The pool only names the file here; it opens no session.
    const QEL_ZARNSessionResouceController pool(brviConfig, 1, false, QEL_WString(u"SIMPLE"), 0);
    return pool.optionFileFor(info);
}

// For a proxy node PROD the result is " -asnode=PROD". The leading blank is part of the text and
// separates it from anything it is appended to.
QEL_WString QEL_ServerProbe::sessionOptions(const Brevikserver& server)
{
    if (server.getAsNode().isEmpty()) {
        return QEL_WString();
    }
    QEL_WString options(u" -asnode=");
    options.append(QEL_WString(server.getAsNode()));
    return options;
}

bool QEL_ServerProbe::probe(Brevikserver& server, const QEL_WString& brviConfig)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "probeServerAndMgmtClass()");
    const QEL_ZarnServerKey key(server.getBREVIKServername());
    const QEL_WString optionFileName = optionFile(server, brviConfig);
    QEL_TRACE(DRAVIK_MIN, "Connecting to ZARN-Server: " << server.getBREVIKServername().toAscii().data()
                                                        << "    NODE: " << server.getNodeName().toAscii().data());
    // Only storage-manager exceptions are handled below. Any other exception leaves the function
    // with the entry as far as it had been filled.
    try {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession =
            QEL_Brevik::Session::open(server.getNodeName(), QEL_Brevik::nullString(), server.getPassword(),
                                      QEL_WString(u"LUMO SAP WINDOWS"), optionFileName, sessionOptions(server), key);

        Brevikserver::Reported& reported = server.getReported();
        reported.version = pcSession->getServerVersion();
        reported.release = pcSession->getServerRelease();
        reported.level = pcSession->getServerLevel();
        reported.sublevel = pcSession->getServerSubLevel();
        reported.versionText = QEL_WString(std::to_string(reported.version)
                                               .append(".")
                                               .append(std::to_string(reported.release))
                                               .append(".")
                                               .append(std::to_string(reported.level))
                                               .append(".")
                                               .append(std::to_string(reported.sublevel))
                                               .c_str());
        reported.compression = pcSession->getCompression();
        reported.archiveDelete = pcSession->getArchiveDelete();
        reported.signedOnNode = reportedText(pcSession->getNodeId(), 64);
        reported.serverHost = reportedText(pcSession->getServerHost(), 64);
        reported.serverName = reportedText(pcSession->getServerName(), 64);
        reported.serverType = reportedText(pcSession->getServerType(), 32);
        // Set as soon as the session has answered, before the classes are read. If the query then
        // fails, the handler takes it back, while the reported values stay in the entry.
        server.setAvailable(true);

        {
            // The query works on a pointer to the record and on the session, so the record is
            // declared first and both outlive the query.
            brvMCQueryRec record;
            MC_Query::buildQuery(record);
            MC_Query query(pcSession.get(), &record);
            // Any code other than BRV_RC_MORE_DATA ends the loop, and the classes found until then
            // are kept.
            while (query.get_next() == BRV_RC_MORE_DATA) {
                const brvMCResp& response = query.response();
                // The length is bounded by the array, so a name that fills it without a
                // terminating zero is still read correctly.
                QEL_WString name(response.mcName, strnlen(response.mcName, sizeof(response.mcName)));
                // The entry gets the name in upper case, whatever spelling the server used.
                name.toUpper();
                QEL_TRACE(DRAVIK_MIN, "found mgmtclass " << name.toAscii().data());
                // The archive copy group decides for every class, including those the profile uses
                // for backups. A class without one is never marked available and only causes a
                // warning.
                if (response.archCopyGroupName[0] != '\0') {
                    server.setMgmtClassAvailable(name);
                } else {
                    QEL_TRACE(DRAVIK_MIN, "found mgmtclass without archive copygroup.");
                    server.warnNoArchiveCopyGroup(name);
                }
            }
        }

        server.setUsableForBackup(anyAvailable(server.getBackupMgmtClasses()));
        if (!server.isUsableForBackup()) {
            QEL_TRACE(DRAVIK_MIN, "no valid backup MC found");
        }
        server.setUsableForArchive(anyAvailable(server.getArchiveMgmtClasses()));
        if (!server.isUsableForArchive()) {
            QEL_TRACE(DRAVIK_MIN, "no valid archive MC found");
        }
        QEL_TRACE(DRAVIK_MIN, "back_mgmtc.entries()=" << server.getBackupMgmtClasses().size());
        QEL_TRACE(DRAVIK_MIN, "arch_mgmtc.entries()=" << server.getArchiveMgmtClasses().size());
        // Has to follow the two assignments above, which would otherwise overwrite it. A server
        // excluded for today stays available and keeps its class marks; only the two usability
        // flags are cleared.
        if (!server.isUsableToday()) {
            QEL_TRACE(DRAVIK_MIN, "server disabled by USE_AT");
            server.setUsableForBackup(false);
            server.setUsableForArchive(false);
        }
        QEL_TRACE(DRAVIK_MIN, "mUsableForBackup=" << server.isUsableForBackup());
        QEL_TRACE(DRAVIK_MIN, "mUsableForArchive=" << server.isUsableForArchive());
    } catch (const QEL_Brevik::Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "exception: " << exception.getMessage().getText().toAscii().data());
        // Clearing both session counts together with the availability keeps the entry from
        // offering sessions on a server that failed.
        server.setAvailable(false);
        server.setSessions(0);
        server.setGrantedSessions(0);
        QEL_TRACE(DRAVIK_MIN, "rethrowing");
        // A bare throw passes on the same exception object, so the caller sees its full type and
        // message.
        throw;
    }
    // True means only that the server answered and the query ended without an exception. Both
    // usability flags may still be false, so the caller has to check them separately.
    return true;
}
