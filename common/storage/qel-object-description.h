#pragma once

#include <cstdint>
#include <ostream>

#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"

// One stored archive object as a query returns it.
//
// Threading: a value object; one thread at a time.
class QEL_Object_Description {
public:
    QEL_Object_Description();
    QEL_Object_Description(const QEL_Object_Description& other);
    QEL_Object_Description& operator=(const QEL_Object_Description& other);
    virtual ~QEL_Object_Description();

    // "Descr[mFileName=..., mEstsize=..., ..., mObjectInfo=  <block>, ]".
    std::ostream& printOn(std::ostream& stream) const;

    uint8_t date[8];  // a date of the object, as the query gives it; not interpreted
    VornObjectInfo mObjectInfo;
    QEL_Object_Description* mpParent;  // not owned; null unless a user sets it
    dsStruct64_t mObjectId;
    int32_t mOperationIndex;
    QEL_WString mDescription;
    QEL_WString mSaveName;
    QEL_WString mFileName;
    dsStruct64_t mEstsize;
    QEL_WString mMgmClass;
    int32_t mLevel;  // -1 when not set
};

// Resets the object info and fills the record from one query result;
// mOperationIndex 0, mLevel -1.
void initObjectDescription(QEL_Object_Description& record, dsStruct64_t estimatedSize,
                           const QEL_WString& managementClass, const QEL_WString& saveName, const QEL_WString& fileName,
                           const QEL_WString& description, dsStruct64_t objectId);

std::ostream& operator<<(std::ostream& stream, const QEL_Object_Description& record);

// "[dsStruct64_t=<high>*4*1024^3+<low>]", the form trace lines give the
// storage API's 64-bit values.
std::ostream& printStruct64(std::ostream& stream, dsStruct64_t value);
