// The process-wide state of the library: whether it is set up and with which
// paths, the message texts, the fault table, the library log, and the open
// sessions by handle. Handles start at 1000 and are never reused in the
// process.
//
// Threading: mMutex guards the set-up state and the session map; it is held
// only to look a session up or change the map, never during a session call,
// so calls on different handles run in parallel.
#ifndef BRV_LIBRARY_H
#define BRV_LIBRARY_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/zarnapi/brv-faulttable.h"
#include "platform/zarnapi/brv-log.h"
#include "platform/zarnapi/brv-messagetable.h"
#include "platform/zarnapi/brvapi.h"

class BRV_Session;

class BRV_Library {
public:
    static BRV_Library& instance();

    int16_t setUp(uint8_t mtFlag, brvSetUpRec* rec);
    int16_t cleanUp();
    void queryApiVersion(brvApiVersionRec* rec, bool extended);
    int16_t initEx(uint32_t* handle, brvInitIn* in, brvInitOut* out);
    int16_t terminate(uint32_t handle);
    int16_t rcMsg(int16_t rc, char* msg);

    std::shared_ptr<BRV_Session> find(uint32_t handle);
    BRV_FaultTable& faults() { return mFaults; }
    BRV_Log& log() { return mLog; }

private:
    BRV_Library() = default;
    int16_t openSession(uint32_t* handle, brvInitIn* in, brvInitOut* out, uint64_t callNumber);

    std::mutex mMutex;
    bool mSetUp = false;                                         // guarded by mMutex
    std::string mOptFile;                                        // guarded by mMutex
    BRV_MessageTable mMessages;                                  // guarded by mMutex
    std::map<uint32_t, std::shared_ptr<BRV_Session>> mSessions;  // guarded by mMutex
    std::atomic<uint32_t> mNextHandle{1000};
    BRV_FaultTable mFaults;
    BRV_Log mLog;
};

#endif
