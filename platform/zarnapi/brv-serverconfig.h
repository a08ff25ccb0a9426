// The settings of one server root, kept in "<root>/server.conf" in the same
// "KEYWORD value" form as option files. Written whole by the admin library
// (through a temporary file and a rename), read at every session open.
#ifndef BRV_SERVERCONFIG_H
#define BRV_SERVERCONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zarnapi/brvapi.h"

class BRV_ServerConfig {
public:
    struct MgmtClass {
        std::string name;
        bool archive = true;      // has an archive copy group
        int32_t retverDays = -1;  // -1 = no limit
    };

    std::string serverName = "KORVANE";
    std::string serverType = "LINUX STORE";
    uint16_t version[4] = {8, 1, 9, 0};
    std::string host = "localhost";
    uint16_t port = 57400;
    std::string nodeType = "LINUX";
    uint32_t maxObjPerTxn = 256;
    uint32_t maxBytesPerTxn = 0xFFFFFFFFu;  // reported only
    uint64_t capacity = 0;                  // bytes; 0 = unlimited
    uint8_t mediaClass = BRV_MEDIA_CLASS_DISK;
    uint32_t volume = 0;  // restore-order word 0
    bool fsync = true;
    uint32_t bufLen = 1024 * 1024;
    uint32_t bufWait = 30000;    // ms
    uint32_t maxSessions = 256;  // per process and root
    uint64_t firstId = (uint64_t(1) << 32) + 1;
    uint32_t pwIterations = 100000;
    std::string domain = "STANDARD";
    std::string policySet = "STANDARD";
    brvDate policyDate{2024, 1, 1, 0, 0, 0};
    std::string defaultClass = "STANDARD";
    uint16_t graceBackup = 30;
    uint16_t graceArchive = 365;
    std::vector<MgmtClass> classes = {{"STANDARD", true, -1}};

    bool parse(const std::string& text, std::string& error);
    std::string toText() const;
    bool load(const std::string& path, std::string& error);
    const MgmtClass* findClass(const std::string& name) const;
};

#endif
