/*
 * Upper-cases the class name at construction, so that operator== can compare names directly.
 */
#include "dravik/planner/mgmtclass.h"

MgmtClass::MgmtClass(const QEL_CString& className) : name(className)
{
    name.toUpper();
}
