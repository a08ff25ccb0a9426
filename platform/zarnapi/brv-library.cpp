/*
 * Holds the state of the whole process: the set-up, the message texts, the log, the fault table
 * and the map from handles to open sessions. setUp() must succeed before a session can be opened;
 * initEx() then checks the node's logon and enters a session in the map, find() hands it to later
 * calls, and terminate() or cleanUp() takes it out and closes it. mMutex guards the set-up state
 * and the map, while a session is closed under its own mutex. The two are not held together here,
 * so waiting for a busy session does not stop calls on others.
 */
#include "platform/zarnapi/brv-library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-logoncache.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "platform/zarnapi/brv-serverconfig.h"
#include "platform/zarnapi/brv-session.h"
#include "platform/zarnapi/brv-store.h"

BRV_Library& BRV_Library::instance()
{
    // As only a pointer is static, no destructor runs at exit, and threads still inside a call
    // then keep a valid object.
    static BRV_Library* library = new BRV_Library();  // lives to the end of the process
    return *library;
}

int16_t BRV_Library::setUp(uint8_t, brvSetUpRec* rec)
{
    if (rec == nullptr)
        return BRV_RC_NOT_SET_UP;
    if (rec->stVersion != BRV_SETUP_VERSION)
        return BRV_RC_BAD_RECORD;
    std::string dir, optFile, logDir;
    if (!BRV_Session::fieldText(rec->dir, sizeof rec->dir, dir) ||
        !BRV_Session::fieldText(rec->optFile, sizeof rec->optFile, optFile) ||
        !BRV_Session::fieldText(rec->logDir, sizeof rec->logDir, logDir))
        return BRV_RC_TEXT_TOO_LONG;
    std::lock_guard<std::mutex> lock(mMutex);
    // A repeated set-up succeeds but changes nothing: its directories and option file are not
    // taken over until cleanUp() has run.
    if (mSetUp)
        return BRV_RC_OK;
    bool messagesOk = mMessages.load(dir);
    // mSetUp is still false here, so the caller can try again with another directory.
    if (!messagesOk)
        return BRV_RC_NLS_CANT_OPEN_TXT;
    mOptFile = optFile;
    mLog.open(logDir);
    const char* env = std::getenv("BRV_STANDIN_FAULTS");
    std::vector<BRV_FaultTable::Fault> envFaults;
    if (env != nullptr && !BRV_FaultTable::parseEnvironment(env, envFaults))
        mLog.write("BRV_STANDIN_FAULTS is malformed and ignored");
    mFaults.add("environment", envFaults);
    mSetUp = true;
    mLog.write("set up; option file '" + optFile + "'");
    return BRV_RC_OK;
}

int16_t BRV_Library::cleanUp()
{
    std::map<uint32_t, std::shared_ptr<BRV_Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The swap empties the map in one step under the lock, so find() gives out none of these
        // sessions any more. Threads that already hold one keep it alive through their shared_ptr
        // and are waited for at its mutex below.
        sessions.swap(mSessions);
        mSetUp = false;
        mOptFile.clear();
    }
    for (auto& s : sessions) {
        std::lock_guard<std::mutex> lock(s.second->mutex());
        s.second->close();
    }
    // A later set-up starts afresh, call counts included.
    mFaults.reset();
    mLog.write("cleaned up");
    mLog.close();
    return BRV_RC_OK;
}

void BRV_Library::queryApiVersion(brvApiVersionRec* rec, bool extended)
{
    if (rec == nullptr)
        return;
    unsigned v[4] = {8, 1, 0, 2};
    if (const char* env = std::getenv("BRV_STANDIN_APIVERSION")) {
        unsigned a, b, c, d;
        char tail;
        if (std::sscanf(env, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 65536 && b < 65536 && c < 65536 &&
            d < 65536) {
            v[0] = a;
            v[1] = b;
            v[2] = c;
            v[3] = d;
        }
    }
    rec->version = static_cast<uint16_t>(v[0]);
    rec->release = static_cast<uint16_t>(v[1]);
    rec->level = static_cast<uint16_t>(v[2]);
    // Without extended the subLevel field is left as the caller had it.
    if (extended)
        rec->subLevel = static_cast<uint16_t>(v[3]);
}

int16_t BRV_Library::rcMsg(int16_t rc, char* msg)
{
    if (msg == nullptr)
        return BRV_RC_NULL_MSG_BUFFER;
    std::string text;
    int16_t result = BRV_RC_OK;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mMessages.usable())
            return BRV_RC_NLS_CANT_OPEN_TXT;
        // An unknown code still fills the buffer with a text, though the result is then
        // BRV_RC_INVALID_RC.
        if (!mMessages.text(rc, text)) {
            text = "unknown return code " + std::to_string(rc);
            result = BRV_RC_INVALID_RC;
        }
    }
    if (text.size() > BRV_MSG_MAX)
        text.resize(BRV_MSG_MAX);
    // The terminating zero is copied too, so msg must have room for BRV_MSG_MAX + 1 bytes.
    std::memcpy(msg, text.c_str(), text.size() + 1);
    return result;
}

std::shared_ptr<BRV_Session> BRV_Library::find(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mSessions.find(handle);
    // The shared_ptr keeps the session in memory even if another thread terminates it meanwhile,
    // so a caller may find it already closed once it has the session's mutex.
    return it == mSessions.end() ? nullptr : it->second;
}

int16_t BRV_Library::terminate(uint32_t handle)
{
    std::shared_ptr<BRV_Session> s;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(handle);
        if (it == mSessions.end())
            return BRV_RC_INVALID_HANDLE;
        s = it->second;
        // Taken out before closing, so of two threads ending the same handle one gets the session
        // and the other BRV_RC_INVALID_HANDLE.
        mSessions.erase(it);
    }
    // Declared after s, so the mutex is released before this reference to the session that
    // provides it is dropped.
    std::lock_guard<std::mutex> lock(s->mutex());
    s->close();
    mLog.write("session " + std::to_string(handle) + " terminated");
    return BRV_RC_OK;
}

int16_t BRV_Library::initEx(uint32_t* handle, brvInitIn* in, brvInitOut* out)
{
    // Counted before the option file is read, so its FAULT lines apply to this call too.
    uint64_t callNumber = mFaults.count("brvInitEx");
    int16_t rc;
    // A BRV_Error from any step of the opening becomes its return code here; exceptions of other
    // types pass through.
    try {
        rc = openSession(handle, in, out, callNumber);
    } catch (const BRV_Error& e) {
        mLog.write(std::string("session open failed: ") + e.what());
        rc = e.rc();
    }
    return rc;
}

int16_t BRV_Library::openSession(uint32_t* handle, brvInitIn* in, brvInitOut* out, uint64_t callNumber)
{
    std::string setupOptFile;
    {
        // The path is copied so that the lock is not held during the slow file and logon work. The
        // set-up can therefore end meanwhile, which is why mSetUp is tested again before the
        // session is entered.
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mSetUp)
            return BRV_RC_NOT_SET_UP;
        setupOptFile = mOptFile;
    }
    // The tests run left to right, so in is not read when null. A bad record returns before the
    // handle is touched; later failures leave it at 0.
    if (handle == nullptr || in == nullptr || in->stVersion != BRV_INIT_VERSION ||
        (in->apiVersion != nullptr && in->apiVersion->stVersion != BRV_APIVERSION_VERSION) ||
        (in->appVersion != nullptr && in->appVersion->stVersion != BRV_APPVERSION_VERSION))
        return BRV_RC_BAD_RECORD;
    *handle = 0;
    if (in->useApiBuffers != 0 && in->numApiBuffers == 0)
        return BRV_RC_NO_BUFFER;

    BRV_Session::Settings s;
    std::string nodeName, password, error;
    if (!BRV_Session::pointerText(in->optFile, BRV_PATH_MAX, s.optionFilePath) ||
        !BRV_Session::pointerText(in->node, BRV_NODENAME_MAX, nodeName) ||
        !BRV_Session::pointerText(in->owner, BRV_OWNER_MAX, s.owner) ||
        !BRV_Session::pointerText(in->appType, 255, s.appType))
        return BRV_RC_TEXT_TOO_LONG;
    // A path given with the call goes before the one from set-up.
    if (s.optionFilePath.empty())
        s.optionFilePath = setupOptFile;
    if (int16_t rc = s.options.load(s.optionFilePath, error)) {
        mLog.write("session open: " + error);
        return rc;
    }
    // The table takes each path once, so FAULT lines changed later in the same file count only
    // after cleanUp(). With a fault on brvInitEx for call 1, the number taken before the file was
    // read lets it answer that very first open.
    mFaults.add(s.optionFilePath, s.options.faults);
    if (auto f = mFaults.match("brvInitEx", callNumber))
        return f->rc;
    if (in->options != nullptr) {
        std::string opts;
        if (!BRV_Session::pointerText(in->options, 4096, opts))
            return BRV_RC_TEXT_TOO_LONG;
        const std::string key = "-tcpserveraddress=";
        for (const std::string& w : BRV_OptionFile::words(opts)) {
            // The key matches in any case but the value keeps its own: "-TcpServerAddress=Host1"
            // gives "Host1". If the option is repeated, the last one holds.
            if (BRV_OptionFile::upper(w.substr(0, key.size())) == BRV_OptionFile::upper(key))
                s.tcpServerAddress = w.substr(key.size());
        }
    }

    s.store = BRV_Store::open(s.options.storeRoot);
    if (!s.config.load(s.store->configPath(), error)) {
        mLog.write("session open: " + error);
        return BRV_RC_SERVER_NOT_FOUND;
    }
    // A maxSessions of 0 sets no limit.
    if (s.config.maxSessions > 0 && s.store->sessions.load() >= s.config.maxSessions)
        return BRV_RC_TOO_MANY_SESSIONS;
    s.catalogue = std::make_unique<BRV_Catalogue>(s.store->catalogPath(), s.config.fsync);

    if (nodeName.empty())
        nodeName = s.options.nodeName;
    nodeName = BRV_OptionFile::upper(nodeName);
    if (in->password != nullptr)
        password.assign(in->password, ::strnlen(in->password, 256));
    bool known = !nodeName.empty() && s.catalogue->findNode(nodeName, s.node);
    // Failures never lock the node: callers retry a failed open at once.
    bool derived = false;
    // An unknown node skips the check and is answered with the same code as a wrong password; only
    // the log has the node's name.
    bool good =
        known && BRV_LogonCache::instance().verify(s.store->root(), s.node.name, s.node.password, password, &derived);
    std::fill(password.begin(), password.end(), '\0');
    if (derived)
        mLog.write("password of node " + nodeName + " derived");
    if (!good) {
        mLog.write("logon refused for node '" + nodeName + "'");
        return BRV_RC_LOGON_REFUSED;
    }
    s.store->cleanup(*s.catalogue);

    s.expired = s.node.expired;
    s.useBuffers = in->useApiBuffers != 0;
    s.numBuffers = in->numApiBuffers;
    s.log = &mLog;
    s.handle = mNextHandle.fetch_add(1);
    // Whatever the answer and the log need is copied first, because s is moved into the session
    // below and its contents can't be relied on afterwards.
    uint32_t h = s.handle;
    std::string serverName = s.config.serverName;
    uint16_t version[4] = {s.config.version[0], s.config.version[1], s.config.version[2], s.config.version[3]};
    bool expired = s.expired;
    auto session = std::make_shared<BRV_Session>(std::move(s));
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // If cleanUp() ran since the first test, it has already emptied the map, and a session
        // entered now would be missed by it. Returning drops the only reference instead.
        if (!mSetUp)
            return BRV_RC_NOT_SET_UP;
        mSessions[h] = session;
    }
    *handle = h;
    if (out != nullptr) {
        // The caller's structure version is kept across the clearing of the record.
        uint16_t v = out->stVersion;
        std::memset(out, 0, sizeof *out);
        out->stVersion = v;
        out->serverVersion = version[0];
        out->serverRelease = version[1];
        out->serverLevel = version[2];
        out->serverSubLevel = version[3];
        out->handle = h;
        BRV_Session::putText(out->serverName, sizeof out->serverName, serverName);
        BRV_Session::putText(out->nodeName, sizeof out->nodeName, nodeName);
    }
    mLog.write("session " + std::to_string(h) + " opened for node " + nodeName +
               (expired ? " (password expired)" : ""));
    // An expired password still leaves an open session and a valid handle, so the caller must
    // terminate it although the code is not BRV_RC_OK.
    return expired ? BRV_RC_PASSWD_EXPIRED : BRV_RC_OK;
}
