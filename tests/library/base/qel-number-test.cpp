/*
 * Checks how a QEL_Number built from one kind of value converts to the other kinds, prints,
 * serialises, copies and casts. The conversions run as a table: each ConversionCase makes its
 * number inside the test body and sends it through one asX function, and the result is compared as
 * a double or an overflow exception is expected. The remaining tests are independent of each other
 * and build their own numbers. Both fixtures open the message catalogue once per suite, before the
 * first test body runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-overflowexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

class NumberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

// One conversion of one value: its result, or the overflow.
struct ConversionCase {
    const char* name;
    // A factory rather than a finished number: the table is evaluated while tests are registered,
    // before SetUpTestSuite, so construction is put off until the test body calls this.
    std::function<QEL_Number()> make;
    // Every result is widened to double so that one signature serves all conversions. The table's
    // 32-bit integers fit a double exactly, so comparing with EXPECT_EQ loses nothing.
    std::function<double(const QEL_Number&)> convert;
    bool overflows;
    // Read only when overflows is false; the overflow rows carry 0 here as filler.
    double expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumberConversionTest : public ::testing::TestWithParam<ConversionCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(NumberConversionTest, ConvertsOrOverflows)
{
    const ConversionCase& c = GetParam();
    QEL_Number number = c.make();
    if (c.overflows) {
        // The number was already built above, outside the expectation, so only the conversion
        // itself may throw; an exception from the constructor would fail the test.
        EXPECT_THROW(c.convert(number), QEL_OverflowException);
    } else {
        EXPECT_EQ(c.expected, c.convert(number));
    }
}

double asInt(const QEL_Number& n)
{
    return n.toInt();
}
double asLong(const QEL_Number& n)
{
    return n.toLong();
}
double asUInt(const QEL_Number& n)
{
    return n.toUnsignedInt();
}
double asULong(const QEL_Number& n)
{
    return n.toUnsignedLong();
}
double asDouble(const QEL_Number& n)
{
    return n.toDouble();
}

// Limits apply to the truncated value: 2147483647.9 becomes 2147483647 and fits, while
// 2147483648.0 overflows; -2147483648.9 still gives -2147483648. The long conversions keep 32-bit
// limits too, so 2147483648u to long must overflow even where the platform's long is wider. NaN
// fits no integer and counts as overflow. The last lambda turns each name into a test name, so
// names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NumberConversionTest,
    ::testing::Values(
        ConversionCase{"UIntMaxToUInt", [] { return QEL_Number(4294967295u); }, asUInt, false, 4294967295.0},
        ConversionCase{"UIntMaxToInt", [] { return QEL_Number(4294967295u); }, asInt, true, 0},
        ConversionCase{"UIntSignedLimit", [] { return QEL_Number(2147483647u); }, asInt, false, 2147483647.0},
        ConversionCase{"UIntAboveSignedLimit", [] { return QEL_Number(2147483648u); }, asLong, true, 0},
        ConversionCase{"MinusOneToULong", [] { return QEL_Number(-1); }, asULong, true, 0},
        ConversionCase{"MinusOneToLong", [] { return QEL_Number(-1); }, asLong, false, -1.0},
        ConversionCase{"LongKindToUInt", [] { return QEL_Number::makeLong(7); }, asUInt, false, 7.0},
        ConversionCase{"ULongKindToDouble", [] { return QEL_Number::makeUnsignedLong(4000000000u); }, asDouble, false,
                       4000000000.0},
        ConversionCase{"DoubleJustBelowLimit", [] { return QEL_Number(2147483647.9); }, asInt, false, 2147483647.0},
        ConversionCase{"DoubleAtLimit", [] { return QEL_Number(2147483648.0); }, asInt, true, 0},
        ConversionCase{"DoubleNegativeLimit", [] { return QEL_Number(-2147483648.9); }, asInt, false, -2147483648.0},
        ConversionCase{"DoubleBelowNegativeLimit", [] { return QEL_Number(-2147483649.0); }, asInt, true, 0},
        ConversionCase{"DoubleTruncatedTowardZero", [] { return QEL_Number(-2.7); }, asInt, false, -2.0},
        ConversionCase{"DoubleUnsignedTop", [] { return QEL_Number(4294967295.5); }, asUInt, false, 4294967295.0},
        ConversionCase{"DoubleUnsignedAboveTop", [] { return QEL_Number(4294967296.0); }, asUInt, true, 0},
        ConversionCase{"DoubleNegativeToUnsigned", [] { return QEL_Number(-1.0); }, asULong, true, 0},
        ConversionCase{"NaNToInt", [] { return QEL_Number(std::nan("")); }, asInt, true, 0},
        ConversionCase{"NaNToUnsigned", [] { return QEL_Number(std::nan("")); }, asUInt, true, 0}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(NumberTest, KindsAreReported)
{
    // The literal's type picks the constructor: 1, 1u and 1.0 give three kinds. The two long kinds
    // are requested through the named make functions.
    EXPECT_TRUE(QEL_Number(1).isInt());
    EXPECT_TRUE(QEL_Number::makeLong(1).isLong());
    EXPECT_TRUE(QEL_Number(1u).isUnsignedInt());
    EXPECT_TRUE(QEL_Number::makeUnsignedLong(1u).isUnsignedLong());
    EXPECT_TRUE(QEL_Number(1.0).isDouble());
    EXPECT_FALSE(QEL_Number(1.0).isInt());
}

TEST_F(NumberTest, DecimalText)
{
    struct Case {
        QEL_Number number;
        const char* text;
    };
    // Text drops the fraction, so -2.7 prints as -2. A double beyond the integer range is clamped,
    // not refused: 1e300 prints the largest signed 64-bit value, whereas toInt throws at
    // 2147483648.0. The lowest 32-bit value is written as -2147483647 - 1 because 2147483648 alone
    // does not fit an int.
    const Case cases[] = {
        {QEL_Number(-5), "-5"},
        {QEL_Number(4294967295u), "4294967295"},
        {QEL_Number::makeLong(-2147483647 - 1), "-2147483648"},
        {QEL_Number(-2.7), "-2"},
        {QEL_Number(1e300), "9223372036854775807"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.text), std::string(c.number.toString().data()));
    }
}

TEST_F(NumberTest, SerialisedAndReadBackKeepsKindAndValue)
{
    const QEL_Number originals[] = {QEL_Number(-12), QEL_Number::makeLong(-34), QEL_Number(4000000000u),
                                    QEL_Number::makeUnsignedLong(56u), QEL_Number(0.25)};
    for (const QEL_Number& original : originals) {
        QEL_StringSerialization writer;
        original.writeObject(writer);
        QEL_StringSerialization reader(writer.getString());
        // Starts as an int holding 0, so readObject has to replace the kind as well as the value
        // for every original except the int one.
        QEL_Number copy(0);
        copy.readObject(reader);
        EXPECT_EQ(original.getType(), copy.getType());
        EXPECT_EQ(original.toDouble(), copy.toDouble());
    }
}

TEST_F(NumberTest, CopyCloneAndAssignment)
{
    QEL_Number a(1.5);
    QEL_Number b(3);
    b = a;
    EXPECT_TRUE(b.isDouble());
    EXPECT_EQ(1.5, b.toDouble());
    // Self-assignment must leave kind and value alone.
    b = b;
    EXPECT_EQ(1.5, b.toDouble());
    // clone returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<QEL_Number> clone(a.clone());
    EXPECT_TRUE(clone->isDouble());
    EXPECT_EQ(1.5, clone->toDouble());
    EXPECT_TRUE(a.isInstanceOf(QEL_WString(u"QEL_Number")));
    EXPECT_TRUE(a.isInstanceOf(QEL_WString(u"QEL_Serializable")));
    EXPECT_FALSE(a.isInstanceOf(QEL_WString(u"QEL_Exception")));
    EXPECT_TRUE(a.getClassName() == u"QEL_Number");
}

TEST_F(NumberTest, CastsCheckTheClass)
{
    QEL_Number number(9);
    EXPECT_EQ(&number, QEL_Number::checkedCast(&number));

    QEL_IllegalParameterException other(QEL_CString("n"), QEL_CString("v"), __FILE__, __LINE__);
    try {
        QEL_Number::checkedCast(&other);
        FAIL() << "an exception is no number";
    } catch (const QEL_IllegalParameterException& e) {
        // The parameter name carries the class reported for the object and the value carries the
        // class that was wanted.
        EXPECT_TRUE(e.getParameterName() == "QEL_Exception");
        EXPECT_TRUE(e.getParameterValue() == "QEL_Number");
    }

    std::unique_ptr<QEL_Serializable> owned(new QEL_Number(4u));
    // castToNumber takes the owner by reference: success moves the object out and leaves the
    // source empty, failure throws and leaves the source still owning its object, and an empty
    // source gives an empty result.
    std::unique_ptr<QEL_Number> moved = QEL_Number::castToNumber(owned);
    EXPECT_FALSE(owned);
    ASSERT_TRUE(moved);
    EXPECT_EQ(4u, moved->toUnsignedInt());

    std::unique_ptr<QEL_Serializable> wrong(other.clone());
    EXPECT_THROW(QEL_Number::castToNumber(wrong), QEL_IllegalParameterException);
    EXPECT_TRUE(wrong);

    std::unique_ptr<QEL_Serializable> empty;
    EXPECT_FALSE(QEL_Number::castToNumber(empty));
}

}  // namespace
