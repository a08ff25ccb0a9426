// pipedrive: drives the session factory over one or more stand-in servers
// directly (feeder and drain as the head end), as the data mover's handlers
// will: "roundtrip" backs files up, inquires the servers for them as a
// restore does, prints what it found and restores them into a directory;
// "backup" only backs up; "delete" inquires and deletes the files of a backup
// one by one; "retain" runs the version retention of a daemon's version
// delete after a backup. The node password is read from standard input,
// never from the command line.
//
//   pipedrive roundtrip CLIENT_OPT NODE RESTORE_DIR --server S [--server S2 ...]
//             [--compression 0|1|4] [--block BYTES] [--bid ID] [--index N] [--from-copy N] FILE...
//   pipedrive backup CLIENT_OPT NODE --server S [...] [--bid ID] [--index N] FILE...
//   pipedrive delete CLIENT_OPT NODE --server S [...] --bid ID FILE...
//   pipedrive retain CLIENT_OPT NODE --server S [...] --bid ID --prefix P --keep N
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-list.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-pathjoin.h"
#include "tools/pipedrive/pipe-driver.h"

namespace {

int usage()
{
    std::cerr << "usage: pipedrive roundtrip CLIENT_OPT NODE RESTORE_DIR OPTIONS FILE...\n"
                 "       pipedrive backup CLIENT_OPT NODE OPTIONS FILE...\n"
                 "       pipedrive delete CLIENT_OPT NODE --server S [--server S2 ...] --bid ID FILE...\n"
                 "       pipedrive retain CLIENT_OPT NODE --server S [--server S2 ...] --bid ID --prefix P --keep N\n"
                 "  OPTIONS: --server S [--server S2 ...] [--compression 0|1|4] [--block BYTES] [--bid ID]\n"
                 "           [--index N] [--from-copy N]\n"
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

std::vector<QEL_ServerInfo> serverInfos(const std::vector<pipedrive::Server>& servers)
{
    std::vector<QEL_ServerInfo> infos;
    for (const pipedrive::Server& server : servers) {
        infos.push_back(pipedrive::Driver::serverInfo(server));
    }
    return infos;
}

// One line per file: per location in the order found, the server and the
// container that holds its data (the id brvadm lists).
void printInquiry(const QEL_InquiredMessage& found, const std::vector<std::string>& files, const std::string& backupId,
                  const std::vector<QEL_ServerInfo>& servers)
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

// Writes the system's messages (deletions, version retention) to standard
// output, one per line.
class LineLogWriter : public QEL_LogWriter {
public:
    LineLogWriter() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void write(const QEL_WString& text) override { std::cout << "pipedrive: " << text.toAscii().data() << std::endl; }
};

struct Command {
    std::string name;
    std::string clientOptions;
    std::string node;
    std::string restoreDir;
    std::vector<std::string> servers;
    std::vector<std::string> files;
    pipedrive::BackupSpec spec;
    size_t fromCopy = 0;
    std::string prefix;
    int32_t keep = 0;
    bool keepGiven = false;
};

bool parse(int argc, char** argv, Command& command)
{
    if (argc < 4) {
        return false;
    }
    command.name = argv[1];
    command.clientOptions = argv[2];
    command.node = argv[3];
    int next = 4;
    if (command.name == "roundtrip") {
        if (argc < 5) {
            return false;
        }
        command.restoreDir = argv[next++];
    } else if (command.name != "backup" && command.name != "delete" && command.name != "retain") {
        return false;
    }
    command.spec.backupId = "2026122700000001";
    try {
        for (int i = next; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == "--server" && hasValue) {
                command.servers.push_back(argv[++i]);
            } else if (arg == "--compression" && hasValue) {
                command.spec.compression = std::stoi(argv[++i]);
            } else if (arg == "--block" && hasValue) {
                command.spec.blockSize = static_cast<uint32_t>(std::stoul(argv[++i]));
            } else if (arg == "--bid" && hasValue) {
                command.spec.backupId = argv[++i];
            } else if (arg == "--index" && hasValue) {
                command.spec.index = std::stoi(argv[++i]);
            } else if (arg == "--from-copy" && hasValue) {
                command.fromCopy = static_cast<size_t>(std::stoul(argv[++i]));
            } else if (arg == "--prefix" && hasValue) {
                command.prefix = argv[++i];
            } else if (arg == "--keep" && hasValue) {
                command.keep = std::stoi(argv[++i]);
                command.keepGiven = true;
            } else if (!arg.empty() && arg[0] == '-') {
                return false;
            } else {
                command.files.push_back(arg);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    if (command.servers.empty() || command.fromCopy >= command.servers.size()) {
        return false;
    }
    if (command.name == "retain") {
        return command.files.empty() && command.keepGiven && !command.prefix.empty();
    }
    return !command.files.empty();
}

// One backup message with every file; false when it failed.
bool backup(pipedrive::Driver& driver, const Command& command, pipedrive::BackupResult& stored)
{
    const pipedrive::BackupSpec& spec = command.spec;
    std::cout << "pipedrive: backing up " << spec.files.size() << " file(s) as " << spec.backupId << " in one stream ("
              << (spec.files.size() > 1 ? "multiplexed" : "one line") << ") to " << spec.servers.size() << " cop"
              << (spec.servers.size() > 1 ? "ies" : "y") << ", compression " << spec.compression << ", blocks of "
              << spec.blockSize << " bytes" << std::endl;
    stored = driver.backup(spec);
    if (!stored.succeeded) {
        std::cout << "pipedrive: backup failed: " << stored.failure << std::endl;
        return false;
    }
    uint64_t total = 0;
    for (uint64_t bytes : stored.bytes) {
        total += bytes;
    }
    std::cout << "pipedrive: backed up " << total << " bytes" << std::endl;
    return true;
}

int32_t roundTrip(pipedrive::Driver& driver, const Command& command)
{
    pipedrive::BackupResult stored;
    if (!backup(driver, command, stored)) {
        return 1;
    }
    const std::vector<std::string>& files = command.files;
    std::vector<std::string> targets;
    for (const std::string& file : files) {
        targets.push_back(korvane::platform::joinPath(command.restoreDir, baseName(file)));
    }
    // The copy to read first is asked first, so its locations lead.
    std::vector<QEL_ServerInfo> order;
    for (size_t i = 0; i < command.servers.size(); ++i) {
        order.push_back(stored.copies.at((command.fromCopy + i) % command.servers.size()).getServerInfo());
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pFound = driver.inquire(files, command.spec.backupId, order);
    printInquiry(*pFound, files, command.spec.backupId, order);
    std::cout << "pipedrive: restoring from copy " << command.fromCopy + 1 << " into " << command.restoreDir
              << std::endl;
    const pipedrive::RestoreResult restored = driver.restore(*pFound, files, command.spec.backupId, targets);
    if (!restored.succeeded) {
        std::cout << "pipedrive: restore failed: " << restored.failure << std::endl;
        return 1;
    }
    uint64_t back = 0;
    for (uint64_t bytes : restored.bytes) {
        back += bytes;
    }
    std::cout << "pipedrive: restored " << back << " bytes" << std::endl;
    return 0;
}

// Each file on its own: inquired as a library client's deletion is (kind 0)
// and deleted, so the container goes with the last of its files.
int32_t deleteFiles(pipedrive::Driver& driver, const Command& command)
{
    for (const std::string& file : command.files) {
        std::cout << "pipedrive: deleting " << baseName(file) << " of " << command.spec.backupId << std::endl;
        QEL_OnlyPointer<QEL_InquiredMessage> pFound =
            driver.inquire({file}, command.spec.backupId, serverInfos(command.spec.servers), 0);
        const QEL_DataKey key(QEL_WString(file.c_str()), QEL_WString(command.spec.backupId.c_str()));
        if (pFound->getLocations(key).size() == 0) {
            std::cout << "pipedrive:   not found" << std::endl;
            continue;
        }
        driver.factory().doDelete(*pFound);
    }
    return 0;
}

// What a data mover does with the daemon's version delete: the backup
// recorded as a version on every server, everything older than the versions
// to keep deleted.
int32_t retain(pipedrive::Driver& driver, const Command& command)
{
    auto* pInfo = new QEL_VersionDeleteMessage::ZarnInfo();
    pInfo->setBackupIdPrefix(QEL_WString(command.prefix.c_str()));
    pInfo->setBackupId(QEL_WString(command.spec.backupId.c_str()));
    for (const QEL_ServerInfo& server : serverInfos(command.spec.servers)) {
        QEL_ServerInfo stubServer = server;
        stubServer.setServerLabel(QEL_WString());
        pInfo->addStubServer(stubServer);
        pInfo->addInquireServer(server);
    }
    QEL_VersionDeleteMessage message(pInfo);
    message.setVersionsToKeep(command.keep);
    std::cout << "pipedrive: version retention after " << command.spec.backupId << ", keeping " << command.keep
              << std::endl;
    driver.factory().deleteVersion(message, QEL_WString(), QEL_List<QEL_CString>());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Command command;
    if (!parse(argc, argv, command)) {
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
        QEL_DefaultLog::create(std::make_shared<LineLogWriter>());
        // The deletion sessions find their servers' option files beside it.
        QEL_System::setenv("BRVI_CONFIG", command.clientOptions.c_str());
        QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(command.clientOptions.c_str()),
                                                QEL_WString(directoryOf(command.clientOptions).c_str()));
        for (const std::string& server : command.servers) {
            command.spec.servers.push_back(pipedrive::Server{server, command.node, password});
        }
        command.spec.files = command.files;
        int32_t status = 0;
        {
            pipedrive::Driver driver(command.clientOptions, command.spec.blockSize);
            if (command.name == "roundtrip") {
                status = roundTrip(driver, command);
            } else if (command.name == "backup") {
                pipedrive::BackupResult stored;
                status = backup(driver, command, stored) ? 0 : 1;
            } else if (command.name == "delete") {
                status = deleteFiles(driver, command);
            } else {
                status = retain(driver, command);
            }
        }
        QEL_ZarnApi::shutdown();
        return status;
    } catch (const QEL_Exception& e) {
        std::cerr << "pipedrive: " << e.getMessage().toAscii().data() << std::endl;
        return 1;
    }
}
