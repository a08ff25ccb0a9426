/*
 * Feeds the block sort a description byte by byte, with -1 marking its end.
 */
#include "common/pipeline/qel-cstringsort.h"

int32_t QEL_CStringSort::Iterator::digit(uint64_t depth) const
{
    const QEL_CString& text = element().mDescription;
    const unsigned char c = depth < text.length() ? static_cast<unsigned char>(text.data()[depth]) : 0;
    return c == 0 ? -1 : c;
}
