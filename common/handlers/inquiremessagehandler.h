#pragma once

#include <cstdint>
#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-fileelementptrsort.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/pipeline/qel-objectdescriptionptrsort.h"
#include "common/storage/qel-object-description.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagehandler.h"

namespace QEL_Brevik {
class Session;
}

// The numbered inquire request (107) of a DE*Vured or HANA run, one per
// storage server. Inquire and inquire_detail runs only collect what the
// servers hold into the process-wide lists, which the stop handler prints
// once at the end of the run (printResults); a restore run answers each
// request at once with one InquiredMessage (229) per found object.
//
// The process-wide lists live for the whole run: the objects found (newest
// first), the files requested and the files not found (both by backup id),
// and the meta keys of inquire_detail. The found-objects list owns its
// descriptions; the session factory of a restore run gets copies of them
// (it keeps and frees what it is handed).
//
// Threading: each list is created on first use under one process-wide mutex
// shared by the three; afterwards they are used without a lock, by the
// connector's service thread only (numbered requests and the stop are
// dispatched one after the other there).
class InquireMessageHandler : public QEL_MessageHandler {
public:
    using InquireList = QEL_ObjectDescriptionPtrSort::List;
    using FileList = QEL_FileElementPtrSort::List;

    InquireMessageHandler();
    InquireMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    // Empties the meta-key list.
    ~InquireMessageHandler() override;

    // 0. An unknown function word raises VQM9206E after the query; a
    // connector or data mover that is gone raises VQM9203E.
    int32_t handle(QEL_MessageBlock& block) override;

    // 0 when every part was queried, 2 when a query or the storage manager
    // failed (VQM5001E logged for the latter).
    static int32_t queryBrv(const InquireMessage& request, QEL_DataMover& dataMover);
    // Replaces the real stubs of the backup id in the list by one entry per
    // incremental stub of it (a level from the stub's description). A query
    // that ends other than finished or no match raises VQM9204E.
    static void inquireIncrementalData(QEL_Brevik::Session& session, const QEL_WString& backupId,
                                       QEL_Collection<QEL_Object_Description*>& list);
    static void queryMetaKeys(const InquireMessage& request, QEL_DataMover& dataMover);
    // One InquiredMessage per found object that a requested file matches,
    // then Inquire_OK_Message; unmatched files go to the not-found list.
    static int32_t answerRestoreInquiry(const InquireMessage& request, QEL_PortalCommunicator& communicator);

    // VQM9213E when a list cannot be made.
    static InquireList& getInquireList();
    static FileList& getRequestList();
    static FileList& getNotFoundList();
    static QEL_List<QEL_CString>& getMetaKeyList();

    // Writes the "#BACKUP" and "#NOTFOUND" lines of the inquiry through the
    // default log. A description shorter than 16 characters raises
    // VQM9201E, a malformed key VQM9211E; lines not yet written are lost.
    static void printResults(const QEL_WeakReference& dataMover);
    // The detailed line of one found object.
    static void printDetail(const QEL_Object_Description& object, const QEL_WeakReference& dataMover);
    // Removes later elements with the backup id and file name of an earlier
    // one, deleting them.
    static void removeDuplicateFiles(FileList& list);

    // Deletes the elements of a file list and empties it.
    static void clearFileList(FileList& list);
    // Deletes the found descriptions and empties the found-objects list.
    static void clearInquireList();
    // Test hook: empties every process-wide list (deleting what they hold),
    // so table tests can share a process.
    static void resetListsForTesting();

private:
    std::weak_ptr<QEL_DravikConnector> mpConnector;
    QEL_WeakReference mDataMover;
};
