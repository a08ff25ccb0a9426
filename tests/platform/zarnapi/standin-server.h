#pragma once

// The stand-in storage server that the road tests run the built programs
// against, made in a directory of the test: a root ("root") with one node,
// the server's option file and dsm.opt naming it, the empty message file
// beside them, the empty server-entry file that only its owner may read (the
// password run keeps the node's password there) and the profile that leads
// trevle and morsk to the server. The demo steps make the same from
// scripts/demo.d/standin-server.bash; the benches use the pieces.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/brvadm/brv-admin.h"

namespace roadtest {

// A root of the server with the node. Its writes are not synced and its
// password hashing is cheap: tests and benches look at our side, not at the
// disk's flushes or the root's set-up.
inline void makeStandinRoot(const std::string& root, const std::string& server, const std::string& node,
                            const std::string& password)
{
    BRV_ServerConfig config;
    config.serverName = server;
    config.fsync = false;
    config.pwIterations = 1000;
    BRV_Admin::initRoot(root, config);
    BRV_Admin(root).addNode(node, password);
}

// The option file that leads the storage API to that root's node.
inline void writeOptionFile(const std::string& path, const std::string& server, const std::string& root,
                            const std::string& node)
{
    std::ofstream(path, std::ios::trunc) << "SERVERNAME " << server << "\nSTOREROOT " << root << "\nNODENAME " << node
                                         << "\n";
}

// An empty server-entry file that only its owner may read, as the password
// run expects it.
inline void writeServerEntryFile(const std::string& path)
{
    std::ofstream(path) << "";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The profile trevle and morsk read: the backup id prefix, the server-entry
// file, the settings, the server and node, the sessions, the standard
// management classes.
inline void writeProfile(const std::string& path, const std::string& prefix, const std::string& configFile,
                         const std::string& server, const std::string& node, int32_t sessions,
                         const std::string& settings = std::string())
{
    std::ofstream(path) << "BACKUPIDPREFIX " << prefix << "\nCONFIG_FILE " << configFile << "\nMAX_SESSIONS "
                        << sessions << "\n"
                        << settings << "SERVER " << server << "\nBREVIKNODE " << node << "\nSESSIONS " << sessions
                        << "\nBRBACKUPMGTCLASS STANDARD\nBRARCHIVEMGTCLASS STANDARD\nEND\n";
}

struct StandinServer {
    std::string server;  // also names its option file "<server>.opt"
    std::string node;
    std::string password;
    std::string sid;     // names the server-entry file "init<sid>.vqm"
    std::string prefix;  // the profile's backup id prefix
    int32_t sessions = 1;
    std::string profileName;        // the profile's file name in the directory
    std::string profileSettings{};  // profile lines before the server section

    // Makes the server in dir; answers the profile's path.
    std::string make(const std::filesystem::path& dir) const
    {
        const std::string root = (dir / "root").string();
        makeStandinRoot(root, server, node, password);
        const std::filesystem::path options = dir / (server + ".opt");
        writeOptionFile(options.string(), server, root, node);
        std::filesystem::copy_file(options, dir / "dsm.opt");
        std::ofstream(dir / "brvmsg.txt") << "";
        // Appended: g++ 12 misreads a literal plus a string in Release builds
        // (-Wrestrict).
        const std::string entries = (dir / std::string("init").append(sid).append(".vqm")).string();
        writeServerEntryFile(entries);
        const std::string profile = (dir / profileName).string();
        writeProfile(profile, prefix, entries, server, node, sessions, profileSettings);
        return profile;
    }
};

}  // namespace roadtest
