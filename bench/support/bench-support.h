#pragma once

// What the benches share: timing, the peak resident size, shell
// quoting for the cp runs, and the message catalogue they open first.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "library/base/qel-nlswrapper.h"
#include "platform/korvane-environment.h"

namespace pipebench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

inline std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The process's peak resident size so far (VmHWM), in MiB.
inline double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

// The catalogue of VORN_NLS_CATALOG_PATH, else the one beside the program.
inline void openCatalogue()
{
    std::string catalogue;
    if (!korvane::platform::getVariable("VORN_NLS_CATALOG_PATH", catalogue) || catalogue.empty()) {
        std::string self;
        korvane::platform::executablePath(self);
        catalogue = self.substr(0, self.find_last_of('/') + 1);
    }
    QEL_NlsWrapper_init("zarnerp.cat", catalogue.c_str(), 0, nullptr);
}

}  // namespace pipebench
