#include "trevle/frontend/qel-fileonlinehandler.h"

QEL_FileOnlineHandler::QEL_FileOnlineHandler(const QEL_CString& switchList, const QEL_CString& switchLog,
                                             const QEL_CString& semaphore, uint32_t waitLimit)
    : mSwitchList(switchList), mSwitchLog(switchLog), mSemaphore(semaphore), mWaitLimit(waitLimit)
{
}

QEL_FileOnlineHandler::~QEL_FileOnlineHandler() = default;
