/*
 * Holds the process-wide state of the storage client library: its set-up record, version, log
 * writers and simulation settings. The first instance() call builds the object, which installs
 * default settings if there are none and reads the API's version. setEnvironment then checks the
 * three paths and hands them to brvSetUp. shutdown() deletes the object, and its destructor closes
 * the registered writers before it calls brvCleanUp and drops the settings. The writer list and
 * the writers' back pointers change only under logWriterLock().
 */
#include "common/storage/qel-zarnapi.h"

#include <atomic>
#include <cstring>

#include <algorithm>

#include "common/messages/qel-productversion.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-zarnlogwriter.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// The set-up record's path fields hold 1279 characters and a terminator.
constexpr size_t kPathFieldSize = 1280;

QEL_ZarnApi* gpInstance = nullptr;

// Made once and never destroyed: writers may go during the program's exit,
// after the statics of this file.
QEL_Mutex& logWriterLock()
{
    static QEL_Mutex* pLock = new QEL_Mutex();
    return *pLock;
}
// Filled by setFakeMode and deleted by the API object's destructor, so settings installed before
// the first instance() call end with that object.
QEL_FakeMode* gpFakeMode = nullptr;
std::atomic<bool> gDeleteWarningGiven{false};

[[noreturn]] void raiseAccess(int32_t line)
{
    raiseIllegalAccess(__FILE__, line);
}

// A path of 1279 characters passes and one of 1280 throws, with the variable's name and the path
// in the message. setUpbrv checks all three paths before it touches mSetUp.
void checkLength(const char* pVariable, const QEL_WString& value)
{
    if (value.length() >= kPathFieldSize) {
        const QEL_CString text = value.toAscii();
        throw QEL_OverflowException(QEL_MsgString(5013, "VQM5013E", pVariable, text.data()));
    }
}

// Does no bounds check of its own, so checkLength must have accepted the value first. memcpy
// copies just the text, hence the terminator written by hand; an empty path gives an empty field.
void copyPath(char* pField, const QEL_WString& value)
{
    const QEL_CString text = value.toAscii();
    std::memcpy(pField, text.data(), text.length());
    pField[text.length()] = '\0';
}

}  // namespace

QEL_ZarnApi* QEL_ZarnApi::instance()
{
    if (gpInstance == nullptr) {
        gpInstance = new QEL_ZarnApi();
    }
    return gpInstance;
}

void QEL_ZarnApi::shutdown()
{
    QEL_TRACE(ZARN_MIN, "QEL_ZarnApi::shutdown()");
    QEL_ZarnApi* pInstance = gpInstance;
    // The pointer is cleared before the delete, so gpInstance never refers to an object whose
    // destructor is running. Without an object the delete of null does nothing, so a repeated
    // shutdown is harmless.
    gpInstance = nullptr;
    delete pInstance;
}

QEL_FakeMode QEL_ZarnApi::getFakeMode()
{
    if (gpFakeMode == nullptr) {
        raiseAccess(__LINE__);
    }
    return QEL_FakeMode(*gpFakeMode);
}

void QEL_ZarnApi::setFakeMode(QEL_FakeMode* pFakeMode)
{
    if (gpFakeMode != nullptr) {
        // The caller gave up ownership with the call, so the refused settings would leak if the
        // throw came first. The installed ones stay as they are.
        delete pFakeMode;
        raiseAccess(__LINE__);
    }
    gpFakeMode = pFakeMode;
}

bool QEL_ZarnApi::isDeleteDisabled()
{
    if (QEL_System::getenv("VORN_FUNCTION_DELETE") != "DISABLE") {
        return false;
    }
    // exchange returns the old value, so when several threads get here together just one sees
    // false and logs the warning. The constructor sets the flag back for the next API object.
    if (!gDeleteWarningGiven.exchange(true)) {
        QEL_DefaultLog::warning(QEL_MsgString(5021, "VQM5021W"));
    }
    return true;
}

QEL_Version* QEL_ZarnApi::getCompiledVersion()
{
    return new QEL_Version(QEL_WString(u"QEL_ZarnApi"), 8, 1, 0, 2);
}

void QEL_ZarnApi::reportApiVersion()
{
    const QEL_CString reported = instance()->getVersion().toString();
    QEL_OnlyPointer<QEL_Version> pCompiled(getCompiledVersion());
    const QEL_CString compiled = pCompiled->toString();
    QEL_DefaultLog::info(QEL_MsgString(2027, "VQM2027I", reported.data(), compiled.data()));
}

QEL_WString QEL_ZarnApi::formatStruct64(dsStruct64_t value)
{
    QEL_WString text(u"[dsStruct64_t=");
    // The high word is cast to a signed 32-bit value before it is widened, so hi=0xFFFFFFFF with
    // lo=5 gives "[dsStruct64_t=-1*4*1024^3+5]". The product is written out as text and not
    // computed, so nothing can overflow.
    text = text + int64_t(static_cast<int32_t>(value.hi));
    text.append(u"*4*1024^3+");
    text = text + int64_t(value.lo);
    text.append(u"]");
    return text;
}

QEL_ZarnApi::QEL_ZarnApi() : QEL_Application(), mpApiVersion(), mBrviDir(), mBrviConfig(), mBrviLog()
{
    std::memset(&mSetUp, 0, sizeof mSetUp);
    QEL_TRACE(ZARN_MIN, "QEL_ZarnApi::QEL_ZarnApi()");
    if (gpFakeMode == nullptr) {
        setFakeMode(new QEL_FakeMode());
    }
    registerVersion(QEL_Version(QEL_WString(u"QEL_DatamoverApplication"), QEL_ProductVersion::kVersion,
                                QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel,
                                QEL_ProductVersion::kSublevel));
    const brvApiVersionRec& reported = QEL_Brevik::queryApiVersionEx();
    mpApiVersion = new QEL_Version(QEL_WString(u"QEL_ZarnApi"), reported.version, reported.release, reported.level,
                                   reported.subLevel);
    gDeleteWarningGiven = false;
}

QEL_ZarnApi& QEL_ZarnApi::operator=(const QEL_ZarnApi& other)
{
    if (this != &other) {
        raiseAccess(__LINE__);
    }
    return *this;
}

const QEL_Version& QEL_ZarnApi::getVersion() const
{
    return *mpApiVersion;
}

void QEL_ZarnApi::registerSerializables() {}

void QEL_ZarnApi::addLogWriter(QEL_ZarnLogWriter* pWriter)
{
    QEL_MutexLock lock(&logWriterLock());
    // A second registration with the same object changes nothing, which keeps each writer in the
    // list at most once.
    if (pWriter->mpRegisteredWith == this) {
        return;
    }
    // A writer moves from its former object to this one. Its old entry must go, or that object's
    // destructor would close a writer that is now registered here. One lock covers both lists, so
    // the move is a single step for other threads.
    if (pWriter->mpRegisteredWith != nullptr) {
        std::vector<QEL_ZarnLogWriter*>& theirs = pWriter->mpRegisteredWith->mLogWriters;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), pWriter), theirs.end());
    }
    mLogWriters.push_back(pWriter);
    pWriter->mpRegisteredWith = this;
}

void QEL_ZarnApi::removeLogWriter(QEL_ZarnLogWriter* pWriter)
{
    QEL_MutexLock lock(&logWriterLock());
    // The object comes from the writer's own record and not from gpInstance, which shutdown() has
    // already cleared while the destructor is still closing writers.
    QEL_ZarnApi* pApi = pWriter->mpRegisteredWith;
    if (pApi == nullptr) {
        return;
    }
    pApi->mLogWriters.erase(std::remove(pApi->mLogWriters.begin(), pApi->mLogWriters.end(), pWriter),
                            pApi->mLogWriters.end());
    pWriter->mpRegisteredWith = nullptr;
}

size_t QEL_ZarnApi::countLogWriters()
{
    QEL_MutexLock lock(&logWriterLock());
    return mLogWriters.size();
}

QEL_ZarnApi::~QEL_ZarnApi()
{
    QEL_TRACE(ZARN_MIN, "QEL_ZarnApi::~QEL_ZarnApi()");
    {
        // The lock is held through all the closes. A writer being destroyed on another thread
        // waits in removeLogWriter until its record is null, then returns without touching the
        // list.
        QEL_MutexLock lock(&logWriterLock());
        for (QEL_ZarnLogWriter* pWriter : mLogWriters) {
            // One writer's failure must not leave the others' sessions open
            // past the clean-up.
            try {
                pWriter->close();
            } catch (const QEL_Exception& e) {
                QEL_TRACE(ZARN_MIN, e.getMessage().toAscii().data() << "\n ignored.");
            } catch (...) {
                QEL_TRACE(ZARN_MIN, "caught exception (...); ignored.");
            }
            // Cleared even when close() threw; otherwise the writer's later removeLogWriter call
            // would reach into a deleted object.
            pWriter->mpRegisteredWith = nullptr;
        }
        mLogWriters.clear();
    }
    QEL_TRACE(ZARN_MIN, "brvCleanUp(DS_MULTITHREAD)");
    const int16_t rc = brvCleanUp(BRV_MULTITHREAD);
    // A failed clean-up is only traced, because a destructor is no place to throw from. The
    // message text is built just when tracing is on, and if building it throws, the bare return
    // code is traced instead.
    if (rc != BRV_RC_OK && traceEnabled(ZARN_MIN)) {
        try {
            const QEL_MsgString text(5014, "VQM5014E", QEL_Brevik::MsgText(0, rc).data(), int32_t(rc));
            QEL_TRACE(ZARN_MIN, " *** brvCleanUp failed with rc=" << rc << " ***" << text.toAscii().data());
        } catch (...) {
            QEL_TRACE(ZARN_MIN, " *** brvCleanUp failed with rc=" << rc << " ***");
        }
    }
    delete gpFakeMode;
    gpFakeMode = nullptr;
}

void QEL_ZarnApi::setEnvironment(const QEL_WString& dir, const QEL_WString& config, const QEL_WString& log)
{
    // The paths are stored before the set-up runs, so the getters return the new values even when
    // setUpbrv throws.
    mBrviDir = dir;
    mBrviConfig = config;
    mBrviLog = log;
    setUpbrv(dir, config, log);
}

void QEL_ZarnApi::setUpbrv(const QEL_WString& dir, const QEL_WString& config, const QEL_WString& log)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "QEL_ZarnApi::setUpbrv()");
    checkLength("BRVI_DIR", dir);
    checkLength("BRVI_CONFIG", config);
    checkLength("BRVI_LOG", log);

    // Makes the general warning VQM0059E appear once. With both paths missing the log shows
    // VQM0059E, then VQM0008E for BRVI_CONFIG, then VQM0008E for BRVI_DIR. An empty path is not
    // looked up and gives no warning.
    bool incompleteReported = false;
    if (!config.isEmpty() && !QEL_File::exists(config.toAscii(), 1)) {
        const QEL_CString value = config.toAscii();
        QEL_DefaultLog::warning(QEL_MsgString(59, "VQM0059E"));
        QEL_DefaultLog::warning(QEL_MsgString(8, "VQM0008E", "BRVI_CONFIG", value.data()));
        incompleteReported = true;
    }
    if (!dir.isEmpty() && !QEL_File::exists(dir.toAscii(), 2)) {
        const QEL_CString value = dir.toAscii();
        if (!incompleteReported) {
            QEL_DefaultLog::warning(QEL_MsgString(59, "VQM0059E"));
        }
        QEL_DefaultLog::warning(QEL_MsgString(8, "VQM0008E", "BRVI_DIR", value.data()));
    }

    // setEnvironment may be called again, so the record starts from zeros each time: fields not
    // set below reach brvSetUp as zero and nothing of a longer earlier path stays behind.
    std::memset(&mSetUp, 0, sizeof mSetUp);
    mSetUp.stVersion = BRV_SETUP_VERSION;
    copyPath(mSetUp.dir, dir);
    copyPath(mSetUp.optFile, config);
    copyPath(mSetUp.logDir, log);
    QEL_TRACE(ZARN_MIN, "envsetup.brviDir"
                            << "=" << mSetUp.dir);
    QEL_TRACE(ZARN_MIN, "envsetup.brviConfig"
                            << "=" << mSetUp.optFile);
    QEL_TRACE(ZARN_MIN, "envsetup.brviLog"
                            << "=" << mSetUp.logDir);
    const int16_t rc = brvSetUp(BRV_MULTITHREAD, &mSetUp);
    QEL_TRACE(ZARN_MIN, "brvSetUp() = " << rc);
    if (rc == BRV_RC_OK) {
        return;
    }
    // This code gets its own message, which names the directory given as BRVI_DIR. Other failures
    // carry the API's text and the return code.
    if (rc == BRV_RC_NLS_CANT_OPEN_TXT) {
        const QEL_CString value = dir.toAscii();
        throw QEL_Exception(QEL_MsgString(5012, "VQM5012E", value.data()));
    }
    const QEL_CString text = QEL_Brevik::MsgText(0, rc);
    throw QEL_Exception(QEL_MsgString(5014, "VQM5014E", text.data(), int32_t(rc)));
}
