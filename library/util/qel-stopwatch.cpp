/*
 * Measures laps of work, sums them and describes the result as text with the wall-clock time of
 * creation. Ticks come from a 32-bit counter, and getTicks() widens them and corrects a wrap
 * within a lap. start() and stop() add raw lap times to mAccumulated; the cost of measuring is
 * taken off only on reading, with the figures that calibrate() leaves in process-wide atomics. A
 * calibration therefore also changes the net time of laps already recorded.
 */
#include "library/util/qel-stopwatch.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/korvane-time.h"
#include "platform/qel-platformclock.h"

namespace {

// Before calibration the correction is 0 over 1 call.
std::atomic<int64_t> overheadTotal{0};
std::atomic<int64_t> overheadCalls{1};

std::atomic<bool> epochOffsetKnown{false};
std::atomic<int64_t> epochOffset{0};

std::atomic<QEL_TickSource> tickSource{nullptr};

constexpr uint64_t kWrapCorrection = 4294967295u;  // 2^32 - 1, as the records always added

// The clock's time text: weekday, month, day, time and year in English,
// whatever the locale ("Wed Jan 02 02:03:55 1980").
QEL_CString clockText(int64_t seconds)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    korvane::platform::localTime(seconds, local);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", kDays[(local.tm_wday % 7 + 7) % 7],
                  kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return QEL_CString(text);
}

}  // namespace

uint32_t getTickCount()
{
    const QEL_TickSource source = tickSource.load(std::memory_order_relaxed);
    return source != nullptr ? source() : QEL_PlatformClock::millisecondTick();
}

void setTickSource(QEL_TickSource source)
{
    tickSource.store(source);
}

int64_t toEpochMilliseconds(uint64_t tick)
{
    // The offset is stored before the flag, so a thread that sees the flag also sees the offset.
    // It is not computed again, even after setTickSource(). With now() at 1000 and a tick of 400
    // it is 999600, and tick 900 becomes 1000500.
    if (!epochOffsetKnown.load(std::memory_order_acquire)) {
        epochOffset.store(korvane::platform::now() * 1000 - static_cast<int64_t>(getTickCount()),
                          std::memory_order_relaxed);
        epochOffsetKnown.store(true, std::memory_order_release);
    }
    return static_cast<int64_t>(tick) + epochOffset.load(std::memory_order_relaxed);
}

int32_t calibrate(int32_t calls)
{
    const int32_t pairs = calls < 100 ? 100 : calls;
    const uint32_t start = getTickCount();
    int64_t sum = 0;
    uint32_t first = start;
    for (int32_t i = 0; i < pairs; ++i) {
        first = getTickCount();
        const uint32_t second = getTickCount();
        if (i == pairs - 1) {
            break;
        }
        sum += second >= first ? int64_t(second) - first : int64_t(second) + int64_t(kWrapCorrection) - first;
    }
    // Taking the time inside the pairs off the whole run leaves the gaps before each first
    // reading. The last round stops after its first reading, so 100 pairs give 100 gaps, the
    // number stored as calls.
    overheadTotal.store(int64_t(first) - sum - int64_t(start));
    overheadCalls.store(pairs);
    return pairs;
}

// Leading units that are zero are left out, the smaller ones are kept: 93784005 gives "01 day 02 h
// 03 m 04.005 s", and 3600000 gives "01 h 00 m 00.000 s".
QEL_CString formatElapsed(int64_t milliseconds)
{
    const int64_t s = milliseconds / 1000;
    const int64_t f = milliseconds % 1000;
    const int64_t days = s / 86400;
    const int64_t hours = (s % 86400) / 3600;
    const int64_t minutes = (s % 3600) / 60;
    const int64_t seconds = s % 60;
    char text[128];
    if (days > 0) {
        std::snprintf(text, sizeof text,
                      "%02" PRId64 " %s %02" PRId64 " h %02" PRId64 " m %02" PRId64 ".%03" PRId64 " s", days,
                      days == 1 ? "day" : "days", hours, minutes, seconds, f);
    } else if (hours > 0) {
        std::snprintf(text, sizeof text, "%02" PRId64 " h %02" PRId64 " m %02" PRId64 ".%03" PRId64 " s", hours,
                      minutes, seconds, f);
    } else if (minutes > 0) {
        std::snprintf(text, sizeof text, "%02" PRId64 " m %02" PRId64 ".%03" PRId64 " s", minutes, seconds, f);
    } else {
        std::snprintf(text, sizeof text, "%02" PRId64 ".%03" PRId64 " s", seconds, f);
    }
    return QEL_CString(text);
}

QEL_Stopwatch::Lap::Lap(QEL_Stopwatch* pRecord) : mpRecord(pRecord)
{
    if (mpRecord != nullptr) {
        mpRecord->start();
    }
}

QEL_Stopwatch::Lap::~Lap()
{
    if (mpRecord != nullptr) {
        mpRecord->stop();
    }
}

QEL_Stopwatch::QEL_Stopwatch(bool disabled)
    : mCreated(getTickCount()),
      mLapStart(mCreated),
      mStopped(mCreated),
      mAccumulated(0),
      mHits(0),
      mDisabled(disabled),
      mRunning(false)
{}

void QEL_Stopwatch::start()
{
    // An open lap is kept: a nested start() adds no hit, and the first stop() closes the lap.
    if (mDisabled || mRunning) {
        return;
    }
    ++mHits;
    // Read while mRunning is still false, so the new start is a raw tick, not corrected against
    // the previous lap's start.
    mLapStart = getTicks();
    mRunning = true;
}

void QEL_Stopwatch::stop()
{
    if (mDisabled) {
        return;
    }
    // Read before mRunning is cleared, because getTicks() corrects a wrap only in a running lap.
    // With no lap open, this just moves the end of the overall duration.
    mStopped = getTicks();
    if (mRunning) {
        mRunning = false;
        mAccumulated += static_cast<int64_t>(mStopped - mLapStart);
    }
}

uint64_t QEL_Stopwatch::getTicks() const
{
    uint64_t tick = getTickCount();
    if (mRunning && tick < mLapStart) {
        tick += kWrapCorrection;
    }
    return tick;
}

int64_t QEL_Stopwatch::overheadFor(int32_t hits) const
{
    // Multiplied first, so that the integer division keeps small costs: with 50 ms over 100 calls,
    // 10 hits cost 5 ms, while 50 / 100 alone would give 0.
    return int64_t(hits) * overheadTotal.load(std::memory_order_relaxed) /
           overheadCalls.load(std::memory_order_relaxed);
}

int64_t QEL_Stopwatch::getNetDuration() const
{
    const int64_t net = mAccumulated - overheadFor(mHits);
    return net < 0 ? 0 : net;
}

double QEL_Stopwatch::getRatio() const
{
    if (mStopped == mCreated) {
        return 0.0;
    }
    return static_cast<double>(getNetDuration()) / static_cast<double>(mStopped - mCreated);
}

// Adds the overhead that getNetDuration() will take off, so the given time reads back while the
// calibration stays the same: 200 ms with an overhead of 5 is stored as 205.
void QEL_Stopwatch::setNet(int32_t hits, int64_t milliseconds)
{
    mHits = hits;
    mAccumulated = milliseconds + overheadFor(hits);
}

QEL_WString QEL_Stopwatch::describe() const
{
    const int64_t started = toEpochMilliseconds(mCreated);
    QEL_CString text("[started ");
    text.append(clockText(started / 1000));
    // The hit-count piece fills this exactly: 20 fixed characters, up to 11 for the number and the
    // terminator. Longer wording needs a larger buffer.
    char number[32];
    std::snprintf(number, sizeof number, ", %" PRId64 " ms]: duration = ", started % 1000);
    text.append(number);
    text.append(formatElapsed(static_cast<int64_t>(mStopped - mCreated)));
    if (mHits != 0) {
        text.append(" : delta = ");
        text.append(formatElapsed(getNetDuration()));
        std::snprintf(number, sizeof number, " , hits = %" PRId32 ", ratio = ", mHits);
        text.append(number);
        std::snprintf(number, sizeof number, "%" PRId64 " %%\n", static_cast<int64_t>(getRatio() * 100));
        text.append(number);
    } else {
        text.append(" (overall)\n");
    }
    return QEL_WString(text);
}
