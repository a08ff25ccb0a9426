/*
 * Runs storage-API transactions one after another on a single API session, with mLive as the state
 * that every path turns on. begin sets it, end clears it and votes commit or abort, and the
 * destructor aborts when it is still set. begin and end work with return codes, while commit,
 * restart and abortAndThrowReason wrap them and turn a code into an exception carrying the API's
 * text. The object works through its own implementation pointer, so the handle stays usable for
 * messages after a failed end has detached that implementation from the session.
 */
#include "common/storage/qel-brevik-zarntransaction.h"

#include <cstring>

#include "common/storage/qel-brevik-archive-operation.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-stubfilesonlysend-operation.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

namespace {

QEL_MsgString withApiText(const QEL_MsgString& message, uint32_t handle, int16_t rc)
{
    QEL_WString text(MsgText(handle, rc));
    text.append(u"\n");
    return message + text;
}

}  // namespace

ZarnTransaction::ZarnTransaction(const QEL_CountedPointer<ZarnSession>& pcSession,
                                 QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : Transaction(pcSession->getSessionImpl()),
      mpcSession(pcSession),
      mpBarrier()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // Taken over before begin can throw. If it does throw, the destructor body does not run, and
    // nothing needs aborting because mLive was not set.
    mpBarrier = pBarrier;
    const uint16_t rc = begin();
    if (rc != 0) {
        throw Exception(mpImpl->getHandle(), static_cast<int16_t>(rc));
    }
}

ZarnTransaction::~ZarnTransaction()
{
    QEL_TRACE(ZARN_MIN, "~ZarnTransaction()");
    if (mLive) {
        endQuietly();
    }
}

// Shared by the destructor and abortAndThrowReason, where a second error must not displace the
// first: an exception leaving a destructor during unwinding would end the process. A nonzero code
// from end is dropped here too.
void ZarnTransaction::endQuietly()
{
    try {
        end(false);
    } catch (const QEL_Exception& e) {
        QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

uint16_t ZarnTransaction::begin()
{
    const uint32_t handle = mpImpl->getHandle();
    // A second begin is raised rather than returned as a code, and the API is not called.
    if (mLive) {
        QEL_TRACE(ZARN_MIN, "ZarnTransaction is already live. ");
        throw Exception(handle, BRV_RC_WRONG_STATE);
    }
    const int16_t rc = brvBeginTxn(handle);
    QEL_TRACE(ZARN_MIN, "** " << rc << " = brvBeginTxn( " << handle << " )");
    if (rc != BRV_RC_OK) {
        mpImpl->traceMsgText(rc);
        return static_cast<uint16_t>(rc);
    }
    // Reached only after a successful begin, so a failed one leaves nothing for the destructor to
    // abort.
    mLive = true;
    mOperations = 0;
    return 0;
}

uint16_t ZarnTransaction::end(bool commit)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    const uint32_t handle = mpImpl->getHandle();
    if (!mLive) {
        QEL_TRACE(ZARN_MIN, "ZarnTransaction is not live. ");
        return BRV_RC_WRONG_STATE;
    }
    uint16_t reason = 0;
    int16_t rc = brvEndTxn(handle, commit ? BRV_VOTE_COMMIT : BRV_VOTE_ABORT, &reason);
    if (rc != BRV_RC_OK) {
        QEL_TRACE(ZARN_MIN, "reason"
                                << "=" << reason);
        // The next use of the session opens a fresh API session; this one
        // terminates when the transaction lets it go.
        QEL_CountedPointer<Session::SessionImpl> pcDetached = mpcSession->unlinkSessionImpl();
    }
    // Cleared after a failed end as well, so that the destructor does not try to end the same
    // transaction a second time.
    mLive = false;
    if (rc == BRV_RC_OK && reason == 0) {
        return 0;
    }
    // This code says only that the cause is in the reason, so the reason takes its place: rc 2302
    // with reason 11 returns 11.
    if (rc == BRV_RC_CHECK_REASON_CODE) {
        rc = static_cast<int16_t>(reason);
    }
    // The two message lookups serve the trace alone and are skipped when it is off.
    if (traceEnabled(ZARN_MIN)) {
        const QEL_CString rcText = MsgText(handle, rc);
        const QEL_CString reasonText = MsgText(handle, static_cast<int16_t>(reason));
        QEL_TRACE(ZARN_MIN, handle << ":\n (rc=" << rc << "): \"" << rcText.data() << "\",\n (reason=" << reason
                                   << "): \"" << reasonText.data() << "\".");
    }
    return static_cast<uint16_t>(rc);
}

void ZarnTransaction::commit(const QEL_MsgString& message)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    const uint16_t rc = end(true);
    if (rc != 0) {
        throw QEL_ZarnException(withApiText(message, mpImpl->getHandle(), static_cast<int16_t>(rc)), 0);
    }
}

void ZarnTransaction::abortAndThrowReason(const QEL_MsgString& message, int16_t reason)
{
    // The abort comes first and its outcome is ignored. The caller gets the reason it passed in,
    // even if the transaction was no longer live.
    QEL_TRACE(ZARN_MIN, "QEL_Brevik::ZarnTransaction::abortAndThrowReason(reason=" << reason << ")");
    endQuietly();
    throw QEL_ZarnException(withApiText(message, mpImpl->getHandle(), reason), 0);
}

void ZarnTransaction::restart(const QEL_MsgString& message)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // The commit has to come first because begin refuses a live transaction. Work done so far is
    // then final: a later abort reaches only what follows the restart. If the commit throws, no
    // new transaction is begun.
    commit(message);
    const uint16_t rc = begin();
    if (rc != 0) {
        throw QEL_ZarnException(withApiText(message, mpImpl->getHandle(), static_cast<int16_t>(rc)), 0);
    }
}

void ZarnTransaction::next_operation(const QEL_MsgString& message)
{
    // The check precedes the count. With a limit of 3, the fourth call finds 3, restarts, which
    // sets the count to 0, and leaves it at 1.
    if (mOperations >= mMaxOperations) {
        QEL_TRACE(ZARN_MIN, "max_operations reached, restarting transaction...");
        restart(message);
    }
    ++mOperations;
}

void ZarnTransaction::delete_object(dsStruct64_t objectId)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // The caller cannot tell this from a successful delete, as nothing is raised.
    if (QEL_ZarnApi::isDeleteDisabled()) {
        return;
    }
    const uint32_t handle = mpImpl->getHandle();
    brvDelInfo info;
    std::memset(&info, 0, sizeof info);
    info.stVersion = BRV_DELINFO_VERSION;
    info.objId.hi = objectId.hi;
    info.objId.lo = objectId.lo;
    int16_t rc = brvDeleteObj(handle, BRV_DELTYPE_ARCHIVE, &info);
    if (rc == BRV_RC_TXN_OBJ_LIMIT) {
        // The server took nothing: the object is deleted in the new
        // transaction, or the caller learns that it was not.
        restart(Exception(handle, rc).getMessage());
        // restart has set the count to zero, so the repeated delete is counted as the first
        // operation of the new transaction.
        ++mOperations;
        rc = brvDeleteObj(handle, BRV_DELTYPE_ARCHIVE, &info);
    }
    if (rc != BRV_RC_OK) {
        mpImpl->traceMsgText(rc);
        throw Exception(handle, rc);
    }
    QEL_TRACE(ZARN_MIN, "object " << objectId.hi << "*4*1024^3+" << objectId.lo << " registered for deletion");
}

QEL_OnlyPointer<Session::Send_Operation> ZarnTransaction::createSendOperation(const QEL_WString& description,
                                                                              QEL_OnlyPointer<brvObjName>& objectName,
                                                                              Object_Attributes& attributes)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    if (mpImpl->getFakeMode().isZarnDoNothing()) {
        // Set before the operation is constructed, so that it already sees an estimate of zero in
        // the attributes.
        attributes.setSizeEstimate(dsStruct64_t{0, 0});
        return QEL_OnlyPointer<Session::Send_Operation>(
            new StubFilesOnlySend_Operation(this, description, objectName, attributes, mpBarrier));
    }
    return QEL_OnlyPointer<Session::Send_Operation>(
        new Archive_Operation(this, description, objectName, attributes, mpBarrier));
}

}  // namespace QEL_Brevik
