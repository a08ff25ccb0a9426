#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-getdata.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-barrier.h"

namespace QEL_Brevik {

class ZarnSession;

// The restore of one archived object through the storage API. Creating it
// begins the restore (brvBeginGetData); destroying a live one ends it.
//
// Threading: used by the one thread of its storage task.
class ZarnGetData : public GetData {
public:
    // Takes the barrier (possibly empty) that the session held; the get
    // operation waits there. A failing begin raises QEL_Brevik::Exception.
    ZarnGetData(const QEL_CountedPointer<ZarnSession>& pcSession, dsStruct64_t objectId,
                QEL_OnlyPointer<QEL_Barrier>& pBarrier);
    ZarnGetData(const ZarnGetData&) = delete;
    ZarnGetData& operator=(const ZarnGetData&) = delete;
    ~ZarnGetData() override;

    QEL_OnlyPointer<Session::Get_Operation> createGetOperation(dsStruct64_t objectId) override;
    // 0 or the API's code; 2041 (thrown) when already live.
    uint16_t begin(dsStruct64_t objectId) override;
    // 0 or the API's code; 2041 (thrown) when not live.
    uint16_t end();

private:
    QEL_CountedPointer<ZarnSession> mpcSession;
    QEL_OnlyPointer<QEL_Barrier> mpBarrier;
};

}  // namespace QEL_Brevik
