// Throughput of the backup and restore road's storage end against cp: files
// of 64 MiB (1 GiB in all unless told otherwise) go through the file feeder,
// an asynchronous task and the storage task into a stand-in server root with
// syncing off, one object per file, and come back through an asynchronous
// task and the file drain into files beside them. cp --reflink=never copies
// the same files on the same file system in the same run. For blocks of
// 32 KiB to 8 MiB it prints MB/s (10^6 bytes) of backup, restore and cp, the
// ratios to cp, the peak of live blocks and the process's peak RSS, then
// the same with the server simulated (nothing sent, restores generated).
// The copies of cp are removed before the backup starts, so that each of
// the three writes the same amount of new data into the file system.
// Goal: backup and restore at 256 KiB at least 0.9 of cp.
//
// Run by hand: pipeline_bench [--dir DIR] [--mib N] [--file-mib N] [--block KiB]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/pipeline-support.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"

namespace {

using Clock = pipebench::Clock;
using pipebench::peakRssMiB;
using pipebench::seconds;
constexpr uint64_t kMiB = 1024 * 1024;
const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-1";
const char* const kServer = "BENCHSRV";
// One backup id per file, so that each file's object has a name of its own.
std::string bidOf(size_t file)
{
    const std::string number = std::to_string(file + 1);
    std::string bid("2026122700");
    bid.append(number.size() < 6 ? 6 - number.size() : 0, '0');
    bid.append(number);
    return bid;
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pipeline_bench: %s\n", what.c_str());
    std::exit(1);
}

class Factory : public QEL_SimpleSessionFactory {
public:
    Factory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("restore"), QEL_WString(""), QEL_FakeMode(), false) {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

struct Bench : pipebench::StandinDir {
    explicit Bench(const std::string& base) : StandinDir(base, "pipeline", kServer, kNode, kPassword) {}

    uint64_t fileBytes = 64 * kMiB;
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;
    QEL_CountedPointer<Factory> factory{new Factory()};
    std::vector<uint64_t> objectIds;

    QEL_ServerInfo server() const { return pipebench::serverInfo(kServer, kNode, kPassword); }
    QEL_MuxKey muxKey(size_t file) const
    {
        return QEL_MuxKey(QEL_WString(bidOf(file).c_str()), QEL_CString("bench"), server(), false, 0, 1);
    }
    QEL_DataKey dataKey(size_t file) const
    {
        return QEL_DataKey(QEL_WString(files[file].c_str()), QEL_WString(bidOf(file).c_str()));
    }

    void openApi(bool simulated) { pipebench::openApi(pool, *this, simulated); }

    // Seconds to back every file up in blocks of that size.
    double backUp(uint32_t blockSize, int64_t& peakBlocks)
    {
        objectIds.clear();
        QEL_DataBlock::resetPeak();
        const int64_t baseline = QEL_DataBlock::getLiveCount();
        const Clock::time_point start = Clock::now();
        for (size_t f = 0; f < files.size(); ++f) {
            QEL_BackupMessage message;
            message.addDataKey(dataKey(f));
            QEL_ServerInfo info = server();
            message.addServer(info);
            message.setSizeValue(int64_t(fileBytes));
            QEL_CreationInfo creation(message, blockSize, *factory);
            creation.getObjectInfo(0).mFileAttributes.fl_size = int64_t(fileBytes);
            creation.addServer(muxKey(f));
            QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(creation, pool, 0));
            QEL_CountedPointer<QEL_AsyncTask> pcHead = pipebench::asyncBefore(QEL_Task::BACKUP, pcTail.get());
            pcHead->start();
            QEL_FileFeeder::feed(files[f], *pcHead, blockSize);
            pcHead->closeBackup();
            pcTail->writeStubs(creation.getObjectInfo(0), creation.getDataKey(0));
            pcHead->releaseResource();
            pcTail->releaseResource();
        }
        const double s = seconds(start, Clock::now());
        peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
        return s;
    }

    // Seconds to restore every file (object ids from the catalogue order).
    double restore(uint32_t blockSize, int64_t& peakBlocks)
    {
        QEL_DataBlock::resetPeak();
        const int64_t baseline = QEL_DataBlock::getLiveCount();
        const Clock::time_point start = Clock::now();
        for (size_t f = 0; f < files.size(); ++f) {
            QEL_MuxKey where = muxKey(f);
            const uint64_t id = f < objectIds.size() ? objectIds[f] : 0;
            where.setRestoreInfo(new QEL_RestoreInfo(id, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
            QEL_RestoreMessage message;
            message.addDataKey(dataKey(f));
            message.addMuxKey(where);
            auto* pDescription = new QEL_Object_Description();
            VornObjectInfo& info = pDescription->mObjectInfo;
            info.reset();
            info.info.iBlockSizeDisk = static_cast<int32_t>(blockSize);
            info.info.iNumMultiplex = 1;
            info.mFileAttributes.fl_size = int64_t(fileBytes);
            factory->keepObjectDescription(
                QEL_SimpleSessionFactory::ObjDescKey(dataKey(f), where.getFullBackupDescription()), pDescription);
            QEL_CreationInfo creation(message, *factory);
            creation.addServer(where);
            QEL_CountedPointer<QEL_ZarnTask> pcTail(new QEL_ZarnTask(creation, pool, 0));
            QEL_CountedPointer<QEL_AsyncTask> pcHead = pipebench::asyncBefore(QEL_Task::RESTORE, pcTail.get());
            pcHead->start();
            QEL_FileDrain::drain(*pcHead, files[f] + ".restored");
            pcHead->releaseResource();
            pcTail->releaseResource();
        }
        const double s = seconds(start, Clock::now());
        peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
        return s;
    }

    void removeRestored() const
    {
        for (const std::string& file : files) {
            std::filesystem::remove(file + ".restored");
        }
    }

    // On a virtual machine memory the guest touches for the first time is
    // slow to write: a scratch file of three times the data is written and
    // removed first, so every measured write lands on memory already in use.
    void warmUp() const
    {
        const std::string scratch = dir + "/scratch.dat";
        if (!pipebench::writeRandomFile(scratch, 3 * fileBytes * files.size(), 99)) {
            die("cannot write " + scratch);
        }
        std::filesystem::remove(scratch);
    }

    // The stored objects, in the order the files were backed up.
    void collectObjectIds()
    {
        objectIds.clear();
        for (size_t f = 0; f < files.size(); ++f) {
            // Built by appends: g++ 12 misreads a literal plus a temporary
            // here (-Wrestrict).
            std::string ll("\\");
            ll.append(bidOf(f)).append("_1");
            const uint64_t id = newestObject(ll);
            if (id == 0) {
                die("no stored object " + ll);
            }
            objectIds.push_back(id);
        }
    }

    bool restoredMatch() const
    {
        for (const std::string& file : files) {
            if (!pipebench::sameFiles(file, file + ".restored")) {
                return false;
            }
        }
        return true;
    }
};

int run(int argc, char** argv)
{
    pipebench::FileSetOptions options;
    options.blocks = {32 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024};
    options.read(argc, argv);
    Bench bench(options.base);
    bench.fileBytes = bench.addFileSet(options);
    const uint64_t count = options.fileCount();
    const double mb = double(count * bench.fileBytes) / 1e6;
    std::printf("%llu files of %llu MiB in %s\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(options.fileMiB), bench.dir.c_str());
    std::printf("%-9s %12s %12s %12s %8s %8s %7s %7s %9s\n", "block", "backup MB/s", "restore MB/s", "cp MB/s", "bk/cp",
                "rs/cp", "peak bk", "peak rs", "RSS MiB");

    bench.warmUp();
    bench.openApi(false);
    for (uint32_t block : options.blocks) {
        int64_t peakBackup = 0, peakRestore = 0;
        const double cp = pipebench::copySeconds(bench.files);
        const double backup = bench.backUp(block, peakBackup);
        bench.collectObjectIds();
        const double restore = bench.restore(block, peakRestore);
        const bool same = bench.restoredMatch();
        bench.removeRestored();
        std::printf("%6u KiB %12.1f %12.1f %12.1f %8.2f %8.2f %7lld %7lld %9.1f%s\n", block / 1024, mb / backup,
                    mb / restore, mb / cp, cp / backup, cp / restore, static_cast<long long>(peakBackup),
                    static_cast<long long>(peakRestore), peakRssMiB(), same ? "" : "  RESTORE DIFFERS");
    }

    std::printf("server simulated (no data sent, restores generated):\n");
    bench.openApi(true);
    for (uint32_t block : options.blocks) {
        int64_t peakBackup = 0, peakRestore = 0;
        const double backup = bench.backUp(block, peakBackup);
        bench.objectIds.assign(bench.files.size(), 1);
        const double restore = bench.restore(block, peakRestore);
        bench.removeRestored();
        std::printf("%6u KiB %12.1f %12.1f %12s %8s %8s %7lld %7lld %9.1f\n", block / 1024, mb / backup, mb / restore,
                    "-", "-", "-", static_cast<long long>(peakBackup), static_cast<long long>(peakRestore),
                    peakRssMiB());
    }
    bench.pool.reset();
    QEL_Thread::joinAllThreads();
    QEL_ZarnApi::shutdown();
    bench.remove();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}
