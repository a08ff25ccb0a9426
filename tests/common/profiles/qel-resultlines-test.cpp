// The result lines are read byte for byte by the SAP tools: every form, with
// its blanks, tabs, quotes and line ends.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-resultlines.h"
#include "tests/common/profiles/profile-test-support.h"

namespace {

using L = QEL_ResultLines;

// Compares the text of finished result lines with literals, byte for byte. A table row carries a
// name, a line that is already built and the text it must equal; the parameterised test turns each
// row into a test of its own, named after the row. The builder calls stand in the table itself, so
// they run while the parameters are generated, and the test body only compares.
struct LineCase {
    const char* name;
    QEL_CString line;
    const char* expected;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResultLineForms : public ::testing::TestWithParam<LineCase> {};

TEST_P(ResultLineForms, AreExact)
{
    // The left side is a std::string, so contents are compared and not the pointer in expected.
    EXPECT_EQ(proftest::str(GetParam().line), GetParam().expected);
}

const QEL_CString bid("TSTBCK1234567890");

// Rows that look alike differ in a leading line end, a second blank or the quoting, so one builder
// cannot replace another. savedHana() puts a backslash before the inner quote of pi"pe, while
// errorHanaDelete() leaves f"x as it is. A level of -1 leaves the level out, but 0 counts as a
// level and gives level0. Row names must be unique and hold only letters, digits or underscores,
// since the last argument makes test names of them.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultLineForms,
    ::testing::Values(
        LineCase{"SoftwareId", L::softwareId(),
                 "#SOFTWAREID \"trevle 1.05\" \"Orvane Brisquel - Korvane HANA(R) 8.1.9.1\"\n"},
        LineCase{"Saved", L::saved(bid, "/data/a b"), "\n#SAVED TSTBCK1234567890 /data/a b\n"},
        LineCase{"SavedHanaQuotesAndCounts", L::savedHana(bid, "pi\"pe", 4096),
                 "\n#SAVED TSTBCK1234567890 \"pi\\\"pe\" 4096\n"},
        LineCase{"Error", L::error("/data/x"), "\n#ERROR /data/x\n"},
        LineCase{"ErrorOfIncrementalRestore", L::errorWithoutBlankLine("df1"), "#ERROR df1\n"},
        LineCase{"ErrorHanaDeleteHasTwoBlanks", L::errorHanaDelete(bid, "f\"x"),
                 "#ERROR  \"TSTBCK1234567890\" \"f\"x\"\n"},
        LineCase{"Restored", L::restored(bid, "/data/x", false), "\n#RESTORED TSTBCK1234567890 /data/x\n"},
        LineCase{"RestoredHana", L::restored(bid, "a\"b", true), "\n#RESTORED TSTBCK1234567890 \"a\\\"b\"\n"},
        LineCase{"RestoredIncremental", L::restoredIncremental("TAG1", "df1"), "#RESTORED TAG1 df1\n"},
        LineCase{"NotFound", L::notFound("/data/y"), "#NOTFOUND /data/y\n"},
        LineCase{"NotFoundOfTheDaemonsRestore", L::notFoundWithBlankLine("/data/y"), "\n#NOTFOUND /data/y\n"},
        LineCase{"NotFoundHana", L::notFoundHana(bid, "f"), "#NOTFOUND TSTBCK1234567890 \"f\"\n"},
        LineCase{"NotFoundHanaQuotesAQuote", L::notFoundHana(bid, "a\"b"), "#NOTFOUND TSTBCK1234567890 \"a\\\"b\"\n"},
        LineCase{"NotFoundDelete", L::notFoundDelete(bid), "#NOTFOUND TSTBCK1234567890\n"},
        LineCase{"NotFoundDeleteHanaHasTwoBlanks", L::notFoundDeleteHana(bid, "f"),
                 "#NOTFOUND  \"TSTBCK1234567890\" \"f\"\n"},
        LineCase{"Backup", L::backup(bid), "#BACKUP TSTBCK1234567890\n"},
        LineCase{"BackupFile", L::backupFile(bid, "/d/f", false), "#BACKUP TSTBCK1234567890 /d/f\n"},
        LineCase{"BackupFileHana", L::backupFile(bid, "/d/f", true), "#BACKUP TSTBCK1234567890 \"/d/f\"\n"},
        LineCase{"BackupFileHanaQuotesAQuote", L::backupFile(bid, "a\"b", true),
                 "#BACKUP TSTBCK1234567890 \"a\\\"b\"\n"},
        LineCase{"GenerationWithoutLevel", L::backupGeneration(bid, 3, -1), "#BACKUP TSTBCK1234567890 3\n"},
        LineCase{"GenerationWithLevel", L::backupGeneration(bid, 3, 0), "#BACKUP TSTBCK1234567890 3 level0\n"},
        LineCase{"GenerationWithHigherLevel", L::backupGeneration(bid, 12, 2), "#BACKUP TSTBCK1234567890 12 level2\n"},
        LineCase{"DetailHasATab", L::backupDetail(bid, "/d/f", "unlimited"),
                 "#BACKUP TSTBCK1234567890 /d/f\tunlimited\n"},
        LineCase{"Deleted", L::deleted(bid, "f"), "#DELETED \"TSTBCK1234567890\" \"f\"\n"},
        LineCase{"NotDeleted", L::notDeleted(bid, "f"), "#NOTDELETED \"TSTBCK1234567890\" \"f\"\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
