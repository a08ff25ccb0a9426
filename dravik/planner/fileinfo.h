#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/messages/qel-restoreinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// One file (and one copy of it) of an operation, as the planner tracks it
// from the input list to its result. A file stored in several copies has one
// entry per copy; all copies of one file share its index in the restore list.
//
// Two entries are the same file (the duplicate test of the planner's lists)
// when name, full backup id and copy number are equal, all exactly.
//
// Threading: a plain value, used on the thread of the planner that owns it.
class Fileinfo {
public:
    // The file states (FileState); the integer is what the entry stores.
    static constexpr int32_t NEW = 0;
    static constexpr int32_t NO_SESSION = 11;
    static constexpr int32_t OTHER_COPY_FAILED = 12;
    static constexpr int32_t FAILED = 13;
    static constexpr int32_t OTHER_COPY = 14;
    static constexpr int32_t READY = 20;
    static constexpr int32_t STORING = 21;
    static constexpr int32_t SAVED = 22;
    static constexpr int32_t TO_RESTORE = 40;
    static constexpr int32_t RESTORING = 41;
    static constexpr int32_t RESTORED = 42;

    Fileinfo();
    // Each byte widened as it stands (no code page).
    explicit Fileinfo(const QEL_CString& name);
    // Every field, with a copy of the restore information.
    Fileinfo(const Fileinfo& other);
    Fileinfo& operator=(const Fileinfo& other);
    Fileinfo(Fileinfo&& other) = default;
    Fileinfo& operator=(Fileinfo&& other) = default;
    ~Fileinfo();

    bool sameFile(const Fileinfo& other) const;

    QEL_WString getfilename() const { return name; }
    QEL_WString getTarget() const { return target; }
    // At most the first 16 characters: the stored objects' id.
    QEL_WString getBackupId() const;
    const QEL_WString& getFullBackupId() const { return backupId; }

    int32_t state = NEW;
    bool reported = false;
    int32_t retries = 1;
    int32_t index = 0;
    int32_t copy = 0;
    int32_t stream = -1;
    int32_t session = -1;
    int64_t startTime = 0;
    int64_t endTime = 0;
    int64_t size = 0;
    double compressedSize = 0;
    bool sizeGiven = false;
    int32_t disk = -1;
    std::unique_ptr<QEL_RestoreInfo> restoreInfo;
    QEL_WString name;
    QEL_WString target;
    QEL_WString backupId;
    QEL_WString server;
    QEL_WString mgmtClass;
    std::vector<QEL_WString> otherServers;
    // 1 for a named pipe of the list, 0 otherwise.
    int32_t fileType = 0;
};
