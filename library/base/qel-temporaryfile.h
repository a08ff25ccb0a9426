#pragma once

#include <cstddef>
#include <memory>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

class QEL_File;

// A uniquely named file in the temporary directory, created with mode 0600
// and opened exclusively for binary writing, and removed from disk when the
// object goes (unless keepFile was called; some callers call it keep).
//
// Threading: one thread at a time.
class QEL_TemporaryFile {
public:
    // QEL_InstantiationException VQM9205E naming the class when no unique
    // file can be made.
    QEL_TemporaryFile();
    virtual ~QEL_TemporaryFile();
    QEL_TemporaryFile(const QEL_TemporaryFile&) = delete;
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_TemporaryFile& operator=(const QEL_TemporaryFile& other);

    // A new unique name in the temporary directory. The file is created (empty,
    // mode 0600) to reserve the name, so no other process can take it.
    static QEL_CString createTempFileName();

    QEL_CString getFileName() const { return mFileName; }
    // Writes the text (a wide text as its narrow form). After close
    // QEL_IllegalStateException VQM9202E.
    size_t write(const QEL_CString& text);
    size_t write(const QEL_WString& text);
    void writeLine(const QEL_CString& text);
    void writeLine(const QEL_WString& text);
    // Closes and releases the file; the name stays, and so does removal.
    void close();
    void keepFile() { mRemoveOnDelete = false; }

private:
    QEL_File& openFile(int32_t line);

    bool mRemoveOnDelete;
    std::unique_ptr<QEL_File> mpFile;
    QEL_CString mFileName;
};
