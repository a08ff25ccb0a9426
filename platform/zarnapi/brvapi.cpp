// The exported C functions. Each counts its call for the fault table, answers
// an injected code without doing anything else, and otherwise hands the call
// to the library or to the session of the handle under that session's lock.
// No exception leaves this file.
#include "platform/zarnapi/brvapi.h"

#include <new>

#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-library.h"
#include "platform/zarnapi/brv-session.h"

namespace {
// Shorthand for the library object through which sessions, injected faults and the log are
// reached.
BRV_Library& lib()
{
    return BRV_Library::instance();
}

// Counts one call under the given name and yields a fault when one is due; an empty result means
// the real call should run. The string is the lookup key, so it has to match the name used in the
// fault table.
std::optional<BRV_FaultTable::Fault> injected(const char* function)
{
    return lib().faults().hit(function);
}

// Runs f and turns what it throws into a return code, because an exception must not cross into C
// callers. A BRV_Error keeps its own code, for example 409 for an uninitialised root; other
// exceptions become BRV_RC_IO_ERROR, 3014. The log line starts with the function name.
template <class F>
int16_t guarded(const char* function, F&& f)
{
    try {
        return f();
    } catch (const BRV_Error& e) {
        lib().log().write(std::string(function) + ": " + e.what());
        return e.rc();
    } catch (const std::bad_alloc&) {
        lib().log().write(std::string(function) + ": out of memory");
        return BRV_RC_IO_ERROR;
    } catch (...) {
        lib().log().write(std::string(function) + ": unexpected failure");
        return BRV_RC_IO_ERROR;
    }
}

// Says whether a call may still run on a session whose state is Expired. Only brvQuerySessInfo
// passes Allowed.
enum class Expired { Refused, Allowed };

// Finds the session of a handle, locks it and runs f on it inside guarded(). The order of the
// tests decides the answer: a session that is both closed and expired gives 2014, not 2041.
template <class F>
int16_t onSession(const char* function, uint32_t handle, Expired expired, F&& f)
{
    // The return type is spelled out because the code macros are int while f gives int16_t; with a
    // deduced type the lambda would not compile.
    return guarded(function, [&]() -> int16_t {
        // The shared pointer keeps the session and its mutex alive during the call, even if
        // another thread terminates the handle. It is declared before the lock, so the mutex is
        // released before the session can be destroyed.
        std::shared_ptr<BRV_Session> s = lib().find(handle);
        if (!s)
            return BRV_RC_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(s->mutex());
        // Has to be tested under the lock: the session may have been closed while this thread
        // waited for the mutex.
        if (s->closed())
            return BRV_RC_INVALID_HANDLE;
        if (expired == Expired::Refused && s->state() == BRV_Session::State::Expired)
            return BRV_RC_WRONG_STATE;
        return f(*s);
    });
}

// The buffer calls check both records and find the session without taking
// its lock: a request may wait for a buffer that another thread of the same
// session sends back.
template <class In, class Out, class F>
int16_t onBufferCall(const char* function, In* in, Out* out, F&& f)
{
    // Comes before the record checks, so an injected code is returned even for null or wrongly
    // stamped records.
    if (auto fault = injected(function))
        return fault->rc;
    return guarded(function, [&]() -> int16_t {
        // The null tests come first because stVersion is read right after them. The output record
        // needs the version too, even where the call never fills it, as in brvSendBufferData.
        if (in == nullptr || out == nullptr || in->stVersion != BRV_BUFFER_VERSION ||
            out->stVersion != BRV_BUFFER_VERSION)
            return BRV_RC_BAD_RECORD;
        std::shared_ptr<BRV_Session> s = lib().find(in->sessHandle);
        return s ? f(*s) : BRV_RC_INVALID_HANDLE;
    });
}

// Makes an injected answer report no transferred bytes, so that a caller that looks at numBytes
// does not take an old value for new data. A null block is left alone.
void clearBytes(brvDataBlk* data)
{
    if (data != nullptr)
        data->numBytes = 0;
}
}  // namespace

extern "C" {

int16_t brvSetUp(uint8_t mtFlag, brvSetUpRec* setUp)
{
    if (auto f = injected("brvSetUp"))
        return f->rc;
    return guarded("brvSetUp", [&] { return lib().setUp(mtFlag, setUp); });
}

// The flag is part of the signature but is not read.
int16_t brvCleanUp(uint8_t)
{
    if (auto f = injected("brvCleanUp"))
        return f->rc;
    return guarded("brvCleanUp", [&] { return lib().cleanUp(); });
}

void brvQueryApiVersionEx(brvApiVersionRec* version)
{
    // A void function has no code to report with, so a failure is dropped without a log line.
    try {
        lib().queryApiVersion(version, true);
    } catch (...) {
    }
}

void brvQueryApiVersion(brvApiVersionRec* version)
{
    try {
        lib().queryApiVersion(version, false);
    } catch (...) {
    }
}

int16_t brvInitEx(uint32_t* handle, brvInitIn* in, brvInitOut* out)
{
    // Zeroed first, so a call that fails before a handle is assigned leaves 0 rather than an old
    // one.
    if (handle != nullptr)
        *handle = 0;
    return guarded("brvInitEx", [&] { return lib().initEx(handle, in, out); });
}

int16_t brvQuerySessInfo(uint32_t handle, brvSessInfo* info)
{
    if (auto f = injected("brvQuerySessInfo"))
        return f->rc;
    // An expired session can still be asked about itself; the other calls made through onSession
    // get BRV_RC_WRONG_STATE.
    return onSession("brvQuerySessInfo", handle, Expired::Allowed,
                     [&](BRV_Session& s) { return s.querySessInfo(info); });
}

int16_t brvTerminate(uint32_t handle)
{
    if (auto f = injected("brvTerminate"))
        return f->rc;
    // Goes to the library and not through onSession, so the expired test there does not stand in
    // the way of ending a session.
    return guarded("brvTerminate", [&] { return lib().terminate(handle); });
}

// The handle is ignored, so a text can be asked for without a valid session.
int16_t brvRCMsg(uint32_t, int16_t rc, char* msg)
{
    if (auto f = injected("brvRCMsg"))
        return f->rc;
    return guarded("brvRCMsg", [&] { return lib().rcMsg(rc, msg); });
}

int16_t brvLogEvent(uint32_t handle, brvLogEventRec* event)
{
    if (auto f = injected("brvLogEvent"))
        return f->rc;
    return onSession("brvLogEvent", handle, Expired::Refused, [&](BRV_Session& s) { return s.logEvent(event); });
}

int16_t brvBindMC(uint32_t handle, brvObjName* name, uint32_t sendType, brvBindRec* bind)
{
    if (auto f = injected("brvBindMC"))
        return f->rc;
    return onSession("brvBindMC", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.bindMC(name, sendType, bind); });
}

int16_t brvRegisterFS(uint32_t handle, brvRegFSRec* fs)
{
    if (auto f = injected("brvRegisterFS"))
        return f->rc;
    return onSession("brvRegisterFS", handle, Expired::Refused, [&](BRV_Session& s) { return s.registerFS(fs); });
}

int16_t brvUpdateFS(uint32_t handle, const char* fsName, brvUpdFSRec* upd, uint32_t action)
{
    if (auto f = injected("brvUpdateFS"))
        return f->rc;
    return onSession("brvUpdateFS", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.updateFS(fsName, upd, action); });
}

int16_t brvBeginQuery(uint32_t handle, uint32_t queryType, void* query)
{
    if (auto f = injected("brvBeginQuery"))
        return f->rc;
    return onSession("brvBeginQuery", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.beginQuery(queryType, query); });
}

int16_t brvGetNextQObj(uint32_t handle, brvDataBlk* data)
{
    if (auto f = injected("brvGetNextQObj")) {
        clearBytes(data);
        return f->rc;
    }
    return onSession("brvGetNextQObj", handle, Expired::Refused, [&](BRV_Session& s) { return s.getNextQObj(data); });
}

int16_t brvEndQuery(uint32_t handle)
{
    if (auto f = injected("brvEndQuery"))
        return f->rc;
    return onSession("brvEndQuery", handle, Expired::Refused, [&](BRV_Session& s) { return s.endQuery(); });
}

int16_t brvBeginTxn(uint32_t handle)
{
    if (auto f = injected("brvBeginTxn"))
        return f->rc;
    return onSession("brvBeginTxn", handle, Expired::Refused, [&](BRV_Session& s) { return s.beginTxn(); });
}

int16_t brvEndTxn(uint32_t handle, uint8_t vote, uint16_t* reason)
{
    if (auto f = injected("brvEndTxn")) {
        // An injected rollback needs a reason as well as a code, because BRV_RC_CHECK_REASON_CODE
        // sends the caller to look at it.
        if (reason != nullptr)
            *reason = f->reason;
        return f->rc;
    }
    return onSession("brvEndTxn", handle, Expired::Refused, [&](BRV_Session& s) { return s.endTxn(vote, reason); });
}

int16_t brvDeleteObj(uint32_t handle, uint32_t delType, brvDelInfo* del)
{
    if (auto f = injected("brvDeleteObj"))
        return f->rc;
    return onSession("brvDeleteObj", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.deleteObj(delType, del); });
}

int16_t brvSendObj(uint32_t handle, uint32_t sendType, brvArchSendRec* send, brvObjName* name, brvObjAttr* attr,
                   brvDataBlk* data)
{
    if (auto f = injected("brvSendObj"))
        return f->rc;
    return onSession("brvSendObj", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.sendObj(sendType, send, name, attr, data); });
}

int16_t brvSendData(uint32_t handle, brvDataBlk* data)
{
    if (auto f = injected("brvSendData")) {
        clearBytes(data);
        return f->rc;
    }
    return onSession("brvSendData", handle, Expired::Refused, [&](BRV_Session& s) { return s.sendData(data); });
}

int16_t brvEndSendObj(uint32_t handle)
{
    if (auto f = injected("brvEndSendObj"))
        return f->rc;
    return onSession("brvEndSendObj", handle, Expired::Refused, [&](BRV_Session& s) { return s.endSendObj(); });
}

int16_t brvBeginGetData(uint32_t handle, uint8_t mountWait, uint32_t getType, brvGetList* list)
{
    if (auto f = injected("brvBeginGetData"))
        return f->rc;
    return onSession("brvBeginGetData", handle, Expired::Refused,
                     [&](BRV_Session& s) { return s.beginGetData(mountWait, getType, list); });
}

int16_t brvGetObj(uint32_t handle, brvUint64* objId, brvDataBlk* data)
{
    if (auto f = injected("brvGetObj"))
        return f->rc;
    return onSession("brvGetObj", handle, Expired::Refused, [&](BRV_Session& s) { return s.getObj(objId, data); });
}

int16_t brvGetData(uint32_t handle, brvDataBlk* data)
{
    if (auto f = injected("brvGetData")) {
        clearBytes(data);
        return f->rc;
    }
    return onSession("brvGetData", handle, Expired::Refused, [&](BRV_Session& s) { return s.getData(data); });
}

int16_t brvEndGetData(uint32_t handle)
{
    if (auto f = injected("brvEndGetData"))
        return f->rc;
    return onSession("brvEndGetData", handle, Expired::Refused, [&](BRV_Session& s) { return s.endGetData(); });
}

int16_t brvRequestBuffer(brvReqBufIn* in, brvReqBufOut* out)
{
    // Only the output record is passed on: onBufferCall has already used the handle in the input
    // record to pick the session.
    return onBufferCall("brvRequestBuffer", in, out, [&](BRV_Session& s) { return s.requestBuffer(out); });
}

int16_t brvSendBufferData(brvSendBufIn* in, brvSendBufOut* out)
{
    return onBufferCall("brvSendBufferData", in, out, [&](BRV_Session& s) { return s.sendBufferData(in); });
}

int16_t brvReleaseBuffer(brvRelBufIn* in, brvRelBufOut* out)
{
    return onBufferCall("brvReleaseBuffer", in, out, [&](BRV_Session& s) { return s.releaseBuffer(in); });
}

}  // extern "C"
