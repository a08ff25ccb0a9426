#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"

// A serialisable number of one of five kinds, with checked conversions
// between them. "long" is the 32-bit long of the system's peers, so INT and
// LONG (and UINT and ULONG) hold the same range and differ only in the kind
// that travels; the long kinds are made with makeLong and makeUnsignedLong.
//
// A conversion of a value that does not fit raises QEL_OverflowException
// VQM9207E; an unknown kind (only a damaged stream can give one) raises
// QEL_IllegalParameterException VQM9206E.
//
// Threading: a value object; one thread at a time.
class QEL_Number : public QEL_Serializable {
public:
    enum Type : int32_t { INT = 0, LONG = 1, UINT = 2, ULONG = 3, DOUBLE = 4 };

    explicit QEL_Number(int32_t value);
    explicit QEL_Number(uint32_t value);
    explicit QEL_Number(double value);
    static QEL_Number makeLong(int32_t value);
    static QEL_Number makeUnsignedLong(uint32_t value);
    QEL_Number(const QEL_Number& other);
    QEL_Number& operator=(const QEL_Number& other);
    ~QEL_Number() override;

    // "QEL_Number".
    QEL_WString getClassName() const override;
    QEL_Number* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    // The decimal text of the value; a double is truncated toward zero.
    QEL_CString toString() const override;
    // The base part, then header "QEL_Number" version 1, the kind as an int
    // and the value with the writer of its kind.
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    Type getType() const { return static_cast<Type>(mType); }
    bool isInt() const { return mType == INT; }
    bool isLong() const { return mType == LONG; }
    bool isUnsignedInt() const { return mType == UINT; }
    bool isUnsignedLong() const { return mType == ULONG; }
    bool isDouble() const { return mType == DOUBLE; }

    // Signed targets fail for unsigned values above 2147483647 and for doubles
    // outside the 32-bit range; unsigned targets fail for negative values and
    // for doubles outside 0 to 4294967295. Doubles are truncated toward zero.
    int32_t toInt() const;
    int32_t toLong() const;
    uint32_t toUnsignedInt() const;
    uint32_t toUnsignedLong() const;
    double toDouble() const;

    // The object as a number; QEL_IllegalParameterException VQM9206E naming its
    // class name and "QEL_Number" when it is another class, and
    // QEL_NullPointerException VQM9203E for no object.
    static QEL_Number* checkedCast(QEL_Serializable* object);
    // Moves ownership after the same check; an empty pointer stays empty. On
    // failure the object stays with the caller's pointer.
    static std::unique_ptr<QEL_Number> castToNumber(std::unique_ptr<QEL_Serializable>& object);

private:
    QEL_Number(int32_t type, uint32_t bits);
    int32_t toSigned(const char* targetName) const;
    uint32_t toUnsigned(const char* targetName) const;
    [[noreturn]] void raiseOverflow(int32_t line) const;
    [[noreturn]] void raiseUnknownKind(const char* targetName, int32_t line) const;

    int32_t mType;
    union {
        int32_t mSigned;
        uint32_t mUnsigned;
        double mDouble;
    } mValue;
};
