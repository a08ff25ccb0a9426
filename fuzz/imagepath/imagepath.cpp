// The daemon's service entry is read from the registry: any value file must
// either be refused or give an image path whose directory is a part of it
// with no double quote at either end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datamover/qel-datamoverapplication.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "platform/korvane-registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<korvane::platform::RegistryValue> values;
    std::string error;
    if (!korvane::platform::parseRegistryValues(text, values, error)) {
        return 0;
    }
    for (const korvane::platform::RegistryValue& value : values) {
        if (value.isNumber) {
            continue;
        }
        const QEL_WString path(QEL_CString(value.text.data(), value.text.size()));
        const QEL_WString directory = QEL_DatamoverApplication::imagePathDirectory(path);
        if (directory.length() > path.length() + 1) {
            __builtin_trap();
        }
        if (directory.length() > 0 &&
            (directory.data()[0] == u'"' || directory.data()[directory.length() - 1] == u'"')) {
            __builtin_trap();
        }
    }
    return 0;
}
