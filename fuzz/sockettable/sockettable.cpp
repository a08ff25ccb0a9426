// The kernel's socket table is read line by line into entries: any bytes must
// either give entries of the family's width or be skipped.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/korvane-sockettable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int32_t family : {4, 6}) {
        for (const korvane::platform::SocketTableEntry& entry : korvane::platform::parseSocketTable(text, family, false)) {
            if (entry.family != family || entry.addressLength() != (family == 6 ? 16u : 4u)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
