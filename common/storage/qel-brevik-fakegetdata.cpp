#include "common/storage/qel-brevik-fakegetdata.h"

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-fakeget-operation.h"
#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

FakeGetData::FakeGetData(const QEL_CountedPointer<Session>& pcSession, dsStruct64_t objectId)
    : GetData(pcSession->getSessionImpl())
{
    QEL_TRACE(ZARN_MIN, "FakeGetData(session)");
    begin(objectId);
}

FakeGetData::~FakeGetData()
{
    if (mLive) {
        mLive = false;
    }
}

uint16_t FakeGetData::begin(dsStruct64_t /*objectId*/)
{
    if (mLive) {
        QEL_TRACE(ZARN_MIN, "FakeGetData is already live. ");
        throw Exception(mpImpl->getHandle(), BRV_RC_WRONG_STATE);
    }
    mLive = true;
    return 0;
}

uint16_t FakeGetData::end()
{
    if (!mLive) {
        QEL_TRACE(ZARN_MIN, "FakeGetData is not live. ");
        throw Exception(mpImpl->getHandle(), BRV_RC_WRONG_STATE);
    }
    mLive = false;
    return 0;
}

QEL_OnlyPointer<Session::Get_Operation> FakeGetData::createGetOperation(dsStruct64_t /*objectId*/)
{
    return QEL_OnlyPointer<Session::Get_Operation>(new FakeGet_Operation(this));
}

}  // namespace QEL_Brevik
