/*
 * Drives the restore of one archived object. Construction takes over the session's barrier and
 * calls begin, which starts the API's get and sets mLive; createGetOperation then builds the
 * operation that reads the object, and end, called directly or by the destructor, finishes the
 * get. mLive keeps the pairs matched: begin on a live restore and end on an idle one both throw
 * the wrong-state code.
 */
#include "common/storage/qel-brevik-zarngetdata.h"

#include <cstring>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-retrieve-operation.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

ZarnGetData::ZarnGetData(const QEL_CountedPointer<ZarnSession>& pcSession, dsStruct64_t objectId,
                         QEL_OnlyPointer<QEL_Barrier>& pBarrier)
    : GetData(pcSession->getSessionImpl()),
      mpcSession(pcSession),
      mpBarrier()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    mpBarrier = pBarrier;
    QEL_TRACE(ZARN_MIN, "ZarnGetData(session)");
    const uint16_t rc = begin(objectId);
    // A failed begin leaves mLive false, and the destructor does not run for a constructor that
    // throws, so there is no restore left to end.
    if (rc != 0) {
        throw Exception(mpImpl->getHandle(), static_cast<int16_t>(rc));
    }
}

ZarnGetData::~ZarnGetData()
{
    if (mLive) {
        // Exceptions stop here because a destructor must not let them out during unwinding; a code
        // returned by end is dropped, having been traced there.
        try {
            end();
        } catch (const QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }
}

uint16_t ZarnGetData::begin(dsStruct64_t objectId)
{
    const uint32_t handle = mpImpl->getHandle();
    if (mLive) {
        QEL_TRACE(ZARN_MIN, "ZarnGetData is already live. ");
        throw Exception(handle, BRV_RC_WRONG_STATE);
    }
    brvUint64 id = {objectId.hi, objectId.lo};
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &id;
    list.partialObjData = nullptr;
    const int16_t rc = brvBeginGetData(handle, 1, BRV_GETTYPE_ARCHIVE, &list);
    if (rc != BRV_RC_OK) {
        mpImpl->traceMsgText(rc);
        return static_cast<uint16_t>(rc);
    }
    mLive = true;
    return 0;
}

uint16_t ZarnGetData::end()
{
    const uint32_t handle = mpImpl->getHandle();
    if (!mLive) {
        QEL_TRACE(ZARN_MIN, "ZarnGetData is not live. ");
        throw Exception(handle, BRV_RC_WRONG_STATE);
    }
    // Cleared before the API call, so an end that fails is not repeated by the destructor.
    mLive = false;
    const int16_t rc = brvEndGetData(handle);
    if (rc != BRV_RC_OK) {
        QEL_TRACE(ZARN_MIN, "brvEndGetData() = " << rc);
        mpImpl->traceMsgText(rc);
    }
    return static_cast<uint16_t>(rc);
}

QEL_OnlyPointer<Session::Get_Operation> ZarnGetData::createGetOperation(dsStruct64_t objectId)
{
    return QEL_OnlyPointer<Session::Get_Operation>(new Retrieve_Operation(this, objectId, mpcSession, mpBarrier));
}

}  // namespace QEL_Brevik
