// The kernel's socket table is read line by line into entries: any bytes must
// either give entries of the family's width or be skipped, and the head of
// listeners read piece by piece holds only listeners.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/korvane-sockettable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int32_t family : {4, 6}) {
        for (const korvane::platform::SocketTableEntry& entry :
             korvane::platform::parseSocketTable(text, family, false)) {
            if (entry.family != family || entry.addressLength() != (family == 6 ? 16u : 4u)) {
                __builtin_trap();
            }
        }
        // The head of the table as it arrives, in pieces of 61 bytes: only
        // listeners, and what is left never holds a whole line.
        std::string pending;
        std::vector<korvane::platform::SocketTableEntry> listeners;
        for (size_t at = 0; at < text.size(); at += 61) {
            pending.append(text.substr(at, 61));
            if (korvane::platform::takeListenerLines(pending, family, listeners)) {
                break;
            }
            if (pending.find('\n') != std::string::npos) {
                __builtin_trap();
            }
        }
        for (const korvane::platform::SocketTableEntry& entry : listeners) {
            if (entry.family != family || entry.state != korvane::platform::TCP_STATE_LISTEN) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
