#include "common/storage/qel-brevik-object-attributes.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

Object_Attributes::Object_Attributes(dsStruct64_t sizeEstimate, const QEL_WString& managementClass,
                                     uint16_t objectInfoLength, const void* pObjectInfo, bool compressed)
    : Object_Attributes(QEL_System::getUserNameNarrow(), sizeEstimate, managementClass, objectInfoLength, pObjectInfo,
                        compressed)
{}

Object_Attributes::Object_Attributes(const QEL_CString& owner, dsStruct64_t sizeEstimate,
                                     const QEL_WString& managementClass, uint16_t objectInfoLength,
                                     const void* pObjectInfo, bool compressed)
    : mManagementClass(managementClass.toAscii()),
      mObjectInfo(std::max<size_t>(objectInfoLength, 1), '\0')
{
    if (objectInfoLength > 0) {
        std::memcpy(mObjectInfo.data(), pObjectInfo, objectInfoLength);
    }
    std::memset(&mRecord, 0, sizeof mRecord);
    mRecord.stVersion = BRV_OBJATTR_VERSION;
    const size_t ownerLength = std::min<size_t>(owner.length(), BRV_OWNER_MAX);
    std::memcpy(mRecord.owner, owner.data(), ownerLength);
    mRecord.owner[ownerLength] = '\0';
    setSizeEstimate(sizeEstimate);
    mRecord.objCompressed = compressed ? 1 : 0;
    mRecord.objInfoLength = objectInfoLength;
    mRecord.objInfo = mObjectInfo.data();
    mRecord.mcNameP = mManagementClass.data();
    try {
        QEL_TRACE(ZARN_MAX, toString().data());
    } catch (...) {
        QEL_TRACE(ZARN_MAX, "Caught (...) during QEL_WATCH().");
    }
}

Object_Attributes::~Object_Attributes() = default;

void Object_Attributes::setSizeEstimate(dsStruct64_t sizeEstimate)
{
    mRecord.sizeEstimate.hi = sizeEstimate.hi;
    mRecord.sizeEstimate.lo = sizeEstimate.lo;
}

QEL_CString Object_Attributes::toString() const
{
    std::ostringstream text;
    text << "objAttr["
         << "[dsStruct64_t=" << mRecord.sizeEstimate.hi << "*4*1024^3+" << mRecord.sizeEstimate.lo << "]"
         << ", " << (mRecord.objCompressed != 0 ? 1 : 0) << ", " << mRecord.objInfoLength << ", "
         << static_cast<const void*>(mRecord.objInfo) << ", " << mRecord.mcNameP << "]  ";
    return QEL_CString(text.str().c_str());
}

}  // namespace QEL_Brevik
