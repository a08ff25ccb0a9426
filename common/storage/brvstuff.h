#pragma once

#include <cstdint>

#include "common/storage/qel-object-description.h"
#include "common/storage/qel-object-set-description.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"

namespace QEL_Brevik {
class Session;
}

// Lookups of stored objects by name, and the backup start and end marks of
// a server's file spaces. The lookups append records that the caller owns
// (together with the list) and frees; records already appended stay when a
// query fails with QEL_Brevik::Exception.

// One set record per archived object of the session's current file space
// with the low-level name savename (given with its leading delimiter) and the
// description. Always 0, also when nothing matched.
int32_t archiveQueryMux(QEL_Brevik::Session& session, QEL_Collection<QEL_Object_Set_Description*>& list,
                        const QEL_WString& savename, const QEL_WString& description);

// One description per stub object of the session's current file space that
// matches savename and the description, its object info decoded (a block of
// an unknown version is reported as VQM5015W and the record keeps the
// initial object info). New-style names are split at the last high-level
// delimiter of the session (VQM9201E when there is none); old-style names
// are a low-level name alone. With a destination directory the save name is
// that directory and the last component of the low-level name. 2 when the
// server found nothing, else 0.
int32_t archiveQueryStub(QEL_Brevik::Session& session, QEL_Collection<QEL_Object_Description*>& list,
                         const QEL_WString& savename, const QEL_WString& description, const QEL_WString& dest,
                         bool queryOldStyle);

// Open a session of their own on the server of the entry and mark the start
// (action 8) or the end (action 16, with the protect size on the data file
// space only) of a backup on the data, multiplexed and meta file spaces.
// Always 0; failures raise and the session is released.
int32_t updateFSStart(QEL_ServerInfo serverInfo, QEL_WString optionFile);
int32_t updateFSStop(QEL_ServerInfo serverInfo, QEL_WString optionFile, dsStruct64_t protectSize);
// The same marks through a session the caller holds (its current file space
// is the meta file space afterwards).
int32_t updateFSStart(QEL_Brevik::Session& session);
int32_t updateFSStop(QEL_Brevik::Session& session, dsStruct64_t protectSize);
