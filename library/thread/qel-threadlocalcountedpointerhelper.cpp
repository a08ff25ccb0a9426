/*
 * Keeps the process-wide set of registered counted pointers and calls one hook on each of them
 * when a library thread is about to start, has failed to start or ends. Construction adds the
 * object and unregister() removes it, both under the lock that walk() holds for its whole round.
 * The three static walks differ only in the hook they hand to walk().
 */
#include "library/thread/qel-threadlocalcountedpointerhelper.h"

#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"

namespace {

const char* const kSourceFile = "qel-threadlocalcountedpointer";

// Counted pointers are usually static objects destroyed at exit in any order,
// so the registry's lock is never destroyed itself.
std::mutex& registryMutex()
{
    static std::mutex* pMutex = new std::mutex;
    return *pMutex;
}

// Guarded by registryMutex(); made with the first counted pointer and freed
// with the last.
std::unordered_set<QEL_ThreadLocalCountedPointerHelper*>* pRegistry = nullptr;

// The hook runs with the lock held, and std::mutex is not recursive: a hook that made or destroyed
// a counted pointer would lock it a second time and change the set under the loop.
template <class Hook>
void walk(Hook hook)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pRegistry == nullptr)
        return;
    for (QEL_ThreadLocalCountedPointerHelper* pHelper : *pRegistry)
        hook(pHelper);
}

}  // namespace

QEL_ThreadLocalCountedPointerHelper::QEL_ThreadLocalCountedPointerHelper(int32_t mode) : mMode(mode)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    try {
        if (pRegistry == nullptr)
            pRegistry = new std::unordered_set<QEL_ThreadLocalCountedPointerHelper*>;
        pRegistry->insert(this);
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory(kSourceFile, __LINE__);
    }
}

QEL_ThreadLocalCountedPointerHelper::~QEL_ThreadLocalCountedPointerHelper()
{
    // After a subclass has already unregistered, this second call finds nothing to erase and does
    // no harm.
    unregister();
}

void QEL_ThreadLocalCountedPointerHelper::unregister()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pRegistry == nullptr)
        return;
    pRegistry->erase(this);
    if (pRegistry->empty()) {
        delete pRegistry;
        pRegistry = nullptr;
    }
}

void QEL_ThreadLocalCountedPointerHelper::prepareThreadStart()
{
    walk([](QEL_ThreadLocalCountedPointerHelper* p) { p->onThreadStart(); });
}

void QEL_ThreadLocalCountedPointerHelper::cancelThreadStart()
{
    walk([](QEL_ThreadLocalCountedPointerHelper* p) { p->onThreadStartFailed(); });
}

void QEL_ThreadLocalCountedPointerHelper::finishThread()
{
    walk([](QEL_ThreadLocalCountedPointerHelper* p) { p->onThreadEnd(); });
}

void QEL_ThreadLocalCountedPointerHelper::raiseBadMode(int32_t mode, int32_t line)
{
    const std::string modeText = std::to_string(mode);
    throw QEL_IllegalStateException(
        QEL_MsgString(9211, "VQM9211E", QEL_sourceName(kSourceFile), line, modeText.c_str()), 0);
}
