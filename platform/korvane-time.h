// Calendar conversions in local time (thread-safe forms).
#pragma once

#include <cstdint>
#include <ctime>

namespace korvane::platform {

// Seconds since 1970 to local broken-down time.
void localTime(int64_t seconds, std::tm& result);

// Local broken-down time to seconds since 1970; normalises `fields` (an hour
// of 25 becomes the next day). -1 when the time cannot be represented.
int64_t makeLocalTime(std::tm& fields);

// Seconds since 1970 now.
int64_t now();

}  // namespace korvane::platform
