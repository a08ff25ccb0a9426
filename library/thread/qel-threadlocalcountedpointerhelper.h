#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADLOCALCOUNTEDPOINTERHELPER_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADLOCALCOUNTEDPOINTERHELPER_H

#include <cstdint>

// Base of every thread-local counted pointer: the hooks that QEL_Thread drives
// at each library thread's start and end, and the process-wide registry that
// the three class-wide walks visit.
//
// Threading contract: the registry is guarded by its own mutex, held for the
// whole of each walk; each hook takes its object's own mutex inside it, so the
// registry mutex always comes first. No counted pointer may be made or
// destroyed from inside a hook.
class QEL_ThreadLocalCountedPointerHelper {
public:
    explicit QEL_ThreadLocalCountedPointerHelper(int32_t mode);
    virtual ~QEL_ThreadLocalCountedPointerHelper();
    QEL_ThreadLocalCountedPointerHelper(const QEL_ThreadLocalCountedPointerHelper&) = delete;
    QEL_ThreadLocalCountedPointerHelper& operator=(const QEL_ThreadLocalCountedPointerHelper&) = delete;

    // In the creating thread, before a library thread starts.
    virtual void onThreadStart() = 0;
    // In the creating thread, when that start failed.
    virtual void onThreadStartFailed() = 0;
    // In an ending library thread.
    virtual void onThreadEnd() = 0;

    static void prepareThreadStart();
    static void cancelThreadStart();
    static void finishThread();

protected:
    int32_t getMode() const { return mMode; }
    // Takes the object out of the registry. A subclass calls it first in its
    // destructor, so that no walk reaches it while its members are destroyed.
    void unregister();
    // QEL_IllegalStateException VQM9211E naming the mode.
    [[noreturn]] static void raiseBadMode(int32_t mode, int32_t line);

private:
    int32_t mMode;
};

#endif
