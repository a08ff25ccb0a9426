/*
 * Carries the settings of one operation as a service message: the base class part, a class header,
 * then the fields in a fixed order. The fields have no names on the stream, so writeObject and
 * readObject must keep the same order and the same wire types. Some values change form on the way:
 * flags go as 0 or 1, the block size as a signed int, and two 64-bit values as 32 bits.
 */
#include "common/messages/qel-configmessage.h"

#include <string>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-serialization.h"

QEL_ConfigMessage::QEL_ConfigMessage(QEL_ServiceKey* pServiceKey)
    : QEL_SerializableClass(pServiceKey),
      mBlockSize(kDefaultBlockSize),
      mServerLogValue(0),
      mFrontEndValue(0),
      mPlannerValue1(0),
      mPlannerValue2(0),
      mPerformanceMonitor(false),
      mCommandFlagValue(0),
      mSessionsLimit(0),
      mPlannerValue3(0),
      mPlannerValue4(0),
      mBuffCopyMode(u"SIMPLE"),
      mDirectIoValue(0),
      mLogFlag(false)
{}

QEL_ConfigMessage::QEL_ConfigMessage(const QEL_ConfigMessage& other) = default;

QEL_ConfigMessage& QEL_ConfigMessage::operator=(const QEL_ConfigMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ConfigMessage::~QEL_ConfigMessage() = default;

void QEL_ConfigMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // Block sizes have to stay at or below 2147483647: 2147483648 becomes -2147483648 in this
    // cast, which readObject rejects.
    serialization.writeInt(static_cast<int32_t>(mBlockSize));
    serialization.writeObject(&mServerInfo);
    serialization.writeInt(mServerLogValue);
    serialization.writeInt(mFrontEndValue);
    serialization.writeULong(mPlannerValue1);
    serialization.writeString(mPlannerText1);
    // The cast keeps the low 32 bits: 4294967295 goes out as -1 and is -1 after reading, while
    // small negative values survive unchanged.
    serialization.writeLong(static_cast<int32_t>(mPlannerValue2));
    serialization.writeInt(mPerformanceMonitor ? 1 : 0);
    serialization.writeInt(mCommandFlagValue);
    serialization.writeString(mFrontend);
    serialization.writeString(mBackend);
    serialization.writeString(mBid);
    serialization.writeString(mPlannerText2);
    // A limit of 4294967297 goes out as 1, so values that must arrive intact have to fit in 32
    // unsigned bits.
    serialization.writeULong(static_cast<uint32_t>(mSessionsLimit));
    serialization.writeUInt(mPlannerValue3);
    serialization.writeUInt(mPlannerValue4);
    serialization.writeString(mBuffCopyMode);
    serialization.writeUInt(mDirectIoValue);
    serialization.writeInt(mLogFlag ? 1 : 0);
}

void QEL_ConfigMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Held signed until it is checked, since a direct cast to the unsigned field would turn -1
    // into 4294967295 and hide the bad value.
    const int32_t blockSize = serialization.readInt();
    if (blockSize < 0) {
        throw QEL_IllegalParameterException("blockSize", std::to_string(blockSize).c_str(), __FILE__, __LINE__);
    }
    mBlockSize = static_cast<uint32_t>(blockSize);
    // The entry is read as an object of its own and assigned to the embedded member, so the
    // message holds the contents and not a pointer.
    mServerInfo = *QEL_readRequired<QEL_ServerInfo>(serialization, __FILE__, __LINE__);
    mServerLogValue = serialization.readInt();
    mFrontEndValue = serialization.readInt();
    mPlannerValue1 = serialization.readULong();
    mPlannerText1 = serialization.readString();
    mPlannerValue2 = serialization.readLong();
    mPerformanceMonitor = serialization.readInt() != 0;
    mCommandFlagValue = serialization.readInt();
    mFrontend = serialization.readString();
    mBackend = serialization.readString();
    mBid = serialization.readString();
    mPlannerText2 = serialization.readString();
    mSessionsLimit = serialization.readULong();
    mPlannerValue3 = serialization.readUInt();
    mPlannerValue4 = serialization.readUInt();
    mBuffCopyMode = serialization.readString();
    mDirectIoValue = serialization.readUInt();
    mLogFlag = serialization.readInt() != 0;
}
