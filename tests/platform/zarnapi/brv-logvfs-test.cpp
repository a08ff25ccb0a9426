// The catalogue's log: a commit that syncs it writes its frames in one call
// (or a few, for a large one), one that does not writes them as it goes,
// and in every case another connection reads what was committed at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-file.h"
#include "tests/platform/zarnapi/log-write-counter-test-support.h"

namespace {

enum class Commit { Durable, Light, RootWithoutSyncs };

struct LogWriteCase {
    const char* name;
    Commit commit;
    size_t objects;
    // Writes of its frames: 0 for one a frame's header and one its page,
    // else at most one a piece of this many KiB on average.
    int64_t kibAWrite;
};

void PrintTo(const LogWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogFrames : public ::testing::TestWithParam<LogWriteCase> {
protected:
    void SetUp() override
    {
        mDir = (std::filesystem::temp_directory_path() / ("brv-logvfs-test-" + BRV_File::randomToken())).string();
        ASSERT_TRUE(BRV_File::makeDirectory(mDir));
        mPath = mDir + "/catalog.db";
        BRV_Catalogue::create(mPath, 1000);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    static std::vector<BRV_Catalogue::ObjectRow> rows(uint64_t first, size_t count)
    {
        std::vector<BRV_Catalogue::ObjectRow> out(count);
        for (size_t i = 0; i < count; ++i) {
            BRV_Catalogue::ObjectRow& r = out[i];
            r.id = first + i;
            r.node = "ALPHA";
            r.fs = "FS";
            r.hl = "\\HL";
            r.ll = "\\file" + std::to_string(r.id);
            r.descr = "BID0001 FULL";
            r.mc = "DEFAULT";
            r.size = 4096;
        }
        return out;
    }

    // Objects of node ALPHA, read by a plain connection of its own.
    int64_t countSeenByAnother()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM obj WHERE node = 'ALPHA'", -1, &st, nullptr), SQLITE_OK);
        int64_t n = -1;
        if (sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    std::string mDir;
    std::string mPath;
};

TEST_P(LogFrames, AreWrittenInOneCallWhenTheCommitSyncs)
{
    const LogWriteCase& c = GetParam();
    BRV_Catalogue catalogue(mPath, c.commit != Commit::RootWithoutSyncs);
    std::vector<uint64_t> removed;
    // The log's header is written and synced with the first commit.
    ASSERT_EQ(catalogue.commitObjects(rows(1, 1), {}, "ALPHA", 0, removed), BRV_RC_OK);
    zarntest::LogWriteCounter counter;
    switch (c.commit) {
    case Commit::Durable:
    case Commit::RootWithoutSyncs:
        ASSERT_EQ(catalogue.commitObjects(rows(100, c.objects), {}, "ALPHA", 0, removed), BRV_RC_OK);
        break;
    case Commit::Light:
        // Light: the ids handed out are recorded without a sync.
        catalogue.reserveIdsLightly("token", c.objects);
        break;
    }
    const int64_t writes = counter.writes();
    // A frame is a header of 24 bytes and a page.
    const int64_t frames = counter.bytes() / (24 + 4096);
    ASSERT_GT(frames, 0);
    if (c.kibAWrite > 0)
        EXPECT_LE(writes, (counter.bytes() + (c.kibAWrite << 10) - 1) / (c.kibAWrite << 10)) << frames << " frames";
    else
        EXPECT_EQ(writes, 2 * frames);
    EXPECT_EQ(countSeenByAnother(), c.commit == Commit::Light ? 1 : 1 + static_cast<int64_t>(c.objects));
}

INSTANTIATE_TEST_SUITE_P(Commits, LogFrames,
                         // One object's commit is about a dozen frames: one write.
                         ::testing::Values(LogWriteCase{"OneObjectSynced", Commit::Durable, 1, 64},
                                           LogWriteCase{"ThousandObjectsSynced", Commit::Durable, 1000, 32},
                                           LogWriteCase{"IdsRecordedWithoutASync", Commit::Light, 64, 0},
                                           LogWriteCase{"OnARootWithoutSyncs", Commit::RootWithoutSyncs, 1, 0}),
                         [](const ::testing::TestParamInfo<LogWriteCase>& info) {
                             return std::string(info.param.name);
                         });

// A log write that fails fails its commit: no one sees its object, and the
// connection's next commit is whole.
TEST_F(LogFrames, AFailedWriteFailsItsCommitAndNotTheNext)
{
    BRV_Catalogue catalogue(mPath, true);
    std::vector<uint64_t> removed;
    ASSERT_EQ(catalogue.commitObjects(rows(1, 1), {}, "ALPHA", 0, removed), BRV_RC_OK);
    {
        zarntest::LogWriteCounter failing(true);
        EXPECT_THROW(catalogue.commitObjects(rows(100, 3), {}, "ALPHA", 0, removed), BRV_Error);
    }
    EXPECT_EQ(countSeenByAnother(), 1);
    ASSERT_EQ(catalogue.commitObjects(rows(200, 2), {}, "ALPHA", 0, removed), BRV_RC_OK);
    EXPECT_EQ(countSeenByAnother(), 3);
    BRV_Catalogue::ObjectRow row;
    EXPECT_FALSE(catalogue.findObject("ALPHA", 100, row));
    EXPECT_TRUE(catalogue.findObject("ALPHA", 201, row));
}

}  // namespace
