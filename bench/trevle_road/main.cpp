// The road of a backup and a restore through trevle as SAP's tools start
// it: the built program as a child process, the stand-in daemon playing the
// daemon's side from this process, a stand-in server root. cp
// --reflink=never copies the same files on the same file system in the same
// run; each copy is removed before the next measurement, so both write the
// same amount of new data. Prints MB/s of each and the ratio to the goal.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "platform/zarnapi/brv-serverconfig.h"
#include "standin-dravik/standin-dravik.h"
#include "tools/brvadm/brv-admin.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Single quotes for the shell lines of cp and trevle (the bench's own paths).
std::string shellQuoted(const std::string& path)
{
    return "'" + path + "'";
}

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "trevle_road_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Road {
    std::string dir;
    std::string bin;
    std::string root;
    std::string optionFile;
    std::string profile;
    std::string password = "Bench-Secret-2468";

    void setUp(int32_t sessions)
    {
        std::filesystem::create_directories(dir);
        root = dir + "/root";
        std::filesystem::remove_all(root);
        BRV_ServerConfig config;
        config.serverName = "TESTSRV";
        config.fsync = false;
        config.pwIterations = 1000;
        BRV_Admin::initRoot(root, config);
        BRV_Admin(root).addNode("ALPHA", password);
        optionFile = dir + "/dsm.opt";
        // The client's option file, and the one of the server entry that the
        // session pool opens beside it.
        for (const char* name : {"/dsm.opt", "/TESTSRV.opt"}) {
            std::ofstream(dir + name) << "SERVERNAME TESTSRV\nSTOREROOT " << root << "\nNODENAME ALPHA\n";
        }
        std::ofstream(dir + "/brvmsg.txt") << "";
        std::ofstream(dir + "/initTST.sap") << "\n";
        profile = dir + "/P.utl";
        std::ofstream(profile) << "BACKUPIDPREFIX TSTBCK\nCONFIG_FILE " << dir << "/initTST.sap\nMAX_SESSIONS "
                               << sessions << "\nSERVER TESTSRV\nBREVIKNODE ALPHA\nSESSIONS " << sessions
                               << "\nBRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";
    }

    // One backup of the files through trevle, in as many streams as given.
    double backup(const std::vector<std::string>& files, int32_t streams)
    {
        standin::Settings settings;
        settings.files = files;
        std::string list = dir + "/L";
        {
            std::ofstream out(list);
            for (const std::string& file : files) {
                out << file << "\n";
            }
        }
        return runTrevle(settings, streams, "backup", list);
    }

    // The files restored through trevle next to the originals (".restored").
    double restore(const std::vector<std::string>& files, int32_t streams)
    {
        standin::Settings settings;
        const std::string list = dir + "/R";
        {
            std::ofstream out(list);
            for (const std::string& file : files) {
                settings.restores.push_back({"TSTBCK0000000001", file, file + ".restored"});
                out << "TSTBCK0000000001 " << file << " " << file << ".restored\n";
            }
        }
        const double s = runTrevle(settings, streams, "restore", list);
        for (const std::string& file : files) {
            if (std::system(("cmp -s " + shellQuoted(file) + " " + shellQuoted(file + ".restored")).c_str()) != 0) {
                die("a restored file differs from its original: " + file);
            }
            std::filesystem::remove(file + ".restored");
        }
        return s;
    }

    double runTrevle(standin::Settings& settings, int32_t streams, const char* function, const std::string& list)
    {
        settings.password = password;
        settings.backupId = "TSTBCK0000000001";
        settings.streams = streams;
        settings.sessionLimit = static_cast<uint64_t>(streams);
        standin::StandinDravik daemon(settings);
        const std::string line = "env -i LC_ALL=C TZ=UTC VORN_NLS_CATALOG_PATH=" + shellQuoted(bin) +
                                 " DRAVIK_PORT=" + std::to_string(daemon.port()) + " BRVI_DIR=" + shellQuoted(dir) +
                                 " BRVI_CONFIG=" + shellQuoted(optionFile) + " ORACLE_SID=TST " +
                                 shellQuoted(bin + "/trevle") + " -f " + function + " -t file -p " + shellQuoted(profile) +
                                 " -i " +
                                 shellQuoted(list) + " > " + shellQuoted(dir + "/trevle.out") + " 2>&1";
        const Clock::time_point start = Clock::now();
        const int rc = std::system(line.c_str());
        const double s = seconds(start, Clock::now());
        if (rc != 0) {
            std::ifstream in(dir + "/trevle.out");
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            die(std::string("trevle's ") + function + " failed");
        }
        daemon.stop();
        return s;
    }

    double copy(const std::vector<std::string>& files)
    {
        const Clock::time_point start = Clock::now();
        std::string line = "cp --reflink=never";
        for (const std::string& file : files) {
            line += ' ';
            line += shellQuoted(file);
        }
        line += ' ';
        line += shellQuoted(dir + "/copies/");
        std::filesystem::create_directories(dir + "/copies");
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
    std::mt19937_64 random(37);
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
    std::printf("%-34s trevle %8.1f MB/s   cp %8.1f MB/s   ratio %.2f (goal >= %.1f)\n", what, mbOurs, mbCp,
                mbOurs / mbCp, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                      "/trevle_road_bench";
    uint64_t fileMib = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            dir = argv[i + 1];
        } else if (option == "--file-mib") {
            fileMib = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            die("usage: trevle_road_bench [--dir DIR] [--file-mib N]");
        }
    }
    QEL_System::setArgs(argc, argv);
    const char* catalogue = std::getenv("VORN_NLS_CATALOG_PATH");
    const QEL_CString own = QEL_System::getExecutableDirectory();
    QEL_NlsWrapper_init("zarnerp.cat", catalogue != nullptr && *catalogue != '\0' ? catalogue : own.data(), 0,
                        nullptr);
    standin::StandinDravik::registerClasses();
    QEL_Serializable::registerClass(new QEL_BriInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleProfile(3, QEL_CString()));
    QEL_Serializable::registerClass(new QEL_TrevleServerProfile());
    QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());

    Road road;
    road.dir = dir;
    road.bin = QEL_System::getExecutableDirectory().data();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/files");
    const std::vector<std::string> four = makeFiles(dir + "/files", 4, fileMib);
    const double bytesOne = static_cast<double>(fileMib) * 1048576.0;
    const double bytesFour = 4 * bytesOne;
    std::printf("trevle_road_bench: %llu MiB per file, stand-in root in %s\n",
                static_cast<unsigned long long>(fileMib), dir.c_str());

    // One stream, one file after the other: each of trevle and cp writes
    // the same bytes once.
    road.setUp(1);
    const double cpOne = road.copy(four);
    const double oneStream = road.backup(four, 1);
    report("backup, 1 stream, 4 files", bytesFour, oneStream, cpOne, 0.9);
    const double cpBack = road.copy(four);
    const double restoreOne = road.restore(four, 1);
    report("restore, 1 stream, 4 files", bytesFour, restoreOne, cpBack, 0.9);

    // Four streams at once over the four files against one cp stream.
    road.setUp(4);
    const double cpFour = road.copy(four);
    const double fourStreams = road.backup(four, 4);
    report("backup, 4 streams, 4 files", bytesFour, fourStreams, cpFour, 1.5);
    std::filesystem::remove_all(dir);
    return 0;
}
