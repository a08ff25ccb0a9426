// Throughput of the library mode's storage-object file (the road of the RMAN
// library) against cp of the same data on the same file system, measured in
// the same run. The file's bytes are read from a source file and handed to
// the object in 256 KiB calls, as the library receives them from RMAN, into
// a stand-in server root without syncing; then read back in 256 KiB calls
// into a target file. The sessions come from the data mover's session
// factory, as the library mode's open builds them after the daemon answers.
// Goal: both ways at least 0.9 of cp.
// Run by hand: zarnfile_bench [--dir DIR] [--mib N] [--block KiB]
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "common/datamover/qel-zarnfile.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "platform/korvane-pslayer.h"
#include "tools/brvadm/brv-admin.h"
#include "tools/pipedrive/pipe-driver.h"

namespace {

using pipebench::Clock;
using pipebench::seconds;
// Sizes are taken in binary units but reported in decimal ones: the default 1024 MiB are
// 1,073,741,824 bytes, which the rates count as 1073.7 MB.
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint32_t kCall = 256 * 1024;
const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-2";
const char* const kServer = "FILESRV";
// Goes into the data key of the backup and into the inquiry before the restore, so the lookup asks
// for the object this run stored.
const char* const kBid = "2026122739000001";

// Leaves through std::exit, which destroys no locals of the callers and skips the clean-up at the
// end of run, so the working directory stays on disk after a failure.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "zarnfile_bench: %s\n", what.c_str());
    std::exit(1);
}

// The time covers the shell and the cp process from start to exit. The copy is removed after the
// clock has stopped, so its removal is not measured and the next baseline starts without an old
// target.
double copySeconds(const std::string& from, const std::string& to)
{
    const Clock::time_point start = Clock::now();
    // Without --reflink=never cp may share the source's blocks on a file system that can do so,
    // and the baseline would then measure no data transfer.
    const std::string line = "cp --reflink=never " + pipebench::quoted(from) + " " + pipebench::quoted(to);
    if (std::system(line.c_str()) != 0) {
        die("cp failed");
    }
    const double result = seconds(start, Clock::now());
    std::filesystem::remove(to);
    return result;
}

// Tells when the session has ended, so the object is stored before it is
// read and the file's abort trigger finds nothing left to abort.
class DoneSignal : public QEL_SessionManager::EventHandler {
public:
    // Kept apart from the handler, because the handler is given away to the session while run
    // waits on this. It must outlive the session's last event, so run declares it before the file.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool failed = false;
    };
    explicit DoneSignal(State& state) : mState(state) {}
    // Wakes nobody: waitDone sleeps until done is set and looks at failed only then, so a failure
    // reported before the session's end makes the program exit there.
    void onFailure(QEL_SessionManager&, const QEL_DataKey&) override
    {
        std::lock_guard<std::mutex> lock(mState.lock);
        mState.failed = true;
    }
    void onSessionDone(QEL_SessionManager&, const QEL_SessionManager::KeyList&,
                       const QEL_SessionManager::KeyList&) override
    {
        std::lock_guard<std::mutex> lock(mState.lock);
        mState.done = true;
        mState.changed.notify_all();
    }

private:
    State& mState;
};

// Starts the session with a done signal and opens the file over it.
QEL_CountedPointer<QEL_ZARNFile> open(const QEL_CountedPointer<QEL_SessionManager>& pcSession, int32_t mode,
                                      DoneSignal::State& state)
{
    // The handler is added before start, so even a session that ends at once finds it in place.
    pcSession->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new DoneSignal(state)));
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcSession->start();
    return QEL_CountedPointer<QEL_ZARNFile>(new QEL_ZARNFile(pcSession, pcTrigger, nullptr, mode));
}

void waitDone(DoneSignal::State& state, const char* what)
{
    std::unique_lock<std::mutex> lock(state.lock);
    // The predicate is tested before the first sleep, so a session that has already ended does not
    // block, and again after each wake-up, which may be spurious.
    state.changed.wait(lock, [&] { return state.done; });
    if (state.failed) {
        die(std::string(what) + " failed");
    }
}

int run(int argc, char** argv)
{
    uint64_t mib = 1024;
    uint32_t blockKiB = 256;
    std::string base = QEL_System::getTempDirectory().data();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            base = argv[i + 1];
        } else if (option == "--mib") {
            // strtoull gives 0 for text that is no number and max lifts that to 1, so "--mib abc"
            // measures 1 MiB.
            mib = std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        } else if (option == "--block") {
            blockKiB = static_cast<uint32_t>(std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10)));
        } else {
            die("unknown option " + option);
        }
    }
    const std::string dir = base + "/korvane-zarnfile-bench-" + std::to_string(pslayer::processId());
    std::filesystem::create_directories(dir);
    const std::string root = dir + "/root";
    pipebench::makeStandinRoot(root, kServer, kNode, kPassword);
    const std::string optionFile = dir + "/" + kServer + ".opt";
    pipebench::writeOptionFile(optionFile, kServer, root, kNode);
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(optionFile.c_str()), QEL_WString(dir.c_str()));

    const uint64_t bytes = mib * kMiB;
    const double mb = double(bytes) / 1e6;
    const std::string source = dir + "/source.dat";
    const std::string target = dir + "/target.dat";
    if (!pipebench::writeRandomFile(source, bytes)) {
        die("cannot write " + source);
    }
    std::printf("storage-object file against cp in %s (%llu MiB, %u KiB calls, %u KiB blocks)\n", dir.c_str(),
                static_cast<unsigned long long>(mib), kCall / 1024, blockKiB);

    pipedrive::Driver driver(optionFile, blockKiB * 1024);
    const QEL_ServerInfo server = pipedrive::Driver::serverInfo(pipedrive::Server{kServer, kNode, kPassword});
    const std::string name = "/rman/bench-piece";
    const QEL_DataKey key{QEL_WString(name.c_str()), QEL_WString(kBid)};

    // Backup: source file -> object.
    const double cpWrite = copySeconds(source, dir + "/copy.dat");
    double writeSeconds = 0;
    {
        QEL_BackupMessage message;
        message.addDataKey(key);
        QEL_ServerInfo entry = server;
        message.addServer(entry);
        message.setCopyNumber(1);
        DoneSignal::State state;
        std::ifstream in(source, std::ios::binary);
        std::vector<char> buffer(kCall);
        // The clock starts before the session is created and stops after waitDone, so the backup
        // time includes setting up the session and waiting for its end.
        const Clock::time_point start = Clock::now();
        QEL_CountedPointer<QEL_ZARNFile> file =
            open(driver.factory().createBackupSession(message), QEL_ZARNFile::kBackupMode, state);
        // A read that meets the end of the file fails but may still have delivered bytes, which
        // gcount tells. A 1 MiB source gives four full calls; the fifth delivers nothing and ends
        // the loop.
        while (in.read(buffer.data(), kCall) || in.gcount() > 0) {
            file->write(
                QEL_OnlyPointer<QEL_DataBlock>(new QEL_DataBlock(buffer.data(), static_cast<uint32_t>(in.gcount()))));
        }
        file->close();
        waitDone(state, "backup");
        writeSeconds = seconds(start, Clock::now());
    }

    // Restore: object -> target file.
    const double cpRead = copySeconds(source, dir + "/copy.dat");
    double readSeconds = 0;
    uint64_t readBytes = 0;
    {
        QEL_OnlyPointer<QEL_InquiredMessage> found = driver.inquire({name}, kBid, {server});
        const QEL_List<QEL_MuxKey> locations = found->getLocations(key);
        if (locations.size() == 0) {
            die("the object is not found");
        }
        QEL_RestoreMessage message;
        message.addDataKey(key);
        for (int32_t i = 0; i < locations.size(); ++i) {
            message.addMuxKey(locations.get(i));
        }
        DoneSignal::State state;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(kCall);
        const Clock::time_point start = Clock::now();
        QEL_CountedPointer<QEL_ZARNFile> file = open(driver.factory().createRestoreSession(message), 2, state);
        uint64_t count = 0;
        // Any nonzero result ends the loop, whatever its cause; the size check and cmp further
        // down decide whether all bytes arrived.
        while (file->read(buffer.data(), kCall, &count) == 0) {
            out.write(buffer.data(), static_cast<std::streamsize>(count));
            readBytes += count;
        }
        // Bytes still in the stream's buffer go to the file before the clock stops, so their
        // writing is part of the restore time. The wait for the session's end comes after it and
        // is not.
        out.flush();
        file->close();
        readSeconds = seconds(start, Clock::now());
        file = QEL_CountedPointer<QEL_ZARNFile>();
        waitDone(state, "restore");
    }
    // The end of the block has closed the stream, so cmp sees the whole target. The size test
    // comes first and spares the cmp when bytes are missing.
    if (readBytes != bytes ||
        std::system(("cmp -s " + pipebench::quoted(source) + " " + pipebench::quoted(target)).c_str()) != 0) {
        die("the bytes read back differ from the bytes written");
    }

    // The amount of data cancels out, leaving cp's seconds over the object's: 2.0 s for cp and 2.5
    // s for the object give 0.80, short of the goal.
    const double writeRatio = (mb / writeSeconds) / (mb / cpWrite);
    const double readRatio = (mb / readSeconds) / (mb / cpRead);
    std::printf("%-8s %10s %10s %8s\n", "dir", "MB/s", "cp MB/s", "/cp");
    std::printf("%-8s %10.1f %10.1f %8.2f\n", "write", mb / writeSeconds, mb / cpWrite, writeRatio);
    std::printf("%-8s %10.1f %10.1f %8.2f\n", "read", mb / readSeconds, mb / cpRead, readRatio);
    const bool met = writeRatio >= 0.9 && readRatio >= 0.9;
    std::printf("goal: at least 0.90 of cp both ways: %s\n", met ? "met" : "missed");
    std::filesystem::remove_all(dir);
    QEL_Thread::joinAllThreads();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}
