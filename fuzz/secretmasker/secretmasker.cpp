// Lines of files copied into the trace and environment entries of the trace
// header come from outside: masking must take any bytes, keep no secret
// value of a key it recognises, and never let an entry start a line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/thread/qel-secretmasker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string masked = QEL_SecretMasker::maskLine(text);
    // "***" replaces at least one character, so the text never grows by more
    // than two characters a word.
    if (masked.size() > text.size() * 3 + 3)
        std::abort();
    const std::string entry = QEL_SecretMasker::environmentEntry(text);
    for (char c : entry)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    return 0;
}
