// Calendar conversions over localtime_r and mktime.
#include "platform/korvane-time.h"

#include <time.h>

namespace korvane::platform {

void localTime(int64_t seconds, std::tm& result)
{
    time_t value = static_cast<time_t>(seconds);
    // On failure the caller gets a zeroed tm and not leftover fields.
    if (localtime_r(&value, &result) == nullptr) {
        result = std::tm{};
    }
}

int64_t makeLocalTime(std::tm& fields)
{
    // mktime also reads tm_isdst; a negative value lets it work out daylight saving itself.
    return static_cast<int64_t>(mktime(&fields));
}

int64_t now()
{
    return static_cast<int64_t>(time(nullptr));
}

}  // namespace korvane::platform
