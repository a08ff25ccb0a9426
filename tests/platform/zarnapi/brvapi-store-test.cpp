// Sending, getting, querying and deleting objects, and what the root keeps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-file.h"
#include "zarnapi-fixture.h"

// Takes objects along the whole path, from binding a name through transaction, send and commit to
// query, get and delete, and checks both the answers and what lies under the root directory.
// Helpers of the ZarnapiTest fixture do a full send, query or fetch in one call; tests spell the
// calls out where a step in between matters. Parameterised classes vary object sizes, runs of
// zeros and failing writes. The catalogue and BRV_Admin are used directly for what the API does
// not show. The last part covers buffers lent out by the library, including threads that wait for
// one.
class BrvStoreTest : public ZarnapiTest {
protected:
    // A set, so order and repeats are lost: two objects of the same low-level name count once.
    // Tests that care about either look at the Found rows themselves.
    std::set<std::string> lowNames(const std::vector<Found>& found)
    {
        std::set<std::string> s;
        for (const Found& f : found)
            s.insert(f.ll);
        return s;
    }
    // fileSize is negative for a missing file, so an existing empty file, with size 0, still
    // counts as present.
    bool dataFileExists(uint64_t id) { return BRV_File::fileSize(mRoot + "/data/" + std::to_string(id)) >= 0; }
    // An archive query of file space "FS" and the low-level names it finds.
    struct NameQuery {
        const char* hl;
        const char* ll;
        const char* descr;  // null: any
        std::set<std::string> want;
    };
    void expectNames(uint32_t h, const std::vector<NameQuery>& queries, const std::string& round = "")
    {
        for (const NameQuery& q : queries) {
            SCOPED_TRACE(round + q.hl + " | " + q.ll + " | " + (q.descr ? q.descr : "(any)"));
            EXPECT_EQ(lowNames(query(h, "FS", q.hl, q.ll, q.descr)), q.want);
        }
    }
};

TEST_F(BrvStoreTest, PartialSendsAndGetsDeliverEveryByteInOrder)
{
    // Written before open() so that the session logs on with these limits: at most 1000 bytes are
    // taken per send and 777 given per get. Neither divides the data evenly.
    writeOptionFile("SENDCHUNK 1000\nGETCHUNK 777\n");
    uint32_t h = open();
    std::string data = bytes(10 * 1000 + 123, 7);
    registerFs(h, "FS");
    brvObjName n = name("FS", "\\HL", "\\partial");
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    ASSERT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
    ASSERT_EQ(brvBeginTxn(h), BRV_RC_OK);
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    brvObjAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.stVersion = BRV_OBJATTR_VERSION;
    ASSERT_EQ(brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &n, &attr, nullptr), BRV_RC_OK);
    brvDataBlk b = block(data.data(), static_cast<uint32_t>(data.size()));
    int calls = 0;
    // A send may take less than it was offered and still answer OK. numBytes says how much it
    // took, and the caller must advance pointer and length itself or bytes are sent twice.
    while (b.bufferLen > 0) {
        ASSERT_EQ(brvSendData(h, &b), BRV_RC_OK);
        ASSERT_EQ(b.numBytes, std::min<uint32_t>(1000, b.bufferLen));
        b.bufferPtr += b.numBytes;
        b.bufferLen -= b.numBytes;
        ++calls;
    }
    // 10,123 bytes in steps of 1000: ten full calls and one of 123.
    EXPECT_EQ(calls, 11);
    ASSERT_EQ(brvEndSendObj(h), BRV_RC_OK);
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    // Sending reports no object id, so it is looked up by name after the commit. at(0) throws if
    // nothing is found instead of reading past the end.
    uint64_t id = query(h, "FS", "\\HL", "\\partial").at(0).id;

    brvUint64 oid = pair(id);
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &oid;
    ASSERT_EQ(brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(h, &oid, nullptr), BRV_RC_MORE_DATA);
    std::string got;
    std::vector<char> buf(4096);
    int16_t rc = BRV_RC_MORE_DATA;
    while (rc == BRV_RC_MORE_DATA) {
        brvDataBlk g = block(buf.data(), 4096);
        rc = brvGetData(h, &g);
        ASSERT_TRUE(rc == BRV_RC_MORE_DATA || rc == BRV_RC_FINISHED);
        // The buffer offers 4096 bytes, so GETCHUNK is what limits a call. 10,123 bytes make 13
        // gets of 777, or 10,101 bytes, and a last one of 22.
        ASSERT_EQ(g.numBytes, std::min<size_t>(777, data.size() - got.size()));
        got.append(buf.data(), g.numBytes);
    }
    EXPECT_EQ(got, data);
    brvDataBlk after = block(buf.data(), 4096);
    // Asking again after the end is harmless: FINISHED once more, with no bytes.
    EXPECT_EQ(brvGetData(h, &after), BRV_RC_FINISHED);
    EXPECT_EQ(after.numBytes, 0u);
    EXPECT_EQ(brvEndGetData(h), BRV_RC_OK);
}

constexpr size_t kPiece = 64 * 1024;

// The data file is written in pieces of 64 KiB: sizes and call sizes around
// a piece, and the block size the data mover sends (32 KiB and its header).
struct PieceCase {
    const char* name;
    size_t size;
    uint32_t sendChunk;  // SENDCHUNK, 0: none
};

// GoogleTest picks this up to print the parameter; without it a failure would show the raw bytes
// of the struct, pointer included.
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvWritePieces : public ZarnapiTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(BrvWritePieces, EveryByteIsStoredOnceInOrder)
{
    const PieceCase& c = GetParam();
    // With 0 the fixture's option file is left alone. The file has to be written before open().
    if (c.sendChunk > 0)
        writeOptionFile("SENDCHUNK " + std::to_string(c.sendChunk) + "\n");
    uint32_t h = open();
    const std::string data = bytes(c.size, 11);
    uint64_t id = store(h, "\\pieces", data);
    // What fits in the first piece goes into the catalogue, without a data file.
    EXPECT_EQ(BRV_File::fileSize(mRoot + "/data/" + std::to_string(id)),
              c.size <= kPiece ? -1 : static_cast<int64_t>(c.size));
    EXPECT_EQ(fetch(h, id), data);
    EXPECT_TRUE(mAdmin->verify().ok());
}

// The first four sizes sit on the border where a data file starts: 65,536 bytes need none, 65,537
// do. The others move call borders against piece borders: two calls of 32,788 bytes make 65,576
// and run 40 bytes into the second piece, while one call of 100,000 fills a whole piece and leaves
// 34,464 bytes pending. A sum of call sizes that always met the border would miss bytes lost or
// repeated at the carry-over.
INSTANTIATE_TEST_SUITE_P(Sizes, BrvWritePieces,
                         ::testing::Values(PieceCase{"OneByte", 1, 0}, PieceCase{"OnePieceLessOne", kPiece - 1, 0},
                                           PieceCase{"OnePiece", kPiece, 0}, PieceCase{"OnePieceAndOne", kPiece + 1, 0},
                                           PieceCase{"SeveralPiecesInOneCall", 3 * kPiece + 5, 0},
                                           PieceCase{"StoredBlocks", 7 * 32788, 32788},
                                           PieceCase{"SmallCallsOverPieces", 2 * kPiece + 999, 1000},
                                           PieceCase{"LargeCallsOverPieces", 4 * kPiece + 77, 100000}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// Whole pages of zeros are left out of the data file as holes: what is read
// back is every byte, zeros included, and the file holds blocks only for the
// pages with data. A stream's container stores each small file in a block of
// the data mover's size (a header, the file's bytes, then zeros).
struct ZeroPageCase {
    const char* name;
    // The object's bytes, made with the fixture's generator of pseudo-random bytes.
    std::string (*data)(std::string (*random)(size_t, uint32_t));
    int64_t mostAllocated;  // bytes of blocks the data file may hold
};

void PrintTo(const ZeroPageCase& c, std::ostream* os)
{
    *os << c.name;
}

// 32 KiB of content and a header of 20 bytes. Not a multiple of the page size, which is what makes
// the zeros drift across page borders.
constexpr size_t kMoverBlock = 32788;

std::string moverBlocks(std::string (*random)(size_t, uint32_t))
{
    std::string data;
    for (uint32_t i = 0; i < 8; ++i) {
        // Header and one page of file content, with a different seed per block so that swapped
        // blocks would be noticed. The resize below fills the rest with zeros. Block i starts 20 *
        // i bytes into a page: the last one, at 140, has its 4116 bytes end at 4256, still within
        // two pages.
        std::string block = random(20 + 4096, i + 1);
        block.resize(kMoverBlock, '\0');
        data += block;
    }
    return data;
}

class BrvZeroPages : public ZarnapiTest, public ::testing::WithParamInterface<ZeroPageCase> {};

TEST_P(BrvZeroPages, AreNotWrittenAndReadBackAsZeros)
{
    const ZeroPageCase& c = GetParam();
    uint32_t h = open();
    const std::string data = c.data(&BrvZeroPages::bytes);
    const uint64_t id = store(h, "\\zeros", data);
    const std::string path = mRoot + "/data/" + std::to_string(id);
    struct stat st {};
    // Must succeed for the object of nothing but zeros too: it is larger than one piece, so it has
    // a data file even if that is all hole.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The size counts holes, so leaving pages out must not shorten the file, even when the zeros
    // are at its end.
    EXPECT_EQ(st.st_size, static_cast<off_t>(data.size()));
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Only an
    // upper limit is checked, because the exact figure depends on the file system.
    EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, c.mostAllocated);
    EXPECT_EQ(fetch(h, id), data);
    EXPECT_TRUE(mAdmin->verify().ok());
}

// The limits count the pages the data touches and leave some slack. 100,000 bytes from the start
// touch 25 pages, and the limit is 24 + 2. Placed after 200,000 zeros they start inside page 48
// and end inside page 73, which is 26 pages, and the limit is 24 + 3.
INSTANTIATE_TEST_SUITE_P(
    Contents, BrvZeroPages,
    ::testing::Values(
        // Each block's data lies in at most three pages of its eight: 24 of 64.
        ZeroPageCase{"SmallFilesInDataMoverBlocks", moverBlocks, 24 * 4096},
        ZeroPageCase{"OnlyZeros", [](auto) { return std::string(300000, '\0'); }, 4096},
        ZeroPageCase{"ZerosAfterTheData", [](auto random) { return random(100000, 3) + std::string(200000, '\0'); },
                     (100000 / 4096 + 2) * 4096},
        ZeroPageCase{"ZerosBeforeTheData", [](auto random) { return std::string(200000, '\0') + random(100000, 4); },
                     (100000 / 4096 + 3) * 4096},
        // No page of zeros: every block is there.
        ZeroPageCase{"NoZeros", [](auto random) { return random(300000, 5); }, 300000 + 64 * 4096}),
    [](const ::testing::TestParamInfo<ZeroPageCase>& info) { return std::string(info.param.name); });

// A write of the data file that fails (here at a file-size limit) must fail
// the commit, also when the failure shows only at brvEndSendObj (the bytes
// were still pending) and when the caller goes on sending after an
// IO_ERROR and the next writes succeed again.
struct LostWriteCase {
    const char* name;
    size_t size;
    // Largest size in bytes to which the process may grow a file while sending.
    rlim_t limit;
    // True when a send call itself is expected to fail, after which the limit is taken away; false
    // when no send may report the failure.
    bool liftAfterFirstError;
};

void PrintTo(const LostWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrvLostWrite : public ZarnapiTest, public ::testing::WithParamInterface<LostWriteCase> {};

TEST_P(BrvLostWrite, TheObjectIsNotCommitted)
{
    const LostWriteCase& c = GetParam();
    uint32_t h = open();
    // Done before the limit is set, so that only writes during the send are exposed to it.
    beginSend(h, "FS", "\\HL", "\\lost");

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the library can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit goes down. Raising it again up to the unchanged hard limit needs no
    // privilege.
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string data = bytes(c.size, 5);
    bool limitedNow = true;
    int errors = 0;
    for (size_t off = 0; off < data.size(); off += 32788) {
        brvDataBlk b = block(data.data() + off, static_cast<uint32_t>(std::min<size_t>(32788, data.size() - off)));
        // The error is counted and the loop carries on, as a caller that ignores it would. Once
        // the limit is lifted, later pieces can be written, so the file ends up with a gap that
        // only a remembered error reveals.
        if (brvSendData(h, &b) == BRV_RC_IO_ERROR) {
            ++errors;
            if (c.liftAfterFirstError && limitedNow) {
                ::setrlimit(RLIMIT_FSIZE, &saved);
                limitedNow = false;
            }
        }
    }
    // OK in both cases although bytes were lost: the failure is kept for the commit and is not
    // reported here.
    EXPECT_EQ(brvEndSendObj(h), BRV_RC_OK);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler belong to the whole process. They are restored before the commit, so that
    // the refusal below comes from the lost write and not from a commit that could not write
    // either.
    std::signal(SIGXFSZ, previousHandler);
    // Confirms that the case took the path it is meant for; otherwise a change of piece size could
    // turn both cases into the same one.
    EXPECT_EQ(errors > 0, c.liftAfterFirstError);

    uint16_t reason = 0;
    // The return value only says that there is a reason; the cause itself, IO_ERROR, is in the
    // separate argument.
    EXPECT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_CHECK_REASON_CODE);
    EXPECT_EQ(reason, BRV_RC_IO_ERROR);
    EXPECT_TRUE(query(h, "FS", "\\HL", "\\lost").empty());
}

// First case: 105,536 bytes under a limit of 85,536. The first piece of 65,536 fits, and the other
// 40,000 bytes stay pending until the object ends, where their write fails. Second case: under a
// limit of 131,172 two pieces fit and the third, which would end at 196,608, fails during a send.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrvLostWrite,
    ::testing::Values(LostWriteCase{"StillPendingAtTheEndOfTheObject", kPiece + 40000, kPiece + 20000, false},
                      LostWriteCase{"SendingGoesOnAfterTheError", 6 * kPiece, 2 * kPiece + 100, true}),
    [](const ::testing::TestParamInfo<LostWriteCase>& info) { return std::string(info.param.name); });

TEST_F(BrvStoreTest, TheCallThatDeliversTheLastBytesAnswersFinished)
{
    uint32_t h = open();
    // Exactly twice the buffer below, so the last bytes fill it completely and the end cannot be
    // told from a short read.
    uint64_t id = store(h, "\\exact", bytes(200, 1));
    brvUint64 oid = pair(id);
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &oid;
    ASSERT_EQ(brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(h, &oid, nullptr), BRV_RC_MORE_DATA);
    std::vector<char> buf(100);
    brvDataBlk g = block(buf.data(), 100);
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_MORE_DATA);
    // FINISHED comes together with the last 100 bytes. A reader that drops the block when it sees
    // FINISHED would lose them.
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_FINISHED);
    EXPECT_EQ(g.numBytes, 100u);
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_FINISHED);
    EXPECT_EQ(g.numBytes, 0u);
    // Ending in the middle of an object is allowed too.
    EXPECT_EQ(brvEndGetData(h), BRV_RC_OK);
    ASSERT_EQ(brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(h, &oid, nullptr), BRV_RC_MORE_DATA);
    g = block(buf.data(), 10);
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_MORE_DATA);
    EXPECT_EQ(brvEndGetData(h), BRV_RC_OK);
}

TEST_F(BrvStoreTest, QueryReportsWhatWasStored)
{
    uint32_t h = open();
    // Taken before the first send, as a lower limit for the insertion date.
    brvDate before = BRV_Date::now();
    uint64_t a = sendOne(h, "FS", "\\HL", "\\std", "abc", "descr one");
    uint64_t b = sendOne(h, "FS", "\\HL", "\\short", "defg", "descr two", "SHORT");
    auto found = query(h, "FS", "\\HL", "*");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, a);
    EXPECT_EQ(found[1].id, b);
    // 2^32 + 1 is the lowest id possible, so code that drops the high half of an id fails with the
    // very first object.
    EXPECT_GE(a, (uint64_t(1) << 32) + 1);  // ids use the high half from the start
    EXPECT_GT(b, a);
    EXPECT_EQ(found[0].descr, "descr one");
    EXPECT_EQ(found[0].mc, "STANDARD");
    EXPECT_EQ(found[0].expDate.year, BRV_YEAR_UNLIMITED);
    EXPECT_EQ(found[1].mc, "SHORT");
    // The expiry date is counted from the object's own insertion date, 30 days for SHORT; STANDARD
    // above gives an unlimited year.
    EXPECT_EQ(BRV_Date::compare(found[1].expDate, BRV_Date::plusDays(found[1].insDate, 30)), 0);
    EXPECT_GE(BRV_Date::compare(found[0].insDate, before), 0);
    // The length of "abc".
    EXPECT_EQ(found[0].estimate, 3u);
    EXPECT_EQ(found[0].objInfo, "info");
    EXPECT_EQ(found[0].media, BRV_MEDIA_CLASS_DISK);
    EXPECT_EQ(found[0].restore[0], 0u);
    // The id is spread over the last two of the five words, high half first: 2^32 + 1 gives 1 and
    // 1.
    EXPECT_EQ(found[0].restore[3], uint32_t(a >> 32));
    EXPECT_EQ(found[0].restore[4], uint32_t(a));
    EXPECT_EQ(fetch(h, b), "defg");
}

TEST_F(BrvStoreTest, WildcardMatchingOfNamesAndDescriptions)
{
    uint32_t h = open();
    struct Obj {
        const char* hl;
        const char* ll;
        const char* descr;
    };
    // Backslashes are doubled for C++: the first name is \\.\C:\dir. The last three rows are there
    // for the comparison itself: a stored star, a dot in its place, and the same name in capitals.
    const Obj objs[] = {
        {"\\\\.\\C:\\dir", "\\file1", "SID_001 full"},
        {"\\\\.\\C:\\dir", "\\file2", "SID_002 incr"},
        {"\\\\.\\", "\\file3", "SID_001 full"},
        {"", "\\\\.\\INCR", "SID_003 *star*"},
        {"\\plain", "\\a*b", "other"},
        {"\\plain", "\\a.b", "other"},
        {"\\plain", "\\A*B", "Other"},
    };
    for (const Obj& o : objs)
        sendOne(h, "FS", o.hl, o.ll, "x", o.descr);
    const std::vector<NameQuery> queries = {
        {"*", "*", nullptr, {"\\file1", "\\file2", "\\file3", "\\\\.\\INCR", "\\a*b", "\\a.b", "\\A*B"}},
        {"\\\\.\\*", "*", nullptr, {"\\file1", "\\file2", "\\file3"}},
        {"\\\\.\\C:\\dir", "\\file*", nullptr, {"\\file1", "\\file2"}},
        {"*", "\\file?", nullptr, {}},
        {"*", "*", "SID_001*", {"\\file1", "\\file3"}},
        {"*", "*", "SID_00*incr", {"\\file2"}},
        {"", "\\\\.\\INCR", "SID_003 *", {"\\\\.\\INCR"}},
        {"", "*", nullptr, {"\\\\.\\INCR"}},                // an empty pattern matches only an empty name
        {"\\plain", "\\a*b", nullptr, {"\\a*b", "\\a.b"}},  // '*' in a stored name is an ordinary byte
        {"\\plain", "\\a.b", nullptr, {"\\a.b"}},
        {"\\plain", "*", "other", {"\\a*b", "\\a.b"}},  // no case folding
        {"\\PLAIN", "*", nullptr, {}},
    };
    expectNames(h, queries);
    EXPECT_TRUE(query(h, "fs", "*", "*").empty());  // file-space names are exact
}

// A session prepares each form of query once and runs it again with other
// values: every run answers by its own values only, names full of SQL's own
// characters are matched as bytes, and two cursors of one form read at once.
TEST_F(BrvStoreTest, QueriesRunAgainAnswerByTheirOwnValues)
{
    uint32_t h = open();
    // Quotes, a comment mark and the LIKE wildcards % and _. Pasted into a statement or passed on
    // as a pattern, they would end the text early or match too much.
    const char* const lows[] = {"\\it's", "\\x' OR 1=1 --", "\\a%b", "\\a_b", "\\a\"b", "\\plain"};
    for (const char* low : lows)
        sendOne(h, "FS", "\\HL", low, "x", std::string("D ") + low);
    // The row \a_* is the telling one: as a LIKE pattern its underscore would also accept \a%b and
    // \a"b, but only \a_b is expected.
    const std::vector<NameQuery> queries = {
        {"\\HL", "\\it's", nullptr, {"\\it's"}},
        {"\\HL", "\\x' OR 1=1 --", nullptr, {"\\x' OR 1=1 --"}},
        {"\\HL", "\\x'*", nullptr, {"\\x' OR 1=1 --"}},
        {"\\HL", "\\a%b", nullptr, {"\\a%b"}},
        {"\\HL", "\\a_*", nullptr, {"\\a_b"}},
        {"*", "\\a\"b", nullptr, {"\\a\"b"}},
        {"*", "\\a*", nullptr, {"\\a%b", "\\a_b", "\\a\"b"}},
        {"*", "*", "D \\it's", {"\\it's"}},
        {"*", "*", "D \\x'*", {"\\x' OR 1=1 --"}},
        {"\\H*", "\\p*", nullptr, {"\\plain"}},
        {"\\HL", "\\nothing'", nullptr, {}},
    };
    // The list mixes exact and wildcard forms, so one form recurs with other values within a run.
    // The second run repeats all of it on the same session: a value left bound from an earlier
    // query would show as a wrong set.
    expectNames(h, queries, "first run: ");
    expectNames(h, queries, "second run: ");
    // Goes below the API, because a session can have only one query open at a time, while the
    // catalogue gives out several cursors.
    BRV_Catalogue::QuerySpec spec;
    spec.node = "ALPHA";
    spec.fs = "FS";
    spec.hl = "\\HL";
    spec.ll = "\\a*";
    std::unique_ptr<BRV_Catalogue::Cursor> first = mAdmin->catalogue().query(spec);
    // The same spec object is changed while the first cursor is open, so that cursor must have its
    // own copy of the values.
    spec.ll = "\\p*";
    std::unique_ptr<BRV_Catalogue::Cursor> second = mAdmin->catalogue().query(spec);
    BRV_Catalogue::ObjectRow row;
    std::set<std::string> a, b;
    bool moreA = true, moreB = true;
    // The cursors are read in turn, one row each. A cursor that has answered false is not asked
    // again. Both fill the same row, so its name is saved before the other one runs.
    while (moreA || moreB) {
        if (moreA && (moreA = first->next(row)))
            a.insert(row.ll);
        if (moreB && (moreB = second->next(row)))
            b.insert(row.ll);
    }
    EXPECT_EQ(a, (std::set<std::string>{"\\a%b", "\\a_b", "\\a\"b"}));
    EXPECT_EQ(b, (std::set<std::string>{"\\plain"}));
}

TEST_F(BrvStoreTest, IdenticalNamesCoexistAndNodesSeeOnlyTheirOwn)
{
    uint32_t a = open();
    uint32_t b = open(OpenArgs{"beta", kBetaPw});
    uint64_t x = sendOne(a, "FS", "\\HL", "\\same", "1", "d");
    uint64_t y = sendOne(a, "FS", "\\HL", "\\same", "2", "d");
    uint64_t z = sendOne(b, "FS", "\\HL", "\\same", "3", "d");
    // Same node, file space, names and description: a second send adds an object and replaces
    // nothing.
    EXPECT_NE(x, y);
    auto found = query(a, "FS", "\\HL", "\\same");
    ASSERT_EQ(found.size(), 2u);
    // The two are told apart by id alone and come back in the order they were sent.
    EXPECT_EQ(found[0].id, x);
    EXPECT_EQ(found[1].id, y);
    auto other = query(b, "FS", "\\HL", "\\same");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].id, z);
}

TEST_F(BrvStoreTest, UncommittedAndAbortedObjectsAreInvisibleAndTheirIdsNotReused)
{
    uint32_t a = open();
    uint32_t b = open();
    store(a, "\\before", "1");
    // The last argument leaves the transaction open. The size is one that needs a data file, so
    // there is something on disk for the abort to remove.
    sendOne(a, "FS", "\\HL", "\\pending", bytes(kWithDataFile, 2), "", nullptr, false);
    EXPECT_TRUE(query(b, "FS", "*", "\\pending").empty());
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(a, BRV_VOTE_ABORT, &reason), BRV_RC_OK);
    EXPECT_TRUE(query(b, "FS", "*", "\\pending").empty());
    std::vector<std::string> files = BRV_File::listDirectory(mRoot + "/data");
    EXPECT_TRUE(files.empty());  // the aborted object's data is gone (the first one's is in the catalogue)
    uint64_t first = query(b, "FS", "*", "\\before").at(0).id;
    uint64_t after = store(a, "\\after", "3");
    // \before has id n, the aborted object took n + 1, so this one gets n + 2.
    EXPECT_EQ(after, first + 2);  // the aborted id stays used
    EXPECT_TRUE(mAdmin->verify().ok());
}

TEST_F(BrvStoreTest, QueryAnswersFromItsStartingSnapshot)
{
    uint32_t a = open();
    uint32_t b = open();
    store(a, "\\one", "1");
    brvObjName n = name("FS", "*", "*");
    n.objType = BRV_OBJTYPE_ANY;
    brvArchQueryRec q;
    std::memset(&q, 0, sizeof q);
    q.stVersion = BRV_ARCHQUERY_VERSION;
    q.objName = &n;
    q.insDateUpperBound.year = q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
    ASSERT_EQ(brvBeginQuery(b, BRV_QUERY_ARCHIVE, &q), BRV_RC_OK);
    // Stored and committed by another session between the start of b's query and its first row.
    store(a, "\\two", "2");
    std::vector<char> buf(BRV_SIZE_ARCHRESP);
    brvDataBlk blk = block(buf.data(), BRV_SIZE_ARCHRESP);
    // One row with MORE_DATA, then FINISHED with no bytes: \two must not turn up in a query that
    // began before it.
    EXPECT_EQ(brvGetNextQObj(b, &blk), BRV_RC_MORE_DATA);
    EXPECT_EQ(brvGetNextQObj(b, &blk), BRV_RC_FINISHED);
    EXPECT_EQ(blk.numBytes, 0u);
    EXPECT_EQ(brvEndQuery(b), BRV_RC_OK);
}

TEST_F(BrvStoreTest, DeletesTakeEffectAtCommitAndAReaderKeepsReading)
{
    uint32_t a = open();
    uint32_t reader = open();
    std::string data = bytes(kWithDataFile, 5);
    uint64_t gone = store(a, "\\gone", data);
    uint64_t kept = store(a, "\\kept", bytes(kWithDataFile, 6));
    uint64_t undone = store(a, "\\undone", "u");

    brvUint64 oid = pair(gone);
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &oid;
    ASSERT_EQ(brvBeginGetData(reader, 1, BRV_GETTYPE_ARCHIVE, &list), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(reader, &oid, nullptr), BRV_RC_MORE_DATA);
    std::vector<char> buf(1000);
    brvDataBlk g = block(buf.data(), 1000);
    // The reader has taken the first 1000 bytes before the delete starts, so the object is truly
    // in use at the commit.
    ASSERT_EQ(brvGetData(reader, &g), BRV_RC_MORE_DATA);
    std::string got(buf.data(), g.numBytes);

    ASSERT_EQ(brvBeginTxn(a), BRV_RC_OK);
    brvDelInfo d;
    std::memset(&d, 0, sizeof d);
    d.stVersion = BRV_DELINFO_VERSION;
    d.objId = pair(gone);
    ASSERT_EQ(brvDeleteObj(a, BRV_DELTYPE_ARCHIVE, &d), BRV_RC_OK);
    uint32_t other = open();
    EXPECT_EQ(query(other, "FS", "*", "\\gone").size(), 1u);  // visible until the commit
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(a, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    EXPECT_TRUE(query(other, "FS", "*", "\\gone").empty());
    // The file's name goes at the commit, without waiting for the reader, which still has most of
    // the object to fetch.
    EXPECT_FALSE(dataFileExists(gone));

    int16_t rc = BRV_RC_MORE_DATA;
    while (rc == BRV_RC_MORE_DATA) {
        g = block(buf.data(), 1000);
        rc = brvGetData(reader, &g);
        got.append(buf.data(), g.numBytes);
    }
    EXPECT_EQ(rc, BRV_RC_FINISHED);
    // The bytes from before and after the delete together must equal the original; an end with
    // FINISHED alone could hide a short object.
    EXPECT_EQ(got, data);
    EXPECT_EQ(brvEndGetData(reader), BRV_RC_OK);

    ASSERT_EQ(brvBeginTxn(a), BRV_RC_OK);
    d.objId = pair(undone);
    ASSERT_EQ(brvDeleteObj(a, BRV_DELTYPE_ARCHIVE, &d), BRV_RC_OK);
    ASSERT_EQ(brvEndTxn(a, BRV_VOTE_ABORT, &reason), BRV_RC_OK);
    EXPECT_EQ(lowNames(query(other, "FS", "*", "*")), (std::set<std::string>{"\\kept", "\\undone"}));
    EXPECT_TRUE(dataFileExists(kept));
    EXPECT_TRUE(mAdmin->verify().ok());
}

TEST_F(BrvStoreTest, FileSpacesAndClassesAreQueried)
{
    uint32_t h = open();
    // One name is a prefix of the other, so an update or query that compared only the beginning
    // would hit both.
    registerFs(h, "lumo");
    registerFs(h, "lumomux");
    brvUpdFSRec u;
    std::memset(&u, 0, sizeof u);
    u.stVersion = BRV_UPDFS_VERSION;
    // Counts the zero byte in the middle. Text functions would stop after "new", hence memcpy here
    // and the explicit length in the check.
    u.fsInfoLength = 5;
    std::memcpy(u.fsInfo, "new\0i", 5);  // info is bytes of its stated length
    u.protectSize = pair(0x123456789ull);
    // The flags add up: this one call sets the end of a backup and the protect size. The start has
    // no flag here and must remain 0.
    ASSERT_EQ(brvUpdateFS(h, "lumomux", &u, BRV_FSUPD_BACKUP_END | BRV_FSUPD_PROTECT_SIZE), BRV_RC_OK);
    auto rows = mAdmin->filespaces("alpha");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "lumomux");
    EXPECT_EQ(rows[1].info, std::string("new\0i", 5));
    // The update leaves fsType null, and the type from registration stays as it was.
    EXPECT_EQ(rows[1].type, "VORNV3");
    EXPECT_EQ(rows[1].protectSize, 0x123456789ull);
    EXPECT_NE(rows[1].backupEnd, 0);
    EXPECT_EQ(rows[1].backupStart, 0);

    brvFSQueryRec fq;
    std::memset(&fq, 0, sizeof fq);
    fq.stVersion = BRV_FSQUERY_VERSION;
    fq.fsName = "lumo*";
    ASSERT_EQ(brvBeginQuery(h, BRV_QUERY_FILESPACE, &fq), BRV_RC_OK);
    std::vector<char> buf(BRV_SIZE_FSRESP);
    std::vector<std::string> names;
    // A row comes with MORE_DATA, and the closing answer carries none, so leaving on any other
    // code loses nothing.
    for (;;) {
        brvDataBlk b = block(buf.data(), BRV_SIZE_FSRESP);
        if (brvGetNextQObj(h, &b) != BRV_RC_MORE_DATA)
            break;
        names.push_back(reinterpret_cast<brvFSResp*>(buf.data())->fsName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"lumo", "lumomux"}));
    ASSERT_EQ(brvEndQuery(h), BRV_RC_OK);

    brvMCQueryRec mq;
    std::memset(&mq, 0, sizeof mq);
    mq.stVersion = BRV_MCQUERY_VERSION;
    mq.mcName = "";
    mq.mcDetail = 1;
    ASSERT_EQ(brvBeginQuery(h, BRV_QUERY_MGMT_CLASS, &mq), BRV_RC_OK);
    std::vector<char> mbuf(BRV_SIZE_MCRESP);
    // Class name, and whether it has an archive copy group; NOARCH is expected to have none.
    std::vector<std::pair<std::string, bool>> classes;
    for (;;) {
        brvDataBlk b = block(mbuf.data(), BRV_SIZE_MCRESP);
        if (brvGetNextQObj(h, &b) != BRV_RC_MORE_DATA)
            break;
        const brvMCResp* r = reinterpret_cast<const brvMCResp*>(mbuf.data());
        EXPECT_EQ(r->stVersion, BRV_MCRESP_VERSION);
        classes.push_back({r->mcName, r->archCopyGroupName[0] != 0});
    }
    EXPECT_EQ(classes,
              (std::vector<std::pair<std::string, bool>>{{"NOARCH", false}, {"SHORT", true}, {"STANDARD", true}}));
    ASSERT_EQ(brvEndQuery(h), BRV_RC_OK);
}

TEST_F(BrvStoreTest, QueriesNarrowByIndexOverALargeRoot)
{
    // 30,000 objects of one node, 10 of them under the name the queries look
    // for; the benchmark times the same over 100,000.
    const uint64_t count = 30000;
    std::vector<BRV_Catalogue::ObjectRow> rows;
    rows.reserve(count);
    const brvDate now = BRV_Date::now();
    for (uint64_t i = 0; i < count; ++i) {
        BRV_Catalogue::ObjectRow r;
        r.id = (uint64_t(1) << 32) + 1 + i;
        r.node = "ALPHA";
        r.fs = "lumo";
        // count / 10 is 3000, so i = 0, 3000, ... 27,000 are the ten wanted rows.
        bool wanted = i % (count / 10) == 0;
        r.hl = wanted ? "\\\\.\\wanted" : "\\\\.\\dir" + std::to_string(i % 97);
        r.ll = wanted ? "\\target" : "\\f" + std::to_string(i);
        // i % 41 stays at 40 or below, so the wanted BACKUP_42 never comes up by chance among the
        // others.
        r.descr = wanted ? "BACKUP_42 x" : "BACKUP_" + std::to_string(i % 41) + " y";
        r.mc = "STANDARD";
        r.insDate = now;
        r.expDate = BRV_Date::unlimited();
        rows.push_back(std::move(r));
    }
    // Rows go straight into the catalogue, without sends and without data. These objects can be
    // queried but not fetched, which is enough here and far quicker than 30,000 transactions.
    mAdmin->catalogue().insertObjectsDirect(rows);
    struct Shape {
        const char* hl;
        const char* ll;
        bool anyDescr;
        const char* descr;
    };
    // Each shape fixes a different part: both names, the low name alone, a prefix of the high
    // name, a prefix of the description, and the high name with a full description.
    const Shape shapes[] = {
        {"\\\\.\\wanted", "\\target", true, ""},
        {"*", "\\target", true, ""},
        {"\\\\.\\wan*", "*", true, ""},
        {"*", "*", false, "BACKUP_42*"},
        {"\\\\.\\wanted", "*", false, "BACKUP_42 x"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.hl) + " | " + s.ll + " | " + s.descr);
        BRV_Catalogue::QuerySpec spec;
        spec.node = "ALPHA";
        spec.fs = "lumo";
        spec.hl = s.hl;
        spec.ll = s.ll;
        // Decides whether descr counts at all; an empty descr alone could also mean "objects
        // without a description".
        spec.anyDescr = s.anyDescr;
        spec.descr = s.descr;
        std::unique_ptr<BRV_Catalogue::Cursor> c = mAdmin->catalogue().query(spec);
        size_t candidates = 0;
        BRV_Catalogue::ObjectRow row;
        while (c->next(row))
            ++candidates;
        EXPECT_EQ(candidates, 10u);  // the index gives the matches only, not the whole node
    }
    uint32_t h = open();
    // The same search through the API, to show that the session's query returns these ten and no
    // fewer.
    EXPECT_EQ(query(h, "lumo", "*", "\\target").size(), 10u);
}

TEST_F(BrvStoreTest, PasswordsAreNeverReadableFromTheRootOrTheLog)
{
    uint32_t h = open();
    store(h, "\\x", "data");
    uint32_t w = 0;
    // A mistyped password is often close to the real one, so the text of a failed attempt must not
    // be kept either.
    EXPECT_EQ(tryOpen(w, OpenArgs{"alpha", "Wrong-Secret-Guess"}), BRV_RC_LOGON_REFUSED);
    brvTerminate(h);
    const std::string secrets[] = {kAlphaPw, kBetaPw, "Wrong-Secret-Guess"};
    size_t files = 0;
    // Reads each regular file below both directories as raw bytes, so database files and logs are
    // searched alike, whatever their format.
    for (const std::string& dir : {mRoot, mLogDir}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file())
                continue;
            ++files;
            std::string content;
            ASSERT_TRUE(BRV_File::readWhole(e.path().string(), content)) << e.path();
            for (const std::string& s : secrets)
                EXPECT_EQ(content.find(s), std::string::npos) << s << " in " << e.path();
            // 077 masks the permission bits of group and others; none of them may be set.
            EXPECT_EQ(BRV_File::fileMode(e.path().string()) & 077, 0u) << e.path();
        }
    }
    // Guards against an empty walk, which would pass the checks in the loop without having read
    // anything.
    EXPECT_GE(files, 5u);
    EXPECT_EQ(BRV_File::fileMode(mRoot), 0700u);
}

TEST_F(BrvStoreTest, DurableRootStoresAndVerifies)
{
    // Made before open(), so that the session works on a root that syncs its writes.
    changeConfig([](BRV_ServerConfig& c) { c.fsync = true; });
    uint32_t h = open();
    std::string data = bytes(100000, 9);
    uint64_t id = store(h, "\\durable", data);
    // Fetched in blocks of 4096 bytes: 24 full ones and a last one of 1696.
    EXPECT_EQ(fetch(h, id, 4096), data);
    BRV_Admin::VerifyReport r = mAdmin->verify();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.objects, 1u);
    EXPECT_EQ(r.bytes, data.size());
}

TEST_F(BrvStoreTest, VerifyFindsMissingAndWrongSizedDataFiles)
{
    uint32_t h = open();
    uint64_t a = store(h, "\\a", bytes(kWithDataFile, 1));
    uint64_t b = store(h, "\\b", bytes(kWithDataFile, 2));
    EXPECT_TRUE(mAdmin->verify().ok());
    // The files are changed directly, behind the catalogue's back: one removed, one cut to a
    // single byte, and one added that no object owns. Each should give one problem, hence three.
    std::filesystem::remove(mRoot + "/data/" + std::to_string(a));
    std::filesystem::resize_file(mRoot + "/data/" + std::to_string(b), 1);
    std::ofstream(mRoot + "/data/999") << "stray";
    BRV_Admin::VerifyReport r = mAdmin->verify();
    EXPECT_EQ(r.problems.size(), 3u);
}

// ------------------------------------------------------------------ buffers

class BrvBufferTest : public ZarnapiTest {
protected:
    // Logs on with the option to borrow n buffers from the library instead of sending from memory
    // of the caller's own.
    uint32_t openBuffers(uint8_t n)
    {
        OpenArgs a;
        a.buffers = true;
        a.numBuffers = n;
        return open(a);
    }
    int16_t request(uint32_t h, brvReqBufOut& out)
    {
        brvReqBufIn in{BRV_BUFFER_VERSION, {}, h};
        std::memset(&out, 0, sizeof out);
        out.stVersion = BRV_BUFFER_VERSION;
        return brvRequestBuffer(&in, &out);
    }
    // data is passed separately from the handle because it may point into the middle of the
    // buffer. The tests also use it to pass addresses that do not belong to the buffer.
    int16_t sendBuffer(uint32_t h, uint8_t handle, char* data, uint32_t n)
    {
        brvSendBufIn in;
        std::memset(&in, 0, sizeof in);
        in.stVersion = BRV_BUFFER_VERSION;
        in.sessHandle = h;
        in.bufferHandle = handle;
        in.numBytes = n;
        in.dataPtr = data;
        brvSendBufOut out{BRV_BUFFER_VERSION, {}};
        return brvSendBufferData(&in, &out);
    }
    // Gives a buffer back unsent; a sent one returns by itself.
    int16_t release(uint32_t h, uint8_t handle)
    {
        brvRelBufIn in;
        std::memset(&in, 0, sizeof in);
        in.stVersion = BRV_BUFFER_VERSION;
        in.sessHandle = h;
        in.bufferHandle = handle;
        brvRelBufOut out{BRV_BUFFER_VERSION, {}};
        return brvReleaseBuffer(&in, &out);
    }
};

TEST_F(BrvBufferTest, BuffersCarryDataAndGoBackInEveryCase)
{
    // No waiting, so that a request with all buffers out fails at once instead of blocking this
    // single thread.
    changeConfig([](BRV_ServerConfig& c) { c.bufWait = 0; });
    uint32_t h = openBuffers(2);
    // Sends with ordinary data on a session that uses buffers, then aborts, so nothing of "head-"
    // may be in the object fetched at the end.
    sendOne(h, "FS", "\\HL", "\\buf", "head-", "", nullptr, false);
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(h, BRV_VOTE_ABORT, &reason), BRV_RC_OK);

    brvReqBufOut b0, b1, b2;
    ASSERT_EQ(request(h, b0), BRV_RC_OK);
    ASSERT_EQ(request(h, b1), BRV_RC_OK);
    EXPECT_EQ(b0.bufferLen, 1024u * 1024u);
    EXPECT_NE(b0.bufferHandle, b1.bufferHandle);
    // Handles count from 0, so two buffers have the handles 0 and 1.
    EXPECT_LT(b1.bufferHandle, 2);
    EXPECT_EQ(request(h, b2), BRV_RC_NO_BUFFER);  // all out, no waiting
    EXPECT_EQ(release(h, b1.bufferHandle), BRV_RC_OK);
    // A second release of the same buffer is an error. Accepting it could put the buffer in the
    // pool twice and lend it to two callers.
    EXPECT_EQ(release(h, b1.bufferHandle), BRV_RC_BAD_BUFFER);
    ASSERT_EQ(request(h, b1), BRV_RC_OK);

    // Not sending: refused, but the buffer still goes back.
    EXPECT_EQ(sendBuffer(h, b1.bufferHandle, b1.dataPtr, 10), BRV_RC_WRONG_STATE);
    EXPECT_EQ(release(h, b1.bufferHandle), BRV_RC_BAD_BUFFER);

    registerFs(h, "FS");
    brvObjName n = name("FS", "\\HL", "\\buf");
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    ASSERT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
    ASSERT_EQ(brvBeginTxn(h), BRV_RC_OK);
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    brvObjAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.stVersion = BRV_OBJATTR_VERSION;
    ASSERT_EQ(brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &n, &attr, nullptr), BRV_RC_OK);
    std::memcpy(b0.dataPtr, "0123456789", 10);
    // Starts two bytes into the buffer and sends five: "23456", the only bytes the object
    // receives.
    EXPECT_EQ(sendBuffer(h, b0.bufferHandle, b0.dataPtr + 2, 5), BRV_RC_OK);
    // Asked for again before each attempt, because a send gives its buffer back whether it
    // succeeds or is refused.
    ASSERT_EQ(request(h, b0), BRV_RC_OK);
    // Starts inside the buffer but ends one byte past it, so checking the start address alone
    // would not catch it.
    EXPECT_EQ(sendBuffer(h, b0.bufferHandle, b0.dataPtr + b0.bufferLen - 4, 5), BRV_RC_BAD_BUFFER);
    ASSERT_EQ(request(h, b0), BRV_RC_OK);
    char outside[8];
    // An address outside the buffer is refused, even for one byte, and the handle is used up all
    // the same.
    EXPECT_EQ(sendBuffer(h, b0.bufferHandle, outside, 1), BRV_RC_BAD_BUFFER);
    EXPECT_EQ(sendBuffer(h, b0.bufferHandle, b0.dataPtr, 1), BRV_RC_BAD_BUFFER);  // already back
    ASSERT_EQ(brvEndSendObj(h), BRV_RC_OK);
    ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    auto found = query(h, "FS", "\\HL", "\\buf");
    ASSERT_EQ(found.size(), 1u);
    // Two refused sends came after the good one; they must neither have added bytes nor have
    // marked the object as failed.
    EXPECT_EQ(fetch(h, found[0].id), "23456");
}

TEST_F(BrvBufferTest, ARequestWaitsForABufferAnotherThreadGivesBack)
{
    // With a single buffer, held by this thread, the second request depends on the release.
    uint32_t h = openBuffers(1);
    brvReqBufOut held;
    ASSERT_EQ(request(h, held), BRV_RC_OK);
    // Makes sure the other thread is running before the release. It may not have reached the
    // request yet, but the result is the same: it either waits and is woken or finds the buffer
    // already back.
    std::latch started(1);
    int16_t waited = -1;
    brvReqBufOut got;
    std::thread t([&] {
        started.count_down();
        waited = request(h, got);
    });
    started.wait();
    EXPECT_EQ(release(h, held.bufferHandle), BRV_RC_OK);
    // waited and got are written by the other thread without a lock and may be read only after the
    // join.
    t.join();
    EXPECT_EQ(waited, BRV_RC_OK);
    EXPECT_EQ(got.bufferHandle, held.bufferHandle);
}

TEST_F(BrvBufferTest, TerminateWakesAWaitingRequest)
{
    uint32_t h = openBuffers(1);
    brvReqBufOut held;
    ASSERT_EQ(request(h, held), BRV_RC_OK);
    std::latch started(1);
    int16_t waited = -1;
    std::thread t([&] {
        started.count_down();
        brvReqBufOut out;
        waited = request(h, out);
    });
    started.wait();
    // The only buffer is still out, so nothing but the end of the session can release the waiting
    // thread.
    EXPECT_EQ(brvTerminate(h), BRV_RC_OK);
    t.join();
    // If the other thread asks only after the terminate, it meets a closed handle and gets the
    // same answer, so the check does not depend on timing.
    EXPECT_EQ(waited, BRV_RC_INVALID_HANDLE);
}
