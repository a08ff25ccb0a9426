#pragma once

#include <cstdint>

#include "dravik/processadmin/qel-sormiservicecontroler.h"
#include "library/base/qel-wstring.h"

// The controller of the Ordex clients. It counts the version-increment
// requests of each Ordex database (profile path and service-key suffix) in
// one process-wide table that outlives the controllers, so the requests of
// one backup spread over client processes that connect one after another
// are counted together; the backup's first client (sequence number 1)
// starts the count afresh.
//
// Threading: as its base; the table has a mutex of its own, taken inside
// the controller's lock.
class QEL_ORDEXServiceControler : public QEL_SormiServiceControler {
public:
    QEL_ORDEXServiceControler(const QEL_InitMessage& message, QEL_LumoServiceControlerFactory* pCreatingFactory);
    ~QEL_ORDEXServiceControler() noexcept override;

    bool countVersionRequest(int32_t requestsToCome) override;

    // The table's count of a database key; 0 for one never counted.
    static uint32_t getVersionRequestCount(const QEL_WString& databaseKey);

private:
    QEL_WString mDatabaseKey;
    int32_t mRequestsNeeded = 0;  // under the controller's lock
};
