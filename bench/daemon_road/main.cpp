// The main job's road at full size: the built dravik in console mode, the
// built trevle as SAP's tools start it and a stand-in server root. A password
// run stores the node's password, then the files are backed up over two
// sessions and restored next to the originals (compared, then removed). cp
// --reflink=never copies the same files to the same disk in the same run;
// each copy is removed before the next measurement. Prints MB/s of each and
// their ratio against the goal.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/road-support.h"
#include "library/base/qel-system.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kServer = "BENCHSRV";
constexpr const char* kNode = "ALPHA";
constexpr const char* kPassword = "Bench-Secret-1357";

pipebench::ConsoleDravik gDravik;

[[noreturn]] void die(const std::string& why)
{
    gDravik.stop();
    std::fprintf(stderr, "daemon_road_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Road : pipebench::StandinDir {
    Road(const std::string& base, const std::string& programs)
        : StandinDir(base, "daemon-road", kServer, kNode, kPassword),
          bin(programs)
    {}

    std::string bin;
    std::string profile = dir + "/P.utl";

    void setUp()
    {
        pipebench::writeServerEntryFile(dir + "/initTST.vqm");
        pipebench::writeProfile(profile, "TSTBCK", dir + "/initTST.vqm", kServer, kNode, 2);
        const std::vector<std::string> environment{"VORN_NLS_CATALOG_PATH=" + bin,
                                                   "KORVANE_REGISTRY_DIR=" + dir + "/registry"};
        if (!gDravik.start(bin, environment)) {
            die("dravik does not listen:\n" + gDravik.output());
        }
        trevle("-f password -p " + pipebench::quoted(profile) + " " + kServer + ":" + kNode + ":" + kPassword,
               "password");
    }

    double trevle(const std::string& arguments, const char* what) const
    {
        const double s = pipebench::timedShell(
            pipebench::trevleLine(bin, *this, gDravik.port(), arguments, {"KORVANE_REGISTRY_DIR=" + dir + "/registry"}),
            dir + "/trevle.out");
        if (s < 0) {
            std::fprintf(stderr, "%s\n", pipebench::fileText(dir + "/trevle.out").c_str());
            die(std::string("trevle's ") + what + " failed");
        }
        return s;
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& lines) const
    {
        std::ofstream out(dir + "/" + name);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        return dir + "/" + name;
    }

    // The backup id of the last backup's first "#SAVED" line.
    std::string savedId() const
    {
        const std::string bid = pipebench::savedBackupId(dir + "/trevle.out");
        if (bid.empty()) {
            die("the backup printed no #SAVED line");
        }
        return bid;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QEL_System::setArgs(argc, argv);
    pipebench::openCatalogue();
    std::string base = QEL_System::getTempDirectory().data();
    uint64_t fileMib = 1024;
    const std::string unknown =
        pipebench::readOptions(argc, argv,
                               {{"--dir", [&](const char* value) { base = value; }},
                                {"--file-mib", [&](const char* value) { fileMib = pipebench::number(value, 1); }}});
    if (!unknown.empty()) {
        die("usage: daemon_road_bench [--dir DIR] [--file-mib N]");
    }
    Road road(base, QEL_System::getExecutableDirectory().data());
    if (!road.addRandomFiles(4, fileMib * kMiB, 49)) {
        die("cannot write the files in " + road.dir);
    }
    const double bytes = 4.0 * static_cast<double>(fileMib * kMiB);
    std::printf("daemon_road_bench: 4 files of %llu MiB, two sessions, stand-in root in %s\n",
                static_cast<unsigned long long>(fileMib), road.dir.c_str());
    road.setUp();

    const double cpBackup = pipebench::copySeconds(road.files);
    const double backup = road.trevle("-f backup -t file -p " + pipebench::quoted(road.profile) + " -i " +
                                          pipebench::quoted(road.writeList("L", road.files)),
                                      "backup");
    pipebench::reportRate("backup through dravik", bytes, backup, cpBackup, 0.9);

    const std::string bid = road.savedId();
    std::vector<std::string> restores;
    for (const std::string& file : road.files) {
        restores.push_back(bid + " " + file + " " + file + ".restored");
    }
    const double cpRestore = pipebench::copySeconds(road.files);
    const double restore = road.trevle(
        "-f restore -p " + pipebench::quoted(road.profile) + " -i " + pipebench::quoted(road.writeList("R", restores)),
        "restore");
    pipebench::reportRate("restore through dravik", bytes, restore, cpRestore, 0.9);
    for (const std::string& file : road.files) {
        if (!pipebench::sameFiles(file, file + ".restored")) {
            die("a restored file differs from its original: " + file);
        }
    }
    gDravik.stop();
    road.remove();
    return 0;
}
