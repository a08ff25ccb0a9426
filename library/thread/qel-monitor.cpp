/*
 * Keeps mpMutex fixed, since rebinding it while held would make unlock act on another mutex.
 */
#include "library/thread/qel-monitor.h"

#include "library/base/qel-exception.h"

QEL_Monitor& QEL_Monitor::operator=(const QEL_Monitor& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}
