// The RMAN road's speed: the SBT driver, playing RMAN, loads libmorsk.so and
// backs one piece up in 256 KiB blocks, then restores it, through dravik in
// console mode (a registry of its own, a free loopback port) into a stand-in
// server root whose writes are not synced. cp --reflink=never copies the
// same file to the same disk in the same run; each rate is printed with its
// ratio to cp's. The restored piece is compared with the original.
//
// The file is written first and read by cp before the backup, so both read
// from the page cache alike.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/road-support.h"
#include "library/base/qel-system.h"
#include "platform/korvane-environment.h"

namespace {

namespace fs = std::filesystem;
namespace kp = korvane::platform;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBlock = 256 * 1024;
constexpr const char* kServer = "BENCHSRV";
constexpr const char* kNode = "BENCH";
constexpr const char* kPassword = "Bench-Secret-2468";

// The daemon started by the bench, ended when the bench fails.
pipebench::ConsoleDravik gDravik;

[[noreturn]] void fail(const std::string& why)
{
    gDravik.stop();
    std::fprintf(stderr, "morsk_road_bench: %s\n", why.c_str());
    std::exit(1);
}

// Seconds for a shell command; a failure ends the bench with its output.
double timed(const std::string& command, const std::string& output)
{
    const double s = pipebench::timedShell(command, output);
    if (s < 0) {
        fail("failed: " + command + "\n" + pipebench::fileText(output));
    }
    return s;
}

// The driver prints a line per call and exits 0 whatever the calls answer:
// the run counts only when the line of the call that ends it is there.
void expectLine(const std::string& output, const std::string& line)
{
    const std::string text = pipebench::fileText(output);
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

}  // namespace

int main(int argc, char** argv)
{
    pipebench::openCatalogue();
    std::string base = QEL_System::getTempDirectory().data();
    uint64_t mib = 1024;
    const std::string unknown =
        pipebench::readOptions(argc, argv,
                               {{"--dir", [&](const char* value) { base = value; }},
                                {"--mib", [&](const char* value) { mib = pipebench::number(value, 1); }}});
    if (!unknown.empty()) {
        std::fprintf(stderr, "usage: morsk_road_bench [--dir DIR] [--mib N]\n");
        return 2;
    }
    std::string self;
    kp::executablePath(self);
    const std::string bin = self.substr(0, self.find_last_of('/'));
    for (const char* program : {"/dravik", "/trevle", "/sbt-driver", "/libmorsk.so"}) {
        if (!fs::exists(bin + program)) {
            fail(std::string("not built: ") + bin + program);
        }
    }

    const pipebench::StandinDir scratch(base, "morsk-road", kServer, kNode, kPassword);
    const std::string& dir = scratch.dir;
    pipebench::writeServerEntryFile(dir + "/initKV.vqm");
    const std::string profile = dir + "/initKV.utl";
    pipebench::writeProfile(profile, "KVDBCK", dir + "/initKV.vqm", kServer, kNode, 1);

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
    kp::setVariable("BRVI_CONFIG", scratch.config.c_str());
    kp::setVariable("BRVI_LOG", dir.c_str());
    kp::setVariable("ORACLE_SID", "KV");
    kp::setVariable("VORN_PROFILE", profile.c_str());

    // dravik on a free loopback port; the library and trevle find it by
    // DRAVIK_PORT.
    if (!gDravik.start(bin, kp::environmentEntries())) {
        fail("dravik did not listen:\n" + gDravik.output());
    }
    const uint16_t port = gDravik.port();
    kp::setVariable("DRAVIK_PORT", std::to_string(port).c_str());

    timed(pipebench::quoted(bin + "/trevle") + " -f password -p " + pipebench::quoted(profile) + " " + kServer + ":" +
              kNode + ":" + kPassword,
          dir + "/password.out");

    const std::string block = std::to_string(kBlock);
    const std::string load = "load " + dir + "/rman.log\nopen\n";
    std::ofstream(dir + "/backup.script")
        << load << "backup bench_piece " << piece << " " << block << " " << (mib + 1) << "\nend 0\n";
    const std::string back = dir + "/back.dbf";
    std::ofstream(dir + "/restore.script") << load << "restore bench_piece " << back << " " << block << "\nend 0\n";
    const std::string driver = pipebench::quoted(bin + "/sbt-driver") + " " + pipebench::quoted(bin + "/libmorsk.so");

    std::printf("morsk road: one piece of %" PRIu64 " MiB in %" PRIu64 " KiB blocks; dravik on port %u; dir %s\n", mib,
                kBlock / 1024, port, dir.c_str());
    const double cpBackup = timed(cpCommand, dir + "/cp.out");
    fs::remove(copy);
    const double backup = timed(driver + " " + pipebench::quoted(dir + "/backup.script"), dir + "/backup.out");
    expectLine(dir + "/backup.out", "sbtclose2 0");
    pipebench::reportRate("backup (driver, morsk)", double(bytes), backup, cpBackup);
    const double cpRestore = timed(cpCommand, dir + "/cp.out");
    fs::remove(copy);
    const double restore = timed(driver + " " + pipebench::quoted(dir + "/restore.script"), dir + "/restore.out");

    expectLine(dir + "/restore.out", "sbtclose2 0");

    const int32_t code = gDravik.stop();

    if (fs::file_size(back) != (bytes + kBlock - 1) / kBlock * kBlock || !sameBytes(piece, back, bytes)) {
        fail("the restored piece differs from the original");
    }
    pipebench::reportRate("restore (driver, morsk)", double(bytes), restore, cpRestore);
    std::printf("dravik ended with %" PRId32 "\n", code);
    scratch.remove();
    return code == 0 ? 0 : 1;
}
