#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/deletemessage.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messagehandler.h"
#include "library/util/qel-struct64.h"

// The deleting half of a delete run: the objects found for a request are
// deleted through one storage session and one chain of transactions (the
// chain commits whenever the server's per-transaction limit is reached), a
// multiplexed container only when no object with its exact description is
// still on the server (asked through a second session). After the first
// failed entry nothing more is deleted; what was deleted before stays.
// In HANA mode every regular entry gets a result line: "#DELETED",
// "#ERROR" (two blanks after the tag), or "#NOTDELETED" after a failure;
// version stubs ("_..." descriptions) and containers get none.
//
// Threading: the connector's dispatcher thread, one request at a time; the
// connector and data mover are observed.
class DeleteMessageHandler : public QEL_MessageHandler {
public:
    // One object to delete; equal when the object ids are.
    struct DeletionEntry {
        dsStruct64_t mObjectId;
        QEL_WString mDescription;
        QEL_WString mFileName;
        bool mIsMux;
        bool operator==(const DeletionEntry& other) const
        {
            return mObjectId.hi == other.mObjectId.hi && mObjectId.lo == other.mObjectId.lo;
        }
    };

    DeleteMessageHandler();
    DeleteMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    ~DeleteMessageHandler() override;

    // The number of errors; 0 when every entry was deleted or left in place
    // by the container rule. Entry failures log VQM5019E, a failure around
    // them (sessions, commit) VQM5020E.
    int32_t deleteObjects(const std::vector<DeletionEntry>& entries, const DeleteMessage& request);

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
};
