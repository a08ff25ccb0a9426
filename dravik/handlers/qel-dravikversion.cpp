/*
 * Builds the daemon's version object from the shared product constants, newly allocated on each
 * call.
 */
#include "dravik/handlers/qel-dravikversion.h"

QEL_Version* QEL_DravikVersion::create()
{
    return new QEL_Version(QEL_WString(u"QEL_Dravik"), QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                           QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel);
}
