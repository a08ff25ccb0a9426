#include "common/pipeline/qel-objectdescriptionptrsort.h"

#include <string>

#include "library/base/qel-illegalparameterexception.h"

namespace {

// The low byte of character d, 0 past the end of the text.
int32_t lowByteAt(const QEL_WString& text, uint64_t depth)
{
    return depth < text.length() ? static_cast<int32_t>(text[static_cast<size_t>(depth)] & 0xFF) : 0;
}

// Greater bytes first; a low byte 0 ends the key.
int32_t descending(const QEL_WString& text, uint64_t depth)
{
    const int32_t b = lowByteAt(text, depth);
    return b == 0 ? -1 : 255 - b;
}

int32_t ascending(const QEL_WString& text, uint64_t depth)
{
    const int32_t b = lowByteAt(text, depth);
    return b == 0 ? -1 : b;
}

}  // namespace

int32_t QEL_ObjectDescriptionPtrSort::Iterator_BackupDescriptionNewFirst::digit(uint64_t depth) const
{
    return descending(element()->mDescription, depth);
}

int32_t QEL_ObjectDescriptionPtrSort::Iterator_BackupDescriptionNewFirst_FilenameAsc::digit(uint64_t depth) const
{
    const QEL_Object_Description* pDescription = element();
    if (depth < 16) {
        return descending(pDescription->mDescription, depth);
    }
    return ascending(pDescription->mFileName, depth - 16);
}

int32_t QEL_ObjectDescriptionPtrSort::Iterator_FilenameAsc_BackupDescriptionNewFirst::digit(uint64_t depth) const
{
    const QEL_Object_Description* pDescription = element();
    const uint64_t length = pDescription->mFileName.length();
    if (depth < length) {
        return lowByteAt(pDescription->mFileName, depth);
    }
    if (depth == length) {
        // Sorts before every character, so "A" and its descriptions come
        // before "AB".
        return 0;
    }
    return descending(pDescription->mDescription, depth - length - 1);
}

void QEL_ObjectDescriptionPtrSort::sort(List::Position begin)
{
    switch (mSelector) {
    case BACKUP_DESCRIPTION_NEW_FIRST:
        mNewFirst.sort(begin);
        break;
    case BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC:
        mNewFirstFilenameAsc.sort(begin);
        break;
    case FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST:
        mFilenameAscNewFirst.sort(begin);
        break;
    default:
        throw QEL_IllegalParameterException(std::to_string(mSelector).c_str(), "unknown sortingalogirthm", __FILE__,
                                            __LINE__);
    }
}
