#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {

// The attributes sent with a new object: the management class, the object
// info bytes (the object-info block of a stub) and the API's attribute
// record, whose pointers point into this object's own buffers. The owner is
// the user of the process, looked up by the first constructor; a caller that
// stores many objects looks it up once and gives it to the second.
//
// Threading: one thread at a time; not copied, because the record points
// into the object.
class Object_Attributes {
public:
    Object_Attributes(dsStruct64_t sizeEstimate, const QEL_WString& managementClass, uint16_t objectInfoLength,
                      const void* pObjectInfo, bool compressed);
    Object_Attributes(const QEL_CString& owner, dsStruct64_t sizeEstimate, const QEL_WString& managementClass,
                      uint16_t objectInfoLength, const void* pObjectInfo, bool compressed);
    Object_Attributes(const Object_Attributes&) = delete;
    Object_Attributes& operator=(const Object_Attributes&) = delete;
    ~Object_Attributes();

    // Handed to the API by address.
    brvObjAttr* record() { return &mRecord; }
    const brvObjAttr& getRecord() const { return mRecord; }
    void setSizeEstimate(dsStruct64_t sizeEstimate);

    // "objAttr[[dsStruct64_t=<hi>*4*1024^3+<lo>], <compressed>, <length>, <address>, <class>]  ".
    QEL_CString toString() const;

private:
    QEL_CString mManagementClass;
    std::vector<char> mObjectInfo;  // never empty, so an empty info still has a buffer
    brvObjAttr mRecord;
};

}  // namespace QEL_Brevik
