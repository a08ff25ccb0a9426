/*
 * Hands out a shared object that owns the trace file's stream for as long as somebody holds a
 * reference. A request finds the living object through a weak reference or creates a new one; the
 * constructor opens the file and starts the trace, and the destructor stops the trace before
 * closing the stream. The instance lock covers lookup and creation, while the trace lock covers
 * the stream pointers shared with the trace layer.
 */
#include "dravik/acceptor/qel-defaulttraceobject.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-weakreference.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-pslayer.h"

namespace {

// Under the instance lock.
QEL_WeakReference& currentObject()
{
    static QEL_WeakReference* pCurrent = new QEL_WeakReference();  // lives for the process
    return *pCurrent;
}

}  // namespace

QEL_Mutex& QEL_DefaultTraceObject::getInstanceLock()
{
    static QEL_Mutex* pLock = new QEL_Mutex();  // lives for the process
    return *pLock;
}

QEL_CountedPointer<QEL_DefaultTraceObject> QEL_DefaultTraceObject::instance(const QEL_WString& fileName, uint32_t flags,
                                                                            int64_t maxSize)
{
    QEL_MutexLock lock(&getInstanceLock());
    // Yields null once the last holder has released the object, in which case a new one is made
    // below.
    QEL_CountedPointer<QEL_DefaultTraceObject> pcLiving(currentObject());
    if (pcLiving.get() != nullptr) {
        // A living object keeps its file name and size limit; the new flags are added to those
        // already set. An exception from reopen() passes to the caller, unlike a failed creation,
        // which returns a null pointer.
        setTraceFlags(flags | traceFlags.load());
        pcLiving->reopen();
        return pcLiving;
    }
    const QEL_CString narrow = fileName.toAscii();
    try {
        QEL_CountedPointer<QEL_DefaultTraceObject> pcNew(new QEL_DefaultTraceObject(narrow, flags, maxSize));
        QEL_DefaultLog::info(QEL_MsgString(461, "VQM0461I", narrow.data(), static_cast<int32_t>(pslayer::processId())));
        // A counted pointer here would keep the object alive for the whole process, and its
        // destructor would not run when the last holder lets go.
        currentObject() = pcNew->getWeakReference();
        return pcNew;
    } catch (const QEL_Exception&) {
        QEL_DefaultLog::warning(QEL_MsgString(1016, "VQM1016W", narrow.data()));
        return QEL_CountedPointer<QEL_DefaultTraceObject>();
    }
}

QEL_DefaultTraceObject::QEL_DefaultTraceObject(const QEL_CString& fileName, uint32_t flags, int64_t maxSize)
    : mpStream(nullptr),
      mFileName(fileName)
{
    open();
    setTraceFlags(flags);
    if (maxSize > 0) {
        setTraceMaxSize(maxSize);
    }
}

QEL_DefaultTraceObject::~QEL_DefaultTraceObject()
{
    stopTrace();
    closeStream();
}

QEL_DefaultTraceObject& QEL_DefaultTraceObject::operator=(const QEL_DefaultTraceObject& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

void QEL_DefaultTraceObject::open()
{
    int32_t error = 0;
    std::ostream* pStream = openTraceFile(mFileName.data(), &error);
    if (pStream == nullptr) {
        throw QEL_Exception(__FILE__, __LINE__);
    }
    {
        QEL_MutexLock lock(&traceLock);
        mpStream = pStream;
    }
    // The object keeps the stream; the trace layer only writes into it.
    startTrace(pStream, false);
}

void QEL_DefaultTraceObject::closeStream()
{
    std::ostream* pGone;
    {
        QEL_MutexLock lock(&traceLock);
        pGone = mpStream;
        mpStream = nullptr;
        // The trace layer is moved to the null stream under the lock, before the delete below, so
        // that it does not keep a pointer to a destroyed stream.
        if (pGone != nullptr && traceStream == pGone) {
            traceStream = &getNullTraceStream();
        }
    }
    delete pGone;
}

void QEL_DefaultTraceObject::reopen()
{
    bool good;
    {
        QEL_MutexLock lock(&traceLock);
        good = mpStream != nullptr && mpStream->good();
    }
    // Both tests are needed: a stream can still be good after its file has been removed or
    // renamed, and writing on would then fill a file no longer found under its name.
    if (good && QEL_File::exists(mFileName, 1)) {
        return;
    }
    closeStream();
    open();
}
