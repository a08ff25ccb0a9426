/*
 * Turns the values of a HANA command line and the environment into an init message and runs the
 * data mover with it. The constructor switches the data mover to HANA mode and keeps level, backup
 * id, count and user; getInitMessage writes them into a new message, and run hands such a message
 * to the callback before the data mover starts. The level acts twice: it picks the backup kind in
 * the message, and level 2 adds a database size query after the run.
 */
#include "trevle/frontend/qel-trevleforhana.h"

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/qel-hanactl.h"

namespace {

QEL_WString environment(const char* pName)
{
    return QEL_System::getenv(QEL_WString(QEL_CString(pName)));
}

}  // namespace

// QEL_BriEntry is built first, so getDataMover can be used in the body. SID is copied from
// SAPSYSTEMNAME without a check here; an empty name is reported later, by getInitMessage.
QEL_TrevleForHana::QEL_TrevleForHana(const QEL_CountedPointer<QEL_BriCallback>& pcCallback, int32_t level,
                                     const QEL_CString& externalBackupId, uint64_t count, const QEL_CString& user)
    : QEL_BriEntry(pcCallback),
      mLevel(level),
      mExternalBackupId(externalBackupId),
      mCount(count),
      mUser(user),
      mProtectSize(0)
{
    getDataMover()->setHanaMode(true);
    QEL_System::setenv("SID", QEL_System::getenv("SAPSYSTEMNAME"));
}

QEL_TrevleForHana::~QEL_TrevleForHana() = default;

QEL_OnlyPointer<QEL_InitMessage> QEL_TrevleForHana::createInitMessage()
{
    return QEL_OnlyPointer<QEL_InitMessage>(new QEL_TrevleForHanaInitMessage());
}

QEL_OnlyPointer<QEL_InitMessage> QEL_TrevleForHana::getInitMessage()
{
    QEL_TRACE(APPLICATION_MIN, "getInitMessage");
    QEL_OnlyPointer<QEL_TrevleForHanaInitMessage> message(new QEL_TrevleForHanaInitMessage());
    message->setSenderVersion(getVersion());
    message->setCallerValues(static_cast<int32_t>(korvane::platform::realUserId()),
                             static_cast<int32_t>(korvane::platform::effectiveUserId()),
                             static_cast<int32_t>(korvane::platform::effectiveGroupId()));
    message->setBrviDir(environment("BRVI_DIR"));
    message->setBrviConfig(environment("BRVI_CONFIG"));
    message->setBrviLog(environment("BRVI_LOG"));
    message->setRetrievalPath(QEL_System::getenv("SAP_RETRIEVAL_PATH"));
    // Level 2 gives BRBACKUP with FULL, level 3 BRARCHIVE with ARCHIVE. For another value, such as
    // the command line's default of 1, caller, backup and request stay as the new message has
    // them.
    if (mLevel == 2) {
        QEL_TRACE(APPLICATION_MIN, "HANA full database backup");
        message->setCaller(QEL_WString(u"BRBACKUP"));
        message->setBiBackup(QEL_WString(u"FULL"));
        message->setBiRequest(QEL_WString(u"NEW"));
    } else if (mLevel == 3) {
        QEL_TRACE(APPLICATION_MIN, "HANA redo log backup");
        message->setCaller(QEL_WString(u"BRARCHIVE"));
        message->setBiBackup(QEL_WString(u"ARCHIVE"));
        message->setBiRequest(QEL_WString(u"NEW"));
    }
    const QEL_WString sid = environment("SAPSYSTEMNAME");
    // The exception ends the call before the message is handed out; the owning pointer frees the
    // half-filled message.
    if (sid.length() == 0) {
        QEL_DefaultLog::error(QEL_MsgString(8629, "ENVIRONMENT_VARIABLE_NOT_SET", "SAPSYSTEMNAME"));
        throw QEL_Exception(QEL_MsgString(1081, "UNABLE_TO_DETECT_ENVIRONMENT"));
    }
    message->setSid(sid);
    message->setHanaBid(mExternalBackupId);
    message->setHanaNumber(static_cast<int64_t>(mCount));
    message->setHanaUser(mUser);
    // release gives up ownership, so that the returned pointer to the base type becomes the sole
    // owner.
    return QEL_OnlyPointer<QEL_InitMessage>(message.release());
}

int32_t QEL_TrevleForHana::run(QEL_TrevleInitMessage& initMessage,
                               const QEL_CountedPointer<QEL_DataMover::FileAccessHandler>& /*pcHandler*/)
{
    // HANA names pipes, never files in backup mode: the data mover keeps its
    // own file access.
    getCallback()->setInitMessage(initMessage);
    // The result is fixed before the size query, so a failing query cannot change it. An exception
    // from the data mover leaves run at once, and no query follows.
    const int32_t result = getDataMover()->run(initMessage);
    if (mLevel == 2) {
        QEL_TRACE(APPLICATION_MIN, "*** getting protectSize ***");
        try {
            QEL_CString keystoreEntry;
            // Without a profile the entry name stays empty and the query is still tried.
            if (initMessage.getProfile() != nullptr) {
                keystoreEntry = initMessage.getProfile()->getValueString(QEL_CString("HDB_KEYSTORE_ENTRY"), 0, nullptr);
            }
            QEL_HanaCtl database(keystoreEntry, QEL_CString());
            mProtectSize = database.getProtectSize();
            QEL_TRACE(APPLICATION_MIN, "protectSize " << mProtectSize);
            getDataMover()->setProtectSize(mProtectSize);
        } catch (const QEL_Exception& exception) {
            const QEL_CString text = exception.getMessage().toAscii();
            QEL_TRACE(APPLICATION_MIN, "getting the protectsize failed with: " << text);
            QEL_TRACE(APPLICATION_MIN, "protectsize on the server will NOT be updated");
            QEL_DefaultLog::error(QEL_MsgString(7066, "DETERMINE_APP_SIZE_FAILED", text.data()));
        }
    }
    return result;
}

QEL_CString QEL_TrevleForHana::getServiceName() const
{
    return QEL_CString("lumohana");
}

QEL_CString QEL_TrevleForHana::getDefaultPort() const
{
    return QEL_CString("57323");
}
