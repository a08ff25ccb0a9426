#ifndef KORVANE_CLIENTLIB_WINNT_PSTHREAD_H
#define KORVANE_CLIENTLIB_WINNT_PSTHREAD_H

#include <cstdint>

#include "platform/korvane-pslayer.h"

// Console events, security set-up, mutexes, conditions and threads of the
// storage-client library, over platform/korvane-pslayer. Results: 0 success,
// -1 a failed synchronisation call, 932 mutex busy, 964 time-out, 109 no
// descriptor, else a system error number. Every function may be called from
// any thread.

// Codes of the layer.
enum {
    PS_RC_OK = 0,
    PS_RC_FAILED = -1,
    PS_RC_NO_DESCRIPTOR = 109,
    PS_RC_MUTEX_BUSY = 932,
    PS_RC_TIMEOUT = 964,
};

// The home platform's console event numbers.
enum {
    PS_CTRL_C_EVENT = 0,
    PS_CTRL_BREAK_EVENT = 1,
    PS_CTRL_CLOSE_EVENT = 2,
    PS_CTRL_LOGOFF_EVENT = 5,
    PS_CTRL_SHUTDOWN_EVENT = 6,
};

// A recursive mutex that notices an owner that ended holding it; named ones
// are shared between processes (owner-only access).
struct psMutex_t {
    pslayer::Mutex* handle;
    uint32_t reserved[4];
};

// An auto-reset event: a signal releases one waiter, and a signal with no
// waiter stays until the next wait.
struct psCondEvent;
struct psCond_t {
    psCondEvent* event;
};

using psThreadHandle = pslayer::Thread*;
using psThreadRoutine = uint32_t (*)(void* argument);

// Input of psThreadCreate: where the new thread's identifier and handle go.
struct psThreadDesc {
    uint32_t* threadId;
    psThreadRoutine startRoutine;
    psThreadHandle* threadHandle;
    void* argument;
    uint64_t stackSize;  // 0: default
};

// Security set-up. An identifier names a group or account; the access list
// holds one entry per identifier with its access mask. On this platform the
// descriptor decides the file mode of a named mutex's backing object: it is
// readable and writable by its owner only.
struct psSid {
    uint8_t authority[6];
    uint8_t subAuthorityCount;
    uint32_t subAuthority[2];
};
struct psSecurityDescriptor {
    uint32_t revision;
    psSid* owner;
    uint8_t* dacl;  // the set-up record's access list
    uint32_t fileMode;
};
struct psSecuritySetup {
    uint8_t* acl;  // 1,024 bytes, owned
    psSid* adminGroup;
    psSid* localSystem;
};
// Frees the list and identifiers of a set-up record.
void psFreeSecuritySetup(psSecuritySetup* setup);

// Console events and shutdown.
int32_t ConsoleEventHandler(uint32_t eventType);  // answers 1 (handled)
int32_t psInstallConsoleHandler(int32_t* out);
void psSignalHandler(int32_t signal);
int32_t psWaitForShutdown();
void psSignalShutdown();

int32_t initializeSecurityDescriptor(psSecurityDescriptor* descriptor, psSid** adminGroupOut, psSid** systemOut,
                                     psSecuritySetup* security, uint32_t accessMask);

int32_t psMutexInit(psMutex_t* mutex, void* ignored, const char* name);
int32_t psMutexDestroy(psMutex_t* mutex);
int32_t psMutexLock(psMutex_t* mutex, uint32_t count);
int32_t psMutexTryLock(psMutex_t* mutex);
int32_t psMutexUnlock(psMutex_t* mutex);

int32_t psCondInit(psCond_t* condition);
int32_t psCondDestroy(psCond_t* condition);
int32_t psCondSignal(psCond_t* condition);
int32_t psCondWait(psCond_t* condition, psMutex_t* mutex);
int32_t psCondTimedWait(psCond_t* condition, psMutex_t* mutex, uint32_t milliseconds);

int32_t psThreadCreate(psThreadDesc* descriptor);
int32_t psThreadStart(psThreadDesc* descriptor, const char* name);
[[noreturn]] void psThreadExit(uint32_t exitCode, psThreadHandle handle);
int32_t psThreadKill(uint32_t threadId, psThreadHandle handle);
int32_t psThreadIsAlive(uint32_t threadId, psThreadHandle handle);
int32_t psThreadIsMain();
uint32_t psGetMainThreadId();
uint32_t psThreadId();
int32_t psThreadIdEquals(uint32_t a, uint32_t b);
int32_t psThreadSelfHandle(psThreadHandle* out);
// Releases a handle from psThreadCreate or psThreadSelfHandle.
void psThreadCloseHandle(psThreadHandle handle);
void psSleep(uint32_t milliseconds);
void psYield();

// Priority classes and thread priorities of the home platform.
enum {
    PS_IDLE_PRIORITY_CLASS = 0x40,
    PS_BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
    PS_NORMAL_PRIORITY_CLASS = 0x20,
    PS_ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
    PS_HIGH_PRIORITY_CLASS = 0x80,
    PS_REALTIME_PRIORITY_CLASS = 0x100,
};
enum {
    PS_THREAD_PRIORITY_IDLE = -15,
    PS_THREAD_PRIORITY_LOWEST = -2,
    PS_THREAD_PRIORITY_BELOW_NORMAL = -1,
    PS_THREAD_PRIORITY_NORMAL = 0,
    PS_THREAD_PRIORITY_ABOVE_NORMAL = 1,
    PS_THREAD_PRIORITY_HIGHEST = 2,
    PS_THREAD_PRIORITY_TIME_CRITICAL = 15,
};
bool psSetProcessPriority(uint32_t priorityClass);
bool psSetThreadPriority(psThreadHandle handle, int32_t priority);

void psNoop();
int32_t psNoThreadData(void** out);

#endif
