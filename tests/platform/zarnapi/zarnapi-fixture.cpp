/*
 * Gives each test its own server root and wraps the storage API's call sequences in helpers that
 * check return codes on the way. A session handle from open goes into the other helpers: sendOne
 * builds on beginSend to store an object, query lists what is archived, and fetch builds on
 * beginGet to read an object back. The root is also reached directly through mAdmin, which sendOne
 * uses to learn the id of what it stored.
 */
#include "zarnapi-fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/zarnapi/brv-file.h"

void ZarnapiTest::SetUp()
{
    // The random token keeps test processes that run at the same time out of each other's
    // directories.
    mDir = (std::filesystem::temp_directory_path() / ("zarnapi-test-" + BRV_File::randomToken())).string();
    ASSERT_TRUE(BRV_File::makeDirectory(mDir));
    mRoot = mDir + "/root";
    mLogDir = mDir + "/log";
    ASSERT_TRUE(BRV_File::makeDirectory(mLogDir));
    BRV_ServerConfig c;
    c.serverName = "TESTSRV";
    c.fsync = false;
    c.pwIterations = 1000;
    c.classes.push_back({"SHORT", true, 30});
    c.classes.push_back({"NOARCH", false, -1});
    BRV_Admin::initRoot(mRoot, c);
    mAdmin = std::make_unique<BRV_Admin>(mRoot);
    mAdmin->addNode("alpha", kAlphaPw);
    BRV_Admin::NodeSettings beta;
    // Beta differs from alpha in this setting, so a test can compare the two nodes under one root.
    beta.archiveDelete = false;
    mAdmin->addNode("beta", kBetaPw, beta);
    mOptFile = mDir + "/testsrv.opt";
    writeOptionFile("");

    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    std::strcpy(setup.optFile, mOptFile.c_str());
    std::strcpy(setup.logDir, mLogDir.c_str());
    ASSERT_EQ(brvSetUp(BRV_MULTITHREAD, &setup), BRV_RC_OK);
}

void ZarnapiTest::TearDown()
{
    // The library is shut down and the admin object released before the directory that holds their
    // log and root is removed. The error code overload keeps a failed removal from throwing.
    brvCleanUp(BRV_MULTITHREAD);
    mAdmin.reset();
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
}

std::string ZarnapiTest::libraryLog() const
{
    std::ifstream in(mLogDir + "/brvstandin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts from the saved settings, so whatever change leaves alone is kept. A plain function
// pointer takes a lambda only if it captures nothing.
void ZarnapiTest::changeConfig(void (*change)(BRV_ServerConfig&))
{
    BRV_ServerConfig c = mAdmin->config();
    change(c);
    mAdmin->saveConfig(c);
}

// Replaces the whole file on each call, so extra lines from an earlier call are gone. An empty
// path means the set-up's option file.
void ZarnapiTest::writeOptionFile(const std::string& extraLines, const std::string& path)
{
    std::ofstream f(path.empty() ? mOptFile : path, std::ios::trunc);
    f << "* test server\nSERVERNAME TESTSRV\nSTOREROOT " << mRoot << "\nNODENAME ALPHA\n" << extraLines;
}

// Hands the return code back unchecked, so a test can expect a refused session; open is the
// variant that expects success.
int16_t ZarnapiTest::tryOpen(uint32_t& handle, const OpenArgs& a)
{
    brvApiVersionRec api;
    std::memset(&api, 0, sizeof api);
    api.version = 8;
    api.release = 1;
    api.level = 0;
    api.subLevel = 2;
    brvAppVersionRec app = {BRV_APPVERSION_VERSION, 8, 1, 9, 1};
    brvInitIn in;
    std::memset(&in, 0, sizeof in);
    in.stVersion = BRV_INIT_VERSION;
    // The record only points to api and app, so both must live until brvInitEx returns.
    in.apiVersion = &api;
    in.node = a.node;
    in.password = a.password;
    in.appType = "LUMO SAP WINDOWS";
    in.optFile = a.optFile;
    in.useApiBuffers = a.buffers ? 1 : 0;
    in.numApiBuffers = a.numBuffers;
    in.appVersion = &app;
    brvInitOut out;
    std::memset(&out, 0, sizeof out);
    return brvInitEx(&handle, &in, &out);
}

uint32_t ZarnapiTest::open(const OpenArgs& a)
{
    uint32_t h = 0;
    int16_t rc = tryOpen(h, a);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the test runs on with whatever is in h.
    EXPECT_EQ(rc, BRV_RC_OK);
    return h;
}

// Parts too long for their field are cut to its width less one, and the zeroed record supplies the
// terminator.
brvObjName ZarnapiTest::name(const std::string& fs, const std::string& hl, const std::string& ll)
{
    brvObjName n;
    std::memset(&n, 0, sizeof n);
    std::memcpy(n.fs, fs.data(), std::min(fs.size(), sizeof n.fs - 1));
    std::memcpy(n.hl, hl.data(), std::min(hl.size(), sizeof n.hl - 1));
    std::memcpy(n.ll, ll.data(), std::min(ll.size(), sizeof n.ll - 1));
    n.objType = 1;
    return n;
}

// The block borrows the buffer, which the caller must keep alive while the block is in use.
brvDataBlk ZarnapiTest::block(void* buffer, uint32_t length)
{
    brvDataBlk b;
    std::memset(&b, 0, sizeof b);
    b.stVersion = BRV_DATABLK_VERSION;
    b.bufferPtr = static_cast<char*>(buffer);
    b.bufferLen = length;
    return b;
}

void ZarnapiTest::registerFs(uint32_t h, const std::string& fs)
{
    brvRegFSRec r;
    std::memset(&r, 0, sizeof r);
    r.stVersion = BRV_REGFS_VERSION;
    r.fsName = fs.c_str();
    r.fsType = "VORNV3";
    r.driveLetter = 'Z';
    r.fsInfoLength = 2;
    std::strcpy(r.fsInfo, "rr");
    int16_t rc = brvRegisterFS(h, &r);
    // A file space that is already registered is fine, since beginSend registers it again for
    // every object. A failed ASSERT leaves this function but not its caller.
    ASSERT_TRUE(rc == BRV_RC_OK || rc == BRV_RC_FS_ALREADY_REGED) << rc;
}

// Returns with the object and the transaction still open: the caller sends the data, then calls
// brvEndSendObj and brvEndTxn.
void ZarnapiTest::beginSend(uint32_t h, const std::string& fs, const std::string& hl, const std::string& ll,
                            const std::string& descr, const char* mc, uint64_t estimate)
{
    registerFs(h, fs);
    brvObjName n = name(fs, hl, ll);
    EXPECT_EQ(brvBeginTxn(h), BRV_RC_OK);
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    EXPECT_EQ(brvBindMC(h, &n, BRV_SENDTYPE_ARCHIVE, &bind), BRV_RC_OK);
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    send.descr = descr.c_str();
    brvObjAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.stVersion = BRV_OBJATTR_VERSION;
    std::strcpy(attr.owner, "tester");
    attr.sizeEstimate = pair(estimate);
    attr.objInfo = "info";
    // Counts the four characters of "info" without the terminator.
    attr.objInfoLength = 4;
    attr.mcNameP = mc;
    EXPECT_EQ(brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &n, &attr, nullptr), BRV_RC_OK);
}

uint64_t ZarnapiTest::sendOne(uint32_t h, const std::string& fs, const std::string& hl, const std::string& ll,
                              const std::string& data, const std::string& descr, const char* mc, bool commit)
{
    // Each session takes ids from a block of its own, so the object just
    // committed is the one that was not there before, not the highest id.
    std::set<uint64_t> before;
    if (commit) {
        for (const auto& r : mAdmin->catalogue().listObjects("", "", true))
            before.insert(r.id);
    }
    beginSend(h, fs, hl, ll, descr, mc, data.size());
    // The block wants a writable pointer and data is const.
    std::string copy = data;
    size_t off = 0;
    // Each round offers all that is left and moves on by what was taken: if 60000 of 100000 bytes
    // are taken, the next block starts at 60000 with length 40000. Empty data sends no block, and
    // a block that takes nothing ends the loop instead of repeating forever.
    while (off < copy.size()) {
        brvDataBlk b = block(copy.data() + off, static_cast<uint32_t>(copy.size() - off));
        int16_t rc = brvSendData(h, &b);
        EXPECT_EQ(rc, BRV_RC_OK);
        if (rc != BRV_RC_OK || b.numBytes == 0)
            break;
        off += b.numBytes;
    }
    EXPECT_EQ(brvEndSendObj(h), BRV_RC_OK);
    if (commit) {
        uint16_t reason = 0;
        EXPECT_EQ(brvEndTxn(h, BRV_VOTE_COMMIT, &reason), BRV_RC_OK);
        EXPECT_EQ(reason, 0);
    }
    if (!commit)
        return 0;  // not catalogued yet
    for (const auto& r : mAdmin->catalogue().listObjects("", "", true)) {
        if (!before.count(r.id))
            return r.id;
    }
    // Also 0 when the commit brought no new id into the catalogue.
    return 0;
}

std::vector<ZarnapiTest::Found> ZarnapiTest::query(uint32_t h, const std::string& fs, const std::string& hl,
                                                   const std::string& ll, const char* descr, int16_t* endRc)
{
    brvObjName n = name(fs, hl, ll);
    n.objType = BRV_OBJTYPE_ANY;
    brvArchQueryRec q;
    std::memset(&q, 0, sizeof q);
    q.stVersion = BRV_ARCHQUERY_VERSION;
    q.objName = &n;
    q.owner = "";
    // Unlimited upper years keep the dates from narrowing the result.
    q.insDateUpperBound.year = BRV_YEAR_UNLIMITED;
    q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
    q.descr = descr;
    std::vector<Found> found;
    int16_t rc = brvBeginQuery(h, BRV_QUERY_ARCHIVE, &q);
    EXPECT_EQ(rc, BRV_RC_OK);
    // The query never began, so it is not ended, and endRc keeps the caller's value.
    if (rc != BRV_RC_OK)
        return found;
    // One record is refilled for every object, so each Found copies out what it needs.
    std::unique_ptr<brvArchResp> resp(new brvArchResp);
    for (;;) {
        brvDataBlk b = block(resp.get(), sizeof *resp);
        rc = brvGetNextQObj(h, &b);
        if (rc != BRV_RC_MORE_DATA)
            break;
        EXPECT_EQ(b.numBytes, sizeof *resp);
        EXPECT_EQ(resp->stVersion, BRV_ARCHRESP_VERSION);
        Found f;
        f.id = value(resp->objId);
        f.hl = resp->objName.hl;
        f.ll = resp->objName.ll;
        f.descr = resp->descr;
        f.mc = resp->mcName;
        f.estimate = value(resp->sizeEstimate);
        // Taken by length, so zero bytes inside the info survive.
        f.objInfo.assign(resp->objInfo, resp->objInfoLength);
        f.insDate = resp->insDate;
        f.expDate = resp->expDate;
        std::memcpy(f.restore, resp->restoreOrder, sizeof f.restore);
        f.media = resp->mediaClass;
        found.push_back(f);
    }
    if (endRc)
        *endRc = rc;
    EXPECT_EQ(brvEndQuery(h), BRV_RC_OK);
    return found;
}

int16_t ZarnapiTest::beginGet(uint32_t h, uint64_t id)
{
    // Kept in a member because the list points to it and fetch passes it to brvGetObj after this
    // function has returned.
    mGetId = pair(id);
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &mGetId;
    return brvBeginGetData(h, 1, BRV_GETTYPE_ARCHIVE, &list);
}

std::string ZarnapiTest::fetch(uint32_t h, uint64_t id, uint32_t bufferLength)
{
    EXPECT_EQ(beginGet(h, id), BRV_RC_OK);
    int16_t rc = brvGetObj(h, &mGetId, nullptr);
    std::string data;
    std::vector<char> buf(bufferLength);
    // The closing BRV_RC_FINISHED block may still carry bytes, so both codes append. With full
    // buffers of 65536, an object of 100000 bytes arrives as 65536 and then 34464. If brvGetObj
    // fails, the loop is skipped and the check below reports its code.
    while (rc == BRV_RC_MORE_DATA) {
        brvDataBlk b = block(buf.data(), bufferLength);
        rc = brvGetData(h, &b);
        EXPECT_TRUE(rc == BRV_RC_MORE_DATA || rc == BRV_RC_FINISHED) << rc;
        if (rc == BRV_RC_MORE_DATA) {
            EXPECT_GT(b.numBytes, 0u);
        }
        data.append(buf.data(), b.numBytes);
    }
    EXPECT_EQ(rc, BRV_RC_FINISHED);
    EXPECT_EQ(brvEndGetData(h), BRV_RC_OK);
    return data;
}

std::string ZarnapiTest::bytes(size_t n, uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every run;
    // each byte is the low end of one draw.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}
