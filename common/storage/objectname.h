#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "platform/zarnapi/brvapi.h"

// The API's three-part object name: file space, high-level and low-level
// name (narrow copies of the wide names) and the object type, in a cleared
// record. Names longer than their fields (1024, 1024 and 256 characters) are
// cut to them. Type 1 is used for everything the system stores, deletes and
// looks up; 255 matches any type in a backup query.
QEL_OnlyPointer<brvObjName> new_object_name(const QEL_CString& filespace, const QEL_WString& highLevel,
                                            const QEL_WString& lowLevel, uint8_t objectType = 1);
// "[brvObjName fs=`<fs>', hl=`<hl>', ll=`<ll>']".
QEL_CString objectNameText(const brvObjName& name);
