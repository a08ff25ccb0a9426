// Planning time of a backup of many files, against a plain std::sort of the
// same names and sizes in the same run. A temporary tree of N files (default
// 100,000, 1,000 per directory, sizes 0..4095 bytes) is made before any
// timing. One timed round: a planner reads the list (each file looked up as
// for the client's user; a further disk without files stays idle, as one the
// sort file names may), the streams are handed out over two servers of
// four sessions with multiplexing 4 in the order the daemon's handlers ask
// for them, and every stream's result marks its files saved, until the
// return code is computed; the planner's end, which frees its lists, is
// shown apart. Each figure is the best of three rounds; the processor time
// of the same round is printed beside it, since on a loaded machine the
// wall clock also holds the time the planner waited for a processor.
//
// Goal: the planning time stays within 0.5 s for 100,000 files (Release).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench-support.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-countedpointer.h"

namespace {

using pipebench::Clock;
using pipebench::seconds;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "planner_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Tree {
    std::string root;
    std::string listText;
    QEL_CString list;  // the same text as the daemon receives it, made before any timing
    std::vector<std::pair<std::string, int64_t>> files;
};

Tree makeTree(const std::string& root, int count)
{
    Tree tree;
    tree.root = root;
    const std::string filler(4096, 'x');
    for (int i = 0; i < count; ++i) {
        const std::string directory = root + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0) {
            std::filesystem::create_directories(directory);
        }
        const std::string path = directory + "/file" + std::to_string(i);
        const int64_t size = (static_cast<int64_t>(i) * 7919) % 4096;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(filler.data(), size);
        if (!out) {
            die("cannot write " + path);
        }
        tree.listText.append(path).append("\n");
        tree.files.emplace_back(path, size);
    }
    tree.list = QEL_CString(tree.listText.c_str(), tree.listText.size());
    return tree;
}

void addServer(QEL_Para& planner, const char* pName)
{
    auto pServer = std::make_unique<Brevikserver>();
    pServer->setServerName(QEL_CString(pName), 0);
    pServer->setSessions(4);
    pServer->setGrantedSessions(4);
    pServer->setAvailable(true);
    pServer->setUsableForBackup(true);
    // A class per session, as a profile that spreads the sessions names them.
    for (int i = 1; i <= 4; ++i) {
        const std::string className = std::string(pName) + "_MC" + std::to_string(i);
        pServer->addBackupMgmtClass(QEL_CString(className.c_str()));
        pServer->setMgmtClassAvailable(QEL_WString(className.c_str()));
    }
    planner.addBrevikserver(std::move(pServer));
}

struct Round {
    double seconds = 0;
    double readSeconds = 0;
    double cpuSeconds = 0;  // processor time of the planning
    double readCpuSeconds = 0;
    double endSeconds = 0;  // the planner's end, which frees the lists
    int32_t saved = 0;
    int32_t streams = 0;
    int32_t rc = -1;
};

// Where the streams of the last round are written, one line a stream: its
// index, session, server, class and files in order (--streams FILE), so that
// two builds can be compared on the same tree (that round writes them while
// it is timed).
std::string gStreamsFile;

Round planOnce(const Tree& tree, std::string* pStreams)
{
    Round round;
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    QEL_CountedPointer<QEL_Para> pcPlanner(new QEL_Para(QEL_WString("/bench/initBEN.vqm")));
    pcPlanner->set_bi_function("backup");
    pcPlanner->set_bi_caller("BRBACKUP");
    pcPlanner->set_bi_backup("FULL");
    pcPlanner->set_bi_request("NEW");
    pcPlanner->editParameters().sessions = 8;
    pcPlanner->editParameters().multiplexing = 4;
    pcPlanner->set_bid(QEL_WString("BEN___A0K1ABCDEF"));
    pcPlanner->set_input_text(tree.list);
    addServer(*pcPlanner, "SRVA");
    addServer(*pcPlanner, "SRVB");
    if (pcPlanner->readbackupfile() < 0) {
        die("the list was refused");
    }
    // A disk the sort file names without a file of the list stays idle
    // through the whole run.
    auto pIdle = std::make_unique<Diskinfo>(QEL_CString("unlisted"), 100001);
    pIdle->used = true;
    pcPlanner->addDiskinfo(std::move(pIdle));
    round.readSeconds = seconds(start, Clock::now());
    round.readCpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    pcPlanner->ResetServerAndMgmtReleased();

    std::deque<int32_t> running;  // stream indexes, in the order the results come
    const auto start_stream = [&](int32_t session) {
        std::vector<Fileinfo> items;
        if (pcPlanner->getnextbackupfiles(items, QEL_WString(), QEL_WString(), session, -1) == 0) {
            return;
        }
        QEL_WString server;
        QEL_WString mgmtClass;
        if (!pcPlanner->getServerAndMgmtclass(server, mgmtClass, items[0].copy)) {
            die("no server for a stream");
        }
        pcPlanner->setSessionForFiles(items.data(), static_cast<int32_t>(items.size()), session, server, mgmtClass);
        if (pStreams != nullptr) {
            pStreams->append(std::to_string(pcPlanner->get_stream_index()) + " " + std::to_string(session) + " " +
                             server.toAscii().data() + " " + mgmtClass.toAscii().data());
            for (const Fileinfo& item : items) {
                // Below the tree's root, which differs from run to run.
                const std::string name = item.name.toAscii().data();
                pStreams->append(" ").append(
                    name.compare(0, tree.root.size(), tree.root) == 0 ? name.substr(tree.root.size() + 1) : name);
            }
            pStreams->append("\n");
        }
        running.push_back(pcPlanner->get_stream_index());
        pcPlanner->nextStreamIndex();
        ++round.streams;
    };
    for (int32_t session = 1; session <= pcPlanner->getSessions(); ++session) {
        start_stream(session);
    }
    int32_t session = 0;
    while (!running.empty()) {
        const int32_t stream = running.front();
        running.pop_front();
        QEL_WString server;
        QEL_WString mgmtClass;
        round.saved += pcPlanner->setfiles(stream, Fileinfo::SAVED, server, mgmtClass, session);
        pcPlanner->freeBrevikserver(server);
        pcPlanner->freeMgmtclass(server, mgmtClass);
        start_stream(session);
    }
    round.rc = pcPlanner->calc_rc();
    const auto planned = Clock::now();
    round.seconds = seconds(start, planned);
    round.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    pcPlanner = QEL_CountedPointer<QEL_Para>();
    round.endSeconds = seconds(planned, Clock::now());
    return round;
}

double sortOnce(const Tree& tree)
{
    const auto start = Clock::now();
    std::vector<std::pair<std::string, int64_t>> files = tree.files;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    const double elapsed = seconds(start, Clock::now());
    if (files.size() != tree.files.size()) {
        die("sort lost files");
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string base = std::filesystem::temp_directory_path().string();
    int count = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--streams") == 0 && i + 1 < argc) {
            gStreamsFile = argv[++i];
        } else {
            die("usage: planner_bench [--dir DIR] [--files N] [--streams FILE]");
        }
    }
    if (count <= 0) {
        die("--files needs a positive number");
    }
    pipebench::openCatalogue();
    std::string pattern = base + "/planner-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        die("cannot make a directory under " + base);
    }
    const std::string root = pattern;
    std::printf("making %d files under %s ...\n", count, root.c_str());
    const Tree tree = makeTree(root, count);
    std::printf("timing three rounds ...\n");
    std::fflush(stdout);

    double best = 1e30;
    double bestRead = 1e30;
    double bestCpu = 1e30;
    double bestReadCpu = 1e30;
    double bestEnd = 1e30;
    double bestSort = 1e30;
    Round last;
    for (int round = 0; round < 3; ++round) {
        std::string streams;
        last = planOnce(tree, round == 2 && !gStreamsFile.empty() ? &streams : nullptr);
        if (!streams.empty()) {
            std::ofstream(gStreamsFile, std::ios::binary | std::ios::trunc) << streams;
        }
        if (last.seconds < best) {
            best = last.seconds;
            bestRead = last.readSeconds;
        }
        if (last.cpuSeconds < bestCpu) {
            bestCpu = last.cpuSeconds;
            bestReadCpu = last.readCpuSeconds;
        }
        bestEnd = std::min(bestEnd, last.endSeconds);
        bestSort = std::min(bestSort, sortOnce(tree));
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    if (last.saved != count || last.rc != 0) {
        std::printf("FAILED: %d of %d files saved, return code %d\n", last.saved, count, last.rc);
        return 1;
    }
    std::printf("files %d, streams %d, all saved, return code %d\n", count, last.streams, last.rc);
    std::printf("planning (read list, hand out streams, mark saved): %.3f s (processor %.3f s)\n", best, bestCpu);
    std::printf("  of which reading the list (a look-up per file):  %.3f s (processor %.3f s)\n", bestRead,
                bestReadCpu);
    std::printf("the planner's end afterwards (frees the lists):    %.3f s\n", bestEnd);
    std::printf("std::sort of the same %d names and sizes:          %.3f s\n", count, bestSort);
    std::printf("ratio planning / sort: %.1f\n", best / bestSort);
    std::printf("goal: planning within 0.5 s for 100000 files: %s\n", count != 100000 ? "(not measured at this count)"
                                                                      : best <= 0.5   ? "met"
                                                                                      : "MISSED");
    return 0;
}
