// A datagram of the kernel's socket-diagnostics answer is read into socket
// entries: any bytes must give entries of the family asked about, or fail,
// and a take that stops stops the reading.

#include <cstddef>
#include <cstdint>

#include "platform/korvane-socketdiag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses the sequence number asked about, so that the
    // corpus can hold answers to it and to other questions.
    if (size == 0) {
        return 0;
    }
    const uint32_t sequence = data[0];
    for (int32_t family : {4, 6}) {
        size_t taken = 0;
        int error = -1;
        const korvane::platform::SocketDiagStep step = korvane::platform::readSocketDiagAnswer(
            data + 1, size - 1, sequence, family,
            [&](const korvane::platform::SocketTableEntry& entry) {
                if (entry.family != family || entry.addressLength() != (family == 6 ? 16u : 4u)) {
                    __builtin_trap();
                }
                return ++taken == 3;
            },
            error);
        if ((step == korvane::platform::SocketDiagStep::FAILED) != (error != 0) ||
            (step == korvane::platform::SocketDiagStep::STOPPED && taken != 3)) {
            __builtin_trap();
        }
    }
    return 0;
}
