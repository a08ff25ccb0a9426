// The incremental level by weekday and time: splitting one line into its
// parts, choosing the line that applies, and reporting lines that overlap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profiles/qel-incrementallevelparam.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::str;
using snaptest::at;
using snaptest::errorOf;

// Tests how an incremental level is picked from profile lines that may be limited to weekdays and
// hours. Text is parsed into a profile, one occurrence is split into level, days and times, and
// getLevel looks for the single line that fits a given moment. No fitting line and more than one
// are both errors, while a parameter that is not set gives level 0. checkAmbiguity looks for
// overlapping lines without needing a moment. The fixture supplies the parser and the log in which
// warnings are counted.
class IncrementalLevelTest : public snaptest::SnapshotProfileTest {};

TEST_F(IncrementalLevelTest, SplitsOneLineIntoItsParts)
{
    QEL_Profile profile;
    parseText(profile, "INCREMENTAL_LEVEL 1 use_at sat sun FROM 00:00 TO 12:00\n");
    // Index 0 selects the first occurrence of the parameter in the profile.
    QEL_IncrementalLevelParam parameter("INCREMENTAL_LEVEL",
                                        profile.getOccurrenceValues("INCREMENTAL_LEVEL", false, 0));
    EXPECT_EQ(snaptest::strs(parameter.getValueList("INCREMENTAL_LEVEL", true)), std::vector<std::string>{"1"});
    // Days are numbered from Sunday as 0, as in std::tm, and keep the order of the line, so "sat
    // sun" gives 6 and then 0. Keywords and day names are accepted in lower case too.
    EXPECT_EQ(parameter.getUseAtDays(), (std::vector<int32_t>{6, 0}));
    EXPECT_EQ(str(parameter.getSingleProperty("FROM", true)), "00:00");
    EXPECT_EQ(str(parameter.getSingleProperty("TO", true)), "12:00");
    EXPECT_EQ(parameter.getLevelValue(), 1);
}

TEST_F(IncrementalLevelTest, StopsAtTheNextOccurrence)
{
    QEL_Profile profile;
    parseText(profile, "INCREMENTAL_LEVEL 0 USE_AT SUN\nINCREMENTAL_LEVEL 1 USE_AT MON\n");
    QEL_IncrementalLevelParam first("INCREMENTAL_LEVEL", profile.getOccurrenceValues("INCREMENTAL_LEVEL", false, 0));
    // If the values ran on into the second line, Monday (1) would turn up here as well.
    EXPECT_EQ(first.getUseAtDays(), std::vector<int32_t>{0});
    EXPECT_EQ(first.getLevelValue(), 0);
}

struct LevelCase {
    const char* name;
    std::string text;
    std::tm time;
    // The message number getLevel must fail with, or 0 when it must succeed; the level is compared
    // only in that case.
    int32_t error;
    int64_t level;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class IncrementalLevelAtTest : public IncrementalLevelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(IncrementalLevelAtTest, ChoosesTheLineThatApplies)
{
    const LevelCase& c = GetParam();
    QEL_Profile profile;
    parseText(profile, c.text);
    // No row expects -1, so a level that was not assigned cannot pass for a result.
    int64_t level = -1;
    EXPECT_EQ(errorOf([&] { level = QEL_IncrementalLevelParam::getLevel(profile, "INCREMENTAL_LEVEL", c.time); }),
              c.error);
    if (c.error == 0) {
        EXPECT_EQ(level, c.level);
    }
}

// Covers each weekday exactly once. Any further line without conditions therefore overlaps one of
// these two at every moment.
const char* const kWeek = "INCREMENTAL_LEVEL 0 USE_AT SUN\nINCREMENTAL_LEVEL 1 USE_AT MON TUE WED THU FRI SAT\n";

// TwoApply fails on Wednesday although both fitting lines say level 1: what counts is the number
// of lines, not whether their levels differ. In HoursSplitTheDay noon belongs only to the second
// line, so TO excludes its minute and FROM includes it; otherwise 12:00 would be ambiguous. In
// HoursOnDistinctDays 12:30 falls into the gap between 12:00 and 13:00, which gives 7540. A line
// without a number before USE_AT counts as level 0, but the word "full" in that place is an error.
INSTANTIATE_TEST_SUITE_P(
    Moments, IncrementalLevelAtTest,
    ::testing::Values(
        LevelCase{"NotSetIsLevelZero", "OTHER 1\n", at(1, 9, 0), 0, 0}, LevelCase{"Sunday", kWeek, at(0, 9, 0), 0, 0},
        LevelCase{"Monday", kWeek, at(1, 9, 0), 0, 1}, LevelCase{"Saturday", kWeek, at(6, 23, 59), 0, 1},
        LevelCase{"NoLineApplies", "INCREMENTAL_LEVEL 0 USE_AT SUN\n", at(1, 9, 0), 7540, 0},
        LevelCase{"TwoApply", std::string(kWeek) + "INCREMENTAL_LEVEL 1\n", at(3, 9, 0), 8583, 0},
        LevelCase{"TwoApplyOnSunday", std::string(kWeek) + "INCREMENTAL_LEVEL 1\n", at(0, 9, 0), 8583, 0},
        LevelCase{"ClampedToOne", "INCREMENTAL_LEVEL 5\n", at(2, 9, 0), 0, 1},
        LevelCase{"NoLevelValueIsZero", "INCREMENTAL_LEVEL USE_AT MON\n", at(1, 9, 0), 0, 0},
        LevelCase{"HoursSplitTheDay", "INCREMENTAL_LEVEL 0 FROM 00:00 TO 12:00\nINCREMENTAL_LEVEL 1 FROM 12:00\n",
                  at(4, 12, 0), 0, 1},
        LevelCase{"HoursOnDistinctDays",
                  "INCREMENTAL_LEVEL 0 USE_AT SAT FROM 00:00 TO 12:00\nINCREMENTAL_LEVEL 1 USE_AT SAT FROM 13:00\n",
                  at(6, 12, 30), 7540, 0},
        LevelCase{"BadTime", "INCREMENTAL_LEVEL 1 FROM 8\n", at(1, 9, 0), 8398, 0},
        LevelCase{"BadDay", "INCREMENTAL_LEVEL 1 USE_AT MONDAY\n", at(1, 9, 0), 8368, 0},
        LevelCase{"NoLevelNumber", "INCREMENTAL_LEVEL full\n", at(1, 9, 0), 8368, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IncrementalLevelTest, LevelAboveOneWarns)
{
    QEL_Profile profile;
    parseText(profile, "INCREMENTAL_LEVEL 5\n");
    EXPECT_EQ(QEL_IncrementalLevelParam::getLevel(profile, "INCREMENTAL_LEVEL", at(1, 0, 0)), 1);
    // A level of 5 is lowered to 1 without failing, so the one warning is the only sign of it.
    ASSERT_EQ(mpLog->mWarnings.size(), 1u);
    EXPECT_NE(mpLog->mWarnings[0].find("VQM1003W"), std::string::npos) << mpLog->mWarnings[0];
}

TEST_F(IncrementalLevelTest, AmbiguityListsEveryOverlappingPair)
{
    QEL_Profile profile;
    // The unconditional third line meets the first on Sunday and the second on the other six days.
    // The first two share no day, so two pairs remain.
    parseText(profile, std::string(kWeek) + "INCREMENTAL_LEVEL 1\n");
    const std::string text =
        snaptest::errorTextOf([&] { QEL_IncrementalLevelParam::checkAmbiguity(profile, "INCREMENTAL_LEVEL"); });
    // A pair is printed as two indented lines that start with the level, without the parameter
    // name; that is looked for separately below.
    EXPECT_NE(text.find("   0 USE_AT SUN\n   1"), std::string::npos) << text;
    EXPECT_NE(text.find("   1 USE_AT MON TUE WED THU FRI SAT\n   1"), std::string::npos) << text;
    EXPECT_NE(text.find("INCREMENTAL_LEVEL"), std::string::npos) << text;
}

TEST_F(IncrementalLevelTest, AmbiguityOfDistinctLinesIsNone)
{
    QEL_Profile profile;
    parseText(profile, kWeek);
    EXPECT_EQ(errorOf([&] { QEL_IncrementalLevelParam::checkAmbiguity(profile, "INCREMENTAL_LEVEL"); }), 0);
    QEL_Profile single;
    // A single line has no partner to overlap with, even though it applies at every moment.
    parseText(single, "INCREMENTAL_LEVEL 1\n");
    EXPECT_EQ(errorOf([&] { QEL_IncrementalLevelParam::checkAmbiguity(single, "INCREMENTAL_LEVEL"); }), 0);
}

TEST_F(IncrementalLevelTest, BackupInterfaceProfileReadsItsLevel)
{
    QEL_TrevleProfile profile(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    parseText(profile, kWeek);
    EXPECT_EQ(profile.getIncrementalLevel(at(0, 1, 0)), 0);
    // Day 5 is Friday, which only the second line of kWeek names.
    EXPECT_EQ(profile.getIncrementalLevel(at(5, 1, 0)), 1);
    QEL_TrevleProfile without(QEL_TrevleProfile::FILE_MODE, QEL_CString());
    // Without any such line the profile answers 0, just as getLevel does.
    EXPECT_EQ(without.getIncrementalLevel(at(5, 1, 0)), 0);
}

TEST_F(IncrementalLevelTest, AssignmentIsRefused)
{
    QEL_Profile profile;
    parseText(profile, "INCREMENTAL_LEVEL 1\n");
    // Both objects come from the same line, so the refusal cannot depend on a difference in
    // content.
    QEL_IncrementalLevelParam a("INCREMENTAL_LEVEL", profile.getOccurrenceValues("INCREMENTAL_LEVEL", false, 0));
    QEL_IncrementalLevelParam b("INCREMENTAL_LEVEL", profile.getOccurrenceValues("INCREMENTAL_LEVEL", false, 0));
    EXPECT_THROW(a = b, QEL_IllegalAccessException);
}

}  // namespace
