/*
 * Forwards starts, joins and queries to a QEL_ThreadImpl that copies of a handle share, so a
 * thread started through one copy can be joined through another.
 */
#include "library/thread/qel-thread.h"

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-threadimpl.h"
#include "library/thread/qel-threadpool.h"

QEL_Thread::Service::~Service() = default;

QEL_Thread::QEL_Thread() : mpcImpl(std::make_shared<QEL_ThreadImpl>())
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
}

QEL_Thread::QEL_Thread(Service* pService, Carrier carrier) : mpcImpl(std::make_shared<QEL_ThreadImpl>())
{
    start(pService, carrier);
}

QEL_Thread::QEL_Thread(const std::shared_ptr<Service>& pcService, Carrier carrier)
    : mpcImpl(std::make_shared<QEL_ThreadImpl>())
{
    start(pcService, carrier);
}

QEL_Thread::QEL_Thread(const QEL_Thread& other) = default;

QEL_Thread& QEL_Thread::operator=(const QEL_Thread& other)
{
    // Rebinding drops only this handle's reference; a thread still running keeps its old state
    // alive through its start argument.
    if (this != &other)
        mpcImpl = other.mpcImpl;
    return *this;
}

QEL_Thread::~QEL_Thread()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x10400);
}

void QEL_Thread::start(Service* pService, Carrier carrier)
{
    std::shared_ptr<Service> pcService;
    // A service that no shared_ptr owns yields an empty pointer here, so it ends in the same
    // exception as a null one.
    if (pService != nullptr)
        pcService = pService->weak_from_this().lock();
    start(pcService, carrier);
}

void QEL_Thread::start(const std::shared_ptr<Service>& pcService, Carrier carrier)
{
    // Checked before the shared state is touched, so after this exception an inactive thread can
    // still be started.
    if (!pcService)
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName("qel-thread"), int32_t(__LINE__)),
                                       0);
    mpcImpl->start(pcService, carrier);
}

void QEL_Thread::join()
{
    mpcImpl->join();
}

bool QEL_Thread::isActive() const
{
    return mpcImpl->isActive();
}

void QEL_Thread::joinAllThreads()
{
    QEL_ThreadImpl::joinAllThreads();
}

int32_t QEL_Thread::getRunningCount()
{
    return QEL_ThreadImpl::getRunningCount();
}

int64_t QEL_Thread::getPlatformStartCount()
{
    // A parked start that falls back to its own thread counts in the first term; 3 own starts and
    // 2 workers give 5.
    return QEL_ThreadImpl::getOwnStartCount() + QEL_ThreadPool::getWorkerCount();
}
