// A registry key's value file is read from disk: any bytes must either give
// values or a refusal naming the line, and what was read writes back to a
// text that reads as the same values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/korvane-registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<korvane::platform::RegistryValue> values;
    std::string error;
    if (!korvane::platform::parseRegistryValues(text, values, error)) {
        return 0;
    }
    std::vector<korvane::platform::RegistryValue> again;
    if (!korvane::platform::parseRegistryValues(korvane::platform::formatRegistryValues("K", values), again, error) ||
        again.size() != values.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (again[i].name != values[i].name || again[i].text != values[i].text || again[i].number != values[i].number ||
            again[i].isNumber != values[i].isNumber) {
            __builtin_trap();
        }
    }
    return 0;
}
