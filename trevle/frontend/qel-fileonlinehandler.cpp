/*
 * Runs the switch-file dialogue with the SAP tool and keeps track of which files are in backup
 * mode. Each public request becomes one exchange: setSwitchList writes the lines and notes the
 * files in mPending, waitForSemaphore hands over and waits, and readLog evaluates the answer. Only
 * readLog changes mInBackupMode, in the direction that mExchangeMode holds, so a file changes
 * state only after the tool has confirmed it. The steps share these members and must run in this
 * order under mLock.
 */
#include "trevle/frontend/qel-fileonlinehandler.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr const char* kSuspend = "#SUSPEND DATABASE\n";
constexpr const char* kResume = "#RESUME DATABASE\n";
constexpr const char* kBegin = "#BEGIN";
constexpr const char* kEnd = "#END";
// Pieces of a log line, as the tool's lines may be of any length.
constexpr size_t kPiece = 2046;

bool sameAction(const char* pAction, const char* pOther)
{
    return std::strcmp(pAction, pOther) == 0;
}

void show(const char* pText, size_t length)
{
    QEL_DefaultLog::log(QEL_MsgString(-1, QEL_WString(pText, length), nullptr));
}

// Owns an open stream and closes it on every way out, including exceptions. Code that needs the
// result of the close calls close() itself.
class ClosingFile {
public:
    explicit ClosingFile(std::FILE* pFile) : mpFile(pFile) {}
    ClosingFile(const ClosingFile&) = delete;
    ClosingFile& operator=(const ClosingFile&) = delete;
    ~ClosingFile()
    {
        if (mpFile != nullptr) {
            std::fclose(mpFile);
        }
    }
    std::FILE* get() const { return mpFile; }
    // The close's errno, 0 when it went through.
    int close()
    {
        // The member is cleared before the close, so the destructor does not close the stream a
        // second time. Call this once at most, as the stream is gone afterwards.
        std::FILE* pFile = mpFile;
        mpFile = nullptr;
        return std::fclose(pFile) == 0 ? 0 : errno;
    }

private:
    std::FILE* mpFile;
};

[[noreturn]] void cannotUse(const QEL_CString& path)
{
    throw QEL_Exception(QEL_MsgString(410, "VQM0410E", path.data()));
}

}  // namespace

QEL_FileOnlineHandler::QEL_FileOnlineHandler(const QEL_CString& switchList, const QEL_CString& switchLog,
                                             const QEL_CString& semaphore, uint32_t waitLimit)
    : mWaitLimit(waitLimit),
      mSwitchList(switchList),
      mSwitchLog(switchLog),
      mSemaphore(semaphore)
{}

// A destructor must not let an exception out, so both handlers end here with a trace. Since no
// semaphore follows, the destructor does not wait for an answer; setSwitchList may still wait for
// an earlier list to disappear.
QEL_FileOnlineHandler::~QEL_FileOnlineHandler()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mInBackupMode.empty()) {
        return;
    }
    try {
        const std::vector<QEL_WString> files = mInBackupMode;
        setSwitchList(files, kEnd);
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(APPLICATION_MIN, "ignored: " << exception.getMessage().toAscii());
    } catch (...) {
        QEL_TRACE(APPLICATION_MIN, "ignored: unknown exception");
    }
}

uint32_t QEL_FileOnlineHandler::getWaitedTotal() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mWaitedTotal;
}

bool QEL_FileOnlineHandler::isInBackupMode(const QEL_WString& file) const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return inBackupMode(file);
}

bool QEL_FileOnlineHandler::inBackupMode(const QEL_WString& file) const
{
    return std::find(mInBackupMode.begin(), mInBackupMode.end(), file) != mInBackupMode.end();
}

// The test and the exchange share one lock. When two sessions ask for the same file, the second
// waits for the first exchange and then finds the file in backup mode, so it is not offered twice.
// The filter is needed because setSwitchList raises VQM0413E for such a file.
void QEL_FileOnlineHandler::acquireBackupAccess(const QEL_DataMover::FileList& files)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<QEL_WString> offered;
    for (int32_t i = 0; i < files.size(); ++i) {
        if (!inBackupMode(files.get(i))) {
            offered.push_back(files.get(i));
        }
    }
    if (!offered.empty()) {
        exchange(offered, kBegin);
    }
}

void QEL_FileOnlineHandler::releaseAccess(const QEL_DataMover::FileMap& files)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<QEL_WString> done;
    QEL_UnsafeMapIterator<QEL_WString, bool, QEL_ValHash<QEL_WString>> iterator(files, true);
    while (iterator.next()) {
        // Files that were never put into backup mode are left out, as one of them would make
        // setSwitchList raise VQM0414E and stop the exchange for all the others.
        if (!iterator.current() && inBackupMode(iterator.currentKey())) {
            done.push_back(iterator.currentKey());
        }
    }
    if (!done.empty()) {
        exchange(done, kEnd);
    }
}

void QEL_FileOnlineHandler::suspendDatabase()
{
    if (getAccessMode() != 1) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    try {
        exchange(std::vector<QEL_WString>(), kSuspend);
    } catch (...) {
        // Removes what a broken exchange may have left, since a remaining list or semaphore would
        // make the next exchange wait for it. Each removal has its own handler, so one that fails
        // does not keep the others from being tried, and the first exception is still the one
        // passed on.
        for (const QEL_CString* pPath : {&mSwitchList, &mSemaphore, &mSwitchLog}) {
            try {
                QEL_File::remove(*pPath);
            } catch (const QEL_Exception& exception) {
                QEL_TRACE(APPLICATION_MIN, "ignored: " << exception.getMessage().toAscii());
            }
        }
        throw;
    }
}

void QEL_FileOnlineHandler::resumeDatabase()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Nothing is asked of the tool unless a suspend got as far as its semaphore. If the exchange
    // fails, the flag stays set and a later call tries again.
    if (!mDatabaseSuspended) {
        return;
    }
    exchange(std::vector<QEL_WString>(), kResume);
    mDatabaseSuspended = false;
}

void QEL_FileOnlineHandler::exchange(const std::vector<QEL_WString>& files, const char* pAction)
{
    setSwitchList(files, pAction);
    waitForSemaphore(pAction);
    readLog(pAction);
}

// Polls until the path no longer exists. With a limit of 3 and a file that stays, it checks and
// pauses three times, adds 3 to mWaitedTotal and raises VQM0411E; there is no further check after
// the last pause. A limit of 0 acts like 1, because the limit is compared only after the first
// check and pause.
void QEL_FileOnlineHandler::waitUntilGone(const QEL_CString& path)
{
    // The total counts the pauses, the seconds VQM0405I reports: a file
    // already gone at the first check costs none.
    uint32_t checks = 0;
    bool gone = false;
    while (!gone) {
        ++checks;
        gone = !QEL_File::exists(path, 1);
        if (gone) {
            break;
        }
        QEL_System::sleep(1, QEL_CString("QEL_SWITCH_WAIT"), true);
        ++mWaitedTotal;
        if (checks % 60 == 0) {
            QEL_DefaultLog::info(QEL_MsgString(400, "VQM0400I"));
        }
        if (checks >= mWaitLimit) {
            break;
        }
    }
    if (!gone) {
        throw QEL_Exception(QEL_MsgString(411, "VQM0411E"));
    }
}

void QEL_FileOnlineHandler::setSwitchList(const std::vector<QEL_WString>& files, const char* pAction)
{
    // The tool removes a list when it has taken it. Opening for writing truncates, so without this
    // wait a list still unread would be lost.
    waitUntilGone(mSwitchList);
    ClosingFile list(std::fopen(mSwitchList.data(), "w"));
    if (list.get() == nullptr) {
        cannotUse(mSwitchList);
    }
    // The lines are gathered in memory and written in one go after every file has passed its
    // check, so a refused file leaves no partial set of lines for the tool. For a file /d/a a
    // begin exchange writes "#BEGIN /d/a".
    std::string text;
    if (sameAction(pAction, kSuspend) || sameAction(pAction, kResume)) {
        text = pAction;
    } else if (sameAction(pAction, kBegin)) {
        mExchangeMode = 0;
        for (const QEL_WString& file : files) {
            if (inBackupMode(file)) {
                throw QEL_Exception(QEL_MsgString(413, "VQM0413E"));
            }
            text.append(kBegin).append(" ").append(file.toAscii().data()).append("\n");
            mPending.push_back(file);
        }
    } else {
        mExchangeMode = 2;
        for (const QEL_WString& file : files) {
            text.append(pAction).append(" ").append(file.toAscii().data()).append("\n");
            if (!inBackupMode(file)) {
                throw QEL_Exception(QEL_MsgString(414, "VQM0414E"));
            }
            mPending.push_back(file);
        }
    }
    // Output is buffered, so a full disk may show only at the flush or at the close. Both are
    // checked before the semaphore tells the tool to read the list.
    if (std::fwrite(text.data(), 1, text.size(), list.get()) != text.size() || std::fflush(list.get()) != 0) {
        throw QEL_ErrnoException(errno, QEL_sourceName(__FILE__), __LINE__);
    }
    const int closeError = list.close();
    if (closeError != 0) {
        throw QEL_ErrnoException(closeError, QEL_sourceName(__FILE__), __LINE__);
    }
}

// Creating the empty semaphore is the signal to the tool, and its removal is the tool's reply. The
// list must be complete by now, and the log may be read only after this returns.
void QEL_FileOnlineHandler::waitForSemaphore(const char* pAction)
{
    ClosingFile semaphore(std::fopen(mSemaphore.data(), "w"));
    if (semaphore.get() == nullptr) {
        cannotUse(mSemaphore);
    }
    semaphore.close();
    if (sameAction(pAction, kSuspend)) {
        // Set before the wait: from the moment the semaphore exists the tool may act on the
        // request. If the wait runs into its limit, the flag remains and resumeDatabase still
        // sends its request.
        mDatabaseSuspended = true;
    }
    waitUntilGone(mSemaphore);
}

int32_t QEL_FileOnlineHandler::readAnswer(const QEL_CString& path)
{
    int32_t state = 1;
    ClosingFile log(std::fopen(path.data(), "r"));
    if (log.get() == nullptr) {
        cannotUse(path);
    }
    // Pieces are counted in bytes, so a zero byte in a line neither cuts
    // what is shown nor makes the next line look like a continuation.
    std::string piece;
    // Markers count only at the start of a line. A line of 5000 bytes comes in pieces of 2046,
    // 2046 and 908; the later two keep the first one's shown state, so a "#ERROR" in the middle of
    // a line changes nothing.
    bool lineStart = true;
    bool shown = false;
    for (;;) {
        piece.clear();
        int c = 0;
        while (piece.size() < kPiece && (c = std::fgetc(log.get())) != EOF) {
            piece.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        if (piece.empty()) {
            break;
        }
        if (lineStart) {
            if (piece.compare(0, 8, "#SUCCESS") == 0) {
                // Success replaces only the initial 1, while an error is set unconditionally. The
                // order of the lines therefore does not matter: "#ERROR" then "#SUCCESS" gives 2,
                // and so does the reverse.
                state = state == 1 ? 0 : state;
                shown = false;
            } else if (piece.compare(0, 6, "#ERROR") == 0) {
                state = 2;
                shown = false;
            } else {
                shown = true;
            }
        }
        if (shown) {
            show(piece.data(), piece.size());
        }
        lineStart = piece.back() == '\n';
    }
    const bool failed = std::ferror(log.get()) != 0;
    // Saved at once, because the show below may change errno before the exception is built.
    const int readError = errno;
    show("\n", 1);
    if (failed) {
        throw QEL_ErrnoException(readError, QEL_sourceName(__FILE__), __LINE__);
    }
    const int closeError = log.close();
    if (closeError != 0) {
        throw QEL_ErrnoException(closeError, QEL_sourceName(__FILE__), __LINE__);
    }
    return state;
}

void QEL_FileOnlineHandler::readLog(const char* pAction)
{
    const int32_t state = readAnswer(mSwitchLog);
    // The log is removed whatever it said, so that the next exchange cannot read this answer as
    // its own.
    if (std::remove(mSwitchLog.data()) != 0) {
        cannotUse(mSwitchLog);
    }
    bool done = false;
    if (sameAction(pAction, kSuspend)) {
        done = state == 0;
        // An explicit error means the database was not suspended, so no resume is due. With state
        // 1 the outcome is unknown and the flag stays set, which leaves resumeDatabase able to
        // act.
        if (state == 2) {
            mDatabaseSuspended = false;
        }
    } else if (sameAction(pAction, kResume)) {
        done = state == 0;
    } else if (state == 0) {
        for (const QEL_WString& file : mPending) {
            if (mExchangeMode == 0) {
                mInBackupMode.push_back(file);
            } else if (mExchangeMode == 2) {
                // Removes every occurrence, so a file that was listed twice in one begin exchange
                // is fully out of backup mode after a single end exchange.
                mInBackupMode.erase(std::remove(mInBackupMode.begin(), mInBackupMode.end(), file), mInBackupMode.end());
            } else {
                throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), __LINE__));
            }
        }
        mPending.clear();
        done = true;
    }
    // The noted files are dropped and the mode goes back to 1, so the next exchange does not count
    // them as its own. mInBackupMode is untouched.
    if (!done) {
        mPending.clear();
        mExchangeMode = 1;
        throw QEL_Exception(QEL_MsgString(412, "VQM0412E"));
    }
}
