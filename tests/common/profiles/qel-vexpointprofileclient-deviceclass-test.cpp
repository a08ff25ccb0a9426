// Device-class statements of the CLIENT section: one statement as a
// section, the statement that applies at a moment and partition, the check
// of all statements, the classes they refer to and the sections they need.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profiles/qel-vexpointprofileclient.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::at;
using snaptest::errorOf;
using snaptest::strs;
using Client = QEL_VexpointProfileClient;
using Section = QEL_VexpointProfileClient::DeviceClassSection;

// The suites for one moment, for the check and for the referred classes all derive from this
// fixture, as do the single tests.
class DeviceClassTest : public snaptest::SnapshotProfileTest {};

// One row: the profile text, the partition the client is built for, the moment asked about, and
// either an error number or the classes in the expected order.
struct EligibleCase {
    const char* name;
    std::string text;
    int32_t partition;
    std::tm time;
    int32_t error;
    std::vector<std::string> classes;
};

void PrintTo(const EligibleCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceClassEligibleTest : public DeviceClassTest, public ::testing::WithParamInterface<EligibleCase> {};

TEST_P(DeviceClassEligibleTest, ChoosesTheStatementThatApplies)
{
    const EligibleCase& c = GetParam();
    // The partition is fixed when the client is built, while the moment is passed with each
    // question. A partition of -1 stands for a client that is not partitioned.
    Client client(1, c.partition);
    // With no text nothing is parsed, so the client answers from its defaults alone.
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    std::vector<std::string> classes;
    // A throwing call leaves classes empty, so the error rows can be compared with an empty list
    // in the next line.
    EXPECT_EQ(errorOf([&] { classes = strs(client.getEligibleDeviceClasses(c.time)); }), c.error);
    EXPECT_EQ(classes, c.classes);
}

// The two statements share no day, so on Monday and Tuesday exactly one applies and on the other
// days none does.
const char* const kWeekdays = "DEVICE_CLASS A USE_AT MON\nDEVICE_CLASS B USE_AT TUE\n";
// The partition lists have no number in common. Partitions 0 and 1 get A and partition 2 gets B.
const char* const kPartitions = "DEVICE_CLASS A ON_DBPARTITIONNUMS 0 1\nDEVICE_CLASS B ON_DBPARTITIONNUMS 2\n";

// Exactly one statement has to apply: none is error 8402 and more than one is 8565. In BothApply
// the first statement has no limits and the second covers Monday, so both fit Monday at 10:00. At
// noon A has just ended and B begins, which leaves B alone. A statement with a partition list
// never fits partition -1, hence 8402 in NotPartitioned. Class names come back in upper case with
// the prefix DEVICE_CLASS: added once, in the order written.
INSTANTIATE_TEST_SUITE_P(
    Moments, DeviceClassEligibleTest,
    ::testing::Values(
        EligibleCase{"DefaultStandard", "", -1, at(3, 10, 0), 0, {"DEVICE_CLASS:STANDARD"}},
        EligibleCase{"Monday", kWeekdays, -1, at(1, 10, 0), 0, {"DEVICE_CLASS:A"}},
        EligibleCase{"Tuesday", kWeekdays, -1, at(2, 23, 59), 0, {"DEVICE_CLASS:B"}},
        EligibleCase{"WednesdayNone", kWeekdays, -1, at(3, 10, 0), 8402, {}},
        EligibleCase{"SeveralClassesInOrder",
                     "DEVICE_CLASS disk2 DISK1\n",
                     -1,
                     at(0, 0, 0),
                     0,
                     {"DEVICE_CLASS:DISK2", "DEVICE_CLASS:DISK1"}},
        EligibleCase{"PrefixKept", "DEVICE_CLASS device_class:disk1\n", -1, at(0, 0, 0), 0, {"DEVICE_CLASS:DISK1"}},
        EligibleCase{"TouchingWindowsAtNoon",
                     "DEVICE_CLASS A FROM 00:00 TO 12:00\nDEVICE_CLASS B FROM 12:00 TO 23:59\n",
                     -1,
                     at(4, 12, 0),
                     0,
                     {"DEVICE_CLASS:B"}},
        EligibleCase{"BothApply", "DEVICE_CLASS A\nDEVICE_CLASS B USE_AT MON\n", -1, at(1, 10, 0), 8565, {}},
        EligibleCase{"PartitionTwo", kPartitions, 2, at(1, 10, 0), 0, {"DEVICE_CLASS:B"}},
        EligibleCase{"PartitionOne", kPartitions, 1, at(1, 10, 0), 0, {"DEVICE_CLASS:A"}},
        EligibleCase{"NotPartitioned", kPartitions, -1, at(1, 10, 0), 8402, {}},
        EligibleCase{"PartitionNotANumber", "DEVICE_CLASS A ON_DBPARTITIONNUMS x\n", 0, at(1, 10, 0), 8400, {}},
        EligibleCase{"RepeatedClass", "DEVICE_CLASS A A\n", -1, at(1, 10, 0), 8401, {}},
        EligibleCase{"SubKeywordTwice", "DEVICE_CLASS A USE_AT MON USE_AT TUE\n", -1, at(1, 10, 0), 8306, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the check table. It has no moment, since the check is about the statements among
// themselves.
struct CheckCase {
    const char* name;
    std::string text;
    int32_t error;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceClassCheckTest : public DeviceClassTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DeviceClassCheckTest, ChecksAllStatements)
{
    const CheckCase& c = GetParam();
    // The client is not partitioned, yet the statements' partition lists are still read and
    // compared with each other.
    Client client(1, -1);
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    EXPECT_EQ(errorOf([&] { client.checkDeviceClasses(); }), c.error);
}

// Two statements that could both apply are error 8566. Windows touching at 12:00 count as such,
// although getEligibleDeviceClasses finds a single statement at noon. A statement without a
// partition list covers all partitions, so it collides with one for partition 0. A lone statement
// has no partner to collide with, but its day, time and partition values are still read and their
// errors reported. In NoClassNamed, USE_AT is taken as a sub-keyword and not as a class name,
// which leaves no class.
INSTANTIATE_TEST_SUITE_P(
    Statements, DeviceClassCheckTest,
    ::testing::Values(
        CheckCase{"Default", "", 0}, CheckCase{"DistinctDays", kWeekdays, 0},
        CheckCase{"DistinctPartitions", kPartitions, 0},
        CheckCase{"TouchingWindows", "DEVICE_CLASS A FROM 00:00 TO 12:00\nDEVICE_CLASS B FROM 12:00 TO 23:59\n", 8566},
        CheckCase{"SeparateWindows", "DEVICE_CLASS A FROM 00:00 TO 11:59\nDEVICE_CLASS B FROM 12:00 TO 23:59\n", 0},
        CheckCase{"SharedPartition", "DEVICE_CLASS A ON_DBPARTITIONNUMS 0 1\nDEVICE_CLASS B ON_DBPARTITIONNUMS 1\n",
                  8566},
        CheckCase{"OnePartitionedOneNot", "DEVICE_CLASS A ON_DBPARTITIONNUMS 0\nDEVICE_CLASS B\n", 8566},
        CheckCase{"NoClassNamed", "DEVICE_CLASS USE_AT MON\n", 8309},
        CheckCase{"RepeatedClass", "DEVICE_CLASS A A\n", 8401},
        CheckCase{"BadDayInOnlyStatement", "DEVICE_CLASS A USE_AT 9\n", 8366},
        CheckCase{"UnknownDayInOnlyStatement", "DEVICE_CLASS A USE_AT MONDAY\n", 8368},
        CheckCase{"BadTimeInOnlyStatement", "DEVICE_CLASS A FROM noon\n", 8398},
        CheckCase{"BadPartition", "DEVICE_CLASS A ON_DBPARTITIONNUMS x\n", 8400},
        CheckCase{"BadTimeInSecondStatement", "DEVICE_CLASS A USE_AT MON\nDEVICE_CLASS B USE_AT MON FROM 8\n", 8398}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceClassTest, AmbiguityListsEachOverlappingPair)
{
    Client client(1, -1);
    // A has no limits and so overlaps B and C, while B and C lie on different days and do not
    // overlap each other.
    parseText(client, "DEVICE_CLASS A\nDEVICE_CLASS B USE_AT MON\nDEVICE_CLASS C USE_AT TUE\n");
    const std::string text = snaptest::errorTextOf([&] { client.checkDeviceClasses(); });
    // The pairs A with B and A with C are listed in statement order, separated by an empty line
    // and without the leading keyword. Searching for one connected text also proves that nothing
    // stands between the two pairs.
    EXPECT_NE(text.find("A\nB USE_AT MON\n\nA\nC USE_AT TUE"), std::string::npos) << text;
}

// Fills a section by hand, without the parser, and then asks it about a moment and about another
// section.
TEST_F(DeviceClassTest, SectionHoldsThePartsOfItsStatement)
{
    Section section;
    section.setParameter("DEVICE_CLASS", {"DISK1", "DISK2"});
    section.setParameter("USE_AT", {"MON", "TUE"});
    section.setParameter("FROM", {"08:00"});
    section.setParameter("ON_DBPARTITIONNUMS", {"3", "4"});
    EXPECT_EQ(strs(section.getDeviceClasses()), (std::vector<std::string>{"DEVICE_CLASS:DISK1", "DEVICE_CLASS:DISK2"}));
    EXPECT_EQ(section.getPartitionNumbers(), (std::vector<int32_t>{3, 4}));
    // Day, time and partition must all fit. The next two checks change one of them at a time:
    // partition 5 is not listed, and 7:59 is one minute before FROM.
    EXPECT_TRUE(section.isEligible(at(1, 8, 0), 4));
    EXPECT_FALSE(section.isEligible(at(1, 8, 0), 5));
    EXPECT_FALSE(section.isEligible(at(1, 7, 59), 3));
    EXPECT_EQ(str(section.getParameterName()), "DEVICE_CLASS");

    Section other;
    other.setParameter("DEVICE_CLASS", {"X"});
    other.setParameter("ON_DBPARTITIONNUMS", {"5"});
    // The other section has no days or times and therefore covers all of them. Only the
    // partitions, 5 against 3 and 4, keep the two apart.
    EXPECT_FALSE(section.overlaps(other));
    // Replacing swaps the old list for the new one. Partition 4 is now in both lists, so the
    // sections overlap.
    other.replaceParameter("ON_DBPARTITIONNUMS", {"4"});
    EXPECT_TRUE(section.overlaps(other));
    // This keyword was not set before, so replacing also works for an absent part. Sunday is in no
    // day list of the first section, and that alone ends the overlap.
    other.replaceParameter("USE_AT", {"SUN"});
    EXPECT_FALSE(section.overlaps(other));

    QEL_OnlyPointer<Section> read =
        Section::castToDeviceClassSection(QEL_OnlyPointer<QEL_Serializable>(proftest::roundTrip(section).release()));
    EXPECT_TRUE(read->equals(section));
    EXPECT_EQ(str(read->getClassName()), "QEL_VexpointProfileClient::DeviceClassSection");
    // A section also counts as a weekday and time parameter, so code that tests for that class
    // accepts it.
    EXPECT_TRUE(read->isInstanceOf(QEL_WString("QEL_UseatParameter")));
    QEL_Profile plain;
    EXPECT_THROW(Section::assertClass(&plain), QEL_IllegalParameterException);
    EXPECT_THROW(other = section, QEL_IllegalAccessException);
}

// One row: the text, the keyword whose statements are searched, and the classes they name in
// order.
struct ReferencedCase {
    const char* name;
    std::string text;
    std::string keyword;
    std::vector<std::string> classes;
};

void PrintTo(const ReferencedCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceClassReferencedTest : public DeviceClassTest, public ::testing::WithParamInterface<ReferencedCase> {};

TEST_P(DeviceClassReferencedTest, ListsTheClassesTheStatementsName)
{
    const ReferencedCase& c = GetParam();
    Client client(1, -1);
    if (!c.text.empty()) {
        parseText(client, c.text);
    }
    EXPECT_EQ(strs(client.getReferencedDeviceClasses(cstr(c.keyword))), c.classes);
}

// The list follows the statements and keeps repeats, so callers who want each class once must
// remove them. Without a DEVICE_CLASS statement the default class STANDARD is reported, whereas
// absent backup statements give an empty list. A backup statement without USE_FOR adds nothing.
INSTANTIATE_TEST_SUITE_P(Keywords, DeviceClassReferencedTest,
                         ::testing::Values(ReferencedCase{"DeviceClassRepeatsKept",
                                                          "DEVICE_CLASS A B USE_AT MON\nDEVICE_CLASS A\n",
                                                          "DEVICE_CLASS",
                                                          {"DEVICE_CLASS:A", "DEVICE_CLASS:B", "DEVICE_CLASS:A"}},
                                           ReferencedCase{
                                               "DeviceClassDefault", "", "DEVICE_CLASS", {"DEVICE_CLASS:STANDARD"}},
                                           ReferencedCase{"BackupStatements",
                                                          "ZARN_BACKUP YES USE_FOR A b\nZARN_BACKUP NO\n",
                                                          "ZARN_BACKUP",
                                                          {"DEVICE_CLASS:A", "DEVICE_CLASS:B"}},
                                           ReferencedCase{"BackupAbsent", "", "ZARN_BACKUP", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceClassTest, ReferencedClassesOfAnotherKeywordAreRefused)
{
    Client client(1, -1);
    // MAX_VERSIONS statements can name classes with USE_FOR too, but this method refuses that
    // keyword with an exception and does not return an empty list.
    EXPECT_EQ(errorOf([&] { client.getReferencedDeviceClasses("MAX_VERSIONS"); }), 9206);
    EXPECT_THROW(client.getReferencedDeviceClasses("MAX_VERSIONS"), QEL_IllegalParameterException);
}

TEST_F(DeviceClassTest, EveryReferredClassNeedsItsSection)
{
    Client client(1, -1);
    parseText(client, "DEVICE_CLASS A B\nZARN_BACKUP YES USE_FOR C\n");
    // Sections that no statement refers to, such as CLIENT, may be in the list and do no harm.
    const QEL_Profile::ValueList all = {"DEVICE_CLASS:A", "DEVICE_CLASS:B", "DEVICE_CLASS:C", "CLIENT"};
    EXPECT_EQ(errorOf([&] { client.checkDeviceSectionsExist(all, "profile.txt"); }), 0);

    // Only the section of A exists here. B, named by DEVICE_CLASS, and C, named by ZARN_BACKUP,
    // are reported together in one error, each with the keyword that names it.
    const std::string text = snaptest::errorTextOf([&] {
        client.checkDeviceSectionsExist({"DEVICE_CLASS:A", "CLIENT"}, "profile.txt");
    });
    EXPECT_NE(text.find("profile.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("DEVICE_CLASS names the device class DEVICE_CLASS:B"), std::string::npos) << text;
    EXPECT_NE(text.find("ZARN_BACKUP names the device class DEVICE_CLASS:C"), std::string::npos) << text;
    // A class whose section exists must not appear in the message.
    EXPECT_EQ(text.find("DEVICE_CLASS:A"), std::string::npos) << text;
    EXPECT_EQ(errorOf([&] { client.checkDeviceSectionsExist({}, "p"); }), 8601);
}

TEST_F(DeviceClassTest, KeysOfNames)
{
    EXPECT_EQ(str(Client::makeDeviceClassKey("DISK1")), "DEVICE_CLASS:DISK1");
    // The prefix is recognised in any case, and such a name is returned as given. The upper-case
    // results of the other tests therefore do not come from this method.
    EXPECT_EQ(str(Client::makeDeviceClassKey("device_class:DISK1")), "device_class:DISK1");
}

}  // namespace
