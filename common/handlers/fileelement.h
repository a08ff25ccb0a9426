#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"

// One file that a numbered inquire request asked for: its name (empty when
// every file is meant), its backup id (16 characters, or a shorter
// placeholder when every backup is meant) and the request's server.
// Elements are duplicates when backup id and file name are equal.
//
// Threading: a value of the process-wide inquire lists, used on the
// connector's service thread only.
class FileElement {
public:
    FileElement(const QEL_WString& file, const QEL_WString& backupId, const QEL_WString& server);
    FileElement(const QEL_WString& file, const QEL_WString& backupId);

    bool isDuplicateOf(const FileElement& other) const { return mBackupId == other.mBackupId && mFile == other.mFile; }

    QEL_WString mFile;
    QEL_WString mBackupId;
    QEL_WString mServer;
    bool mFound;
    int32_t mCount;
    bool mFlag;
};
