// A second process on a test root. Reads the password and then commands from
// standard input and answers on standard output, so the test can hold it at
// any point without sleeping:
//   zarnapi_test_helper OPTFILE NODE COUNT TAG
//   stdin line 1: password; it sends COUNT objects named \TAG\<i> in one
//   transaction, prints "ready", then waits for "commit" or "abort" and prints
//   "done <rc> <reason>".
//   zarnapi_test_helper OPTFILE NODE COUNT TAG each
//   commits every object in a transaction of its own, printing "stored <i>"
//   after each commit and "done 0 0" at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/zarnapi/brvapi.h"

namespace {
void copy(char* field, size_t width, const std::string& s)
{
    std::memset(field, 0, width);
    std::memcpy(field, s.data(), std::min(s.size(), width - 1));
}

int die(const char* what, int rc)
{
    std::cout << "error " << what << " " << rc << std::endl;
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    const bool each = argc == 6 && std::strcmp(argv[5], "each") == 0;
    if (argc != 5 && !each)
        return 2;
    std::string password;
    if (!std::getline(std::cin, password))
        return 2;
    brvSetUpRec setup;
    std::memset(&setup, 0, sizeof setup);
    setup.stVersion = BRV_SETUP_VERSION;
    copy(setup.optFile, sizeof setup.optFile, argv[1]);
    if (int rc = brvSetUp(BRV_MULTITHREAD, &setup))
        return die("brvSetUp", rc);
    brvInitIn in;
    std::memset(&in, 0, sizeof in);
    in.stVersion = BRV_INIT_VERSION;
    in.node = argv[2];
    in.password = password.c_str();
    uint32_t h = 0;
    if (int rc = brvInitEx(&h, &in, nullptr))
        return die("brvInitEx", rc);
    brvRegFSRec reg;
    std::memset(&reg, 0, sizeof reg);
    reg.stVersion = BRV_REGFS_VERSION;
    reg.fsName = "FS";
    int rc = brvRegisterFS(h, &reg);
    if (rc != 0 && rc != BRV_RC_FS_ALREADY_REGED)
        return die("brvRegisterFS", rc);
    if ((rc = brvBeginTxn(h)))
        return die("brvBeginTxn", rc);
    int count = std::atoi(argv[3]);
    // More than the catalogue keeps itself: each object has a data file.
    std::string data(100000, 'x');
    for (int i = 0; i < count; ++i) {
        brvObjName name;
        std::memset(&name, 0, sizeof name);
        copy(name.fs, sizeof name.fs, "FS");
        copy(name.hl, sizeof name.hl, std::string("\\") + argv[4]);
        std::string low = "\\";
        low += std::to_string(i);
        copy(name.ll, sizeof name.ll, low);
        name.objType = 1;
        brvBindRec bind;
        std::memset(&bind, 0, sizeof bind);
        bind.stVersion = BRV_BIND_VERSION;
        if ((rc = brvBindMC(h, &name, BRV_SENDTYPE_ARCHIVE, &bind)))
            return die("brvBindMC", rc);
        brvArchSendRec send;
        std::memset(&send, 0, sizeof send);
        send.stVersion = BRV_ARCHSEND_VERSION;
        send.descr = argv[4];
        brvObjAttr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.stVersion = BRV_OBJATTR_VERSION;
        if ((rc = brvSendObj(h, BRV_SENDTYPE_ARCHIVE_MOUNTWAIT, &send, &name, &attr, nullptr)))
            return die("brvSendObj", rc);
        brvDataBlk blk;
        std::memset(&blk, 0, sizeof blk);
        blk.stVersion = BRV_DATABLK_VERSION;
        blk.bufferPtr = data.data();
        blk.bufferLen = static_cast<uint32_t>(data.size());
        if ((rc = brvSendData(h, &blk)) || blk.numBytes != data.size())
            return die("brvSendData", rc);
        if ((rc = brvEndSendObj(h)))
            return die("brvEndSendObj", rc);
        if (each) {
            uint16_t reason = 0;
            if ((rc = brvEndTxn(h, BRV_VOTE_COMMIT, &reason)) || reason != 0)
                return die("brvEndTxn", rc != 0 ? rc : reason);
            std::cout << "stored " << i << std::endl;
            if ((rc = brvBeginTxn(h)))
                return die("brvBeginTxn", rc);
        }
    }
    if (each) {
        uint16_t reason = 0;
        rc = brvEndTxn(h, BRV_VOTE_COMMIT, &reason);
        std::cout << "done " << rc << " " << reason << std::endl;
        brvTerminate(h);
        brvCleanUp(BRV_MULTITHREAD);
        return 0;
    }
    std::cout << "ready" << std::endl;
    std::string cmd;
    if (!std::getline(std::cin, cmd))
        return 3;
    uint16_t reason = 0;
    rc = brvEndTxn(h, cmd == "commit" ? BRV_VOTE_COMMIT : BRV_VOTE_ABORT, &reason);
    std::cout << "done " << rc << " " << reason << std::endl;
    brvTerminate(h);
    brvCleanUp(BRV_MULTITHREAD);
    return 0;
}
