// The backup road's speed: the stand-in daemon, in this process, drives the
// data mover through config, file information, one backup message per file
// and stop, and the data mover reads each file through a file backup
// service into a stand-in server root whose writes are not synced. cp
// --reflink=never copies the same files to the same disk in the same run,
// and the rates are printed with their ratio. The same files are then
// restored to another directory (the stand-in daemon's restore road: one
// inquiry, one restore message per file) against cp of the files again.
// Then four files go as four streams at once, backed up and restored,
// against one cp of the same four files.
//
// The files are written first and read by cp before the backups, so both
// read from the page cache alike.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-trevlesessionfactory.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-thread.h"
#include "standin-dravik/standin-dravik.h"
#include "tools/brvadm/brv-admin.h"

namespace {

using pipebench::Clock;
using pipebench::seconds;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kServer = "BENCHSRV";
constexpr const char* kNode = "BENCH";
constexpr const char* kPassword = "Bench-Secret-2468";

// The SAP front end's factory over the plain session pool.
class Callback : public QEL_DataMover::Callback {
public:
    QEL_DataMover::SessionFactoryPtr createSessionFactory(QEL_DataMover& dataMover,
                                                          const QEL_ConfigMessage& config) override
    {
        const QEL_WString optionFile = QEL_ZarnApi::instance()->getBrviConfig();
        auto pool = std::make_shared<QEL_ZARNSessionResouceController>(optionFile, config.sessionsLimit(), false,
                                                                       config.getBuffCopyMode(), 0);
        return QEL_DataMover::SessionFactoryPtr(new QEL_TrevleSessionFactory(
            pool, dataMover.getFunction(), config.getBlockSize(), optionFile, false, QEL_FakeMode(), &dataMover));
    }
    QEL_WString getPassword(const QEL_WString&, const QEL_WString&) override { return QEL_WString(kPassword); }
    bool confirmContinue() override { return false; }
};

// Writes a file of the size with bytes that do not compress.
void makeFile(const std::string& path, uint64_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(kMiB);
    uint32_t x = static_cast<uint32_t>(std::hash<std::string>()(path));
    for (uint64_t written = 0; written < size;) {
        for (char& c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        const uint64_t n = std::min<uint64_t>(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

uint64_t totalSize(const std::vector<std::string>& files)
{
    uint64_t total = 0;
    for (const std::string& f : files) {
        total += std::filesystem::file_size(f);
    }
    return total;
}

// Seconds for one cp of every file into a fresh directory, which is removed.
double copyAll(const std::vector<std::string>& files, const std::string& target)
{
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    std::string command = "cp --reflink=never";
    for (const std::string& f : files) {
        command.append(" ").append(pipebench::quoted(f));
    }
    command.append(" ").append(pipebench::quoted(target)).append("/");
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cp failed\n");
        std::exit(1);
    }
    const double s = seconds(start, Clock::now());
    std::filesystem::remove_all(target);
    return s;
}

// Seconds for one run of the function against a stand-in of the settings.
double runWith(const standin::Settings& settings, const char16_t* function)
{
    standin::StandinDravik daemon(settings);
    int32_t code = -1;
    const Clock::time_point start = Clock::now();
    {
        QEL_CountedPointer<QEL_DataMover> dataMover(new QEL_DataMover());
        QEL_ClientSocketFactory sockets;
        dataMover->init(QEL_CountedPointer<QEL_DataMover::Callback>(new Callback()),
                        sockets.mConnect(daemon.port(), QEL_CString("127.0.0.1"), 0));
        QEL_TrevleInitMessage init;
        init.setFunction(QEL_WString(function));
        code = dataMover->run(init);
    }
    QEL_Thread::joinAllThreads();
    const double s = seconds(start, Clock::now());
    if (code != 0) {
        std::fprintf(stderr, "run ended with %" PRId32 "\n", code);
        std::exit(1);
    }
    return s;
}

standin::Settings benchSettings(int32_t streams, int32_t blockSize, const std::string& bid)
{
    standin::Settings settings;
    settings.server = kServer;
    settings.node = kNode;
    settings.password = kPassword;
    settings.blockSize = blockSize;
    settings.sessionLimit = 8;
    settings.streams = streams;
    settings.backupId = bid;
    return settings;
}

double backUp(const std::vector<std::string>& files, int32_t streams, int32_t blockSize, const std::string& bid)
{
    standin::Settings settings = benchSettings(streams, blockSize, bid);
    settings.files = files;
    return runWith(settings, u"backup");
}

// Restores the files of the backup into the directory, which is removed
// afterwards.
double restore(const std::vector<std::string>& files, int32_t streams, int32_t blockSize, const std::string& bid,
               const std::string& target)
{
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    standin::Settings settings = benchSettings(streams, blockSize, bid);
    for (const std::string& f : files) {
        settings.restores.push_back({bid, f, target + "/" + std::filesystem::path(f).filename().string()});
    }
    const double s = runWith(settings, u"restore");
    std::filesystem::remove_all(target);
    return s;
}

void report(const char* what, uint64_t bytes, double ours, double cp, double goal)
{
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-34s %9.1f MB/s   cp %9.1f MB/s   ratio %.2f   (goal >= %.2f)\n", what, mb / ours, mb / cp, cp / ours,
                goal);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir;
    uint64_t totalMiB = 1024;
    uint64_t streamMiB = 256;
    int32_t blockKiB = 256;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            dir = argv[i + 1];
        } else if (option == "--mib") {
            totalMiB = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--stream-mib") {
            streamMiB = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--block") {
            blockKiB = static_cast<int32_t>(std::strtol(argv[i + 1], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: backup_road_bench [--dir DIR] [--mib N] [--stream-mib N] [--block KiB]\n");
            return 2;
        }
    }
    if (dir.empty()) {
        char pattern[] = "/tmp/backup-road-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return 1;
        }
        dir = pattern;
    }
    std::filesystem::create_directories(dir + "/files");
    std::filesystem::create_directories(dir + "/log");
    pipebench::openCatalogue();
    standin::StandinDravik::registerClasses();
    QEL_DataMoverHandlers::install();
    QEL_DefaultLog::clear();

    // The stand-in server: a root with the bench's node, writes not synced.
    const std::string root = dir + "/root";
    pipebench::makeStandinRoot(root, kServer, kNode, kPassword);
    for (const std::string& name : {std::string(kServer), std::string("dsm")}) {
        pipebench::writeOptionFile(dir + "/" + name + ".opt", kServer, root, kNode);
    }
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString((dir + "/dsm.opt").c_str()),
                                            QEL_WString((dir + "/log").c_str()));

    // A few large files and many small ones.
    std::vector<std::string> mixed;
    const uint64_t large = totalMiB / 4;
    for (int i = 0; i < 3; ++i) {
        mixed.push_back(dir + "/files/large" + std::to_string(i));
        makeFile(mixed.back(), large * kMiB);
    }
    for (uint64_t i = 0; i < totalMiB - 3 * large; ++i) {
        mixed.push_back(dir + "/files/small" + std::to_string(i));
        makeFile(mixed.back(), kMiB);
    }
    std::vector<std::string> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(dir + "/files/stream" + std::to_string(i));
        makeFile(four.back(), streamMiB * kMiB);
    }
    const int32_t block = blockKiB * 1024;
    std::printf("backup road: %zu files, %" PRIu64 " MiB; block %d KiB; dir %s\n", mixed.size(),
                totalSize(mixed) / kMiB, blockKiB, dir.c_str());

    copyAll(mixed, dir + "/warm");  // reads every file once, as each run then does
    const double cpMixed = copyAll(mixed, dir + "/cp");
    const double oursMixed = backUp(mixed, 1, block, "BENCHBACKUP00001");
    report("backup, one stream per file", totalSize(mixed), oursMixed, cpMixed, 0.9);
    const double restoreMixed = restore(mixed, 1, block, "BENCHBACKUP00001", dir + "/restored");
    report("restore, one stream per file", totalSize(mixed), restoreMixed, copyAll(mixed, dir + "/cp"), 0.9);

    copyAll(four, dir + "/warm");
    const double cpFour = copyAll(four, dir + "/cp");
    const double oursFour = backUp(four, 4, block, "BENCHBACKUP00002");
    report("backup, 4 streams at once", totalSize(four), oursFour, cpFour, 1.5);
    const double restoreFour = restore(four, 4, block, "BENCHBACKUP00002", dir + "/restored");
    report("restore, 4 streams at once", totalSize(four), restoreFour, copyAll(four, dir + "/cp"), 1.5);

    std::filesystem::remove_all(dir);
    return 0;
}
