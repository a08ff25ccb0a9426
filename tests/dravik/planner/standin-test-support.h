#pragma once

// Storage servers of the stand-in library for the planner's tests: each
// server a root of its own under the test's directory, with its option file
// beside the storage client's option file, as the daemon finds them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/profiles/qel-vqmfile.h"
#include "library/communication/qel-serializable.h"
#include "tools/brvadm/brv-admin.h"

namespace plannertest {

// The server-entry file's classes, which the daemon registers at its start.
inline void registerVqmFileClasses()
{
    static const bool registered = [] {
        QEL_Serializable::registerClass(new QEL_VqmFile());
        QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
        return true;
    }();
    (void)registered;
}

class StandinServers {
public:
    explicit StandinServers(const std::string& directory)
        : mDirectory(directory + "/standin"),
          mConfig(mDirectory + "/dsm.opt")
    {
        std::filesystem::create_directories(mDirectory + "/log");
        std::ofstream(mConfig) << "* the storage client's own option file\n";
    }

    // A server that answers, with the node and its password and the classes
    // (name, archive copy group or not).
    void add(const std::string& name, const std::vector<BRV_ServerConfig::MgmtClass>& classes, const std::string& node,
             const std::string& password)
    {
        const std::string root = mDirectory + "/" + name;
        BRV_ServerConfig config;
        config.serverName = name;
        config.fsync = false;
        config.pwIterations = 1000;
        config.classes = classes;
        BRV_Admin::initRoot(root, config);
        BRV_Admin(root).addNode(node, password);
        writeOptionFile(name, root);
    }
    // A server whose option file names a root that is not there.
    void addUnreachable(const std::string& name) { writeOptionFile(name, mDirectory + "/" + name + "-gone"); }

    const std::string& config() const { return mConfig; }
    std::string logDirectory() const { return mDirectory + "/log"; }

private:
    void writeOptionFile(const std::string& name, const std::string& root) const
    {
        std::ofstream(mDirectory + "/" + name + ".opt") << "SERVERNAME " << name << "\nSTOREROOT " << root << "\n";
    }

    std::string mDirectory;
    std::string mConfig;
};

}  // namespace plannertest
