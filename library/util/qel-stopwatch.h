#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// The millisecond clock of the data-mover's timing records. Ticks are
// unsigned 32-bit milliseconds of a monotonic clock and wrap after 2^32
// milliseconds; stopwatch records keep them in 64 bits so that a lap across
// one wrap still measures.
//
// The calibration values and the epoch offset are process-wide; they are
// written without a lock (the first computation of the epoch offset may run
// twice when two threads race, with the same result).

uint32_t getTickCount();

// The tick as milliseconds since 1970. The first call measures the offset
// between the tick counter and the wall clock; later calls reuse it.
int64_t toEpochMilliseconds(uint64_t tick);

// Measures the cost of reading the clock over calls (at least 100) pairs of
// readings and keeps it as the correction that getNetDuration applies per
// hit. Returns the number of pairs used. Until it runs, no correction is
// made.
int32_t calibrate(int32_t calls);

// A duration as text: "04.005 s", "03 m 04.005 s", "02 h 03 m 04.005 s" or
// "01 day 02 h 03 m 04.005 s" ("days" from two on).
QEL_CString formatElapsed(int64_t milliseconds);

// The tick source; tests replace it to run the clock through a wrap. Null
// restores the real clock.
using QEL_TickSource = uint32_t (*)();
void setTickSource(QEL_TickSource source);

// Timing record of one piece of work: how often a lap was started (hits),
// the milliseconds summed over the finished laps, and the span from its
// creation to its last stop. A disabled record ignores every start and stop.
//
// Threading: a record is used by the thread of its owner; it takes no lock.
class QEL_Stopwatch {
public:
    // Scoped lap: starts the record on construction and stops it on
    // destruction, on every way out of the block.
    class Lap {
    public:
        explicit Lap(QEL_Stopwatch* pRecord);
        ~Lap();
        Lap(const Lap&) = delete;
        Lap& operator=(const Lap&) = delete;

    private:
        QEL_Stopwatch* mpRecord;  // not owned; null does nothing
    };

    explicit QEL_Stopwatch(bool disabled = false);

    // Nothing when disabled or running; else one more hit and a new lap.
    void start();
    // Nothing when disabled; else the stop tick is taken and a running lap
    // is added to the accumulated time.
    void stop();
    // The current tick; while a lap runs, a tick below the lap's start means
    // the counter wrapped and is raised by 2^32 - 1.
    uint64_t getTicks() const;

    // Accumulated milliseconds less the calibrated clock cost per hit, never
    // below 0.
    int64_t getNetDuration() const;
    // The net duration's share of the span from creation to the last stop;
    // 0 while that span is empty.
    double getRatio() const;
    // Sets hits and the accumulated time so that getNetDuration gives
    // milliseconds.
    void setNet(int32_t hits, int64_t milliseconds);

    // "[started <time>, <ms> ms]: duration = <span>" followed by
    // " : delta = <net> , hits = <n>, ratio = <percent> %\n" when there were
    // hits, else " (overall)\n".
    QEL_WString describe() const;

    int32_t getHits() const { return mHits; }
    int64_t getAccumulated() const { return mAccumulated; }
    uint64_t getCreated() const { return mCreated; }
    uint64_t getStopped() const { return mStopped; }
    bool isRunning() const { return mRunning; }

private:
    int64_t overheadFor(int32_t hits) const;

    uint64_t mCreated;
    uint64_t mLapStart;
    uint64_t mStopped;
    int64_t mAccumulated;
    int32_t mHits;
    bool mDisabled;
    bool mRunning;
};
