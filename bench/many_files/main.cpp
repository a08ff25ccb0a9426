// Many files through the whole road: the built dravik in console mode, the
// built trevle as SAP's tools start it and a stand-in root with the server's
// own defaults (FSYNC yes, the full password derivation). Each set of files
// is backed up and restored against cp -r and tar of the same files to the
// same disk in the same run, in pairs (the tool, then trevle), each side
// followed by sync inside its time; every restore is compared with the
// originals. Prints medians: the ratios (tool's time / trevle's), files per
// second, the time per file and beyond cp, the syncs per file of trevle's
// process tree (an untimed run under strace), dravik's peak memory during
// the restore and its processor time in each timed backup and restore, the
// final sync's share of each side (timed apart, after the side's program)
// and the ratios without it, with the goals beside them. The last two sets
// are backed up with 32 files a stream (MULTIPLEXING 32): one container and
// one commit for every 32 files. --one-file 1 runs only the one small file, the fixed
// cost of a run, in --pairs pairs; --one-big 1 only one file of 1 GiB, one
// stream's speed against cp's. --set N runs only the N-th set (1-6, in the
// order printed), --many N gives the large sets N files and --few N the
// small ones (a trace of the 1 MiB set), and --profile CMD
// runs each set's backup once more, untimed, with CMD before trevle's line
// (for example "perf record -g -o FILE"): a profile of the real road;
// --profile-restore CMD does the same for each set's restore.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench-support.h"
#include "bench/support/road-support.h"
#include "library/base/qel-system.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kServer = "BENCHSRV";
constexpr const char* kNode = "ALPHA";
constexpr const char* kPassword = "Bench-Secret-9753";
constexpr int32_t kMultiplexing = 32;  // the profile's highest

// Static, so that pipebench::fail stops it on the way out.
pipebench::ConsoleDravik gDravik;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); 0 when unknown.
double statusKiB(int pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtod(line.c_str() + field.size() + 1, nullptr);
        }
    }
    return 0;
}

// A process's processor time (user and system) in seconds, from
// /proc/<pid>/stat; 0 when unknown.
double processorSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name may hold blanks: the fields after it count from
    // its closing parenthesis; utime and stime are the 14th and 15th.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() < 13) {
        return 0;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr)) / ticks;
}

// The syscalls counted in a summary that strace -c wrote (a summary of no
// call has no total line); -1 when it wrote none.
double straceCalls(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        return -1;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (w.size() >= 5 && w.back() == "total") {
            return std::strtod(w[3].c_str(), nullptr);
        }
    }
    return 0;
}

struct FileSet {
    std::string label;
    uint64_t count;
    uint64_t bytes;
    double backupGoal;  // ratio to cp -r, 0: none
    double restoreGoal;
    int32_t multiplexing = 1;  // files per stream (the profile's MULTIPLEXING)
};

struct Figures {
    double cpBackup = 0, tarCreate = 0, backup = 0;
    double cpRestore = 0, tarExtract = 0, restore = 0;
    double backupSyncs = -1, restoreSyncs = -1;  // per file, -1: not counted
    double dravikPeakMiB = 0, dravikGrowthMiB = 0;
    double dravikBackupCpu = 0, dravikRestoreCpu = 0;  // seconds of processor time
    // The sync's share of cp -r's time and of trevle's, each side.
    double cpBackupSync = 0, backupSync = 0, cpRestoreSync = 0, restoreSync = 0;
};

struct Road : pipebench::StandinDir {
    Road(const std::string& base, const std::string& programs, int32_t streams, std::string profiler,
         std::string restoreProfiler)
        : StandinDir(base, "many-files", kServer, kNode, kPassword),
          bin(programs),
          sessions(streams),
          profileWith(std::move(profiler)),
          profileRestoreWith(std::move(restoreProfiler))
    {}

    std::string bin;
    int32_t sessions;
    std::string profileWith;         // empty: no profiled run
    std::string profileRestoreWith;  // empty: no profiled restore
    std::string profile = dir + "/P.utl";
    // The same with MULTIPLEXING: a stream of many files stores one
    // container and commits it with all their stubs.
    std::string multiplexedProfile = dir + "/P-mux.utl";
    bool strace = std::system("command -v strace > /dev/null 2>&1") == 0;

    void setUp()
    {
        renewDefaultRoot();
        pipebench::writeServerEntryFile(dir + "/initTST.vqm");
        pipebench::writeProfile(profile, "TSTBCK", dir + "/initTST.vqm", kServer, kNode, sessions);
        pipebench::writeProfile(multiplexedProfile, "TSTBCK", dir + "/initTST.vqm", kServer, kNode, sessions,
                                "MULTIPLEXING " + std::to_string(kMultiplexing) + "\n");
        const std::vector<std::string> environment{"VORN_NLS_CATALOG_PATH=" + bin,
                                                   "KORVANE_REGISTRY_DIR=" + dir + "/registry"};
        if (!gDravik.start(bin, environment)) {
            pipebench::fail("dravik does not listen:\n" + gDravik.output());
        }
        trevle("-f password -p " + pipebench::quoted(profile) + " " + kServer + ":" + kNode + ":" + kPassword,
               "password");
    }

    // trevle's line as SAP's tools start it (one group, so that all its
    // output goes where timedShell sends it); prefix goes before it (a
    // tracer).
    std::string trevleLine(const std::string& arguments, const std::string& prefix = "") const
    {
        std::vector<std::string> extra{"KORVANE_REGISTRY_DIR=" + dir + "/registry"};
        if (!prefix.empty()) {
            // A sanitizer build's leak check cannot run under a tracer.
            extra.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        }
        return "{ " + prefix + pipebench::trevleLine(bin, *this, gDravik.port(), arguments, extra) + "; }";
    }

    // The sync that ends each side, timed apart: what the rest of the
    // machine left to write shares the disk with it, so it varies most.
    static double timedSync()
    {
        const pipebench::Clock::time_point start = pipebench::Clock::now();
        ::sync();
        return pipebench::seconds(start, pipebench::Clock::now());
    }

    // trevle's run and the sync after it, in seconds; *syncSeconds gets
    // the sync's share.
    double trevle(const std::string& arguments, const char* what, const std::string& prefix = "",
                  double* syncSeconds = nullptr) const
    {
        ::sync();
        const double s = pipebench::timedShell(trevleLine(arguments, prefix), dir + "/trevle.out");
        if (s < 0) {
            std::fprintf(stderr, "%s\n", pipebench::fileText(dir + "/trevle.out").c_str());
            pipebench::fail(std::string("trevle's ") + what + " failed");
        }
        const double w = timedSync();
        if (syncSeconds != nullptr) {
            *syncSeconds = w;
        }
        return s + w;
    }

    // A tool's shell line, after the bytes written before it are on disk,
    // and the sync after it, as trevle().
    double tool(const std::string& line, double* syncSeconds = nullptr) const
    {
        ::sync();
        const double s = pipebench::timedShell("{ " + line + "; }", dir + "/tool.out");
        if (s < 0) {
            pipebench::fail("failed: " + line + "\n" + pipebench::fileText(dir + "/tool.out"));
        }
        const double w = timedSync();
        if (syncSeconds != nullptr) {
            *syncSeconds = w;
        }
        return s + w;
    }

    std::string savedId() const
    {
        const std::string bid = pipebench::savedBackupId(dir + "/trevle.out");
        if (bid.empty()) {
            pipebench::fail("the backup printed no #SAVED line");
        }
        return bid;
    }

    static void removeAll(const std::string& path)
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }

    Figures run(const FileSet& set, int pairs) const
    {
        const std::string home = dir + "/sets/f" + std::to_string(set.count) + "x" + std::to_string(set.bytes) + "m" +
                                 std::to_string(set.multiplexing);
        const std::string& setProfile = set.multiplexing > 1 ? multiplexedProfile : profile;
        const std::string src = home + "/src";
        std::filesystem::create_directories(src);
        std::vector<std::string> names;
        {
            std::ofstream list(home + "/L");
            for (uint64_t f = 0; f < set.count; ++f) {
                char name[32];
                std::snprintf(name, sizeof name, "f%06llu.dat", static_cast<unsigned long long>(f));
                names.emplace_back(name);
                if (!pipebench::writeRandomFile(src + "/" + name, set.bytes, set.count * 7 + f)) {
                    pipebench::fail("cannot write the files in " + src);
                }
                list << src << "/" << name << "\n";
            }
        }
        const std::string backupArguments =
            "-f backup -t file -p " + pipebench::quoted(setProfile) + " -i " + pipebench::quoted(home + "/L");
        const std::string restoreArguments =
            "-f restore -p " + pipebench::quoted(setProfile) + " -i " + pipebench::quoted(home + "/R");
        const std::string out = home + "/out";
        // The id of the last timed backup: a restore run since has replaced
        // trevle's output that names it.
        std::string bid;
        const auto writeRestoreList = [&] {
            if (bid.empty()) {
                bid = savedId();
            }
            std::ofstream list(home + "/R");
            for (const std::string& name : names) {
                list << bid << " " << src << "/" << name << " " << out << "/" << name << "\n";
            }
            std::filesystem::create_directories(out);
        };
        const auto compareRestored = [&] {
            for (const std::string& name : names) {
                if (!pipebench::sameFiles(src + "/" + name, out + "/" + name)) {
                    pipebench::fail("a restored file differs from its original: " + src + "/" + name);
                }
            }
            removeAll(out);
        };
        const std::string copy = "cp -r " + pipebench::quoted(src) + " " + pipebench::quoted(home + "/cp");
        const std::string archive = pipebench::quoted(home + "/set.tar");
        std::vector<double> cpBackup, tarCreate, backup, cpRestore, tarExtract, restore, peak, growth;
        std::vector<double> dravikBackup, dravikRestore;
        std::vector<double> cpBackupSync, backupSync, cpRestoreSync, restoreSync;
        double w = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            cpBackup.push_back(tool(copy, &w));
            cpBackupSync.push_back(w);
            removeAll(home + "/cp");
            tarCreate.push_back(tool("tar -cf " + archive + " -C " + pipebench::quoted(home) + " src"));
            const double backupStart = processorSeconds(gDravik.pid());
            backup.push_back(trevle(backupArguments, "backup", "", &w));
            backupSync.push_back(w);
            dravikBackup.push_back(processorSeconds(gDravik.pid()) - backupStart);
            bid.clear();
            writeRestoreList();

            cpRestore.push_back(tool(copy, &w));
            cpRestoreSync.push_back(w);
            removeAll(home + "/cp");
            tarExtract.push_back(tool("mkdir " + pipebench::quoted(home + "/tar") + " && tar -xf " + archive + " -C " +
                                      pipebench::quoted(home + "/tar")));
            removeAll(home + "/tar");
            std::filesystem::remove(home + "/set.tar");
            // The peak from here on: 5 resets the high-water mark to the
            // resident size.
            std::ofstream("/proc/" + std::to_string(gDravik.pid()) + "/clear_refs") << "5";
            const double before = statusKiB(gDravik.pid(), "VmRSS");
            const double restoreStart = processorSeconds(gDravik.pid());
            restore.push_back(trevle(restoreArguments, "restore", "", &w));
            restoreSync.push_back(w);
            dravikRestore.push_back(processorSeconds(gDravik.pid()) - restoreStart);
            const double high = statusKiB(gDravik.pid(), "VmHWM");
            peak.push_back(high / 1024);
            growth.push_back(std::max(0.0, high - before) / 1024);
            compareRestored();
        }
        Figures f;
        f.cpBackup = median(cpBackup);
        f.tarCreate = median(tarCreate);
        f.backup = median(backup);
        f.cpRestore = median(cpRestore);
        f.tarExtract = median(tarExtract);
        f.restore = median(restore);
        f.dravikPeakMiB = median(peak);
        f.dravikGrowthMiB = median(growth);
        f.dravikBackupCpu = median(dravikBackup);
        f.dravikRestoreCpu = median(dravikRestore);
        f.cpBackupSync = median(cpBackupSync);
        f.backupSync = median(backupSync);
        f.cpRestoreSync = median(cpRestoreSync);
        f.restoreSync = median(restoreSync);
        if (strace) {
            // Untimed: the tracer slows every call it counts. The programs
            // call sync_file_range only to start a data file's write-out
            // (SYNC_FILE_RANGE_WRITE), which waits for nothing: not a sync.
            const std::string summary = home + "/strace.txt";
            const std::string tracer = "strace -f -qq -c -o " + pipebench::quoted(summary) +
                                       " -e trace=fsync,fdatasync,syncfs,sync ";
            std::filesystem::remove(summary);
            trevle(backupArguments, "backup", tracer);
            f.backupSyncs = straceCalls(summary) / static_cast<double>(set.count);
            writeRestoreList();
            std::filesystem::remove(summary);
            trevle(restoreArguments, "restore", tracer);
            f.restoreSyncs = straceCalls(summary) / static_cast<double>(set.count);
            compareRestored();
        }
        if (!profileWith.empty()) {
            trevle(backupArguments, "profiled backup", profileWith + " ");
            std::printf("  profiled backup: %s, output in %s\n", profileWith.c_str(), (dir + "/trevle.out").c_str());
        }
        if (!profileRestoreWith.empty()) {
            writeRestoreList();
            trevle(restoreArguments, "profiled restore", profileRestoreWith + " ");
            compareRestored();
            std::printf("  profiled restore: %s\n", profileRestoreWith.c_str());
        }
        removeAll(home);
        return f;
    }
};

void printSide(const char* side, const FileSet& set, double ours, double cp, double tar, const char* tarWhat,
               double goal)
{
    const double files = static_cast<double>(set.count);
    std::printf(
        "  %-8s trevle %8.3f s %9.1f files/s %8.3f ms/file (%+.3f beyond cp)   cp -r %.3f s ratio %.3f   "
        "%s %.3f s ratio %.3f",
        side, ours, files / ours, ours * 1e3 / files, (ours - cp) * 1e3 / files, cp, cp / ours, tarWhat, tar,
        tar / ours);
    if (goal > 0) {
        std::printf("   (goal >= %g x cp -r)", goal);
    }
    std::printf("\n");
}

void printSet(const FileSet& set, const Figures& f)
{
    std::printf("%s (%.1f MiB):\n", set.label.c_str(),
                static_cast<double>(set.count * set.bytes) / static_cast<double>(kMiB));
    printSide("backup", set, f.backup, f.cpBackup, f.tarCreate, "tar -c", set.backupGoal);
    printSide("restore", set, f.restore, f.cpRestore, f.tarExtract, "tar -x", set.restoreGoal);
    // The final sync writes what the side left dirty, on a disk others may
    // share: the ratios without it show what the load on the disk moved.
    const auto without = [](double cp, double cpSync, double ours, double oursSync) {
        return ours > oursSync ? (cp - cpSync) / (ours - oursSync) : 0.0;
    };
    std::printf(
        "  of which the final sync: backup trevle %.3f s, cp -r %.3f s; restore trevle %.3f s, cp -r %.3f s "
        "(ratios without it: backup %.3f, restore %.3f)\n",
        f.backupSync, f.cpBackupSync, f.restoreSync, f.cpRestoreSync,
        without(f.cpBackup, f.cpBackupSync, f.backup, f.backupSync),
        without(f.cpRestore, f.cpRestoreSync, f.restore, f.restoreSync));
    if (f.backupSyncs >= 0) {
        std::printf("  syncs per file (trevle's process tree, strace): backup %.2f, restore %.2f\n", f.backupSyncs,
                    f.restoreSyncs);
    } else {
        std::printf("  syncs per file: no strace on PATH\n");
    }
    std::printf("  dravik during the restore: peak %.1f MiB, grown by %.1f MiB (%.2f KiB per file)\n", f.dravikPeakMiB,
                f.dravikGrowthMiB, f.dravikGrowthMiB * 1024 / static_cast<double>(set.count));
    std::printf("  dravik's processor time: backup %.3f s (%.3f ms a file), restore %.3f s (%.3f ms a file)\n",
                f.dravikBackupCpu, f.dravikBackupCpu * 1e3 / static_cast<double>(set.count), f.dravikRestoreCpu,
                f.dravikRestoreCpu * 1e3 / static_cast<double>(set.count));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QEL_System::setArgs(argc, argv);
    pipebench::openCatalogue();
    std::string base = QEL_System::getTempDirectory().data();
    std::string programs = QEL_System::getExecutableDirectory().data();
    int pairs = 3;
    int32_t sessions = 1;
    bool quick = false;
    bool oneFile = false;
    bool oneBig = false;
    size_t onlySet = 0;  // 1-based, 0: all
    uint64_t manyFiles = 0;
    uint64_t fewFiles = 0;
    std::string profileWith;
    std::string profileRestoreWith;
    const std::string unknown = pipebench::readOptions(
        argc, argv,
        {{"--dir", [&](const char* value) { base = value; }},
         {"--pairs", [&](const char* value) { pairs = static_cast<int>(pipebench::number(value, 1)); }},
         {"--sessions", [&](const char* value) { sessions = static_cast<int32_t>(pipebench::number(value, 1)); }},
         {"--programs", [&](const char* value) { programs = value; }},
         {"--quick", [&](const char* value) { quick = pipebench::number(value) != 0; }},
         {"--one-file", [&](const char* value) { oneFile = pipebench::number(value) != 0; }},
         {"--one-big", [&](const char* value) { oneBig = pipebench::number(value) != 0; }},
         {"--set", [&](const char* value) { onlySet = pipebench::number(value, 1); }},
         {"--many", [&](const char* value) { manyFiles = pipebench::number(value, 2); }},
         {"--few", [&](const char* value) { fewFiles = pipebench::number(value, 2); }},
         {"--profile", [&](const char* value) { profileWith = value; }},
         {"--profile-restore", [&](const char* value) { profileRestoreWith = value; }}});
    if (!unknown.empty()) {
        pipebench::fail(
            "usage: many_files_bench [--dir DIR] [--pairs N] [--sessions N] [--programs DIR] [--quick 1] "
            "[--one-file 1] [--one-big 1] [--set N] [--many N] [--few N] [--profile CMD] "
            "[--profile-restore CMD]");
    }
    if (quick) {
        pairs = 1;
    }
    // The counts of the goals, or small ones that only show the road works.
    const uint64_t few = fewFiles > 0 ? fewFiles : quick ? 20 : 1000;
    const uint64_t many = manyFiles > 0 ? manyFiles : quick ? 200 : 10000;
    const FileSet oneSmall{"1 x 4 KiB (the whole run of one small file)", 1, 4 * kKiB, 0, 0};
    // With --one-file only the run of one small file, in as many pairs as
    // asked for.
    std::vector<FileSet> sets =
        oneFile ? std::vector<FileSet>{oneSmall}
                : std::vector<FileSet>{
                      {std::to_string(few) + " x 1 MiB", few, kMiB, 0.5, 0.8},
                      {std::to_string(few) + " x 4 KiB", few, 4 * kKiB, 0, 0},
                      {std::to_string(many) + " x 4 KiB", many, 4 * kKiB, 0.2, 0.2},
                      oneSmall,
                      {std::to_string(few) + " x 1 MiB, " + std::to_string(kMultiplexing) + " files a stream", few,
                       kMiB, 0.5, 0.8, kMultiplexing},
                      {std::to_string(many) + " x 4 KiB, " + std::to_string(kMultiplexing) + " files a stream", many,
                       4 * kKiB, 0.2, 0.2, kMultiplexing},
                  };
    if (oneBig) {
        // Only one stream of one large file, in as many pairs as asked for.
        sets = {{"1 x 1 GiB (one stream)", 1, 1024 * kMiB, 0.95, 0.95}};
    }

    if (onlySet > 0) {
        if (oneFile || oneBig || onlySet > sets.size()) {
            pipebench::fail("--set takes 1 to " + std::to_string(sets.size()) + ", without --one-file or --one-big");
        }
        sets = std::vector<FileSet>{sets[onlySet - 1]};
    }
    Road road(base, programs, sessions, profileWith, profileRestoreWith);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf(
        "many_files_bench: programs in %s, %d pair(s), %d session(s), root in %s; load %.1f %.1f %.1f\n"
        "  ratio = the tool's time / trevle's; each side's time includes its sync; medians\n",
        programs.c_str(), pairs, sessions, road.dir.c_str(), load[0], load[1], load[2]);
    std::fflush(stdout);
    road.setUp();
    std::vector<Figures> figures;
    for (const FileSet& set : sets) {
        figures.push_back(road.run(set, pairs));
        printSet(set, figures.back());
    }

    if (oneBig) {
        const Figures& big = figures[0];
        std::printf("goals:\n");
        std::printf("  one 1 GiB stream: backup ratio %.3f, restore ratio %.3f to cp (goal >= 0.95 x cp both ways)\n",
                    big.cpBackup / big.backup, big.cpRestore / big.restore);
        gDravik.stop();
        road.remove();
        return 0;
    }
    const Figures& one = figures[oneFile ? 0 : 3];
    const auto printOne = [&] {
        std::printf(
            "  one 4 KiB file, the whole trevle run: backup %.3f s (ratio %.3f to cp -r), restore %.3f s "
            "(ratio %.3f) (goal <= 0.15 s)\n",
            one.backup, one.cpBackup / one.backup, one.restore, one.cpRestore / one.restore);
    };
    if (onlySet > 0) {
        gDravik.stop();
        road.remove();
        return 0;
    }
    if (oneFile) {
        std::printf("goals:\n");
        printOne();
        gDravik.stop();
        road.remove();
        return 0;
    }
    // Flat in the file count: the time of a file beyond the run's fixed cost
    // (the one-file run's) and dravik's growth per file, from the few small
    // files to the many.
    const Figures& small = figures[1];
    const Figures& large = figures[2];
    const auto perFile = [](double run, double fixed, uint64_t count) {
        return (run - fixed) / static_cast<double>(std::max<uint64_t>(1, count - 1));
    };
    std::printf("goals:\n");
    std::printf(
        "  per file, %llu -> %llu files of 4 KiB: backup x%.2f, restore x%.2f, dravik's growth x%.2f "
        "(goal <= 1.3)\n",
        static_cast<unsigned long long>(few), static_cast<unsigned long long>(many),
        perFile(large.backup, one.backup, many) / perFile(small.backup, one.backup, few),
        perFile(large.restore, one.restore, many) / perFile(small.restore, one.restore, few),
        small.dravikGrowthMiB > 0
            ? (large.dravikGrowthMiB / static_cast<double>(many)) / (small.dravikGrowthMiB / static_cast<double>(few))
            : 0.0);
    printOne();
    std::printf("  1,000 x 1 MiB backup >= 0.5, restore >= 0.8; 10,000 x 4 KiB both >= 0.2 (x cp -r, above)\n");
    gDravik.stop();
    road.remove();
    return 0;
}
