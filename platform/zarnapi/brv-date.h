// Calendar dates of the store: local time, packed into one integer whose order
// is the field-by-field order of the date record (so the catalogue can hold
// and compare them), and the "unlimited" date of year 65535.
#ifndef BRV_DATE_H
#define BRV_DATE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/zarnapi/brvapi.h"

class BRV_Date {
public:
    static brvDate now();
    static brvDate unlimited();
    static brvDate plusDays(const brvDate& d, int32_t days);
    static int64_t pack(const brvDate& d);
    static brvDate unpack(int64_t packed);
    static int compare(const brvDate& a, const brvDate& b);  // <0, 0, >0
    static std::string text(const brvDate& d);               // "YYYY-MM-DD HH:MM:SS" or "unlimited"
    static bool parse(const std::string& s, brvDate& d);     // the form text() writes
    // Conversions between the clock and local calendar dates done so far
    // (localtime, mktime), in every thread.
    static uint64_t conversions() { return sConversions.load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> sConversions;
};

#endif
