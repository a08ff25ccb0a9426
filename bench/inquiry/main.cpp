// Inquiry time per file against the number of files a server holds: 1,000
// files of a stand-in root are inquired (kind 1, as for a restore: stubs,
// containers, restore info) while the root holds 1,000 and then 10,000
// backed-up files, and one listing of every object of the same root by the
// brvadm tool runs beside each inquiry in the same run. Each row: the stored
// files, the inquiry's microseconds per inquired file, the listing's
// microseconds per listed object and the ratio of the two; then the growth
// of the time per inquired file from the first size to the second.
// Goal: the time per inquired file less than doubles.
// Run by hand: inquiry_bench [--dir DIR] [--inquired N] [--stored N] [--per-backup N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"
#include "bench/support/bench-support.h"
#include "tools/brvadm/brv-admin.h"
#include "tools/pipedrive/pipe-driver.h"

namespace {

using pipebench::Clock;
using pipebench::quoted;
using pipebench::seconds;

const char* const kNode = "BENCH";
const char* const kPassword = "Bench-Password-3";
const char* const kServer = "INQSRV";

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "inquiry_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Stored {
    std::vector<std::string> files;
    std::vector<std::string> backupIds;  // per file
};

// Backs up the files [from, to) of the list in streams of perBackup files,
// one backup id per stream.
void store(pipedrive::Driver& driver, Stored& stored, size_t from, size_t to, size_t perBackup)
{
    for (size_t first = from; first < to; first += perBackup) {
        pipedrive::BackupSpec spec;
        char bid[32];
        std::snprintf(bid, sizeof bid, "20261227%08zu", first / perBackup + 1);
        spec.backupId = bid;
        spec.blockSize = 4096;
        spec.index = 1;
        spec.servers.push_back(pipedrive::Server{kServer, kNode, kPassword});
        for (size_t i = first; i < std::min(to, first + perBackup); ++i) {
            spec.files.push_back(stored.files[i]);
            stored.backupIds[i] = bid;
        }
        const pipedrive::BackupResult result = driver.backup(spec);
        if (!result.succeeded) {
            die("backup failed: " + result.failure);
        }
    }
}

struct Row {
    size_t storedFiles;
    double inquiryMicros;  // per inquired file
    double listMicros;     // per listed object
    size_t found;
    size_t listed;
};

Row measure(pipedrive::Driver& driver, const Stored& stored, size_t inquired, size_t storedFiles,
            const std::string& brvadm, const std::string& root, const std::string& listing)
{
    QEL_ServerInfo server;
    server.setServerName(QEL_WString(kServer));
    server.setNodeName(QEL_WString(kNode));
    server.setPassword(QEL_WString(kPassword));
    server.setServerLabel(QEL_WString("STANDARD"));
    // Spread evenly over the stored files, and so over the root's backups.
    QEL_InquireMessage request(1, 0);
    const size_t step = storedFiles / inquired;
    for (size_t i = 0; i < inquired; ++i) {
        const size_t index = i * step;
        request.addDataKey(
            QEL_DataKey(QEL_WString(stored.files[index].c_str()), QEL_WString(stored.backupIds[index].c_str())));
    }
    request.addServer(server);
    Row row{storedFiles, 0, 0, 0, 0};
    Clock::time_point start = Clock::now();
    QEL_OnlyPointer<QEL_InquiredMessage> pFound = driver.factory().doInquire(request);
    row.inquiryMicros = seconds(start, Clock::now()) * 1e6 / double(inquired);
    row.found = static_cast<size_t>(pFound->getDataKeys().size());

    const std::string command = quoted(brvadm) + " list-objects " + quoted(root) + " > " + quoted(listing);
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        die("brvadm list-objects failed");
    }
    const double listSeconds = seconds(start, Clock::now());
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        ++row.listed;
    }
    row.listMicros = listSeconds * 1e6 / double(std::max<size_t>(1, row.listed));
    return row;
}

int run(int argc, char** argv)
{
    size_t inquired = 1000;
    size_t smallRoot = 1000;
    size_t largeRoot = 10000;
    size_t perBackup = 100;
    std::string base = QEL_System::getTempDirectory().data();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (option == "--dir") {
            base = argv[i + 1];
        } else if (option == "--inquired" && value > 0) {
            inquired = value;
        } else if (option == "--stored" && value > 0) {
            largeRoot = value;
        } else if (option == "--per-backup" && value > 0) {
            perBackup = value;
        } else {
            die("unknown option or value " + option);
        }
    }
    smallRoot = inquired;
    if (largeRoot < smallRoot) {
        die("--stored must be at least --inquired");
    }
    std::string self;
    korvane::platform::executablePath(self);
    const std::string brvadm = self.substr(0, self.find_last_of('/') + 1) + "brvadm";
    if (!std::filesystem::exists(brvadm)) {
        die("no brvadm beside the bench: " + brvadm);
    }
    const std::string dir = base + "/korvane-inquiry-bench-" + std::to_string(pslayer::processId());
    std::filesystem::create_directories(dir + "/files");
    const std::string root = dir + "/root";
    pipebench::makeStandinRoot(root, kServer, kNode, kPassword);
    const std::string options = dir + "/" + kServer + ".opt";
    pipebench::writeOptionFile(options, kServer, root, kNode);
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(options.c_str()), QEL_WString(dir.c_str()));

    Stored stored;
    for (size_t i = 0; i < largeRoot; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/files/f%06zu.dat", i);
        stored.files.push_back(dir + name);
        std::ofstream(stored.files.back(), std::ios::binary) << std::string(512 + i % 512, 'k');
    }
    stored.backupIds.resize(largeRoot);

    std::printf("inquiry of %zu files (kind 1) against one brvadm listing of the root, in %s\n", inquired, dir.c_str());
    std::printf("%12s %14s %12s %14s %10s\n", "stored files", "inquiry us/f", "found", "listing us/o", "ratio");
    std::vector<Row> rows;
    {
        pipedrive::Driver filler(options, 4096);
        store(filler, stored, 0, smallRoot, perBackup);
    }
    {
        // A factory of its own per measurement: nothing kept from before.
        pipedrive::Driver driver(options, 4096);
        rows.push_back(measure(driver, stored, inquired, smallRoot, brvadm, root, dir + "/listing"));
    }
    {
        pipedrive::Driver filler(options, 4096);
        store(filler, stored, smallRoot, largeRoot, perBackup);
    }
    {
        pipedrive::Driver driver(options, 4096);
        rows.push_back(measure(driver, stored, inquired, largeRoot, brvadm, root, dir + "/listing"));
    }
    for (const Row& row : rows) {
        std::printf("%12zu %14.1f %12zu %14.2f %10.1f\n", row.storedFiles, row.inquiryMicros, row.found, row.listMicros,
                    row.inquiryMicros / row.listMicros);
        if (row.found != inquired) {
            die("the inquiry found " + std::to_string(row.found) + " of " + std::to_string(inquired) + " files");
        }
    }
    const double growth = rows[1].inquiryMicros / rows[0].inquiryMicros;
    const bool met = growth < 2.0;
    std::printf("time per inquired file from %zu to %zu stored files: x%.2f (goal: below x2.00) %s\n", smallRoot,
                largeRoot, growth, met ? "met" : "MISSED");
    QEL_ZarnApi::shutdown();
    QEL_Thread::joinAllThreads();
    std::filesystem::remove_all(dir);
    return met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    return pipebench::benchMain(argc, argv, run);
}
