/*
 * Opens, uses and closes sessions of the storage API. ZarnSession keeps the description and
 * creates the ZarnSessionImpl that holds the API handle; open retries brvInitEx and then queries
 * the session information, and the implementation's destructor calls brvTerminate. Detaching an
 * opened implementation leaves a barrier in the session that passes once that termination is done.
 * The next transaction or restore takes the barrier over, or the next unlinkSessionImpl waits on
 * it, so new work can follow the end of the old session. mBarrierMutex guards that pending
 * barrier.
 */
#include "common/storage/qel-brevik-zarnsession.h"

#include <cstring>

#include "common/messages/qel-productversion.h"
#include "common/storage/filespace.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-fakegetdata.h"
#include "common/storage/qel-brevik-zarngetdata.h"
#include "common/storage/qel-brevik-zarntransaction.h"
#include "library/base/qel-autochararray.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

namespace {

// The handle the API's texts are asked with while a session opens.
constexpr uint32_t kOpeningHandle = 1;
// Counts calls, not repeats: with 4, the fourth failure brings attempts to 0 and throws.
constexpr int32_t kInitAttempts = 4;

// A narrow copy of the text, or no array for the placeholder.
auto_char_array nullable(const QEL_WString& text)
{
    // The API then receives a null pointer for the field instead of the placeholder's text.
    if (text == nullString()) {
        return auto_char_array(static_cast<const char*>(nullptr));
    }
    return auto_char_array(text);
}

}  // namespace

// ---- ZarnSession -----------------------------------------------------------

ZarnSession::ZarnSession(const Session_Description& description, const QEL_FakeMode& fakeMode)
    : Session(),
      mDescription(description),
      mFakeMode(fakeMode),
      mBarrierMutex(),
      mpPendingBarrier()
{
    QEL_TRACE(ZARN_MIN, "ZarnSession(" << mDescription.server().toAscii().data() << ")");
}

ZarnSession::~ZarnSession() noexcept(false)
{
    QEL_TRACE(ZARN_MIN, "~ZarnSession()");
}

// Moves the barrier out under the lock, so of two callers one gets it and the other gets an empty
// pointer; callers must accept empty.
QEL_OnlyPointer<QEL_Barrier> ZarnSession::takePendingBarrier()
{
    QEL_MutexLock lock(&mBarrierMutex);
    QEL_OnlyPointer<QEL_Barrier> pTaken;
    pTaken = mpPendingBarrier;
    return pTaken;
}

QEL_OnlyPointer<Session::Transaction> ZarnSession::createTransaction()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_OnlyPointer<QEL_Barrier> pBarrier = takePendingBarrier();
    return QEL_OnlyPointer<Transaction>(new ZarnTransaction(QEL_CountedPointer<ZarnSession>(this), pBarrier));
}

QEL_OnlyPointer<Session::GetData> ZarnSession::createGetData(dsStruct64_t objectId)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // Checked before the barrier is taken: a simulated restore leaves it pending for whoever needs
    // it next.
    if (getSessionImpl()->getFakeMode().isZarnDoNothing()) {
        return QEL_OnlyPointer<GetData>(new FakeGetData(QEL_CountedPointer<Session>(this), objectId));
    }
    QEL_OnlyPointer<QEL_Barrier> pBarrier = takePendingBarrier();
    return QEL_OnlyPointer<GetData>(new ZarnGetData(QEL_CountedPointer<ZarnSession>(this), objectId, pBarrier));
}

QEL_CountedPointer<Session::SessionImpl> ZarnSession::createSessionImpl()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_CountedPointer<ZarnSessionImpl> pcImpl(new ZarnSessionImpl(mDescription.server(), mFakeMode));
    pcImpl->init(mDescription.node(), mDescription.owner(), mDescription.password(), mDescription.app_type(),
                 mDescription.config(), mDescription.options());
    return QEL_CountedPointer<SessionImpl>(pcImpl.get());
}

// Replaces the pending barrier with one for the implementation being detached. The earlier
// barrier, if no transaction or restore took it, is waited on first, so overwriting it cannot lose
// track of a session still closing.
QEL_CountedPointer<Session::SessionImpl> ZarnSession::unlinkSessionImpl()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_OnlyPointer<QEL_Barrier> pPrevious = takePendingBarrier();
    if (pPrevious.get() != nullptr) {
        QEL_TRACE(ZARN_MIN, "waiting to terminate previous session");
        // mBarrierMutex is not held here, since takePendingBarrier released it on return; a long
        // wait does not block other users of the barrier.
        pPrevious->wait();
    }
    QEL_CountedPointer<SessionImpl> pcDetached = Session::unlinkSessionImpl();
    // The cast also gives null when nothing was linked. An implementation that never opened gets
    // no party, because its destructor never passes the barrier.
    auto* pZarnImpl = dynamic_cast<ZarnSessionImpl*>(pcDetached.get());
    if (pZarnImpl != nullptr && pZarnImpl->isInitCalled()) {
        // pcDetached still holds the implementation, so its destructor cannot pass the barrier
        // before the party exists.
        QEL_OnlyPointer<QEL_Barrier> pParty = pZarnImpl->createTerminationParty();
        QEL_MutexLock lock(&mBarrierMutex);
        mpPendingBarrier = pParty;
    }
    return pcDetached;
}

// ---- ZarnSessionImpl -------------------------------------------------------

ZarnSession::ZarnSessionImpl::ZarnSessionImpl(const QEL_WString& server, const QEL_FakeMode& fakeMode)
    : SessionImpl(),
      mHandle(0),
      mFilespaceName(),
      mServer(server),
      mFakeMode(fakeMode),
      mBrvInitCalled(false),
      mTerminationBarrier(2, true)
{
    std::memset(&mSessionInfo, 0, sizeof mSessionInfo);
}

ZarnSession::ZarnSessionImpl::~ZarnSessionImpl() noexcept(false)
{
    if (!mBrvInitCalled) {
        return;  // the barrier's guard marks it bad: nobody waits for a session that never opened
    }
    // The barrier passes after brvTerminate returns, whatever its code, so waiters are not left
    // hanging by a failed termination.
    const int16_t rc = brvTerminate(mHandle);
    QEL_TRACE(ZARN_MIN, "brvTerminate(" << mHandle << ") = " << rc);
    mTerminationBarrier.passAndDetach();
}

QEL_OnlyPointer<QEL_Barrier> ZarnSession::ZarnSessionImpl::createTerminationParty()
{
    return QEL_OnlyPointer<QEL_Barrier>(mTerminationBarrier.createParty(false).release());
}

void ZarnSession::ZarnSessionImpl::init(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
                                        const QEL_WString& appType, const QEL_WString& optionFile,
                                        const QEL_WString& options)
{
    open(node, owner, password, appType, optionFile, options, 0, 0, "\n*** ZarnSession successfully initialized ***\n");
}

void ZarnSession::ZarnSessionImpl::open(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
                                        const QEL_WString& appType, const QEL_WString& optionFile,
                                        const QEL_WString& options, uint32_t useApiBuffers, uint8_t numApiBuffers,
                                        const char* successText)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // open expects an implementation not yet opened: it resets the handle, and the loop below does
    // nothing once mBrvInitCalled is set.
    mHandle = 0;
    // These arrays own the narrow texts that the init record points to, so they must outlive the
    // loop. Node, owner and application type may be absent; the other three are converted without
    // the placeholder test.
    const auto_char_array nodeText = nullable(node);
    const auto_char_array ownerText = nullable(owner);
    const auto_char_array appTypeText = nullable(appType);
    const auto_char_array passwordText(password);
    const auto_char_array optionFileText(optionFile);
    const auto_char_array optionsText(options);

    int32_t attempts = kInitAttempts;
    while (!mBrvInitCalled) {
        // Built afresh for each attempt, so nothing the API wrote in a failed call carries over.
        brvInitIn in;
        brvInitOut out;
        std::memset(&in, 0, sizeof in);
        std::memset(&out, 0, sizeof out);
        brvAppVersionRec appVersion = {BRV_APPVERSION_VERSION, QEL_ProductVersion::kVersion,
                                       QEL_ProductVersion::kRelease, QEL_ProductVersion::kLevel,
                                       QEL_ProductVersion::kSublevel};
        brvApiVersionRec apiVersion;
        std::memset(&apiVersion, 0, sizeof apiVersion);
        apiVersion.version = 8;
        apiVersion.release = 1;
        apiVersion.level = 0;
        apiVersion.subLevel = 2;
        in.stVersion = BRV_INIT_VERSION;
        in.apiVersion = &apiVersion;
        in.node = nodeText.get();
        in.owner = ownerText.get();
        in.password = passwordText.get();
        in.appType = appTypeText.get();
        in.optFile = optionFileText.get();
        in.options = optionsText.get();
        in.useApiBuffers = useApiBuffers;
        in.numApiBuffers = numApiBuffers;
        in.appVersion = &appVersion;

        const int16_t rc = brvInitEx(&mHandle, &in, &out);
        QEL_TRACE(ZARN_MIN, "brvInitEx() = " << rc);
        // Success and the four named codes settle the matter at once; other codes are retried
        // without a pause until the attempts run out.
        switch (rc) {
        case BRV_RC_OK:
            QEL_TRACE(ZARN_MIN, successText);
            mBrvInitCalled = true;
            break;
        case BRV_RC_PASSWD_EXPIRED:
            // Marked as opened although this throws, so the destructor calls brvTerminate for the
            // handle and passes the barrier.
            mBrvInitCalled = true;
            throw Exception(MsgText(kOpeningHandle, rc), rc);
        case BRV_RC_LOGON_REFUSED:
            throw Exception(MsgText(kOpeningHandle, rc), rc);
        case BRV_RC_SERVER_NOT_FOUND:
            throw Exception(QEL_CString("Server not found in configuration file."), rc);
        case BRV_RC_NLS_CANT_OPEN_TXT: {
            QEL_CString text(
                " Cannot open BREVIK API message text file. \n  Maybe BRVI_DIR is not set correctly? \n"
                "  Current value of BRVI_DIR is: ");
            // subString limits the environment value to 256 characters, so an overlong setting
            // does not swamp the message.
            text.append(QEL_System::getenv("BRVI_DIR").subString(0, 256));
            throw Exception(text, rc);
        }
        default:
            QEL_TRACE(ZARN_MIN, "tries"
                                    << "=" << attempts);
            --attempts;
            if (attempts <= 0) {
                throw Exception(MsgText(kOpeningHandle, rc), rc);
            }
            break;
        }
    }

    std::memset(&mSessionInfo, 0, sizeof mSessionInfo);
    mSessionInfo.stVersion = BRV_SESSINFO_VERSION;
    const int16_t rc = brvQuerySessInfo(mHandle, &mSessionInfo);
    // The session is open by now, so throwing here leaves it to the destructor to terminate.
    if (rc != BRV_RC_OK) {
        traceMsgText(rc);
        throw Exception(QEL_CString("brvQuerySessInfo failed."), rc);
    }
}

void ZarnSession::ZarnSessionImpl::printOn(std::ostream& stream)
{
    stream << "ZarnSession[handle=" << mHandle << "]";
}

void ZarnSession::ZarnSessionImpl::traceMsgText(int16_t rc)
{
    if (!traceEnabled(ZARN_MIN)) {
        return;
    }
    const QEL_CString text = MsgText(mHandle, rc);
    QEL_TRACE(ZARN_MIN, static_cast<const void*>(this)
                            << "::MsgText(" << rc << "): " << '"' << text.data() << '"' << ".");
}

int16_t ZarnSession::ZarnSessionImpl::set_filespace(const QEL_CString& name)
{
    // Only the local name changes; no filespace is registered with the server.
    mFilespaceName = name;
    return 0;
}

int16_t ZarnSession::ZarnSessionImpl::set_filespace(Session& session, const QEL_CString& name, const QEL_CString& type,
                                                    const QEL_CString& info)
{
    return set_filespace(session, Filespace(name, type, info));
}

int16_t ZarnSession::ZarnSessionImpl::set_filespace(Session& session, const Filespace& filespace)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // Recorded before the registration, so the name stays set even when register_in returns an
    // error code.
    mFilespaceName = filespace.name();
    return filespace.register_in(session);
}

int16_t ZarnSession::ZarnSessionImpl::update_filespace(Session& session, const Filespace& filespace, uint32_t action,
                                                       dsStruct64_t protectSize)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    const int16_t rc = filespace.update(session, action, protectSize);
    if (rc != BRV_RC_OK) {
        throw Exception(mHandle, rc);
    }
    return 0;
}

int16_t ZarnSession::ZarnSessionImpl::logEvent(const QEL_CString& text, uint32_t logType, int32_t minimumLevel,
                                               int32_t severityCode, const QEL_CString& /*prefix*/)
{
    // Severity 25 ranks as level 3, 35 as 2 and others as 1. With minimumLevel 2, severity 35
    // gives 2 and is logged; with minimumLevel 3 it is not, and the call returns 35 without
    // reaching the API.
    const int32_t level = severityCode == 25 ? 3 : (severityCode == 35 ? 2 : 1);
    if (level < minimumLevel) {
        return static_cast<int16_t>(severityCode);
    }
    return logEvent(text, logType);
}

int16_t ZarnSession::ZarnSessionImpl::logEvent(const QEL_CString& text, uint32_t logType)
{
    brvLogEventRec record;
    std::memset(&record, 0, sizeof record);
    // The record borrows the characters of text, which outlives the call.
    record.message = text.data();
    record.logType = logType;
    return brvLogEvent(mHandle, &record);
}

}  // namespace QEL_Brevik
