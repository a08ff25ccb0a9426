/*
 * Tests the small value types handed to the storage API: object names, object attributes and
 * filespaces. Parameterised cases check that names and owners are copied into fixed-size fields
 * and cut to fit. Further tests check that an attribute record points to its own copies of the
 * caller's data, and that the text forms have the expected wording.
 */
#include "common/storage/objectname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/storage/filespace.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"

using zarntest::str;

namespace {

// The first three strings go into new_object_name; the other three are what the fields should hold
// afterwards.
struct NameCase {
    std::string fs, hl, ll;
    std::string expectFs, expectHl, expectLl;
};

// Prints only the inputs, quoted by GoogleTest, so that empty names remain visible.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.fs) << " " << ::testing::PrintToString(c.hl) << " "
        << ::testing::PrintToString(c.ll);
}

class ObjectNameTest : public ::testing::TestWithParam<NameCase> {};

// Names longer than their fields are cut to them, never written past them.
TEST_P(ObjectNameTest, FieldsHoldTheNamesAndTheType)
{
    const NameCase& c = GetParam();
    QEL_OnlyPointer<brvObjName> pName =
        new_object_name(QEL_CString(c.fs.c_str()), QEL_WString(c.hl.c_str()), QEL_WString(c.ll.c_str()), 1);
    // The fields are read as C strings, so each comparison also shows that a terminator follows
    // the last character kept.
    EXPECT_EQ(std::string(pName->fs), c.expectFs);
    EXPECT_EQ(std::string(pName->hl), c.expectHl);
    EXPECT_EQ(std::string(pName->ll), c.expectLl);
    EXPECT_EQ(pName->objType, 1);
}

// The last case exceeds all three limits: 1100 and 1030 characters are cut to 1024, and 300 to
// 256.
INSTANTIATE_TEST_SUITE_P(Names, ObjectNameTest,
                         ::testing::Values(NameCase{"lumo", "\\HL", "\\LL", "lumo", "\\HL", "\\LL"},
                                           NameCase{"lumomux", "", "", "lumomux", "", ""},
                                           NameCase{std::string(1100, 'f'), std::string(1030, 'h'),
                                                    std::string(300, 'l'), std::string(1024, 'f'),
                                                    std::string(1024, 'h'), std::string(256, 'l')}));

TEST(ObjectNameText, NamesTheThreeParts)
{
    QEL_OnlyPointer<brvObjName> pName =
        new_object_name(QEL_CString("lumo"), QEL_WString("\\a"), QEL_WString("\\b"), 255);
    EXPECT_EQ(str(objectNameText(*pName)), "[brvObjName fs=`lumo', hl=`\\a', ll=`\\b']");
    // The type is kept in the record although the text form leaves it out. The value 255 needs all
    // eight bits of an unsigned byte.
    EXPECT_EQ(pName->objType, 255);
}

TEST(ObjectAttributes, RecordPointsToItsOwnCopies)
{
    // The bytes include zeros, so they have to be copied by length and compared with memcmp.
    const char info[] = {1, 0, 2, 0};
    QEL_Brevik::Object_Attributes attributes(dsStruct64_t{1, 5}, QEL_WString("SHORT"), 4, info, true);
    const brvObjAttr& record = attributes.getRecord();
    EXPECT_EQ(record.stVersion, BRV_OBJATTR_VERSION);
    EXPECT_EQ(record.sizeEstimate.hi, 1u);
    EXPECT_EQ(record.sizeEstimate.lo, 5u);
    EXPECT_EQ(record.objCompressed, 1u);
    EXPECT_EQ(record.objInfoLength, 4);
    // The address has to differ while the content is equal: the record must not depend on the
    // caller's buffer.
    EXPECT_NE(record.objInfo, info);
    EXPECT_EQ(std::memcmp(record.objInfo, info, 4), 0);
    EXPECT_EQ(std::string(record.mcNameP), "SHORT");
    EXPECT_LE(std::strlen(record.owner), size_t(BRV_OWNER_MAX));
    // A search by rfind from position 0 tests whether the text starts this way. The size appears
    // as high part times 4 GiB plus low part, here 1 and 5, followed by the compression flag 1 and
    // the length 4.
    EXPECT_EQ(str(attributes.toString()).rfind("objAttr[[dsStruct64_t=1*4*1024^3+5], 1, 4, ", 0), 0u);
    EXPECT_NE(str(attributes.toString()).find(", SHORT]  "), std::string::npos);
}

TEST(ObjectAttributes, EmptyObjectInfoStillHasABuffer)
{
    // Length 0 with a null pointer is a valid input, and the record still gets a buffer that is
    // not null.
    QEL_Brevik::Object_Attributes attributes(dsStruct64_t{0, 0}, QEL_WString("STANDARD"), 0, nullptr, false);
    EXPECT_EQ(attributes.getRecord().objInfoLength, 0);
    EXPECT_NE(attributes.getRecord().objInfo, nullptr);
    EXPECT_EQ(attributes.getRecord().objCompressed, 0u);
    // The estimate can be changed after construction, and the record fetched afterwards shows the
    // new value.
    attributes.setSizeEstimate(dsStruct64_t{0, 9});
    EXPECT_EQ(attributes.getRecord().sizeEstimate.lo, 9u);
}

// A stream looks the owner up once and gives it to the attributes of each of
// its objects; the record holds what the look-up would have given.
struct OwnerCase {
    const char* name;
    bool lookedUp;      // the constructor without an owner
    std::string given;  // else the owner given
    std::string expected;
};

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectOwnerTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ObjectOwnerTest, RecordHoldsTheOwner)
{
    const OwnerCase& c = GetParam();
    const char info[] = {7};
    // The two constructors differ in the leading owner argument; without it the attributes look
    // the owner up themselves.
    QEL_OnlyPointer<QEL_Brevik::Object_Attributes> pAttributes(
        c.lookedUp ? new QEL_Brevik::Object_Attributes(dsStruct64_t{0, 3}, QEL_WString("STANDARD"), 1, info, false)
                   : new QEL_Brevik::Object_Attributes(QEL_CString(c.given.c_str()), dsStruct64_t{0, 3},
                                                       QEL_WString("STANDARD"), 1, info, false));
    const brvObjAttr& record = pAttributes->getRecord();
    // The looked-up name depends on the user running the tests, so it is determined here and the
    // table's expected text is not used in that case.
    const std::string expected = c.lookedUp ? str(QEL_System::getUserNameNarrow()) : c.expected;
    EXPECT_EQ(std::string(record.owner), expected.substr(0, BRV_OWNER_MAX));
    EXPECT_EQ(record.sizeEstimate.lo, 3u);
    EXPECT_EQ(std::string(record.mcNameP), "STANDARD");
    EXPECT_EQ(record.objInfoLength, 1);
}

// An empty owner that was given stays empty and does not trigger the look-up. The overlong owner
// has 9 characters more than the field holds and loses exactly those.
INSTANTIATE_TEST_SUITE_P(Owners, ObjectOwnerTest,
                         ::testing::Values(OwnerCase{"looked_up", true, "", ""},
                                           OwnerCase{"given", false, "oraTST", "oraTST"},
                                           OwnerCase{"given_empty", false, "", ""},
                                           OwnerCase{"given_too_long", false, std::string(BRV_OWNER_MAX + 9, 'u'),
                                                     std::string(BRV_OWNER_MAX, 'u')}),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST(FilespaceText, NamesTypeAndInfo)
{
    // The text form quotes each part with a backquote in front and an apostrophe behind, as the
    // text of an object name does.
    EXPECT_EQ(str(Filespace(QEL_CString("lumo"), QEL_CString("VORNV3"), QEL_CString("rr")).toString()),
              "Filespace[name=`lumo',type=`VORNV3',info=`rr']");
}

}  // namespace
