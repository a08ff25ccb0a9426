#include "platform/zarnapi/brv-date.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
// The caches are the process's, not a thread's: this library is also loaded
// at run time (with the media library), where every thread-local block is
// one more heap block per thread, and a small one is misread by the leak
// checker of the sanitizer build, which then scans a wild range.
std::mutex gNowLock;
time_t gNowSecond = -1;
brvDate gNowDate{};

std::mutex gExpiryLock;
int64_t gExpiryFrom = -1;
int32_t gExpiryDays = 0;
brvDate gExpiryResult{};

brvDate fromTm(const struct tm& t)
{
    brvDate d{};
    d.year = static_cast<uint16_t>(t.tm_year + 1900);
    d.month = static_cast<uint8_t>(t.tm_mon + 1);
    d.day = static_cast<uint8_t>(t.tm_mday);
    d.hour = static_cast<uint8_t>(t.tm_hour);
    d.minute = static_cast<uint8_t>(t.tm_min);
    d.second = static_cast<uint8_t>(t.tm_sec);
    return d;
}
}  // namespace

std::atomic<uint64_t> BRV_Date::sConversions{0};

brvDate BRV_Date::now()
{
    // Every object sent asks for the date; a conversion to local time per
    // second is enough.
    const time_t t = ::time(nullptr);
    std::lock_guard<std::mutex> hold(gNowLock);
    if (t != gNowSecond) {
        struct tm tmv;
        ::localtime_r(&t, &tmv);
        sConversions.fetch_add(1, std::memory_order_relaxed);
        gNowDate = fromTm(tmv);
        gNowSecond = t;
    }
    return gNowDate;
}

brvDate BRV_Date::unlimited()
{
    brvDate d{};
    d.year = BRV_YEAR_UNLIMITED;
    return d;
}

brvDate BRV_Date::plusDays(const brvDate& d, int32_t days)
{
    if (d.year == BRV_YEAR_UNLIMITED)
        return d;
    // The objects of a second share their insertion date and mostly their
    // class: mktime, which also looks at the time zone again, runs once for them.
    const int64_t from = pack(d);
    std::lock_guard<std::mutex> hold(gExpiryLock);
    if (from == gExpiryFrom && days == gExpiryDays)
        return gExpiryResult;
    struct tm t {};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day + days;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    t.tm_isdst = -1;
    ::mktime(&t);
    sConversions.fetch_add(1, std::memory_order_relaxed);
    brvDate r = fromTm(t);
    if (r.year >= BRV_YEAR_UNLIMITED)
        r = unlimited();
    gExpiryFrom = from;
    gExpiryDays = days;
    gExpiryResult = r;
    return r;
}

int64_t BRV_Date::pack(const brvDate& d)
{
    return (static_cast<int64_t>(d.year) << 40) | (static_cast<int64_t>(d.month) << 32) |
           (static_cast<int64_t>(d.day) << 24) | (static_cast<int64_t>(d.hour) << 16) |
           (static_cast<int64_t>(d.minute) << 8) | static_cast<int64_t>(d.second);
}

brvDate BRV_Date::unpack(int64_t p)
{
    brvDate d{};
    d.year = static_cast<uint16_t>(p >> 40);
    d.month = static_cast<uint8_t>(p >> 32);
    d.day = static_cast<uint8_t>(p >> 24);
    d.hour = static_cast<uint8_t>(p >> 16);
    d.minute = static_cast<uint8_t>(p >> 8);
    d.second = static_cast<uint8_t>(p);
    return d;
}

int BRV_Date::compare(const brvDate& a, const brvDate& b)
{
    int64_t pa = pack(a), pb = pack(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

std::string BRV_Date::text(const brvDate& d)
{
    if (d.year == BRV_YEAR_UNLIMITED)
        return "unlimited";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

bool BRV_Date::parse(const std::string& s, brvDate& d)
{
    if (s == "unlimited") {
        d = unlimited();
        return true;
    }
    unsigned y, mo, da, h, mi, se;
    char tail;
    if (std::sscanf(s.c_str(), "%u-%u-%u %u:%u:%u%c", &y, &mo, &da, &h, &mi, &se, &tail) != 6)
        return false;
    if (y > 65535 || mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || se > 61)
        return false;
    d = brvDate{};
    d.year = static_cast<uint16_t>(y);
    d.month = static_cast<uint8_t>(mo);
    d.day = static_cast<uint8_t>(da);
    d.hour = static_cast<uint8_t>(h);
    d.minute = static_cast<uint8_t>(mi);
    d.second = static_cast<uint8_t>(se);
    return true;
}
