// The Oracle name helpers and the string helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/base/catalogue-test-support.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "common/dbcontrol/dbcontrol-test-support.h"
#include "common/dbcontrol/qel-oracleutilfunctions.h"
#include "common/dbcontrol/qel-stringutilfunctions.h"

namespace {

using U = QEL_OracleUtilFunctions;
using dbtest::str;

// Checks the Oracle name helpers and the string helpers through tables of cases, with single tests
// for exceptions, assignment, and splitting and joining. A row holds a name and an expected
// result, plus either a callable that makes the whole call or the plain arguments for it. The
// parameterized test runs the row and compares; the row's name becomes the test's name and its
// text in failure output.
struct TextCase {
    const char* name;
    // A callable lets one table mix helpers with different parameters. It runs in the test body,
    // after SetUp has opened the catalogue, and not while the table is built.
    std::function<QEL_CString()> call;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class OracleNames : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_P(OracleNames, GiveTheExpectedText)
{
    EXPECT_EQ(str(GetParam().call()), GetParam().expected);
}

// Cloning a disk group name cuts it at the bracket and appends the suffix, but a blank before the
// bracket stays: "DATA (1)" gives "DATA _C1". The SID is replaced at its first occurrence, even
// inside a longer name such as C11X, while one that ends the text stays. An instance SID loses the
// characters _, $ and # and is cut to eight before the number is added: type 1 puts an underscore
// before the number, type 0 does not, and 0x10000 adds no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, OracleNames,
    ::testing::Values(
        TextCase{"InitOraPath", [] { return U::getInitOraPath("/oracle", "ORCL"); }, "/oracle/dbs/initORCL.ora"},
        TextCase{"PfileFromSpfile", [] { return U::getPfileFromSpfileName("ORCL"); }, "initORCL.ora_fromSPfile"},
        TextCase{"DiskGroupOfPath", [] { return U::getDiskGroupName("+DATA/ORCL/system01.dbf"); }, "DATA"},
        TextCase{"DiskGroupWithoutSlash", [] { return U::getDiskGroupName("  +FRA"); }, "FRA"},
        TextCase{"CloneNameBlankBeforeBracket", [] { return U::cloneDiskGroupName("DATA (1)", "C1"); }, "DATA _C1"},
        TextCase{"CloneNameBracket", [] { return U::cloneDiskGroupName("DATA(1)  ", "C1"); }, "DATA_C1"},
        TextCase{"CloneAsmPathSplitsAtSlash", [] { return U::cloneAsmPath("C1", "+DATA/ORCL/x"); }, "+DATA_C1/ORCL/x"},
        TextCase{"CloneAsmPathInQuotes", [] { return U::cloneAsmPath("C1", "'+DATA'"); }, "'+DATA_C1'"},
        TextCase{"CloneAsmPathWhole", [] { return U::cloneAsmPath("C1", "+DATA"); }, "+DATA_C1"},
        TextCase{"CloneNonAsmPath", [] { return U::cloneAsmPath("C1", "/u01/x"); }, "/u01/x"},
        TextCase{"SidReplaced", [] { return U::replaceSidInDirectory("C11", "C12", "/oracle/C11/data"); },
                 "/oracle/C12/data"},
        TextCase{"SidAtEndStays", [] { return U::replaceSidInDirectory("C11", "C12", "/oracle/C11"); }, "/oracle/C11"},
        TextCase{"FirstOccurrenceReplaced", [] { return U::replaceSidInDirectory("C11", "C12", "/C11X/C11/"); },
                 "/C12X/C11/"},
        TextCase{"SidBeforeQuote", [] { return U::replaceSidInDirectory("C11", "C12", "'/a/C11'"); }, "'/a/C12'"},
        TextCase{"InstanceSidType1", [] { return U::buildInstanceSid("ORCL_TEST", 1, 2); }, "ORCLTEST_2"},
        TextCase{"InstanceSidType0", [] { return U::buildInstanceSid("ORCL_TEST", 0, 2); }, "ORCLTEST2"},
        TextCase{"InstanceSidCutAndNoNumber", [] { return U::buildInstanceSid("A$B#CDEFGHIJ", 1, 0x10000); },
                 "ABCDEFGH"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct TestCase {
    const char* name;
    std::function<bool()> call;
    bool expected;
};

void PrintTo(const TestCase& c, std::ostream* out)
{
    *out << c.name;
}

class OracleTests : public ::testing::TestWithParam<TestCase> {};

TEST_P(OracleTests, Answer)
{
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// The plus must be the first character after leading blanks or tabs, so "DATA+" is no ASM path.
// The variant without blanks also accepts an opening quote, but needs the plus as well: "/u01/x"
// has no blank and still gives false. The two length cases sit on either side of the limit: 30
// characters are allowed, 31 are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OracleTests,
    ::testing::Values(TestCase{"AsmPath", [] { return U::isAsmPath("+DATA/x"); }, true},
                      TestCase{"AsmPathLeadingBlanks", [] { return U::isAsmPath("  \t+DATA/x"); }, true},
                      TestCase{"PlusInside", [] { return U::isAsmPath("DATA+"); }, false},
                      TestCase{"QuotedWithoutBlank", [] { return U::isAsmPathWithoutBlank("'+DATA/x'"); }, true},
                      TestCase{"GroupWithBlank", [] { return U::isAsmPathWithoutBlank("'+MY DG/x'"); }, false},
                      TestCase{"NoPlus", [] { return U::isAsmPathWithoutBlank("/u01/x"); }, false},
                      TestCase{"PfileFromSpfile", [] { return U::isPfileFromSpfile("initX.ora_fromSPfile"); }, true},
                      TestCase{"PfileCaseMatters", [] { return U::isPfileFromSpfile("initX.ORA_FROMSPFILE"); }, false},
                      TestCase{"GroupLength30",
                               [] { return U::isDiskGroupNameLengthValid(QEL_CString(std::string(30, 'D').c_str())); },
                               true},
                      TestCase{"GroupLength31",
                               [] { return U::isDiskGroupNameLengthValid(QEL_CString(std::string(31, 'D').c_str())); },
                               false}),
    [](const ::testing::TestParamInfo<TestCase>& info) { return std::string(info.param.name); });

TEST(OracleNamesErrors, DiskGroupOfANonAsmPathIsAnIllegalState)
{
    cattest::openCatalogue();
    try {
        U::getDiskGroupName("/u01/x");
        // Reached when the call returns normally. FAIL records the failure and leaves the test
        // without throwing, so the handler below is not entered.
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_EQ(e.getMessage().getNumber(), 9211);
        EXPECT_NE(str(e.getMessage()).find("Path does not start with +"), std::string::npos);
    }
}

TEST(OracleNamesErrors, AssignmentOfTwoObjectsIsRefused)
{
    cattest::openCatalogue();
    QEL_OracleUtilFunctions a;
    QEL_OracleUtilFunctions b;
    // Assigning an object to itself is accepted; the exception is for two distinct objects.
    EXPECT_NO_THROW(a = a);
    EXPECT_THROW(a = b, QEL_Exception);
    QEL_StringUtilFunctions c;
    QEL_StringUtilFunctions d;
    EXPECT_THROW(c = d, QEL_Exception);
}

std::vector<std::string> items(const QEL_List<QEL_CString>& list)
{
    std::vector<std::string> result;
    QEL_UnsafeCollectionIterator<QEL_CString> it(list, true);
    // next() has to come before the first current(); on an empty list it ends the loop at once and
    // the result is empty.
    while (it.next()) {
        result.push_back(str(it.current()));
    }
    return result;
}

TEST(StringUtil, SplitSkipsEmptyTokensAndJoinPutsSeparatorsBetween)
{
    QEL_List<QEL_CString> list;
    QEL_StringUtilFunctions::split("a,,b", ",", list);
    // split appends, so this call adds to the a and b already in the list. The separators at both
    // ends produce no empty tokens, and the blank in "c " is kept.
    QEL_StringUtilFunctions::split(",c ,", ",", list);
    EXPECT_EQ(items(list), (std::vector<std::string>{"a", "b", "c "}));
    EXPECT_EQ(str(QEL_StringUtilFunctions::join(list, "|")), "a|b|c ");
    EXPECT_EQ(str(QEL_StringUtilFunctions::join(QEL_List<QEL_CString>(), "|")), "");
}

struct CountCase {
    const char* name;
    const char* text;
    const char* pattern;
    uint32_t count;
};

void PrintTo(const CountCase& c, std::ostream* out)
{
    *out << c.name;
}

class CountOccurrences : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountOccurrences, CountsInAnyCaseWithOverlaps)
{
    EXPECT_EQ(QEL_StringUtilFunctions::countOccurrences(GetParam().text, GetParam().pattern), GetParam().count);
}

// The search moves on by one character after a match, not by the pattern's length: "xx" is found
// in "xxx" at positions 0 and 1, which makes 2. An empty pattern counts as 0, not as a match at
// every position.
INSTANTIATE_TEST_SUITE_P(Cases, CountOccurrences,
                         ::testing::Values(CountCase{"AnyCase", "#pipe #PIPE", "PIPE", 2},
                                           CountCase{"PipeLines", "#PIPE /a\n#PIPE /b\n#PIPE /c\n", "#PIPE", 3},
                                           CountCase{"Overlapping", "xxx", "xx", 2}, CountCase{"None", "abc", "d", 0},
                                           CountCase{"EmptyPattern", "abc", "", 0}, CountCase{"EmptyText", "", "a", 0}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
