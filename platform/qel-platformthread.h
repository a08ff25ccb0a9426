#ifndef KORVANE_PLATFORM_QEL_PLATFORMTHREAD_H
#define KORVANE_PLATFORM_QEL_PLATFORMTHREAD_H

#include <cstdint>

// Thread start, exit wait and thread-local slots over pthreads, in the shape
// the thread library expects: a thread is named by a pointer-sized handle that
// stays valid until its exit has been waited for, and a slot by a 32-bit index.
// Every function may be called from any thread.
class QEL_PlatformThread {
public:
    using Handle = std::uintptr_t;
    using Procedure = void (*)(void* pArgument);

    // Starts a thread running pProcedure(pArgument) with the default stack size.
    // Returns 0 and stores the handle, or returns the error number and stores 0.
    static int32_t start(Procedure pProcedure, void* pArgument, Handle* pHandle);

    // The calling thread's own handle; equal to what start stored for it.
    static Handle self();

    // Numeric id of the calling thread, for trace lines.
    static uint64_t selfId();

    // Waits until the thread has exited and releases its handle. A handle may be
    // waited for once; returns 0 or the error number.
    static int32_t waitForExitAndClose(Handle handle);

    // Thread-local slots. allocateSlot returns false when the system has no free
    // slot. A slot reads as null in every thread until that thread sets it.
    static bool allocateSlot(uint32_t* pIndex);
    static void freeSlot(uint32_t index);
    static void* getSlotValue(uint32_t index);
    static void setSlotValue(uint32_t index, void* pValue);

    QEL_PlatformThread() = delete;
};

#endif
