// Throughput of a multiplexed stream against cp: 8 files of 128 MiB (unless
// told otherwise), each fed on a thread of its own, go through the inputs of
// one multiplexer into one storage task (one container on a stand-in server
// root with syncing off), all registered with one session manager; then all
// of them, and then one, come back out of the container through the drain,
// one thread per file. cp --reflink=never copies the same files on the same
// file system in the same run. Prints MB/s (10^6 bytes of the files
// restored), the ratio to cp and the peak of live blocks against the bound:
// backup 50 + n + 1 (the shared queue, one block per input being stamped, one
// in the dispatcher's hands), restore 50 per input + 1 (the input queues and
// the dispatcher's block) plus one per drain.
// Goal: backup and restore of all files at 256 KiB at least 0.9 of cp.
//
// Run by hand: pipeline_mux_bench [--dir DIR] [--files N] [--file-mib N] [--block KiB]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/pipeline-support.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-muxtask.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

using Clock = pipebench::Clock;
using pipebench::seconds;
// File sizes are given in MiB while the rates use 10^6 bytes, so the two must not be mixed: 128
// MiB is 134217728 bytes, or 134.2 MB.
constexpr uint64_t kMiB = 1024 * 1024;
const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-1";
const char* const kServer = "BENCHSRV";
// Goes into the multiplexed key and into the key of every file, in backup and restore alike, so
// both directions name the same backup.
const char* const kBid = "2026122799000001";

// Also called from the feeder and drain threads: a failure in one of them ends the whole process,
// so the thread waiting in join never goes on to report a figure.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pipeline_mux_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string cat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts) {
        text.append(part);
    }
    return text;
}

// The using-declaration puts keepObjectDescription in the public part, so that restore() can hand
// in the descriptions itself.
class Factory : public QEL_SimpleSessionFactory {
public:
    Factory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("backup"), QEL_WString(""), QEL_FakeMode(), false) {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

// Carries the state from a backup to the restores after it. The order is fixed: write the files,
// openApi(), then for each block size backUp(), collectObjectId() and restore(). A restore reads
// both stored and objectId, so they have to come from the same backup.
struct MuxBench : pipebench::StandinDir {
    explicit MuxBench(const std::string& base) : StandinDir(base, "mux", kServer, kNode, kPassword) {}

    // Has to equal the size the files were written with, because backUp() declares it as the size
    // of each of them.
    uint64_t fileBytes = 128 * kMiB;
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;
    QEL_CountedPointer<Factory> factory{new Factory()};
    // Indexed by file number. Each backUp() refills it, and restore() takes its object
    // descriptions from it.
    std::vector<VornObjectInfo> stored;
    uint64_t objectId = 0;  // the newest container: each block size stores one

    QEL_ServerInfo server() const { return pipebench::serverInfo(kServer, kNode, kPassword); }
    QEL_MuxKey muxKey() const { return QEL_MuxKey(QEL_WString(kBid), QEL_CString("bench"), server(), false, 0, 1); }
    // Built afresh from path and kBid wherever it is needed, so file f gets an equal key in backup
    // and restore.
    QEL_DataKey dataKey(size_t file) const { return QEL_DataKey(QEL_WString(files[file].c_str()), QEL_WString(kBid)); }

    // Has to run before the first session(), which passes pool to the storage task. Once is enough
    // for all block sizes.
    void openApi() { pipebench::openApi(pool, *this, false); }

    // One session over the lines; the inputs are their head tasks.
    QEL_CountedPointer<QEL_SessionManager> session(QEL_CreationInfo& info, const std::vector<uint64_t>& lines,
                                                   std::vector<QEL_CountedPointer<QEL_MuxInTask>>& inputs)
    {
        QEL_CountedPointer<QEL_SessionManager> pcManager(new QEL_SessionManager(QEL_FakeMode()));
        // The same chain of tasks serves both directions; only the mode, taken from the creation
        // info, differs.
        const QEL_Task::Mode mode = info.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP;
        QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(info, pool, 0));
        QEL_CountedPointer<QEL_MuxTask> pcMux(new QEL_MuxTask(std::make_shared<QEL_ThreadServicePolicy>(),
                                                              info.getMux(), mode, 1024, 2048,
                                                              QEL_WString(u"pcQEL_MuxTask")));
        // The counted pointer is built again from the raw one to get a pointer to the base type,
        // here and in the calls below.
        pcMux->setSuccessor(QEL_CountedPointer<QEL_Task>(pcTail.get()));
        // The inputs are appended in the order of lines, and the callers rely on that: the thread
        // for position i works on inputs[i].
        for (uint64_t line : lines) {
            inputs.push_back(pcMux->getInput(info.getMuxIndex(line)));
            pcManager->addHeadTask(info.getDataKey(line), QEL_CountedPointer<QEL_Task>(inputs.back().get()));
        }
        pcManager->addTask(QEL_CountedPointer<QEL_Task>(pcMux.get()));
        // Head tasks are registered under the key of their file, but there is one tail for all
        // lines, under the key of the multiplexed stream.
        pcManager->addTailTask(info.getMuxKey(0), QEL_CountedPointer<QEL_TailTask>(pcTail.get()));
        return pcManager;
    }

    // Returns the seconds from before the session is built until after it is torn down, so set-up
    // and release count as part of the backup. Preparing the message and the creation info does
    // not.
    double backUp(uint32_t blockSize, int64_t& peakBlocks)
    {
        QEL_BackupMessage message;
        for (size_t f = 0; f < files.size(); ++f) {
            message.addDataKey(dataKey(f));
        }
        QEL_ServerInfo info = server();
        message.addServer(info);
        // A raw pointer for now because session() and the loops below still need the object;
        // startBackup() then takes it over in a QEL_OnlyPointer, and it is not touched after that.
        auto* pInfo = new QEL_CreationInfo(message, blockSize, *factory);
        for (size_t f = 0; f < files.size(); ++f) {
            pInfo->getObjectInfo(f).mFileAttributes.fl_size = int64_t(fileBytes);
        }
        pInfo->addServer(muxKey());
        stored.clear();
        for (size_t f = 0; f < files.size(); ++f) {
            // Copied after the sizes are set and before pInfo is given away, since restore() needs
            // this data when the creation info is no longer at hand.
            stored.push_back(pInfo->getObjectInfo(f));
        }
        std::vector<uint64_t> lines;
        for (size_t f = 0; f < files.size(); ++f) {
            lines.push_back(f);
        }
        QEL_DataBlock::resetPeak();
        // Blocks alive before the session starts are subtracted from the peak, so that the figure
        // covers this run alone.
        const int64_t baseline = QEL_DataBlock::getLiveCount();
        const Clock::time_point start = Clock::now();
        {
            // The inner block matters for the timing: the inputs, the manager and the trigger are
            // released at its end, before the clock is read again.
            std::vector<QEL_CountedPointer<QEL_MuxInTask>> inputs;
            QEL_CountedPointer<QEL_SessionManager> pcManager = session(*pInfo, lines, inputs);
            pcManager->startBackup(message, QEL_OnlyPointer<QEL_CreationInfo>(pInfo), {});
            // Held in a named variable so that it lives past the joins; a discarded result would
            // be destroyed at once.
            QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
            std::vector<std::thread> feeders;
            for (size_t f = 0; f < files.size(); ++f) {
                // f is captured by value because the loop changes it while the thread runs. The
                // rest is captured by reference, which holds because every feeder is joined before
                // the block ends.
                feeders.emplace_back([&, f] {
                    // An exception leaving a thread function would call std::terminate, so it is
                    // turned into a message here.
                    try {
                        QEL_FileFeeder::feed(files[f], *inputs[f], blockSize);
                        inputs[f]->closeBackup();
                    } catch (const QEL_Exception& e) {
                        die(cat({"backup failed: ", e.getMessage().toAscii().data()}));
                    }
                });
            }
            for (std::thread& feeder : feeders) {
                feeder.join();
            }
            // Nothing waits between the joins and this check, so the session has to be done by the
            // time the last closeBackup() has returned.
            if (pcManager->getState() != QEL_SessionManager::DONE) {
                die("backup session not done");
            }
        }
        const double s = seconds(start, Clock::now());
        peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
        return s;
    }

    // Run after each backUp(), or the next restore would read the container of the previous block
    // size. An id of 0 counts as nothing found.
    void collectObjectId()
    {
        objectId = newestObject("");
        if (objectId == 0) {
            die("no stored container");
        }
    }

    // which holds file numbers, while the lines of the session count positions in it: line i
    // restores files[which[i]]. With {0} the session has a single input, although the container
    // holds all the files.
    double restore(const std::vector<size_t>& which, int64_t& peakBlocks)
    {
        // This one key, restore info included, is used for the descriptions, the message and the
        // creation info, so it is completed before any of them is made.
        QEL_MuxKey where = muxKey();
        where.setRestoreInfo(new QEL_RestoreInfo(objectId, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
        QEL_RestoreMessage message;
        for (size_t f : which) {
            message.addDataKey(dataKey(f));
            auto* pDescription = new QEL_Object_Description();
            pDescription->mObjectInfo = stored[f];
            // The descriptions go to the factory before QEL_CreationInfo is built with that
            // factory below.
            factory->keepObjectDescription(
                QEL_SimpleSessionFactory::ObjDescKey(dataKey(f), where.getFullBackupDescription()), pDescription);
        }
        message.addMuxKey(where);
        auto* pInfo = new QEL_CreationInfo(message, *factory);
        pInfo->addServer(where);
        std::vector<uint64_t> lines;
        for (size_t i = 0; i < which.size(); ++i) {
            lines.push_back(i);
        }
        QEL_DataBlock::resetPeak();
        const int64_t baseline = QEL_DataBlock::getLiveCount();
        const Clock::time_point start = Clock::now();
        {
            std::vector<QEL_CountedPointer<QEL_MuxInTask>> inputs;
            QEL_CountedPointer<QEL_SessionManager> pcManager = session(*pInfo, lines, inputs);
            pcManager->startRestore(message, QEL_OnlyPointer<QEL_CreationInfo>(pInfo), {});
            QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
            std::vector<std::thread> drains;
            for (size_t i = 0; i < which.size(); ++i) {
                drains.emplace_back([&, i] {
                    try {
                        QEL_FileDrain::drain(*inputs[i], cat({files[which[i]], ".restored"}));
                        // Reached only when drain() has returned, so the file has been read out
                        // before its input is ended. Backup ends its inputs with closeBackup()
                        // instead.
                        inputs[i]->abort(true);
                    } catch (const QEL_Exception& e) {
                        die(cat({"restore failed: ", e.getMessage().toAscii().data()}));
                    }
                });
            }
            for (std::thread& drain : drains) {
                drain.join();
            }
        }
        const double s = seconds(start, Clock::now());
        peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
        return s;
    }

    // Compares outside the timed part and has to run before removeRestored().
    bool restoredMatch(const std::vector<size_t>& which) const
    {
        for (size_t f : which) {
            if (!pipebench::sameFiles(files[f], cat({files[f], ".restored"}))) {
                return false;
            }
        }
        return true;
    }

    // Goes over all files even after a restore of one; std::filesystem::remove just returns false
    // for a name that does not exist.
    void removeRestored() const
    {
        for (const std::string& file : files) {
            std::filesystem::remove(cat({file, ".restored"}));
        }
    }
};

int run(int argc, char** argv)
{
    uint64_t count = 8;
    uint64_t fileMiB = 128;
    // Only 256 KiB counts for the goal. --block replaces both sizes, so a run with another size
    // alone leaves the goal as met.
    std::vector<uint32_t> blocks = {256 * 1024, 1024 * 1024};
    std::string base = QEL_System::getTempDirectory().data();
    const std::string unknown = pipebench::readOptions(
        argc, argv,
        {{"--dir", [&](const char* value) { base = value; }},
         {"--files", [&](const char* value) { count = pipebench::number(value, 1); }},
         {"--file-mib", [&](const char* value) { fileMiB = pipebench::number(value); }},
         {"--block", [&](const char* value) { blocks = {static_cast<uint32_t>(pipebench::number(value) * 1024)}; }}});
    if (!unknown.empty()) {
        die(cat({"unknown option ", unknown}));
    }
    MuxBench bench(base);
    bench.fileBytes = fileMiB * kMiB;
    if (!bench.addRandomFiles(count, bench.fileBytes, 1)) {
        die(cat({"cannot write the files in ", bench.dir}));
    }
    std::vector<size_t> all;
    for (size_t f = 0; f < count; ++f) {
        all.push_back(f);
    }
    // With the defaults 8 * 134217728 / 10^6 = 1073.7 MB for all files and 134.2 MB for one.
    const double mbAll = double(count * bench.fileBytes) / 1e6;
    const double mbOne = double(bench.fileBytes) / 1e6;
    const long long n = static_cast<long long>(count);
    std::printf("%llu files of %llu MiB multiplexed into one stream in %s\n", n,
                static_cast<unsigned long long>(fileMiB), bench.dir.c_str());
    std::printf("%-9s %-12s %10s %10s %7s %6s %6s  %s\n", "block", "run", "MB/s", "cp MB/s", "ratio", "peak", "bound",
                "goal");
    bench.openApi();
    bool met = true;
    for (uint32_t block : blocks) {
        int64_t peakBackup = 0, peakAll = 0, peakOne = 0;
        // Measured again for each block size, so that each ratio uses a cp run made just before
        // it.
        const double cp = pipebench::copySeconds(bench.files);
        const double cpRate = mbAll / cp;
        const double backup = bench.backUp(block, peakBackup);
        bench.collectObjectId();
        const double restoreAll = bench.restore(all, peakAll);
        const bool sameAll = bench.restoredMatch(all);
        // The copies are removed before the single restore, so the second comparison cannot pass
        // on a file left by the first.
        bench.removeRestored();
        const double restoreOne = bench.restore({0}, peakOne);
        const bool sameOne = bench.restoredMatch({0});
        bench.removeRestored();
        const bool goalHere = block == 256 * 1024;
        // The size cancels out, leaving cp time over backup time: 1.0 s for cp and 1.25 s for the
        // backup give 0.80, which misses the goal.
        const double backupRatio = (mbAll / backup) / cpRate;
        const double restoreRatio = (mbAll / restoreAll) / cpRate;
        if (goalHere && (backupRatio < 0.9 || restoreRatio < 0.9)) {
            met = false;
        }
        // With 8 files the bound is 50 + 8 + 1 = 59 blocks.
        std::printf("%6u KiB %-12s %10.1f %10.1f %7.2f %6lld %6lld  %s\n", block / 1024, "backup", mbAll / backup,
                    cpRate, backupRatio, static_cast<long long>(peakBackup), 50 + n + 1, goalHere ? ">= 0.9" : "-");
        // 50 queued blocks and one in the drain make 51 per file, plus the dispatcher's one: 51 *
        // 8 + 1 = 409 for 8 files.
        std::printf("%6u KiB %-12s %10.1f %10.1f %7.2f %6lld %6lld  %s%s\n", block / 1024, "restore all",
                    mbAll / restoreAll, cpRate, restoreRatio, static_cast<long long>(peakAll), 51 * n + 1,
                    goalHere ? ">= 0.9" : "-", sameAll ? "" : "  RESTORE DIFFERS");
        // One input gives 51 + 1 = 52. There is no cp run of a single file to compare with, so
        // this row has no ratio and no part in the goal.
        std::printf("%6u KiB %-12s %10.1f %10s %7s %6lld %6lld  %s%s\n", block / 1024, "restore one",
                    mbOne / restoreOne, "-", "-", static_cast<long long>(peakOne), 51LL + 1, "-",
                    sameOne ? "" : "  RESTORE DIFFERS");
    }
    std::printf("goal (backup and restore of all files at 256 KiB at least 0.9 of cp): %s\n", met ? "met" : "missed");
    // The order counts: the bench gives up its pool and the threads are joined before the API is
    // shut down, and the directory goes last, when nothing works in it any more.
    bench.pool.reset();
    QEL_Thread::joinAllThreads();
    QEL_ZarnApi::shutdown();
    bench.remove();
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}
