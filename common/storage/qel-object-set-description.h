#pragma once

#include <cstdint>
#include <ostream>

#include "common/storage/qel-object-description.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"

// One multiplexed object set: one stored object that carries several files.
//
// Threading: a value object; one thread at a time.
class QEL_Object_Set_Description {
public:
    // The object array is not owned. Marker 1, object id 0.
    QEL_Object_Set_Description(QEL_Object_Description** pObjects, int32_t objectCount, const QEL_WString& name,
                               const QEL_WString& muxFileName, const QEL_WString& description, int32_t index);
    QEL_Object_Set_Description(const QEL_Object_Set_Description& other);
    QEL_Object_Set_Description& operator=(const QEL_Object_Set_Description& other);
    virtual ~QEL_Object_Set_Description();

    // "ObjSetDescr[mDescription=..., mIndex=..., mMuxFileName=..., mObjectCount=..., mObjectId=..., mTotalSize=...]\n".
    std::ostream& printOn(std::ostream& stream) const;

    int32_t marker;
    QEL_Object_Description** objects;
    int32_t mObjectCount;
    QEL_WString mName;  // empty in every set the system builds
    QEL_WString mDescription;
    QEL_WString mMuxFileName;  // high-level name followed by low-level name
    dsStruct64_t mObjectId;
    int32_t mIndex;
    dsStruct64_t mTotalSize;
    uint32_t mRestoreOrder[5];
    uint8_t mMediaClass;
};

std::ostream& operator<<(std::ostream& stream, const QEL_Object_Set_Description& record);
