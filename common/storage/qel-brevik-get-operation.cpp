#include "common/storage/qel-brevik-get-operation.h"

#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

Get_Operation::Get_Operation(GetData* pGetData) : mpGetData(pGetData)
{
    QEL_TRACE(ZARN_MIN, "Get_Operation(getdata)");
}

Get_Operation::~Get_Operation()
{
    QEL_TRACE(ZARN_MIN, "~Get_Operation()");
}

}  // namespace QEL_Brevik
