#ifndef KORVANE_PLATFORM_KORVANE_PSLAYER_H
#define KORVANE_PLATFORM_KORVANE_PSLAYER_H

#include <cstdint>
#include <cstdio>
#include <string>

// Operating-system services of the storage-client support library (clientlib):
// its mutexes, threads, console events, files, directories, identity and
// locale, each in the shape the library's own platform layer expects. Every
// function may be called from any thread unless its comment says otherwise.
namespace pslayer {

// ---- Mutexes -------------------------------------------------------------
// A recursive mutex that notices when its owner ended while holding it
// ("abandoned"), as the library's home platform reports it. A named mutex is
// shared by every process that opens the same name (owner-only access); an
// unnamed one is private to the process.
struct Mutex;

enum LockResult : int32_t {
    lockTaken = 0,
    lockAbandoned = 1,  // taken, but the previous owner ended holding it
    lockTimedOut = 2,   // or, for tryLock, held by another thread
    lockFailed = -1,
};

// Returns null and sets *pError (the error number) when it cannot be made.
Mutex* mutexCreate(const char* name, int32_t* pError);
// timeoutMs < 0 waits without limit.
LockResult mutexLock(Mutex* pMutex, int32_t timeoutMs, int32_t* pError);
LockResult mutexTryLock(Mutex* pMutex, int32_t* pError);
// Releases one level of the calling thread's hold; fails when it holds none.
int32_t mutexUnlock(Mutex* pMutex, int32_t* pError);
int32_t mutexDestroy(Mutex* pMutex, int32_t* pError);

// ---- Threads ---------------------------------------------------------------
using ThreadRoutine = uint32_t (*)(void* pArgument);

struct Thread;  // shared between the running thread and the handles on it

// Starts pRoutine(pArgument) on a new detached thread (stackSize 0: default).
// Returns 0 and the new thread's handle and identifier, or the error number.
int32_t threadStart(ThreadRoutine pRoutine, void* pArgument, uint64_t stackSize, Thread** ppHandle,
                    uint32_t* pThreadId);
// A new handle on the calling thread (threads not started here get one too).
Thread* threadSelf();
// A new handle on the thread with this identifier, null when no such thread.
Thread* threadOpen(uint32_t threadId);
void threadClose(Thread* pHandle);
bool threadIsRunning(Thread* pHandle);
uint32_t threadIdOf(Thread* pHandle);
// Ends the calling thread with the exit code; stack objects are unwound.
[[noreturn]] void threadExit(uint32_t exitCode);
uint32_t currentThreadId();
uint32_t mainThreadId();
// Scheduling priority of a thread (or of the process) as a nice value.
int32_t setThreadNice(uint32_t threadId, int32_t nice);
int32_t setProcessNice(int32_t nice);

// ---- Console events --------------------------------------------------------
// Event numbers follow the home platform's console events.
enum ConsoleEvent : int32_t {
    eventCtrlC = 0,      // SIGINT
    eventCtrlBreak = 1,  // SIGQUIT
    eventClose = 2,      // SIGHUP
    eventLogoff = 5,
    eventShutdown = 6,  // SIGTERM
};
using ConsoleCallback = void (*)(int32_t event);
// Routes the console signals to pCallback, called on a watcher thread of its
// own (never inside the signal handler). Returns 0 or the error number.
int32_t installConsoleEvents(ConsoleCallback pCallback);
bool hasConsole();
[[noreturn]] void exitProcessNow(int32_t code);

// ---- Files and directories -------------------------------------------------
// fopen-style modes ("r", "w", "a", "r+", "w+", "a+", with "b" ignored). Files
// are created with mode 0600, never through a symbolic link; exclusive fails
// when the file exists. Returns null and sets errno on failure.
std::FILE* openFile(const char* path, const char* mode, bool exclusive = false);
// Creates a new file in directory (which ends with '/' or is empty for the
// current one) named prefix + unique part + suffix, exclusively, 0600, opened
// for reading and writing. Returns null and sets errno on failure.
std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix, const std::string& suffix,
                            std::string* pName);
bool fileExists(const char* path);
bool isDirectory(const char* path);
// Creates one directory (mode 0700); an existing directory counts as success.
int32_t makeDirectory(const char* path);
// Size in bytes and the bytes the file occupies on disk; 0 or the error number.
int32_t fileSizes(const char* path, uint64_t* pSize, uint64_t* pAllocated);
int32_t syncFile(std::FILE* pFile);
// Takes or drops an exclusive advisory lock on an open descriptor without
// waiting: 0 or the error number (EBADF for an invalid descriptor).
int32_t lockDescriptor(int32_t descriptor, bool lock);
// Waits for (lock) or releases the exclusive advisory lock of the file under
// an open stream, which every process that opens the same file shares: 0 or
// the error number.
int32_t lockStream(std::FILE* pFile, bool lock);
// Opens a file for binary reading only when it is a regular file, without
// waiting: a FIFO without a writer would block a plain open. Anything else (a
// directory, FIFO, socket or device) gives null with *pNotRegular set and
// errno EINVAL; other failures give null with errno set.
std::FILE* openRegularFile(const char* path, bool* pNotRegular);
// The same, and the file's bytes read whole at once into a stream over
// memory (freed with the stream), so that its reader's seeks and reads make
// no system calls; a file that is empty or larger than the limit, or that
// cannot be read whole, stays the stream over the file.
std::FILE* openRegularFileInMemory(const char* path, bool* pNotRegular, size_t limit);
// Renames, or copies and removes when the two lie on different file systems;
// the copy is synced before the source goes. 0 or the error number.
int32_t moveFile(const char* from, const char* to);
// Mode bits of a file, to carry them over when a file is replaced.
int32_t fileMode(const char* path, uint32_t* pMode);
int32_t setFileMode(const char* path, uint32_t mode);

// ---- Identity, environment, locale -----------------------------------------
uint32_t processId();
std::string hostName();
std::string currentDirectory();
// Value of an environment variable; empty when unset.
std::string environmentValue(const char* name);
// The locale name that the user's environment asks for ("de_DE.UTF-8"; "C"
// when none is set), for language choices.
std::string userLocaleName();

}  // namespace pslayer

#endif
