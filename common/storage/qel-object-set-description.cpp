/*
 * Builds and prints the record of one multiplexed object set. The constructor stores what the
 * caller passes and zeroes the object id, total size, restore order and media class, which can be
 * set later through the public members. Printing goes from operator<< to printOn, which shares
 * printStruct64 with the single-object record.
 */
#include "common/storage/qel-object-set-description.h"

#include <cstring>

// Only the pointer is kept and objectCount is stored unchecked, so the array must outlive every
// use of objects.
QEL_Object_Set_Description::QEL_Object_Set_Description(QEL_Object_Description** pObjects, int32_t objectCount,
                                                       const QEL_WString& name, const QEL_WString& muxFileName,
                                                       const QEL_WString& description, int32_t index)
    : marker(1),
      objects(pObjects),
      mObjectCount(objectCount),
      mName(name),
      mDescription(description),
      mMuxFileName(muxFileName),
      mObjectId{0, 0},
      mIndex(index),
      mTotalSize{0, 0},
      mMediaClass(0)
{
    std::memset(mRestoreOrder, 0, sizeof mRestoreOrder);
}

// A copy shares the objects array with its source; the descriptions themselves are not duplicated.
QEL_Object_Set_Description::QEL_Object_Set_Description(const QEL_Object_Set_Description& other) = default;

QEL_Object_Set_Description& QEL_Object_Set_Description::operator=(const QEL_Object_Set_Description& other) = default;

QEL_Object_Set_Description::~QEL_Object_Set_Description() = default;

std::ostream& QEL_Object_Set_Description::printOn(std::ostream& stream) const
{
    stream << "ObjSetDescr["
           << "mDescription=" << mDescription.toAscii().data() << ", "
           << "mIndex=" << mIndex << ", "
           << "mMuxFileName=" << mMuxFileName.toAscii().data() << ", "
           << "mObjectCount=" << mObjectCount << ", "
           << "mObjectId=";
    printStruct64(stream, mObjectId);
    stream << ", "
           << "mTotalSize=";
    printStruct64(stream, mTotalSize);
    // Ends the line and flushes the stream, whereas the single-object record adds no line end.
    stream << "]" << std::endl;
    return stream;
}

std::ostream& operator<<(std::ostream& stream, const QEL_Object_Set_Description& record)
{
    return record.printOn(stream);
}
