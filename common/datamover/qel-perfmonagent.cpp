#include "common/datamover/qel-perfmonagent.h"

#include "library/base/qel-exception.h"
#include "library/thread/qel-defaulttrace.h"

QEL_PerfMonAgent::QEL_PerfMonAgent(const std::shared_ptr<QEL_DravikConnector>& pcConnector, int32_t timeout)
    : mpConnector(pcConnector), mTimeout(timeout)
{
}

QEL_PerfMonAgent::~QEL_PerfMonAgent() = default;

bool QEL_PerfMonAgent::run()
{
    waitForState(STOPPING);
    return false;
}

bool QEL_PerfMonAgent::handleException(QEL_Exception& exception)
{
    QEL_TRACE(APPLICATION_MIN, "QEL_PerfMonAgent: " << exception.getMessage().toAscii().data());
    return false;
}

QEL_OnlyPointer<QEL_SessionManager::EventHandler> QEL_PerfMonAgent::createSessionMonitor()
{
    return QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new QEL_SessionManager::EventHandler());
}
