// The library mode of QEL_DataMover: the calls through which a client library
// (the RMAN media-management library) drives the data mover object by object.
#include "common/datamover/qel-datamover.h"

#include "common/datamover/qel-runfrontendbackend.h"
#include "common/datamover/qel-zarnfile.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

constexpr uint32_t kTrace = 0x400;

// The daemon's answer as a T: another class raises VQM9206E, no answer at all
// VQM9203E.
template <class T>
QEL_OnlyPointer<T> answerAs(QEL_OnlyPointer<QEL_Serializable>& answer, int32_t line)
{
    // A missing answer is caught here, ahead of the cast, so it gets its own error instead of a
    // wrong-class one. The line number comes from the caller, so the exception points at the
    // request that failed and not at this helper.
    if (answer.get() == nullptr) {
        QEL_raiseNullObject(__FILE__, line);
    }
    return QEL_takeAs<T>(answer, __FILE__, line);
}

// The exchange the library calls share: one message out, the answer handed back unchecked. It may
// be null, so callers either pass it to answerAs or test it themselves. The message is taken by
// non-const reference, which is why callers holding a const one copy it first.
QEL_OnlyPointer<QEL_Serializable> request(const QEL_DataMover::ConnectorPtr& pcConnector, QEL_Serializable& message)
{
    return pcConnector->sendSerializable(&message, 0, QEL_CString(QEL_PortalCommunicator::DEFAULT_PHASE));
}

// Tells the daemon that the session it granted for the server will not run.
void reportNoSession(const QEL_DataMover::ConnectorPtr& pcConnector, const QEL_WString& function,
                     const QEL_ServerInfo& server)
{
    // The message is posted, not sent through request, and no answer is looked at. It is called
    // from catch blocks that then rethrow the error which stopped the session.
    QEL_ZarnSessionStateMessage state(function, server.getServerValue(), 0);
    pcConnector->postSerializable(&state);
}

}  // namespace

bool QEL_DataMover::isSormiSetupCalled()
{
    QEL_MutexLock lock(&mSormiLock);
    return mSormiSetupCalled;
}

// Can be called more than once. While the setup flag is unset, the call also initialises the data
// mover and registers the frontend/backend listener; a call after a successful setup skips both
// but still sends its message to the daemon and replaces mFunction.
void QEL_DataMover::setupSORMI(QEL_SormiInitMessage& initMessage, const QEL_CountedPointer<Callback>& pcCallback,
                               const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    QEL_TRACE(kTrace, "QEL_DataMover::setupSORMI(" << QEL_printableText(initMessage).data() << ", "
                                                   << static_cast<const void*>(pcCallback.get()) << ", "
                                                   << static_cast<const void*>(pcPortal.get()) << ")");
    QEL_MutexLock lock(&mSormiLock);
    QEL_TRACE(kTrace, "euid: " << QEL_System::geteuid() << " uid: " << QEL_System::getuid());
    QEL_TRACE(kTrace, "sormiSetupCalled"
                          << "=" << mSormiSetupCalled);
    if (!mSormiSetupCalled) {
        init(pcCallback, pcPortal);
        addEntryExitListener(QEL_CountedPointer<EntryExitListener>(new QEL_RunFrontendBackend(initMessage)));
    }
    // Kept beyond this call: openZARNFile names this function when it traces a failed session and
    // reports it to the daemon.
    mFunction = initMessage.getFunction();
    // Both conditions must hold. The flag is only cleared here, so a later setup call with another
    // function does not turn it on again.
    if (initMessage.getApplicationType() == QEL_WString(u"ordex") && mFunction == QEL_WString(u"delete")) {
        mCanRunFrontendBackend = false;
    }
    QEL_TRACE(kTrace, "canRunFrontendBackend: " << mCanRunFrontendBackend);
    QEL_OnlyPointer<QEL_Serializable> answer = request(mpcDravik, initMessage);
    if (answer.get() == nullptr) {
        QEL_raiseNullObject(__FILE__, __LINE__);
    }
    const QEL_Number* pNumber = QEL_Number::checkedCast(answer.get());
    if (pNumber->toUnsignedInt() == 2) {
        throw QEL_IllegalStateException(QEL_MsgString(7053, "VQM7053E"));
    }
    // Set only once the daemon's answer is accepted. A null answer or the value 2 throws first and
    // leaves the flag as it was, so after a failed first setup the other library calls keep
    // raising VQM9202E.
    mSormiSetupCalled = true;
    QEL_TRACE(kTrace, "euid: " << QEL_System::geteuid() << " uid: " << QEL_System::getuid());
}

// Reads the flag without locking, so the caller must already hold mSormiLock, as the callers here
// do. They pass their own line so the error tells which call came too early.
void QEL_DataMover::requireSormiSetup(int32_t line)
{
    if (!mSormiSetupCalled) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
    }
}

QEL_CountedPointer<QEL_ZARNFile> QEL_DataMover::openZARNFile(const QEL_SormiOpenMessage& openMessage)
{
    QEL_TRACE(kTrace, "openZARNFile() " << QEL_printableText(openMessage).data());
    QEL_MutexLock lock(&mSormiLock);
    requireSormiSetup(__LINE__);
    // The parameter is const but request needs a modifiable message, so a copy goes out.
    QEL_SormiOpenMessage sent(openMessage);
    QEL_OnlyPointer<QEL_Serializable> answer = request(mpcDravik, sent);
    QEL_OnlyPointer<QEL_SormiOpenResponseMessage> response = answerAs<QEL_SormiOpenResponseMessage>(answer, __LINE__);
    QEL_TRACE(kTrace, QEL_printableText(*response).data());
    // A reference into the response, not a copy: response has to stay alive until the session has
    // been created from it.
    QEL_Serializable& work = response->getOpenResult();
    const int32_t mode = openMessage.getOpenMode();
    QEL_CountedPointer<QEL_SessionManager> pcManager;
    switch (mode) {
    case QEL_SormiOpenMessage::RESTORE:
    case QEL_SormiOpenMessage::RETRIEVE: {
        const QEL_RestoreMessage& restore = QEL_castTo<QEL_RestoreMessage>(work, __FILE__, __LINE__);
        try {
            pcManager = createRestoreSession(restore);
        } catch (...) {
            QEL_TRACE(kTrace, mFunction.toAscii().data() << " failed");
            // The daemon has granted these sessions but none will run, so it is told for the
            // server of each mux key before the original exception goes on. Keys are not compared:
            // three keys, two of them on the same server, give three messages.
            const QEL_List<QEL_MuxKey>& keys = restore.getMuxKeys();
            for (int32_t i = 0; i < keys.size(); ++i) {
                reportNoSession(mpcDravik, mFunction, keys.get(i).getServerInfo());
            }
            throw;
        }
        break;
    }
    case QEL_SormiOpenMessage::BACKUP:
    case QEL_SormiOpenMessage::ARCHIVE: {
        QEL_BackupMessage& backup = QEL_castTo<QEL_BackupMessage>(work, __FILE__, __LINE__);
        // The block size the client asked for at open is put into the daemon's backup message.
        // This has to come before createBackupSession, which works from that message.
        backup.setSizeValue(openMessage.getBlockSize());
        try {
            pcManager = createBackupSession(backup);
        } catch (...) {
            QEL_TRACE(kTrace, mFunction.toAscii().data() << " failed");
            const QEL_SerializableCollection<QEL_ServerInfo>& servers = backup.getServers();
            for (int32_t i = 0; i < servers.size(); ++i) {
                reportNoSession(mpcDravik, mFunction, servers.get(i));
            }
            throw;
        }
        break;
    }
    default:
        throw QEL_IllegalParameterException(QEL_CString("QEL_SormiOpenMessage::OpenMode"),
                                            QEL_System::toWString(static_cast<int64_t>(mode)).toAscii(), __FILE__,
                                            __LINE__);
    }
    QEL_TRACE(kTrace, "starting sessionManager");
    // Starting yields the abort trigger. It is handed to the returned file together with the
    // manager, so the caller controls the running session through that one object.
    QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcManager->start();
    QEL_TRACE(kTrace, "sessionManager started");
    return QEL_CountedPointer<QEL_ZARNFile>(new QEL_ZARNFile(pcManager, pcTrigger, mpcDravik, mode));
}

// Taken by value because request needs a modifiable message; the caller's own stays untouched.
QEL_DataMover::FileList QEL_DataMover::deleteZARNFile(QEL_SormiOpenMessage sent)
{
    QEL_TRACE(kTrace, "deleteZARNFile()");
    QEL_MutexLock lock(&mSormiLock);
    requireSormiSetup(__LINE__);
    QEL_TRACE(kTrace, "sending : " << QEL_printableText(sent).data());
    QEL_OnlyPointer<QEL_Serializable> answer = request(mpcDravik, sent);
    QEL_OnlyPointer<QEL_InquiredMessage> inquired = answerAs<QEL_InquiredMessage>(answer, __LINE__);
    QEL_TRACE(kTrace, "deleting : " << QEL_printableText(*inquired).data());
    // doDelete locks mSormiLock again on this thread while it is still held here, so this call
    // relies on the mutex being re-entrant.
    return doDelete(*inquired);
}

// Sends the same kind of request as deleteZARNFile and expects the same answer class, but hands
// the result to the caller and deletes nothing.
QEL_OnlyPointer<QEL_InquiredMessage> QEL_DataMover::inquireObjects(QEL_SormiOpenMessage sent)
{
    QEL_TRACE(kTrace, "inquireObjects() " << QEL_printableText(sent).data());
    QEL_MutexLock lock(&mSormiLock);
    requireSormiSetup(__LINE__);
    QEL_OnlyPointer<QEL_Serializable> answer = request(mpcDravik, sent);
    QEL_OnlyPointer<QEL_InquiredMessage> inquired = answerAs<QEL_InquiredMessage>(answer, __LINE__);
    QEL_TRACE(0x800, "inquired : " << QEL_printableText(*inquired).data());
    return inquired;
}

QEL_OnlyPointer<QEL_VersionDeleteMessage> QEL_DataMover::determineVersionToDelete(int32_t count)
{
    QEL_TRACE(kTrace, "determineVersionToDelete()");
    QEL_MutexLock lock(&mSormiLock);
    requireSormiSetup(__LINE__);
    QEL_IncrementVersionMessage increment;
    increment.setValue(count);
    QEL_OnlyPointer<QEL_Serializable> answer = request(mpcDravik, increment);
    QEL_OnlyPointer<QEL_ServiceResponseMessage> response = answerAs<QEL_ServiceResponseMessage>(answer, __LINE__);
    QEL_OnlyPointer<QEL_Serializable> attachment(response->getAttachment());
    // Unlike a missing answer, a missing attachment is a normal outcome: no version has to go. The
    // caller gets an empty pointer and must test it before use.
    if (attachment.get() == nullptr) {
        QEL_TRACE(kTrace, "version delete shall be skiped");
        return QEL_OnlyPointer<QEL_VersionDeleteMessage>();
    }
    QEL_TRACE(kTrace, "version delete is required");
    return QEL_takeAs<QEL_VersionDeleteMessage>(attachment, __FILE__, __LINE__);
}

QEL_DataMover::FileList QEL_DataMover::doDelete(const QEL_InquiredMessage& inquired)
{
    QEL_TRACE(kTrace, "doDelete()");
    QEL_MutexLock lock(&mSormiLock);
    requireSormiSetup(__LINE__);
    // The deletion runs before the names are gathered, so if it throws, the caller gets no list.
    requireSessionFactory()->doDelete(inquired);
    FileList names;
    // One name is appended per location visited, with no check here for repeats.
    inquired.forEachLocation(
        [&names](const QEL_DataKey& key, const QEL_InquiredMessage::Data&) { names.append(key.getFileName()); });
    return names;
}
