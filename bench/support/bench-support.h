#pragma once

// What the benches share: their options, timing, the peak resident size,
// the cp runs they measure against, the message catalogue they open first,
// the stand-in server root they store into, the data they store and the
// comparison of what came back.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"
#include "tests/platform/zarnapi/standin-server.h"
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

// Ends the bench: "<program>: what" on standard error, exit code 1. Static
// objects (a daemon the bench started) end on the way out.
[[noreturn]] inline void fail(const std::string& what)
{
    std::string self;
    korvane::platform::executablePath(self);
    std::fprintf(stderr, "%s: %s\n", self.substr(self.find_last_of('/') + 1).c_str(), what.c_str());
    std::exit(1);
}

// The benches' options come as "--name value" pairs; each option's setter
// takes the value's text. Answers the first name no option knows ("" when
// all were known); a last name without a value is passed over.
using Options = std::vector<std::pair<std::string, std::function<void(const char* value)>>>;

inline std::string readOptions(int argc, char** argv, const Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const auto& known) { return known.first == argv[i]; });
        if (option == options.end()) {
            return argv[i];
        }
        option->second(argv[i + 1]);
    }
    return "";
}

// An option's value as a whole number (0 for none), at least `least`.
inline uint64_t number(const char* value, uint64_t least = 0)
{
    return std::max<uint64_t>(least, std::strtoull(value, nullptr, 10));
}

// The options of the benches that store a set of files of one size: --dir
// (below which the scratch directory goes), --mib (all files), --file-mib
// (each file) and --block (KiB: that one block size instead of the bench's).
struct FileSetOptions {
    std::string base = QEL_System::getTempDirectory().data();
    uint64_t totalMiB = 1024;
    uint64_t fileMiB = 64;
    std::vector<uint32_t> blocks;

    // The bench ends on an option it does not know.
    void read(int argc, char** argv)
    {
        const std::string unknown = readOptions(
            argc, argv,
            {{"--dir", [&](const char* value) { base = value; }},
             {"--mib", [&](const char* value) { totalMiB = number(value); }},
             {"--file-mib", [&](const char* value) { fileMiB = number(value, 1); }},
             {"--block", [&](const char* value) { blocks = {static_cast<uint32_t>(number(value) * 1024)}; }}});
        if (!unknown.empty()) {
            fail("unknown option " + unknown);
        }
    }
    uint64_t fileCount() const { return std::max<uint64_t>(1, totalMiB / fileMiB); }
};

// Seconds for cp --reflink=never of every file to "<file>.cp", one after
// another; the copies are removed afterwards, outside the time. A failing
// cp ends the bench.
inline double copySeconds(const std::vector<std::string>& files)
{
    const Clock::time_point start = Clock::now();
    for (const std::string& file : files) {
        const std::string line = "cp --reflink=never " + quoted(file) + " " + quoted(file + ".cp");
        if (QEL_System::system(QEL_CString(line.c_str())) != 0) {
            fail("cp failed: " + line);
        }
    }
    const double result = seconds(start, Clock::now());
    for (const std::string& file : files) {
        std::filesystem::remove(file + ".cp");
    }
    return result;
}

// The two files hold the same bytes.
inline bool sameFiles(const std::string& a, const std::string& b)
{
    constexpr size_t kChunk = 1024 * 1024;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(kChunk), q(kChunk);
    for (;;) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0) {
            return false;
        }
        if (x.gcount() == 0) {
            return x.eof() && y.eof();
        }
    }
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

// A bench's main: the catalogue first, then the run; an exception of the
// class library ends the bench with its message.
inline int benchMain(int argc, char** argv, int (*run)(int, char**))
{
    openCatalogue();
    try {
        return run(argc, argv);
    } catch (const QEL_Exception& e) {
        fail(std::string("failed: ") + e.getMessage().toAscii().data());
    }
}

// The stand-in root with one node, and the option file leading to it, are
// the road tests' own (tests/platform/zarnapi/standin-server.h).
using roadtest::makeStandinRoot;
using roadtest::writeOptionFile;

// Bytes no compression shrinks (xorshift from the seed): the file holds the
// stream's first `bytes` bytes, but for the given share of its 4 KiB pages,
// which are zero (spread over the file) so that compression has something
// to find. False when it cannot be written.
inline bool writeRandomFile(const std::string& path, uint64_t bytes, uint64_t seed = 0, int zeroPercent = 0)
{
    constexpr uint64_t kChunk = 1024 * 1024;
    constexpr uint64_t kPage = 4096;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> buffer(kChunk / 8);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (uint64_t done = 0; done < bytes; done += kChunk) {
        for (size_t i = 0; i < buffer.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const uint64_t page = (done + i * 8) / kPage;
            buffer[i] = static_cast<int>((page * 37) % 100) < zeroPercent ? 0 : x;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(std::min<uint64_t>(kChunk, bytes - done)));
    }
    return static_cast<bool>(out);
}

// A bench's scratch directory, "korvane-<name>-bench-<process id>" below
// the base, with a log directory, a directory for the files, and a stand-in
// root of one node in "root" that the option files "<server>.opt" and
// "dsm.opt" lead to.
struct StandinDir {
    std::string dir;
    std::string root;
    std::string config;  // the "dsm.opt" of the storage API's environment
    std::string server;
    std::string node;
    std::string password;
    std::vector<std::string> files;

    StandinDir(const std::string& base, const std::string& name, const char* serverName, const char* nodeName,
               const char* nodePassword)
        : dir(base + "/korvane-" + name + "-bench-" + std::to_string(pslayer::processId())),
          root(dir + "/root"),
          config(dir + "/dsm.opt"),
          server(serverName),
          node(nodeName),
          password(nodePassword)
    {
        std::filesystem::create_directories(dir + "/log");
        std::filesystem::create_directories(dir + "/files");
        makeStandinRoot(root, serverName, nodeName, nodePassword);
        writeOptionFile(dir + "/" + server + ".opt", serverName, root, nodeName);
        writeOptionFile(config, serverName, root, nodeName);
    }

    // An empty root again, for runs that store the same names once more.
    void renewRoot() const
    {
        std::filesystem::remove_all(root);
        makeStandinRoot(root, server.c_str(), node.c_str(), password.c_str());
    }

    // The root again with the server's own defaults (FSYNC yes, the full
    // password derivation), for benches that measure the store as shipped.
    void renewDefaultRoot() const
    {
        std::filesystem::remove_all(root);
        BRV_ServerConfig config;
        config.serverName = server;
        BRV_Admin::initRoot(root, config);
        BRV_Admin(root).addNode(node, password);
    }

    // The options' file set: fileCount() random files of fileMiB MiB each
    // (seeds from 0); the bench ends when one cannot be written. Answers the
    // bytes of one file.
    uint64_t addFileSet(const FileSetOptions& options)
    {
        const uint64_t bytes = options.fileMiB * 1024 * 1024;
        if (!addRandomFiles(options.fileCount(), bytes, 0)) {
            fail("cannot write the files in " + dir);
        }
        return bytes;
    }

    // Adds `count` random files of `bytes` each ("files/file<N>.dat", seeds
    // firstSeed + N). False when one cannot be written.
    bool addRandomFiles(uint64_t count, uint64_t bytes, uint64_t firstSeed)
    {
        for (uint64_t f = 0; f < count; ++f) {
            files.push_back(dir + "/files/file" + std::to_string(f) + ".dat");
            if (!writeRandomFile(files.back(), bytes, firstSeed + f)) {
                return false;
            }
        }
        return true;
    }

    // The node's newest stored object under the low-level name (any name
    // when empty); 0 when there is none.
    uint64_t newestObject(const std::string& lowLevelName) const
    {
        uint64_t id = 0;
        for (const auto& row : BRV_Admin(root).objects(node, "lumomux", false)) {
            if (lowLevelName.empty() || row.ll == lowLevelName) {
                id = std::max(id, row.id);
            }
        }
        return id;
    }

    void remove() const
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

}  // namespace pipebench
