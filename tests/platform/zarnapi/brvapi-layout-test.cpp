// Where the store keeps an object's bytes (small ones in the catalogue,
// larger ones in data files, a root of the older layout with every object in
// its data file) and what the catalogue syncs at each step of a session,
// counted by a file system shim under SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-childprocess.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-pattern.h"
#include "platform/zarnapi/brvapi.h"
#include "tests/platform/zarnapi/zarnapi-fixture.h"

namespace {

// ------------------------------------------------- counting syncs of SQLite

std::atomic<uint64_t> gCatalogueSyncs{0};

struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;  // the default file system's, allocated right after
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<CountingFile*>(f)->real;
}

int countingClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int countingRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off)
{
    return realOf(f)->pMethods->xRead(realOf(f), p, n, off);
}
int countingWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off)
{
    return realOf(f)->pMethods->xWrite(realOf(f), p, n, off);
}
int countingTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int countingSync(sqlite3_file* f, int flags)
{
    ++gCatalogueSyncs;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int countingFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int countingLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int countingUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int countingCheckReserved(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int countingFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int countingSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int countingDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int countingShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, p);
}
int countingShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void countingShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int countingShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int countingFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p)
{
    return realOf(f)->pMethods->xFetch(realOf(f), off, n, p);
}
int countingUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), off, p);
}

const sqlite3_io_methods kCountingMethods = {3,
                                             countingClose,
                                             countingRead,
                                             countingWrite,
                                             countingTruncate,
                                             countingSync,
                                             countingFileSize,
                                             countingLock,
                                             countingUnlock,
                                             countingCheckReserved,
                                             countingFileControl,
                                             countingSectorSize,
                                             countingDeviceCharacteristics,
                                             countingShmMap,
                                             countingShmLock,
                                             countingShmBarrier,
                                             countingShmUnmap,
                                             countingFetch,
                                             countingUnfetch};

sqlite3_vfs gCounting;
sqlite3_vfs* gReal = nullptr;

int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    CountingFile* c = reinterpret_cast<CountingFile*>(f);
    c->real = reinterpret_cast<sqlite3_file*>(c + 1);
    int rc = gReal->xOpen(gReal, name, c->real, flags, outFlags);
    // A file the default system did not open has no methods to forward to.
    c->base.pMethods = c->real->pMethods != nullptr ? &kCountingMethods : nullptr;
    return rc;
}

// Made the default file system of every connection opened while it lives.
class CountingVfs {
public:
    CountingVfs()
    {
        gReal = sqlite3_vfs_find(nullptr);
        gCounting = *gReal;
        gCounting.zName = "korvane-counting";
        gCounting.szOsFile = static_cast<int>(sizeof(CountingFile)) + gReal->szOsFile;
        gCounting.xOpen = countingOpen;
        gCounting.pNext = nullptr;
        sqlite3_vfs_register(&gCounting, 1);
    }
    ~CountingVfs()
    {
        sqlite3_vfs_unregister(&gCounting);
        sqlite3_vfs_register(gReal, 1);
    }
    CountingVfs(const CountingVfs&) = delete;
    CountingVfs& operator=(const CountingVfs&) = delete;
};

// ----------------------------------------------------------------- fixture

class BrvLayoutTest : public ZarnapiTest {
protected:
    void SetUp() override
    {
        ZarnapiTest::SetUp();
        // The admin's connection was opened before the shim: reopened under it.
        mAdmin = std::make_unique<BRV_Admin>(mRoot);
    }
    std::string dataFile(uint64_t id) const { return mRoot + "/data/" + std::to_string(id); }
    // Runs SQL on the catalogue as a tool of its own would.
    void onCatalogue(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((mRoot + "/catalog.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    void deleteObject(uint32_t h, uint64_t id)
    {
        ASSERT_EQ(brvBeginTxn(h), BRV_RC_OK);
        brvDelInfo d;
        std::memset(&d, 0, sizeof d);
        d.stVersion = BRV_DELINFO_VERSION;
        d.objId = pair(id);
        ASSERT_EQ(brvDeleteObj(h, BRV_DELTYPE_ARCHIVE, &d), BRV_RC_OK);
        uint16_t reason = 0;
        ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    }
    CountingVfs mVfs;
};

// ------------------------------------------------- syncs of the catalogue

// A step of a session on a durable root and the syncs of the catalogue it
// may cost: before runs first, then step is counted.
struct StepCase {
    const char* name;
    std::function<void(BrvLayoutTest&, uint32_t)> before;
    std::function<void(BrvLayoutTest&, uint32_t)> step;
    uint64_t syncs;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvCatalogueSyncTest : public BrvLayoutTest, public ::testing::WithParamInterface<StepCase> {
public:
    void sendSmall(uint32_t h, const std::string& ll, size_t size)
    {
        beginSend(h, "FS", "\\HL", ll);
        std::string data = bytes(size, 3);
        if (size > 0) {
            brvDataBlk b = block(data.data(), static_cast<uint32_t>(size));
            ASSERT_EQ(brvSendData(h, &b), BRV_RC_OK);
        }
        ASSERT_EQ(brvEndSendObj(h), BRV_RC_OK);
    }
    void commit(uint32_t h)
    {
        uint16_t reason = 0;
        ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    }
    void closeAdmin() { mAdmin.reset(); }
    using ZarnapiTest::registerFs;
    void terminate(uint32_t h) { ASSERT_EQ(brvTerminate(h), BRV_RC_OK); }
};

TEST_P(BrvCatalogueSyncTest, EachStepSyncsTheCatalogueAsOften)
{
    const StepCase& c = GetParam();
    changeConfig([](BRV_ServerConfig& config) { config.fsync = true; });
    const uint32_t h = open();
    if (c.before)
        c.before(*this, h);
    const uint64_t at = gCatalogueSyncs.load();
    c.step(*this, h);
    EXPECT_EQ(gCatalogueSyncs.load() - at, c.syncs);
    if (!mAdmin)
        mAdmin = std::make_unique<BRV_Admin>(mRoot);
    EXPECT_TRUE(mAdmin->verify().ok());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrvCatalogueSyncTest,
    ::testing::Values(
        // Nothing is named by the session's first ids until a commit or a data file.
        StepCase{
            "TheFirstObjectOfASessionTakesItsIdsWithoutASync",
            [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).registerFs(h, "FS"); },
            [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).sendSmall(h, "\\first", 4096); },
            0},
        // Its one sync makes the object's bytes and its row durable together.
        StepCase{
            "TheCommitOfASmallObjectSyncsOnce",
            [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).sendSmall(h, "\\small", 4096); },
            [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).commit(h); }, 1},
        // Before its data file is made, the ids of the session must survive a crash.
        StepCase{"TheFirstLargeObjectSyncsTheIdsBeforeItsFile",
                 [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).registerFs(h, "FS"); },
                 [](BrvLayoutTest& t, uint32_t h) {
                     static_cast<BrvCatalogueSyncTest&>(t).sendSmall(h, "\\large", ZarnapiTest::kWithDataFile);
                 },
                 1},
        // Every commit synced the log already: no checkpoint at the end of a run.
        StepCase{"TheLastSessionToCloseSyncsNothing",
                 [](BrvLayoutTest& t, uint32_t h) {
                     auto& s = static_cast<BrvCatalogueSyncTest&>(t);
                     s.sendSmall(h, "\\kept", 4096);
                     s.commit(h);
                     s.closeAdmin();
                 },
                 [](BrvLayoutTest& t, uint32_t h) { static_cast<BrvCatalogueSyncTest&>(t).terminate(h); }, 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- where bytes live

// What the last session leaves in the log without a checkpoint is the
// catalogue's: the next opener reads it, also after the process is gone.
TEST_F(BrvLayoutTest, WhatTheLastSessionLeftInTheLogIsReadByTheNextOpener)
{
    changeConfig([](BRV_ServerConfig& config) { config.fsync = true; });
    uint32_t h = open();
    const std::string data = bytes(4096, 9);
    const uint64_t id = store(h, "\\kept", data);
    mAdmin.reset();
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    EXPECT_GT(BRV_File::fileSize(mRoot + "/catalog.db-wal"), 0);
    mAdmin = std::make_unique<BRV_Admin>(mRoot);
    h = open();
    EXPECT_EQ(fetch(h, id), data);
    EXPECT_TRUE(mAdmin->verify().ok());
}

// A root written by a build that kept every object in a data file, the
// empty ones too, and whose catalogue has no table for object bytes.
TEST_F(BrvLayoutTest, ARootOfTheOlderLayoutRestoresAndTakesNewObjects)
{
    onCatalogue("DROP TABLE objdata");
    const std::string old = bytes(4096, 4);
    std::vector<BRV_Catalogue::ObjectRow> rows(2);
    for (size_t i = 0; i < rows.size(); ++i) {
        BRV_Catalogue::ObjectRow& r = rows[i];
        r.id = 1000 + i;
        r.node = "ALPHA";
        r.fs = "FS";
        r.hl = "\\HL";
        r.ll = i == 0 ? "\\old" : "\\oldempty";
        r.mc = "DEFAULT";
        r.size = i == 0 ? old.size() : 0;
        std::ofstream(dataFile(r.id), std::ios::binary) << (i == 0 ? old : std::string());
        std::filesystem::permissions(dataFile(r.id),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    mAdmin->catalogue().insertObjectsDirect(rows);

    uint32_t h = open();
    EXPECT_EQ(fetch(h, 1000), old);
    EXPECT_EQ(fetch(h, 1001), "");
    const std::string fresh = bytes(4096, 5);
    const uint64_t id = store(h, "\\new", fresh);
    EXPECT_EQ(fetch(h, id), fresh);
    EXPECT_FALSE(BRV_File::isRegularFile(dataFile(id)));
    EXPECT_TRUE(mAdmin->verify().ok());
    deleteObject(h, 1000);
    EXPECT_FALSE(BRV_File::isRegularFile(dataFile(1000)));
    EXPECT_TRUE(mAdmin->verify().ok());
}

// The bytes of a small object come with its row when the get begins: a
// delete committed meanwhile does not cut the read short.
TEST_F(BrvLayoutTest, AKeptObjectDeletedWhileReadIsReadWhole)
{
    uint32_t a = open();
    uint32_t reader = open();
    const std::string data = bytes(5000, 8);
    const uint64_t id = store(a, "\\gone", data);
    ASSERT_EQ(beginGet(reader, id), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(reader, &mGetId, nullptr), BRV_RC_MORE_DATA);
    deleteObject(a, id);
    EXPECT_TRUE(mAdmin->catalogue().snapshot().inlined.empty());
    std::string got;
    std::vector<char> buf(1000);
    int16_t rc = BRV_RC_MORE_DATA;
    while (rc == BRV_RC_MORE_DATA) {
        brvDataBlk g = block(buf.data(), 1000);
        rc = brvGetData(reader, &g);
        got.append(buf.data(), g.numBytes);
    }
    EXPECT_EQ(rc, BRV_RC_FINISHED);
    EXPECT_EQ(got, data);
    EXPECT_EQ(brvEndGetData(reader), BRV_RC_OK);
    EXPECT_TRUE(mAdmin->verify().ok());
}

TEST_F(BrvLayoutTest, VerifyFindsKeptBytesOfTheWrongLengthAndAFileBesideThem)
{
    uint32_t h = open();
    const uint64_t a = store(h, "\\a", bytes(4096, 1));
    const uint64_t b = store(h, "\\b", bytes(4096, 2));
    EXPECT_TRUE(mAdmin->verify().ok());
    onCatalogue("UPDATE objdata SET bytes = x'00' WHERE id = " + std::to_string(a));
    std::ofstream(dataFile(b)) << "stray";
    EXPECT_EQ(mAdmin->verify().problems.size(), 2u);
}

// ---------------------------------------------------------------- queries

// A restore asks for a file's object of one backup: its exact name and the
// backup's id as the description's prefix. Each backup of the file stores
// an object under that name, so the rows the catalogue reads for the query
// must not grow with the backups the store holds.
struct NameQueryCase {
    const char* name;
    int backups;        // of the file "\DIR" "\f", descriptions "BID000 FULL" on
    const char* ll;     // the query's low-level name
    const char* descr;  // null: any
    std::vector<int> backupsFound;
    uint64_t rowsRead;
};

void PrintTo(const NameQueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvNameQueryTest : public BrvLayoutTest, public ::testing::WithParamInterface<NameQueryCase> {};

TEST_P(BrvNameQueryTest, ReadsTheRowsOfTheBackupAskedFor)
{
    const NameQueryCase& c = GetParam();
    constexpr uint64_t kFirst = 5000;
    std::vector<BRV_Catalogue::ObjectRow> rows;
    for (int b = 0; b < c.backups; ++b) {
        char descr[32];
        std::snprintf(descr, sizeof descr, "BID%03d FULL", b);
        // The backup's other file, and the file itself.
        for (const char* ll : {"\\g", "\\f"}) {
            BRV_Catalogue::ObjectRow r;
            r.id = kFirst + rows.size();
            r.node = "ALPHA";
            r.fs.assign("FS");
            r.hl.assign("\\DIR");
            r.ll.assign(ll);
            r.descr.assign(descr);
            r.mc.assign("DEFAULT");
            rows.push_back(r);
        }
    }
    BRV_Catalogue& catalogue = mAdmin->catalogue();
    catalogue.insertObjectsDirect(rows);
    BRV_Catalogue::QuerySpec spec;
    spec.node = "ALPHA";
    spec.fs = "FS";
    spec.hl = "\\DIR";
    spec.ll = c.ll;
    spec.anyDescr = c.descr == nullptr;
    spec.descr = c.descr ? c.descr : "";
    const uint64_t before = catalogue.queryRowsRead();
    std::unique_ptr<BRV_Catalogue::Cursor> cursor = catalogue.query(spec);
    std::vector<int> found;
    BRV_Catalogue::ObjectRow row;
    while (cursor->next(row)) {
        if (row.ll == "\\f" && (spec.anyDescr || BRV_Pattern::match(spec.descr, row.descr)))
            found.push_back(static_cast<int>((row.id - kFirst) / 2));
    }
    cursor.reset();
    EXPECT_EQ(found, c.backupsFound);
    EXPECT_EQ(catalogue.queryRowsRead() - before, c.rowsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, BrvNameQueryTest,
    ::testing::Values(NameQueryCase{"OneBackupStored", 1, "\\f", "BID000*", {0}, 1},
                      NameQueryCase{"OneOfAHundredBackups", 100, "\\f", "BID042*", {42}, 1},
                      NameQueryCase{"AnExactDescription", 100, "\\f", "BID042 FULL", {42}, 1},
                      NameQueryCase{
                          "TenOfAHundredInIdOrder", 100, "\\f", "BID01*", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 10},
                      NameQueryCase{"NotStored", 100, "\\f", "BID200*", {}, 0},
                      // Without a description's prefix the name's rows are all candidates.
                      NameQueryCase{"AnyDescription", 3, "\\f", nullptr, {0, 1, 2}, 3},
                      NameQueryCase{"ADescriptionWithoutPrefix", 3, "\\f", "*FULL", {0, 1, 2}, 3},
                      NameQueryCase{"ALowLevelPattern", 3, "\\*", "BID001*", {1}, 6}),
    [](const ::testing::TestParamInfo<NameQueryCase>& info) { return std::string(info.param.name); });

// Queries one after another share a read transaction while nothing
// commits; a commit of anyone between two queries, of this process or
// another, through the library or around it, is seen by the second.
enum class Between { Nothing, ASessionStores, ASessionDeletes, AnotherProcessStores, AToolDeletes, ItselfInserts };

struct QueryTransactionCase {
    const char* name;
    Between between;
    std::vector<std::string> secondFinds;  // low-level names, by id
    uint64_t transactions;                 // that the two queries began
};

void PrintTo(const QueryTransactionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvQueryTransactionTest : public BrvLayoutTest, public ::testing::WithParamInterface<QueryTransactionCase> {
protected:
    std::vector<std::string> lowLevelNames(BRV_Catalogue& catalogue)
    {
        BRV_Catalogue::QuerySpec spec;
        spec.node = "ALPHA";
        spec.fs = "FS";
        spec.hl = "\\HL";
        spec.ll = "*";
        std::vector<std::string> names;
        std::unique_ptr<BRV_Catalogue::Cursor> cursor = catalogue.query(spec);
        BRV_Catalogue::ObjectRow row;
        while (cursor->next(row))
            names.push_back(row.ll);
        return names;
    }
};

TEST_P(BrvQueryTransactionTest, SeesWhatCommittedBetweenTwoQueries)
{
    const QueryTransactionCase& c = GetParam();
    uint32_t h = open();
    const uint64_t first = store(h, "\\first", "one");
    // A connection of its own, which nothing but the queries and the
    // insert of its own row uses.
    BRV_Catalogue catalogue(mRoot + "/catalog.db", true);
    const uint64_t before = catalogue.queryTransactions();
    EXPECT_EQ(lowLevelNames(catalogue), std::vector<std::string>{"\\first"});
    switch (c.between) {
    case Between::Nothing:
        break;
    case Between::ASessionStores:
        store(h, "\\second", "two");
        break;
    case Between::ASessionDeletes:
        deleteObject(h, first);
        break;
    case Between::AnotherProcessStores: {
        // The helper stores \HL\0 under the tag HL and commits it alone.
        BRV_ChildProcess helper;
        ASSERT_TRUE(helper.start({ZARNAPI_TEST_HELPER, mOptFile, "alpha", "1", "HL", "each"}, true));
        ASSERT_TRUE(helper.writeLine(kAlphaPw));
        std::string line;
        ASSERT_TRUE(helper.readLine(line));
        EXPECT_EQ(line, "stored 0");
        ASSERT_TRUE(helper.readLine(line));
        EXPECT_EQ(line, "done 0 0");
        EXPECT_EQ(helper.wait(), 0);
        break;
    }
    case Between::AToolDeletes:
        onCatalogue("DELETE FROM obj WHERE id = " + std::to_string(first));
        break;
    case Between::ItselfInserts: {
        BRV_Catalogue::ObjectRow r;
        r.id = first + 1000;
        r.node = "ALPHA";
        r.fs.assign("FS");
        r.hl.assign("\\HL");
        r.ll.assign("\\third");
        r.mc.assign("DEFAULT");
        catalogue.insertObjectsDirect({r});
        break;
    }
    }
    EXPECT_EQ(lowLevelNames(catalogue), c.secondFinds);
    EXPECT_EQ(catalogue.queryTransactions() - before, c.transactions);
    EXPECT_EQ(brvTerminate(h), BRV_RC_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Commits, BrvQueryTransactionTest,
    ::testing::Values(
        QueryTransactionCase{"NothingBetween", Between::Nothing, {"\\first"}, 1},
        QueryTransactionCase{"ASessionStores", Between::ASessionStores, {"\\first", "\\second"}, 2},
        QueryTransactionCase{"ASessionDeletes", Between::ASessionDeletes, {}, 2},
        QueryTransactionCase{"AnotherProcessStores", Between::AnotherProcessStores, {"\\first", "\\0"}, 2},
        QueryTransactionCase{"AToolOfItsOwnDeletes", Between::AToolDeletes, {}, 2},
        QueryTransactionCase{"TheConnectionItselfInserts", Between::ItselfInserts, {"\\first", "\\third"}, 2}),
    [](const ::testing::TestParamInfo<QueryTransactionCase>& info) { return std::string(info.param.name); });

// A root made before the index of names and descriptions gets it at its
// first open, and its objects are found through it.
TEST_F(BrvLayoutTest, ARootMadeBeforeTheNameAndDescriptionIndexGetsIt)
{
    const auto indexes = [this] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((mRoot + "/catalog.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'obj_name_descr'", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    EXPECT_EQ(indexes(), 1);
    uint32_t h = open();
    const uint64_t first = sendOne(h, "FS", "\\DIR", "\\f", "one", "BID001 FULL");
    ASSERT_EQ(brvTerminate(h), BRV_RC_OK);
    onCatalogue("DROP INDEX obj_name_descr");
    EXPECT_EQ(indexes(), 0);
    h = open();
    EXPECT_EQ(indexes(), 1);
    const uint64_t second = sendOne(h, "FS", "\\DIR", "\\f", "two", "BID002 FULL");
    std::vector<Found> found = query(h, "FS", "\\DIR", "\\f", "BID001*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, first);
    found = query(h, "FS", "\\DIR", "\\f", "BID002*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, second);
    EXPECT_TRUE(mAdmin->verify().ok());
}

}  // namespace
