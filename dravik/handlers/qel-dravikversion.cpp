#include "dravik/handlers/qel-dravikversion.h"

QEL_Version* QEL_DravikVersion::create()
{
    return new QEL_Version(QEL_WString(u"QEL_Dravik"), 8, 1, 9, 1);
}
