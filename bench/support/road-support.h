#pragma once

// What the road benches share beside bench-support.h: the built dravik as a
// console-mode child on a free loopback port, the profile and server-entry
// file the built trevle reads, trevle's shell line as SAP's tools start it,
// timed shell lines and the rate lines they print.

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench-support.h"
#include "platform/korvane-process.h"
#include "platform/korvane-sockettable.h"
#include "platform/korvane-toolrunner.h"

namespace pipebench {

// Some IPv4 socket listens on the local port.
inline bool listening(uint16_t port)
{
    std::vector<korvane::platform::SocketTableEntry> entries;
    if (korvane::platform::readSocketTable(4, entries) != 0) {
        return false;
    }
    for (const auto& entry : entries) {
        if (entry.localPort == port && entry.state == korvane::platform::TCP_STATE_LISTEN) {
            return true;
        }
    }
    return false;
}

// The built dravik in console mode ("-console -p <port>").
//
// Threading: start and stop on one thread. While the daemon runs, a reader
// thread of its own takes the daemon's output, so a talkative daemon never
// blocks on a full pipe; output() is read after stop.
class ConsoleDravik {
public:
    ConsoleDravik() = default;
    ConsoleDravik(const ConsoleDravik&) = delete;
    ConsoleDravik& operator=(const ConsoleDravik&) = delete;
    ~ConsoleDravik() { stop(); }

    // Starts bin/dravik with the environment (and DRAVIK_PORT, for what the
    // daemon starts itself) on a loopback port nobody
    // listens on and waits until the kernel's socket table lists its
    // listener. Another program may take the port between the check and the
    // daemon's bind, so up to 20 ports are tried; false (the output says
    // why) when none served.
    bool start(const std::string& bin, const std::vector<std::string>& environment)
    {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto candidate = static_cast<uint16_t>(33000u + random() % 20000u);
            if (listening(candidate)) {
                continue;
            }
            std::vector<std::string> entries = environment;
            korvane::platform::setEnvironmentEntry(entries, "DRAVIK_PORT=" + std::to_string(candidate));
            if (korvane::platform::spawnReader(bin + "/dravik", {"dravik", "-console", "-p", std::to_string(candidate)},
                                               entries, mChild) != 0) {
                mOutput = "cannot start " + bin + "/dravik";
                return false;
            }
            readUntil("Debugging Dravik Service.\n");
            // The port opens after that line and nothing more is said; a
            // daemon that ends (its port taken) stops the wait.
            while (!listening(candidate) && ::kill(mChild.pid, 0) == 0) {
                std::this_thread::yield();
            }
            if (listening(candidate)) {
                mPort = candidate;
                mRunning = true;
                mReader = std::thread([this] { readUntil(std::string()); });
                return true;
            }
            int32_t exitCode = -1;
            korvane::platform::closeDescriptor(mChild.outputFd);
            korvane::platform::waitForChild(mChild.pid, exitCode);
        }
        return false;
    }

    // Ends the daemon as the console's interrupt does; its exit code (-1
    // when it was not running).
    int32_t stop()
    {
        if (!mRunning) {
            return -1;
        }
        mRunning = false;
        ::kill(mChild.pid, SIGINT);
        mReader.join();
        korvane::platform::closeDescriptor(mChild.outputFd);
        int32_t exitCode = -1;
        korvane::platform::waitForChild(mChild.pid, exitCode);
        return exitCode;
    }

    uint16_t port() const { return mPort; }
    int pid() const { return mChild.pid; }
    const std::string& output() const { return mOutput; }

private:
    // Reads the daemon's output until the text has come (to its end when
    // empty).
    void readUntil(const std::string& until)
    {
        while (until.empty() || mOutput.find(until) == std::string::npos) {
            char buffer[4096];
            int error = 0;
            const int64_t got = korvane::platform::readSome(mChild.outputFd, buffer, sizeof buffer, error);
            if (got <= 0) {
                return;
            }
            mOutput.append(buffer, static_cast<size_t>(got));
        }
    }

    korvane::platform::ChildProcess mChild;
    uint16_t mPort = 0;
    bool mRunning = false;
    std::string mOutput;
    std::thread mReader;
};

// The profile trevle reads: the backup id prefix, the server-entry file,
// the server and node, the sessions, the standard management classes.
inline void writeProfile(const std::string& path, const std::string& prefix, const std::string& configFile,
                         const std::string& server, const std::string& node, int32_t sessions)
{
    std::ofstream(path) << "BACKUPIDPREFIX " << prefix << "\nCONFIG_FILE " << configFile << "\nMAX_SESSIONS "
                        << sessions << "\nSERVER " << server << "\nBREVIKNODE " << node << "\nSESSIONS " << sessions
                        << "\nBRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";
}

// An empty server-entry file that only its owner may read, as the password
// run expects it, and the empty message file beside the option files.
inline void writeServerEntryFile(const std::string& path)
{
    std::ofstream(path) << "";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(std::filesystem::path(path).parent_path() / "brvmsg.txt") << "";
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
