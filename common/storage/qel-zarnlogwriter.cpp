/*
 * Passes error messages on to a storage server's activity log. info, warning and error differ only
 * in the threshold they give to send, which filters by level and catalogue severity, builds the
 * text and logs it over mpcSession. That pointer is also the open or closed state: the constructor
 * sets it after a successful connection test, close empties it, and send returns early once it is
 * empty. mMutex covers these accesses, while registration with QEL_ZarnApi happens outside it.
 */
#include "common/storage/qel-zarnlogwriter.h"

#include "common/messages/qel-zarnserverkey.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
constexpr uint32_t kTraceMask = 0x440;
// The catalogue severity of errors and of numbers missing from it.
constexpr int32_t kErrorSeverityBit = 4;
}  // namespace

QEL_ZarnLogWriter::QEL_ZarnLogWriter(const QEL_WString& node, const QEL_WString& password, const QEL_WString& server,
                                     const QEL_WString& sid, const QEL_WString& optionFile, int32_t level)
    : QEL_LogWriter(QEL_WString(u"VQM"), 4),
      mNode(node),
      mServer(server),
      mSid(sid),
      mOptionFile(optionFile),
      mLevel(level)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTraceMask);
    QEL_TRACE(kTraceMask, "QEL_ZarnLogWriter(node=" << node.toAscii().data() << ", server=" << server.toAscii().data()
                                                    << ", level=" << level << ")");
    QEL_CountedPointer<QEL_Brevik::Session> pcSession =
        QEL_Brevik::Session::open(node, QEL_Brevik::nullString(), password, QEL_WString(u"LUMO SAP WINDOWS"),
                                  optionFile, QEL_WString(), QEL_ZarnServerKey(server));
    // The connection test: an API session opened and, as the implementation
    // goes at once, terminated again.
    pcSession->createSessionImpl();
    {
        QEL_MutexLock lock(&mMutex);
        mpcSession = pcSession;
    }
    // Registration comes last and with mMutex released: the log-writer lock must be taken before
    // mMutex, and a failed connection test leaves nothing to unregister.
    QEL_ZarnApi::instance()->addLogWriter(this);
}

QEL_ZarnLogWriter& QEL_ZarnLogWriter::operator=(const QEL_ZarnLogWriter& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ZarnLogWriter::~QEL_ZarnLogWriter()
{
    try {
        // Leaving the list comes first, so that QEL_ZarnApi cannot reach this writer while it is
        // being taken down.
        QEL_ZarnApi::removeLogWriter(this);
        close();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

void QEL_ZarnLogWriter::info(const QEL_MsgString& message)
{
    send(message, 1);
}

void QEL_ZarnLogWriter::warning(const QEL_MsgString& message)
{
    send(message, 2);
}

void QEL_ZarnLogWriter::error(const QEL_MsgString& message)
{
    send(message, 3);
}

void QEL_ZarnLogWriter::close()
{
    // Declared before the lock, hence destroyed after it; swapping the two declarations would end
    // the session with mMutex still held.
    QEL_CountedPointer<QEL_Brevik::Session> pcDropped;
    QEL_MutexLock lock(&mMutex);
    pcDropped = mpcSession;
    mpcSession = nullptr;
    // pcDropped goes after the lock: ending the API session waits for nothing
    // of this writer.
}

bool QEL_ZarnLogWriter::isClosed()
{
    QEL_MutexLock lock(&mMutex);
    return mpcSession.get() == nullptr;
}

void QEL_ZarnLogWriter::send(const QEL_MsgString& message, int32_t threshold)
{
    QEL_MutexLock lock(&mMutex);
    // At level 2, info (threshold 1) is dropped because 2 > 1, while warning (2) and error (3) go
    // on; level 4 stops all three.
    if (mLevel > threshold || mpcSession.get() == nullptr) {
        return;
    }
    // The message number decides here, not the method called: even a message given to error is
    // dropped when its severity lacks this bit.
    if ((QEL_NlsWrapper_getSeverity(message.getNumber()) & kErrorSeverityBit) == 0) {
        return;
    }
    QEL_WString text(u"SID: ");
    text.append(mSid);
    text.append(u" ");
    text.append(message);
    try {
        // Severity code 1 at minimum level 1 always passes the filter; what
        // the server answers changes nothing for the caller.
        mpcSession->logEvent(text.toAscii(), 0, 1, 1, QEL_CString("VQM"));
    } catch (const QEL_Exception& e) {
        QEL_TRACE(kTraceMask, "storage log message dropped: " << e.getMessage().toAscii().data());
    } catch (...) {
        QEL_TRACE(kTraceMask, "storage log message dropped: caught exception (...)");
    }
}
