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

    // ---- texts of the end-of-run report ----
    // End time minus start time.
    int64_t getElapsedSeconds() const;
    // "%02ld h %02ld min %02ld sec" of the elapsed seconds.
    QEL_CString getElapsedText() const;
    // Gigabytes (2^30 bytes) per hour; a transfer within one second counts
    // 0.9 seconds, so it never divides by zero.
    double getDataRate() const;
    // GB above 2^31 bytes, MB above 9,999,999, KB above 9,999, else bytes
    // right-aligned in four places.
    QEL_CString getSizeText() const;
    // Where the file is restored to: the file name without a target, the
    // target's directory joined with the base name when the target is an
    // existing directory, else the target itself.
    QEL_WString getTargetPath() const;
    // Server name, copy number and sequence number (kept in stream) of the
    // stored object's key text; a malformed text raises the key's error.
    void setMuxKey(const QEL_WString& keyText);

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
