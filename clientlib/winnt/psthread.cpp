/*
 * Emulates Windows events, mutexes, conditions, threads and priority classes with standard C++
 * primitives and pslayer. One event type serves both conditions and shutdown: a signal is
 * remembered until one waiter takes it. Console events reach ConsoleEventHandler, which can signal
 * the shutdown event that psWaitForShutdown blocks on, so psInstallConsoleHandler has to run first
 * to create it. A condition wait gives up the caller's mutex, waits on the event and takes the
 * mutex back through the same functions that callers use. The shutdown event is shared between
 * threads, and its pointer is read under gShutdownLock.
 */
#include "clientlib/winnt/psthread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "clientlib/nls/amsglog.h"
#include "clientlib/ut/logutils.h"
#include "clientlib/ut/trace.h"

// The Win32 wait result of a mutex left by an ended owner, shown in traces.
static constexpr int32_t kWaitAbandoned = 0x80;
// Full access to a mutex, the mask that named mutexes grant.
static constexpr uint32_t kMutexAllAccess = 0x1F0001;

// An auto-reset event. The flag makes a signal outlast the moment it is given, which a bare
// condition variable would not do. Being a flag and not a counter, it merges several signals given
// before a wait into one.
struct psCondEvent {
    std::mutex lock;
    std::condition_variable signalled;
    bool set = false;  // guarded by lock
};

namespace {
// Never deleted once made, so a pointer copied under the lock remains usable after the lock is
// released.
psCondEvent* gShutdownEvent = nullptr;  // made once by psInstallConsoleHandler
std::mutex gShutdownLock;               // guards gShutdownEvent's creation

// Gives null when memory runs out, so callers test the result and need no exception handler.
psCondEvent* newEvent()
{
    return new (std::nothrow) psCondEvent;
}

void signalEvent(psCondEvent* pEvent)
{
    std::lock_guard<std::mutex> guard(pEvent->lock);
    pEvent->set = true;
    // One waiter is enough to wake, because the first to run clears the flag and any other would
    // have to go on waiting.
    pEvent->signalled.notify_one();
}

// Waits for the event and resets it; false on time-out. timeoutMs < 0 waits
// without limit.
bool waitEvent(psCondEvent* pEvent, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(pEvent->lock);
    // The predicate is tested before sleeping and after each wake-up, so an earlier signal returns
    // at once and a spurious wake-up does not count as one.
    if (timeoutMs < 0)
        pEvent->signalled.wait(guard, [pEvent] { return pEvent->set; });
    else if (!pEvent->signalled.wait_for(guard, std::chrono::milliseconds(timeoutMs), [pEvent] { return pEvent->set; }))
        return false;
    // Cleared while the lock is still held, so two waiters cannot both take the same signal.
    pEvent->set = false;
    return true;
}

const char* eventName(uint32_t eventType)
{
    switch (eventType) {
    case PS_CTRL_C_EVENT:
        return "Ctrl-C";
    case PS_CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    case PS_CTRL_CLOSE_EVENT:
        return "Close";
    case PS_CTRL_LOGOFF_EVENT:
        return "Logoff";
    case PS_CTRL_SHUTDOWN_EVENT:
        return "Shutdown";
    default:
        return "Unknown";
    }
}

// Adapts the handler to the callback type of installConsoleEvents; the handler's result is dropped
// here.
void onConsoleEvent(int32_t event)
{
    ConsoleEventHandler(static_cast<uint32_t>(event));
}

// Maps a priority class to a nice value, where a lower number means more processor time. The
// separate flag is needed because 0 is also the valid answer for the normal class.
int32_t niceOfPriorityClass(uint32_t priorityClass, bool* pKnown)
{
    *pKnown = true;
    switch (priorityClass) {
    case PS_IDLE_PRIORITY_CLASS:
        return 19;
    case PS_BELOW_NORMAL_PRIORITY_CLASS:
        return 10;
    case PS_NORMAL_PRIORITY_CLASS:
        return 0;
    case PS_ABOVE_NORMAL_PRIORITY_CLASS:
        return -5;
    case PS_HIGH_PRIORITY_CLASS:
        return -10;
    case PS_REALTIME_PRIORITY_CLASS:
        return -20;
    default:
        *pKnown = false;
        return 0;
    }
}

int32_t niceOfThreadPriority(int32_t priority)
{
    // The two extremes are tested before the clamping below, which would otherwise pull them into
    // the ordinary range and lose the 19 and -20.
    if (priority <= PS_THREAD_PRIORITY_IDLE)
        return 19;
    if (priority >= PS_THREAD_PRIORITY_TIME_CRITICAL)
        return -20;
    if (priority < PS_THREAD_PRIORITY_LOWEST)
        priority = PS_THREAD_PRIORITY_LOWEST;
    if (priority > PS_THREAD_PRIORITY_HIGHEST)
        priority = PS_THREAD_PRIORITY_HIGHEST;
    // The sign flips because a higher thread priority means a lower nice value: 1 becomes -5 and
    // -1 becomes 5.
    return -5 * priority;
}

// Allocates with calloc, so unset fields are zero and the result is released with std::free. Both
// values are stored even if count is 1; the count tells how many are meant.
psSid* newSid(uint32_t first, uint32_t second, uint8_t count)
{
    psSid* pSid = static_cast<psSid*>(std::calloc(1, sizeof(psSid)));
    if (pSid == nullptr)
        return nullptr;
    pSid->authority[5] = 5;  // the NT authority
    pSid->subAuthorityCount = count;
    pSid->subAuthority[0] = first;
    pSid->subAuthority[1] = second;
    return pSid;
}

// Appends one access-allowed entry (mask, then the identifier) to the list;
// the list starts with its revision and entry count.
bool addAllowedEntry(uint8_t* pAcl, uint32_t mask, const psSid* pSid)
{
    constexpr size_t kHeader = 8;
    constexpr size_t kEntry = 4 + sizeof(psSid);
    uint32_t count;
    std::memcpy(&count, pAcl + 4, 4);
    // Entries have a fixed size and follow the 8-byte header without gaps, so the count alone
    // gives the next free position: 8 for the first entry, 8 + kEntry for the second.
    size_t offset = kHeader + count * kEntry;
    // 1024 is the size of the block that initializeSecurityDescriptor allocates; the two numbers
    // have to change together.
    if (offset + kEntry > 1024)
        return false;
    std::memcpy(pAcl + offset, &mask, 4);
    std::memcpy(pAcl + offset + 4, pSid, sizeof(psSid));
    // The count is stored after the entry has been copied, so a refused entry leaves the list as
    // it was.
    ++count;
    std::memcpy(pAcl + 4, &count, 4);
    return true;
}
}  // namespace

// ---- Console events ----------------------------------------------------------

int32_t ConsoleEventHandler(uint32_t eventType)
{
    const char* pName = eventName(eventType);
    char* pText = nlMsgOnly(1577, nullptr, pName);
    // Without a message text the logging is skipped, but the event is still acted on.
    if (pText != nullptr) {
        nlWriteErrorLog(pText);
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "%s", pText);
        std::free(pText);
    }
    // A logoff does not end the process: the handler returns before the shutdown event is
    // signalled.
    if (eventType == PS_CTRL_LOGOFF_EVENT) {
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "ConsoleEventHandler(): Process Detached.\n");
        return 1;
    }
    // Ctrl-C at a console asks for an immediate exit with code 12, ahead of the orderly shutdown
    // below. Without a console it is handled like the remaining events, and unknown event types
    // also lead to shutdown.
    if (eventType == PS_CTRL_C_EVENT && pslayer::hasConsole())
        pslayer::exitProcessNow(12);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "ConsoleEventHandler(): Cleaning up and terminating Process ...\n");
    psSignalShutdown();
    return 1;
}

// May be called again: an existing event is kept, so threads already waiting on it are not cut
// off. The number written to out is 0 in all cases.
int32_t psInstallConsoleHandler(int32_t* out)
{
    if (out != nullptr)
        *out = 0;
    int32_t rc = pslayer::installConsoleEvents(onConsoleEvent);
    // A failed installation is traced but does not fail the call, since psSignalShutdown can still
    // be called directly.
    if (rc != 0)
        trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "SetConsoleCtrlHandler() failed; reason %d.\n", rc);
    std::lock_guard<std::mutex> guard(gShutdownLock);
    if (gShutdownEvent == nullptr)
        gShutdownEvent = newEvent();
    if (gShutdownEvent == nullptr) {
        trErr(__FILE__, __LINE__, 0, "Create condition failed.\n");
        trErr(__FILE__, __LINE__, 0, "Error creating shutdown semaphore; reason %d.\n", ENOMEM);
        return -1;
    }
    return 0;
}

void psSignalHandler(int32_t signal)
{
    // Signal number 1 is the one value accepted, and it is treated as Ctrl-C.
    if (signal == 1)
        ConsoleEventHandler(PS_CTRL_C_EVENT);
    else
        trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "Called with invalid signal (%d).\n", signal);
}

// Blocks without limit and uses up the signal, so one psSignalShutdown releases one waiting
// thread. Returns -1 at once if the event was never created.
int32_t psWaitForShutdown()
{
    psCondEvent* pEvent;
    {
        // The lock covers just the copy of the pointer. Holding it during the wait would block
        // psSignalShutdown on the same lock, and the wait would never end.
        std::lock_guard<std::mutex> guard(gShutdownLock);
        pEvent = gShutdownEvent;
    }
    if (pEvent == nullptr)
        return -1;
    waitEvent(pEvent, -1);
    return 0;
}

void psSignalShutdown()
{
    psCondEvent* pEvent;
    {
        std::lock_guard<std::mutex> guard(gShutdownLock);
        pEvent = gShutdownEvent;
    }
    // Before psInstallConsoleHandler has made the event, a shutdown request is dropped and not
    // remembered.
    if (pEvent != nullptr)
        signalEvent(pEvent);
}

// ---- Security set-up ---------------------------------------------------------

void psFreeSecuritySetup(psSecuritySetup* setup)
{
    if (setup == nullptr)
        return;
    std::free(setup->acl);
    std::free(setup->adminGroup);
    std::free(setup->localSystem);
    setup->acl = nullptr;
    setup->adminGroup = nullptr;
    setup->localSystem = nullptr;
}

// Builds an owner and a two-entry access list. Returns 1 for success and 0 for failure, the
// reverse of the 0 and -1 used by the mutex and condition functions. The setup owns all the
// memory; the descriptor and the two optional outputs merely borrow it.
int32_t initializeSecurityDescriptor(psSecurityDescriptor* descriptor, psSid** adminGroupOut, psSid** systemOut,
                                     psSecuritySetup* security, uint32_t accessMask)
{
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "initializeSecurityDescriptor(): Entry.\n");
    if (descriptor == nullptr || security == nullptr) {
        trErr(__FILE__, __LINE__, 0, "initializeSecurityDescriptor(): InitializeSecurityDescriptor:  Win32 R=%d .\n",
              EINVAL);
        return 0;
    }
    // Under authority 5, the values 32 and 544 form the well-known identifier of the built-in
    // administrators group; 18 alone is that of the local system account.
    psSid* pAdmins = newSid(32, 544, 2);
    if (pAdmins == nullptr) {
        trErr(__FILE__, __LINE__, 0, "initializeSecurityDescriptor(): AllocateAndInitializeSid:  Win32 RC=%d .\n",
              ENOMEM);
        return 0;
    }
    psSid* pSystem = newSid(18, 0, 1);
    if (pSystem == nullptr) {
        trErr(__FILE__, __LINE__, 0, "initializeSecurityDescriptor(): AllocateAndInitializeSid:  Win32 R=%d .\n",
              ENOMEM);
        // The first identifier is not yet stored in the setup, so it has to be freed here.
        std::free(pAdmins);
        return 0;
    }
    // From here on the setup owns both identifiers, and later failures return without freeing
    // them. The caller therefore has to call psFreeSecuritySetup after a failure too. The earlier
    // failures leave the setup untouched, so it must start out zeroed.
    security->adminGroup = pAdmins;
    security->localSystem = pSystem;
    if (adminGroupOut != nullptr)
        *adminGroupOut = pAdmins;
    if (systemOut != nullptr)
        *systemOut = pSystem;
    descriptor->revision = 1;
    descriptor->owner = pAdmins;
    // Stays null until the list is complete, so a failure does not leave the descriptor pointing
    // at a half-filled list.
    descriptor->dacl = nullptr;
    descriptor->fileMode = 0600;
    security->acl = static_cast<uint8_t*>(std::calloc(1, 1024));
    if (security->acl == nullptr) {
        trErr(__FILE__, __LINE__, 0, "initializeSecurityDescriptor(): memory allocation error .\n ");
        return 0;
    }
    uint32_t revision = 2;
    std::memcpy(security->acl, &revision, 4);
    if (!addAllowedEntry(security->acl, accessMask, pAdmins) || !addAllowedEntry(security->acl, accessMask, pSystem)) {
        trErr(__FILE__, __LINE__, 0, "initializeSecurityDescriptor(): AddAccessAllowedAce:  Win32 R=%d .\n", ENOSPC);
        return 0;
    }
    descriptor->dacl = security->acl;
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "initializeSecurityDescriptor(): returning bTrue.\n");
    return 1;
}

// ---- Mutexes -----------------------------------------------------------------

int32_t psMutexInit(psMutex_t* mutex, void* ignored, const char* name)
{
    (void)ignored;
    if (mutex == nullptr)
        return -1;
    // Clears the structure before anything can fail. If creation then fails, the handle is null
    // and psMutexLock refuses it.
    std::memset(mutex, 0, sizeof *mutex);
    if (name != nullptr && *name != 0) {
        // The backing object of a named mutex is always owner-only; the
        // descriptor is still built so that its failure is reported as before.
        psSecurityDescriptor descriptor{};
        psSecuritySetup setup{};
        if (!initializeSecurityDescriptor(&descriptor, nullptr, nullptr, &setup, kMutexAllAccess))
            trErr(__FILE__, __LINE__, 0,
                  "psMutexInit(): initializeSecurityDescriptor failed, using default security attribute .\n");
        // Freed whether or not the set-up worked, as a failed one may hold identifiers. A failure
        // here does not stop the mutex from being created.
        psFreeSecuritySetup(&setup);
    }
    int32_t error = 0;
    mutex->handle = pslayer::mutexCreate(name, &error);
    if (mutex->handle == nullptr) {
        trErr(__FILE__, __LINE__, 0, "Create mutex failed; reason %d.\n", error);
        return -1;
    }
    return 0;
}

int32_t psMutexDestroy(psMutex_t* mutex)
{
    int32_t error = 0;
    // On failure the handle is kept, so the mutex is still known to the caller. On success it is
    // cleared, which makes a later psMutexLock fail with -1 and not touch a destroyed object.
    if (mutex == nullptr || pslayer::mutexDestroy(mutex->handle, &error) != 0) {
        trErr(__FILE__, __LINE__, 0, "Destroy mutex failed; reason %d.\n", mutex == nullptr ? EINVAL : error);
        return -1;
    }
    mutex->handle = nullptr;
    return 0;
}

// Waits in slices of 1000 milliseconds. A count above 1 limits the number of slices: 5 gives up
// after about five seconds with PS_RC_TIMEOUT. Counts of 0 and 1 both mean waiting without limit.
int32_t psMutexLock(psMutex_t* mutex, uint32_t count)
{
    if (mutex == nullptr || mutex->handle == nullptr) {
        trErr(__FILE__, __LINE__, 0, "Mutex lock failed: %d.\n", EINVAL);
        return -1;
    }
    bool counted = count > 1;
    for (uint32_t step = 0; !counted || step < count; ++step) {
        int32_t error = 0;
        switch (pslayer::mutexLock(mutex->handle, 1000, &error)) {
        case pslayer::lockTaken:
            return 0;
        case pslayer::lockAbandoned:
            // The caller holds the mutex now, so both forms report success;
            // answering failure would leave a hold that nobody releases.
            if (counted)
                trErr(__FILE__, __LINE__, 0, "Mutex lock failed (abandoned): %d., attempting to reacquire mutex.\n",
                      kWaitAbandoned);
            else
                trErr(__FILE__, __LINE__, 0, "Mutex lock failed (abandoned): %d.\n", kWaitAbandoned);
            return 0;
        case pslayer::lockTimedOut:
            // Continues the for loop, not the switch, and so starts the next slice.
            continue;
        case pslayer::lockFailed:
            trErr(__FILE__, __LINE__, 0, "Mutex lock failed: %d.\n", error);
            return -1;
        }
    }
    return PS_RC_TIMEOUT;
}

int32_t psMutexTryLock(psMutex_t* mutex)
{
    // Preset for a null mutex, where the layer is not called and sets no error of its own.
    int32_t error = EINVAL;
    pslayer::LockResult result = mutex == nullptr ? pslayer::lockFailed : pslayer::mutexTryLock(mutex->handle, &error);
    switch (result) {
    case pslayer::lockTaken:
    // An abandoned mutex is now held by the caller, so it counts as success just as in
    // psMutexLock.
    case pslayer::lockAbandoned:
        return 0;
    case pslayer::lockTimedOut:
        // A mutex held elsewhere is a normal answer with its own code, and nothing is written to
        // the error trace.
        return PS_RC_MUTEX_BUSY;
    default:
        trErr(__FILE__, __LINE__, 0, "Try mutex lock failed: %d.\n", error);
        return -1;
    }
}

int32_t psMutexUnlock(psMutex_t* mutex)
{
    int32_t error = EINVAL;
    if (mutex == nullptr || pslayer::mutexUnlock(mutex->handle, &error) != 0) {
        trErr(__FILE__, __LINE__, 0, "Release mutex failed; reason %d.\n", error);
        return -1;
    }
    return 0;
}

// ---- Conditions --------------------------------------------------------------

int32_t psCondInit(psCond_t* condition)
{
    // The order matters: the null test has to come before the assignment through the pointer.
    // After a failed allocation the event is null, which the other condition functions recognise
    // and refuse.
    if (condition == nullptr || (condition->event = newEvent()) == nullptr) {
        trErr(__FILE__, __LINE__, 0, "Create condition failed.\n");
        return -1;
    }
    return 0;
}

int32_t psCondDestroy(psCond_t* condition)
{
    if (condition == nullptr || condition->event == nullptr)
        return -1;
    // No thread may still be waiting on the event, because destroying a condition variable with
    // blocked waiters is undefined behaviour.
    delete condition->event;
    condition->event = nullptr;
    return 0;
}

// Does not need the mutex to be held. With no thread waiting, the signal is kept for the next
// wait.
int32_t psCondSignal(psCond_t* condition)
{
    if (condition == nullptr || condition->event == nullptr)
        return -1;
    signalEvent(condition->event);
    return 0;
}

namespace {
// The caller must hold the mutex on entry. It is held again on return for both 0 and
// PS_RC_TIMEOUT, but not when taking it back fails. As a remembered signal can end a wait early,
// callers should test their own condition again.
int32_t condWait(psCond_t* condition, psMutex_t* mutex, int64_t timeoutMs)
{
    if (condition == nullptr || condition->event == nullptr) {
        trErr(__FILE__, __LINE__, 0, "Wait condition failed: %d.\n", EINVAL);
        return -1;
    }
    // If the mutex cannot be released, the wait is not started, since a signalling thread that
    // needs the mutex could then never get through.
    if (psMutexUnlock(mutex) != 0) {
        trErr(__FILE__, __LINE__, 0, "Wait condition failed; Error unlocking mutex: %d.\n", EPERM);
        return -1;
    }
    // A signal given between the release and the wait stays in the event.
    bool signalled = waitEvent(condition->event, timeoutMs);
    // A count of 0 waits without limit, so a timed wait can last longer than its time-out while
    // another thread holds the mutex.
    if (psMutexLock(mutex, 0) != 0) {
        trErr(__FILE__, __LINE__, 0, "Wait condition failed; Error locking mutex: %d.\n", EINVAL);
        return -1;
    }
    return signalled ? 0 : PS_RC_TIMEOUT;
}
}  // namespace

int32_t psCondWait(psCond_t* condition, psMutex_t* mutex)
{
    return condWait(condition, mutex, -1);
}

int32_t psCondTimedWait(psCond_t* condition, psMutex_t* mutex, uint32_t milliseconds)
{
    // The home platform's "infinite" wait value.
    if (milliseconds == 0xFFFFFFFFu)
        return condWait(condition, mutex, -1);
    // The value widens to 64 bits without becoming negative, so large time-outs are not mistaken
    // for an endless wait.
    return condWait(condition, mutex, milliseconds);
}

// ---- Threads -----------------------------------------------------------------

int32_t psThreadCreate(psThreadDesc* descriptor)
{
    if (descriptor == nullptr)
        return PS_RC_NO_DESCRIPTOR;
    psThreadHandle handle = nullptr;
    uint32_t threadId = 0;
    int32_t rc =
        pslayer::threadStart(descriptor->startRoutine, descriptor->argument, descriptor->stackSize, &handle, &threadId);
    // On failure neither output is written, and the layer's error code is passed on unchanged.
    if (rc != 0) {
        trErr(__FILE__, __LINE__, 0, "Error %d creating new thread.\n", rc);
        return rc;
    }
    // Both outputs are written after threadStart has returned, so the new thread should not rely
    // on finding them filled when it begins.
    if (descriptor->threadId != nullptr)
        *descriptor->threadId = threadId;
    // A caller that asks for the handle becomes its owner and has to close it, for example with
    // psThreadCloseHandle. Otherwise it is closed here so that it does not leak.
    if (descriptor->threadHandle != nullptr)
        *descriptor->threadHandle = handle;
    else
        pslayer::threadClose(handle);
    return 0;
}

// The name appears in the trace alone; it is not given to the new thread.
int32_t psThreadStart(psThreadDesc* descriptor, const char* name)
{
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "Starting thread %s\n", name == nullptr ? "" : name);
    return psThreadCreate(descriptor);
}

void psThreadExit(uint32_t exitCode, psThreadHandle handle)
{
    uint32_t self = pslayer::currentThreadId();
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "psThreadExit(): entry by thread %u with exit code %d.\n", self,
                 exitCode);
    // The trace shows the low 32 bits of the handle, so on a 64-bit platform different handles can
    // look alike.
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "psThreadExit(): closing thread %u with handle %08x.\n", self,
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    // Closed before the thread ends, so the handle must not be used or closed elsewhere
    // afterwards.
    pslayer::threadClose(handle);
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__,
                 "psThreadExit(): calling  _endthreadex() for thread %u with exit code %d.\n", self, exitCode);
    pslayer::threadExit(exitCode);
}

int32_t psThreadKill(uint32_t threadId, psThreadHandle handle)
{
    // Ending another thread from outside leaves its locks and memory in an
    // unknown state; this platform offers no such call.
    (void)handle;
    trErr(__FILE__, __LINE__, 0, "Error %d killing thread %d.\n", ENOTSUP, threadId);
    return ENOTSUP;
}

int32_t psThreadIsAlive(uint32_t threadId, psThreadHandle handle)
{
    // A handle given by the caller is used directly and stays open; the thread id is then ignored.
    if (handle != nullptr)
        return pslayer::threadIsRunning(handle) ? 1 : 0;
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "Thread handle is not defined. Try to get it, using thread id.\n");
    psThreadHandle opened = pslayer::threadOpen(threadId);
    // A thread that cannot be opened by its id is reported as not alive.
    if (opened == nullptr)
        return 0;
    int32_t alive = pslayer::threadIsRunning(opened) ? 1 : 0;
    // This handle was opened here and has to be closed here, after the state has been read from
    // it.
    pslayer::threadClose(opened);
    return alive;
}

int32_t psThreadIsMain()
{
    return pslayer::currentThreadId() == pslayer::mainThreadId() ? 1 : 0;
}

uint32_t psGetMainThreadId()
{
    return pslayer::mainThreadId();
}

uint32_t psThreadId()
{
    return pslayer::currentThreadId();
}

int32_t psThreadIdEquals(uint32_t a, uint32_t b)
{
    return a == b ? 1 : 0;
}

// Returns -1 both for a null out and for a missing handle; in the second case *out has been set to
// null.
int32_t psThreadSelfHandle(psThreadHandle* out)
{
    if (out == nullptr)
        return -1;
    *out = pslayer::threadSelf();
    return *out == nullptr ? -1 : 0;
}

void psThreadCloseHandle(psThreadHandle handle)
{
    pslayer::threadClose(handle);
}

void psSleep(uint32_t milliseconds)
{
    uint32_t self = pslayer::currentThreadId();
    // Shorter sleeps are not traced, which keeps polling loops from filling the trace. The same
    // test guards the trace after the sleep, so the two lines appear as a pair.
    if (milliseconds >= 1000)
        trFlagPrintf(TR_THREAD_STATUS, __FILE__, __LINE__, "Thread %d delaying for %d milliseconds.\n", self,
                     milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (milliseconds >= 1000)
        trFlagPrintf(TR_THREAD_STATUS, __FILE__, __LINE__, "Thread %d awakened.\n", self);
}

void psYield()
{
    trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "Thread %d is yielding.\n", pslayer::currentThreadId());
    std::this_thread::yield();
}

bool psSetProcessPriority(uint32_t priorityClass)
{
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "psSetProcessPriority(): Entry.");
    bool known = false;
    int32_t nice = niceOfPriorityClass(priorityClass, &known);
    // An unknown class is reported as EINVAL and the process priority stays as it was. Negative
    // nice values usually need special rights, so raising the priority can fail where lowering it
    // works.
    int32_t rc = known ? pslayer::setProcessNice(nice) : EINVAL;
    bool done = rc == 0;
    if (done)
        trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "psSetProcessPriority(): Set base process priority class to %d .\n",
                     priorityClass);
    else
        trErr(__FILE__, __LINE__, 0, "psSetProcessPriority(): SetPriorityClass: Win32 R=%d .\n", rc);
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "psSetProcessPriority(): Exit.");
    return done;
}

bool psSetThreadPriority(psThreadHandle handle, int32_t priority)
{
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "psSetThreadPriority(): Entry.");
    // The null test comes first because the thread id is read from the handle. Values out of range
    // are not an error; niceOfThreadPriority limits them.
    int32_t rc = handle == nullptr
                     ? EINVAL
                     : pslayer::setThreadNice(pslayer::threadIdOf(handle), niceOfThreadPriority(priority));
    bool done = rc == 0;
    if (done)
        trFlagPrintf(TR_THREAD, __FILE__, __LINE__, "psSetThreadPriority(): Set thread priority to %d .\n", priority);
    else
        trErr(__FILE__, __LINE__, 0, "psSetThreadPriority(): SetThreadPriority: Win32 R=%d .\n", rc);
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "psSetThreadPriority(): Exit.");
    return done;
}

void psNoop() {}

// Reports success with a null pointer, so callers have to expect null even when the result is 0.
int32_t psNoThreadData(void** out)
{
    if (out != nullptr)
        *out = nullptr;
    return 0;
}
