// File descriptor with the few POSIX file services the store needs: exclusive
// creation with mode 0600, positional I/O, fsync, whole-file locks, and the
// directory operations of the root. Paths are local '/' paths; names coming
// from callers never reach this class (data files are named by object id).
#ifndef BRV_FILE_H
#define BRV_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BRV_File {
public:
    BRV_File() = default;
    ~BRV_File();
    BRV_File(const BRV_File&) = delete;
    BRV_File& operator=(const BRV_File&) = delete;
    BRV_File(BRV_File&& other) noexcept;
    BRV_File& operator=(BRV_File&& other) noexcept;

    // Each returns an invalid object (isOpen() false) and leaves errno set on failure.
    static BRV_File openRead(const std::string& path);
    static BRV_File createExclusive(const std::string& path);  // O_EXCL, 0600
    static BRV_File createTruncate(const std::string& path);   // 0600, truncates
    // An existing empty regular file for writing; invalid when it is missing
    // or holds bytes (errno EEXIST).
    static BRV_File openEmpty(const std::string& path);
    static BRV_File openAppend(const std::string& path);  // O_APPEND, created 0600
    static BRV_File openLock(const std::string& path);    // read/write, created 0600

    bool isOpen() const { return mFd >= 0; }
    bool writeAll(const void* data, size_t length);
    // The same for any descriptor (a pipe, say): every byte, interruptions retried.
    static bool writeAll(int fd, const void* data, size_t length);
    // The first bytes, then the second, in one write where the system takes
    // them at once; every byte, interruptions retried.
    bool writeAll(const void* first, size_t firstLength, const void* second, size_t secondLength);
    static bool writeAll(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength);
    // The same from the file's position, but a whole page (kPage bytes,
    // counted from the first byte given) of zeros is left out, the position
    // moved past it: the file reads zeros there and holds no block for it.
    // skipped is set when a page was left out, so that the caller sets the
    // file's length once its last bytes are written (setLength).
    static constexpr size_t kPage = 4096;
    bool writeSkippingZeroPages(const void* first, size_t firstLength, const void* second, size_t secondLength,
                                bool& skipped);
    bool setLength(uint64_t length);
    // Reads up to length bytes at offset; returns the count, -1 on error.
    int64_t readAt(void* data, size_t length, uint64_t offset);
    int64_t read(void* data, size_t length);
    bool sync();
    // Starts the device's writing of the file's dirty pages without waiting
    // for it; makes nothing durable.
    bool startWriteOut();
    int64_t size() const;
    bool lockExclusive();     // blocks
    bool tryLockExclusive();  // false when another open description holds it
    void unlock();
    void close();

    static bool makeDirectory(const std::string& path);  // 0700; true when it exists as a directory
    static bool isDirectory(const std::string& path);
    static bool isRegularFile(const std::string& path);
    static bool removeFile(const std::string& path);  // true also when it was missing
    static bool syncDirectory(const std::string& path);
    static bool readWhole(const std::string& path, std::string& content);
    // Writes through a temporary file, syncs it and renames it over the target.
    static bool replaceWhole(const std::string& path, const std::string& content);
    static std::vector<std::string> listDirectory(const std::string& path);
    static int64_t fileSize(const std::string& path);   // -1 when missing
    static uint32_t fileMode(const std::string& path);  // permission bits, 0 when missing
    static std::string join(const std::string& dir, const std::string& name);
    static std::string lastErrorText();
    static std::string randomToken();  // 32 hex digits

private:
    explicit BRV_File(int fd) : mFd(fd) {}
    int mFd = -1;
};

#endif
