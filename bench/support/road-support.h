#pragma once

// What the road benches share beside bench-support.h: the built dravik as a
// console-mode child on a free loopback port, the profile and server-entry
// file the built trevle reads, trevle's shell line as SAP's tools start it,
// timed shell lines and the rate lines they print.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "tests/platform/console-dravik.h"
#include "tests/platform/zarnapi/standin-server.h"

namespace pipebench {

// The daemon child is the road tests' own (tests/platform/console-dravik.h),
// so tests and benches start it one way.
using roadtest::ConsoleDravik;

// The profile and the server-entry file are the road tests' own
// (tests/platform/zarnapi/standin-server.h), so tests and benches give
// trevle the same.
using roadtest::writeProfile;

// The server-entry file, and the empty message file beside the option
// files.
inline void writeServerEntryFile(const std::string& path)
{
    roadtest::writeServerEntryFile(path);
    std::ofstream(std::filesystem::path(path).parent_path() / "brvmsg.txt") << "";
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The backup id of the first "#SAVED" line of trevle's output in the file;
// empty when there is none.
inline std::string savedBackupId(const std::string& output)
{
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#SAVED ", 0) == 0) {
            return line.substr(7, line.find(' ', 7) - 7);
        }
    }
    return std::string();
}

// Seconds for the shell line, its output and errors written to the file;
// negative when it fails (the file says why).
inline double timedShell(const std::string& line, const std::string& output)
{
    const Clock::time_point start = Clock::now();
    const int rc = std::system((line + " > " + quoted(output) + " 2>&1").c_str());
    const double s = seconds(start, Clock::now());
    return rc == 0 ? s : -1;
}

// The built trevle as SAP's tools start it: a plain environment with the
// catalogue beside the program, the daemon's port, BRVI_DIR and BRVI_CONFIG
// of the stand-in directory, ORACLE_SID TST and the extra entries.
inline std::string trevleLine(const std::string& bin, const StandinDir& scratch, uint16_t port,
                              const std::string& arguments, const std::vector<std::string>& extra = {})
{
    // Built by appends: g++ 12 misreads a literal plus a temporary
    // (-Wrestrict).
    std::string line("env -i LC_ALL=C TZ=UTC");
    std::vector<std::string> entries{"VORN_NLS_CATALOG_PATH=" + bin, "DRAVIK_PORT=" + std::to_string(port),
                                     "BRVI_DIR=" + scratch.dir, "BRVI_CONFIG=" + scratch.config, "ORACLE_SID=TST"};
    entries.insert(entries.end(), extra.begin(), extra.end());
    entries.push_back(bin + "/trevle");
    for (const std::string& entry : entries) {
        line.append(" ").append(quoted(entry));
    }
    return line.append(" ").append(arguments);
}

// One rate line: MB/s (10^6 bytes) of ours and of cp, their ratio and, when
// there is one, the goal.
inline void reportRate(const char* what, double bytes, double ours, double cp, double goal = 0)
{
    const double mbOurs = bytes / ours / 1e6;
    const double mbCp = bytes / cp / 1e6;
    std::printf("%-34s %9.1f MB/s   cp %9.1f MB/s   ratio %.2f", what, mbOurs, mbCp, mbOurs / mbCp);
    if (goal > 0) {
        std::printf(" (goal >= %.1f)", goal);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace pipebench
