/*
 * Sets up, fills and prints the record of one stored object. The constructor gives neutral values,
 * initObjectDescription overwrites most of them with a query result, and operator<< goes through
 * printOn, which leaves the two 64-bit values to printStruct64.
 */
#include "common/storage/qel-object-description.h"

#include <cstring>

QEL_Object_Description::QEL_Object_Description()
    : mObjectInfo(),
      mpParent(nullptr),
      mObjectId{0, 0},
      mOperationIndex(0),
      mEstsize{0, 0},
      mLevel(-1)
{
    // The initializer list leaves date out, so without this its eight bytes would be
    // indeterminate.
    std::memset(date, 0, sizeof date);
}

// A memberwise copy: both records then point to the same mpParent, which neither of them owns.
QEL_Object_Description::QEL_Object_Description(const QEL_Object_Description& other) = default;

QEL_Object_Description& QEL_Object_Description::operator=(const QEL_Object_Description& other) = default;

QEL_Object_Description::~QEL_Object_Description() = default;

// date and mLevel do not appear in the output, and mpParent is printed as an address, not
// followed.
std::ostream& QEL_Object_Description::printOn(std::ostream& stream) const
{
    stream << "Descr["
           << "mFileName=" << mFileName.toAscii().data() << ", "
           << "mEstsize=";
    printStruct64(stream, mEstsize);
    stream << ", "
           << "mMgmClass=" << mMgmClass.toAscii().data() << ", "
           << "mSaveName=" << mSaveName.toAscii().data() << ", "
           << "mDescription=" << mDescription.toAscii().data() << ", "
           << "mObjectId=  ";
    printStruct64(stream, mObjectId);
    stream << ", "
           << "mOperationIndex=  " << mOperationIndex << ", "
           << "mpParent=  " << static_cast<const void*>(mpParent) << ", "
           << "mObjectInfo=  " << mObjectInfo.info << ", "
           << "]";
    return stream;
}

// date and mpParent are not touched, so a record that is filled again keeps both from before.
void initObjectDescription(QEL_Object_Description& record, dsStruct64_t estimatedSize,
                           const QEL_WString& managementClass, const QEL_WString& saveName, const QEL_WString& fileName,
                           const QEL_WString& description, dsStruct64_t objectId)
{
    record.mObjectInfo.reset();
    record.mEstsize = estimatedSize;
    record.mObjectId = objectId;
    record.mMgmClass = managementClass;
    record.mSaveName = saveName;
    record.mFileName = fileName;
    record.mDescription = description;
    record.mOperationIndex = 0;
    record.mLevel = -1;
}

std::ostream& operator<<(std::ostream& stream, const QEL_Object_Description& record)
{
    return record.printOn(stream);
}

// hi counts units of 4 GiB and is not multiplied out: hi 1 and lo 5 print as
// [dsStruct64_t=1*4*1024^3+5], which means 4294967301.
std::ostream& printStruct64(std::ostream& stream, dsStruct64_t value)
{
    return stream << "[dsStruct64_t=" << value.hi << "*4*1024^3+" << value.lo << "]";
}
