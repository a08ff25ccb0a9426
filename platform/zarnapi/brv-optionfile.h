// The client option file of one server: one "KEYWORD value" per line,
// keywords without regard to case, blank lines and lines starting with '*'
// ignored. It selects the server root and the default node and carries the
// test knobs. A password never stands in it.
#ifndef BRV_OPTIONFILE_H
#define BRV_OPTIONFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-faulttable.h"

class BRV_OptionFile {
public:
    std::string serverName;
    std::string storeRoot;
    std::string nodeName;
    std::string tcpServerAddress;
    uint16_t tcpPort = 0;
    uint32_t sendChunk = 0;  // 0 = take whole buffers
    uint32_t getChunk = 0;   // 0 = fill whole buffers
    std::vector<BRV_FaultTable::Fault> faults;

    // BRV_RC_OK, BRV_RC_OPTFILE_NOT_FOUND (missing or unreadable) or
    // BRV_RC_SERVER_NOT_FOUND (needed keys missing or a line malformed); the
    // reason goes to error.
    int16_t load(const std::string& path, std::string& error);
    int16_t parse(const std::string& text, std::string& error);

    // Blank-separated words of a line (tabs count as blanks).
    static std::vector<std::string> words(const std::string& line);
    static std::string upper(std::string s);
    static bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& value);
    static bool parseYesNo(const std::string& s, bool& value);
};

#endif
