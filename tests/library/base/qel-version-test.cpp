/*
 * Pins the behaviour of QEL_Version: ordering and equality, dotted text, serialised form, copying
 * and checked casts. Small helpers build a version from a name and four numbers and turn library
 * strings into std::string, so that expectations can be written as plain literals. The ordering
 * cases run from a table through VersionCompareTest; the other tests stand alone on VersionTest.
 * Both fixtures open the message catalogue before their first test, because the exceptions
 * examined here carry a message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

std::string str(const QEL_CString& text)
{
    // The length comes from the string itself, so a zero byte inside the text would be kept and
    // not end it.
    return std::string(text.data(), text.length());
}

class VersionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Each fixture does it for itself, so either
    // suite can run alone under a test filter.
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

struct Numbers {
    uint16_t major, minor, level, fix;
};

QEL_Version make(const char16_t* name, Numbers n)
{
    return QEL_Version(QEL_WString(name), n.major, n.minor, n.level, n.fix);
}

struct CompareCase {
    const char* name;
    Numbers mine;
    Numbers other;
    // Expected answer of mine.isLessOrEqual(other). Equality has no field because the test derives
    // it from the numbers.
    bool lessOrEqual;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionCompareTest : public ::testing::TestWithParam<CompareCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(VersionCompareTest, ComparesTheFourNumbersInTurn)
{
    const CompareCase& c = GetParam();
    // Both versions get the same name, since isLessOrEqual throws when the names differ.
    const QEL_Version mine = make(u"QEL_DataMover", c.mine);
    const QEL_Version other = make(u"QEL_DataMover", c.other);
    EXPECT_EQ(c.lessOrEqual, mine.isLessOrEqual(other));
    const bool same = c.mine.major == c.other.major && c.mine.minor == c.other.minor && c.mine.level == c.other.level &&
                      c.mine.fix == c.other.fix;
    EXPECT_EQ(same, mine.isEqual(other));
}

// Large numbers in the later places show that they cannot outweigh an earlier one:
// 7.65535.65535.65535 is still below 8.0.0.0. Level 9 against level 10 would come out the other
// way if the numbers were compared as text.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCompareTest,
    ::testing::Values(CompareCase{"LevelDecidesNumerically", {8, 1, 9, 0}, {8, 1, 10, 0}, true},
                      CompareCase{"MinorDecidesBeforeLevel", {8, 2, 0, 0}, {8, 1, 9, 9}, false},
                      CompareCase{"EqualVersions", {8, 1, 9, 1}, {8, 1, 9, 1}, true},
                      CompareCase{"FixDecidesLast", {8, 1, 9, 2}, {8, 1, 9, 1}, false},
                      CompareCase{"FixBelow", {8, 1, 9, 0}, {8, 1, 9, 1}, true},
                      CompareCase{"MajorDecidesFirst", {7, 65535, 65535, 65535}, {8, 0, 0, 0}, true},
                      CompareCase{"MajorAbove", {9, 0, 0, 0}, {8, 65535, 65535, 65535}, false},
                      // Unsigned: the largest number is the highest, not -1.
                      CompareCase{"SixteenBitsUnsigned", {65535, 0, 0, 0}, {1, 0, 0, 0}, false},
                      CompareCase{"Zero", {0, 0, 0, 0}, {0, 0, 0, 0}, true}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST_F(VersionTest, VersionsOfTwoComponentsCannotBeCompared)
{
    const QEL_Version mover = make(u"QEL_DataMover", {8, 1, 9, 1});
    const QEL_Version api = make(u"QEL_ZarnApi", {8, 1, 9, 1});
    try {
        mover.isLessOrEqual(api);
        // FAIL() records the failure and returns, so the equality check after the handler is not
        // reached in that case.
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& e) {
        EXPECT_EQ(9206, e.getMsgString().getNumber());
        // The parameter name is the component of the argument; the parameter value is the
        // component of the object that was asked.
        EXPECT_EQ("QEL_ZarnApi", str(e.getParameterName()));
        EXPECT_EQ("QEL_DataMover", str(e.getParameterValue()));
    }
    // Equality has an answer for different components: false, although the four numbers match.
    EXPECT_FALSE(mover.isEqual(api));
}

TEST_F(VersionTest, TextIsTheDottedNumbers)
{
    EXPECT_EQ("8.1.9.1", str(make(u"QEL_DataMover", {8, 1, 9, 1}).toString()));
    EXPECT_EQ("65535.0.10.7", str(make(u"x", {65535, 0, 10, 7}).toString()));
    const QEL_WString wide = make(u"x", {1, 2, 3, 4}).toString();
    EXPECT_TRUE(wide == u"1.2.3.4");
}

TEST_F(VersionTest, SerialisedFormAndRoundTrip)
{
    const QEL_Version version = make(u"QEL_Dravik", {8, 1, 300, 2});
    QEL_StringSerialization writer;
    writer.writeObject(&version);
    const QEL_CString text = writer.getString();
    // A string is written as its length, a comma and its text, as in string=10,QEL_Dravik. The two
    // version lines, base class first, come before the name and numbers. Level 300 does not fit in
    // eight bits, so a narrowed field would show.
    EXPECT_EQ(
        "\n(\nstring=11,QEL_Version\nversion=16,QEL_Serializable,1\nversion=11,QEL_Version,1"
        "\nstring=10,QEL_Dravik\nuint=8\nuint=1\nuint=300\nuint=2\n)",
        str(text));

    QEL_Version read(QEL_WString(u"dummy"), 0, 0, 0, 0);
    // readObject fills an existing object from its fields alone, so this input lacks the
    // parentheses and the leading class name line.
    QEL_StringSerialization fields(
        QEL_CString("\nversion=16,QEL_Serializable,1\nversion=11,QEL_Version,1\nstring=10,QEL_Dravik\nuint=8\nuint=1"
                    "\nuint=300\nuint=2"));
    read.readObject(fields);
    EXPECT_TRUE(read.isEqual(version));
    EXPECT_TRUE(read.equals(version));
    EXPECT_EQ(version.hashCode(), read.hashCode());
}

TEST_F(VersionTest, NewerStreamVersionIsRefused)
{
    QEL_Version read(QEL_WString(u"dummy"), 0, 0, 0, 0);
    // The stream version of QEL_Version is 2 here, where the writer puts 1; the remaining fields
    // are well formed.
    QEL_StringSerialization fields(QEL_CString(
        "\nversion=16,QEL_Serializable,1\nversion=11,QEL_Version,2\nstring=1,x\nuint=1\nuint=1\nuint=1\nuint=1"));
    EXPECT_THROW(read.readObject(fields), QEL_IllegalParameterException);
}

TEST_F(VersionTest, CopiesButRefusesAssignment)
{
    QEL_Version version = make(u"QEL_DataMover", {8, 1, 9, 1});
    const QEL_Version copy(version);
    EXPECT_TRUE(copy.isEqual(version));
    std::unique_ptr<QEL_Version> clone(version.clone());
    EXPECT_TRUE(clone->isEqual(version));

    QEL_Version other = make(u"QEL_DataMover", {1, 0, 0, 0});
    // Assignment from another object throws and must leave the target as it was, hence the check
    // of its text afterwards.
    EXPECT_THROW(other = version, QEL_IllegalAccessException);
    EXPECT_EQ("1.0.0.0", str(other.toString()));
    // The reference names the same object, and assigning an object to itself is accepted.
    QEL_Version& self = version;
    EXPECT_NO_THROW(version = self);
}

TEST_F(VersionTest, ClassNameAndCheckedCast)
{
    QEL_Version version = make(u"QEL_DataMover", {8, 1, 9, 1});
    EXPECT_TRUE(version.getClassName() == u"QEL_Version");
    EXPECT_TRUE(version.isInstanceOf(QEL_WString(u"QEL_Version")));
    EXPECT_TRUE(version.isInstanceOf(QEL_WString(u"QEL_Serializable")));
    EXPECT_FALSE(version.isInstanceOf(QEL_WString(u"QEL_Number")));
    EXPECT_EQ(&version, QEL_Version::checkedCast(&version));

    QEL_Number number(int32_t(3));
    try {
        QEL_Version::checkedCast(&number);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& e) {
        // The exception gives the actual class as parameter name and the wanted class as parameter
        // value.
        EXPECT_EQ("QEL_Number", str(e.getParameterName()));
        EXPECT_EQ("QEL_Version", str(e.getParameterValue()));
    }
    EXPECT_THROW(QEL_Version::checkedCast(nullptr), QEL_NullPointerException);
}

}  // namespace
