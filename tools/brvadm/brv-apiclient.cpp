/*
 * Wraps the library's C calls in one session object: the constructor does set-up and logon, store
 * and fetch run on the handle it got, and the destructor logs off and cleans up. Return codes that
 * end an operation go to fail, which throws Failure with the library's own text. Store runs one
 * transaction around one object and then queries the archive to learn its id, which fetch takes to
 * read the object back. Request records are zeroed before their version and fields are set, so
 * unset fields reach the library as zero or null.
 */
#include "tools/brvadm/brv-apiclient.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "platform/zarnapi/brvapi.h"

namespace {
std::string rcText(int16_t rc)
{
    // Zero-filled and one byte longer than the longest message, so the result is terminated even
    // if the call writes nothing. Handle 0 is passed because texts are also needed before logon
    // and after a failed one.
    char buf[BRV_MSG_MAX + 1] = {0};
    brvRCMsg(0, rc, buf);
    return buf;
}

// A data block over length bytes at pBuffer, nothing moved yet.
brvDataBlk dataBlock(void* pBuffer, uint32_t length)
{
    // The cleared numBytes matters: the send loop and the receive loop read it back as the count
    // the library moved.
    brvDataBlk blk;
    std::memset(&blk, 0, sizeof blk);
    blk.stVersion = BRV_DATABLK_VERSION;
    blk.bufferPtr = static_cast<char*>(pBuffer);
    blk.bufferLen = length;
    return blk;
}
}  // namespace

// A reason of 0 means none was given; only the commit in store passes one.
void BRV_ApiClient::fail(const char* call, int16_t rc, uint16_t reason)
{
    std::string what = std::string(call) + " failed with rc=" + std::to_string(rc) + ": " + rcText(rc);
    if (reason != 0)
        what += " (reason " + std::to_string(reason) + ": " + rcText(static_cast<int16_t>(reason)) + ")";
    throw Failure(rc, what);
}

BRV_ApiClient::BRV_ApiClient(const std::string& optFile, const std::string& node, const std::string& password)
{
    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    // A path that exactly fills the field is refused too, because the copy below also writes the
    // terminating NUL.
    if (optFile.size() >= sizeof setup.optFile)
        throw Failure(BRV_RC_TEXT_TOO_LONG, "option file path too long");
    std::memcpy(setup.optFile, optFile.c_str(), optFile.size() + 1);
    if (int16_t rc = brvSetUp(BRV_MULTITHREAD, &setup))
        fail("brvSetUp", rc);
    // The version sent with the logon is the one the library has just reported about itself.
    brvApiVersionRec apiVersion;
    std::memset(&apiVersion, 0, sizeof apiVersion);
    brvQueryApiVersionEx(&apiVersion);
    apiVersion.stVersion = 0;
    brvAppVersionRec appVersion = {BRV_APPVERSION_VERSION, 8, 1, 9, 1};
    brvInitIn in;
    std::memset(&in, 0, sizeof in);
    in.stVersion = BRV_INIT_VERSION;
    in.apiVersion = &apiVersion;
    in.node = node.c_str();
    in.password = password.c_str();
    in.appType = "BRVADM";
    in.appVersion = &appVersion;
    brvInitOut out;
    std::memset(&out, 0, sizeof out);
    int16_t rc = brvInitEx(&mHandle, &in, &out);
    // The destructor doesn't run for an object whose constructor throws, so the session and the
    // set-up are undone here before fail throws.
    if (rc != BRV_RC_OK) {
        if (mHandle != 0)
            brvTerminate(mHandle);
        mHandle = 0;
        brvCleanUp(BRV_MULTITHREAD);
        fail("brvInitEx", rc);
    }
}

BRV_ApiClient::~BRV_ApiClient()
{
    if (mHandle != 0)
        brvTerminate(mHandle);
    brvCleanUp(BRV_MULTITHREAD);
}

// The local file, the file space and the name lengths are checked before the transaction begins,
// so these failures leave no transaction open.
uint64_t BRV_ApiClient::store(const std::string& fs, const std::string& hl, const std::string& ll,
                              const std::string& descr, const std::string& localFile, uint32_t chunk)
{
    std::ifstream input(localFile, std::ios::binary);
    if (!input)
        throw Failure(BRV_RC_IO_ERROR, "cannot read " + localFile);
    brvRegFSRec reg;
    std::memset(&reg, 0, sizeof reg);
    reg.stVersion = BRV_REGFS_VERSION;
    reg.fsName = fs.c_str();
    reg.fsType = "BRVADM";
    reg.driveLetter = 'Z';
    int16_t rc = brvRegisterFS(mHandle, &reg);
    // A file space that is already registered is the normal case from the second store on.
    if (rc != BRV_RC_OK && rc != BRV_RC_FS_ALREADY_REGED)
        fail("brvRegisterFS", rc);
    brvObjName name;
    std::memset(&name, 0, sizeof name);
    if (fs.size() >= sizeof name.fs || hl.size() >= sizeof name.hl || ll.size() >= sizeof name.ll)
        throw Failure(BRV_RC_TEXT_TOO_LONG, "object name too long");
    std::memcpy(name.fs, fs.c_str(), fs.size() + 1);
    std::memcpy(name.hl, hl.c_str(), hl.size() + 1);
    std::memcpy(name.ll, ll.c_str(), ll.size() + 1);
    name.objType = 1;
    // The order is fixed: begin the transaction, bind the name to a management class, send the
    // object, end it, then commit.
    if ((rc = brvBeginTxn(mHandle)))
        fail("brvBeginTxn", rc);
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    if ((rc = brvBindMC(mHandle, &name, BRV_SENDTYPE_ARCHIVE, &bind)))
        fail("brvBindMC", rc);
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    send.descr = descr.c_str();
    brvObjAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.stVersion = BRV_OBJATTR_VERSION;
    if ((rc = brvSendObj(mHandle, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &name, &attr, nullptr)))
        fail("brvSendObj", rc);
    std::unique_ptr<char[]> buf(new char[chunk]);
    for (;;) {
        input.read(buf.get(), chunk);
        std::streamsize n = input.gcount();
        // A short last read is still sent, and the read after it yields 0 and ends the loop. A
        // 614400-byte file with 262144-byte chunks gives reads of 262144, 262144, 90112 and 0.
        if (n <= 0)
            break;
        brvDataBlk blk = dataBlock(buf.get(), static_cast<uint32_t>(n));
        // The library may take less than it was offered. If it takes 100000 of 262144 bytes, the
        // pointer moves on by 100000 and the remaining 162144 are offered again.
        while (blk.bufferLen > 0) {
            if ((rc = brvSendData(mHandle, &blk)))
                fail("brvSendData", rc);
            blk.bufferPtr += blk.numBytes;
            blk.bufferLen -= blk.numBytes;
            blk.numBytes = 0;
        }
    }
    if ((rc = brvEndSendObj(mHandle)))
        fail("brvEndSendObj", rc);
    uint16_t reason = 0;
    if ((rc = brvEndTxn(mHandle, BRV_VOTE_COMMIT, &reason)))
        fail("brvEndTxn", rc, reason);
    // The new object is the one with the highest id under this name.
    brvArchQueryRec q;
    std::memset(&q, 0, sizeof q);
    q.stVersion = BRV_ARCHQUERY_VERSION;
    q.objName = &name;
    q.owner = "";
    // Only the upper date bounds are opened; the lower ones stay zero from the memset.
    q.insDateUpperBound.year = BRV_YEAR_UNLIMITED;
    q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
    if ((rc = brvBeginQuery(mHandle, BRV_QUERY_ARCHIVE, &q)))
        fail("brvBeginQuery", rc);
    std::unique_ptr<brvArchResp> resp(new brvArchResp);
    uint64_t id = 0;
    for (;;) {
        brvDataBlk blk = dataBlock(resp.get(), sizeof *resp);
        rc = brvGetNextQObj(mHandle, &blk);
        // A row is used only with this code; any other code ends the loop. Each row overwrites id,
        // so the last one delivered is returned.
        if (rc != BRV_RC_MORE_DATA)
            break;
        // The id comes as two 32-bit halves: hi 1 and lo 5 give 4294967301. The cast must come
        // before the shift, or the high half would be lost.
        id = (uint64_t(resp->objId.hi) << 32) | resp->objId.lo;
    }
    // The query is closed before the result is judged, so it doesn't stay open when no row
    // matched.
    brvEndQuery(mHandle);
    if (id == 0)
        fail("brvGetNextQObj", rc);
    return id;
}

// The local file is created or emptied before the library is asked for the object.
uint64_t BRV_ApiClient::fetch(uint64_t id, const std::string& localFile, uint32_t chunk)
{
    std::ofstream output(localFile, std::ios::binary | std::ios::trunc);
    if (!output)
        throw Failure(BRV_RC_IO_ERROR, "cannot write " + localFile);
    brvUint64 objId = {static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)};
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &objId;
    int16_t rc = brvBeginGetData(mHandle, 1, BRV_GETTYPE_ARCHIVE, &list);
    if (rc)
        fail("brvBeginGetData", rc);
    rc = brvGetObj(mHandle, &objId, nullptr);
    if (rc != BRV_RC_MORE_DATA && rc != BRV_RC_FINISHED)
        fail("brvGetObj", rc);
    std::unique_ptr<char[]> buf(new char[chunk]);
    uint64_t total = 0;
    // The last block arrives together with BRV_RC_FINISHED, so the data is written before the loop
    // tests rc again. If brvGetObj already reports the end, the loop is skipped and the file stays
    // empty.
    while (rc == BRV_RC_MORE_DATA) {
        brvDataBlk blk = dataBlock(buf.get(), chunk);
        rc = brvGetData(mHandle, &blk);
        if (rc != BRV_RC_MORE_DATA && rc != BRV_RC_FINISHED)
            fail("brvGetData", rc);
        output.write(buf.get(), blk.numBytes);
        total += blk.numBytes;
    }
    brvEndGetData(mHandle);
    // Closing flushes buffered bytes, and stream errors persist, so the one check below covers
    // every write of the loop.
    output.close();
    if (!output)
        throw Failure(BRV_RC_IO_ERROR, "cannot write " + localFile);
    return total;
}
