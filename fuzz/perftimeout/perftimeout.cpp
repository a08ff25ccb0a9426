// VORN_PERF_TIMEOUT is read from the environment as seconds: whatever it
// holds, the performance agent's time-out must be at least 1 ms, and five
// steps of it must fit the 32-bit sleep without wrapping.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "common/datamover/qel-perfmonagent.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string value(reinterpret_cast<const char*>(data), size);
    // The environment holds no zero byte; a value ends at the first one.
    value = value.substr(0, value.find('\0'));
    QEL_System::setenv(QEL_CString("VORN_PERF_TIMEOUT"), QEL_CString(value.c_str()));
    auto agent = std::make_shared<QEL_PerfMonAgent>(std::shared_ptr<QEL_DravikConnector>(), 1000);
    const int64_t timeout = agent->getTimeout();
    if (timeout < 1 || timeout * 5 > std::numeric_limits<int32_t>::max()) {
        __builtin_trap();
    }
    if (value.empty() && timeout != 1000) {
        __builtin_trap();
    }
    return 0;
}
