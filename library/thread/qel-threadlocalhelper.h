#ifndef KORVANE_LIBRARY_THREAD_QEL_THREADLOCALHELPER_H
#define KORVANE_LIBRARY_THREAD_QEL_THREADLOCALHELPER_H

#include <cstdint>
#include <unordered_map>

// Owner of one thread-local slot. A slot made in inheritable mode is copied
// into every library thread at its start: the new thread begins with the value
// its creator had (QEL_Thread captures before the start and installs in the new
// thread). Threads that the library did not start inherit nothing.
//
// Threading contract: slot values are per thread and need no lock. The
// process-wide inheritance registry is guarded by its own mutex, held for the
// whole of registration, capture and install.
class QEL_ThreadLocalHelper {
public:
    static constexpr int32_t MODE_PRIVATE = 0;
    static constexpr int32_t MODE_INHERITABLE = 1;

    // Slot values of one thread, keyed by slot index.
    using CapturedValues = std::unordered_map<uint32_t, void*>;

    // Raises QEL_InstantiationException when no slot is free and
    // QEL_IllegalStateException for a mode other than the two above.
    explicit QEL_ThreadLocalHelper(int32_t mode);
    ~QEL_ThreadLocalHelper();
    QEL_ThreadLocalHelper(const QEL_ThreadLocalHelper&) = delete;
    QEL_ThreadLocalHelper& operator=(const QEL_ThreadLocalHelper&) = delete;

    uint32_t getIndex() const { return mIndex; }
    void* getValue() const;
    void setValue(void* pValue) const;

    // The calling thread's values of every inheritable slot; owned by the caller.
    static CapturedValues* captureInheritedValues();
    // Sets the calling thread's inheritable slots from the capture and frees it;
    // rpValues is cleared. Slots registered after the capture stay unset.
    static void installInheritedValues(CapturedValues*& rpValues);
    static void discardInheritedValues(CapturedValues* pValues);
    static void unregisterInheritable(uint32_t index);
    // Sets every slot of the calling thread to unset, as on a thread that has
    // just started: what a parked thread does before it carries the next
    // library thread.
    static void clearCallingThreadValues();

    // Raises QEL_NullPointerException for a dereferenced unset value.
    [[noreturn]] static void raiseNullValue(int32_t line);

private:
    uint32_t mIndex;
};

#endif
