// Backups through API buffers against copied ones and against cp: files of
// 64 MiB (1 GiB in all unless told otherwise) go through the file feeder, an
// asynchronous task and the storage task into a stand-in server root with
// syncing off, once with buffer copy "SIMPLE" (blocks on the heap, copied by
// the API) and once with "PREVENT" for 4, 16 and 64 API buffers per session
// (blocks filled in the API's buffers and handed over). cp --reflink=never
// copies the same files on the same file system in the same run. Every
// "PREVENT" object is compared with the "SIMPLE" object of the same file
// (record by record, the never-set mux index of a one-file stream aside), and
// the stand-in's buffer counts are checked: each buffer handed out came back
// exactly once.
// Goal: "PREVENT" with 64 buffers within 10 % of "SIMPLE"; at 256 KiB both at
// least 0.9 of cp.
//
// Run by hand: pipeline_directio_bench [--dir DIR] [--mib N] [--file-mib N] [--block KiB]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/pipeline-support.h"
#include "common/messages/qel-backupmessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "tools/brvadm/brv-admin.h"

namespace {

using Clock = pipebench::Clock;
using pipebench::peakRssMiB;
using pipebench::seconds;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint32_t kHeader = 20;
const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-1";
const char* const kServer = "BENCHSRV";

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pipeline_directio_bench: %s\n", what.c_str());
    std::exit(1);
}

// The same records, but for bytes 4 to 7 of each (the mux index): a stream
// of one file never sets it, so it holds whatever the block's memory held.
bool sameRecords(const std::string& a, const std::string& b, uint32_t recordLength)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(recordLength), q(recordLength);
    for (;;) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount()) {
            return false;
        }
        const size_t n = size_t(x.gcount());
        for (size_t i = 4; i < 8 && i < n; ++i) {
            p[i] = q[i];
        }
        if (std::memcmp(p.data(), q.data(), n) != 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
    }
}

class Factory : public QEL_SimpleSessionFactory {
public:
    Factory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("backup"), QEL_WString(""), QEL_FakeMode(), false) {}
};

struct Bench : pipebench::StandinDir {
    explicit Bench(const std::string& base) : StandinDir(base, "directio", kServer, kNode, kPassword) {}

    uint64_t fileBytes = 64 * kMiB;
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;
    QEL_CountedPointer<Factory> factory{new Factory()};
    int run = 0;

    QEL_ServerInfo server() const { return pipebench::serverInfo(kServer, kNode, kPassword); }
    // One backup id per run and file, so every object has a name of its own.
    std::string bidOf(size_t file) const
    {
        char text[32];
        std::snprintf(text, sizeof text, "20261227%02d%06zu", run % 100, file + 1);
        return text;
    }

    void openApi(const char* mode, int32_t buffers) { pipebench::openApi(pool, *this, false, mode, buffers); }

    // Seconds to back every file up in blocks of that size; the ids of the
    // objects, in file order.
    double backUp(uint32_t blockSize, std::vector<uint64_t>& ids)
    {
        ++run;
        const Clock::time_point start = Clock::now();
        for (size_t f = 0; f < files.size(); ++f) {
            QEL_BackupMessage message;
            message.addDataKey(QEL_DataKey(QEL_WString(files[f].c_str()), QEL_WString(bidOf(f).c_str())));
            QEL_ServerInfo info = server();
            message.addServer(info);
            message.setSizeValue(int64_t(fileBytes));
            QEL_CreationInfo creation(message, blockSize, *factory);
            creation.getObjectInfo(0).mFileAttributes.fl_size = int64_t(fileBytes);
            creation.addServer(QEL_MuxKey(QEL_WString(bidOf(f).c_str()), QEL_CString("bench"), server(), false, 0, 1));
            QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(creation, pool, 0));
            QEL_CountedPointer<QEL_AsyncTask> pcHead = pipebench::asyncBefore(QEL_Task::BACKUP, pcTail.get());
            pcHead->start();
            QEL_FileFeeder::feed(files[f], *pcHead, blockSize);
            pcHead->closeBackup();
            pcHead->releaseResource();
            pcTail->releaseResource();
        }
        const double s = seconds(start, Clock::now());
        ids.clear();
        for (size_t f = 0; f < files.size(); ++f) {
            const std::string ll = "\\" + bidOf(f) + "_1";
            const uint64_t id = newestObject(ll);
            if (id == 0) {
                die("no stored object " + ll);
            }
            ids.push_back(id);
        }
        return s;
    }

    std::string dataFile(uint64_t id) const { return root + "/data/" + std::to_string(id); }

    // Drops the stored objects' data files of a finished comparison, so a run
    // of 1 GiB per mode does not fill the disk.
    void dropData(const std::vector<uint64_t>& ids) const
    {
        if (std::getenv("DIRECTIO_BENCH_KEEP") != nullptr) {
            return;
        }
        for (uint64_t id : ids) {
            std::filesystem::remove(dataFile(id));
        }
    }

    // Every session's buffers came back once: requested = sent + released.
    // Answers the number of buffers requested in the sessions logged so far.
    uint64_t checkBufferCounts() const
    {
        std::ifstream in(dir + "/log/brvstandin.log");
        std::stringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        const std::regex line("buffers requested ([0-9]+) sent ([0-9]+) released ([0-9]+)");
        uint64_t requested = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            const uint64_t r = std::stoull((*it)[1].str()), s = std::stoull((*it)[2].str()),
                           l = std::stoull((*it)[3].str());
            if (r != s + l) {
                die("a session's buffers did not all come back: " + (*it)[0].str());
            }
            requested += r;
        }
        return requested;
    }
};

int runBench(int argc, char** argv)
{
    pipebench::FileSetOptions options;
    options.blocks = {256 * 1024, 1024 * 1024};
    options.read(argc, argv);
    Bench bench(options.base);
    bench.fileBytes = bench.addFileSet(options);
    const uint64_t count = options.fileCount();
    const double mb = double(count * bench.fileBytes) / 1e6;
    std::printf("%llu files of %llu MiB in %s; goal: PREVENT 64 >= 0.9 of SIMPLE, both >= 0.9 of cp at 256 KiB\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(options.fileMiB),
                bench.dir.c_str());
    std::printf("%-9s %-12s %12s %12s %8s %9s %9s\n", "block", "mode", "backup MB/s", "cp MB/s", "bk/cp", "bk/SIMPLE",
                "RSS MiB");

    struct Mode {
        const char* name;
        int32_t buffers;
    };
    const Mode modes[] = {{"SIMPLE", 0}, {"PREVENT", 4}, {"PREVENT", 16}, {"PREVENT", 64}};
    for (uint32_t block : options.blocks) {
        {
            // Every API buffer holds one block and its header.
            BRV_Admin admin(bench.root);
            BRV_ServerConfig sized = admin.config();
            sized.bufLen = block + kHeader;
            admin.saveConfig(sized);
        }
        std::vector<uint64_t> simpleIds;
        double simple = 0;
        for (const Mode& mode : modes) {
            bench.openApi(mode.name, mode.buffers);
            const double cp = pipebench::copySeconds(bench.files);
            std::vector<uint64_t> ids;
            const double backup = bench.backUp(block, ids);
            bench.pool.reset();
            QEL_Thread::joinAllThreads();
            std::string verdict;
            if (mode.buffers == 0) {
                simple = backup;
                simpleIds = ids;
            } else {
                for (size_t f = 0; f < ids.size(); ++f) {
                    if (!sameRecords(bench.dataFile(ids[f]), bench.dataFile(simpleIds[f]), block + kHeader)) {
                        verdict = "  OBJECT DIFFERS FROM SIMPLE";
                        if (std::getenv("DIRECTIO_BENCH_KEEP") != nullptr) {
                            std::printf("%s %s\n", bench.dataFile(ids[f]).c_str(),
                                        bench.dataFile(simpleIds[f]).c_str());
                            continue;
                        }
                    }
                }
                bench.dropData(ids);
            }
            char label[32];
            std::snprintf(label, sizeof label, mode.buffers == 0 ? "%s" : "%s %d", mode.name, mode.buffers);
            std::printf("%6u KiB %-12s %12.1f %12.1f %8.2f %9.2f %9.1f%s\n", block / 1024, label, mb / backup, mb / cp,
                        cp / backup, simple / backup, peakRssMiB(), verdict.c_str());
            std::fflush(stdout);
        }
        bench.dropData(simpleIds);
    }
    QEL_ZarnApi::shutdown();
    const uint64_t requested = bench.checkBufferCounts();
    std::printf("API buffers requested in all: %llu, each sent or released exactly once\n",
                static_cast<unsigned long long>(requested));
    if (std::getenv("DIRECTIO_BENCH_KEEP") == nullptr) {
        bench.remove();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, runBench);
}
