// The message repository reads catalogue files that the programs find on a
// path an administrator sets: any file must open or fail with an error code,
// and every message in it must format, or be refused, within its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clientlib/nls/amsgrtrv.h"
#include "platform/korvane-pslayer.h"

namespace {

void silent(const char*) {}

const nlsOutputHandler kSilent[NL_HANDLER_COUNT] = {silent, silent, silent, silent, silent,
                                                    silent, silent, silent, silent};

std::filesystem::path gDir;

// Message numbers whose index entry is set, from the index region of the
// input (the entry of message n is the 16-bit word at byte 2n + 62).
std::vector<int32_t> indexedNumbers(const uint8_t* data, size_t size)
{
    std::vector<int32_t> numbers;
    for (size_t n = 0; n <= 65535 && 2 * n + 63 < size && numbers.size() < 48; ++n)
        if (data[2 * n + 62] != 0 || data[2 * n + 63] != 0)
            numbers.push_back(static_cast<int32_t>(n));
    numbers.push_back(1);
    numbers.push_back(65535);
    return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gDir = std::filesystem::temp_directory_path() / ("korvane-fuzz-repository-" + std::to_string(pslayer::processId()));
    std::filesystem::create_directories(gDir);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gDir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(gDir / "fuzz.cat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    nlResetWithHandlers(kSilent);
    nlsInfo info{};
    if (nlInit("fuzz.cat", 10, gDir.c_str(), 9, 0, 0, 0, &info, "fuzz.cat") == 0) {
        // Inserts of every kind, so that each conversion finds one it can use.
        const nlInsertValue values[] = {
            {nlValueKind::Text, false, 0, 0, "text", nullptr},
            {nlValueKind::Int32, false, -42, 0, nullptr, nullptr},
            {nlValueKind::WideText, false, 0, 0, nullptr, u"wide"},
            {nlValueKind::Double, false, 0, 2.5, nullptr, nullptr},
            {nlValueKind::Int64, true, int64_t(1) << 40, 0, nullptr, nullptr},
        };
        for (int32_t number : indexedNumbers(data, size)) {
            for (int32_t english = 0; english < 2; ++english) {
                char* text = nullptr;
                int32_t severity = 0;
                nlGetMsgValues(number, &text, values, sizeof values / sizeof values[0], english, &severity);
                std::free(text);
            }
            (void)nlGetMsgSeverity(number);
            char small[64];
            (void)nlGetMsgResponse(number, small, sizeof small);
            (void)nlGetMsgTemplate(number, small, sizeof small, 0);
        }
    }
    nlTerm();
    nlReset();
    return 0;
}
