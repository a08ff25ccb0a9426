#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "library/base/qel-cstring.h"
#include "library/base/qel-time.h"
#include "platform/korvane-files.h"

// One C stream opened by name and mode, whose failures are exceptions that
// name the file; and the class-wide operations that examine and change files
// by name. Failures carry the file name and the system's error number as a
// QEL_FileIOException of a kind: 1 renaming, 2 opening and the existence test,
// 3 closing, writing and removing, 4 status queries (size, mode, times).
// Reading or writing a closed file raises QEL_NullPointerException VQM9203E.
//
// Some callers know getStat as stat, and realPath as normalizePath.
//
// Threading: a QEL_File belongs to one thread at a time; nothing locks.
class QEL_File {
public:
    using Status = korvane::platform::FileStatus;

    // A closed file with empty name and mode.
    QEL_File();
    // Opens the file; the name is kept as an absolute path. With noClose set
    // the stream is never closed by this object (close refuses).
    QEL_File(const QEL_CString& name, const QEL_CString& mode, int32_t noClose = 0);
    // Closes the stream unless noClose is set; nothing leaves the destructor.
    virtual ~QEL_File();
    QEL_File(const QEL_File&) = delete;
    QEL_File& operator=(const QEL_File&) = delete;

    virtual QEL_CString getName() const;
    virtual QEL_CString getMode() const;
    // Closes a stream that is open (a failing close throws), then opens the
    // file. With exclusive set the file must not exist yet and is created
    // with owner read and write permission only, never through a symbolic
    // link.
    virtual std::FILE* open(const QEL_CString& name, const QEL_CString& mode, bool exclusive);
    virtual bool isOpen() const;
    virtual bool isEof() const;
    virtual size_t read(void* pBuffer, size_t length);
    // A short write raises kind 3.
    virtual size_t write(const void* pData, size_t length);
    virtual size_t write(const QEL_CString& text);
    // The next line with its line end, of any length and zero bytes
    // included; at the end of the file what was left (possibly nothing).
    virtual QEL_CString readLine();
    // One line read into the caller's buffer of size bytes; its length.
    virtual size_t readLine(char* pBuffer, int32_t size);
    virtual int32_t putString(const char* pText);
    virtual bool seekToEnd();
    virtual bool rewind();
    // Nothing happens without an open stream; with noClose set
    // QEL_IllegalAccessException VQM9201E and the stream stays open.
    virtual void close();

    // A directory answers bit 1 of the flags, anything else bit 0. A path
    // that does not exist, has a non-directory in its prefix or is too long
    // answers false; any other failure raises kind 2.
    static bool exists(const QEL_CString& path, int32_t flags);
    static int64_t getSize(const QEL_CString& path);
    static Status getStat(const QEL_CString& path);
    static uint16_t getMode(const QEL_CString& path);
    static int32_t getUid(const QEL_CString& path);
    static int32_t getGid(const QEL_CString& path);
    static QEL_Time getAccessTime(const QEL_CString& path);
    // The status-change time (there is no creation time here).
    static QEL_Time getChangeTime(const QEL_CString& path);
    static QEL_Time getModificationTime(const QEL_CString& path);
    // Each sets one time and keeps the other.
    static bool setAccessTime(const QEL_CString& path, const QEL_Time& time);
    static bool setModificationTime(const QEL_CString& path, const QEL_Time& time);
    static void touch(const QEL_CString& path);
    // QEL_ErrnoException when the mode cannot be changed.
    static void chmod(uint32_t mode, const QEL_CString& path);
    static void remove(const QEL_CString& path);
    static bool rename(const QEL_CString& from, const QEL_CString& to);
    // Copies the bytes of source (opened read-only) into target (created or
    // truncated).
    static bool copyFile(const QEL_CString& source, const QEL_CString& target);
    // Not available: QEL_IllegalAccessException VQM9201E.
    [[noreturn]] static void copy(const QEL_CString& source, const QEL_CString& target);
    static QEL_CString absolutePath(const QEL_CString& path);
    static QEL_CString baseName(const QEL_CString& path);
    // Begins with '/'.
    static bool isAbsolutePath(const QEL_CString& path);
    // 1 when the path followed by "/." names an existing directory, else 0.
    static int32_t isDirectoryPath(const QEL_CString& path);
    // The path with "." components removed, each ".." removing the component
    // before it, runs of '/' collapsed and a trailing '/' or "." dropped.
    // Before a ".." or a run of '/' is resolved, the text up to there must
    // name an existing directory; otherwise the empty text. A path shorter
    // than two characters comes back unchanged; one that becomes empty gives
    // its root ("/" or ".").
    static QEL_CString realPath(const QEL_CString& path);

private:
    friend class QEL_TemporaryFile;
    // Takes over a stream opened elsewhere (a unique temporary file).
    void adopt(std::FILE* pStream, const QEL_CString& name, const QEL_CString& mode);
    std::FILE* requireStream(int32_t line) const;

    std::FILE* mpFile;
    QEL_CString mName;
    QEL_CString mMode;
    int32_t mNoClose;
};
