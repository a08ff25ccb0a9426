/*
 * Provides mutexes, threads, console events, file calls and identity queries over POSIX and Linux,
 * mostly reporting failures as errno values. A mutex handle wraps a robust recursive pthread
 * mutex, private or in named shared memory, and keeps its own record of the holder. Threads are
 * detached and reference counted; a locked map and a list of ended identifiers answer later
 * lookups by number. Signals pass through a pipe to a watcher thread, which runs the callback
 * outside the signal handler.
 */
#include "platform/korvane-pslayer.h"

#include "platform/korvane-environment.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pslayer {

// ---- Mutexes -------------------------------------------------------------

namespace {
// Lives in shared memory for a named mutex. `users` counts the open handles of
// all processes; the last one to close removes the name.
struct SharedBlock {
    // Newly sized shared memory is zero-filled, so this reads 0 until the creator has initialised
    // the mutex and stores 1. Nobody may touch `mutex` before that.
    std::atomic<int32_t> ready;
    std::atomic<int32_t> users;
    pthread_mutex_t mutex;
};

// Serialises create and destroy of named mutexes within this process, so that
// the user count and the name's removal do not race with a new open.
std::mutex gNamedLock;

// Recursive lets the holder lock again; robust makes the next locker receive EOWNERDEAD instead of
// waiting forever when a holder dies. A mutex in shared memory also needs the process-shared
// attribute to work between processes.
int32_t initMutex(pthread_mutex_t* pMutex, bool shared)
{
    pthread_mutexattr_t attr;
    int32_t rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (shared)
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    rc = pthread_mutex_init(pMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

// Builds a name with a single leading slash, so "a/b" becomes "/korvane-mutex-a_b". The prefix has
// 15 characters and the result stops at 200, so names that agree in their first 185 characters
// share one mutex, as do names that differ only in '/', '\\' or '_'.
std::string sharedName(const char* name)
{
    std::string result = "/korvane-mutex-";
    for (const char* p = name; *p != 0 && result.size() < 200; ++p)
        result += (*p == '/' || *p == '\\') ? '_' : *p;
    return result;
}

// EBUSY from a try and ETIMEDOUT from a timed wait both mean that someone else holds the mutex, so
// they share one result. The raw code still reaches the caller through pError.
LockResult lockResultOf(pthread_mutex_t* pMutex, int32_t rc, int32_t* pError)
{
    *pError = rc;
    switch (rc) {
    case 0:
        return lockTaken;
    case EOWNERDEAD:
        // The hold passes to us; marking the state consistent keeps the
        // mutex usable after its owner is gone.
        pthread_mutex_consistent(pMutex);
        return lockAbandoned;
    case ETIMEDOUT:
    case EBUSY:
        return lockTimedOut;
    default:
        return lockFailed;
    }
}
}  // namespace

// The holder in this process is tracked beside the pthread mutex, so that an
// unlock by a thread that holds nothing is refused here (EPERM) without
// reaching pthread_mutex_unlock, which thread checkers report as a fault.
// `holder` is written by the thread that takes or drops the hold; `depth`
// only by the holder.
struct Mutex {
    // Used only by unnamed mutexes. pMutex points either here or into the shared block, so the
    // lock calls need not tell the two apart.
    pthread_mutex_t local;
    pthread_mutex_t* pMutex = nullptr;
    SharedBlock* pShared = nullptr;
    std::string name;
    // Belongs to this handle, not to the underlying mutex: two handles opened on one name keep
    // separate records, so a hold must be released through the handle that took it.
    std::atomic<uintptr_t> holder{0};
    uint32_t depth = 0;
};

namespace {
// The address of a thread-local variable differs between all live threads and is never 0, which
// leaves 0 free to mean that nobody holds the mutex.
uintptr_t callerToken()
{
    thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

// Records a hold that the lock call gave the calling thread.
LockResult noteHold(Mutex* pMutex, LockResult result)
{
    if (result == lockTaken || result == lockAbandoned) {
        uintptr_t me = callerToken();
        // An abandoned result must not count as a nested lock, even if the token matches: a new
        // thread can get the thread-local address of the dead holder. The depth then restarts at 1
        // rather than continuing the dead thread's count.
        if (pMutex->holder.load(std::memory_order_relaxed) == me && result == lockTaken)
            ++pMutex->depth;
        else {
            pMutex->holder.store(me, std::memory_order_relaxed);
            pMutex->depth = 1;
        }
    }
    return result;
}
}  // namespace

Mutex* mutexCreate(const char* name, int32_t* pError)
{
    *pError = 0;
    Mutex* pResult = new (std::nothrow) Mutex;
    if (pResult == nullptr) {
        *pError = ENOMEM;
        return nullptr;
    }
    if (name == nullptr || *name == 0) {
        int32_t rc = initMutex(&pResult->local, false);
        if (rc != 0) {
            delete pResult;
            *pError = rc;
            return nullptr;
        }
        pResult->pMutex = &pResult->local;
        return pResult;
    }

    std::lock_guard<std::mutex> guard(gNamedLock);
    pResult->name = sharedName(name);
    bool created = true;
    // O_EXCL lets exactly one caller become the creator, who sizes and initialises the block.
    // Everyone else gets EEXIST and opens the existing object.
    int fd = shm_open(pResult->name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(pResult->name.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0) {
        *pError = errno;
        delete pResult;
        return nullptr;
    }
    if (created && ftruncate(fd, sizeof(SharedBlock)) != 0) {
        *pError = errno;
        close(fd);
        shm_unlink(pResult->name.c_str());
        delete pResult;
        return nullptr;
    }
    // An opener can see the name before its creator has sized it.
    struct stat st;
    for (int tries = 0; !created && tries < 1000; ++tries) {
        if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(SharedBlock)))
            break;
        std::this_thread::yield();
    }
    void* pMap = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is kept before close, which could overwrite it. The mapping stays valid without the
    // descriptor.
    int32_t mapError = errno;
    close(fd);
    if (pMap == MAP_FAILED) {
        *pError = mapError;
        if (created)
            shm_unlink(pResult->name.c_str());
        delete pResult;
        return nullptr;
    }
    SharedBlock* pBlock = static_cast<SharedBlock*>(pMap);
    if (created) {
        int32_t rc = initMutex(&pBlock->mutex, true);
        if (rc != 0) {
            munmap(pMap, sizeof(SharedBlock));
            shm_unlink(pResult->name.c_str());
            delete pResult;
            *pError = rc;
            return nullptr;
        }
        // The user count is set before the release store to `ready`. An opener that sees ready as
        // 1 through its acquire load therefore also sees the finished mutex and a count it can add
        // to.
        pBlock->users.store(1);
        pBlock->ready.store(1, std::memory_order_release);
    } else {
        // Waits by yielding for the creator to finish, and gives up with ETIMEDOUT so that a
        // creator that died halfway cannot hang the opener. The user count has not been raised
        // yet, so nothing is taken back.
        for (int tries = 0; pBlock->ready.load(std::memory_order_acquire) == 0; ++tries) {
            if (tries > 100000) {
                munmap(pMap, sizeof(SharedBlock));
                delete pResult;
                *pError = ETIMEDOUT;
                return nullptr;
            }
            std::this_thread::yield();
        }
        pBlock->users.fetch_add(1);
    }
    pResult->pShared = pBlock;
    pResult->pMutex = &pBlock->mutex;
    return pResult;
}

// A negative timeout waits without limit. With 0 the deadline has passed by the time of the call,
// so a free mutex is taken and a held one gives lockTimedOut.
LockResult mutexLock(Mutex* pMutex, int32_t timeoutMs, int32_t* pError)
{
    if (pMutex == nullptr) {
        *pError = EINVAL;
        return lockFailed;
    }
    if (timeoutMs < 0)
        return noteHold(pMutex, lockResultOf(pMutex->pMutex, pthread_mutex_lock(pMutex->pMutex), pError));
#if defined(__SANITIZE_THREAD__)
    // This compiler's ThreadSanitizer does not intercept
    // pthread_mutex_clocklock, so it would take every timed hold for none and
    // report its release; the real-time form is intercepted. Sanitizer
    // builds only: a clock step there lengthens or shortens one wait.
    constexpr clockid_t kLockClock = CLOCK_REALTIME;
#else
    // The monotonic clock keeps a change of the system time from stretching or cutting the wait.
    constexpr clockid_t kLockClock = CLOCK_MONOTONIC;
#endif
    struct timespec until;
    clock_gettime(kLockClock, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // One carry is enough because both parts are below a second. With 2500 ms added to 10 s and
    // 700000000 ns, the sum is 12 s and 1200000000 ns, which becomes 13 s and 200000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
#if defined(__SANITIZE_THREAD__)
    return noteHold(pMutex, lockResultOf(pMutex->pMutex, pthread_mutex_timedlock(pMutex->pMutex, &until), pError));
#else
    return noteHold(pMutex,
                    lockResultOf(pMutex->pMutex, pthread_mutex_clocklock(pMutex->pMutex, kLockClock, &until), pError));
#endif
}

LockResult mutexTryLock(Mutex* pMutex, int32_t* pError)
{
    if (pMutex == nullptr) {
        *pError = EINVAL;
        return lockFailed;
    }
    return noteHold(pMutex, lockResultOf(pMutex->pMutex, pthread_mutex_trylock(pMutex->pMutex), pError));
}

int32_t mutexUnlock(Mutex* pMutex, int32_t* pError)
{
    if (pMutex == nullptr) {
        *pError = EINVAL;
        return -1;
    }
    // A relaxed load is enough: only the calling thread ever stores its own token, so it cannot
    // mistake another thread's hold for its own.
    if (pMutex->holder.load(std::memory_order_relaxed) != callerToken() || pMutex->depth == 0) {
        *pError = EPERM;
        return -1;
    }
    // The holder is cleared while the mutex is still held. Done after the unlock, the store could
    // wipe out the token of a thread that had just taken it.
    if (--pMutex->depth == 0)
        pMutex->holder.store(0, std::memory_order_relaxed);
    *pError = pthread_mutex_unlock(pMutex->pMutex);
    return *pError == 0 ? 0 : -1;
}

int32_t mutexDestroy(Mutex* pMutex, int32_t* pError)
{
    *pError = 0;
    if (pMutex == nullptr) {
        *pError = EINVAL;
        return -1;
    }
    if (pMutex->pShared == nullptr) {
        *pError = pthread_mutex_destroy(&pMutex->local);
        // If the pthread mutex refuses to be destroyed, the handle is kept and remains valid for
        // the caller.
        if (*pError != 0)
            return -1;
        delete pMutex;
        return 0;
    }
    std::lock_guard<std::mutex> guard(gNamedLock);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last handle.
    // Earlier closers only unmap their own view and leave the mutex and its name in place.
    if (pMutex->pShared->users.fetch_sub(1) == 1) {
        pthread_mutex_destroy(&pMutex->pShared->mutex);
        shm_unlink(pMutex->name.c_str());
    }
    munmap(pMutex->pShared, sizeof(SharedBlock));
    delete pMutex;
    return 0;
}

// ---- Threads ---------------------------------------------------------------

struct Thread {
    // One reference belongs to each handle given out, and one more to a thread started here for as
    // long as it runs. Whoever drops the last one deletes the object.
    std::atomic<int32_t> references{1};
    std::atomic<bool> running{true};
    bool ours = false;  // started by threadStart
    uint32_t id = 0;
};

namespace {
std::mutex gThreadLock;
std::map<uint32_t, Thread*> gThreads;  // our running threads, guarded by gThreadLock
// Identifiers of our threads that have ended, newest last, guarded by
// gThreadLock: such a thread can still be on its way out of the system
// when it is asked about, so its identifier alone does not say it is gone.
std::vector<uint32_t> gEnded;
// Bounds the memory and the linear search; beyond 1024 entries the oldest identifier is forgotten.
constexpr size_t kEndedKept = 1024;
thread_local Thread* tlSelf = nullptr;

bool endedOurs(uint32_t threadId)
{
    for (uint32_t id : gEnded)
        if (id == threadId)
            return true;
    return false;
}

// Accepts null. The caller must not use the pointer afterwards, since this may have been the last
// reference.
void release(Thread* pThread)
{
    if (pThread != nullptr && pThread->references.fetch_sub(1) == 1)
        delete pThread;
}

uint32_t systemThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

bool taskExists(uint32_t threadId)
{
    std::string path = "/proc/self/task/" + std::to_string(threadId);
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Lives on the stack of threadStart, which waits until `started` is set. The new thread must copy
// what it needs before that and not touch the block afterwards.
struct StartBlock {
    ThreadRoutine pRoutine;
    void* pArgument;
    Thread* pThread;
    std::mutex lock;
    std::condition_variable idKnown;
    bool started = false;
};

// Marks the thread ended however it leaves (return or threadExit's unwind).
struct EndMark {
    Thread* pThread;
    ~EndMark()
    {
        {
            std::lock_guard<std::mutex> guard(gThreadLock);
            // The map entry goes before the thread's own reference is released. threadOpen adds
            // its reference under the same lock, so it can never find an object that has already
            // been deleted.
            gThreads.erase(pThread->id);
            if (gEnded.size() >= kEndedKept)
                gEnded.erase(gEnded.begin());
            gEnded.push_back(pThread->id);
        }
        pThread->running.store(false);
        release(pThread);
    }
};

void* trampoline(void* pRaw)
{
    StartBlock* pStart = static_cast<StartBlock*>(pRaw);
    Thread* pThread = pStart->pThread;
    ThreadRoutine pRoutine = pStart->pRoutine;
    void* pArgument = pStart->pArgument;
    pThread->id = systemThreadId();
    {
        std::lock_guard<std::mutex> guard(gThreadLock);
        gThreads[pThread->id] = pThread;
        // The kernel reuses thread identifiers. Without this removal, an old entry with the same
        // number would make this thread look ended once it had left the map.
        for (auto it = gEnded.begin(); it != gEnded.end(); ++it)
            if (*it == pThread->id) {
                gEnded.erase(it);
                break;
            }
    }
    tlSelf = pThread;
    {
        std::lock_guard<std::mutex> guard(pStart->lock);
        pStart->started = true;
        // Notifying while the lock is held keeps the starter from waking, returning and destroying
        // the condition variable in the middle of this call.
        pStart->idKnown.notify_one();
    }
    // pStart belongs to the starter from here on.
    EndMark mark{pThread};
    pRoutine(pArgument);
    return nullptr;
}
}  // namespace

// Returns only once the new thread has recorded its identifier, so both outputs are complete on
// success. On failure neither is written. The caller gives the handle back with threadClose, which
// does not stop the thread.
int32_t threadStart(ThreadRoutine pRoutine, void* pArgument, uint64_t stackSize, Thread** ppHandle, uint32_t* pThreadId)
{
    Thread* pThread = new (std::nothrow) Thread;
    if (pThread == nullptr)
        return ENOMEM;
    pThread->ours = true;
    // Set before pthread_create, because the thread may run to its end and drop its reference
    // before this function continues.
    pThread->references.store(2);  // the thread's own and the caller's handle
    StartBlock start{pRoutine, pArgument, pThread, {}, {}, false};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // No thread is ever joined: its end is seen through `running`, and the system frees its stack
    // by itself.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        // pthread_attr_setstacksize refuses values below PTHREAD_STACK_MIN, so smaller requests
        // are raised to it. A size of 0 keeps the default stack.
        size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stackSize < minimum ? minimum : static_cast<size_t>(stackSize);
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t thread;
    int32_t rc = pthread_create(&thread, &attr, trampoline, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete pThread;
        return rc;
    }
    std::unique_lock<std::mutex> guard(start.lock);
    // The predicate covers both a thread that set `started` before this wait began and a spurious
    // wakeup.
    start.idKnown.wait(guard, [&start] { return start.started; });
    *ppHandle = pThread;
    *pThreadId = pThread->id;
    return 0;
}

// A thread started here gets another reference to its one shared object. Any other thread, such as
// the main one, gets a new object on each call. Both kinds are returned through threadClose.
Thread* threadSelf()
{
    if (tlSelf != nullptr) {
        tlSelf->references.fetch_add(1);
        return tlSelf;
    }
    Thread* pThread = new Thread;
    pThread->id = systemThreadId();
    return pThread;
}

Thread* threadOpen(uint32_t threadId)
{
    {
        std::lock_guard<std::mutex> guard(gThreadLock);
        auto it = gThreads.find(threadId);
        if (it != gThreads.end()) {
            it->second->references.fetch_add(1);
            return it->second;
        }
        // Checked after the map and before /proc, where a thread that has just ended may still be
        // listed.
        if (endedOurs(threadId))
            return nullptr;
    }
    if (threadId == 0 || !taskExists(threadId))
        return nullptr;
    Thread* pThread = new Thread;
    pThread->id = threadId;
    return pThread;
}

void threadClose(Thread* pHandle)
{
    release(pHandle);
}

// Threads started here answer from their own flag, which is cleared when the routine is left. For
// others the kernel's task list is asked on each call, and it covers this process only.
bool threadIsRunning(Thread* pHandle)
{
    if (pHandle == nullptr)
        return false;
    if (pHandle->ours)
        return pHandle->running.load();
    return taskExists(pHandle->id);
}

uint32_t threadIdOf(Thread* pHandle)
{
    return pHandle == nullptr ? 0 : pHandle->id;
}

// pthread_exit unwinds the stack, which runs the EndMark in trampoline, so the thread is still
// taken off the map and its reference released.
void threadExit(uint32_t exitCode)
{
    pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(exitCode)));
}

uint32_t currentThreadId()
{
    return systemThreadId();
}

uint32_t mainThreadId()
{
    // The main thread's identifier is the process number.
    return static_cast<uint32_t>(getpid());
}

// On Linux, setpriority with PRIO_PROCESS accepts a thread identifier and changes that thread
// alone; 0 means the calling thread.
int32_t setThreadNice(uint32_t threadId, int32_t nice)
{
    return setpriority(PRIO_PROCESS, threadId, nice) == 0 ? 0 : errno;
}

int32_t setProcessNice(int32_t nice)
{
    // Nice values are per thread here; the process's priority is that of all
    // of its threads.
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr)
        return errno;
    int32_t result = 0;
    while (struct dirent* pEntry = readdir(pDir)) {
        // Skips "." and "..", leaving the entries named after thread identifiers.
        if (pEntry->d_name[0] < '0' || pEntry->d_name[0] > '9')
            continue;
        // A failure does not stop the walk: the remaining threads are still changed, and the first
        // error is the one returned.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(std::strtoul(pEntry->d_name, nullptr, 10)), nice) != 0 &&
            result == 0)
            result = errno;
    }
    closedir(pDir);
    return result;
}

// ---- Console events --------------------------------------------------------

namespace {
int gEventPipe[2] = {-1, -1};
std::atomic<ConsoleCallback> gConsoleCallback{nullptr};

// Does only what is allowed inside a signal handler: it writes one byte to the pipe and leaves
// locks, memory and the callback to the watcher thread. errno is restored because the interrupted
// code may be about to read it.
void onSignal(int signal)
{
    int saved = errno;
    char event = 0;
    switch (signal) {
    case SIGINT:
        event = eventCtrlC;
        break;
    case SIGQUIT:
        event = eventCtrlBreak;
        break;
    case SIGHUP:
        event = eventClose;
        break;
    default:
        event = eventShutdown;
        break;
    }
    ssize_t ignored = write(gEventPipe[1], &event, 1);
    (void)ignored;
    errno = saved;
}

// Blocks in read until a handler writes, then runs the callback on this ordinary thread, where it
// may lock and allocate. Callbacks run one after another, and an event that meets a null callback
// is dropped.
void* watchEvents(void*)
{
    for (;;) {
        char event;
        ssize_t got = read(gEventPipe[0], &event, 1);
        if (got == 1) {
            ConsoleCallback pCallback = gConsoleCallback.load();
            if (pCallback != nullptr)
                pCallback(event);
        } else if (got < 0 && errno != EINTR)
            return nullptr;
    }
}
}  // namespace

int32_t installConsoleEvents(ConsoleCallback pCallback)
{
    static std::mutex installLock;
    std::lock_guard<std::mutex> guard(installLock);
    gConsoleCallback.store(pCallback);
    // Later calls only exchange the callback; the pipe, the watcher and the handlers are set up
    // once.
    if (gEventPipe[0] >= 0)
        return 0;
    if (pipe2(gEventPipe, O_CLOEXEC) != 0)
        return errno;
    pthread_t watcher;
    int32_t rc = pthread_create(&watcher, nullptr, watchEvents, nullptr);
    if (rc != 0)
        return rc;
    pthread_detach(watcher);
    // The handlers come last, so that the pipe and its reader exist before the first signal can
    // arrive. SA_RESTART lets system calls that support it resume after the handler instead of
    // failing with EINTR.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        if (sigaction(signal, &action, nullptr) != 0)
            return errno;
    return 0;
}

// One terminal among the three streams is enough, so redirecting the output alone does not make
// this false.
bool hasConsole()
{
    return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
}

// _exit skips atexit handlers, static destructors and the flushing of stdio buffers; anything that
// must be written has to be flushed before.
void exitProcessNow(int32_t code)
{
    _exit(code);
}

// ---- Files and directories -------------------------------------------------

std::FILE* openFile(const char* path, const char* mode, bool exclusive)
{
    if (path == nullptr || mode == nullptr || *path == 0) {
        errno = EINVAL;
        return nullptr;
    }
    bool plus = std::strchr(mode, '+') != nullptr;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in the
    // directories before it are still followed.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    char fdMode[4] = {0, 0, 0, 0};
    switch (mode[0]) {
    case 'r':
        flags |= plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // For mode "w", an existing file then fails with EEXIST and is not truncated.
    if (exclusive)
        flags |= O_CREAT | O_EXCL;
    // Only the first letter and a '+' are carried over, so "rb+" becomes "r+". Truncation and
    // creation were already settled by the open flags, since fdopen does neither.
    fdMode[0] = mode[0];
    if (plus)
        fdMode[1] = '+';
    int fd = open(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* pFile = fdopen(fd, fdMode);
    if (pFile == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return pFile;
}

std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix, const std::string& suffix,
                            std::string* pName)
{
    // The parts are joined as they are, so the directory must bring its own trailing slash:
    // "/tmp/", "a" and ".txt" give "/tmp/aXXXXXX.txt". The suffix length, 4 here, tells mkostemps
    // where the six characters to replace end.
    std::string pattern = directory + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* pFile = fdopen(fd, "w+");
    if (pFile == nullptr) {
        int saved = errno;
        close(fd);
        unlink(buffer.data());
        errno = saved;
        return nullptr;
    }
    *pName = buffer.data();
    return pFile;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool fileExists(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0;
}

bool isDirectory(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t makeDirectory(const char* path)
{
    // Creating first and looking afterwards lets two callers racing for the same directory both
    // succeed. Anything other than a directory at the path still gives EEXIST.
    if (mkdir(path, 0700) == 0)
        return 0;
    int32_t error = errno;
    if (error == EEXIST && isDirectory(path))
        return 0;
    return error;
}

// The two sizes can differ widely: st_blocks counts units of 512 bytes, so a sparse file of
// 1048576 bytes with 8 blocks occupies only 4096.
int32_t fileSizes(const char* path, uint64_t* pSize, uint64_t* pAllocated)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno;
    *pSize = static_cast<uint64_t>(st.st_size);
    *pAllocated = static_cast<uint64_t>(st.st_blocks) * 512u;
    return 0;
}

int32_t syncFile(std::FILE* pFile)
{
    // fsync sees only what the kernel has, so the stream's own buffer must be written out first.
    if (std::fflush(pFile) != 0)
        return errno;
    return fsync(fileno(pFile)) == 0 ? 0 : errno;
}

// Never waits: when another open file holds the lock, it returns EWOULDBLOCK at once. lockStream
// is the waiting form.
int32_t lockDescriptor(int32_t descriptor, bool lock)
{
    if (descriptor < 0)
        return EBADF;
    return flock(descriptor, lock ? (LOCK_EX | LOCK_NB) : LOCK_UN) == 0 ? 0 : errno;
}

int32_t lockStream(std::FILE* pFile, bool lock)
{
    if (pFile == nullptr)
        return EBADF;
    int descriptor = fileno(pFile);
    // A signal can interrupt the wait for the lock, in which case it is simply taken up again.
    while (flock(descriptor, lock ? LOCK_EX : LOCK_UN) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

std::FILE* openRegularFile(const char* path, bool* pNotRegular)
{
    if (pNotRegular != nullptr)
        *pNotRegular = false;
    if (path == nullptr || *path == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the descriptor, so the path cannot be switched to another file between check and use.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        // An empty path also gives EINVAL; this flag lets the caller tell the two cases apart.
        if (pNotRegular != nullptr)
            *pNotRegular = true;
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* pFile = fdopen(fd, "r");
    if (pFile == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return pFile;
}

// Copies the file into a memory stream and closes the original. Whenever the copy is not possible,
// the caller gets the ordinary file stream instead, so null means only that the open failed. A
// memory stream has no descriptor, so callers must not count on fileno.
std::FILE* openRegularFileInMemory(const char* path, bool* pNotRegular, size_t limit)
{
    std::FILE* pFile = openRegularFile(path, pNotRegular);
    if (pFile == nullptr)
        return nullptr;
    struct stat st = {};
    // Files that report no size, as many under /proc do, and files above the limit are left to the
    // ordinary stream.
    if (fstat(fileno(pFile), &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > limit)
        return pFile;
    const size_t size = static_cast<size_t>(st.st_size);
    // A buffer of the stream's own, of the file's size, filled and rewound.
    std::FILE* pMemory = fmemopen(nullptr, size, "w+");
    if (pMemory == nullptr)
        return pFile;
    char chunk[65536];
    size_t got = 0;
    while (got < size) {
        // pread leaves the file position at 0, so a fallback to pFile still reads from the start.
        // For 100000 bytes the pieces are 65536 and 34464.
        const ssize_t n = pread(fileno(pFile), chunk, std::min(sizeof chunk, size - got), static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 here means the file became shorter after its size was taken; the partial
        // copy is thrown away.
        if (n <= 0 || std::fwrite(chunk, 1, static_cast<size_t>(n), pMemory) != static_cast<size_t>(n)) {
            std::fclose(pMemory);
            return pFile;
        }
        got += static_cast<size_t>(n);
    }
    if (std::fseek(pMemory, 0, SEEK_SET) != 0) {
        std::fclose(pMemory);
        return pFile;
    }
    std::fclose(pFile);
    return pMemory;
}

int32_t moveFile(const char* from, const char* to)
{
    if (rename(from, to) == 0)
        return 0;
    // rename cannot cross file systems and says so with EXDEV. Only then is the content copied;
    // every other error is returned as it is.
    if (errno != EXDEV)
        return errno;
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat st;
    fstat(in, &st);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
    if (out < 0) {
        int32_t error = errno;
        close(in);
        return error;
    }
    char buffer[65536];
    int32_t error = 0;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // write may accept fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += put;
        }
        if (error != 0)
            break;
    }
    // The copy is synced before the source is removed, so a crash in between cannot lose both.
    // close is checked too, because some file systems report write errors only there.
    if (error == 0 && fsync(out) != 0)
        error = errno;
    close(in);
    if (close(out) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(to);
        return error;
    }
    // If the source cannot be removed, the error is returned although the finished copy stays at
    // the target.
    return unlink(from) == 0 ? 0 : errno;
}

int32_t fileMode(const char* path, uint32_t* pMode)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno;
    *pMode = st.st_mode & 07777;
    return 0;
}

int32_t setFileMode(const char* path, uint32_t mode)
{
    return chmod(path, mode) == 0 ? 0 : errno;
}

// ---- Identity, environment, locale -----------------------------------------

uint32_t processId()
{
    return static_cast<uint32_t>(getpid());
}

std::string hostName()
{
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0)
        return std::string();
    // POSIX leaves open whether a truncated name is terminated, so the last byte is set here.
    name[HOST_NAME_MAX] = 0;
    return name;
}

std::string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return std::string();
    return buffer.data();
}

std::string environmentValue(const char* name)
{
    // Under the one environment lock of the process, which the class
    // library's setenv holds too.
    std::string value;
    korvane::platform::getVariable(name, value);
    return value;
}

std::string userLocaleName()
{
    // Follows the usual precedence of the locale variables. An empty value counts as unset: with
    // LC_ALL empty, LC_MESSAGES unset and LANG=de_DE.UTF-8, the last one is returned.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environmentValue(variable);
        if (!value.empty())
            return value;
    }
    return "C";
}

}  // namespace pslayer
