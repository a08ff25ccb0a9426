#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages/qel-productversion.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// The records sent to the administration tool's server, one text each. The
// tool reads them line by line, so the layout is fixed: the kind, its
// version, the fields, each on a line ended by a single line feed (no
// carriage return), and an empty line at the end. Wide texts are written as
// the low byte of each character.
//
// A record is built whole in a string that grows as it needs (names, texts
// and paths are never cut), so a sender writes it in one call.
//
// Threading: plain functions of their arguments.
class QEL_PerfRecord {
public:
    struct StatFile {
        QEL_WString name;
        double size = 0;
    };
    // What a "stat" record tells about the operation.
    struct Stat {
        QEL_WString sid;
        QEL_CString mode;
        QEL_WString application;
        const char* pBackupKind = "other";
        const char* pOnline = "other";
        const char* pRequest = "other";
        QEL_WString bid;
        int64_t startTime = 0;
        bool compression = false;
        double totalSize = 0;
        int32_t sessions = 0;
        int32_t multiplexing = 0;
        int32_t numFiles = 0;
        std::vector<StatFile> files;
        QEL_WString profile;
        bool simulation = false;
        uint32_t diskValue = 0;
        uint32_t serverValue = 0;
        uint32_t networkValue = 0;
    };

    static constexpr const char* kVersion = QEL_ProductVersion::kText;

    static std::string stat(const Stat& fields);
    static std::string agentinfoStart(int32_t session, int64_t seconds, const QEL_WString& name,
                                      const std::vector<int32_t>& indexes);
    static std::string agentinfoStop(int32_t session);
    static std::string fileinfo(const QEL_WString& name, int32_t id);
    // The seconds are written with three truncated decimals.
    static std::string file(int32_t session, double seconds, int32_t index, double processed, double compressed,
                            uint64_t first, uint64_t second, uint64_t third);
    // The record that tells the tool a file's transfer ended.
    static std::string fileEnd(int32_t session, double seconds, int32_t index);
    static std::string dyn(int32_t saved, double bytes, int64_t remaining, const std::vector<int32_t>& indexes);
    // The "dyn" record of an operation that is neither backup nor restore.
    static std::string dynWithoutCounts();
    static std::string info(int32_t session, const QEL_CString& localTime, const QEL_WString& text);
    static std::string fin(int64_t seconds, int32_t rc);

    // "%.0f": rounded to a whole number, without decimal point.
    static std::string whole(double value);
};
