// Administration of a server root, for the brvadm tool and for test fixtures:
// create a root, manage nodes (passwords only as salted hashes) and management
// classes, list what is stored, read the activity log, and verify that every
// catalogued object has its data file with its size. Not thread-safe: one
// object per thread.
#ifndef BRV_ADMIN_H
#define BRV_ADMIN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-serverconfig.h"

class BRV_Admin {
public:
    struct NodeSettings {
        std::optional<bool> archiveDelete;
        std::optional<bool> backupDelete;
        std::optional<bool> expired;
        std::optional<uint8_t> compression;
        std::optional<std::string> password;  // a new password also clears "expired" unless it is given
    };
    struct VerifyReport {
        uint64_t objects = 0;
        uint64_t bytes = 0;
        std::vector<std::string> problems;
        bool ok() const { return problems.empty(); }
    };

    // Creates root (mode 0700) with server.conf, the catalogue and the data
    // and work directories. Throws BRV_Error when root exists and is not empty.
    static void initRoot(const std::string& root, const BRV_ServerConfig& config);
    // Throws BRV_Error BRV_RC_SERVER_NOT_FOUND when root is not initialised.
    explicit BRV_Admin(const std::string& root);
    ~BRV_Admin();

    const BRV_ServerConfig& config() const { return mConfig; }
    void saveConfig(const BRV_ServerConfig& config);
    void addNode(const std::string& name, const std::string& password, const NodeSettings& settings = {});
    void setNode(const std::string& name, const NodeSettings& settings);
    void defineClass(const BRV_ServerConfig::MgmtClass& mc, bool makeDefault);

    std::vector<BRV_Catalogue::NodeRow> nodes();
    std::vector<BRV_Catalogue::ObjectRow> objects(const std::string& node, const std::string& fs, bool allFs);
    bool object(uint64_t id, BRV_Catalogue::ObjectRow& row);
    std::vector<BRV_Catalogue::FsRow> filespaces(const std::string& node);
    std::string activityLog();
    VerifyReport verify();
    BRV_Catalogue& catalogue() { return *mCatalogue; }
    const std::string& root() const { return mRoot; }

    // Node names: 1 to 64 printable bytes without blanks, kept in upper case.
    static bool validNodeName(const std::string& name);
    // Passwords: 1 to 64 bytes without line breaks or NUL.
    static bool validPassword(const std::string& password);
    // The first line of a stream, without its line end.
    static std::string firstLine(const std::string& text);

private:
    std::string mRoot;
    BRV_ServerConfig mConfig;
    std::unique_ptr<BRV_Catalogue> mCatalogue;
};

#endif
