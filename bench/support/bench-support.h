#pragma once

// What the benches share: timing, the peak resident size, shell
// quoting for the cp runs, the message catalogue they open first, the
// stand-in server root they store into and the data they store.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/base/qel-nlswrapper.h"
#include "platform/korvane-environment.h"
#include "tools/brvadm/brv-admin.h"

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

// A stand-in server root with one node. Its writes are not synced and its
// password hashing is cheap: the benches measure our side, not the disk's
// flushes or the root's set-up.
inline void makeStandinRoot(const std::string& root, const char* server, const char* node, const char* password)
{
    BRV_ServerConfig config;
    config.serverName = server;
    config.fsync = false;
    config.pwIterations = 1000;
    BRV_Admin::initRoot(root, config);
    BRV_Admin(root).addNode(node, password);
}

// The option file that leads the storage API to that root's node.
inline void writeOptionFile(const std::string& path, const char* server, const std::string& root, const char* node)
{
    std::ofstream(path, std::ios::trunc) << "SERVERNAME " << server << "\nSTOREROOT " << root << "\nNODENAME " << node
                                         << "\n";
}

// Bytes no compression shrinks (xorshift from the seed): the file holds the
// stream's first `bytes` bytes. False when it cannot be written.
inline bool writeRandomFile(const std::string& path, uint64_t bytes, uint64_t seed = 0)
{
    constexpr uint64_t kChunk = 1024 * 1024;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> buffer(kChunk / 8);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (uint64_t done = 0; done < bytes; done += kChunk) {
        for (uint64_t& w : buffer) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(std::min<uint64_t>(kChunk, bytes - done)));
    }
    return static_cast<bool>(out);
}

}  // namespace pipebench
