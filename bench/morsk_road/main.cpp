// The RMAN road's speed: the SBT driver, playing RMAN, loads libmorsk.so and
// backs one piece up in 256 KiB blocks, then restores it, through dravik in
// console mode (a registry of its own, a free loopback port) into a stand-in
// server root whose writes are not synced. cp --reflink=never copies the
// same file to the same disk in the same run; each rate is printed with its
// ratio to cp's. The restored piece is compared with the original.
//
// The file is written first and read by cp before the backup, so both read
// from the page cache alike.

#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench-support.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"
#include "platform/korvane-sockettable.h"

namespace {

namespace fs = std::filesystem;
namespace kp = korvane::platform;
using pipebench::Clock;
using pipebench::seconds;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBlock = 256 * 1024;
constexpr const char* kServer = "BENCHSRV";
constexpr const char* kNode = "BENCH";
constexpr const char* kPassword = "Bench-Secret-2468";

// The daemon started by the bench, ended when the bench fails.
int gDravik = 0;

[[noreturn]] void fail(const std::string& why)
{
    if (gDravik > 0) {
        ::kill(gDravik, SIGINT);
    }
    std::fprintf(stderr, "morsk_road_bench: %s\n", why.c_str());
    std::exit(1);
}

bool listening(uint16_t port)
{
    std::vector<kp::SocketTableEntry> entries;
    if (kp::readSocketTable(4, entries) != 0) {
        return false;
    }
    for (const auto& entry : entries) {
        if (entry.localPort == port && entry.state == kp::TCP_STATE_LISTEN) {
            return true;
        }
    }
    return false;
}

void drain(int fd, std::string& into, const std::string& until = std::string())
{
    while (until.empty() || into.find(until) == std::string::npos) {
        char buffer[4096];
        int error = 0;
        const int64_t got = kp::readSome(fd, buffer, sizeof buffer, error);
        if (got <= 0) {
            return;
        }
        into.append(buffer, static_cast<size_t>(got));
    }
}

// Seconds for a shell command; a failure ends the bench with its output.
double timed(const std::string& command, const std::string& output)
{
    const Clock::time_point start = Clock::now();
    const int rc = std::system((command + " > " + pipebench::quoted(output) + " 2>&1").c_str());
    const double s = seconds(start, Clock::now());
    if (rc != 0) {
        std::ifstream in(output);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fail("failed: " + command + "\n" + text);
    }
    return s;
}

// The driver prints a line per call and exits 0 whatever the calls answer:
// the run counts only when the line of the call that ends it is there.
void expectLine(const std::string& output, const std::string& line)
{
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (("\n" + text).find("\n" + line + "\n") == std::string::npos) {
        fail("no \"" + line + "\" from the driver:\n" + text);
    }
}

bool sameBytes(const std::string& original, const std::string& padded, uint64_t size)
{
    std::ifstream a(original, std::ios::binary);
    std::ifstream b(padded, std::ios::binary);
    std::vector<char> x(kMiB);
    std::vector<char> y(kMiB);
    for (uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(kMiB, size - done));
        a.read(x.data(), n);
        b.read(y.data(), n);
        if (a.gcount() != n || b.gcount() != n || !std::equal(x.begin(), x.begin() + n, y.begin())) {
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

void report(const char* what, uint64_t bytes, double ours, double cp)
{
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-28s %9.1f MB/s   cp %9.1f MB/s   ratio %.2f\n", what, mb / ours, mb / cp, cp / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = (fs::temp_directory_path() / "korvane-morsk-bench").string();
    uint64_t mib = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--mib" && i + 1 < argc) {
            mib = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: morsk_road_bench [--dir DIR] [--mib N]\n");
            return 2;
        }
    }
    std::string self;
    kp::executablePath(self);
    const std::string bin = self.substr(0, self.find_last_of('/'));
    for (const char* program : {"/dravik", "/trevle", "/sbt-driver", "/libmorsk.so"}) {
        if (!fs::exists(bin + program)) {
            fail(std::string("not built: ") + bin + program);
        }
    }

    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string root = dir + "/root";
    pipebench::makeStandinRoot(root, kServer, kNode, kPassword);
    pipebench::writeOptionFile(dir + "/dsm.opt", kServer, root, kNode);
    pipebench::writeOptionFile(dir + "/" + kServer + ".opt", kServer, root, kNode);
    std::ofstream(dir + "/brvmsg.txt") << "";
    std::ofstream(dir + "/initKV.vqm") << "";
    fs::permissions(dir + "/initKV.vqm", fs::perms::owner_read | fs::perms::owner_write);
    const std::string profile = dir + "/initKV.utl";
    std::ofstream(profile) << "BACKUPIDPREFIX KVDBCK\nCONFIG_FILE " << dir << "/initKV.vqm\nMAX_SESSIONS 1\nSERVER "
                           << kServer << "\nBREVIKNODE " << kNode
                           << "\nSESSIONS 1\nBRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";

    const uint64_t bytes = mib * kMiB;
    const std::string piece = dir + "/piece.dbf";
    if (!pipebench::writeRandomFile(piece, bytes)) {
        fail("cannot write " + piece);
    }
    // cp reads the file first, so both sides read it from the page cache.
    const std::string copy = dir + "/copy.dbf";
    const std::string cpCommand = "cp --reflink=never " + pipebench::quoted(piece) + " " + pipebench::quoted(copy);
    timed(cpCommand, dir + "/cp.out");
    fs::remove(copy);

    kp::setVariable("KORVANE_REGISTRY_DIR", (dir + "/registry").c_str());
    kp::setVariable("VORN_NLS_CATALOG_PATH", bin.c_str());
    kp::setVariable("BRVI_DIR", dir.c_str());
    kp::setVariable("BRVI_CONFIG", (dir + "/dsm.opt").c_str());
    kp::setVariable("BRVI_LOG", dir.c_str());
    kp::setVariable("ORACLE_SID", "KV");
    kp::setVariable("VORN_PROFILE", profile.c_str());

    // dravik on a free loopback port, found by the kernel's socket table.
    std::random_device seed;
    std::mt19937 random(seed());
    kp::ChildProcess dravik;
    std::string dravikOutput;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const auto candidate = static_cast<uint16_t>(33000u + random() % 20000u);
        if (listening(candidate)) {
            continue;
        }
        kp::setVariable("DRAVIK_PORT", std::to_string(candidate).c_str());
        if (kp::spawnReader(bin + "/dravik", {"dravik", "-console", "-p", std::to_string(candidate)},
                            kp::environmentEntries(), dravik) != 0) {
            fail("cannot start dravik");
        }
        drain(dravik.outputFd, dravikOutput, "Debugging Dravik Service.\n");
        while (!listening(candidate) && ::kill(dravik.pid, 0) == 0) {
            std::this_thread::yield();
        }
        if (listening(candidate)) {
            port = candidate;
            gDravik = dravik.pid;
        } else {
            int32_t code = -1;
            kp::closeDescriptor(dravik.outputFd);
            kp::waitForChild(dravik.pid, code);
        }
    }
    if (port == 0) {
        fail("dravik did not listen:\n" + dravikOutput);
    }
    std::thread reader([&] { drain(dravik.outputFd, dravikOutput); });

    timed(pipebench::quoted(bin + "/trevle") + " -f password -p " + pipebench::quoted(profile) + " " + kServer + ":" +
              kNode + ":" + kPassword,
          dir + "/password.out");

    const std::string block = std::to_string(kBlock);
    const std::string load = "load " + dir + "/rman.log\nopen\n";
    std::ofstream(dir + "/backup.script") << load << "backup bench_piece " << piece << " " << block << " "
                                          << (mib + 1) << "\nend 0\n";
    const std::string back = dir + "/back.dbf";
    std::ofstream(dir + "/restore.script") << load << "restore bench_piece " << back << " " << block << "\nend 0\n";
    const std::string driver = pipebench::quoted(bin + "/sbt-driver") + " " + pipebench::quoted(bin + "/libmorsk.so");

    std::printf("morsk road: one piece of %" PRIu64 " MiB in %" PRIu64 " KiB blocks; dravik on port %u; dir %s\n",
                mib, kBlock / 1024, port, dir.c_str());
    const double cpBackup = timed(cpCommand, dir + "/cp.out");
    fs::remove(copy);
    const double backup = timed(driver + " " + pipebench::quoted(dir + "/backup.script"), dir + "/backup.out");
    expectLine(dir + "/backup.out", "sbtclose2 0");
    report("backup (driver, morsk)", bytes, backup, cpBackup);
    std::fflush(stdout);
    const double cpRestore = timed(cpCommand, dir + "/cp.out");
    fs::remove(copy);
    const double restore = timed(driver + " " + pipebench::quoted(dir + "/restore.script"), dir + "/restore.out");

    expectLine(dir + "/restore.out", "sbtclose2 0");

    ::kill(dravik.pid, SIGINT);
    reader.join();
    kp::closeDescriptor(dravik.outputFd);
    int32_t code = -1;
    kp::waitForChild(dravik.pid, code);

    if (fs::file_size(back) != (bytes + kBlock - 1) / kBlock * kBlock || !sameBytes(piece, back, bytes)) {
        fail("the restored piece differs from the original");
    }
    report("restore (driver, morsk)", bytes, restore, cpRestore);
    std::printf("dravik ended with %" PRId32 "\n", code);
    fs::remove_all(dir);
    return code == 0 ? 0 : 1;
}
