#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "mmapi/qel-sbtapplication.h"
#include "mmapi/qel-sbtpiecefile.h"

class QEL_Exception;

// The state of one SBT session (one RMAN channel) between its calls:
// sbtinit2 makes it and puts its address into the session's context area,
// sbtend destroys it. It holds the piece opened last, the application
// object of each kind of call, the last failure for sbterror and the mode
// the session's backups and restores open with.
//
// Threading: only the calls of its own session touch it, one at a time;
// sessions on other threads have contexts of their own.
class RMANContext {
public:
    // Open modes, also the session's mode and the operation of the init.
    static constexpr int32_t kModeUndecided = 1;
    static constexpr int32_t kModeRestore = 2;
    static constexpr int32_t kModeBackup = 3;
    static constexpr int32_t kModeArchive = 4;
    static constexpr int32_t kModeRetrieve = 5;
    static constexpr int32_t kModeInquire = 6;
    static constexpr int32_t kModeDelete = 7;

    RMANContext();
    RMANContext(const RMANContext&) = delete;
    RMANContext& operator=(const RMANContext&) = delete;
    // Releases the piece, then the applications (removal, information,
    // restore, backup), each of which may end a data mover.
    ~RMANContext() noexcept(false);

    int32_t getMode() const { return mMode; }
    void setMode(int32_t mode) { mMode = mode; }
    QEL_CString getProfileName() const { return mProfileName; }
    void setProfileName(const QEL_CString& name) { mProfileName = name; }

    const QEL_CountedPointer<QEL_SbtPieceFile>& getZarnFile() const { return pcZarnFile; }
    // Releases the piece held before, unless it is the same one.
    void setZarnFile(const QEL_CountedPointer<QEL_SbtPieceFile>& pcFile);

    // The application of the kind, made on first use; the first one made in
    // the session opens the log file.
    QEL_SbtApplication& getApplication(QEL_SbtApplication::Kind kind);

    // The failure that sbterror reports next: code 7501 and the exception's
    // text, or a code of its own with the text as it is.
    void setError(const QEL_Exception& exception);
    void setError(uint32_t code, const QEL_CString& text);
    uint32_t getErrorCode() const { return mErrorCode; }
    // Valid until the next failure of the session or its end.
    const char* getErrorText() const { return mErrorText.data(); }

    int32_t mTraceLevel = 0;
    int32_t mClientApiVersion = 0;
    bool mOpNotify = false;

private:
    QEL_CountedPointer<QEL_SbtPieceFile> pcZarnFile;
    std::unique_ptr<QEL_SbtApplication> mApplications[4];
    QEL_CString mErrorText;
    uint32_t mErrorCode = 0;
    bool mLogFileSet = false;
    int32_t mMode = kModeUndecided;
    QEL_CString mProfileName;
};
