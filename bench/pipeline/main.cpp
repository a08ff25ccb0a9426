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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-asynctask.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"
#include "tools/brvadm/brv-admin.h"

namespace {

using Clock = pipebench::Clock;
using pipebench::seconds;
using pipebench::quoted;
using pipebench::peakRssMiB;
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

struct Bench {
    std::string dir;
    std::string root;
    std::string config;
    std::vector<std::string> files;
    uint64_t fileBytes = 64 * kMiB;
    std::shared_ptr<QEL_ZARNSessionResouceController> pool;
    QEL_CountedPointer<Factory> factory{new Factory()};
    std::vector<uint64_t> objectIds;

    QEL_ServerInfo server() const
    {
        QEL_ServerInfo info;
        info.setServerName(QEL_WString(kServer));
        info.setNodeName(QEL_WString(kNode));
        info.setPassword(QEL_WString(kPassword));
        info.setServerLabel(QEL_WString("STANDARD"));
        info.setServerNumber(1);
        return info;
    }
    QEL_MuxKey muxKey(size_t file) const
    {
        return QEL_MuxKey(QEL_WString(bidOf(file).c_str()), QEL_CString("bench"), server(), false, 0, 1);
    }
    QEL_DataKey dataKey(size_t file) const
    {
        return QEL_DataKey(QEL_WString(files[file].c_str()), QEL_WString(bidOf(file).c_str()));
    }

    void openApi(bool simulated)
    {
        pool.reset();
        QEL_Thread::joinAllThreads();
        QEL_ZarnApi::shutdown();
        auto* pFake = new QEL_FakeMode();
        pFake->setEnabled(simulated);
        if (simulated) {
            pFake->setServerMode(QEL_FakeMode::DO_NOTHING);
        }
        QEL_ZarnApi::setFakeMode(pFake);
        QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(config.c_str()),
                                                QEL_WString((dir + "/log").c_str()));
        pool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(config.c_str()), 4, simulated,
                                                                  QEL_WString("SIMPLE"), 0);
    }

    static QEL_CountedPointer<QEL_AsyncTask> async(QEL_Task::Mode mode, QEL_Task* pTail)
    {
        QEL_CountedPointer<QEL_AsyncTask> pcTask(new QEL_AsyncTask(std::make_shared<QEL_ThreadServicePolicy>(), mode,
                                                                   256, 512, QEL_WString(u"pcQEL_AsyncTask")));
        pcTask->setSuccessor(QEL_CountedPointer<QEL_Task>(pTail));
        return pcTask;
    }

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
            QEL_CountedPointer<QEL_AsyncTask> pcHead = async(QEL_Task::BACKUP, pcTail.get());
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
            QEL_CountedPointer<QEL_AsyncTask> pcHead = async(QEL_Task::RESTORE, pcTail.get());
            pcHead->start();
            QEL_FileDrain::drain(*pcHead, files[f] + ".restored");
            pcHead->releaseResource();
            pcTail->releaseResource();
        }
        const double s = seconds(start, Clock::now());
        peakBlocks = QEL_DataBlock::getPeakLiveCount() - baseline;
        return s;
    }

    double copy()
    {
        const Clock::time_point start = Clock::now();
        for (const std::string& file : files) {
            const std::string line = "cp --reflink=never " + quoted(file) + " " + quoted(file + ".cp");
            if (QEL_System::system(QEL_CString(line.c_str())) != 0) {
                die("cp failed");
            }
        }
        return seconds(start, Clock::now());
    }

    void removeCopies()
    {
        for (const std::string& file : files) {
            std::filesystem::remove(file + ".restored");
            std::filesystem::remove(file + ".cp");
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
        BRV_Admin admin(root);
        std::vector<std::pair<uint64_t, std::string>> rows;
        for (const auto& row : admin.objects(kNode, "lumomux", false)) {
            rows.emplace_back(row.id, row.ll);
        }
        for (size_t f = 0; f < files.size(); ++f) {
            std::string ll("\\");
            ll.append(bidOf(f));
            ll.append("_1");
            uint64_t id = 0;
            for (const auto& row : rows) {
                if (row.second == ll) {
                    id = std::max(id, row.first);
                }
            }
            if (id == 0) {
                die("no stored object " + ll + " among " + std::to_string(rows.size()) + ", first " + rows[0].second);
            }
            objectIds.push_back(id);
        }
    }

    bool restoredMatch() const
    {
        for (const std::string& file : files) {
            std::ifstream a(file, std::ios::binary), b(file + ".restored", std::ios::binary);
            std::vector<char> x(kMiB), y(kMiB);
            for (;;) {
                a.read(x.data(), std::streamsize(x.size()));
                b.read(y.data(), std::streamsize(y.size()));
                if (a.gcount() != b.gcount() || std::memcmp(x.data(), y.data(), size_t(a.gcount())) != 0) {
                    return false;
                }
                if (a.gcount() == 0) {
                    break;
                }
            }
        }
        return true;
    }
};

int run(int argc, char** argv)
{
    Bench bench;
    uint64_t totalMiB = 1024;
    uint64_t fileMiB = 64;
    std::vector<uint32_t> blocks = {32 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024};
    std::string base = QEL_System::getTempDirectory().data();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            base = argv[i + 1];
        } else if (option == "--mib") {
            totalMiB = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--file-mib") {
            fileMiB = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--block") {
            blocks = {static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10) * 1024)};
        } else {
            die("unknown option " + option);
        }
    }
    bench.dir = base + "/korvane-pipeline-bench-" + std::to_string(pslayer::processId());
    bench.root = bench.dir + "/root";
    bench.fileBytes = fileMiB * kMiB;
    std::filesystem::create_directories(bench.dir + "/log");
    std::filesystem::create_directories(bench.dir + "/files");

    pipebench::makeStandinRoot(bench.root, kServer, kNode, kPassword);
    for (const char* name : {kServer, "dsm"}) {
        pipebench::writeOptionFile(bench.dir + "/" + std::string(name) + ".opt", kServer, bench.root, kNode);
    }
    bench.config = bench.dir + "/dsm.opt";
    const uint64_t count = std::max<uint64_t>(1, totalMiB / fileMiB);
    for (uint64_t f = 0; f < count; ++f) {
        bench.files.push_back(bench.dir + "/files/file" + std::to_string(f) + ".dat");
        if (!pipebench::writeRandomFile(bench.files.back(), bench.fileBytes, f)) {
            die("cannot write " + bench.files.back());
        }
    }
    const double mb = double(count * bench.fileBytes) / 1e6;
    std::printf("%llu files of %llu MiB in %s\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(fileMiB), bench.dir.c_str());
    std::printf("%-9s %12s %12s %12s %8s %8s %7s %7s %9s\n", "block", "backup MB/s", "restore MB/s", "cp MB/s",
                "bk/cp", "rs/cp", "peak bk", "peak rs", "RSS MiB");

    bench.warmUp();
    bench.openApi(false);
    for (uint32_t block : blocks) {
        int64_t peakBackup = 0, peakRestore = 0;
        const double cp = bench.copy();
        bench.removeCopies();
        const double backup = bench.backUp(block, peakBackup);
        bench.collectObjectIds();
        const double restore = bench.restore(block, peakRestore);
        const bool same = bench.restoredMatch();
        bench.removeCopies();
        std::printf("%6u KiB %12.1f %12.1f %12.1f %8.2f %8.2f %7lld %7lld %9.1f%s\n", block / 1024, mb / backup,
                    mb / restore, mb / cp, cp / backup, cp / restore, static_cast<long long>(peakBackup),
                    static_cast<long long>(peakRestore), peakRssMiB(), same ? "" : "  RESTORE DIFFERS");
    }

    std::printf("server simulated (no data sent, restores generated):\n");
    bench.openApi(true);
    for (uint32_t block : blocks) {
        int64_t peakBackup = 0, peakRestore = 0;
        const double backup = bench.backUp(block, peakBackup);
        bench.objectIds.assign(bench.files.size(), 1);
        const double restore = bench.restore(block, peakRestore);
        bench.removeCopies();
        std::printf("%6u KiB %12.1f %12.1f %12s %8s %8s %7lld %7lld %9.1f\n", block / 1024, mb / backup,
                    mb / restore, "-", "-", "-", static_cast<long long>(peakBackup),
                    static_cast<long long>(peakRestore), peakRssMiB());
    }
    bench.pool.reset();
    QEL_Thread::joinAllThreads();
    QEL_ZarnApi::shutdown();
    std::error_code error;
    std::filesystem::remove_all(bench.dir, error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    pipebench::openCatalogue();
    try {
        return run(argc, argv);
    } catch (const QEL_Exception& e) {
        die(std::string("failed: ") + e.getMessage().toAscii().data());
    }
}
