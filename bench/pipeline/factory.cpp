// Throughput of the session factory's pipelines (tools/pipedrive) against cp
// of the same files on the same file system, measured in the same run:
//  1. one stream, one copy, no compression, blocks of 32 KiB to 8 MiB;
//  2. mux 1 and 8, copies 1 and 2, compression off, RLZ_8 and RLZ_32 on data
//     with 0, 50 and 90 % zero pages (blocks of 256 KiB);
//  3. four sessions at once, one file each, against one cp stream of the four.
// Each row: MB/s, the ratio to cp (cp once per copy), peak live blocks and the
// bound (50 per queue, three per line and two per copy in the stages' hands),
// peak RSS, the pipeline's threads and CPU seconds per GB.
// Goals: case 1 at 256 KiB at least 0.9 of cp both ways; case 3 at least 1.5.
// Run by hand: pipeline_factory_bench [--dir DIR] [--file-mib N] [--big-mib N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/bench-support.h"
#include "common/pipeline/qel-datablock.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "tools/pipedrive/pipe-driver.h"

namespace {

using Clock = pipebench::Clock;
using pipebench::peakRssMiB;
constexpr uint64_t kMiB = 1024 * 1024;
const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-2";
// Index c serves copy c of a backup in spec(), so a spec can ask for at most two copies unless
// this list grows. Each name also gets a root and an option file in run().
const char* const kServers[] = {"FACTSRV1", "FACTSRV2"};

// Ends through std::exit, which does not unwind the stack: the clean-up at the end of run() is
// skipped and the work directory stays on disk.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pipeline_factory_bench: %s\n", what.c_str());
    std::exit(1);
}

// Random 64-bit words with the given share of 4 KiB pages zero.
void makeFile(const std::string& path, uint64_t bytes, uint64_t seed, int zeroPercent)
{
    // A caller that makes several files passes a different seed for each, so the files of one set
    // do not repeat each other's data.
    if (!pipebench::writeRandomFile(path, bytes, seed + 1, zeroPercent)) {
        die("cannot write " + path);
    }
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The work directory and what run() sets up in it, together with the counter from which spec()
// numbers the backups.
struct Bench {
    std::string dir;
    std::string config;
    std::vector<std::string> roots;
    // Goes up with each spec, so no two backups of a run share an id, whichever case asked for
    // them. It has no lock, so specs must be built on one thread.
    uint32_t serial = 1;

    pipedrive::BackupSpec spec(const std::vector<std::string>& files, int copies, int compression, uint32_t block)
    {
        pipedrive::BackupSpec result;
        char bid[32];
        // Ten fixed digits and the serial padded to six: the first id is 2026122798000001. Even a
        // ten-digit serial needs only 21 bytes with the terminator, well inside the buffer.
        std::snprintf(bid, sizeof bid, "2026122798%06u", serial++);
        result.backupId = bid;
        result.blockSize = block;
        result.compression = compression;
        result.files = files;
        for (int c = 0; c < copies; ++c) {
            result.servers.push_back(pipedrive::Server{kServers[c], kNode, kPassword});
        }
        return result;
    }
};

// Figures of one direction of a round trip. Rates count 10^6 bytes as a MB and 10^9 as a GB; peak
// and bound are counts of blocks.
struct Row {
    double mbps;
    double ratio;
    int64_t peak;
    int64_t bound;
    double cpuPerGb;
};

// One queue per line if compressed, one that is always there, and one per copy if there are
// several. A plain backup of one line and one copy has 1 queue and may hold 50 + 3 + 2 = 55
// blocks; 8 compressed lines with 2 copies have 11 queues and may hold 550 + 24 + 4 = 578.
int64_t backupBound(int64_t lines, bool compressed, int64_t copies)
{
    const int64_t queues = (compressed ? lines : 0) + 1 + (copies > 1 ? copies : 0);
    return 50 * queues + 3 * lines + 2 * copies;
}

// Differs from the backup in that each line has a queue of its own even when plain. With 8
// compressed lines and 2 copies that makes 2 + 8 + 8 = 18 queues and 900 + 24 + 4 = 928 blocks;
// one plain line with one copy again gives 55.
int64_t restoreBound(int64_t lines, bool compressed, int64_t copies)
{
    const int64_t queues = (copies > 1 ? copies : 0) + (lines > 1 ? lines : 1) + (compressed ? lines : 0);
    return 50 * queues + 3 * lines + 2 * copies;
}

// Worked out from the shape of the pipeline, not counted at run time, and used for both
// directions. One plain line with one copy gives 2 threads, 8 compressed lines with 2 copies give
// 8 + 1 + 2 + 8 = 19.
int64_t threadsOf(int64_t lines, bool compressed, int64_t copies)
{
    return (compressed ? lines : 0) + 1 + (copies > 1 ? copies : 0) + lines;
}

// The field widths must stay in step with the heading that run() prints. RSS is read here, and
// callers print after the whole round trip, so a backup row's figure can include memory first used
// by the restore.
void printRow(const char* what, const std::string& label, const Row& row, int64_t threads)
{
    std::printf("%-8s %-34s %9.1f %6.2f %6lld %6lld %8.1f %4lld %7.2f\n", what, label.c_str(), row.mbps, row.ratio,
                static_cast<long long>(row.peak), static_cast<long long>(row.bound), peakRssMiB(),
                static_cast<long long>(threads), row.cpuPerGb);
}

int run(int argc, char** argv)
{
    uint64_t fileMiB = 32;
    uint64_t bigMiB = 256;
    std::string base = QEL_System::getTempDirectory().data();
    const std::string unknown =
        pipebench::readOptions(argc, argv,
                               {{"--dir", [&](const char* value) { base = value; }},
                                {"--file-mib", [&](const char* value) { fileMiB = pipebench::number(value, 1); }},
                                {"--big-mib", [&](const char* value) { bigMiB = pipebench::number(value, 1); }}});
    if (!unknown.empty()) {
        die("unknown option " + unknown);
    }
    Bench bench;
    // The process id keeps runs that share a base directory apart, and lets the end of run()
    // delete the whole tree.
    bench.dir = base + "/korvane-factory-bench-" + std::to_string(pslayer::processId());
    std::filesystem::create_directories(bench.dir + "/files");
    std::filesystem::create_directories(bench.dir + "/back");
    for (const char* server : kServers) {
        const std::string root = bench.dir + "/root-" + server;
        pipebench::makeStandinRoot(root, server, kNode, kPassword);
        pipebench::writeOptionFile(bench.dir + "/" + server + ".opt", server, root, kNode);
        bench.roots.push_back(root);
    }
    // The first server's option file is the configuration of every driver in the run, including
    // those of the concurrent sessions.
    bench.config = bench.dir + "/" + kServers[0] + ".opt";
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(bench.config.c_str()),
                                            QEL_WString(bench.dir.c_str()));
    std::printf("session factory pipelines against cp in %s (files of %llu MiB)\n", bench.dir.c_str(),
                static_cast<unsigned long long>(fileMiB));
    std::printf("%-8s %-34s %9s %6s %6s %6s %8s %4s %7s\n", "dir", "case", "MB/s", "/cp", "peak", "bound", "RSS MiB",
                "thr", "CPU s/GB");
    // Cleared by a case 1 ratio under the goal or by a peak above its bound, and it decides the
    // exit code. The ratio of case 3 is only printed.
    bool met = true;

    // One round trip of the files; returns the backup and restore rows.
    auto roundTrip = [&](const std::vector<std::string>& files, int copies, int compression, uint32_t block,
                         double cpSeconds, Row& backup, Row& restore) {
        // A driver takes its block size when it is built, so each round trip builds its own,
        // before the clock starts.
        pipedrive::Driver driver(bench.config, block);
        const pipedrive::BackupSpec spec = bench.spec(files, copies, compression, block);
        const int64_t lines = static_cast<int64_t>(files.size());
        double mb = 0;
        for (const std::string& file : files) {
            mb += double(std::filesystem::file_size(file)) / 1e6;
        }
        // Peak, CPU time and start are taken afresh before each direction, so that the restore's
        // row does not carry the backup's figures.
        QEL_DataBlock::resetPeak();
        // std::clock counts the processor time of the whole process, stage threads included, so it
        // can exceed the elapsed time.
        std::clock_t cpu = std::clock();
        Clock::time_point start = Clock::now();
        const pipedrive::BackupResult stored = driver.backup(spec);
        double seconds = since(start);
        if (!stored.succeeded) {
            die("backup failed: " + stored.failure);
        }
        backup = Row{mb / seconds, (mb / seconds) / (mb * copies / cpSeconds), QEL_DataBlock::getPeakLiveCount(),
                     backupBound(lines, compression != 0, copies),
                     double(std::clock() - cpu) / CLOCKS_PER_SEC / (mb / 1000)};
        // Asks for every file of the backup by index. Entry i of the targets belongs to file i, so
        // both lists are filled in the same loop.
        std::vector<size_t> all;
        std::vector<std::string> targets;
        for (size_t i = 0; i < files.size(); ++i) {
            all.push_back(i);
            targets.push_back(bench.dir + "/back/" + std::to_string(i));
        }
        // Copy indexes in the order in which spec() added the servers, so 0 is the copy on the
        // first one.
        std::vector<size_t> order;
        for (int c = 0; c < copies; ++c) {
            order.push_back(static_cast<size_t>(c));
        }
        QEL_DataBlock::resetPeak();
        cpu = std::clock();
        start = Clock::now();
        const pipedrive::RestoreResult restored = driver.restore(stored, all, targets, order);
        seconds = since(start);
        if (!restored.succeeded) {
            die("restore failed: " + restored.failure);
        }
        // The data is written back once however many copies exist, so a single cp is the measure:
        // 2 s for cp and 2.5 s for the restore give 0.8.
        restore = Row{mb / seconds, (mb / seconds) / (mb / cpSeconds), QEL_DataBlock::getPeakLiveCount(),
                      restoreBound(lines, compression != 0, copies),
                      double(std::clock() - cpu) / CLOCKS_PER_SEC / (mb / 1000)};
        // The next round trip reuses these names. Removing the files outside the timed part makes
        // each restore create new files instead of overwriting old ones.
        for (const std::string& target : targets) {
            std::filesystem::remove(target);
        }
        // A peak equal to the bound still passes. A higher one is reported and fails the run at
        // the end, but the remaining cases are still measured.
        for (const Row* row : {&backup, &restore}) {
            if (row->peak > row->bound) {
                std::printf("peak of live blocks %lld above the bound %lld\n", static_cast<long long>(row->peak),
                            static_cast<long long>(row->bound));
                met = false;
            }
        }
    };

    // 1. Block sizes.
    const std::string one = bench.dir + "/files/one.dat";
    // Four times the usual file size, 128 MiB by default, and without zero pages.
    makeFile(one, fileMiB * 4 * kMiB, 1, 0);
    // cp is timed again for each block size, just before the round trip, so that both meet the
    // file system in a similar state.
    for (uint32_t block : {32u * 1024, 256u * 1024, 1024u * 1024, 8u * 1024 * 1024}) {
        const double cp = pipebench::copySeconds({one});
        Row backup{}, restore{};
        roundTrip({one}, 1, 0, block, cp, backup, restore);
        const std::string label = std::to_string(block / 1024) + " KiB, 1 line, 1 copy, plain";
        printRow("backup", label, backup, threadsOf(1, false, 1));
        printRow("restore", label, restore, threadsOf(1, false, 1));
        // Other block sizes are printed for comparison only. At 256 KiB one direction below 0.9 is
        // enough to miss the goal.
        if (block == 256u * 1024 && (backup.ratio < 0.9 || restore.ratio < 0.9)) {
            met = false;
        }
    }
    std::filesystem::remove(one);

    // 2. Compression, zero pages, mux and copies.
    for (int zero : {0, 50, 90}) {
        std::vector<std::string> files;
        for (int f = 0; f < 8; ++f) {
            files.push_back(bench.dir + "/files/z" + std::to_string(zero) + "_" + std::to_string(f));
            makeFile(files.back(), fileMiB * kMiB, static_cast<uint64_t>(f + 10), zero);
        }
        // The 3 zero shares, 3 compressions, 2 mux values and 2 copy counts make 36 round trips,
        // or 72 rows.
        for (int compression : {0, 1, 4}) {
            for (size_t mux : {size_t(1), size_t(8)}) {
                for (int copies : {1, 2}) {
                    // Mux 1 takes only the first of the eight files, so cp and the pipelines are
                    // timed on that one file too.
                    const std::vector<std::string> used(files.begin(), files.begin() + static_cast<long>(mux));
                    const double cp = pipebench::copySeconds(used);
                    Row backup{}, restore{};
                    roundTrip(used, copies, compression, 256 * 1024, cp, backup, restore);
                    // Indexed by the compression code; the empty entries fill the unused codes 2
                    // and 3. A new code in the loop needs its name here.
                    const char* names[] = {"plain", "RLZ_8", "", "", "RLZ_32"};
                    const std::string label = std::string(names[compression]) + ", " + std::to_string(zero) +
                                              "% zero, mux " + std::to_string(mux) + ", " + std::to_string(copies) +
                                              " cop" + (copies > 1 ? "ies" : "y");
                    const int64_t lines = static_cast<int64_t>(mux);
                    printRow("backup", label, backup, threadsOf(lines, compression != 0, copies));
                    printRow("restore", label, restore, threadsOf(lines, compression != 0, copies));
                }
            }
        }
        for (const std::string& file : files) {
            std::filesystem::remove(file);
        }
    }

    // 3. Four sessions at once, one file each.
    {
        std::vector<std::string> files;
        for (int f = 0; f < 4; ++f) {
            files.push_back(bench.dir + "/files/big" + std::to_string(f));
            makeFile(files.back(), bigMiB * kMiB, static_cast<uint64_t>(f + 20), 0);
        }
        const double cp = pipebench::copySeconds(files);
        const double mb = 4.0 * double(bigMiB * kMiB) / 1e6;
        // Serves only to hand its option file to the sessions; no backup runs through it.
        pipedrive::Driver driver(bench.config, 256 * 1024);
        // Filled completely before a thread starts: spec() changes the serial without a lock, and
        // the threads keep references to the elements, which a growing vector would invalidate.
        std::vector<pipedrive::BackupSpec> specs;
        for (const std::string& file : files) {
            specs.push_back(bench.spec({file}, 1, 0, 256 * 1024));
        }
        // The measured time includes starting the threads and building a driver in each.
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> sessions;
        // Sessions only record a failure, under the lock. It is read without the lock below
        // because all of them have been joined by then.
        bool failed = false;
        std::mutex failedLock;
        for (const pipedrive::BackupSpec& s : specs) {
            sessions.emplace_back([&driver, &s, &failed, &failedLock] {
                // Each session of its own driver, as separate data movers would.
                pipedrive::Driver own(driver.factory().getOptionFile().toAscii().data(), 256 * 1024);
                if (!own.backup(s).succeeded) {
                    std::lock_guard<std::mutex> lock(failedLock);
                    failed = true;
                }
            });
        }
        for (std::thread& session : sessions) {
            session.join();
        }
        const double seconds = since(start);
        if (failed) {
            die("a concurrent backup failed");
        }
        // Comes down to cp seconds over session seconds: 4 s for cp and 2.5 s for the four
        // sessions give 1.6, which meets the goal.
        const double ratio = (mb / seconds) / (mb / cp);
        std::printf(
            "4 sessions at once, one file of %llu MiB each: %.1f MB/s summed, one cp stream %.1f MB/s, "
            "ratio %.2f (dashboard goal >= 1.5: %s)\n",
            static_cast<unsigned long long>(bigMiB), mb / seconds, mb / cp, ratio, ratio >= 1.5 ? "met" : "missed");
        for (const std::string& file : files) {
            std::filesystem::remove(file);
        }
    }
    std::printf("goal (one stream, one copy, plain, 256 KiB at least 0.9 of cp both ways; bounds kept): %s\n",
                met ? "met" : "missed");
    // Threads are joined before the API is shut down, and the files go last, once neither can
    // still be using them.
    QEL_Thread::joinAllThreads();
    QEL_ZarnApi::shutdown();
    std::error_code error;
    // With an error code the removal does not throw, so files left behind do not change the result
    // of the run.
    std::filesystem::remove_all(bench.dir, error);
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}
