#pragma once

// The built programs as children of the road tests and the road benches
// alike: dravik in console mode on a free loopback port, and a program run to
// its end under a time limit. Free of any test framework, it reaches only the
// platform layer.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvane-process.h"
#include "platform/korvane-sockettable.h"
#include "platform/korvane-toolrunner.h"

namespace roadtest {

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

// What a child wrote until it closed its output.
inline void readToEnd(int fd, std::string& into)
{
    for (;;) {
        char buffer[4096];
        int error = 0;
        const int64_t got = korvane::platform::readSome(fd, buffer, sizeof buffer, error);
        if (got <= 0) {
            return;
        }
        into.append(buffer, static_cast<size_t>(got));
    }
}

struct Outcome {
    int32_t exitCode = -1;
    std::string output;
};

// The program with the arguments and the environment, its output and errors
// read to their end, under "timeout": the limit ends a hanging child, it
// never paces the caller. Empty, or what went wrong.
inline std::string runLimited(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, int seconds, Outcome& outcome)
{
    std::vector<std::string> argv{"timeout", "-k", "5", std::to_string(seconds), program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    korvane::platform::ChildProcess child;
    if (korvane::platform::spawnReader("/usr/bin/timeout", argv, environment, child) != 0) {
        return "cannot start " + program;
    }
    readToEnd(child.outputFd, outcome.output);
    korvane::platform::closeDescriptor(child.outputFd);
    if (korvane::platform::waitForChild(child.pid, outcome.exitCode) != 0) {
        return "cannot reap " + program;
    }
    return std::string();
}

// The built dravik in console mode ("-console -p <port>").
//
// Threading: start and stop on one thread. While the daemon runs, a reader
// thread of its own takes the daemon's output, so a talkative daemon never
// blocks on a full pipe; the output's guard lets output() be read on any
// thread meanwhile.
class ConsoleDravik {
public:
    ConsoleDravik() = default;
    ConsoleDravik(const ConsoleDravik&) = delete;
    ConsoleDravik& operator=(const ConsoleDravik&) = delete;
    ~ConsoleDravik() { stop(); }

    // Starts bin/dravik with the environment (and DRAVIK_PORT, for what the
    // daemon starts itself) on a loopback port nobody listens on and waits
    // until the kernel's socket table lists its listener. Another program may
    // take the port between the check and the daemon's bind, so up to 20
    // ports are tried; a daemon that neither listens nor ends within a minute
    // is killed (the limit only bounds a failure). False when none served;
    // output() then holds the last daemon's words or why it did not start.
    bool start(const std::string& bin, const std::vector<std::string>& environment)
    {
        std::mt19937 random(std::random_device{}());
        // Below the kernel's ephemeral range: another test's listener on port
        // 0 takes its port from that range, and one taken after the daemon's
        // start would be listed as the daemon's listener.
        const uint32_t low = ephemeralLow();
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto candidate = static_cast<uint16_t>(10000u + random() % (low - 10000u));
            if (listening(candidate)) {
                continue;
            }
            std::vector<std::string> entries = environment;
            korvane::platform::setEnvironmentEntry(entries, "DRAVIK_PORT=" + std::to_string(candidate));
            clearOutput();
            if (korvane::platform::spawnReader(bin + "/dravik", {"dravik", "-console", "-p", std::to_string(candidate)},
                                               entries, mChild) != 0) {
                append("cannot start " + bin + "/dravik");
                return false;
            }
            readUntil("Debugging Dravik Service.\n");
            // The port opens after that line and nothing more is said; a
            // daemon that ends (its port taken) stops the wait.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!listening(candidate) && ::kill(mChild.pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            if (listening(candidate)) {
                mPort = candidate;
                mRunning = true;
                mReader = std::thread([this] { readUntil(std::string()); });
                return true;
            }
            ::kill(mChild.pid, SIGKILL);
            readUntil(std::string());
            korvane::platform::closeDescriptor(mChild.outputFd);
            int32_t exitCode = -1;
            korvane::platform::waitForChild(mChild.pid, exitCode);
        }
        return false;
    }

    // The first port of the kernel's ephemeral range (32768 when it cannot
    // be read; never below 12000, so some ports stay to choose from).
    static uint32_t ephemeralLow()
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        uint32_t low = 32768;
        if (!(range >> low) || low < 12000u || low > 65535u) {
            low = 32768;
        }
        return low;
    }

    // Ends the daemon as the console's interrupt does; its exit code (-1
    // when it was not running or could not be reaped).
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
        if (korvane::platform::waitForChild(mChild.pid, exitCode) != 0) {
            return -1;
        }
        return exitCode;
    }

    bool running() const { return mRunning; }
    uint16_t port() const { return mPort; }
    int pid() const { return mChild.pid; }
    // What the daemon has said so far.
    std::string output() const
    {
        std::lock_guard<std::mutex> lock(mOutputGuard);
        return mOutput;
    }

private:
    void clearOutput()
    {
        std::lock_guard<std::mutex> lock(mOutputGuard);
        mOutput.clear();
    }
    void append(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mOutputGuard);
        mOutput += text;
    }

    // Reads the daemon's output until the text has come (to its end when
    // empty).
    void readUntil(const std::string& until)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mOutputGuard);
                if (!until.empty() && mOutput.find(until) != std::string::npos) {
                    return;
                }
            }
            char buffer[4096];
            int error = 0;
            const int64_t got = korvane::platform::readSome(mChild.outputFd, buffer, sizeof buffer, error);
            if (got <= 0) {
                return;
            }
            append(std::string(buffer, static_cast<size_t>(got)));
        }
    }

    korvane::platform::ChildProcess mChild;
    uint16_t mPort = 0;
    bool mRunning = false;
    mutable std::mutex mOutputGuard;
    std::string mOutput;  // guarded by mOutputGuard
    std::thread mReader;
};

}  // namespace roadtest
