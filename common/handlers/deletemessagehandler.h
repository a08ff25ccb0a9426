#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/storage/qel-object-set-description.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-weakreference.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"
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
// version stubs ("_..." descriptions) and containers get none. A deletion
// is reported (VQM2003I, "#DELETED") only once the transaction holding it
// has committed; the deletions of a transaction that fails to commit are
// reported as not deleted (VQM5019E, "#NOTDELETED").
//
// The request's objects are found first (queryBrv): data objects of the
// named files, the containers, version stubs ("LUMO_VER") and incremental
// stubs ("INCR") of their backup ids. Files with nothing found are
// reported: in HANA mode '#NOTFOUND  "<bid>" "<file>"' at once, otherwise
// "#NOTFOUND <bid>" once per backup id when the handler ends with the run
// (an id found by any request of the run is not reported).
//
// Threading: the connector's dispatcher thread, one request at a time; the
// connector and data mover are observed; the id lists are the handler's own.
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
    // Writes the pending "#NOTFOUND <bid>" lines.
    ~DeleteMessageHandler() override;

    // Deletes what the request names and answers Delete_OK (217) when all of
    // it went through, else Delete_Err (219). A request that would match
    // more than its files is refused unqueried. A run whose function is not
    // "delete" raises VQM9200E unanswered; a connector gone, VQM9203E.
    int32_t handle(QEL_MessageBlock& block) override;

    // 0 when the step ran to its end, 2 when it failed (VQM5001E); what was
    // found so far stays in the found-objects list and the containers.
    int32_t queryBrv(const DeleteMessage& request);

    // The number of errors; 0 when every entry was deleted or left in place
    // by the container rule. Entry failures log VQM5019E, a failure around
    // them (sessions, commit) VQM5020E.
    int32_t deleteObjects(const std::vector<DeletionEntry>& entries, const DeleteMessage& request);

private:
    void clearContainers();

    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
    QEL_List<QEL_CString> mFoundBackupIds;
    QEL_List<QEL_CString> mNotFoundBackupIds;
    QEL_List<QEL_Object_Set_Description*> mMuxObjects;
};
