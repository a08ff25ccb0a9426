#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/storage/qel-releaseresourcelistener.h"
#include "common/storage/qel-resourcepointer.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-service.h"

// A pool of resources per key (for the data mover: storage sessions per
// server). A resource nobody holds is handed out again before a new one is
// made; the number of resources is bounded by the subclass's createResource;
// idle resources are removed by the pool's own service thread after the
// idle time-out.
//
// Idle expiry keeps no time per resource: each reaper cycle, a tenth of the
// time-out apart, removes the resources recorded in the current one of ten
// expiration lists and then records every idle resource in it and moves on
// to the next list. A resource that stays idle is so removed between one and
// one and a tenth time-outs after it became idle; handing it out takes it
// off every list.
//
// A resource is idle when the pool's list entry is its only holder.
//
// Like every service run on a thread, the pool is shared through
// std::shared_ptr (the thread keeps it alive while the reaper runs).
//
// Threading: mMutex (recursive) guards the map, the expiration lists, the
// slot and the time-out; acquire, createResource, addResource, the reaper's
// steps and makeRoom all run under it, so resources are made one at a time.
// The reaper sleeps outside it. Reference counts are read under each
// resource's own mutex. Destroying a resource (the end of a storage session)
// happens under mMutex when the pool removes it.
template <class K, class R>
class QEL_ResourceController : public QEL_Service {
public:
    using Holder = typename QEL_ResourcePointer<R>::Holder;
    using Listener = QEL_OnlyPointer<QEL_ReleaseResourceListener>;

    static constexpr uint32_t kDefaultTimeout = 10000;
    static constexpr int32_t kSlots = 10;

    QEL_ResourceController() : QEL_Service(), mMutex(), mResources(47), mTimeout(kDefaultTimeout), mSlot(0) {}
    QEL_ResourceController(const QEL_ResourceController&) = delete;
    QEL_ResourceController& operator=(const QEL_ResourceController&) = delete;

    // The owner stops and joins the service first; a running reaper is
    // stopped and joined here all the same.
    ~QEL_ResourceController() noexcept override
    {
        try {
            stopReaper();
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }

    // One reaper cycle; always true, so the service goes on until stopped.
    bool run() override
    {
        sleepOneTick();
        if (!isInState(RUNNING | READY)) {
            return true;
        }
        QEL_MutexLock lock(&mMutex);
        expireResources(mSlot);
        collectIdleResourcesQuietly();
        return true;
    }

    bool handleException(QEL_Exception&) override { return true; }

    // Wakes the reaper's sleep when a stop is asked for.
    void onStateChanged(int32_t oldState, int32_t newState) override
    {
        QEL_Service::onStateChanged(oldState, newState);
        std::lock_guard<std::mutex> lock(mSleepMutex);
        if (newState == STOPPING || newState == STOPPED) {
            mWake = true;
            mSleepCondition.notify_all();
        } else if (newState == READY) {
            mWake = false;
        }
    }

    // Makes one resource for the key and adds it with addResource, or raises.
    virtual void createResource(const K& key) = 0;

    // A holder of an idle resource of the key, made when there is none. The
    // listener is told when the holder is released.
    virtual Holder acquire(const K& key, Listener& pListener) { return takeOrCreate(key, pListener); }
    Holder acquire(const K& key)
    {
        Listener none;
        return acquire(key, none);
    }
    // As acquire, but without what a subclass's acquire adds to it (the data
    // mover's pool reports each session it hands out to the daemon): for the
    // pool owner's own short work on a server, such as the backup marks of
    // its file spaces, which the daemon does not count as a session of the
    // run.
    Holder acquireUnreported(const K& key)
    {
        Listener none;
        return takeOrCreate(key, none);
    }
    // A holder of an idle resource of the key; empty when none is idle.
    // Nothing is made.
    Holder acquireIdle(const K& key)
    {
        QEL_MutexLock lock(&mMutex);
        Listener none;
        return takeIdle(listOf(key), none);
    }
    // The same as acquire, under the name the data mover's pool uses.
    Holder getResource(const K& key, Listener& pListener) { return acquire(key, pListener); }

    // Appends a new resource to the key's list. An empty resource raises
    // QEL_IllegalParameterException VQM9206E ("NULL", "VALID RESOURCE").
    void addResource(const K& key, const QEL_CountedPointer<R>& pcResource)
    {
        QEL_TRACE(0x1000000, "addResource");
        if (pcResource.get() == nullptr) {
            throw QEL_IllegalParameterException("NULL", "VALID RESOURCE", __FILE__, __LINE__);
        }
        QEL_MutexLock lock(&mMutex);
        listOf(key).push_back(pcResource);
    }

    // Resources of all keys, in use or idle.
    int32_t countResources()
    {
        QEL_MutexLock lock(&mMutex);
        size_t count = 0;
        for (const auto& entry : mResources) {
            count += entry.second.size();
        }
        return static_cast<int32_t>(count);
    }

    // Removes one group of idle resources at once to make room; true when
    // something was removed.
    bool freeIdleResource()
    {
        QEL_TRACE(0x400, "freeIdleResource");
        QEL_MutexLock lock(&mMutex);
        if (expireResources(mSlot)) {
            return true;
        }
        collectIdleResourcesQuietly();
        for (int32_t i = 0; i < kSlots; ++i) {
            if (expireResources((mSlot + i) % kSlots)) {
                return true;
            }
        }
        return false;
    }
    bool makeRoom() { return freeIdleResource(); }

    void setTimeout(uint32_t milliseconds)
    {
        QEL_MutexLock lock(&mMutex);
        mTimeout = milliseconds;
    }
    void setExpirationTime(uint32_t milliseconds) { setTimeout(milliseconds); }
    uint32_t getTimeout()
    {
        QEL_MutexLock lock(&mMutex);
        return mTimeout;
    }
    int32_t getCurrentSlot()
    {
        QEL_MutexLock lock(&mMutex);
        return mSlot;
    }

    // Removes the resources recorded in the slot's expiration list from the
    // pool (and from every other list); true when one was removed. The list
    // is empty afterwards.
    bool expireResources(int32_t slot)
    {
        QEL_MutexLock lock(&mMutex);
        bool removed = false;
        std::vector<R*>& expiring = mExpiration[static_cast<size_t>(slot)];
        for (R* pResource : std::vector<R*>(expiring)) {
            QEL_TRACE(0x400, "expiring resources from list " << slot);
            for (auto& entry : mResources) {
                List& list = entry.second;
                for (auto it = list.begin(); it != list.end();) {
                    if (it->get() == pResource) {
                        QEL_TRACE(0x400, "removing resource " << static_cast<const void*>(pResource));
                        it = list.erase(it);
                        removed = true;
                    } else {
                        ++it;
                    }
                }
            }
            unmarkExpiration(pResource);
        }
        expiring.clear();
        return removed;
    }

    // Records every idle resource in the current slot's expiration list and
    // moves on to the next slot.
    void collectIdleResources()
    {
        QEL_MutexLock lock(&mMutex);
        std::vector<R*>& current = mExpiration[static_cast<size_t>(mSlot)];
        for (auto& entry : mResources) {
            for (const QEL_CountedPointer<R>& pcResource : entry.second) {
                if (isIdle(pcResource)) {
                    QEL_TRACE(0x800, "adding idle resource " << static_cast<const void*>(pcResource.get())
                                                             << " to expiration list " << mSlot);
                    current.push_back(pcResource.get());
                }
            }
        }
        mSlot = (mSlot + 1) % kSlots;
    }

    // Takes the resource off all ten expiration lists.
    void unmarkExpiration(R* pResource)
    {
        QEL_MutexLock lock(&mMutex);
        for (std::vector<R*>& slot : mExpiration) {
            slot.erase(std::remove(slot.begin(), slot.end(), pResource), slot.end());
        }
    }

protected:
    // Stops and joins a reaper that runs; the most derived class calls it in
    // its destructor, before its own part goes.
    void stopReaper()
    {
        if (!isInState(STOPPED)) {
            stop();
            join();
        }
    }

    QEL_Mutex mMutex;

private:
    struct KeyHash {
        size_t operator()(const K& key) const { return key.hashCode(); }
    };
    struct KeyEqual {
        bool operator()(const K& a, const K& b) const { return a.equals(b); }
    };
    using List = std::list<QEL_CountedPointer<R>>;

    static bool isIdle(const QEL_CountedPointer<R>& pcResource)
    {
        return static_cast<const QEL_ConcurrentObject*>(pcResource.get())->getReferenceCount() == 1;
    }

    // Called with mMutex held.
    Holder takeIdle(List& list, Listener& pListener)
    {
        QEL_TRACE(0x400, "pTemplist.val()->entries()"
                             << "=" << list.size());
        for (const QEL_CountedPointer<R>& pcResource : list) {
            if (isIdle(pcResource)) {
                QEL_TRACE(0x400, "reusing resource");
                Holder holder(new typename QEL_ResourcePointer<R>::Resource(pcResource, pListener));
                unmarkExpiration(pcResource.get());
                return holder;
            }
        }
        return Holder();
    }

    Holder takeOrCreate(const K& key, Listener& pListener)
    {
        QEL_TRACE(0x400, "key"
                             << "=" << key);
        QEL_MutexLock lock(&mMutex);
        for (;;) {
            Holder holder = takeIdle(listOf(key), pListener);
            if (holder.get() != nullptr) {
                return holder;
            }
            createResource(K(key));
        }
    }

    List& listOf(const K& key)
    {
        auto found = mResources.find(key);
        if (found == mResources.end()) {
            found = mResources.emplace(key, List()).first;
        }
        return found->second;
    }

    void collectIdleResourcesQuietly()
    {
        try {
            collectIdleResources();
        } catch (const QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }

    void sleepOneTick()
    {
        const uint32_t tick = std::max<uint32_t>(getTimeout() / 10, 1);
        std::unique_lock<std::mutex> lock(mSleepMutex);
        mSleepCondition.wait_for(lock, std::chrono::milliseconds(tick), [this] { return mWake; });
    }

    std::unordered_map<K, List, KeyHash, KeyEqual> mResources;  // guarded by mMutex
    uint32_t mTimeout;                                          // guarded by mMutex
    int32_t mSlot;                                              // guarded by mMutex
    std::array<std::vector<R*>, kSlots> mExpiration;            // guarded by mMutex; addresses, never used

    std::mutex mSleepMutex;  // only for the reaper's sleep
    std::condition_variable mSleepCondition;
    bool mWake = false;  // guarded by mSleepMutex
};
