/*
 * Holds the simulation settings, carries them between processes as a serialized object and judges
 * whether they fit a given function. The two do-nothing queries combine the enabled flag with a
 * mode bit, and the settings check builds on them instead of reading the modes itself. Copies,
 * clones included, are filled by one shared routine, because ordinary assignment from another
 * object is refused.
 */
#include "common/profiles/qel-fakemode.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

// Both modes start at 1, where the do-nothing bit is clear (1 & 2 = 0), so setting the enabled
// flag alone leaves neither the disk nor the server out.
QEL_FakeMode::QEL_FakeMode()
    : mDiskMode(1),
      mServerMode(1),
      mEnabled(false),
      mServerThroughput(0),
      mDiskThroughput(0),
      mNetworkThroughput(0),
      mFileSizeLimit(0),
      mCompressionSetting(0)
{}

QEL_FakeMode::QEL_FakeMode(const QEL_FakeMode& other) : QEL_SerializableClass(other)
{
    // The initializer list names only the base class, so the numbers and the flag have no value
    // until this call. A new member must be added to copySettings too, or it stays uninitialized
    // in every copy and clone.
    copySettings(other);
}

QEL_FakeMode& QEL_FakeMode::operator=(const QEL_FakeMode& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_FakeMode::~QEL_FakeMode() = default;

void QEL_FakeMode::copySettings(const QEL_FakeMode& other)
{
    mDiskMode = other.mDiskMode;
    mServerMode = other.mServerMode;
    mEnabled = other.mEnabled;
    mFilespacePrefix = other.mFilespacePrefix;
    mServerThroughput = other.mServerThroughput;
    mDiskThroughput = other.mDiskThroughput;
    mNetworkThroughput = other.mNetworkThroughput;
    mFileSizeLimit = other.mFileSizeLimit;
    mCompressionSetting = other.mCompressionSetting;
}

void QEL_FakeMode::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The fields carry no names in these calls, so their order here has to stay the same as in
    // readObject.
    serialization.writeInt(mDiskMode);
    serialization.writeInt(mServerMode);
    serialization.writeInt(mEnabled ? 1 : 0);
    serialization.writeString(QEL_WString(mFilespacePrefix));
    serialization.writeInt(mServerThroughput);
    serialization.writeInt(mDiskThroughput);
    serialization.writeInt(mFileSizeLimit);
    serialization.writeInt(mCompressionSetting);
    // Added last, behind the compression setting, where older peers end.
    serialization.writeInt(mNetworkThroughput);
}

void QEL_FakeMode::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDiskMode = serialization.readInt();
    mServerMode = serialization.readInt();
    mEnabled = serialization.readInt() != 0;
    mFilespacePrefix = serialization.readString().toAscii();
    mServerThroughput = serialization.readInt();
    mDiskThroughput = serialization.readInt();
    mFileSizeLimit = serialization.readInt();
    mCompressionSetting = serialization.readInt();
    mNetworkThroughput = serialization.readInt();
}

bool QEL_FakeMode::isDiskDoNothing() const
{
    // The mode is tested as a bit mask, so 2 and 3 both count as do-nothing while 1 does not;
    // without the enabled flag the answer is false for any mode.
    return mEnabled && (mDiskMode & DO_NOTHING) != 0;
}

bool QEL_FakeMode::isZarnDoNothing() const
{
    return mEnabled && (mServerMode & DO_NOTHING) != 0;
}

bool QEL_FakeMode::checkSettings(QEL_CString& errorText, const QEL_CString& function) const
{
    // For "backup" a limit is refused even when simulation is disabled; for other functions it is
    // refused only while the disk is really left out, which needs the enabled flag.
    if (mFileSizeLimit != 0 && (function == "backup" || isDiskDoNothing())) {
        errorText = "FileSizeLimit does not make sense in connection with backup or DISK_DO_NOTHING!";
        return false;
    }
    if (!mFilespacePrefix.isEmpty() && mFilespacePrefix != "fake" && mFilespacePrefix != "sofake") {
        errorText = "The Vorn-Filespaceprefix has to be either 'fake' or 'sofake' (or must not be set)!";
        return false;
    }
    // Disabled settings count as not leaving the server out, so "restore" with prefix "sofake" is
    // refused even at server mode 2 until the enabled flag is set.
    if (function == "restore" && !isZarnDoNothing() && mFilespacePrefix == "sofake") {
        errorText =
            "The combination of RESTORE and FILESPACE_PREFIX=sofake and NO ZARN_DO_DOTHING does "
            "not make any sense and is forbidden!";
        return false;
    }
    return true;
}

QEL_FakeMode* QEL_FakeMode::asFakeMode(QEL_Serializable* object)
{
    if (object == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    QEL_FakeMode* fakeMode = nullptr;
    // The object must pass both the class name test and the cast; failing either leaves the
    // pointer null and ends in the exception below. The result points to the caller's own object,
    // not to a copy.
    if (object->isInstanceOf(QEL_WString(kClassName))) {
        fakeMode = dynamic_cast<QEL_FakeMode*>(object);
    }
    if (fakeMode == nullptr) {
        throw QEL_IllegalParameterException(object->getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    return fakeMode;
}
