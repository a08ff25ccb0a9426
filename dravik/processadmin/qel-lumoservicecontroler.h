#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/messages/qel-backupdescription.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-servicekey.h"
#include "dravik/acceptor/qel-observable.h"
#include "dravik/acceptor/qel-observer.h"
#include "dravik/planner/qel-para.h"
#include "dravik/planner/qel-zarnsessionregistry.h"
#include "dravik/processadmin/qel-servicerequest.h"
#include "dravik/processadmin/qel-vornprocessserviceassociationactivitylistener.h"
#include "dravik/processadmin/qel-zarnserver.h"
#include "dravik/processadmin/qel-zarnsession.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"
#include "library/util/qel-stopwatch.h"

class QEL_InitMessage;
class QEL_LumoServiceControlerFactory;

// Serves one library-client service (one function of one profile, as the
// service key of the init message names it) for every connection of that
// service. It owns the service's planner, set up once from the first init
// message; keeps the storage sessions and servers the planner handed it;
// counts version-increment requests; keeps one state per client request so
// that its end can tell whether the service succeeded, and then sends the
// service's summary records.
//
// Life: shared through std::shared_ptr by the associations of the service;
// the creating factory's registry holds it weakly. The destructor forgets the
// registry entry and sends the summary.
//
// Threading: mLock (recursive) is the controller's lock. It guards the
// lists, the counters, the file ids and the service states; locked walks of
// the sessions and servers hold it, and the performance listeners write each
// record under it. Lock order: the factory's lock, then this one, then a
// session's or the planner's performance connection's. The planner is set up in the constructor, before the
// controller is shared; afterwards only its read operations are used, under
// mLock.
class QEL_LumoServiceControler : public QEL_Observable,
                                 public QEL_ZarnSessionRegistry,
                                 public std::enable_shared_from_this<QEL_LumoServiceControler> {
public:
    // Reacts to session state changes; the daemon registers none.
    class StateListener : public QEL_Observer {
    public:
        void update(QEL_Observable& observable) override;
        ~StateListener() override;
        virtual void onSessionStateChanged(QEL_ZarnSession& session, QEL_LumoServiceControler& controler);
    };

    // Attached to every session the controller is given; tells the
    // controller of the session's changes while it lives.
    class SessionStateObserver : public QEL_Observer {
    public:
        explicit SessionStateObserver(const std::weak_ptr<QEL_LumoServiceControler>& pcControler);
        void update(QEL_Observable& observable) override;
        ~SessionStateObserver() override;

    private:
        std::weak_ptr<QEL_LumoServiceControler> mpcControler;
    };

    // One client request: 0 succeeded, 1 failed, 2 running.
    struct ServiceState {
        int32_t state = 2;
        QEL_WString description;
    };

    // A list walked under the controller's lock, held for the walk's life.
    template <class T>
    class LockedList {
    public:
        LockedList(QEL_Mutex& mutex, const std::vector<T>& list) : mLock(&mutex), mList(list) {}
        typename std::vector<T>::const_iterator begin() const { return mList.begin(); }
        typename std::vector<T>::const_iterator end() const { return mList.end(); }
        size_t size() const { return mList.size(); }

    private:
        QEL_MutexLock mLock;
        const std::vector<T>& mList;
    };
    using SessionPtr = std::shared_ptr<QEL_ZarnSession>;
    using ServerPtr = std::shared_ptr<QEL_ZarnServer>;

    // Shares a new controller and attaches its session observers, which
    // need the shared form.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        std::shared_ptr<T> pcControler = std::make_shared<T>(std::forward<Args>(args)...);
        pcControler->attachSessionObservers();
        return pcControler;
    }

    // A key together with a null factory raises QEL_IllegalStateException
    // VQM9211E. A set-up that fails leaves the controller not ready.
    QEL_LumoServiceControler(const QEL_InitMessage& message, QEL_LumoServiceControlerFactory* pCreatingFactory);
    ~QEL_LumoServiceControler() noexcept override;

    void deleteObserver(QEL_Observer* pObserver) override;
    virtual QEL_WString getName() = 0;
    // Readiness test (VQM9202E), then the fields from the planner.
    virtual void fillConfigMessage(QEL_ConfigMessage& message);
    virtual void createBackupDescription(QEL_BackupDescription& description, const SessionPtr& pcSession) = 0;
    // True when this request completes the announced count, or none was
    // announced.
    virtual bool countVersionRequest(int32_t requestsToCome);
    QEL_LumoServiceControler* asLumoServiceControler() { return this; }
    // Calls every state listener, under the lock.
    virtual void sessionStateChanged(QEL_Observable& observable);

    // The planner's hand-over during set-up.
    void addZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName, const QEL_WString& password,
                       const QEL_WString& options) override;
    void addZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t kind, int32_t index) override;
    void addZarnServer(const ServerPtr& pcServer);
    void addZarnSession(const SessionPtr& pcSession);

    void addStateListener(QEL_OnlyPointer<StateListener> pListener);
    void removeStateListener(StateListener* pListener);

    void requestService(QEL_OnlyPointer<QEL_ServiceRequest> pRequest);
    void finishService(QEL_OnlyPointer<QEL_ServiceRequest> pRequest, bool succeeded);
    bool wasSuccessful();

    // These require readiness (VQM9202E).
    int32_t getSessionCount();
    LockedList<SessionPtr> getSessions();
    LockedList<ServerPtr> getServers();
    QEL_WString getBackupIdPrefix();

    int32_t getNeededSessions();
    QEL_WString getBackupId() const { return mBackupId; }
    // True when the set-up succeeded and the planner is still valid.
    bool isReady();
    // The performance listener while the monitor is on and the planner's
    // connection open; otherwise the plain one, and the monitor is off.
    QEL_OnlyPointer<QEL_VornProcessServiceAssociationActivityListener> createActivityListener();
    // Clears the monitor flag. VQM1223W is said once per service: a failed
    // write has said it already, so only a monitor still connected logs it.
    void disablePerformanceMonitor();
    int32_t getFileId(const QEL_WString& objectName);
    double addBytesProcessed(double bytes);
    double addBytesCompressed(double bytes);
    int32_t addFilesProcessed(int32_t files);

    // What the end of a service reports: the elapsed seconds, the byte
    // counters and the service states in walking order.
    struct Summary {
        int64_t elapsed = 0;
        double bytesProcessed = 0;
        double bytesCompressed = 0;
        std::vector<ServiceState> states;
    };
    // The information texts of the end, in order; returnCode becomes 0 when
    // every request succeeded, else 2 (what the "fin" record carries).
    static std::vector<QEL_WString> summarize(const Summary& summary, int32_t& returnCode);

    QEL_Para& getPlanner() { return *mpPlanner; }
    int64_t getCreationTime() const { return mCreationTime; }
    const QEL_ServiceKey* getServiceKey() const { return mpServiceKey.get(); }
    // Started with the controller; the performance listeners copy it.
    const QEL_Stopwatch& getStopwatch() const { return mStopwatch; }
    // The controller's lock; the performance listeners write under it.
    QEL_Mutex& getLock() { return mLock; }

private:
    void attachSessionObservers();
    void requireReady(int32_t line);
    void finalizePerfMonInfo();

    mutable QEL_Mutex mLock;
    std::unique_ptr<QEL_Para> mpPlanner;
    QEL_LumoServiceControlerFactory* mpCreatingFactory;
    QEL_OnlyPointer<QEL_ServiceKey> mpServiceKey;
    std::vector<StateListener*> mStateListeners;  // owned as observers; under mLock
    std::vector<SessionPtr> mSessions;            // under mLock
    std::vector<ServerPtr> mServers;              // under mLock
    QEL_WString mBackupId;
    int64_t mCreationTime;
    QEL_Stopwatch mStopwatch;
    bool mReady = false;
    struct NameHash {
        size_t operator()(const QEL_WString& name) const { return name.hash(); }
    };
    std::unordered_map<QEL_WString, int32_t, NameHash> mFileIds;  // under mLock
    int32_t mNextFileId = 0;                                      // under mLock
    double mBytesProcessed = 0;                                   // under mLock
    double mBytesCompressed = 0;                                  // under mLock
    int32_t mFilesProcessed = 0;                                  // under mLock
    bool mPerformanceMonitor;                                     // under mLock
    std::map<std::string, ServiceState> mServiceStates;           // under mLock
    int32_t mRequestsNeeded = 0;                                  // under mLock
    int32_t mRequestsMade = 0;                                    // under mLock
};
