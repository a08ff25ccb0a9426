#pragma once

#include <memory>

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-logwriter.h"

class QEL_FileLogWriter;
class QEL_MultiLogWriter;
class QEL_TlsLogWriter;

// The log of one SAP HANA version delete: a file in the shared temporary
// directory that every run appends to, and optionally the storage server's
// activity log. While it is open, the messages the opening thread writes
// through the default log also reach it; other threads' messages do not.
//
// The file's name is fixed and its directory shared, so it is opened for
// appending without following a symbolic link, created with mode 0600, and
// used only when it is a regular file owned by the daemon's user.
//
// Threading: used by the thread that opened it, from open to close; the
// writers it hands to the default log guard themselves.
class QEL_VersionDeleteLog {
public:
    using WriterPtr = std::shared_ptr<QEL_LogWriter>;

    QEL_VersionDeleteLog();
    QEL_VersionDeleteLog(const QEL_VersionDeleteLog&) = delete;
    QEL_VersionDeleteLog& operator=(const QEL_VersionDeleteLog&) = delete;
    // Closes what is still open.
    ~QEL_VersionDeleteLog();

    // The file in that directory; "/" joins them on every system.
    static QEL_CString pathIn(const QEL_CString& directory);

    // Opens the file and hands its writers to the default log for the calling
    // thread. A failed open raises QEL_ErrnoException with the error; a name
    // that is no regular file of this user raises it with EPERM, and the file
    // is left as it is.
    void open(const QEL_CString& path);
    // The storage server's writer joins the file's (ignored when not open).
    void addServerWriter(const WriterPtr& pcWriter);
    bool isOpen() const { return static_cast<bool>(mpcThread); }

    // Takes the writers out of the default log and closes the file; the
    // server's writer is handed back to be stopped (null when none).
    WriterPtr close();

private:
    std::shared_ptr<QEL_FileLogWriter> mpcFile;
    std::shared_ptr<QEL_MultiLogWriter> mpcFanOut;
    std::shared_ptr<QEL_TlsLogWriter> mpcThread;
    WriterPtr mpcServer;
};
