#pragma once

#include <cstdint>

#include "common/storage/qel-brevik-transaction.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/thread/qel-barrier.h"

namespace QEL_Brevik {

class ZarnSession;

// One server transaction on a session of the storage API. Creating it
// begins the transaction; destroying a live one aborts it. A failed end
// detaches the session's API implementation, so that its next use opens a
// fresh API session.
//
// Threading: one thread at a time.
class ZarnTransaction : public Transaction {
public:
    // Takes the barrier (possibly empty) that the session held for an API
    // session still terminating; the first send operation receives it.
    // A failing begin raises QEL_Brevik::Exception.
    ZarnTransaction(const QEL_CountedPointer<ZarnSession>& pcSession, QEL_OnlyPointer<QEL_Barrier>& pBarrier);
    ZarnTransaction(const ZarnTransaction&) = delete;
    ZarnTransaction& operator=(const ZarnTransaction&) = delete;
    // Aborts a live transaction; failures are traced only.
    ~ZarnTransaction() override;

    void next_operation(const QEL_MsgString& message) override;
    // A delete the server answers with 2070 restarts the transaction and is
    // made once more in the new one; a second failure raises. With deletion
    // disabled for the process nothing is sent.
    void delete_object(dsStruct64_t objectId) override;
    void commit(const QEL_MsgString& message) override;
    [[noreturn]] void abortAndThrowReason(const QEL_MsgString& message, int16_t reason) override;
    QEL_OnlyPointer<Session::Send_Operation> createSendOperation(const QEL_WString& description,
                                                                 QEL_OnlyPointer<brvObjName>& objectName,
                                                                 Object_Attributes& attributes) override;

    // 0, or the API's code (2041 when already live).
    uint16_t begin();
    // 2041 without an API call when not live; 2302 becomes the reason.
    uint16_t end(bool commit);
    // Commit, then begin; failures raise QEL_ZarnException with the message.
    void restart(const QEL_MsgString& message);

    Session::SessionImpl& getSessionImpl() { return *mpImpl; }

protected:
    // The barrier the first send operation takes over (empty after that).
    QEL_OnlyPointer<QEL_Barrier>& barrierForSendOperation() { return mpBarrier; }

private:
    // Aborts without letting any failure out.
    void endQuietly();

    QEL_CountedPointer<ZarnSession> mpcSession;
    QEL_OnlyPointer<QEL_Barrier> mpBarrier;  // for the first send operation
};

}  // namespace QEL_Brevik
