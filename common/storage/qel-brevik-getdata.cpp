#include "common/storage/qel-brevik-getdata.h"

namespace QEL_Brevik {

GetData::GetData(const QEL_CountedPointer<Session::SessionImpl>& pcImpl)
    : mpcImpl(pcImpl),
      mpImpl(pcImpl.get()),
      mLive(false),
      mPartial(0)
{}

GetData::~GetData() = default;

}  // namespace QEL_Brevik
