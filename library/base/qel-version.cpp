/*
 * Implements a named four-part version that can be printed, compared and sent through a
 * serialization. Copies come from the copy constructor, which clone uses, because assignment
 * between two objects is refused. An object received as a general serializable goes through
 * checkedCast before its numbers are compared.
 */
#include "library/base/qel-version.h"

#include <cstdio>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

namespace {
const char16_t kClassName[] = u"QEL_Version";
constexpr int32_t kClassVersion = 1;
}  // namespace

QEL_Version::QEL_Version(const QEL_WString& name, uint16_t major, uint16_t minor, uint16_t level, uint16_t fix)
    : mName(name),
      mMajor(major),
      mMinor(minor),
      mLevel(level),
      mFix(fix)
{}

QEL_Version::QEL_Version(const QEL_Version& other)
    : QEL_Serializable(other),
      mName(other.mName),
      mMajor(other.mMajor),
      mMinor(other.mMinor),
      mLevel(other.mLevel),
      mFix(other.mFix)
{}

QEL_Version& QEL_Version::operator=(const QEL_Version& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_Version::~QEL_Version() = default;

QEL_WString QEL_Version::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_Version* QEL_Version::clone() const
{
    return new QEL_Version(*this);
}

bool QEL_Version::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

QEL_CString QEL_Version::toString() const
{
    // The longest text, "65535.65535.65535.65535", takes 23 characters and a terminator, so 32
    // bytes hold every version.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(mMajor), unsigned(mMinor), unsigned(mLevel),
                  unsigned(mFix));
    return QEL_CString(text);
}

void QEL_Version::writeObject(QEL_Serialization& serialization) const
{
    // The order of these calls is the stream format; readObject repeats it step by step, so a
    // change here needs the same change there.
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mName);
    serialization.writeUInt(mMajor);
    serialization.writeUInt(mMinor);
    serialization.writeUInt(mLevel);
    serialization.writeUInt(mFix);
}

void QEL_Version::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mName = serialization.readString();
    // The stream carries wider integers, but writeObject puts only 16-bit values in them, so
    // narrowing loses nothing from that form.
    mMajor = static_cast<uint16_t>(serialization.readUInt());
    mMinor = static_cast<uint16_t>(serialization.readUInt());
    mLevel = static_cast<uint16_t>(serialization.readUInt());
    mFix = static_cast<uint16_t>(serialization.readUInt());
}

bool QEL_Version::isLessOrEqual(const QEL_Version& other) const
{
    if (mName != other.mName) {
        throw QEL_IllegalParameterException(other.mName, mName, __FILE__, __LINE__);
    }
    const uint16_t mine[] = {mMajor, mMinor, mLevel, mFix};
    const uint16_t theirs[] = {other.mMajor, other.mMinor, other.mLevel, other.mFix};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) {
            return mine[i] < theirs[i];
        }
    }
    // All four parts match, which counts as less or equal.
    return true;
}

bool QEL_Version::isEqual(const QEL_Version& other) const
{
    // Different names simply answer false here, whereas isLessOrEqual throws for them.
    return mName == other.mName && mMajor == other.mMajor && mMinor == other.mMinor && mLevel == other.mLevel &&
           mFix == other.mFix;
}

QEL_Version* QEL_Version::checkedCast(QEL_Serializable* object)
{
    if (object == nullptr) {
        throw QEL_NullPointerException(
            QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), static_cast<int32_t>(__LINE__)));
    }
    // Must come before the cast below, because static_cast does no check at run time.
    if (!object->isInstanceOf(QEL_WString(kClassName))) {
        throw QEL_IllegalParameterException(object->getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    // The same object is returned, not a copy, so its ownership does not change.
    return static_cast<QEL_Version*>(object);
}
