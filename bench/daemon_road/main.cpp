// The main job's road at full size: the built dravik in console mode, the
// built trevle as SAP's tools start it and a stand-in server root. A password
// run stores the node's password, then the files are backed up over two
// sessions and restored next to the originals (compared, then removed). cp
// --reflink=never copies the same files to the same disk in the same run;
// each copy is removed before the next measurement. Prints MB/s of each and
// their ratio against the goal.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvane-process.h"
#include "platform/korvane-sockettable.h"
#include "platform/zarnapi/brv-serverconfig.h"
#include "tools/brvadm/brv-admin.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "daemon_road_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string shellQuoted(const std::string& path)
{
    return "'" + path + "'";
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

bool listening(uint16_t port)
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

// A port nobody listens on now (the daemon takes it right after).
uint16_t quietPort()
{
    std::mt19937 random(static_cast<uint32_t>(Clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(40000 + random() % 20000);
        if (!listening(port)) {
            return port;
        }
    }
    die("no free port");
}

struct Road {
    std::string dir;
    std::string bin;
    std::string profile;
    std::string password = "Bench-Secret-1357";
    uint16_t port = 0;
    korvane::platform::ChildProcess daemon;

    std::string environment() const
    {
        return "env -i LC_ALL=C TZ=UTC VORN_NLS_CATALOG_PATH=" + shellQuoted(bin) + " KORVANE_REGISTRY_DIR=" +
               shellQuoted(dir + "/registry") + " DRAVIK_PORT=" + std::to_string(port) + " BRVI_DIR=" + shellQuoted(dir) +
               " BRVI_CONFIG=" + shellQuoted(dir + "/dsm.opt") + " ORACLE_SID=TST ";
    }

    void setUp()
    {
        const std::string root = dir + "/root";
        BRV_ServerConfig config;
        config.serverName = "BENCHSRV";
        config.fsync = false;
        config.pwIterations = 1000;
        BRV_Admin::initRoot(root, config);
        BRV_Admin(root).addNode("ALPHA", password);
        for (const char* name : {"/dsm.opt", "/BENCHSRV.opt"}) {
            std::ofstream(dir + name) << "SERVERNAME BENCHSRV\nSTOREROOT " << root << "\nNODENAME ALPHA\n";
        }
        std::ofstream(dir + "/brvmsg.txt") << "";
        std::ofstream(dir + "/initTST.vqm") << "";
        std::filesystem::permissions(dir + "/initTST.vqm",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        profile = dir + "/P.utl";
        std::ofstream(profile) << "BACKUPIDPREFIX TSTBCK\nCONFIG_FILE " << dir
                               << "/initTST.vqm\nMAX_SESSIONS 2\nSERVER BENCHSRV\nBREVIKNODE ALPHA\nSESSIONS 2\n"
                                  "BRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";

        port = quietPort();
        const std::vector<std::string> environment{"VORN_NLS_CATALOG_PATH=" + bin,
                                                   "KORVANE_REGISTRY_DIR=" + dir + "/registry"};
        if (korvane::platform::spawnReader(bin + "/dravik", {"dravik", "-console", "-p", std::to_string(port)},
                                           environment, daemon) != 0) {
            die("cannot start dravik");
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        while (!listening(port)) {
            if (Clock::now() > deadline) {
                die("dravik does not listen on port " + std::to_string(port));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        trevle("-f password -p " + shellQuoted(profile) + " BENCHSRV:ALPHA:" + password, "password");
    }

    void tearDown()
    {
        ::kill(daemon.pid, SIGINT);
        char buffer[4096];
        int error = 0;
        while (korvane::platform::readSome(daemon.outputFd, buffer, sizeof buffer, error) > 0) {
        }
        korvane::platform::closeDescriptor(daemon.outputFd);
        int32_t exitCode = -1;
        korvane::platform::waitForChild(daemon.pid, exitCode);
    }

    double trevle(const std::string& arguments, const char* what)
    {
        const std::string line =
            environment() + shellQuoted(bin + "/trevle") + " " + arguments + " > " + shellQuoted(dir + "/trevle.out") + " 2>&1";
        const Clock::time_point start = Clock::now();
        const int rc = std::system(line.c_str());
        const double s = seconds(start, Clock::now());
        if (rc != 0) {
            std::ifstream in(dir + "/trevle.out");
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            die(std::string("trevle's ") + what + " failed");
        }
        return s;
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& lines)
    {
        std::ofstream out(dir + "/" + name);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        return dir + "/" + name;
    }

    // The backup id of the last backup's first "#SAVED" line.
    std::string savedId()
    {
        std::ifstream in(dir + "/trevle.out");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("#SAVED ", 0) == 0) {
                return line.substr(7, line.find(' ', 7) - 7);
            }
        }
        die("the backup printed no #SAVED line");
    }

    double copy(const std::vector<std::string>& files)
    {
        std::filesystem::create_directories(dir + "/copies");
        std::string line = "cp --reflink=never";
        for (const std::string& file : files) {
            line += ' ';
            line += shellQuoted(file);
        }
        line += ' ';
        line += shellQuoted(dir + "/copies/");
        const Clock::time_point start = Clock::now();
        if (std::system(line.c_str()) != 0) {
            die("cp failed");
        }
        const double s = seconds(start, Clock::now());
        std::filesystem::remove_all(dir + "/copies");
        return s;
    }
};

std::vector<std::string> makeFiles(const std::string& dir, int32_t count, uint64_t mib)
{
    std::vector<std::string> files;
    std::mt19937_64 random(49);
    std::vector<uint64_t> block(1 << 17);
    for (int32_t i = 0; i < count; ++i) {
        const std::string path = dir + "/data" + std::to_string(i) + ".dbf";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (uint64_t written = 0; written < mib; ++written) {
            for (uint64_t& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        files.push_back(path);
    }
    return files;
}

void report(const char* what, double bytes, double ours, double cp, double goal)
{
    const double mbOurs = bytes / ours / 1e6;
    const double mbCp = bytes / cp / 1e6;
    std::printf("%-32s korvane %8.1f MB/s   cp %8.1f MB/s   ratio %.2f (goal >= %.1f)\n", what, mbOurs, mbCp,
                mbOurs / mbCp, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                      "/daemon_road_bench";
    uint64_t fileMib = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            dir = argv[i + 1];
        } else if (option == "--file-mib") {
            fileMib = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            die("usage: daemon_road_bench [--dir DIR] [--file-mib N]");
        }
    }
    Road road;
    road.dir = dir;
    road.bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/files");
    const std::vector<std::string> files = makeFiles(dir + "/files", 4, fileMib);
    const double bytes = 4.0 * static_cast<double>(fileMib) * 1048576.0;
    std::printf("daemon_road_bench: 4 files of %llu MiB, two sessions, stand-in root in %s\n",
                static_cast<unsigned long long>(fileMib), dir.c_str());
    road.setUp();

    const double cpBackup = road.copy(files);
    const double backup = road.trevle("-f backup -t file -p " + shellQuoted(road.profile) + " -i " +
                                          shellQuoted(road.writeList("L", files)),
                                      "backup");
    report("backup through dravik", bytes, backup, cpBackup, 0.9);

    const std::string bid = road.savedId();
    std::vector<std::string> restores;
    for (const std::string& file : files) {
        restores.push_back(bid + " " + file + " " + file + ".restored");
    }
    const double cpRestore = road.copy(files);
    const double restore =
        road.trevle("-f restore -p " + shellQuoted(road.profile) + " -i " + shellQuoted(road.writeList("R", restores)), "restore");
    report("restore through dravik", bytes, restore, cpRestore, 0.9);
    for (const std::string& file : files) {
        if (std::system(("cmp -s " + shellQuoted(file) + " " + shellQuoted(file + ".restored")).c_str()) != 0) {
            die("a restored file differs from its original: " + file);
        }
    }
    road.tearDown();
    std::filesystem::remove_all(dir);
    return 0;
}
