#include "common/handlers/qel-fileelementptrsort.h"

int32_t QEL_FileElementPtrSort::Iterator_BackupIdAsc::digit(uint64_t depth) const
{
    const QEL_WString& key = element()->mBackupId;
    // A key that has ended sorts before every byte, so a shorter id comes first.
    return depth < key.length() ? static_cast<int32_t>(key[static_cast<size_t>(depth)] & 0xFF) : -1;
}
