// Test flags: the table, the list parser and the flags' effects on each
// other, and the instrumentation categories.
#include "clientlib/ut/trtestflags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "clientlib/ut/trinstrument.h"

namespace {
// The flags belong to the process, not to a test. Clearing them after each test keeps what one
// list switched on from changing the outcome of the next; the tests set flags through a list and
// then query them by name.
class TestFlagTest : public ::testing::Test {
protected:
    void TearDown() override { trClearTestFlags(); }
};

TEST_F(TestFlagTest, TableHoldsEveryNameOnceAndPrintsThemAll)
{
    std::set<std::string> names;
    int rows = 0;
    // The table ends at a row with an empty name. Because a set drops duplicates, its size equals
    // the number of rows only if every name is different.
    for (trTestFlagRow* pRow = trTestFlagTable(); pRow->name[0] != 0; ++pRow, ++rows)
        names.insert(pRow->name);
    EXPECT_EQ(TR_TEST_FLAG_COUNT, rows);
    EXPECT_EQ(static_cast<size_t>(TR_TEST_FLAG_COUNT), names.size());
    for (const char* name : {"ANSINLSREPOS", "OEMNLSREPOS", "OEMDISPLAY", "OEMLOGMSGS", "ANSIINPUT", "CLCTIMESTAMP",
                             "DISABLEDIAGLOGMSGS", "DISABLECONSISTENTRC", "INSTRUMENT", "AUDITLOGRC",
                             "IGNOREPRESCHEDULECMD", "IGNOREPOSTSCHEDULECMD", "SHOWALLCONSISTENTRC"})
        EXPECT_EQ(1u, names.count(name)) << name;
    testing::internal::CaptureStdout();
    trPrintTestTable();
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0u, printed.find("Test Class Table:\n"));
    size_t listed = 0;
    // Walks the printed names: each ends at a comma, followed by one more character to skip, or at
    // a newline. In "A, B\n" the first name ends at 1 and the next starts at 3.
    for (size_t at = printed.find('\n') + 1; at < printed.size();) {
        size_t end = printed.find_first_of(",\n", at);
        std::string name = printed.substr(at, end - at);
        // Each name found is taken out, so one printed twice or not in the table fails here, and a
        // set that is empty at the end shows that none was left out.
        EXPECT_EQ(1u, names.erase(name)) << name;
        ++listed;
        at = end + (printed[end] == ',' ? 2 : 1);
    }
    EXPECT_EQ(static_cast<size_t>(TR_TEST_FLAG_COUNT), listed);
    EXPECT_TRUE(names.empty());
}

// One list and the state of a single flag afterwards. The return code and the flag are checked
// separately, because a list that fails can still have set flags.
struct ListCase {
    const char* list;
    int32_t rc;
    const char* flag;  // checked afterwards
    int32_t on;
    int32_t value;
    const char* text;  // null: no text
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.list);
}

class TestFlagListTest : public TestFlagTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TestFlagListTest, SetsNamesWithTheirValues)
{
    const ListCase& c = GetParam();
    // The flag is looked up only after the list was parsed, and also when parsing failed.
    EXPECT_EQ(c.rc, trSetTestFlags(c.list));
    trTestFlag* pFlag = trGetTestFlag(c.flag);
    ASSERT_NE(nullptr, pFlag);
    EXPECT_EQ(c.on, pFlag->on);
    EXPECT_EQ(c.value, pFlag->value);
    if (c.text == nullptr)
        EXPECT_EQ(nullptr, pFlag->text);
    else
        EXPECT_STREQ(c.text, pFlag->text);
}

// Flags named before the faulty entry stay set: "OEMDISPLAY NOSUCHFLAG" returns -1 with OEMDISPLAY
// on. A flag whose own value is bad stays off, as with OEMDISPLAY:abc. INSTRUMENT:5 leaves the
// flag's value at 0, since the number goes into the instrumentation mask.
INSTANTIATE_TEST_SUITE_P(Lists, TestFlagListTest,
                         ::testing::Values(ListCase{"oemdisplay", 0, "OEMDISPLAY", 1, 0, nullptr},
                                           ListCase{"AUDITLOGRC:7", 0, "AUDITLOGRC", 1, 7, nullptr},
                                           ListCase{"ANSINLSREPOS:'my text'", 0, "ANSINLSREPOS", 1, 0, "my text"},
                                           ListCase{"ANSINLSREPOS:\"a b\" OEMDISPLAY", 0, "ANSINLSREPOS", 1, 0, "a b"},
                                           ListCase{"INSTRUMENT:5", 0, "INSTRUMENT", 1, 0, nullptr},
                                           ListCase{"OEMDISPLAY AUDITLOGRC:12x", -1, "OEMDISPLAY", 1, 0, nullptr},
                                           ListCase{"OEMDISPLAY NOSUCHFLAG", -1, "OEMDISPLAY", 1, 0, nullptr},
                                           ListCase{"OEMDISPLAY:abc", -1, "OEMDISPLAY", 0, 0, nullptr},
                                           ListCase{"ANSIINPUT:'unclosed", -1, "ANSIINPUT", 0, 0, nullptr},
                                           ListCase{"ALL", 0, "RESERVEDTF722", 1, 0, nullptr}));

TEST_F(TestFlagTest, InstrumentValueNamesItsCategories)
{
    ASSERT_EQ(0, trSetTestFlags("INSTRUMENT:5"));
    // 5 is 1 + 4, so the first and third categories are on, and their names come out separated by
    // a blank.
    EXPECT_EQ(5u, trInstrumentMask());
    char names[100];
    trInstrumentShortNames(trInstrumentMask(), names, sizeof names);
    EXPECT_STREQ("DETAIL DBOPS", names);
    // Eight characters and the null: "DETAIL " takes seven, which leaves one letter for the second
    // name.
    char cut[9];
    trInstrumentShortNames(7, cut, sizeof cut);
    EXPECT_STREQ("DETAIL A", cut);  // the last name is cut to fit
}

TEST_F(TestFlagTest, ConsistentReturnCodesOffSetsTheScheduleFlags)
{
    // This flag is switched on first, so that finding it off later proves the second list cleared
    // it.
    ASSERT_EQ(0, trSetTestFlags("SHOWALLCONSISTENTRC"));
    ASSERT_EQ(0, trSetTestFlags("DISABLECONSISTENTRC"));
    EXPECT_EQ(1, trTestFlagOn("IGNOREPRESCHEDULECMD"));
    EXPECT_EQ(1, trTestFlagOn("IGNOREPOSTSCHEDULECMD"));
    EXPECT_EQ(0, trTestFlagOn("SHOWALLCONSISTENTRC"));
}

TEST_F(TestFlagTest, OtherTablesAreParsedWithoutTheProcessEffects)
{
    // A table of its own, ended by an empty name like the built-in one. Its DISABLECONSISTENTRC
    // row only sets `one`; the schedule flags of the process must stay off.
    trTestFlag one{0, 0, nullptr};
    trTestFlag two{0, 0, nullptr};
    trTestFlagRow table[] = {{"DISABLECONSISTENTRC", &one}, {"OTHER", &two}, {"", nullptr}};
    EXPECT_EQ(0, trSetTestFlagsIn("disableconsistentrc other:3", table));
    EXPECT_EQ(1, one.on);
    EXPECT_EQ(3, two.value);
    EXPECT_EQ(0, trTestFlagOn("IGNOREPRESCHEDULECMD"));
}
}  // namespace
