/*
 * Deletes old backup versions on the storage servers once a full HANA backup has proved
 * successful. checkHanaFullBackupProgress sets mCheckCatalogOnExit while the run is going on, and
 * the planner's destructor then calls deleteVersionsAfterHanaBackup. That method polls the HANA
 * backup catalog for mFullBackupId and, on success, passes the message from
 * createVersionDeleteMessage to a session factory. The storage API and the version-delete log are
 * opened before this work and closed after it, the log first. createVersionDeleteMessage may
 * return an empty pointer, which means that nothing is to be deleted.
 */
#include "dravik/planner/qel-para.h"

#include "common/profiles/qel-trevleprofile.h"
#include "common/storage/qel-zarnlogwriter.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/dbcontrol/qel-hanactl.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-serverprobe.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-time.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

// ---- version deletes -------------------------------------------------------

QEL_OnlyPointer<QEL_VersionDeleteMessage> QEL_Para::createVersionDeleteMessage()
{
    // An empty pointer is a normal answer: the caller tests for it and then skips the deletion
    // without logging an error.
    QEL_TRACE(DRAVIK_MIN, "createVersionDeleteMessage");
    const QEL_CString lastFailed = getLastFailedSormiRunId().toAscii();
    QEL_TRACE(DRAVIK_MIN, "QEL_Para::getLastFailedSormiRunId().data()=" << lastFailed.data());
    QEL_TRACE(DRAVIK_MIN, "get_bi_run().data()=" << Parameter.bi_run.data());
    // The test for empty matters: with no failed run on record and an empty bi_run, the comparison
    // alone would be true and would stop the deletion.
    if (!lastFailed.isEmpty() && lastFailed == Parameter.bi_run) {
        QEL_TRACE(DRAVIK_MIN, " associated RMAN backup did fail - NOT doing version delete");
        return {};
    }
    QEL_TRACE(DRAVIK_MIN, "doversioning()=" << Parameter.versioning);
    // Versioning is switched on by completeRunSettings. A run that ended with return code 2 keeps
    // its old versions, while codes 0 and 1 still get a message.
    if (!Parameter.versioning || mRc == 2) {
        return {};
    }
    // Both walks below fill a server entry in the same way; the management class, stored as the
    // label, is what tells the entries of one server apart.
    auto describe = [](const Brevikserver& server, const QEL_WString& mgmtClass) {
        QEL_ServerInfo info;
        info.setServerName(server.getBREVIKServername());
        info.setNodeName(server.getNodeName());
        info.setPassword(server.getPassword());
        info.setServerLabel(mgmtClass);
        info.setSessionOptions(QEL_ServerProbe::sessionOptions(server));
        return info;
    };
    QEL_OnlyPointer<QEL_VersionDeleteMessage::ZarnInfo> pInfo(new QEL_VersionDeleteMessage::ZarnInfo());
    QEL_WString name;
    freeBrevikserver();
    while (!getnextBrevikserver(name, 1, 1).isEmpty()) {
        if (Brevikserver* pServer = findBrevikserver(name)) {
            pInfo->addStubServer(describe(*pServer, QEL_WString()));
        }
    }
    freeBrevikserver();
    while (!getnextBrevikserver(name, 1, 0).isEmpty()) {
        if (Brevikserver* pServer = findBrevikserver(name)) {
            // A server gets one entry for each available backup class, not one entry in all: with
            // three classes of which two are available, two entries are added, and with none
            // available the server is left out.
            for (const MgmtClass& mgmtClass : pServer->getBackupMgmtClasses()) {
                if (mgmtClass.getAvailable()) {
                    pInfo->addInquireServer(describe(*pServer, mgmtClass.getName()));
                }
            }
        }
    }
    pInfo->setBackupIdPrefix(Parameter.bid_prefix);
    pInfo->setBackupId(Parameter.bid);
    // release() gives up pInfo's ownership, so the prefix, the id and both server lists must be
    // filled in before this line and pInfo must not be used after it.
    QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage(new QEL_VersionDeleteMessage(pInfo.release()));
    pMessage->setVersionsToKeep(Parameter.max_versions);
    return pMessage;
}

void QEL_Para::checkHanaFullBackupProgress()
{
    // Leaving here keeps mCheckCatalogOnExit as it is, so a partial backup, a restore or a run
    // without versioning does not ask for the catalog check.
    if (Parameter.database_type != DB_HANA || Parameter.bi_function != BACKUP || Parameter.bi_backup != FULL ||
        !Parameter.versioning) {
        return;
    }
    try {
        if (updateHanaBackupProgress()) {
            mCheckCatalogOnExit = true;
        }
    } catch (const QEL_Exception& exception) {
        // A failed progress update is logged and does not stop the backup; the flag keeps the
        // value it had.
        QEL_DefaultLog::error(exception.getMessage());
    }
}

void QEL_Para::deleteVersionsAfterHanaBackup()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    // mVersionDeleteWait, when set, takes the place of the real sleep, so the polling can run
    // without its minutes of delay. It receives milliseconds, as the sleep does.
    auto wait = [this](uint32_t milliseconds) {
        if (mVersionDeleteWait) {
            mVersionDeleteWait(milliseconds);
        } else {
            QEL_System::sleep(milliseconds);
        }
    };
    setupBrv();
    openVersionDeleteLog();
    try {
        wait(12000);
        QEL_CString key;
        // A profile of another type has no keystore entry to give; the key then stays empty and
        // the catalog is still asked.
        if (auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(&getProfile())) {
            key = pProfile->getHdbKeystoreEntry();
        }
        QEL_HanaCtl hana(key, QEL_System::getUserNameNarrow());
        int32_t state = hana.getBackupState(mFullBackupId, mHanaTenantName);
        QEL_TRACE(DRAVIK_MIN, "getFullBackupId().data()=" << mFullBackupId.data());
        QEL_TRACE(DRAVIK_MIN, "state=" << state);
        // The state is judged before the attempts are counted, so a success found by the last
        // query still counts. Attempts 0 to 20 wait 30 seconds each, which makes 21 waits or 630
        // seconds after the first 12, and 22 queries in all; attempt 21 gives up.
        for (int32_t attempt = 0;; ++attempt) {
            if (state == QEL_HanaCtl::FAILED) {
                // The exception goes to the handler at the end of this method, so a failed backup
                // skips the deletion but not the closing steps.
                throw QEL_Exception(QEL_MsgString(5026, "HANA_BKP_FAILED", mFullBackupId.data()));
            }
            if (state == QEL_HanaCtl::SUCCESSFUL) {
                break;
            }
            if (attempt > 20) {
                QEL_TRACE(DRAVIK_MIN, "*** backup probably unsuccessful - skip version delete ***");
                throw QEL_Exception(QEL_MsgString(5029, "HANA_BKP_STATE_UNKOWN", mFullBackupId.data()));
            }
            wait(30000);
            state = hana.getBackupState(mFullBackupId, mHanaTenantName);
            QEL_TRACE(DRAVIK_MIN, "state=" << state);
        }
        QEL_DefaultLog::info(QEL_MsgString(5025, "HANA_BKP_SUCCESSFUL", mFullBackupId.data()));
        QEL_TRACE(DRAVIK_MIN,
                  "*** backup was detected as successful in the HANA backup catalog - start version delete ***");
        // The catalog is read before the client's rights are taken on, so this query still runs
        // under the daemon's own identity.
        const QEL_HanaCtl::Lines ownIds = hana.getSuccessfulBackupIds(mHanaTenantName);
        // The sessions open the option file that the client's BRVI_CONFIG
        // names, and the store it names, so they do so with its rights; the
        // version-delete log is the daemon's and was opened before.
        const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
        // Declared after asClient, so the local references to the pool, the factory and the
        // message are dropped first, while the client's rights are still in force.
        auto pcPool =
            std::make_shared<QEL_ZARNSessionResouceController>(brvi_config, 4, false, QEL_WString("SIMPLE"), 4);
        QEL_SimpleSessionFactory factory(pcPool, QEL_WString("inquire"), brvi_config, QEL_FakeMode(), false);
        QEL_OnlyPointer<QEL_VersionDeleteMessage> pMessage = createVersionDeleteMessage();
        if (pMessage.get() != nullptr) {
            factory.deleteVersion(*pMessage, QEL_WString(), ownIds);
        }
    } catch (const QEL_Exception& exception) {
        // A failed or undecided backup ends here as a warning. Nothing is passed on to the
        // destructor, and the log and the API use count are still given back below.
        QEL_DefaultLog::warning(exception.getMessage());
    }
    // The log goes first because its server writer may still hold a storage session, and
    // cleanupBrv shuts the API down when this was the last user.
    closeVersionDeleteLog();
    cleanupBrv();
}

void QEL_Para::openVersionDeleteLog()
{
    try {
        const QEL_CString path = QEL_VersionDeleteLog::pathIn(QEL_System::getTempDirectory());
        QEL_TRACE(DRAVIK_MIN, "logFileName.data()=" << path.data());
        // The local file is opened before the server writer is tried, so it does not depend on a
        // log server being reachable.
        mVersionDeleteLog.open(path);
        if (Parameter.log_server_given) {
            try {
                QEL_WString node;
                QEL_WString password;
                // An unknown log server leaves node and password empty, and the writer is tried
                // all the same.
                if (Brevikserver* pServer = findBrevikserver(Parameter.log_server)) {
                    node = pServer->getNodeName();
                    password = pServer->getPassword();
                }
                // The writer's session opens the client's option file.
                const QEL_ClientFileScope asClient(getClientIdentity(), brvi_config.toAscii());
                mVersionDeleteLog.addServerWriter(std::make_shared<QEL_ZarnLogWriter>(
                    node, password, Parameter.log_server, Parameter.sid, brvi_config));
            } catch (const QEL_Exception& exception) {
                // Losing the server writer costs only that writer: the local log stays open and
                // the start message below is still written.
                QEL_DefaultLog::log(exception.getMessage());
            }
        }
        QEL_DefaultLog::info(QEL_MsgString(5027, "VER_DEL_START", QEL_Time().format("%x %X").data()));
    } catch (const QEL_Exception& exception) {
        // Without a log the version delete still goes on; the failure shows up in the trace alone.
        QEL_TRACE(DRAVIK_MIN, "version delete log init failed: " << exception.getMessage().toAscii().data());
    }
}

void QEL_Para::closeVersionDeleteLog()
{
    try {
        // The end message must come before close(), while the log can still take it.
        QEL_DefaultLog::info(QEL_MsgString(5028, "VER_DEL_END", QEL_Time().format("%x %X").data()));
        const QEL_VersionDeleteLog::WriterPtr pcServer = mVersionDeleteLog.close();
        // The cast gives null when no server writer was added, and then there is nothing to shut
        // down. pcServer keeps the writer alive until its own close() has returned.
        if (auto* pServer = dynamic_cast<QEL_ZarnLogWriter*>(pcServer.get())) {
            QEL_TRACE(DRAVIK_MIN, "shutting down ZARN logwriter");
            pServer->close();
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "log server stop failed: " << exception.getMessage().toAscii().data());
    }
}
