/*
 * Builds request elements that start as not found with a count of 1; the two-argument form
 * delegates with an empty server.
 */
#include "common/handlers/fileelement.h"

FileElement::FileElement(const QEL_WString& file, const QEL_WString& backupId, const QEL_WString& server)
    : mFile(file),
      mBackupId(backupId),
      mServer(server),
      mFound(false),
      mCount(1),
      mFlag(false)
{}

FileElement::FileElement(const QEL_WString& file, const QEL_WString& backupId)
    : FileElement(file, backupId, QEL_WString())
{}
