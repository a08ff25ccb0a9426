// The road of a backup and a restore through trevle as SAP's tools start
// it: the built program as a child process, the stand-in daemon playing the
// daemon's side from this process, a stand-in server root. cp
// --reflink=never copies the same files on the same file system in the same
// run; each copy is removed before the next measurement, so both write the
// same amount of new data. Prints MB/s of each and the ratio to the goal.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/road-support.h"
#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "standin-dravik/standin-dravik.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kServer = "TESTSRV";
constexpr const char* kNode = "ALPHA";
constexpr const char* kPassword = "Bench-Secret-2468";
constexpr const char* kBid = "TSTBCK0000000001";

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "trevle_road_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Road : pipebench::StandinDir {
    explicit Road(const std::string& base) : StandinDir(base, "trevle-road", kServer, kNode, kPassword)
    {
        std::ofstream(dir + "/brvmsg.txt") << "";
        std::ofstream(dir + "/initTST.sap") << "\n";
    }

    std::string bin = QEL_System::getExecutableDirectory().data();
    std::string profile = dir + "/P.utl";

    // An empty root and a profile of that many sessions: every run stores
    // the same backup id.
    void setUp(int32_t sessions) const
    {
        renewRoot();
        pipebench::writeProfile(profile, "TSTBCK", dir + "/initTST.sap", kServer, kNode, sessions);
    }

    // One backup of the files through trevle, in as many streams as given.
    double backup(int32_t streams) const
    {
        standin::Settings settings;
        settings.files = files;
        const std::string list = dir + "/L";
        {
            std::ofstream out(list);
            for (const std::string& file : files) {
                out << file << "\n";
            }
        }
        return runTrevle(settings, streams, "backup", list);
    }

    // The files restored through trevle next to the originals (".restored").
    double restore(int32_t streams) const
    {
        standin::Settings settings;
        const std::string list = dir + "/R";
        {
            std::ofstream out(list);
            for (const std::string& file : files) {
                settings.restores.push_back({kBid, file, file + ".restored"});
                out << kBid << " " << file << " " << file << ".restored\n";
            }
        }
        const double s = runTrevle(settings, streams, "restore", list);
        for (const std::string& file : files) {
            if (!pipebench::sameFiles(file, file + ".restored")) {
                die("a restored file differs from its original: " + file);
            }
            std::filesystem::remove(file + ".restored");
        }
        return s;
    }

    double runTrevle(standin::Settings& settings, int32_t streams, const char* function, const std::string& list) const
    {
        settings.password = password;
        settings.backupId = kBid;
        settings.streams = streams;
        settings.sessionLimit = static_cast<uint64_t>(streams);
        standin::StandinDravik daemon(settings);
        const std::string arguments = std::string("-f ") + function + " -t file -p " + pipebench::quoted(profile) +
                                      " -i " + pipebench::quoted(list);
        const double s =
            pipebench::timedShell(pipebench::trevleLine(bin, *this, daemon.port(), arguments), dir + "/trevle.out");
        if (s < 0) {
            std::fprintf(stderr, "%s\n", pipebench::fileText(dir + "/trevle.out").c_str());
            die(std::string("trevle's ") + function + " failed");
        }
        daemon.stop();
        return s;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string base = QEL_System::getTempDirectory().data();
    uint64_t fileMib = 64;
    const std::string unknown =
        pipebench::readOptions(argc, argv,
                               {{"--dir", [&](const char* value) { base = value; }},
                                {"--file-mib", [&](const char* value) { fileMib = pipebench::number(value, 1); }}});
    if (!unknown.empty()) {
        die("usage: trevle_road_bench [--dir DIR] [--file-mib N]");
    }
    QEL_System::setArgs(argc, argv);
    pipebench::openCatalogue();
    standin::StandinDravik::registerClasses();
    QEL_Serializable::registerClass(new QEL_BriInitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleProfile(3, QEL_CString()));
    QEL_Serializable::registerClass(new QEL_TrevleServerProfile());
    QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());

    Road road(base);
    if (!road.addRandomFiles(4, fileMib * kMiB, 37)) {
        die("cannot write the files in " + road.dir);
    }
    const double bytesFour = 4.0 * static_cast<double>(fileMib * kMiB);
    std::printf("trevle_road_bench: %llu MiB per file, stand-in root in %s\n", static_cast<unsigned long long>(fileMib),
                road.dir.c_str());

    // Every timed part starts after the bytes written before it are on
    // disk (sync, not timed), so neither side pays for the other's
    // write-back: the cp before the restore ran while the backup's data was
    // still being written and swung between 800 and 2,000 MB/s.
    const auto settled = [](const auto& part) {
        ::sync();
        return part();
    };

    // One stream, one file after the other: each of trevle and cp writes
    // the same bytes once.
    road.setUp(1);
    const double cpOne = settled([&] { return pipebench::copySeconds(road.files); });
    const double oneStream = settled([&] { return road.backup(1); });
    pipebench::reportRate("backup, 1 stream, 4 files", bytesFour, oneStream, cpOne, 0.9);
    const double cpBack = settled([&] { return pipebench::copySeconds(road.files); });
    const double restoreOne = settled([&] { return road.restore(1); });
    pipebench::reportRate("restore, 1 stream, 4 files", bytesFour, restoreOne, cpBack, 0.9);

    // Four streams at once over the four files against one cp stream.
    road.setUp(4);
    const double cpFour = settled([&] { return pipebench::copySeconds(road.files); });
    const double fourStreams = settled([&] { return road.backup(4); });
    pipebench::reportRate("backup, 4 streams, 4 files", bytesFour, fourStreams, cpFour, 1.5);
    road.remove();
    return 0;
}
