// The one reader of plain decimal numbers in files of the system and the
// kernel (a registry value, a uid in the socket table).
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::platform {

// Exactly the digits of a number from 0 to 4294967295: no sign, no blanks,
// at least one digit. False for anything else.
inline bool parseDecimal32(std::string_view text, uint32_t& value)
{
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

}  // namespace korvane::platform
