#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "library/base/qel-countedpointer.h"

namespace QEL_Brevik {

// The part every restore of one object shares: the API session it reads
// from, and whether the restore is open (between a successful begin and
// end).
//
// Threading: used by the one thread of its storage task.
class GetData : public Session::GetData {
public:
    ~GetData() override;

    void setPartial(uint8_t partial) override { mPartial = partial; }
    bool isLive() const { return mLive; }
    Session::SessionImpl& getSessionImpl() { return *mpImpl; }

protected:
    explicit GetData(const QEL_CountedPointer<Session::SessionImpl>& pcImpl);

    QEL_CountedPointer<Session::SessionImpl> mpcImpl;
    Session::SessionImpl* mpImpl;  // the same object, for the calls
    bool mLive;
    uint8_t mPartial;
};

}  // namespace QEL_Brevik
