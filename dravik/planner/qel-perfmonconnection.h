#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dravik/acceptor/qel-bufferedportal.h"
#include "library/base/qel-countedpointer.h"
#include "library/thread/qel-mutex.h"

// One planner's connection to the administration tool's server and the flag
// that says records are being sent. The first failed write switches the
// monitor off for good: VQM1223W is logged and the connection released.
//
// Threading: the connection threads of a run and the restore supervisor send
// records of one planner. The mutex guards the portal and the flag; a record
// is built and written whole under it, so records never interleave and no
// sender writes through a connection that another is releasing. The last
// share of a released portal is given up after the mutex, so its timed
// flush never holds up another sender.
class QEL_PerfMonConnection {
public:
    QEL_PerfMonConnection();
    ~QEL_PerfMonConnection();
    QEL_PerfMonConnection(const QEL_PerfMonConnection&) = delete;
    QEL_PerfMonConnection& operator=(const QEL_PerfMonConnection&) = delete;

    // Records go to the portal from now on.
    void open(const QEL_CountedPointer<QEL_BufferedPortal>& pcPortal);
    // Releases the portal and switches the monitor off.
    void close();
    bool isOn();
    QEL_CountedPointer<QEL_BufferedPortal> getPortal();

    // While the monitor is on: traces pSending, builds the record and writes
    // it in one call with the time limit (milliseconds). 0 when written or
    // off; 1 when building or writing failed (the monitor is off then; with
    // logFailure the failure's own message is logged first).
    int32_t send(const char* pSending, const std::function<std::string()>& build, uint64_t timeLimit,
                 bool logFailure = false);

    // Taken by send; a caller holds it to read or change what belongs with
    // the records (the planner's closed mark).
    QEL_Mutex& getMutex() { return mMutex; }

private:
    QEL_Mutex mMutex;
    QEL_CountedPointer<QEL_BufferedPortal> mpcPortal;  // under mMutex
    bool mOn = false;                                  // under mMutex
};
