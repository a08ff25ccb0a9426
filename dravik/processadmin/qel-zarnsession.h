#pragma once

#include <cstdint>

#include "dravik/acceptor/qel-observable.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class Brevikserver;
class MgmtClass;

// A service controller's record of one storage session its planner planned:
// the server entry and management class it uses, its index, and its state
// (0 free, 1 reserved by an open being answered, 2 in use). The controller
// observes it; an association that changes the state calls notifyObservers
// when it is done.
//
// Life: shared by the controller's session list; the planner, which the
// controller also holds, outlives it and owns the entries it points to.
// Threading: mStateLock guards mState. The other members never change.
class QEL_ZarnSession : public QEL_Observable {
public:
    QEL_ZarnSession(Brevikserver& server, MgmtClass& mgmtClass, int32_t index);
    ~QEL_ZarnSession() noexcept(false) override;

    int32_t getState() const;
    // Marks the session changed; does not notify.
    void setState(int32_t state);
    int32_t getIndex() const { return mIndex; }
    QEL_WString getServerName() const;
    QEL_WString getNodeName() const;
    QEL_WString getPassword() const;
    QEL_WString getManagementClass() const;
    // Empty, or " -asnode=" and the server's proxy node.
    QEL_CString getOptions() const;

    // Shared with the server records.
    static QEL_CString optionsFor(const QEL_CString& asNode);

private:
    mutable QEL_Mutex mStateLock;
    int32_t mState = 0;  // under mStateLock
    Brevikserver* mpServer;
    MgmtClass* mpMgmtClass;
    const int32_t mIndex;
};
