/*
 * Keeps a call stack per thread as a linked list of levels, pushed by a mark's constructor and
 * popped by its destructor, and watches threads for silence. mUp leads to the newer level, mDown
 * to the older; popped levels stay linked until the thread's first mark ends, so a stack taken
 * while an exception is handled still shows where it came from. Watched threads also stand in a
 * ring ordered by last progress, and each new mark of one checks the others. traceLock guards the
 * ring and the levels of watched threads.
 */
#include "library/thread/qel-stacktracemark.h"

#include "library/thread/qel-defaulttrace.h"
#include "platform/qel-platformthread.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QEL_ThreadLocal<QEL_StackTraceMark::Level>* spTopSlot = nullptr;
QEL_ThreadLocal<QEL_StackTraceMark::Level>* spBottomSlot = nullptr;
QEL_ThreadLocal<QEL_StackTraceMark::ThreadWatch>* spWatchSlot = nullptr;
int sCallStacksEnabled = 0;

// The watch ring; changed and read only holding traceLock.
QEL_StackTraceMark::ThreadWatch* sWatchHead = nullptr;
// The most recent record already passed over as silent, null when there is none; the older ones
// behind it have been passed over too.
QEL_StackTraceMark::ThreadWatch* sWatchCursor = nullptr;

int64_t realClock()
{
    return static_cast<int64_t>(std::time(nullptr));
}

std::atomic<QEL_StackTraceMark::Clock> sClock{&realClock};

// A thread silent for more than this many seconds is reported.
constexpr int64_t silenceLimit = 4;

using Level = QEL_StackTraceMark::Level;
using ThreadWatch = QEL_StackTraceMark::ThreadWatch;

int64_t now()
{
    return sClock.load()();
}

bool anyFlagOn()
{
    return traceOn.load(std::memory_order_relaxed) && traceFlags.load(std::memory_order_relaxed) != 0;
}

ThreadWatch* ownWatch()
{
    return spWatchSlot != nullptr ? spWatchSlot->get() : nullptr;
}

Level* ownTop()
{
    return spTopSlot != nullptr ? spTopSlot->get() : nullptr;
}

// From a level, the first level at or above it that the latest descent made.
Level* deepestFrom(Level* pLevel)
{
    // Example: A, B and C are pushed, then C and B popped. mTop is still set on C alone, so a
    // search from A passes B and ends at C. A new push over A reuses B's level and sets its mTop,
    // which hides C.
    while (pLevel != nullptr && !pLevel->mTop)
        pLevel = pLevel->mUp;
    return pLevel;
}

void dumpFrom(Level* pStart, QEL_StackTraceMark::Dump& dump)
{
    Level* pLevel = deepestFrom(pStart);
    if (pLevel == nullptr) {
        dump.none();
        return;
    }
    for (; pLevel != nullptr; pLevel = pLevel->mDown)
        dump.entry(pLevel->mFile, pLevel->mLine, pLevel->mText != nullptr ? pLevel->mText->data() : nullptr,
                   pLevel->mActive);
}

// Ring operations; caller holds traceLock.
void touch(ThreadWatch* pWatch)
{
    if (sWatchHead == nullptr) {
        pWatch->mNext = pWatch;
        pWatch->mPrev = pWatch;
    } else {
        // The record goes between the head and sWatchHead->mPrev, which in this circular list is
        // the tail and the longest silent thread; then it becomes the head.
        pWatch->mNext = sWatchHead;
        pWatch->mPrev = sWatchHead->mPrev;
        sWatchHead->mPrev->mNext = pWatch;
        sWatchHead->mPrev = pWatch;
    }
    sWatchHead = pWatch;
    const int64_t current = now();
    if (pWatch->mLastProgress < current - silenceLimit && anyFlagOn())
        traceLine(TRACE_ALL, __FILE__, __LINE__)
            << "CONTINUING THREAD " << std::hex << pWatch->mThreadId << std::dec << std::endl;
    pWatch->mLastProgress = current;
}

void unlink(ThreadWatch* pWatch)
{
    // The cursor steps back to the next older record, already passed over, or to null when this
    // was the oldest and mNext wraps round to the head.
    if (pWatch == sWatchCursor)
        sWatchCursor = pWatch->mNext == sWatchHead ? nullptr : pWatch->mNext;
    pWatch->mPrev->mNext = pWatch->mNext;
    pWatch->mNext->mPrev = pWatch->mPrev;
    if (pWatch == sWatchHead) {
        sWatchHead = pWatch->mNext;
        if (sWatchHead == pWatch) {
            sWatchHead = nullptr;
            sWatchCursor = nullptr;
        }
    }
    pWatch->mNext = nullptr;
    pWatch->mPrev = nullptr;
}

void check()
{
    // Equal in two cases: an empty ring, where both are null, and a ring whose records have all
    // been passed over.
    if (sWatchCursor == sWatchHead)
        return;
    const int64_t current = now();
    ThreadWatch* pWatch = sWatchCursor != nullptr ? sWatchCursor->mPrev : sWatchHead->mPrev;
    // Walks from the longest silent record towards the head and stops at the first recent one,
    // since those nearer the head are newer still. With last progress at 3 and 8 and the clock at
    // 12, the bound is 8 and only 3 is reported; at 13 the walk resumes at 8, now below 9.
    while (pWatch->mLastProgress < current - silenceLimit) {
        QEL_StackTraceMark::DumpImpl dump;
        // The top slot gives only the calling thread's level, so for another thread the search
        // starts at its first level and climbs to mTop.
        dumpFrom(pWatch->mBottom, dump);
        if (anyFlagOn()) {
            QEL_CString text(dump.getText());
            traceLine(TRACE_ALL, __FILE__, __LINE__)
                << "TIMEOUT FOR THREAD " << std::hex << pWatch->mThreadId << std::dec << '\n'
                << text.data() << std::endl;
        }
        sWatchCursor = pWatch;
        if (pWatch == sWatchHead)
            break;
        pWatch = pWatch->mPrev;
    }
}

void setCurrent(Level* pLevel)
{
    if (ownWatch() != nullptr) {
        QEL_MutexLock lock(&traceLock);
        spTopSlot->set(pLevel);
    } else {
        spTopSlot->set(pLevel);
    }
}

// A copy of the mark's text, made private and terminated at once: the
// watchdog reads it from other threads.
QEL_CString* textCopy(const QEL_CString* pText)
{
    if (pText == nullptr)
        return nullptr;
    QEL_CString* pCopy = new QEL_CString(*pText);
    pCopy->data();
    return pCopy;
}

// Caller holds traceLock when the thread is watched. The level gets its
// text here, before a watch record that starts with it makes it visible to
// the watchdog.
void push(const char* pFile, int32_t line, const QEL_CString* pText)
{
    Level* pCurrent = spTopSlot->get();
    if (pCurrent != nullptr) {
        // A level left by an ended mark is reused, so repeated calls at one depth allocate no new
        // Level; levels beyond it keep old content, which mTop hides.
        Level* pLevel = pCurrent->mUp;
        if (pLevel != nullptr) {
            pLevel->mFile = pFile;
            pLevel->mLine = line;
            pLevel->mTop = true;
            pLevel->mActive = true;
            delete pLevel->mText;
            pLevel->mText = textCopy(pText);
        } else {
            pLevel = new Level{pFile, line, true, true, nullptr, pCurrent, textCopy(pText)};
            pCurrent->mUp = pLevel;
        }
        pCurrent->mTop = false;
        spTopSlot->set(pLevel);
        return;
    }
    Level* pLevel = new Level{pFile, line, true, true, nullptr, nullptr, textCopy(pText)};
    spTopSlot->set(pLevel);
    spBottomSlot->set(pLevel);
    // Decided only at a thread's first level: with the flag turned on later, a thread is not
    // watched until its stack has emptied and started again.
    if (traceOn.load(std::memory_order_relaxed) && (traceFlags.load(std::memory_order_relaxed) & DEADLOCK_MIN) != 0) {
        ThreadWatch* pWatch = new ThreadWatch;
        pWatch->mThreadId = static_cast<uint32_t>(QEL_PlatformThread::selfId());
        pWatch->mBottom = pLevel;
        {
            QEL_MutexLock lock(&traceLock);
            // With the time set first, touch finds no gap and writes no CONTINUING line for a
            // thread that just began.
            pWatch->mLastProgress = now();
            touch(pWatch);
            check();
        }
        spWatchSlot->set(pWatch);
    }
}

// Caller holds traceLock when the thread is watched.
void pop()
{
    Level* pCurrent = spTopSlot->get();
    if (pCurrent == nullptr)
        return;
    Level* pDown = pCurrent->mDown;
    if (pDown != nullptr) {
        // The level stays linked and keeps its mTop, so dumps can still show it as ended until
        // another push takes its place.
        pCurrent->mActive = false;
        spTopSlot->set(pDown);
        return;
    }
    // The record goes before the levels, since check in another thread reaches them through
    // mBottom. The destructor already holds traceLock here; QEL_Mutex just counts a second hold.
    ThreadWatch* pWatch = spWatchSlot->get();
    if (pWatch != nullptr) {
        QEL_MutexLock lock(&traceLock);
        unlink(pWatch);
        delete pWatch;
        spWatchSlot->set(nullptr);
    }
    for (Level* pLevel = pCurrent; pLevel != nullptr;) {
        Level* pUp = pLevel->mUp;
        delete pLevel->mText;
        delete pLevel;
        pLevel = pUp;
    }
    spTopSlot->set(nullptr);
    spBottomSlot->set(nullptr);
}

// Pushes a level and, for a watched thread, moves it to the head of the ring
// and checks the others. Returns the new level.
Level* pushAndWatch(const char* pFile, int32_t line, const QEL_CString* pText)
{
    ThreadWatch* pWatch = spWatchSlot->get();
    if (pWatch == nullptr) {
        // A first level may start a watch record inside push.
        push(pFile, line, pText);
        return spTopSlot->get();
    }
    QEL_MutexLock lock(&traceLock);
    push(pFile, line, pText);
    Level* pLevel = spTopSlot->get();
    unlink(pWatch);
    touch(pWatch);
    check();
    return pLevel;
}

}  // namespace

void QEL_StackTraceMark::DumpImpl::entry(const char* pFile, int32_t line, const char* pText, bool active)
{
    const char* pFormat = active ? "%s(%d): %s" : "( %s(%d): %s )";
    if (pFile == nullptr)
        pFile = "";
    if (pText == nullptr)
        pText = "";
    char buffer[4096];
    // snprintf returns the length without the terminator: 4095 still fits the buffer, 4096 takes
    // the other branch with 4097 bytes.
    const int needed = std::snprintf(buffer, sizeof(buffer), pFormat, pFile, static_cast<int>(line), pText);
    if (needed < 0)
        return;
    if (static_cast<std::size_t>(needed) < sizeof(buffer)) {
        mText += buffer;
    } else {
        // A long file name or text is kept whole rather than cut.
        std::vector<char> large(static_cast<std::size_t>(needed) + 1);
        std::snprintf(large.data(), large.size(), pFormat, pFile, static_cast<int>(line), pText);
        mText += large.data();
    }
    mText += "\n";
}

void QEL_StackTraceMark::DumpImpl::none()
{
    mText += "NO CALLSTACK AVAILABLE";
    mText += "\n";
}

// Marks take effect only after this; a second call keeps the slots. The slot pointers are plain
// and read without a lock, so no other thread may use marks during this or release.
void QEL_StackTraceMark::initialize()
{
    if (spTopSlot == nullptr)
        spTopSlot = new QEL_ThreadLocal<Level>(0);
    if (spBottomSlot == nullptr)
        spBottomSlot = new QEL_ThreadLocal<Level>(0);
    if (spWatchSlot == nullptr)
        spWatchSlot = new QEL_ThreadLocal<ThreadWatch>(0);
    sCallStacksEnabled = 1;
}

void QEL_StackTraceMark::release()
{
    sCallStacksEnabled = 0;
    delete spTopSlot;
    spTopSlot = nullptr;
    delete spBottomSlot;
    spBottomSlot = nullptr;
    delete spWatchSlot;
    spWatchSlot = nullptr;
}

QEL_StackTraceMark::QEL_StackTraceMark(const char* pSourceFile, int32_t line, uint32_t mask) : mTracedMask(0)
{
    // Before initialize there is no level to take the EXIT line's position
    // from, so a mark does nothing at all.
    if (spTopSlot == nullptr)
        return;
    if (traceOn.load(std::memory_order_relaxed) && (traceFlags.load(std::memory_order_relaxed) & mask) != 0) {
        traceWrite(mask, pSourceFile, line, QEL_CString(" { ENTRY ..."));
        // Remembered so that EXIT is written only for a mark whose ENTRY was, even if the flags
        // change in between.
        mTracedMask = mask;
    }
    pushAndWatch(pSourceFile, line, nullptr);
}

QEL_StackTraceMark::QEL_StackTraceMark(const QEL_CString& text, const char* pSourceFile, int32_t line) : mTracedMask(0)
{
    if (spTopSlot == nullptr)
        return;
    pushAndWatch(pSourceFile, line, &text);
}

QEL_StackTraceMark::~QEL_StackTraceMark()
{
    // A mark holds no link to its level and pops whatever is on top, so marks must end in the
    // reverse order of their making. EXIT is written before pop, while the level still gives its
    // position.
    Level* pCurrent = ownTop();
    if (mTracedMask != 0 && traceOn.load(std::memory_order_relaxed)) {
        if (pCurrent != nullptr)
            traceWrite(mTracedMask, pCurrent->mFile, pCurrent->mLine, QEL_CString(" ... EXIT }"));
    }
    if (pCurrent == nullptr)
        return;
    if (ownWatch() != nullptr) {
        QEL_MutexLock lock(&traceLock);
        pop();
    } else {
        pop();
    }
}

void QEL_StackTraceMark::enterUnwind(Level** ppSaved)
{
    Level* pCurrent = ownTop();
    *ppSaved = pCurrent;
    if (pCurrent == nullptr)
        return;
    // Moves the top to the deepest level of the failed descent, so that the handler's marks stack
    // above it instead of reusing the levels to be shown. The caller must pass the saved level to
    // leaveUnwind afterwards.
    Level* pDeepest = deepestFrom(pCurrent);
    if (pDeepest != nullptr && pDeepest != pCurrent)
        setCurrent(pDeepest);
}

void QEL_StackTraceMark::leaveUnwind(Level* pSaved)
{
    auto restore = [pSaved] {
        Level* pCurrent = ownTop();
        // A mark made by the handler cleared this flag on its push; setting it again makes later
        // dumps end here and not at the handler's level.
        if (pCurrent != nullptr)
            pCurrent->mTop = true;
        if (pSaved != nullptr && spTopSlot != nullptr)
            spTopSlot->set(pSaved);
    };
    // The watchdog reads the mTop flags of a watched thread's levels holding
    // traceLock, so they change only under it.
    if (ownWatch() != nullptr) {
        QEL_MutexLock lock(&traceLock);
        restore();
    } else {
        restore();
    }
}

QEL_CString QEL_StackTraceMark::getCallStack()
{
    DumpImpl dump;
    dumpCallStack(dump);
    return dump.getText();
}

void QEL_StackTraceMark::dumpCallStack(Dump& dump)
{
    if (sCallStacksEnabled != 1 || spTopSlot == nullptr) {
        dump.none();
        return;
    }
    // Needs no lock: a thread's levels are changed by that thread alone, and it is reading its
    // own.
    dumpFrom(spTopSlot->get(), dump);
}

QEL_ThreadLocal<QEL_StackTraceMark::Level>* QEL_StackTraceMark::getTopSlot()
{
    return spTopSlot;
}

QEL_ThreadLocal<QEL_StackTraceMark::Level>* QEL_StackTraceMark::getBottomSlot()
{
    return spBottomSlot;
}

// Null brings back the real clock. Readings are compared as seconds against silenceLimit.
void QEL_StackTraceMark::setClock(Clock clock)
{
    sClock.store(clock != nullptr ? clock : &realClock);
}
