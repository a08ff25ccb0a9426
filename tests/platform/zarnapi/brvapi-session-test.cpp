// Set-up, version, texts, sessions and the per-handle state machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "zarnapi-fixture.h"

namespace {
// Checks set-up, version and message queries, logon, and the states a session handle passes
// through. The version and message tests run without a session; the others build on the
// ZarnapiTest fixture, whose open and tryOpen log on and whose admin object changes nodes behind
// the API. For the state machine, enter() brings a fresh handle into a wanted state, and a table
// of calls is then run against each state. The set-up tests take the library down and bring it up
// again themselves, so the order of their calls matters.
brvUpdFSRec updateRecord()
{
    brvUpdFSRec u;
    // Clearing comes first because it also wipes stVersion; the fields not named below then go in
    // as zero and null instead of stack contents.
    std::memset(&u, 0, sizeof u);
    u.stVersion = BRV_UPDFS_VERSION;
    u.driveLetter = 'Z';
    // The length of "rr" without its terminator; it has to follow the text if that changes.
    u.fsInfoLength = 2;
    std::strcpy(u.fsInfo, "rr");
    return u;
}
}  // namespace

TEST(BrvVersion, ReportsTheLevelTheSystemWasBuiltForUnlessOverridden)
{
    brvApiVersionRec v;
    std::memset(&v, 0, sizeof v);
    brvQueryApiVersionEx(&v);
    // The record goes in with stVersion 0, unlike the other records here, and still has 0
    // afterwards.
    EXPECT_EQ(v.stVersion, 0);
    EXPECT_EQ(v.version, 8);
    EXPECT_EQ(v.release, 1);
    EXPECT_EQ(v.level, 0);
    EXPECT_EQ(v.subLevel, 2);
    ::setenv("BRV_STANDIN_APIVERSION", "7.9.3.4", 1);
    // The variable was set after the first query, so a new answer here shows that the override is
    // looked up again and not remembered from the first call.
    brvQueryApiVersionEx(&v);
    brvApiVersionRec s;
    std::memset(&s, 0, sizeof s);
    brvQueryApiVersion(&s);
    ::unsetenv("BRV_STANDIN_APIVERSION");
    EXPECT_EQ(v.version, 7);
    EXPECT_EQ(v.subLevel, 4);
    EXPECT_EQ(s.version, 7);
    EXPECT_EQ(s.level, 3);
    // Both functions take the same record, but the one without Ex fills no subLevel: the 0 from
    // memset remains where the Ex call gave 4.
    EXPECT_EQ(s.subLevel, 0);
}

TEST(BrvRCMsg, AnswersForAnyHandleAndRefusesUnknownCodes)
{
    // One byte more than the longest text, for the terminator.
    char buf[BRV_MSG_MAX + 1];
    // Sessions get handles from 1000 up, so 0 and 1 are never valid, and 4242 has not been opened
    // here. A caller must be able to get a text after a failed logon, when it has no handle.
    for (uint32_t h : {0u, 1u, 4242u}) {
        EXPECT_EQ(brvRCMsg(h, BRV_RC_LOGON_REFUSED, buf), BRV_RC_OK);
        EXPECT_NE(std::strstr(buf, "Logon refused"), nullptr);
    }
    EXPECT_EQ(brvRCMsg(0, 31000, buf), BRV_RC_INVALID_RC);
    // The buffer is filled even though the call reports failure, so a caller that ignores the
    // return value still prints something sensible.
    EXPECT_STREQ(buf, "unknown return code 31000");
    // The buffer is required even for code 0.
    EXPECT_EQ(brvRCMsg(0, 0, nullptr), BRV_RC_NULL_MSG_BUFFER);
    // Written as numbers, so a constant that gets renumbered shows up here as a code without a
    // text.
    const int16_t codes[] = {0,    2,    52,   121,  137,  157,  409,  610,  2002, 2014, 2021, 2041, 2062, 2070, 2200,
                             2302, 3001, 3003, 3004, 3005, 3007, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3015, 3016};
    for (int16_t rc : codes) {
        // The return value says whether a text was found; it does not repeat the code asked about.
        EXPECT_EQ(brvRCMsg(0, rc, buf), BRV_RC_OK) << rc;
        EXPECT_GT(std::strlen(buf), 0u) << rc;
    }
}

class BrvSetUpTest : public ZarnapiTest {};

TEST_F(BrvSetUpTest, MessageRepositoryDirectory)
{
    // The fixture has set the library up already, and the test needs to start from the state
    // before set-up.
    ASSERT_EQ(brvCleanUp(BRV_MULTITHREAD), BRV_RC_OK);
    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    std::strcpy(setup.dir, mDir.c_str());  // no brvmsg.txt there
    EXPECT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_NLS_CANT_OPEN_TXT);
    char buf[BRV_MSG_MAX + 1];
    // After the failed set-up even a known code such as 137 gets the set-up's error, not its
    // built-in text.
    EXPECT_EQ(brvRCMsg(0, 137, buf), BRV_RC_NLS_CANT_OPEN_TXT);
    uint32_t h = 0;
    EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_NOT_SET_UP);

    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // set-up reads the file. The middle line has no leading number and must be passed over without
    // failing the set-up or losing the line after it.
    std::ofstream(mDir + "/brvmsg.txt") << "137 Custom logon text\nnot a line\n3014 Custom I/O text\n";
    EXPECT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
    EXPECT_EQ(brvRCMsg(0, 137, buf), BRV_RC_OK);
    EXPECT_STREQ(buf, "Custom logon text");
    EXPECT_EQ(brvRCMsg(0, 2014, buf), BRV_RC_OK);  // left out of the file: built-in text
    EXPECT_NE(std::strstr(buf, "handle"), nullptr);
    EXPECT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);  // a second set-up is harmless
    // A null record is refused even while the library is set up, although repeating a valid set-up
    // succeeds.
    EXPECT_EQ(brvSetUp(BRV_MULTITHREAD, nullptr), BRV_RC_NOT_SET_UP);
}

TEST_F(BrvSetUpTest, CleanUpTerminatesEverySessionAndSetUpMayFollow)
{
    uint32_t a = open();
    uint32_t b = open();
    // Puts one session inside a transaction, so that clean-up meets both a busy and an idle one.
    ASSERT_EQ(brvBeginTxn(a), BRV_RC_OK);
    ASSERT_EQ(brvCleanUp(BRV_MULTITHREAD), BRV_RC_OK);
    EXPECT_EQ(brvBeginTxn(a), BRV_RC_INVALID_HANDLE);
    EXPECT_EQ(brvTerminate(b), BRV_RC_INVALID_HANDLE);
    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    // The message directory stays empty here and set-up succeeds, so the message file is demanded
    // only when a directory is named.
    std::strcpy(setup.optFile, mOptFile.c_str());
    ASSERT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
    uint32_t c = open();
    EXPECT_GT(c, b);  // handles are never reused
}

class BrvSessionTest : public ZarnapiTest {};

TEST_F(BrvSessionTest, HandlesAreFreshAndAboveOneThousand)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        uint32_t h = open();
        EXPECT_GE(h, 1000u);
        // insert() answers false in second for a value already in the set. Each handle is
        // terminated before the next open, which is just when a simple allocator would hand out
        // the same number again.
        EXPECT_TRUE(seen.insert(h).second);
        EXPECT_EQ(brvTerminate(h), BRV_RC_OK);
        EXPECT_EQ(brvTerminate(h), BRV_RC_INVALID_HANDLE);
    }
}

TEST_F(BrvSessionTest, SessionInformation)
{
    uint32_t h = open(OpenArgs{"", kAlphaPw});  // "" takes NODENAME of the option file
    brvSessInfo si;
    std::memset(&si, 0, sizeof si);
    si.stVersion = BRV_SESSINFO_VERSION;
    ASSERT_EQ(brvQuerySessInfo(h, &si), BRV_RC_OK);
    EXPECT_STREQ(si.serverName, "TESTSRV");
    EXPECT_STREQ(si.id, "ALPHA");
    EXPECT_STREQ(si.confFile, mOptFile.c_str());
    EXPECT_EQ(si.fsDelim, '\\');
    EXPECT_EQ(si.hlDelim, '\\');
    EXPECT_EQ(si.archDel, 1);
    EXPECT_EQ(si.maxObjPerTxn, 256);
    EXPECT_STREQ(si.dfltMCName, "STANDARD");
    EXPECT_STREQ(si.domainName, "STANDARD");
    EXPECT_GE(si.serverDate.year, 2000);
    EXPECT_EQ(si.serverVersion, 8);

    uint32_t b = open(OpenArgs{"Beta", kBetaPw});  // node names without regard to case
    // Cleared again so that values left from ALPHA cannot satisfy the checks for BETA.
    std::memset(&si, 0, sizeof si);
    si.stVersion = BRV_SESSINFO_VERSION;
    ASSERT_EQ(brvQuerySessInfo(b, &si), BRV_RC_OK);
    EXPECT_STREQ(si.id, "BETA");
    // ALPHA got 1 above: the right to delete archives is reported per node.
    EXPECT_EQ(si.archDel, 0);

    si.stVersion = 5;
    EXPECT_EQ(brvQuerySessInfo(b, &si), BRV_RC_BAD_RECORD);
    // The record still carries the refused version 5, so this answer also shows that the handle is
    // checked before the record.
    EXPECT_EQ(brvQuerySessInfo(12345, &si), BRV_RC_INVALID_HANDLE);
}

TEST_F(BrvSessionTest, OptionStringAddressIsReported)
{
    // Both values are in the file, but the option string below names only the address. The address
    // must then come from the string and the port, 1601, still from the file: the string overrides
    // single options, not the file as a whole.
    writeOptionFile("TCPSERVERADDRESS fromfile.example\nTCPPORT 1601\n");
    brvInitIn in;
    std::memset(&in, 0, sizeof in);
    in.stVersion = BRV_INIT_VERSION;
    in.password = kAlphaPw;
    in.options = "-se=TESTSRV -tcpserveraddress=fromoptions.example";
    uint32_t h = 0;
    // The third argument, the output record, may be null.
    ASSERT_EQ(brvInitEx(&h, &in, nullptr), BRV_RC_OK);
    brvSessInfo si;
    std::memset(&si, 0, sizeof si);
    si.stVersion = BRV_SESSINFO_VERSION;
    ASSERT_EQ(brvQuerySessInfo(h, &si), BRV_RC_OK);
    EXPECT_STREQ(si.serverHost, "fromoptions.example");
    EXPECT_EQ(si.serverPort, 1601);
}

TEST_F(BrvSessionTest, ExpiredPasswordGivesAHandleThatOnlyReportsAndTerminates)
{
    BRV_Admin::NodeSettings s;
    s.expired = true;
    mAdmin->setNode("alpha", s);
    uint32_t h = 0;
    // The return code is not OK and yet a handle is handed out. A caller that treats each non-zero
    // answer as "no session" would leak it, so this one has to be terminated like any other.
    ASSERT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_PASSWD_EXPIRED);
    ASSERT_GE(h, 1000u);
    brvSessInfo si;
    std::memset(&si, 0, sizeof si);
    si.stVersion = BRV_SESSINFO_VERSION;
    EXPECT_EQ(brvQuerySessInfo(h, &si), BRV_RC_OK);
    EXPECT_EQ(brvBeginTxn(h), BRV_RC_WRONG_STATE);
    brvLogEventRec ev{"x", 0, {}};
    EXPECT_EQ(brvLogEvent(h, &ev), BRV_RC_WRONG_STATE);
    EXPECT_EQ(brvTerminate(h), BRV_RC_OK);
    // A wrong password is still refused outright.
    uint32_t w = 0;
    EXPECT_EQ(tryOpen(w, OpenArgs{"alpha", "wrong"}), BRV_RC_LOGON_REFUSED);
    // Contrast with the expired case: a refusal leaves the caller's handle at the 0 it had.
    EXPECT_EQ(w, 0u);
}

TEST_F(BrvSessionTest, RepeatedFailuresDoNotLockTheNode)
{
    // Eight refusals in a row, after which the right password must be accepted at once.
    for (int i = 0; i < 8; ++i) {
        uint32_t h = 0;
        EXPECT_EQ(tryOpen(h, OpenArgs{"alpha", "wrong"}), BRV_RC_LOGON_REFUSED);
    }
    uint32_t h = 0;
    EXPECT_EQ(tryOpen(h, OpenArgs{}), BRV_RC_OK);
}

TEST_F(BrvSessionTest, LogEventsGoToTheActivityLogAsOneLineEach)
{
    uint32_t h = open();
    std::string longText(2000, 'L');
    // An embedded newline followed by text shaped like a log entry: written unchanged, it would
    // read as a second entry from ADMIN.
    std::string forged = "first\n2099-01-01 00:00:00 ADMIN 0 forged";
    brvLogEventRec ev{longText.c_str(), 7, {}};
    EXPECT_EQ(brvLogEvent(h, &ev), BRV_RC_OK);
    brvLogEventRec ev2{forged.c_str(), 0, {}};
    EXPECT_EQ(brvLogEvent(h, &ev2), BRV_RC_OK);
    std::string log = mAdmin->activityLog();
    // The newline straight after 1024 letters shows that the 2000-letter text is cut at exactly
    // that length; the 7 is the logType passed in.
    EXPECT_NE(log.find(" ALPHA 7 " + std::string(1024, 'L') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(1025, 'L')), std::string::npos);
    // Two events give two newlines, so the one inside the second text did not reach the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// ------------------------------------------------------------ state machine

namespace {
// The order must match kStateNames, which is indexed by the value of the enumerator.
enum class St { Idle, Query, Txn, Sending, Get, Getting, Expired };
const char* kStateNames[] = {"IDLE", "QUERY", "TXN", "SENDING", "GET", "GETTING", "EXPIRED"};
}  // namespace

// Gives each test one stored object to get or delete, a node with an expired password, and enter()
// to reach any state from a new logon.
class BrvStateMachineTest : public ZarnapiTest {
protected:
    void SetUp() override
    {
        ZarnapiTest::SetUp();
        uint32_t h = open();
        mObj = store(h, "\\OBJ", bytes(100, 1));
        brvTerminate(h);
        BRV_Admin::NodeSettings s;
        // Expiry is set on a node of its own, so that alpha can still log on for the six other
        // states.
        s.expired = true;
        mAdmin->addNode("gamma", "Gamma-Secret-1", s);
        // A low-level name other than the stored object's, so sends and binds do not touch what
        // the get calls rely on.
        mName = name("FS", "\\HL", "\\NEW");
    }

    uint32_t enter(St st)
    {
        uint32_t h = 0;
        // Returns before the common preparation below: an expired session answers WRONG_STATE to
        // registering and binding.
        if (st == St::Expired) {
            EXPECT_EQ(tryOpen(h, OpenArgs{"gamma", "Gamma-Secret-1"}), BRV_RC_PASSWD_EXPIRED);
            return h;
        }
        h = open();
        registerFs(h, "FS");
        brvBindRec bind;
        std::memset(&bind, 0, sizeof bind);
        bind.stVersion = BRV_BIND_VERSION;
        // Binding is allowed only in IDLE and TXN, so it is done here, before the switch moves the
        // handle on. sendObj() relies on it.
        EXPECT_EQ(brvBindMC(h, &mName, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
        switch (st) {
        case St::Query: {
            brvObjName n = name("FS", "*", "*");
            brvArchQueryRec q;
            std::memset(&q, 0, sizeof q);
            q.stVersion = BRV_ARCHQUERY_VERSION;
            // n and q end with this case, while rows are fetched later through the same handle.
            // brvBeginQuery therefore has to take over what it needs and keep no pointer to them.
            q.objName = &n;
            n.objType = BRV_OBJTYPE_ANY;
            // With the lower bounds left at zero, unlimited upper bounds open both date ranges
            // completely; zero upper bounds would not.
            q.insDateUpperBound.year = BRV_YEAR_UNLIMITED;
            q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
            EXPECT_EQ(brvBeginQuery(h, BRV_QUERY_ARCHIVE, &q), BRV_RC_OK);
            break;
        }
        case St::Txn:
            EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);
            break;
        case St::Sending:
            EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);
            EXPECT_EQ(sendObj(h), BRV_RC_OK);
            break;
        case St::Get:
        case St::Getting:
            EXPECT_EQ(beginGet(h), BRV_RC_OK);
            if (st == St::Getting) {
                brvUint64 id = pair(mObj);
                // The first brvGetObj is what separates GETTING from GET; it uses up one of the
                // two list entries.
                EXPECT_EQ(brvGetObj(h, &id, nullptr), BRV_RC_MORE_DATA);
            }
            break;
        default:
            break;
        }
        return h;
    }

    int16_t sendObj(uint32_t h)
    {
        brvArchSendRec send;
        std::memset(&send, 0, sizeof send);
        send.stVersion = BRV_ARCHSEND_VERSION;
        brvObjAttr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.stVersion = BRV_OBJATTR_VERSION;
        return brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &mName, &attr, nullptr);
    }

    int16_t beginGet(uint32_t h)
    {
        // The same object twice: enter() takes one entry to reach GETTING, and the call under test
        // still finds another.
        mIds[0] = mIds[1] = pair(mObj);
        brvGetList list;
        std::memset(&list, 0, sizeof list);
        list.stVersion = BRV_GETLIST_VERSION;
        list.numObjId = 2;
        list.objId = mIds;
        return brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list);
    }

    uint64_t mObj = 0;
    brvObjName mName;
    // A member because the list given to brvBeginGetData points at it; unlike the list record, it
    // outlives beginGet().
    brvUint64 mIds[2];
};

TEST_F(BrvStateMachineTest, EveryCallInEveryState)
{
    // One row per API call. okRc is the answer in an allowed state, which need not be OK:
    // registering "FS" again answers FS_ALREADY_REGED, and a get with bytes left answers
    // MORE_DATA.
    struct Call {
        const char* name;
        std::set<St> allowed;
        int16_t okRc;
        std::function<int16_t(uint32_t)> run;
    };
    const std::set<St> all = {St::Idle, St::Query, St::Txn, St::Sending, St::Get, St::Getting, St::Expired};
    std::set<St> notExpired = all;
    notExpired.erase(St::Expired);
    // Shared by the calls that move data. It must hold the largest block asked for, an archive
    // response of 4532 bytes.
    std::vector<char> buffer(8192);
    auto blk = [&](uint32_t len) { return block(buffer.data(), len); };
    const std::vector<Call> calls = {
        {"brvQuerySessInfo", all, BRV_RC_OK,
         [&](uint32_t h) {
             brvSessInfo si;
             std::memset(&si, 0, sizeof si);
             si.stVersion = BRV_SESSINFO_VERSION;
             return brvQuerySessInfo(h, &si);
         }},
        {"brvLogEvent", notExpired, BRV_RC_OK,
         [&](uint32_t h) {
             brvLogEventRec ev{"state test", 0, {}};
             return brvLogEvent(h, &ev);
         }},
        {"brvBindMC",
         {St::Idle, St::Txn},
         BRV_RC_OK,
         [&](uint32_t h) {
             brvBindRec b;
             std::memset(&b, 0, sizeof b);
             b.stVersion = BRV_BIND_VERSION;
             return brvBindMC(h, &mName, BRV_SENDTYPE_ARCHIVE, &b);
         }},
        {"brvRegisterFS",
         {St::Idle, St::Txn},
         BRV_RC_FS_ALREADY_REGED,
         [&](uint32_t h) {
             brvRegFSRec r;
             std::memset(&r, 0, sizeof r);
             r.stVersion = BRV_REGFS_VERSION;
             r.fsName = "FS";
             return brvRegisterFS(h, &r);
         }},
        {"brvUpdateFS",
         {St::Idle, St::Txn},
         BRV_RC_OK,
         [&](uint32_t h) {
             brvUpdFSRec u = updateRecord();
             return brvUpdateFS(h, "FS", &u, BRV_FSUPD_BACKUP_START);
         }},
        {"brvBeginQuery",
         {St::Idle},
         BRV_RC_OK,
         [&](uint32_t h) {
             brvMCQueryRec q;
             std::memset(&q, 0, sizeof q);
             q.stVersion = BRV_MCQUERY_VERSION;
             q.mcName = "";
             return brvBeginQuery(h, BRV_QUERY_MGMT_CLASS, &q);
         }},
        {"brvGetNextQObj",
         {St::Query},
         BRV_RC_MORE_DATA,
         [&](uint32_t h) {
             brvDataBlk b = blk(BRV_SIZE_ARCHRESP);
             return brvGetNextQObj(h, &b);
         }},
        {"brvEndQuery", {St::Query}, BRV_RC_OK, [&](uint32_t h) { return brvEndQuery(h); }},
        {"brvBeginTxn", {St::Idle}, BRV_RC_OK, [&](uint32_t h) { return brvBeginTxn(h); }},
        {"brvEndTxn",
         {St::Txn, St::Sending},
         BRV_RC_OK,
         [&](uint32_t h) {
             uint16_t reason = 99;
             // An abort is a valid end in SENDING too, with the object still unfinished.
             return brvEndTxn(h, BRV_VOTE_ABORT, &reason);
         }},
        {"brvDeleteObj",
         {St::Txn},
         BRV_RC_OK,
         [&](uint32_t h) {
             brvDelInfo d;
             std::memset(&d, 0, sizeof d);
             d.stVersion = BRV_DELINFO_VERSION;
             // The delete is never committed, since the loop terminates the session right after.
             // The object thus remains for the get rows further down.
             d.objId = pair(mObj);
             return brvDeleteObj(h, BRV_DELTYPE_ARCHIVE, &d);
         }},
        {"brvSendObj", {St::Txn}, BRV_RC_OK, [&](uint32_t h) { return sendObj(h); }},
        {"brvSendData",
         {St::Sending},
         BRV_RC_OK,
         [&](uint32_t h) {
             brvDataBlk b = blk(100);
             return brvSendData(h, &b);
         }},
        {"brvEndSendObj", {St::Sending}, BRV_RC_OK, [&](uint32_t h) { return brvEndSendObj(h); }},
        {"brvBeginGetData", {St::Idle}, BRV_RC_OK, [&](uint32_t h) { return beginGet(h); }},
        {"brvGetObj",
         {St::Get, St::Getting},
         BRV_RC_MORE_DATA,
         [&](uint32_t h) {
             brvUint64 id = pair(mObj);
             return brvGetObj(h, &id, nullptr);
         }},
        {"brvGetData",
         {St::Getting},
         BRV_RC_MORE_DATA,
         [&](uint32_t h) {
             // Ten of the object's 100 bytes, so the call cannot reach the end and must answer
             // MORE_DATA.
             brvDataBlk b = blk(10);
             return brvGetData(h, &b);
         }},
        {"brvEndGetData", {St::Get, St::Getting}, BRV_RC_OK, [&](uint32_t h) { return brvEndGetData(h); }},
        {"brvTerminate", all, BRV_RC_OK, [&](uint32_t h) { return brvTerminate(h); }},
    };
    for (const Call& c : calls) {
        for (St st : all) {
            SCOPED_TRACE(std::string(c.name) + " in " + kStateNames[static_cast<int>(st)]);
            // A new session for each of the 19 x 7 pairs, because a successful call may change the
            // state and spoil the next check.
            uint32_t h = enter(st);
            int16_t want = c.allowed.count(st) ? c.okRc : BRV_RC_WRONG_STATE;
            EXPECT_EQ(c.run(h), want);
            // The result is ignored: in the brvTerminate row the session has ended already.
            brvTerminate(h);
            // Run again on the closed handle, each call must report the handle and not the state
            // it was last in.
            EXPECT_EQ(c.run(h), BRV_RC_INVALID_HANDLE);
        }
    }
}

TEST_F(BrvStateMachineTest, TransitionsReachTheNextState)
{
    uint32_t h = enter(St::Sending);
    EXPECT_EQ(brvEndSendObj(h), BRV_RC_OK);
    // brvBeginTxn serves as the probe: it is accepted only in IDLE, so WRONG_STATE here and OK
    // below tell the states apart.
    EXPECT_EQ(brvBeginTxn(h), BRV_RC_WRONG_STATE);  // back in TXN
    // Preset to a non-zero value so that the 0 after the commit is known to have been written by
    // the call.
    uint16_t reason = 1;
    EXPECT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);  // IDLE again
    EXPECT_EQ(brvEndTxn(h, BRV_VOTE_ABORT, &reason), BRV_RC_OK);
    EXPECT_EQ(beginGet(h), BRV_RC_OK);
    brvUint64 id = pair(mObj);
    EXPECT_EQ(brvGetObj(h, &id, nullptr), BRV_RC_MORE_DATA);
    EXPECT_EQ(brvGetObj(h, &id, nullptr), BRV_RC_MORE_DATA);    // the second entry of the list
    EXPECT_EQ(brvGetObj(h, &id, nullptr), BRV_RC_OBJ_UNKNOWN);  // the list is used up
    EXPECT_EQ(brvEndGetData(h), BRV_RC_OK);
    EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);
}
