// Throughput of the client library against cp on the same disk: one object of
// 1 GiB sent in 256 KiB brvSendData calls (against cp of the source file) and
// read back in 256 KiB brvGetData calls into a file (against cp of the stored
// object's data file), with the store's syncing off and on (with syncing on,
// cp is followed by an fsync of its copy). Each figure is the best of three
// rounds. On a virtual machine, memory the guest touches for the first time
// is slow to write, so a scratch file of three times the size is written and
// removed first: every measured write then lands on memory already in use.
// Also times an archive query that matches 10 of 100,000 objects.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench-support.h"
#include "platform/zarnapi/brv-childprocess.h"
#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brvapi.h"
#include "tools/brvadm/brv-admin.h"

namespace {
using pipebench::Clock;
using pipebench::seconds;
// One size serves the source writer, the send loop and the get loop. It has to stay a multiple of
// 8, because makeSource fills its buffer with whole 64-bit words: 262,144 / 8 = 32,768 of them.
constexpr uint32_t kCall = 256 * 1024;
const char* kPassword = "Bench-Password-1";

// std::exit does not unwind the stack, so after a failure ~Session does not run and the work
// directory, which main removes as its last step, stays on disk.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "zarnapi_bench: %s\n", what.c_str());
    std::exit(1);
}

// Accepts BRV_RC_OK alone. Calls for which another code is a normal answer (brvRegisterFS,
// brvGetObj, brvGetData, brvGetNextQObj) have their code tested by the caller.
void check(int16_t rc, const char* call)
{
    if (rc != BRV_RC_OK)
        die(std::string(call) + " failed with rc=" + std::to_string(rc));
}

// Writes the file in kCall pieces of pseudo-random words, the last one cut to what is left: 300
// KiB would go out as 256 and then 44 KiB. The content does not shrink the way zeros would if
// something below compresses it.
void makeSource(const std::string& path, uint64_t bytes)
{
    BRV_File f = BRV_File::createTruncate(path);
    if (!f.isOpen())
        die("cannot create " + path);
    std::vector<uint64_t> buf(kCall / 8);
    // A fixed start value gives the same bytes in every run. It must not be zero, since shifts and
    // exclusive-ors of zero give only zero.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < bytes; done += kCall) {
        for (uint64_t& w : buf) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        if (!f.writeAll(buf.data(), std::min<uint64_t>(kCall, bytes - done)))
            die("cannot write " + path);
    }
    // For the scratch file this must come before its removal: pages still only in memory could be
    // dropped with the file and never reach the disk.
    f.sync();
}

// A client session for one option file: the constructor sets up the library, signs on and
// registers the file space, and the destructor undoes the first two in reverse order. Pass it by
// reference, because the destructor of a copy would terminate the same handle a second time.
struct Session {
    uint32_t h = 0;
    Session(const std::string& optFile)
    {
        brvSetUpRec s;
        // Each record handed to the library is cleared first and then given its version, so the
        // fields not set here go in as zero or null.
        std::memset(&s, 0, sizeof s);
        s.stVersion = BRV_SETUP_VERSION;
        std::strcpy(s.optFile, optFile.c_str());
        check(brvSetUp(BRV_MULTITHREAD, &s), "brvSetUp");
        brvInitIn in;
        std::memset(&in, 0, sizeof in);
        in.stVersion = BRV_INIT_VERSION;
        in.password = kPassword;
        check(brvInitEx(&h, &in, nullptr), "brvInitEx");
        brvRegFSRec r;
        std::memset(&r, 0, sizeof r);
        r.stVersion = BRV_REGFS_VERSION;
        r.fsName = "lumomux";
        int16_t rc = brvRegisterFS(h, &r);
        // Rounds 1 and 2 open new sessions on the root that round 0 has already used, so a name
        // registered before is no error.
        if (rc != BRV_RC_FS_ALREADY_REGED)
            check(rc, "brvRegisterFS");
    }
    ~Session()
    {
        brvTerminate(h);
        brvCleanUp(BRV_MULTITHREAD);
    }
};

// The file space has to be the one Session registers. Only the low-level name differs between the
// objects sent.
brvObjName objectName(const std::string& ll)
{
    brvObjName n;
    std::memset(&n, 0, sizeof n);
    std::strcpy(n.fs, "lumomux");
    std::strcpy(n.hl, "\\\\.\\bench");
    std::strcpy(n.ll, ll.c_str());
    n.objType = 1;
    return n;
}

// Reads the source in 256 KiB pieces and sends each with brvSendData.
void sendFile(Session& s, const std::string& source, const std::string& ll)
{
    brvObjName n = objectName(ll);
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    // The calls depend on their order: the transaction is opened, the name bound to fill the bind
    // record, the object announced, its data sent, the object ended and the transaction committed.
    check(brvBeginTxn(s.h), "brvBeginTxn");
    check(brvBindMC(s.h, &n, BRV_SENDTYPE_ARCHIVE, &bind), "brvBindMC");
    brvArchSendRec send;
    std::memset(&send, 0, sizeof send);
    send.stVersion = BRV_ARCHSEND_VERSION;
    brvObjAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.stVersion = BRV_OBJATTR_VERSION;
    check(brvSendObj(s.h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &n, &attr, nullptr), "brvSendObj");
    BRV_File in = BRV_File::openRead(source);
    std::unique_ptr<char[]> buf(new char[kCall]);
    for (;;) {
        // Reading the source is part of the time main takes around this method, which is fair to
        // cp, as it reads the same file. A read of 0 bytes is the end, so no empty block is sent.
        int64_t got = in.read(buf.get(), kCall);
        if (got < 0)
            die("cannot read " + source);
        if (got == 0)
            break;
        brvDataBlk b;
        std::memset(&b, 0, sizeof b);
        b.stVersion = BRV_DATABLK_VERSION;
        b.bufferPtr = buf.get();
        b.bufferLen = static_cast<uint32_t>(got);
        check(brvSendData(s.h, &b), "brvSendData");
        // The loop does not send a remainder again, so a block taken only in part would leave a
        // gap in the object; the run ends instead.
        if (b.numBytes != got)
            die("brvSendData took a part of the buffer");
    }
    check(brvEndSendObj(s.h), "brvEndSendObj");
    uint16_t reason = 0;
    check(brvEndTxn(s.h, BRV_VOTE_COMMIT, &reason), "brvEndTxn");
}

double gLibrarySeconds = 0;  // time spent inside brvGetData during the last getFile
double gSyncSeconds = 0;     // time of the fsync of its copy

// Fetches one object into the target and returns the number of bytes written, for the caller to
// compare. It also leaves its two partial times in the globals above, which the next call
// overwrites.
uint64_t getFile(Session& s, uint64_t id, const std::string& target, bool sync)
{
    gLibrarySeconds = 0;
    // The id travels as its high and low 32 bits: 4294967301, which is 2^32 + 5, becomes {1, 5}.
    brvUint64 oid = {uint32_t(id >> 32), uint32_t(id)};
    brvGetList list;
    std::memset(&list, 0, sizeof list);
    list.stVersion = BRV_GETLIST_VERSION;
    list.numObjId = 1;
    list.objId = &oid;
    check(brvBeginGetData(s.h, 1, BRV_GETTYPE_ARCHIVE, &list), "brvBeginGetData");
    // No data block is passed, so this call only says whether data follows. With any code but
    // BRV_RC_MORE_DATA the loop is skipped and 0 is returned, which main reports as a wrong byte
    // count.
    int16_t rc = brvGetObj(s.h, &oid, nullptr);
    BRV_File out = BRV_File::createTruncate(target);
    std::unique_ptr<char[]> buf(new char[kCall]);
    uint64_t total = 0;
    while (rc == BRV_RC_MORE_DATA) {
        brvDataBlk b;
        std::memset(&b, 0, sizeof b);
        b.stVersion = BRV_DATABLK_VERSION;
        b.bufferPtr = buf.get();
        b.bufferLen = kCall;
        // The clock runs around the library call alone; writing the restored file counts towards
        // the whole get but not towards this sum.
        Clock::time_point t0 = Clock::now();
        rc = brvGetData(s.h, &b);
        gLibrarySeconds += seconds(t0, Clock::now());
        if (rc != BRV_RC_MORE_DATA && rc != BRV_RC_FINISHED)
            die("brvGetData failed with rc=" + std::to_string(rc));
        // The block is written before the loop looks at rc again, because the call that answers
        // BRV_RC_FINISHED can still deliver the last bytes.
        if (!out.writeAll(buf.get(), b.numBytes))
            die("cannot write " + target);
        total += b.numBytes;
    }
    check(brvEndGetData(s.h), "brvEndGetData");
    Clock::time_point t0 = Clock::now();
    // With sync off the file is not synced, and the time stored below is close to zero.
    if (sync && !out.sync())
        die("cannot sync " + target);
    gSyncSeconds = seconds(t0, Clock::now());
    return total;
}

// Every timed step starts with no dirty pages on the work file system, so one
// step's writeback does not throttle the next.
void settle(const std::string& work)
{
    if (BRV_ChildProcess::run({"sync", "-f", work}) != 0)
        die("sync -f failed");
}

// The time includes starting the cp process and, when asked for, the fsync, but not the removal.
// Removing the copy makes the next one a new file rather than an overwrite.
double copyWithCp(const std::string& from, const std::string& to, bool sync)
{
    Clock::time_point t0 = Clock::now();
    if (BRV_ChildProcess::run({"cp", from, to}) != 0)
        die("cp failed");
    if (sync) {
        BRV_File f = BRV_File::openRead(to);
        if (!f.sync())
            die("cannot sync the copy");
    }
    double s = seconds(t0, Clock::now());
    BRV_File::removeFile(to);
    return s;
}

// sendFile does not return the id of its object, so it is looked up as the highest in the
// catalogue. That holds while ids grow and nothing else stores into this root. An empty catalogue
// gives 0.
uint64_t newestId(BRV_Admin& admin)
{
    uint64_t id = 0;
    for (const auto& r : admin.catalogue().listObjects("", "", true))
        id = std::max(id, r.id);
    return id;
}

// Puts the rows straight into the catalogue of a separate root, without sending any object data,
// and then times three query shapes through a normal client session.
void queryTiming(const std::string& work)
{
    std::string root = BRV_File::join(work, "queryroot");
    BRV_ServerConfig c;
    c.pwIterations = 1000;
    BRV_Admin::initRoot(root, c);
    BRV_Admin admin(root);
    admin.addNode("bench", kPassword);
    std::vector<BRV_Catalogue::ObjectRow> rows;
    const brvDate now = BRV_Date::now();
    for (uint64_t i = 0; i < 100000; ++i) {
        BRV_Catalogue::ObjectRow r;
        r.id = (uint64_t(1) << 32) + 1 + i;
        r.node = "BENCH";
        r.fs = "lumo";
        // True for i = 0, 10000, up to 90000, ten rows in all. Any other row gets names that match
        // no shape: i = 10001 becomes "\\.\dir10" and "\f10001".
        bool wanted = i % 10000 == 0;
        r.hl = wanted ? "\\\\.\\wanted" : "\\\\.\\dir" + std::to_string(i % 97);
        r.ll = wanted ? "\\target" : "\\f" + std::to_string(i);
        r.descr = "BACKUP_" + std::to_string(i % 41);
        r.mc = "STANDARD";
        r.insDate = now;
        r.expDate = BRV_Date::unlimited();
        rows.push_back(std::move(r));
    }
    admin.catalogue().insertObjectsDirect(rows);
    std::string opt = BRV_File::join(work, "query.opt");
    BRV_File::replaceWhole(opt, "SERVERNAME Q\nSTOREROOT " + root + "\nNODENAME BENCH\n");
    Session s(opt);
    // By low-level name, by high-level name and by both. The wanted rows carry both names, so each
    // shape should print the same 10 matches.
    const char* shapes[][2] = {{"*", "\\target"}, {"\\\\.\\wanted", "*"}, {"\\\\.\\wanted", "\\target"}};
    for (const auto& shape : shapes) {
        brvObjName n;
        std::memset(&n, 0, sizeof n);
        std::strcpy(n.fs, "lumo");
        std::strcpy(n.hl, shape[0]);
        std::strcpy(n.ll, shape[1]);
        n.objType = 1;
        brvArchQueryRec q;
        std::memset(&q, 0, sizeof q);
        q.stVersion = BRV_ARCHQUERY_VERSION;
        q.objName = &n;
        q.owner = "";
        q.insDateUpperBound.year = q.expDateUpperBound.year = BRV_YEAR_UNLIMITED;
        std::unique_ptr<brvArchResp> resp(new brvArchResp);
        // Sign-on is already done here, so the time covers the query from its begin to its end
        // call.
        Clock::time_point t0 = Clock::now();
        check(brvBeginQuery(s.h, BRV_QUERY_ARCHIVE, &q), "brvBeginQuery");
        int matches = 0;
        for (;;) {
            brvDataBlk b;
            std::memset(&b, 0, sizeof b);
            b.stVersion = BRV_DATABLK_VERSION;
            b.bufferPtr = reinterpret_cast<char*>(resp.get());
            b.bufferLen = sizeof *resp;
            // Each BRV_RC_MORE_DATA stands for one object placed in resp, and any other code ends
            // the count.
            if (brvGetNextQObj(s.h, &b) != BRV_RC_MORE_DATA)
                break;
            ++matches;
        }
        check(brvEndQuery(s.h), "brvEndQuery");
        double ms = seconds(t0, Clock::now()) * 1000;
        std::printf("query hl=%-14s ll=%-9s over 100000 objects: %d matches in %.2f ms\n", shape[0], shape[1], matches,
                    ms);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    uint64_t mib = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--mib") == 0)
            mib = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::string work = BRV_File::join(dir, "zarnapi-bench-" + BRV_File::randomToken());
    if (!BRV_File::makeDirectory(work))
        die("cannot create " + work);
    uint64_t bytes = mib * 1024 * 1024;
    std::string source = BRV_File::join(work, "source.bin");
    std::printf("zarnapi_bench: %llu MiB in %u KiB calls, work directory %s\n", (unsigned long long)mib, kCall / 1024,
                work.c_str());
    makeSource(source, bytes);
    std::string scratch = BRV_File::join(work, "scratch.bin");
    makeSource(scratch, 3 * bytes);
    BRV_File::removeFile(scratch);

    // Each setting has its own root and option file, so the second pass does not start with the
    // first one's catalogue.
    for (bool sync : {false, true}) {
        std::string root = BRV_File::join(work, sync ? "root-sync" : "root-nosync");
        BRV_ServerConfig c;
        c.fsync = sync;
        c.pwIterations = 1000;
        BRV_Admin::initRoot(root, c);
        BRV_Admin admin(root);
        admin.addNode("bench", kPassword);
        std::string opt = BRV_File::join(work, sync ? "sync.opt" : "nosync.opt");
        BRV_File::replaceWhole(opt, "SERVERNAME BENCH\nSTOREROOT " + root + "\nNODENAME BENCH\n");
        // Start values in seconds, larger than any real round, so that the first round replaces
        // them.
        double cp = 1e9, send = 1e9, get = 1e9, cpBack = 1e9, inLibrary = 1e9;
        for (int round = 0; round < 3; ++round) {
            settle(work);
            cp = std::min(cp, copyWithCp(source, BRV_File::join(work, "copy.bin"), sync));
            // Opened before the settle and the clock, so that neither sign-on nor what it writes
            // counts as sending.
            Session s(opt);
            settle(work);
            Clock::time_point t0 = Clock::now();
            sendFile(s, source, "\\round" + std::to_string(round));
            send = std::min(send, seconds(t0, Clock::now()));
            uint64_t id = newestId(admin);
            // The get is compared with cp of the same bytes in the same state:
            // the object's own data file, just written and written back.
            settle(work);
            double back = copyWithCp(BRV_File::join(BRV_File::join(root, "data"), std::to_string(id)),
                                     BRV_File::join(work, "copy.bin"), sync);
            cpBack = std::min(cpBack, back);
            std::string target = BRV_File::join(work, "restored.bin");
            settle(work);
            t0 = Clock::now();
            uint64_t got = getFile(s, id, target, sync);
            double g = seconds(t0, Clock::now());
            get = std::min(get, g);
            // Kept apart from the best get: the two minimums may come from different rounds.
            inLibrary = std::min(inLibrary, gLibrarySeconds);
            std::printf(
                "  round %d sync %-3s: send %.2f s, cp of the source %.2f s | get %.2f s (%.2f s in brvGetData,"
                " %.2f s in fsync), cp of the stored object %.2f s\n",
                round, sync ? "on" : "off", send, cp, g, gLibrarySeconds, gSyncSeconds, back);
            if (got != bytes)
                die("got back " + std::to_string(got) + " bytes");
            BRV_File::removeFile(target);
            // Drop the object so the next round writes to free space again.
            check(brvBeginTxn(s.h), "brvBeginTxn");
            brvDelInfo d;
            std::memset(&d, 0, sizeof d);
            d.stVersion = BRV_DELINFO_VERSION;
            d.objId = {uint32_t(id >> 32), uint32_t(id)};
            check(brvDeleteObj(s.h, BRV_DELTYPE_ARCHIVE, &d), "brvDeleteObj");
            uint16_t reason = 0;
            check(brvEndTxn(s.h, BRV_VOTE_COMMIT, &reason), "brvEndTxn");
        }
        // Rates are in 10^6 bytes, and a ratio above 1 means the library beat cp. 1024 MiB are
        // 1073.7 MB: with cp at 2 s and the send at 2.5 s this prints 429.5 against 536.9 MB/s,
        // ratio 0.80.
        double mb = bytes / 1e6;
        std::printf(
            "sync %-3s  send %7.1f MB/s vs cp %7.1f MB/s: ratio %.2f | get %7.1f MB/s vs cp %7.1f MB/s: "
            "ratio %.2f\n",
            sync ? "on" : "off", mb / send, mb / cp, cp / send, mb / get, mb / cpBack, cpBack / get);
        std::printf("          (brvGetData alone: %.1f MB/s; the rest of the get is writing the restored file)\n",
                    mb / inLibrary);
    }
    queryTiming(work);
    // The source, roots and option files all lie below this directory, and the sessions and admins
    // using them have gone out of scope by now.
    BRV_ChildProcess::run({"rm", "-rf", work});
    return 0;
}
