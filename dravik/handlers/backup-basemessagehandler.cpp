/*
 * Gives the handlers of a backup's streams a common base that holds the shared run and passes
 * createBackupMessage straight through to it. A derived class has to override handle before it can
 * serve a message number, because the version here ends in raiseIllegalAccess and returns no
 * value.
 */
#include "dravik/handlers/backup-basemessagehandler.h"

#include "common/messages/qel-backupmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

Backup_BaseMessageHandler::Backup_BaseMessageHandler(int32_t key, const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(key),
      mpcRun(pcRun)
{}

Backup_BaseMessageHandler::~Backup_BaseMessageHandler() = default;

int32_t Backup_BaseMessageHandler::handle(QEL_MessageBlock& /*block*/)
{
    raiseIllegalAccess(__FILE__, __LINE__);
}

QEL_BackupMessage* Backup_BaseMessageHandler::createBackupMessage(const std::vector<Fileinfo>& records,
                                                                  const QEL_WString& server,
                                                                  const QEL_WString& mgmtClass,
                                                                  const QEL_WString& backupId)
{
    return run().createBackupMessage(records, server, mgmtClass, backupId);
}
