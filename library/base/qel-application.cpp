/*
 * Each application object keeps a map of version copies it owns, while one lock guards the
 * process-wide registration flag and the two log writers. registerVersion fills the map and
 * getRegisteredVersion reads it, throwing when a name is missing. isCompatible turns that
 * exception into false, and checkCompatibility asks the question in both directions. Starting the
 * debug trace uses neither the map nor the lock.
 */
#include "library/base/qel-application.h"

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-mapiteratorguard.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-reporter.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-tlslogwriter.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-pslayer.h"

namespace {

constexpr int32_t kVersionBuckets = 47;

QEL_Mutex applicationLock;
bool serializablesRegistered = false;          // guarded by applicationLock
QEL_Application::LogWriterPtr plainLogWriter;  // guarded by applicationLock
QEL_Application::LogWriterPtr tlsLogWriter;    // guarded by applicationLock

// Opens the debug trace file in one directory and starts tracing into it.
bool openDebugTrace(const QEL_CString& directory, const QEL_CString& fileName)
{
    const QEL_CString path = QEL_System::makeAbsolutePath(fileName, directory);
    int32_t error = 0;
    std::ostream* pStream = openTraceFile(path.data(), &error);
    if (pStream == nullptr) {
        return false;
    }
    // A stream in a failed state is deleted here, before tracing has been given it, and the false
    // result lets the caller go on to the next directory.
    if (!pStream->good()) {
        delete pStream;
        return false;
    }
    startTrace(pStream, true);
    setTraceFlags(TRACE_ALL);
    QEL_TRACE(APPLICATION_MIN, "initialized");
    return true;
}

}  // namespace

QEL_Application::Callback::~Callback() = default;

QEL_Application::QEL_Application() : mVersions(kVersionBuckets) {}

QEL_Application& QEL_Application::operator=(const QEL_Application& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_Application::~QEL_Application()
{
    QEL_MapIteratorGuard<QEL_WString, QEL_Version*, QEL_ValHash<QEL_WString>> guard(mVersions);
    QEL_MapIterator<QEL_WString, QEL_Version*, QEL_ValHash<QEL_WString>> iterator(guard, true);
    while (iterator.next()) {
        // The map holds bare pointers, so its own destructor, which runs after this body, would
        // not delete them. current() refers to the stored value, so clearing it leaves no deleted
        // address in the map.
        delete iterator.current();
        iterator.current() = nullptr;
    }
}

void QEL_Application::registerVersion(const QEL_Version& version)
{
    std::unique_ptr<QEL_Version> copy(version.clone());
    const QEL_WString name = copy->getName();
    QEL_Version* pOld = nullptr;
    // The map keeps every pair it is given; one version per name is what
    // the lookups expect.
    if (mVersions.remove(name, pOld)) {
        // A reference that getRegisteredVersion gave out earlier for this name is no longer valid
        // after this.
        delete pOld;
    }
    // The unique_ptr still owns the copy during put, so an exception there frees it. Only once put
    // has returned does release leave the map as the owner.
    mVersions.put(name, copy.get());
    copy.release();
}

const QEL_Version& QEL_Application::getRegisteredVersion(const QEL_WString& name) const
{
    QEL_Version* pVersion = nullptr;
    if (!mVersions.get(name, pVersion) || pVersion == nullptr) {
        const QEL_CString asked = name.toAscii();
        const QEL_CString own = getVersion().getName().toAscii();
        throw QEL_IllegalStateException(QEL_MsgString(9005, "VQM9005E", asked.data(), own.data()));
    }
    return *pVersion;
}

bool QEL_Application::isCompatible(const QEL_Version& version) const
{
    try {
        // The registered version is the lower limit: with 7.1 registered, a peer at 7.2 passes and
        // one at 7.0 does not.
        return getRegisteredVersion(version.getName()).isLessOrEqual(version);
    } catch (const QEL_Exception&) {
        return false;
    }
}

bool QEL_Application::checkCompatibility(const QEL_Application& other) const
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    const bool disabled = QEL_System::isEnvSet("VORN_DISABLE_COMPATIBILITY_CHECK");
    const bool accepted = isCompatible(other.getVersion()) && other.isCompatible(getVersion());
    // The variable matters only for a mismatch: without it the mismatch is returned as false, with
    // it the code goes on to the warning and returns true. A match returns here without a warning
    // either way.
    if (accepted || !disabled) {
        return accepted;
    }
    const QEL_CString otherName = other.getVersion().getName().toAscii();
    const QEL_CString otherText = other.getVersion().toString();
    const QEL_CString ownName = getVersion().getName().toAscii();
    const QEL_CString ownText = getVersion().toString();
    QEL_Reporter::warning(
        QEL_MsgString(9009, "VQM9009W", otherName.data(), otherText.data(), ownName.data(), ownText.data()));
    return true;
}

QEL_CString QEL_Application::getHostName()
{
    if (QEL_System::isEnvSet("LUMOR3HOST")) {
        return QEL_System::getenv("LUMOR3HOST");
    }
    std::string name;
    // An empty name counts as a failed call, so the caller gets "localhost" and not an empty
    // string.
    if (korvane::platform::hostName(name) && !name.empty()) {
        return QEL_CString(name.data(), name.size());
    }
    return QEL_CString("localhost");
}

void QEL_Application::registerSerializables()
{
    QEL_MutexLock lock(&applicationLock);
    if (serializablesRegistered) {
        return;
    }
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
    QEL_Serializable::registerClass(new QEL_Number(int32_t(0)));
    // Set last, so that if either registration throws, the flag stays false and the next call
    // tries again.
    serializablesRegistered = true;
}

void QEL_Application::startDebugTrace(const QEL_CString& traceName)
{
    // Saved before anything else runs, because the environment and file calls below may change
    // errno. Both values are traced at the end.
    const int initialErrno = errno;
    if (QEL_System::isEnvSet("VORN_DEBUG")) {
        QEL_CString fileName = QEL_Time().format("%Y%m%d%H%M%S-");
        fileName.append(QEL_System::toString(static_cast<int64_t>(pslayer::processId())));
        fileName.append("-");
        fileName.append(traceName);
        bool opened = openDebugTrace(QEL_System::getenv("VORN_DEBUG"), fileName);
        // The name is built once, so each attempt uses the same file name in another directory.
        // Without SAPDATA_HOME this step is skipped and the temporary directory is tried next.
        if (!opened && QEL_System::isEnvSet("SAPDATA_HOME")) {
            opened = openDebugTrace(
                QEL_System::makeAbsolutePath("saptrace/usertrace/", QEL_System::getenv("SAPDATA_HOME")), fileName);
        }
        if (!opened) {
            openDebugTrace(QEL_System::getTempDirectory(), fileName);
        }
    }
    QEL_TRACE(APPLICATION_MIN, "errno = " << errno);
    QEL_TRACE(APPLICATION_MIN, "initialErrno = " << initialErrno);
}

QEL_Application::LogWriterPtr QEL_Application::getLogWriter()
{
    QEL_MutexLock lock(&applicationLock);
    // The shared pointer is copied while the lock is held, so the caller's writer stays alive even
    // if setLogWriter replaces it straight afterwards.
    return plainLogWriter;
}

void QEL_Application::setLogWriter(const LogWriterPtr& pcWriter)
{
    LogWriterPtr previous;
    {
        QEL_MutexLock lock(&applicationLock);
        previous = plainLogWriter;
        plainLogWriter = pcWriter;
    }
    // The old writer may close a file when it goes; not under the lock.
}

QEL_Application::LogWriterPtr QEL_Application::getTlsLogWriter()
{
    QEL_MutexLock lock(&applicationLock);
    // Test and creation happen under one lock, so two threads calling at the same time get the
    // same writer.
    if (tlsLogWriter == nullptr) {
        // Inheritable: a thread the library starts writes to its creator's
        // writer, so its errors reach the log and the exit code.
        tlsLogWriter = std::make_shared<QEL_TlsLogWriter>(1, nullptr);
    }
    return tlsLogWriter;
}

void QEL_Application::releaseLogWriters()
{
    // Declared outside the locked block, so a writer whose last holder this was is destroyed after
    // the lock is released. Later, getTlsLogWriter makes a new writer on demand, while
    // getLogWriter returns an empty pointer until one is set.
    LogWriterPtr plain;
    LogWriterPtr perThread;
    {
        QEL_MutexLock lock(&applicationLock);
        plain.swap(plainLogWriter);
        perThread.swap(tlsLogWriter);
    }
}
