/*
 * Maps threads and thread-local slots onto pthreads by casting pthread_t and pthread_key_t to
 * plain integers. start passes the procedure and its argument to the new thread in a heap block,
 * which platformThreadEntry copies and frees before calling the procedure. A started thread is
 * joinable, so its resources stay held until waitForExitAndClose.
 */
#include "platform/qel-platformthread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(QEL_PlatformThread::Handle), "pthread_t must fit a handle");
static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "pthread_key_t must fit a slot index");

namespace {

struct StartBlock {
    QEL_PlatformThread::Procedure pProcedure;
    void* pArgument;
};

extern "C" void* platformThreadEntry(void* pRaw)
{
    // Copied and freed first, so the block is not leaked even if the procedure ends the thread
    // itself.
    StartBlock block = *static_cast<StartBlock*>(pRaw);
    delete static_cast<StartBlock*>(pRaw);
    block.pProcedure(block.pArgument);
    return nullptr;
}

}  // namespace

int32_t QEL_PlatformThread::start(Procedure pProcedure, void* pArgument, Handle* pHandle)
{
    *pHandle = 0;
    StartBlock* pBlock = new (std::nothrow) StartBlock{pProcedure, pArgument};
    if (pBlock == nullptr)
        return ENOMEM;
    pthread_t thread;
    // The new thread may run before *pHandle is stored, so it should learn its handle from self.
    const int rc = pthread_create(&thread, nullptr, platformThreadEntry, pBlock);
    if (rc != 0) {
        // No thread was created, so the block still belongs to this function.
        delete pBlock;
        return rc;
    }
    *pHandle = static_cast<Handle>(thread);
    return 0;
}

QEL_PlatformThread::Handle QEL_PlatformThread::self()
{
    return static_cast<Handle>(pthread_self());
}

uint64_t QEL_PlatformThread::selfId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

int32_t QEL_PlatformThread::waitForExitAndClose(Handle handle)
{
    return pthread_join(static_cast<pthread_t>(handle), nullptr);
}

bool QEL_PlatformThread::allocateSlot(uint32_t* pIndex)
{
    pthread_key_t key;
    // With no destructor, a value left in a slot is not freed at thread exit; its owner must do
    // that.
    if (pthread_key_create(&key, nullptr) != 0)
        return false;
    *pIndex = static_cast<uint32_t>(key);
    return true;
}

void QEL_PlatformThread::freeSlot(uint32_t index)
{
    pthread_key_delete(static_cast<pthread_key_t>(index));
}

void* QEL_PlatformThread::getSlotValue(uint32_t index)
{
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

void QEL_PlatformThread::setSlotValue(uint32_t index, void* pValue)
{
    pthread_setspecific(static_cast<pthread_key_t>(index), pValue);
}
