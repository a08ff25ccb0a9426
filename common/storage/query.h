#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-queryresultlist.h"
#include "library/base/qel-wstring.h"

namespace QEL_Brevik {

class Session;

// The archived objects of the session's current file space with an empty
// high-level name and the low-level name given, and the description: per
// object its id, low-level name, description and "0". Always 0; query
// failures raise QEL_Brevik::Exception.
int32_t query_archive_files(Session& session, QueryResultList& result, const QEL_WString& name,
                            const QEL_WString& description);
// The backed-up objects of any type with an empty high-level name and the
// low-level name given: per object id 0, the low-level name, "0" and "0".
int32_t query_backup_files(Session& session, QueryResultList& result, const QEL_WString& savename);

}  // namespace QEL_Brevik
