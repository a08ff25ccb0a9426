// pipedrive: backs up files through the session factory's pipeline to one or
// more stand-in servers, inquires the servers for them as a restore does,
// prints what it found and restores them into a directory, driving the
// pipeline directly (feeder and drain as the head end). The node password is
// read from standard input, never from the command line.
//
//   pipedrive roundtrip CLIENT_OPT NODE RESTORE_DIR --server S [--server S2 ...]
//             [--compression 0|1|4] [--block BYTES] [--bid ID] [--from-copy N] FILE...
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/util/qel-stopwatch.h"
#include "tools/pipedrive/pipe-driver.h"

namespace {

int usage()
{
    std::cerr << "usage: pipedrive roundtrip CLIENT_OPT NODE RESTORE_DIR --server S [--server S2 ...]\n"
                 "                 [--compression 0|1|4] [--block BYTES] [--bid ID] [--from-copy N] FILE...\n"
                 "       (the node password is read from standard input)\n";
    return 2;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// One line per file: per location in the order found, the server and the
// container that holds its data (the id brvadm lists).
void printInquiry(const QEL_InquiredMessage& found, const std::vector<std::string>& files,
                  const std::string& backupId, const std::vector<QEL_ServerInfo>& servers)
{
    std::cout << "pipedrive: inquiry of " << files.size() << " file(s) of backup " << backupId << " on";
    for (const QEL_ServerInfo& server : servers) {
        std::cout << " " << server.getServerName().toAscii().data();
    }
    std::cout << ":" << std::endl;
    for (const std::string& file : files) {
        const QEL_DataKey key(QEL_WString(file.c_str()), QEL_WString(backupId.c_str()));
        const QEL_List<QEL_MuxKey> locations = found.getLocations(key);
        std::cout << "pipedrive:   " << baseName(file);
        if (locations.size() == 0) {
            std::cout << " not found" << std::endl;
            continue;
        }
        std::cout << ":";
        for (int32_t i = 0; i < locations.size(); ++i) {
            const QEL_MuxKey& location = locations.get(i);
            std::cout << " " << location.getServerInfo().getServerName().toAscii().data();
            if (location.hasRestoreInfo()) {
                std::cout << " container " << location.peekRestoreInfo().getObjectValue();
            }
        }
        std::cout << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::string(argv[1]) != "roundtrip") {
        return usage();
    }
    const std::string clientOptions = argv[2];
    const std::string node = argv[3];
    const std::string restoreDir = argv[4];
    std::vector<std::string> servers;
    std::vector<std::string> files;
    pipedrive::BackupSpec spec;
    spec.backupId = "2026122700000001";
    size_t fromCopy = 0;
    try {
        for (int i = 5; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == "--server" && hasValue) {
                servers.push_back(argv[++i]);
            } else if (arg == "--compression" && hasValue) {
                spec.compression = std::stoi(argv[++i]);
            } else if (arg == "--block" && hasValue) {
                spec.blockSize = static_cast<uint32_t>(std::stoul(argv[++i]));
            } else if (arg == "--bid" && hasValue) {
                spec.backupId = argv[++i];
            } else if (arg == "--from-copy" && hasValue) {
                fromCopy = static_cast<size_t>(std::stoul(argv[++i]));
            } else if (!arg.empty() && arg[0] == '-') {
                return usage();
            } else {
                files.push_back(arg);
            }
        }
    } catch (const std::exception&) {
        return usage();
    }
    if (servers.empty() || files.empty() || fromCopy >= servers.size()) {
        return usage();
    }
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "pipedrive: no node password on standard input\n";
        return 2;
    }
    try {
        QEL_StackTraceMark::initialize();
        QEL_CString catalogue = QEL_System::getenv("VORN_NLS_CATALOG_PATH");
        if (catalogue.isEmpty()) {
            catalogue = QEL_System::getExecutableDirectory();
        }
        QEL_NlsWrapper_init("zarnerp.cat", catalogue.data(), 0, nullptr);
        QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(clientOptions.c_str()),
                                                QEL_WString(directoryOf(clientOptions).c_str()));
        for (const std::string& server : servers) {
            spec.servers.push_back(pipedrive::Server{server, node, password});
        }
        spec.files = files;
        int32_t status = 0;
        {
            pipedrive::Driver driver(clientOptions, spec.blockSize);
            std::cout << "pipedrive: backing up " << files.size() << " file(s) in one stream ("
                      << (files.size() > 1 ? "multiplexed" : "one line") << ") to " << servers.size()
                      << " cop" << (servers.size() > 1 ? "ies" : "y") << ", compression " << spec.compression
                      << ", blocks of " << spec.blockSize << " bytes" << std::endl;
            const pipedrive::BackupResult stored = driver.backup(spec);
            if (!stored.succeeded) {
                std::cout << "pipedrive: backup failed: " << stored.failure << std::endl;
                return 1;
            }
            uint64_t total = 0;
            for (uint64_t bytes : stored.bytes) {
                total += bytes;
            }
            std::cout << "pipedrive: backed up " << total << " bytes" << std::endl;
            std::vector<std::string> targets;
            for (size_t i = 0; i < files.size(); ++i) {
                targets.push_back(restoreDir + "/" + baseName(files[i]));
            }
            // The copy to read first is asked first, so its locations lead.
            std::vector<QEL_ServerInfo> order;
            for (size_t i = 0; i < servers.size(); ++i) {
                order.push_back(stored.copies.at((fromCopy + i) % servers.size()).getServerInfo());
            }
            QEL_OnlyPointer<QEL_InquiredMessage> pFound = driver.inquire(files, spec.backupId, order);
            printInquiry(*pFound, files, spec.backupId, order);
            std::cout << "pipedrive: restoring from copy " << fromCopy + 1 << " into " << restoreDir << std::endl;
            const pipedrive::RestoreResult restored = driver.restore(*pFound, files, spec.backupId, targets);
            if (!restored.succeeded) {
                std::cout << "pipedrive: restore failed: " << restored.failure << std::endl;
                status = 1;
            } else {
                uint64_t back = 0;
                for (uint64_t bytes : restored.bytes) {
                    back += bytes;
                }
                std::cout << "pipedrive: restored " << back << " bytes" << std::endl;
            }
        }
        QEL_ZarnApi::shutdown();
        return status;
    } catch (const QEL_Exception& e) {
        std::cerr << "pipedrive: " << e.getMessage().toAscii().data() << std::endl;
        return 1;
    }
}
