#pragma once

#include "common/profiles/qel-vqmfile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"

// The server-entry file as a password run reads and replaces it.
//
// A new installation has no file yet, and only a password run can make one:
// for it a missing or empty file holds no entries, where every other run
// refuses it (QEL_VqmFile::loadVqmfile).
//
// A save writes a new file (QEL_VqmFile::saveVqmfile), which would belong to
// the daemon's user. The file may belong to the client's user, who must
// still read its own passwords, so the new file takes the old file's owner
// and group before it replaces the old one; mode 0600 stays. When that
// cannot be done the save fails with VQM1014E naming the file, and the old
// file stays as it was.
//
// Threading: no state. The caller holds the file's QEL_VqmFile::Lock from
// load to save; the staging file beside it is covered by that lock.
class QEL_PasswordRunFile {
public:
    static QEL_OnlyPointer<QEL_VqmFile> load(const QEL_CString& path);
    static void save(const QEL_VqmFile& file, const QEL_CString& path);
    // Where the new file is made and given its owner before the rename.
    static QEL_CString stagingName(const QEL_CString& path);
};
