#ifndef KORVANE_LIBRARY_THREAD_QEL_STACKTRACEMARK_H
#define KORVANE_LIBRARY_THREAD_QEL_STACKTRACEMARK_H

#include "library/base/qel-cstring.h"
#include "library/thread/qel-threadlocal.h"

#include <cstdint>

// Scoped trace marker: writes ENTRY and EXIT trace lines when its mask is
// enabled and, in any case, keeps the calling thread's mark stack, from which
// the call-stack text of exceptions and reports is made.
//
//     QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
//
// Threading: a thread's levels and slots are written only by that thread. A
// thread that the watchdog follows (DEADLOCK_MIN on when its mark stack began)
// changes its levels (every field, the mTop flags that leaveUnwind restores
// included) and its current level holding traceLock, because another
// thread's check reads them under that lock; the watch ring is only touched
// holding traceLock.
// Marks must nest strictly per thread, and enterUnwind/leaveUnwind pair up in
// one scope.
class QEL_StackTraceMark {
public:
    struct Level {
        const char* mFile = nullptr;  // not owned; callers pass texts that live for the process
        int32_t mLine = 0;
        bool mTop = false;             // made by the thread's latest push
        bool mActive = false;          // entered and not yet left
        Level* mUp = nullptr;          // next deeper level, kept for reuse
        Level* mDown = nullptr;        // enclosing level
        QEL_CString* mText = nullptr;  // owned
    };

    // One record per thread followed by the watchdog; linked in a ring.
    struct ThreadWatch {
        int64_t mLastProgress = 0;  // seconds
        ThreadWatch* mNext = nullptr;
        ThreadWatch* mPrev = nullptr;
        Level* mBottom = nullptr;
        uint32_t mThreadId = 0;
    };

    // Receiver of a call stack, deepest level first.
    class Dump {
    public:
        virtual void entry(const char* pFile, int32_t line, const char* pText, bool active) = 0;
        virtual void none() = 0;
        virtual ~Dump() = default;
    };

    // Collects the call-stack text.
    class DumpImpl : public Dump {
    public:
        void entry(const char* pFile, int32_t line, const char* pText, bool active) override;
        void none() override;
        const QEL_CString& getText() const { return mText; }

    private:
        QEL_CString mText;
    };

    // Makes the three per-thread slots and enables call stacks; called first
    // thing in every program, before any mark.
    static void initialize();
    // Disables call stacks and frees the slots; for the end of a process when
    // no thread makes marks any more.
    static void release();

    QEL_StackTraceMark(const char* pSourceFile, int32_t line, uint32_t mask);
    QEL_StackTraceMark(const QEL_CString& text, const char* pSourceFile, int32_t line);
    ~QEL_StackTraceMark();
    QEL_StackTraceMark(const QEL_StackTraceMark&) = delete;
    QEL_StackTraceMark& operator=(const QEL_StackTraceMark&) = delete;

    static void enterUnwind(Level** ppSaved);
    static void leaveUnwind(Level* pSaved);

    static QEL_CString getCallStack();
    static void dumpCallStack(Dump& dump);

    static QEL_ThreadLocal<Level>* getTopSlot();
    static QEL_ThreadLocal<Level>* getBottomSlot();

    // The watchdog's clock in whole seconds; tests replace it to make threads
    // look silent without waiting. Null restores the real clock.
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

private:
    uint32_t mTracedMask;
};

#endif
