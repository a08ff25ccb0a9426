// Every return code of the library, each with the situation that triggers it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/zarnapi/brv-file.h"
#include "zarnapi-fixture.h"

namespace {
// Provokes the library's return codes one by one and checks what state is left behind. The free
// helpers build zeroed records with the right version, so a case spoils just the field it is
// about. The fixture's openSend() brings a session to an open send, and the large table pairs each
// situation with its code, with the library restarted between cases on the same root. The tests
// after it follow capacity across sends and commits, then faults injected through the option file
// and through the environment.
brvArchSendRec sendRecord(const char* descr = "")
{
    brvArchSendRec s;
    std::memset(&s, 0, sizeof s);
    s.stVersion = BRV_ARCHSEND_VERSION;
    s.descr = descr;
    return s;
}

brvObjAttr attributes()
{
    brvObjAttr a;
    std::memset(&a, 0, sizeof a);
    a.stVersion = BRV_OBJATTR_VERSION;
    return a;
}

brvBindRec bindRecord()
{
    brvBindRec b;
    std::memset(&b, 0, sizeof b);
    b.stVersion = BRV_BIND_VERSION;
    return b;
}

brvDelInfo delInfo(uint64_t id)
{
    brvDelInfo d;
    std::memset(&d, 0, sizeof d);
    d.stVersion = BRV_DELINFO_VERSION;
    // The id is split into its high and low 32 bits, high half first: 0x100000002 becomes {1, 2}.
    d.objId = brvUint64{uint32_t(id >> 32), uint32_t(id)};
    return d;
}
}  // namespace

// Adds the shared route to an open send, used by the cases that fail at the send and by those that
// need one in progress.
class BrvCodesTest : public ZarnapiTest {
protected:
    // Begins a transaction and opens a send of a bound name.
    int16_t openSend(uint32_t h, brvObjName& n, const char* mc = nullptr, const char* descr = "")
    {
        // The order matters: a bind needs a registered file space, and a send needs a bound name
        // and an open transaction. Cases below show the codes given when a file space or a binding
        // is missing.
        registerFs(h, n.fs);
        brvBindRec b = bindRecord();
        EXPECT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &b), BRV_RC_OK);
        EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);
        brvArchSendRec s = sendRecord(descr);
        brvObjAttr a = attributes();
        // Null leaves the choice of class to the library; the cases about unknown classes pass a
        // name.
        a.mcNameP = mc;
        // The earlier steps are checked here, so the returned code is that of the send alone.
        return brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &s, &n, &a, nullptr);
    }
};

TEST_F(BrvCodesTest, EachCodeAndItsTrigger)
{
    // The lambda does its own preparation and returns the code under test; codes met on the way
    // are checked inside it.
    struct Case {
        const char* what;
        int16_t rc;
        std::function<int16_t()> run;
    };
    // Building the table runs nothing. The lambdas capture by reference and are called in the loop
    // below, while the locals and the fixture are alive.
    const std::vector<Case> cases = {
        {"archive query matching nothing", BRV_RC_NO_MATCH,
         [&] {
             int16_t rc = 0;
             query(open(), "FS", "*", "\\nothing", nullptr, &rc);
             return rc;
         }},
        {"backup query: nothing is ever stored as backup", BRV_RC_NO_MATCH,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "*", "*");
             brvBackQueryRec q;
             std::memset(&q, 0, sizeof q);
             q.stVersion = BRV_BACKQUERY_VERSION;
             q.objName = &n;
             EXPECT_EQ(brvBeginQuery(h, BRV_QUERY_BACKUP, &q), BRV_RC_OK);
             std::vector<char> buf(BRV_SIZE_BACKRESP);
             brvDataBlk b = block(buf.data(), BRV_SIZE_BACKRESP);
             // Asked twice, since the answer must stay "no match" and not change to "finished" on
             // the second call.
             EXPECT_EQ(brvGetNextQObj(h, &b), BRV_RC_NO_MATCH);
             return brvGetNextQObj(h, &b);
         }},
        {"archive query after its last answer", BRV_RC_FINISHED,
         [&] {
             uint32_t h = open();
             store(h, "\\one", "x");
             int16_t rc = 0;
             // One row and then "finished", where a query without any row ends in "no match". The
             // pattern covers the whole file space and the root is not emptied between cases, so
             // this case must come before others that leave objects in FS.
             EXPECT_EQ(query(h, "FS", "*", "*", nullptr, &rc).size(), 1u);
             return rc;
         }},
        {"empty object: brvGetObj", BRV_RC_FINISHED,
         [&] {
             uint32_t h = open();
             uint64_t id = store(h, "\\empty", "");
             EXPECT_EQ(beginGet(h, id), BRV_RC_OK);
             // No data block is passed: the code by itself tells whether data follows. An empty
             // object is finished here, without a brvGetData call.
             return brvGetObj(h, &mGetId, nullptr);
         }},
        {"object with data: brvGetObj", BRV_RC_MORE_DATA,
         [&] {
             uint32_t h = open();
             uint64_t id = store(h, "\\full", "abc");
             EXPECT_EQ(beginGet(h, id), BRV_RC_OK);
             return brvGetObj(h, &mGetId, nullptr);
         }},
        {"unknown node", BRV_RC_LOGON_REFUSED,
         [&] {
             uint32_t h = 0;
             // An unknown node, a wrong password and a null password share one code, so the answer
             // does not tell which part was wrong.
             return tryOpen(h, OpenArgs{"nosuchnode", "x"});
         }},
        {"wrong password", BRV_RC_LOGON_REFUSED,
         [&] {
             uint32_t h = 0;
             return tryOpen(h, OpenArgs{"alpha", kBetaPw});
         }},
        {"null password", BRV_RC_LOGON_REFUSED,
         [&] {
             uint32_t h = 0;
             return tryOpen(h, OpenArgs{"alpha", nullptr});
         }},
        {"option file without STOREROOT", BRV_RC_SERVER_NOT_FOUND,
         [&] {
             std::ofstream(mDir + "/bad.opt") << "SERVERNAME X\nNODENAME ALPHA\n";
             uint32_t h = 0;
             std::string p = mDir + "/bad.opt";
             return tryOpen(h, OpenArgs{"alpha", kAlphaPw, p.c_str()});
         }},
        {"root not initialised", BRV_RC_SERVER_NOT_FOUND,
         [&] {
             std::string p = mDir + "/other.opt";
             // The option file is complete; it is the directory it names that does not exist.
             std::ofstream(p) << "SERVERNAME X\nSTOREROOT " << mDir << "/nowhere\n";
             uint32_t h = 0;
             return tryOpen(h, OpenArgs{"alpha", kAlphaPw, p.c_str()});
         }},
        {"option file missing", BRV_RC_OPTFILE_NOT_FOUND,
         [&] {
             uint32_t h = 0;
             std::string p = mDir + "/missing.opt";
             return tryOpen(h, OpenArgs{"alpha", kAlphaPw, p.c_str()});
         }},
        {"invalid handle", BRV_RC_INVALID_HANDLE, [&] { return brvBeginTxn(999); }},
        {"file space registered twice", BRV_RC_FS_ALREADY_REGED,
         [&] {
             uint32_t h = open();
             registerFs(h, "TWICE");
             uint32_t other = open();  // another session learns it from the catalogue
             brvRegFSRec r;
             std::memset(&r, 0, sizeof r);
             r.stVersion = BRV_REGFS_VERSION;
             r.fsName = "TWICE";
             return brvRegisterFS(other, &r);
         }},
        {"operation beyond the transaction limit", BRV_RC_TXN_OBJ_LIMIT,
         [&] {
             // Lowered before the session opens, because a session reads the settings at that
             // moment.
             changeConfig([](BRV_ServerConfig& c) { c.maxObjPerTxn = 2; });
             uint32_t h = open();
             // Committed in a transaction of its own, so it is there to delete and does not count
             // towards the limit below.
             uint64_t a = store(h, "\\a", "1");
             brvObjName n = name("FS", "\\HL", "\\b");
             EXPECT_EQ(openSend(h, n), BRV_RC_OK);
             EXPECT_EQ(brvEndSendObj(h), BRV_RC_OK);
             // Against a limit of 2: the send is the first operation, this delete the second, its
             // repeat adds nothing, and the next send would be the third and is refused.
             brvDelInfo d = delInfo(a);
             EXPECT_EQ(brvDeleteObj(h, BRV_DELTYPE_ARCHIVE, &d), BRV_RC_OK);
             EXPECT_EQ(brvDeleteObj(h, BRV_DELTYPE_ARCHIVE, &d), BRV_RC_OK);  // the same delete counts once
             brvArchSendRec s = sendRecord();
             brvObjAttr at = attributes();
             // The name was already bound by openSend(), so the limit is what remains to refuse
             // it.
             int16_t rc = brvSendObj(h, BRV_SENDTYPE_ARCHIVE, &s, &n, &at, nullptr);
             uint16_t reason = 0;
             EXPECT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);  // still open, still commits
             return rc;
         }},
        {"commit with a send still open", BRV_RC_CHECK_REASON_CODE,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "\\HL", "\\open");
             EXPECT_EQ(openSend(h, n), BRV_RC_OK);
             uint16_t reason = 0;
             int16_t rc = brvEndTxn(h, BRV_VOTE_COMMIT, &reason);
             // The return code says only that the commit failed; the cause comes in the reason.
             EXPECT_EQ(reason, BRV_RC_WRONG_STATE);
             // The object must not have become visible through the failed commit.
             EXPECT_TRUE(query(h, "FS", "*", "\\open").empty());
             return rc;
         }},
        {"record of a wrong version", BRV_RC_BAD_RECORD,
         [&] {
             uint32_t h = open();
             brvRegFSRec r;
             std::memset(&r, 0, sizeof r);
             // The rest of the record is in order, so the version decides.
             r.stVersion = 2;
             r.fsName = "FS";
             return brvRegisterFS(h, &r);
         }},
        {"init record of a wrong version", BRV_RC_BAD_RECORD,
         [&] {
             brvInitIn in;
             std::memset(&in, 0, sizeof in);
             in.stVersion = 4;
             uint32_t h;
             return brvInitEx(&h, &in, nullptr);
         }},
        {"API-version block with a version", BRV_RC_BAD_RECORD,
         [&] {
             brvApiVersionRec api;
             std::memset(&api, 0, sizeof api);
             // The outer record has its right version; this block must keep 0 in the field, and 1
             // is refused.
             api.stVersion = 1;
             brvInitIn in;
             std::memset(&in, 0, sizeof in);
             in.stVersion = BRV_INIT_VERSION;
             in.apiVersion = &api;
             uint32_t h;
             return brvInitEx(&h, &in, nullptr);
         }},
        {"query buffer smaller than the response", BRV_RC_BAD_RECORD,
         [&] {
             uint32_t h = open();
             // Gives the query a row to deliver, so that the short buffer is what stops it.
             store(h, "\\q", "1");
             brvObjName n = name("FS", "*", "*");
             brvArchQueryRec q;
             std::memset(&q, 0, sizeof q);
             q.stVersion = BRV_ARCHQUERY_VERSION;
             q.objName = &n;
             // The zeroed lower bounds and the unlimited upper years leave both date ranges open,
             // so no object is left out by date.
             q.insDateUpperBound.year = q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
             EXPECT_EQ(brvBeginQuery(h, BRV_QUERY_ARCHIVE, &q), BRV_RC_OK);
             std::vector<char> buf(BRV_SIZE_ARCHRESP);
             // The memory has the full size and only the stated length is one byte short, so even
             // a wrongly accepted call would stay inside the buffer.
             brvDataBlk b = block(buf.data(), BRV_SIZE_ARCHRESP - 1);
             return brvGetNextQObj(h, &b);
         }},
        {"get list with no ids", BRV_RC_BAD_RECORD,
         [&] {
             uint32_t h = open();
             brvGetList list;
             std::memset(&list, 0, sizeof list);
             list.stVersion = BRV_GETLIST_VERSION;
             // The pointer is valid and the count stays 0 from the memset, so the missing ids are
             // the fault.
             list.objId = &mGetId;
             return brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list);
         }},
        {"file-space name over 1024 bytes", BRV_RC_TEXT_TOO_LONG,
         [&] {
             uint32_t h = open();
             // One byte over the limit of 1024, as the other length cases also go one past theirs.
             std::string longName(1025, 'F');
             brvRegFSRec r;
             std::memset(&r, 0, sizeof r);
             r.stVersion = BRV_REGFS_VERSION;
             r.fsName = longName.c_str();
             return brvRegisterFS(h, &r);
         }},
        {"file-space info over 499 bytes", BRV_RC_TEXT_TOO_LONG,
         [&] {
             uint32_t h = open();
             brvRegFSRec r;
             std::memset(&r, 0, sizeof r);
             r.stVersion = BRV_REGFS_VERSION;
             r.fsName = "INFO";
             // Only the length is set, without any text, so the refusal rests on the length.
             r.fsInfoLength = 500;
             return brvRegisterFS(h, &r);
         }},
        {"description over 255 bytes", BRV_RC_TEXT_TOO_LONG,
         [&] {
             uint32_t h = open();
             std::string d(256, 'd');
             brvObjName n = name("FS", "\\HL", "\\d");
             // The bind inside openSend() must pass; the long description is noticed at the send.
             return openSend(h, n, nullptr, d.c_str());
         }},
        {"object info over 1536 bytes", BRV_RC_TEXT_TOO_LONG,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "\\HL", "\\oi");
             registerFs(h, "FS");
             brvBindRec b = bindRecord();
             brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &b);
             brvBeginTxn(h);
             std::string info(1537, 'i');
             brvArchSendRec s = sendRecord();
             brvObjAttr a = attributes();
             a.objInfo = info.c_str();
             a.objInfoLength = 1537;
             return brvSendObj(h, BRV_SENDTYPE_ARCHIVE, &s, &n, &a, nullptr);
         }},
        {"low-level name field without its end", BRV_RC_TEXT_TOO_LONG,
         [&] {
             uint32_t h = open();
             registerFs(h, "FS");
             brvObjName n = name("FS", "\\HL", "");
             // Fills the whole array, terminator included, so a read to the end of the string
             // would run past the field.
             std::memset(n.ll, 'l', sizeof n.ll);
             brvBindRec b = bindRecord();
             return brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &b);
         }},
        {"init before set-up", BRV_RC_NOT_SET_UP,
         [&] {
             // Undoes the fixture's set-up. It is done again below, after the code has been taken,
             // so that this case ends with the library running like the others.
             brvCleanUp(BRV_MULTITHREAD);
             uint32_t h = 0;
             int16_t rc = tryOpen(h, OpenArgs{});
             brvSetUpRec setup;
             std::memset(&setup, 0, sizeof setup);
             setup.stVersion = BRV_SETUP_VERSION;
             std::strcpy(setup.optFile, mOptFile.c_str());
             EXPECT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
             return rc;
         }},
        {"bind in an unregistered file space", BRV_RC_FS_NOT_REGISTERED,
         [&] {
             uint32_t h = open();
             brvObjName n = name("NOFS", "\\a", "\\b");
             brvBindRec b = bindRecord();
             return brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &b);
         }},
        {"update of an unregistered file space", BRV_RC_FS_NOT_REGISTERED,
         [&] {
             uint32_t h = open();
             brvUpdFSRec u;
             std::memset(&u, 0, sizeof u);
             u.stVersion = BRV_UPDFS_VERSION;
             return brvUpdateFS(h, "NOFS", &u, BRV_FSUPD_BACKUP_END);
         }},
        {"unknown management class", BRV_RC_CLASS_UNKNOWN,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "\\HL", "\\mc");
             return openSend(h, n, "NOSUCH");
         }},
        {"class without archive copy group", BRV_RC_CLASS_UNKNOWN,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "\\HL", "\\mc");
             return openSend(h, n, "NOARCH");
         }},
        {"get of an unknown id", BRV_RC_OBJ_UNKNOWN, [&] { return beginGet(open(), 12345); }},
        {"get of another node's object", BRV_RC_OBJ_UNKNOWN,
         [&] {
             uint64_t id = store(open(), "\\alpha's", "secret");
             // The id exists, but under another node it gets the same answer as an id that does
             // not exist.
             return beginGet(open(OpenArgs{"beta", kBetaPw}), id);
         }},
        {"delete of another node's object", BRV_RC_OBJ_UNKNOWN,
         [&] {
             uint64_t id = store(open(), "\\alpha's", "secret");
             BRV_Admin::NodeSettings s;
             // The right is on just while the session opens. The session keeps what it read then,
             // so the delete gets past the rights check and fails on the owner. Without the right
             // it would answer "not allowed".
             s.archiveDelete = true;
             mAdmin->setNode("beta", s);
             uint32_t b = open(OpenArgs{"beta", kBetaPw});
             // Taken away again at once: the root is shared by the cases, and a later one needs
             // beta without the right.
             s.archiveDelete = false;
             mAdmin->setNode("beta", s);
             brvBeginTxn(b);
             brvDelInfo d = delInfo(id);
             return brvDeleteObj(b, BRV_DELTYPE_ARCHIVE, &d);
         }},
        {"delete of an uncommitted object", BRV_RC_OBJ_UNKNOWN,
         [&] {
             uint32_t h = open();
             // The last argument leaves the transaction open, so the object has an id but is not
             // committed.
             sendOne(h, "FS", "\\HL", "\\pending", "p", "", nullptr, false);
             uint64_t next = 0;
             // The loop leaves the last pending id of the first open transaction in next, as the
             // library hands out no id before the commit.
             for (uint64_t id : mAdmin->catalogue().pendingIds(mAdmin->catalogue().pendingTokens().at(0)))
                 next = id;
             // Sent to the same session and transaction that created the object: even there it
             // cannot be deleted before the commit.
             brvDelInfo d = delInfo(next);
             return brvDeleteObj(h, BRV_DELTYPE_ARCHIVE, &d);
         }},
        {"send of a name never bound", BRV_RC_NAME_NOT_BOUND,
         [&] {
             uint32_t h = open();
             registerFs(h, "FS");
             brvBeginTxn(h);
             // The file space is registered and a transaction is open; the bind is the one step
             // left out.
             brvObjName n = name("FS", "\\HL", "\\unbound");
             brvArchSendRec s = sendRecord();
             brvObjAttr a = attributes();
             return brvSendObj(h, BRV_SENDTYPE_ARCHIVE, &s, &n, &a, nullptr);
         }},
        {"delete without the archive-delete right", BRV_RC_NOT_ALLOWED,
         [&] {
             uint32_t b = open(OpenArgs{"beta", kBetaPw});
             // The node may store without the right and owns the object, so the refusal concerns
             // the delete itself.
             uint64_t id = store(b, "\\mine", "x");
             brvBeginTxn(b);
             brvDelInfo d = delInfo(id);
             return brvDeleteObj(b, BRV_DELTYPE_ARCHIVE, &d);
         }},
        {"buffer request on a plain session", BRV_RC_NO_BUFFER,
         [&] {
             uint32_t h = open();
             brvReqBufIn in{BRV_BUFFER_VERSION, {}, h};
             brvReqBufOut out;
             std::memset(&out, 0, sizeof out);
             out.stVersion = BRV_BUFFER_VERSION;
             return brvRequestBuffer(&in, &out);
         }},
        {"buffer session with no buffers", BRV_RC_NO_BUFFER,
         [&] {
             uint32_t h = 0;
             OpenArgs a;
             // Asks for buffers but leaves their number as it is by default; the open fails, not a
             // later request.
             a.buffers = true;
             return tryOpen(h, a);
         }},
        {"release of a buffer not handed out", BRV_RC_BAD_BUFFER,
         [&] {
             OpenArgs a;
             a.buffers = true;
             a.numBuffers = 2;
             uint32_t h = open(a);
             brvRelBufIn in;
             std::memset(&in, 0, sizeof in);
             in.stVersion = BRV_BUFFER_VERSION;
             in.sessHandle = h;
             // The session has two buffers, but none was requested, so no handle is out that could
             // be released.
             in.bufferHandle = 1;
             brvRelBufOut out{BRV_BUFFER_VERSION, {}};
             return brvReleaseBuffer(&in, &out);
         }},
        {"data file gone short under a get", BRV_RC_IO_ERROR,
         [&] {
             uint32_t h = open();
             // The size matters: the object must have a file of its own under data for the
             // truncation below.
             uint64_t id = store(h, "\\short", bytes(kWithDataFile, 3));
             EXPECT_EQ(beginGet(h, id), BRV_RC_OK);
             // Cut after the get has begun. brvGetObj still announces data, and the loss shows
             // when the bytes are read.
             std::filesystem::resize_file(mRoot + "/data/" + std::to_string(id), 100);
             EXPECT_EQ(brvGetObj(h, &mGetId, nullptr), BRV_RC_MORE_DATA);
             std::vector<char> buf(8192);
             brvDataBlk b = block(buf.data(), 8192);
             return brvGetData(h, &b);
         }},
        {"more sessions than allowed", BRV_RC_TOO_MANY_SESSIONS,
         [&] {
             // The open below takes the single place and is never ended, so the next one finds
             // none free.
             changeConfig([](BRV_ServerConfig& c) { c.maxSessions = 1; });
             open();
             uint32_t h = 0;
             return tryOpen(h, OpenArgs{});
         }},
        {"query type 5", BRV_RC_UNSUPPORTED_TYPE,
         [&] {
             brvFSQueryRec q;
             std::memset(&q, 0, sizeof q);
             q.stVersion = 1;
             return brvBeginQuery(open(), 5, &q);
         }},
        {"send type backup", BRV_RC_UNSUPPORTED_TYPE,
         [&] {
             uint32_t h = open();
             brvObjName n = name("FS", "\\HL", "\\t");
             registerFs(h, "FS");
             brvBindRec b = bindRecord();
             brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &b);
             brvBeginTxn(h);
             brvArchSendRec s = sendRecord();
             brvObjAttr a = attributes();
             // The preparation is the same as for an archive send, which leaves the type as the
             // difference.
             return brvSendObj(h, BRV_SENDTYPE_BACKUP, &s, &n, &a, nullptr);
         }},
        {"get type 2", BRV_RC_UNSUPPORTED_TYPE,
         [&] {
             uint32_t h = open();
             brvGetList list;
             std::memset(&list, 0, sizeof list);
             list.stVersion = BRV_GETLIST_VERSION;
             // A well-formed list with one id, so that the type is refused and not the record.
             list.numObjId = 1;
             list.objId = &mGetId;
             return brvBeginGetData(h, 1, 2, &list);
         }},
        {"delete type 1", BRV_RC_UNSUPPORTED_TYPE,
         [&] {
             uint32_t h = open();
             brvBeginTxn(h);
             // The id need not exist, as the type decides before any lookup would matter.
             brvDelInfo d = delInfo(1);
             return brvDeleteObj(h, 1, &d);
         }},
    };
    for (const Case& c : cases) {
        // Names the case in every failure below, including those raised inside its lambda.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.rc);
        // Cases leave sessions, transactions and queries open; the library is taken down here and
        // set up again, so the next case starts with fresh sessions.
        brvCleanUp(BRV_MULTITHREAD);
        // A new admin object on the same root: settings and committed objects live on from case to
        // case.
        mAdmin = std::make_unique<BRV_Admin>(mRoot);
        // Restores the two limits that cases lower. Left at one session or two operations, they
        // would make later cases fail with the wrong code. Saved before the set-up, so that new
        // sessions see them.
        BRV_ServerConfig reset = mAdmin->config();
        reset.maxObjPerTxn = 256;
        reset.maxSessions = 256;
        mAdmin->saveConfig(reset);
        brvSetUpRec setup;
        std::memset(&setup, 0, sizeof setup);
        setup.stVersion = BRV_SETUP_VERSION;
        std::strcpy(setup.optFile, mOptFile.c_str());
        // ASSERT, since without a library set up the remaining cases would all fail for the same
        // reason.
        ASSERT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
    }
}

TEST_F(BrvCodesTest, CapacityTakesWhatFitsThenTheObjectCommits)
{
    changeConfig([](BRV_ServerConfig& c) { c.capacity = 10000; });
    uint32_t h = open();
    // Uses 6000 of the 10000 bytes, so 4000 are left for the second object.
    store(h, "\\first", bytes(6000, 1));
    brvObjName n = name("FS", "\\HL", "\\second");
    ASSERT_EQ(openSend(h, n), BRV_RC_OK);
    std::string data = bytes(8000, 2);
    brvDataBlk b = block(data.data(), 8000);
    EXPECT_EQ(brvSendData(h, &b), BRV_RC_CAPACITY_EXHAUSTED);
    // The count is an output: of the 8000 bytes offered, 4000 were taken and the caller learns
    // where to go on.
    EXPECT_EQ(b.numBytes, 4000u);
    // Goes on at the first byte not taken. Nothing is left, so even 10 bytes give a count of 0.
    brvDataBlk more = block(data.data() + 4000, 10);
    EXPECT_EQ(brvSendData(h, &more), BRV_RC_CAPACITY_EXHAUSTED);
    EXPECT_EQ(more.numBytes, 0u);
    // Running out of room does not spoil the send: it can be ended and committed with what was
    // taken.
    EXPECT_EQ(brvEndSendObj(h), BRV_RC_OK);
    uint16_t reason = 0;
    ASSERT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    auto found = query(h, "FS", "*", "\\second");
    ASSERT_EQ(found.size(), 1u);
    // The object holds exactly the prefix that the counts reported, in order and with nothing
    // after it.
    EXPECT_EQ(fetch(h, found[0].id), data.substr(0, 4000));
}

TEST_F(BrvCodesTest, CapacityExceededByTwoSessionsTogetherRollsTheSecondBack)
{
    changeConfig([](BRV_ServerConfig& c) { c.capacity = 10000; });
    uint32_t a = open();
    uint32_t b = open();
    // Each send fits by itself, 6000 against 10000, and neither sees the other's uncommitted
    // bytes. The sum of 12000 shows at the second commit, which is why the commit must check
    // again.
    sendOne(a, "FS", "\\HL", "\\a", bytes(6000, 1), "", nullptr, false);
    sendOne(b, "FS", "\\HL", "\\b", bytes(6000, 2), "", nullptr, false);
    uint16_t reason = 0;
    EXPECT_EQ(brvEndTxn(a, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    EXPECT_EQ(brvEndTxn(b, BRV_VOTE_COMMIT, &reason), BRV_RC_CHECK_REASON_CODE);
    EXPECT_EQ(reason, BRV_RC_CAPACITY_EXHAUSTED);
    // Just the first session's object remains.
    EXPECT_EQ(query(a, "FS", "*", "*").size(), 1u);
    // The rollback must also leave catalogue and data in agreement.
    EXPECT_TRUE(mAdmin->verify().ok());
}

TEST_F(BrvCodesTest, InjectedFaultsAnswerTheirCodeAndDoNothingElse)
{
    // A rule names the function, the call or range of calls, the code to answer and, for
    // brvEndTxn, a reason. So "brvInitEx 1-3 2070" answers the first three opens, and the other
    // rules each hit a single call.
    writeOptionFile(
        "FAULT brvInitEx 1-3 2070\nFAULT brvGetNextQObj 1 2200\nFAULT brvEndTxn 2 2302 157\n"
        "FAULT brvGetData 1 3014\n");
    uint32_t h = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_TXN_OBJ_LIMIT);  // the wrapper's four tries
    // The fourth call lies outside the range 1-3 and reaches the real function.
    ASSERT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_OK);
    uint64_t id = store(h, "\\f", "abc");  // first brvEndTxn: not injected
    // Left open, so that the brvEndTxn below is the second call and meets the injected fault.
    sendOne(h, "FS", "\\HL", "\\g", "def", "", nullptr, false);
    uint16_t reason = 0;
    EXPECT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_CHECK_REASON_CODE);
    EXPECT_EQ(reason, BRV_RC_CAPACITY_EXHAUSTED);
    EXPECT_EQ(brvEndTxn(h, BRV_VOTE_ABORT, &reason), BRV_RC_OK);  // the transaction was left as it was

    brvObjName n = name("FS", "*", "*");
    brvArchQueryRec q;
    std::memset(&q, 0, sizeof q);
    q.stVersion = BRV_ARCHQUERY_VERSION;
    q.objName = &n;
    q.insDateUpperBound.year = q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
    ASSERT_EQ(brvBeginQuery(h, BRV_QUERY_ARCHIVE, &q), BRV_RC_OK);
    std::vector<char> buf(BRV_SIZE_ARCHRESP);
    brvDataBlk b = block(buf.data(), BRV_SIZE_ARCHRESP);
    // A value that no answer would give, so the 0 below proves that the faulted call sets the
    // count itself.
    b.numBytes = 77;
    // The injected code looks like a row but brings no bytes: a caller has to look at the count as
    // well. The query does not move on, so the next call delivers the first row.
    EXPECT_EQ(brvGetNextQObj(h, &b), BRV_RC_MORE_DATA);
    EXPECT_EQ(b.numBytes, 0u);
    EXPECT_EQ(brvGetNextQObj(h, &b), BRV_RC_MORE_DATA);  // the real first answer follows
    EXPECT_EQ(b.numBytes, static_cast<uint32_t>(BRV_SIZE_ARCHRESP));
    EXPECT_EQ(brvEndQuery(h), BRV_RC_OK);

    ASSERT_EQ(beginGet(h, id), BRV_RC_OK);
    ASSERT_EQ(brvGetObj(h, &mGetId, nullptr), BRV_RC_MORE_DATA);
    // Longer than the 3 stored bytes, so the first real read also finishes the object.
    brvDataBlk g = block(buf.data(), 100);
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_IO_ERROR);
    EXPECT_EQ(g.numBytes, 0u);
    // The same block serves again without being refilled; the full "abc" arrives, from its first
    // byte.
    EXPECT_EQ(brvGetData(h, &g), BRV_RC_FINISHED);  // nothing was consumed by the fault
    EXPECT_EQ(std::string(buf.data(), g.numBytes), "abc");
}

TEST_F(BrvCodesTest, EnvironmentFaults)
{
    // These faults are taken in during set-up. So the library is taken down first, the variable is
    // set before brvSetUp and removed straight after it, and the faults still fire in the calls
    // below.
    brvCleanUp(BRV_MULTITHREAD);
    ::setenv("BRV_STANDIN_FAULTS", "brvInitEx:1:137,brvSendData:2:3014", 1);
    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    std::strcpy(setup.optFile, mOptFile.c_str());
    ASSERT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
    ::unsetenv("BRV_STANDIN_FAULTS");
    uint32_t h = 0;
    // The first open gets the injected code although node and password are right; the second,
    // below, goes through.
    EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_LOGON_REFUSED);
    h = open();
    brvObjName n = name("FS", "\\HL", "\\env");
    ASSERT_EQ(openSend(h, n), BRV_RC_OK);
    std::string data = "12345";
    brvDataBlk b = block(data.data(), 5);
    // Call 1 is not named by the rule and is real; the same block sent again is call 2 and fails.
    EXPECT_EQ(brvSendData(h, &b), BRV_RC_OK);
    EXPECT_EQ(brvSendData(h, &b), BRV_RC_IO_ERROR);
    // The faulted send reports no bytes taken, so a caller knows that none of this block was
    // stored.
    EXPECT_EQ(b.numBytes, 0u);
}
