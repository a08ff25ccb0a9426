// What a durable root syncs for the objects a session stores: the catalogue
// once per commit, which also makes the bytes of small objects durable (the
// catalogue keeps them); each larger object's data file once; the catalogue
// once more before the first data file when no commit has made the session's
// first ids durable yet; and the data directory once for the data files
// created up to a commit. Data files are created for larger objects only,
// and, where they come at a steady distance in the session's ids, for the
// next few of them at once under one sync of the directory. The library
// writes its counts to its log when the session ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brvapi.h"
#include "tests/platform/zarnapi/zarnapi-fixture.h"

namespace {

struct SyncCase {
    const char* name;
    // Objects of each transaction, by their sizes in bytes.
    std::vector<std::vector<uint32_t>> transactions;
    bool fsync;
    uint64_t data;
    uint64_t directory;
    uint64_t catalogue;
    uint64_t created;  // data files the session created, for objects or ahead of them
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

// Streams of a backup that carry several files each: a container with
// their bytes, then each file's empty stub, in one transaction.
std::vector<std::vector<uint32_t>> streams(int count, int filesEach, uint32_t size)
{
    std::vector<uint32_t> stream(static_cast<size_t>(filesEach) + 1, 0);
    stream[0] = size;
    return std::vector<std::vector<uint32_t>>(static_cast<size_t>(count), stream);
}

// Files of a backup: a container with the bytes and its empty stub.
std::vector<std::vector<uint32_t>> files(int count, bool together, uint32_t size = 4096)
{
    std::vector<std::vector<uint32_t>> transactions;
    for (int i = 0; i < count; ++i) {
        if (together) {
            transactions.push_back({size, 0});
        } else {
            transactions.push_back({size});
            transactions.push_back({0});
        }
    }
    return transactions;
}

constexpr uint32_t kPiece = 64 * 1024;  // the most the catalogue keeps itself
constexpr uint32_t kLarge = ZarnapiTest::kWithDataFile;

class BrvSyncTest : public ZarnapiTest, public ::testing::WithParamInterface<SyncCase> {
protected:
    void sendObject(uint32_t h, const std::string& ll, uint32_t size)
    {
        brvObjName n = name("FS", "\\HL", ll);
        brvBindRec bind{};
        bind.stVersion = BRV_BIND_VERSION;
        ASSERT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
        brvArchSendRec send{};
        send.stVersion = BRV_ARCHSEND_VERSION;
        send.descr = "";
        brvObjAttr attr{};
        attr.stVersion = BRV_OBJATTR_VERSION;
        ASSERT_EQ(brvSendObj(h, BRV_SENDTYPE_ARCHIVE, &send, &n, &attr, nullptr), BRV_RC_OK);
        std::string data = bytes(size, size);
        if (size > 0) {
            brvDataBlk b = block(data.data(), size);
            ASSERT_EQ(brvSendData(h, &b), BRV_RC_OK);
            ASSERT_EQ(b.numBytes, size);
        }
        ASSERT_EQ(brvEndSendObj(h), BRV_RC_OK);
    }
};

TEST_P(BrvSyncTest, EachTransactionSyncsItsObjectsOnce)
{
    const SyncCase& c = GetParam();
    if (c.fsync) {
        changeConfig([](BRV_ServerConfig& config) { config.fsync = true; });
    }
    const uint32_t h = open();
    registerFs(h, "FS");
    int objects = 0;
    size_t withDataFile = 0;
    for (const std::vector<uint32_t>& transaction : c.transactions) {
        ASSERT_EQ(brvBeginTxn(h), BRV_RC_OK);
        for (uint32_t size : transaction) {
            // Appended, not "\\" + to_string(...): GCC 12's Release build
            // warns falsely about that operator+ (stringop-overflow).
            std::string lowLevel(1, '\\');
            lowLevel += std::to_string(objects++);
            sendObject(h, lowLevel, size);
            withDataFile += size > kPiece ? 1 : 0;
        }
        uint16_t reason = 0;
        ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    }
    EXPECT_EQ(query(h, "FS", "\\HL", "*").size(), static_cast<size_t>(objects));
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    const std::string expected = "session " + std::to_string(h) + " node ALPHA: syncs: data files " +
                                 std::to_string(c.data) + ", data directory " + std::to_string(c.directory) +
                                 ", catalogue " + std::to_string(c.catalogue) + "\n";
    EXPECT_NE(libraryLog().find(expected), std::string::npos) << expected << libraryLog();
    const std::string created = "session " + std::to_string(h) + " node ALPHA: data files created: ";
    const size_t at = libraryLog().find(created);
    EXPECT_EQ(at == std::string::npos
                  ? std::string("0")
                  : libraryLog().substr(at + created.size(), libraryLog().find('\n', at) - at - created.size()),
              std::to_string(c.created))
        << libraryLog();
    // Only objects with bytes beyond what the catalogue keeps have a data file.
    EXPECT_EQ(BRV_File::listDirectory(mRoot + "/data").size(), withDataFile);
    // Ids the session was handed and never used are no one's leftovers.
    EXPECT_TRUE(mAdmin->catalogue().pendingTokens().empty());
    EXPECT_TRUE(mAdmin->verify().ok());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrvSyncTest,
    ::testing::Values(SyncCase{"OneObjectWithBytes", {{4096}}, true, 0, 0, 1, 0},
                      SyncCase{"AnEmptyObjectSyncsNoDataFile", {{0}}, true, 0, 0, 1, 0},
                      SyncCase{"ContainerAndStubInOneTransaction", files(1, true), true, 0, 0, 1, 0},
                      SyncCase{"ContainerAndStubInTwoTransactions", files(1, false), true, 0, 0, 2, 0},
                      SyncCase{"TwoObjectsWithBytesInOneTransaction", {{4096, 100}}, true, 0, 0, 1, 0},
                      SyncCase{"AnObjectOfOnePieceIsKeptInTheCatalogue", {{kPiece}}, true, 0, 0, 1, 0},
                      SyncCase{"AnObjectOfOnePieceAndOneByteHasADataFile", {{kPiece + 1}}, true, 1, 1, 2, 1},
                      // 200 ids in four blocks, the later three come with commits.
                      SyncCase{"HundredFilesOneTransactionEach", files(100, true), true, 0, 0, 100, 0},
                      SyncCase{"HundredFilesTwoTransactionsEach", files(100, false), true, 0, 0, 200, 0},
                      SyncCase{"LargeContainerAndStubInOneTransaction", files(1, true, kLarge), true, 1, 1, 2, 1},
                      // The second file shows the distance: the next 30 files
                      // of the first block are made with it, then 32 at a time,
                      // the last 28 of them never used.
                      SyncCase{"HundredLargeFilesOneTransactionEach", files(100, true, kLarge), true, 100, 5, 101, 128},
                      // The first commit made the first block durable.
                      SyncCase{"ASmallObjectThenALargeOne", {{4096}, {kLarge}}, true, 1, 1, 2, 1},
                      // One container and 32 stubs: one data file, not one for each id.
                      SyncCase{"AStreamOfThirtyTwoFilesCreatesOneDataFile", streams(1, 32, kLarge), true, 1, 1, 2, 1},
                      // The first commit takes ids for eight more streams of
                      // 33; the second container shows the distance and makes
                      // the files of the next eight with one directory sync (seven
                      // of them never used).
                      SyncCase{"ThreeStreamsOfThirtyTwoFilesInOneSession", streams(3, 32, kLarge), true, 3, 2, 4, 10},
                      // Then the eleventh makes those of the next sixteen, within
                      // the ids held by then (six never used).
                      SyncCase{"TwentyStreamsOfThirtyTwoFilesInOneSession", streams(20, 32, kLarge), true, 20, 3, 21,
                               26},
                      // Every fourth object has a data file, then every second:
                      // the 14 files made for the first distance go, 13 of
                      // them unused, when the second is seen (26 made for it).
                      SyncCase{"AChangedDistanceRemovesTheFilesMadeForTheOldOne",
                               {{kLarge, 0, 0, 0}, {kLarge, 0, 0, 0}, {kLarge, 0}, {kLarge, 0}, {kLarge, 0}},
                               true,
                               5,
                               3,
                               6,
                               43},
                      SyncCase{"NothingSyncedWithoutFsync", files(3, true), false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// A large object's bytes are handed to the device as they come, every 256
// KiB written, so that its sync at the end does not find them all still
// dirty; a stream of one 1 MiB file is the size that matters most.
struct WriteOutCase {
    const char* name;
    uint32_t size;
    bool fsync;
    uint64_t writeOuts;
};

void PrintTo(const WriteOutCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;

class BrvWriteOutTest : public ZarnapiTest, public ::testing::WithParamInterface<WriteOutCase> {};

TEST_P(BrvWriteOutTest, StartsEveryQuarterMebibyteWrittenOnADurableRoot)
{
    const WriteOutCase& c = GetParam();
    if (c.fsync) {
        changeConfig([](BRV_ServerConfig& config) { config.fsync = true; });
    }
    const uint32_t h = open();
    registerFs(h, "FS");
    ASSERT_EQ(brvBeginTxn(h), BRV_RC_OK);
    brvObjName n = name("FS", "\\HL", "\\BIG");
    brvBindRec bind{};
    bind.stVersion = BRV_BIND_VERSION;
    ASSERT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
    brvArchSendRec send{};
    send.stVersion = BRV_ARCHSEND_VERSION;
    send.descr = "";
    brvObjAttr attr{};
    attr.stVersion = BRV_OBJATTR_VERSION;
    ASSERT_EQ(brvSendObj(h, BRV_SENDTYPE_ARCHIVE, &send, &n, &attr, nullptr), BRV_RC_OK);
    // In the blocks a stream sends, a few KiB each.
    constexpr uint32_t kBlock = 32 * 1024 + 20;
    std::string data = bytes(kBlock, 7);
    for (uint32_t sent = 0; sent < c.size;) {
        const uint32_t length = std::min(kBlock, c.size - sent);
        brvDataBlk b = block(data.data(), length);
        ASSERT_EQ(brvSendData(h, &b), BRV_RC_OK);
        ASSERT_EQ(b.numBytes, length);
        sent += length;
    }
    ASSERT_EQ(brvEndSendObj(h), BRV_RC_OK);
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    const std::string line = "early write-outs of data files: ";
    const size_t at = libraryLog().find(line);
    if (c.writeOuts == 0) {
        EXPECT_EQ(at, std::string::npos) << libraryLog();
    } else {
        ASSERT_NE(at, std::string::npos) << libraryLog();
        EXPECT_EQ(libraryLog().substr(at + line.size(), libraryLog().find('\n', at) - at - line.size()),
                  std::to_string(c.writeOuts));
    }
    EXPECT_TRUE(mAdmin->verify().ok());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrvWriteOutTest,
                         ::testing::Values(WriteOutCase{"SmallObjectNone", 4096, true, 0},
                                           WriteOutCase{"JustBelowOneStepNone", 256 * kKiB - 1, true, 0},
                                           WriteOutCase{"OneStep", 256 * kKiB, true, 1},
                                           WriteOutCase{"ThreeStepsAndABit", 768 * kKiB + 5, true, 3},
                                           WriteOutCase{"OneMebibyteFileStreamFour", kMiB + 20, true, 4},
                                           WriteOutCase{"TwentyFourMebibytes", 24 * kMiB + 5, true, 96},
                                           WriteOutCase{"NoneWithoutFsync", 24 * kMiB, false, 0}),
                         [](const ::testing::TestParamInfo<WriteOutCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
