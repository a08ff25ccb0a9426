/*
 * Keeps a tally of version requests per database key in a table shared by the whole process. The
 * constructor builds the key and, for the first client of a backup, zeroes its entry;
 * countVersionRequest raises it and tells the caller whether the announced number has been
 * reached. Callers without a controller can read a count through the static getter.
 */
#include "dravik/processadmin/qel-ordexservicecontroler.h"

#include <mutex>
#include <unordered_map>

#include "common/profiles/qel-initmessage.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

struct KeyHash {
    size_t operator()(const QEL_WString& key) const { return key.hash(); }
};

struct RequestCounters {
    std::mutex mutex;
    std::unordered_map<QEL_WString, uint32_t, KeyHash> counts;  // under mutex
};

RequestCounters& requestCounters()
{
    static RequestCounters* const pCounters = new RequestCounters();  // outlives every connection thread
    return *pCounters;
}

}  // namespace

QEL_ORDEXServiceControler::QEL_ORDEXServiceControler(const QEL_InitMessage& message,
                                                     QEL_LumoServiceControlerFactory* pCreatingFactory)
    : QEL_SormiServiceControler(message, pCreatingFactory)
{
    mDatabaseKey = message.getProfilePath();
    mDatabaseKey += message.getServiceSuffix();
    QEL_TRACE(DRAVIK_MIN, "QEL_ORDEXServiceControler ctor called for "
                              << message.getSid().toAscii().data() << " with service: " << getName().toAscii().data()
                              << ". Sequence number is " << message.getSequenceNumber());
    // Counts survive their controllers, so without this reset a backup after one that made 3
    // requests would begin at 4. A first client of another service leaves the count alone.
    if (message.getSequenceNumber() == 1 && getName() == QEL_WString(u"backup")) {
        QEL_TRACE(DRAVIK_MIN, "Reset of version delete request counter.");
        RequestCounters& counters = requestCounters();
        std::lock_guard<std::mutex> lock(counters.mutex);
        counters.counts[mDatabaseKey] = 0;
    }
}

QEL_ORDEXServiceControler::~QEL_ORDEXServiceControler() noexcept
{
    QEL_TRACE(DRAVIK_MIN, "QEL_ORDEXServiceControler dtor called");
}

bool QEL_ORDEXServiceControler::countVersionRequest(int32_t requestsToCome)
{
    QEL_MutexLock lock(&getLock());
    mRequestsNeeded = requestsToCome;
    uint32_t made = 0;
    {
        RequestCounters& counters = requestCounters();
        std::lock_guard<std::mutex> countersLock(counters.mutex);
        // A key not yet in the table is inserted with 0, so its first request yields 1.
        made = ++counters.counts[mDatabaseKey];
    }
    QEL_TRACE(DRAVIK_MIN, "requestsToCome = " << requestsToCome << ", mRequestsNeeded = " << mRequestsNeeded
                                              << ", requestsMadeUntilNow = " << made);
    // True just at the announced number: with 3 announced, requests 1 and 2 give false, 3 gives
    // true, 4 gives false. With 0 announced the answer is true at once. Widening to 64 bits keeps
    // a negative number from matching a large unsigned count.
    return int64_t(made) == int64_t(mRequestsNeeded) || mRequestsNeeded == 0;
}

uint32_t QEL_ORDEXServiceControler::getVersionRequestCount(const QEL_WString& databaseKey)
{
    RequestCounters& counters = requestCounters();
    std::lock_guard<std::mutex> lock(counters.mutex);
    // Uses find and not the index operator, so that asking about an unknown key adds no entry.
    const auto found = counters.counts.find(databaseKey);
    return found == counters.counts.end() ? 0 : found->second;
}
