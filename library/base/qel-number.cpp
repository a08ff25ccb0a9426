#include "library/base/qel-number.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"

namespace {
const char16_t kClassName[] = u"QEL_Number";
constexpr int32_t kClassVersion = 1;

QEL_CString decimalText(int64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    return QEL_CString(buffer);
}
}  // namespace

QEL_Number::QEL_Number(int32_t value) : mType(INT)
{
    mValue.mDouble = 0;
    mValue.mSigned = value;
}

QEL_Number::QEL_Number(uint32_t value) : mType(UINT)
{
    mValue.mDouble = 0;
    mValue.mUnsigned = value;
}

QEL_Number::QEL_Number(double value) : mType(DOUBLE)
{
    mValue.mDouble = value;
}

QEL_Number::QEL_Number(int32_t type, uint32_t bits) : mType(type)
{
    mValue.mDouble = 0;
    mValue.mUnsigned = bits;
}

QEL_Number QEL_Number::makeLong(int32_t value)
{
    return QEL_Number(LONG, static_cast<uint32_t>(value));
}

QEL_Number QEL_Number::makeUnsignedLong(uint32_t value)
{
    return QEL_Number(ULONG, value);
}

QEL_Number::QEL_Number(const QEL_Number& other) : QEL_Serializable(other), mType(other.mType), mValue(other.mValue) {}

QEL_Number& QEL_Number::operator=(const QEL_Number& other)
{
    if (this != &other) {
        mType = other.mType;
        mValue = other.mValue;
    }
    return *this;
}

QEL_Number::~QEL_Number() = default;

QEL_WString QEL_Number::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_Number* QEL_Number::clone() const
{
    return new QEL_Number(*this);
}

bool QEL_Number::isInstanceOf(const QEL_WString& className) const
{
    if (className == kClassName) {
        return true;
    }
    return QEL_Serializable::isInstanceOf(className);
}

QEL_CString QEL_Number::toString() const
{
    switch (mType) {
    case INT:
    case LONG:
        return decimalText(mValue.mSigned);
    case UINT:
    case ULONG:
        return decimalText(mValue.mUnsigned);
    case DOUBLE: {
        // Truncated toward zero; values beyond the 64-bit range saturate and
        // NaN reads as 0 instead of converting into undefined behaviour.
        double t = std::trunc(mValue.mDouble);
        if (std::isnan(t)) {
            return decimalText(0);
        }
        if (t >= 9223372036854775807.0) {
            return decimalText(INT64_MAX);
        }
        if (t <= -9223372036854775808.0) {
            return decimalText(INT64_MIN);
        }
        return decimalText(static_cast<int64_t>(t));
    }
    default:
        throw QEL_IllegalParameterException(QEL_CString(""), decimalText(mType), __FILE__, __LINE__);
    }
}

void QEL_Number::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mType);
    switch (mType) {
    case INT:
        serialization.writeInt(mValue.mSigned);
        break;
    case LONG:
        serialization.writeLong(mValue.mSigned);
        break;
    case UINT:
        serialization.writeUInt(mValue.mUnsigned);
        break;
    case ULONG:
        serialization.writeULong(mValue.mUnsigned);
        break;
    case DOUBLE:
        serialization.writeDouble(mValue.mDouble);
        break;
    default:
        break;
    }
}

void QEL_Number::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mType = serialization.readInt();
    mValue.mDouble = 0;
    switch (mType) {
    case INT:
        mValue.mSigned = serialization.readInt();
        break;
    case LONG:
        mValue.mSigned = serialization.readLong();
        break;
    case UINT:
        mValue.mUnsigned = serialization.readUInt();
        break;
    case ULONG:
        mValue.mUnsigned = serialization.readULong();
        break;
    case DOUBLE:
        mValue.mDouble = serialization.readDouble();
        break;
    default:
        break;
    }
}

void QEL_Number::raiseOverflow(int32_t line) const
{
    throw QEL_OverflowException(QEL_MsgString(9207, "VQM9207E", QEL_sourceName(__FILE__), line));
}

void QEL_Number::raiseUnknownKind(const char* targetName, int32_t line) const
{
    throw QEL_IllegalParameterException(QEL_CString(targetName), decimalText(mType), __FILE__, line);
}

int32_t QEL_Number::toSigned(const char* targetName) const
{
    switch (mType) {
    case INT:
    case LONG:
        return mValue.mSigned;
    case UINT:
    case ULONG:
        if (mValue.mUnsigned > 2147483647u) {
            raiseOverflow(__LINE__);
        }
        return static_cast<int32_t>(mValue.mUnsigned);
    case DOUBLE: {
        double t = std::trunc(mValue.mDouble);
        // Written so that NaN fails as well.
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
            raiseOverflow(__LINE__);
        }
        return static_cast<int32_t>(t);
    }
    default:
        raiseUnknownKind(targetName, __LINE__);
    }
}

uint32_t QEL_Number::toUnsigned(const char* targetName) const
{
    switch (mType) {
    case INT:
    case LONG:
        if (mValue.mSigned < 0) {
            raiseOverflow(__LINE__);
        }
        return static_cast<uint32_t>(mValue.mSigned);
    case UINT:
    case ULONG:
        return mValue.mUnsigned;
    case DOUBLE: {
        double t = std::trunc(mValue.mDouble);
        if (!(t >= 0.0 && t <= 4294967295.0)) {
            raiseOverflow(__LINE__);
        }
        return static_cast<uint32_t>(t);
    }
    default:
        raiseUnknownKind(targetName, __LINE__);
    }
}

int32_t QEL_Number::toInt() const
{
    return toSigned("int");
}
int32_t QEL_Number::toLong() const
{
    return toSigned("long");
}
uint32_t QEL_Number::toUnsignedInt() const
{
    return toUnsigned("unsigned int");
}
uint32_t QEL_Number::toUnsignedLong() const
{
    return toUnsigned("unsigned long");
}

double QEL_Number::toDouble() const
{
    switch (mType) {
    case INT:
    case LONG:
        return static_cast<double>(mValue.mSigned);
    case UINT:
    case ULONG:
        return static_cast<double>(mValue.mUnsigned);
    case DOUBLE:
        return mValue.mDouble;
    default:
        raiseUnknownKind("double", __LINE__);
    }
}

QEL_Number* QEL_Number::checkedCast(QEL_Serializable* object)
{
    if (object == nullptr) {
        throw QEL_NullPointerException(
            QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), static_cast<int32_t>(__LINE__)));
    }
    if (!object->isInstanceOf(QEL_WString(kClassName))) {
        throw QEL_IllegalParameterException(object->getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    return static_cast<QEL_Number*>(object);
}

std::unique_ptr<QEL_Number> QEL_Number::castToNumber(std::unique_ptr<QEL_Serializable>& object)
{
    if (!object) {
        return nullptr;
    }
    QEL_Number* number = checkedCast(object.get());
    object.release();
    return std::unique_ptr<QEL_Number>(number);
}
