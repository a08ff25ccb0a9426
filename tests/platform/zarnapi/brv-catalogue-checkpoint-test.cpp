// The catalogue's log is checkpointed into the database by the commit that
// finds it long enough: each checkpoint costs that commit syncs of its own,
// so a run of small commits (a backup of one file a stream) should meet
// one seldom, and still meet one before the log grows without a bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-file.h"
#include "tests/platform/zarnapi/log-write-counter-test-support.h"

namespace {

struct CheckpointCase {
    const char* name;
    int64_t frames;  // written to the log by the commits, at least
    int64_t checkpoints;
};

void PrintTo(const CheckpointCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogCheckpoints : public ::testing::TestWithParam<CheckpointCase> {
protected:
    void SetUp() override
    {
        mDir = (std::filesystem::temp_directory_path() / ("brv-checkpoint-test-" + BRV_File::randomToken())).string();
        ASSERT_TRUE(BRV_File::makeDirectory(mDir));
        mPath = mDir + "/catalog.db";
        BRV_Catalogue::create(mPath, 1000);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    std::string mDir;
    std::string mPath;
};

TEST_P(LogCheckpoints, ComeSeldomAndStillCome)
{
    const CheckpointCase& c = GetParam();
    BRV_Catalogue catalogue(mPath, true);
    std::vector<uint64_t> removed;
    zarntest::LogWriteCounter counter;
    uint64_t id = 100;
    // A frame is a header of 24 bytes and a page.
    while (counter.bytes() / (24 + 4096) < c.frames) {
        std::vector<BRV_Catalogue::ObjectRow> rows(50);
        for (BRV_Catalogue::ObjectRow& r : rows) {
            r.id = id++;
            r.node = "ALPHA";
            r.fs = "FS";
            r.hl = "\\HL";
            r.ll = "\\file" + std::to_string(r.id);
            r.mc = "DEFAULT";
        }
        ASSERT_EQ(catalogue.commitObjects(rows, {}, "ALPHA", 0, removed), BRV_RC_OK);
    }
    // Each checkpoint syncs the database once.
    EXPECT_EQ(counter.databaseSyncs(), c.checkpoints);
    EXPECT_EQ(catalogue.objectCount(), id - 100);
}

INSTANTIATE_TEST_SUITE_P(Commits, LogCheckpoints,
                         ::testing::Values(CheckpointCase{"ThreeThousandFrames", 3000, 0},
                                           CheckpointCase{"FiveThousandFrames", 5000, 1}),
                         [](const ::testing::TestParamInfo<CheckpointCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
