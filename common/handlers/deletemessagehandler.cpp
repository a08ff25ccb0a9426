/*
 * Carries out a delete request and answers it with an ok or an error message. handle() refuses
 * requests that match too much, then queryBrv() collects data objects and stubs in the inquire
 * list shared with InquireMessageHandler and containers in mMuxObjects. deleteObjects() runs once
 * for the inquire list and, if that had no failure, again for the containers. handle() empties
 * both lists afterwards, also when an exception passes through. The found and not-found backup ids
 * live on until the destructor, which writes the lines for ids that were not found.
 */
#include "common/handlers/deletemessagehandler.h"

#include <unordered_set>

#include "common/handlers/inquiremessagehandler.h"
#include "common/profiles/qel-resultlines.h"
#include "common/handlers/stopmessagehandler.h"
#include "common/messages/numbered/delete-err-message.h"
#include "common/messages/numbered/delete-ok-message.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/archive-query.h"
#include "common/storage/brvstuff.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-transaction.h"
#include "common/storage/qel-object-description.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Stands before the file name in the object names queried here; queryStubs() cuts it out again to
// get the plain file name.
const char16_t* const kDevicePrefix = u"\\\\.\\";
constexpr size_t kBidLength = 16;

// The query step names version stubs "LUMO_VER", without the slash of the
// stored name; both forms are stubs, deleted as meta data without a line,
// so HANA never reads "#DELETED" for a file it did not name.
bool isVersionStub(const DeleteMessageHandler::DeletionEntry& entry)
{
    // The length test must come first, as data()[0] needs a character. The "_" is the one
    // queryBrv() puts before the backup id when it searches for version stubs.
    return entry.mDescription.length() > 0 && entry.mDescription.data()[0] == u'_' &&
           (entry.mFileName == QEL_WString(u"/LUMO_VER") || entry.mFileName == QEL_WString(u"LUMO_VER"));
}

// Tells whether HANA may get a failure line for the entry. Containers and entries whose
// description starts with "_" are left out, as the request did not name them.
bool isReportable(const DeleteMessageHandler::DeletionEntry& entry)
{
    return !entry.mIsMux && !(entry.mDescription.length() > 0 && entry.mDescription.data()[0] == u'_') &&
           entry.mFileName != QEL_WString(u"/LUMO_VER");
}

// The backup id of an entry: the description's first 16 characters.
QEL_WString descriptionPrefix(const DeleteMessageHandler::DeletionEntry& entry)
{
    // The copy below takes 16 characters, so a shorter description has to stop here or it would
    // read past its end.
    if (entry.mDescription.length() < kBidLength) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_WString(entry.mDescription.data(), kBidLength);
}

using LineForm = QEL_CString (*)(const QEL_CString& backupId, const QEL_CString& file);

// One of the HANA lines of an entry ("#DELETED", "#NOTDELETED", "#ERROR").
QEL_CString resultText(LineForm form, const DeleteMessageHandler::DeletionEntry& entry)
{
    return form(descriptionPrefix(entry).toAscii(), entry.mFileName.toAscii());
}

void resultLine(LineForm form, const DeleteMessageHandler::DeletionEntry& entry)
{
    QEL_ResultLines::write(resultText(form, entry), QEL_ResultLines::Entry::ERROR);
}

// The deletions of the open transaction. The server forgets them when the
// transaction does not commit, so nothing is reported deleted before its
// commit went through; a transaction that ended without it reports each of
// them as not deleted.
//
// Threading: the deleting call's own.
class Uncommitted {
public:
    explicit Uncommitted(bool hana) : mHana(hana) {}

    // The lines are built before the object is deleted, so that a line that
    // cannot be built fails the entry and not the transaction.
    struct Deletion {
        // Points into the caller's vector of entries, which must stay unchanged until committed()
        // or lost() has run.
        const DeleteMessageHandler::DeletionEntry* pEntry;
        QEL_CString deletedLine;     // empty: none
        QEL_CString notDeletedLine;  // empty: none
    };
    Deletion prepare(const DeleteMessageHandler::DeletionEntry& entry, bool regular) const
    {
        Deletion deletion{&entry, QEL_CString(), QEL_CString()};
        // Outside HANA mode both lines stay empty, and committed() and lost() then write to the
        // log alone.
        if (mHana && regular) {
            deletion.deletedLine = resultText(&QEL_ResultLines::deleted, entry);
        }
        if (mHana && isReportable(entry)) {
            deletion.notDeletedLine = resultText(&QEL_ResultLines::notDeleted, entry);
        }
        return deletion;
    }
    // Called after the server has accepted the delete, so that a refused object never waits here
    // for a commit.
    void add(const Deletion& deletion) { mDeletions.push_back(deletion); }

    // Their transaction was committed.
    void committed()
    {
        for (const Deletion& deletion : mDeletions) {
            const DeleteMessageHandler::DeletionEntry& entry = *deletion.pEntry;
            // Each deletion is logged, containers and stubs included; the HANA line follows just
            // where prepare() built one.
            QEL_DefaultLog::log(
                QEL_MsgString(2003, "VQM2003I", entry.mDescription.toAscii().data(), entry.mFileName.toAscii().data()));
            if (!deletion.deletedLine.isEmpty()) {
                QEL_ResultLines::write(deletion.deletedLine, QEL_ResultLines::Entry::ERROR);
            }
        }
        // Emptied so that the next commit does not report the same deletions again. On an empty
        // list the call does nothing, which deleteObjects() relies on.
        mDeletions.clear();
    }
    // Their transaction ended without a commit.
    void lost(const QEL_WString& reason)
    {
        for (const Deletion& deletion : mDeletions) {
            QEL_DefaultLog::error(
                QEL_MsgString(5019, "VQM5019E", deletion.pEntry->mFileName.toAscii().data(), reason.toAscii().data()));
            if (!deletion.notDeletedLine.isEmpty()) {
                QEL_ResultLines::write(deletion.notDeletedLine, QEL_ResultLines::Entry::ERROR);
            }
        }
        // Emptied so that a later failure in the same deleteObjects() call does not report these
        // entries a second time.
        mDeletions.clear();
    }

private:
    bool mHana;
    std::vector<Deletion> mDeletions;
};

// True when an object with the container's exact description is still on
// the server.
bool containerStillNeeded(QEL_Brevik::Session& session, const DeleteMessageHandler::DeletionEntry& entry)
{
    // The list holds plain pointers that belong to this function; both ways out have to delete
    // them.
    QEL_List<QEL_Object_Description*> found;
    QEL_WString saveName(kDevicePrefix);
    saveName.append(u"*");
    QEL_WString description(entry.mDescription);
    description.append(u"*");
    bool needed = false;
    try {
        archiveQueryStub(session, found, saveName, description, QEL_WString(), false);
        for (int32_t i = 0; i < found.size(); ++i) {
            // The star in the query also matches longer descriptions: a search for one ending in
            // _1 brings back _10 too. The exact comparison keeps such a neighbour from holding the
            // container.
            needed = needed || found.get(i)->mDescription == entry.mDescription;
        }
    } catch (...) {
        // The query may have added objects before it failed; they are freed before the exception
        // goes on.
        for (int32_t i = 0; i < found.size(); ++i) {
            delete found.get(i);
        }
        throw;
    }
    for (int32_t i = 0; i < found.size(); ++i) {
        delete found.get(i);
    }
    return needed;
}

QEL_WString withStar(const QEL_WString& text)
{
    // An empty text becomes "*" and matches everything, which is why refusal() has to run before
    // the queries.
    QEL_WString pattern(text);
    pattern.append(u"*");
    return pattern;
}

QEL_WString bidOf(const QEL_WString& description)
{
    // Raises for a text shorter than 16 characters; inside queryBrv() that ends the query with
    // return code 2.
    if (description.length() < kBidLength) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_WString(description.data(), kBidLength);
}

// Why the request would match more than the files it names, or empty. A
// request without parts and without a description prefix names every object
// of the node; a part whose backup id is empty or holds "*" names every
// backup of its file.
QEL_WString refusal(const DeleteMessage& request)
{
    // A request without parts is answered by its description filter alone, so that filter must not
    // be empty.
    if (request.getFile_count() < 1) {
        if (request.getDescriptionFilter().isEmpty()) {
            return QEL_WString(u"a delete request without files or backup id would delete every object of the node");
        }
        return QEL_WString();
    }
    const VORN_FilePart* parts = request.getFiles();
    for (int32_t i = 0; i < request.getFile_count(); ++i) {
        const QEL_WString bid = parts[i].getDescription();
        bool star = false;
        // A star at any place in the id counts, not just one at its end.
        for (size_t c = 0; c < bid.length(); ++c) {
            star = star || bid.data()[c] == u'*';
        }
        // The first such part refuses the whole request; handle() then deletes nothing, not even
        // for the other parts.
        if (bid.isEmpty() || star) {
            QEL_WString text(u"the backup id \"");
            text.append(bid).append(u"\" of file \"").append(parts[i].getFileName());
            text.append(u"\" would delete every backup of the file");
            return text;
        }
    }
    return QEL_WString();
}

// The stubs of one backup id under one low-level name of the meta file
// space, appended to the list. A query that ends other than finished or no
// match raises VQM5001E's storage error.
void queryStubs(QEL_Brevik::Session& session, const char16_t* pLowLevel, const QEL_WString& pattern,
                InquireMessageHandler::InquireList& list)
{
    QEL_WString lowLevel(kDevicePrefix);
    lowLevel.append(pLowLevel);
    QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), lowLevel, 1);
    // Kept in a local so that the pointer given to buildQuery() stays valid while the query runs.
    const QEL_CString ascii = pattern.toAscii();
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), ascii.data());
    uint16_t rc = 0;
    {
        // The inner block ends the query object before its return code is judged and an exception
        // may be thrown.
        Archive_Query query(&session, &record);
        // 2200 brings one more object; any other code ends the loop and is judged below.
        while ((rc = query.get_next()) == 2200) {
            const brvArchResp& response = query.response();
            QEL_WString saveName{QEL_CString(response.objName.hl)};
            saveName.append(QEL_WString(QEL_CString(response.objName.ll)));
            QEL_WString fileName(saveName);
            const QEL_WString prefix(kDevicePrefix);
            // Looks for the device prefix in the joined name and drops it: \\.\LUMO_VER has it at
            // index 0 and leaves LUMO_VER, the form without slash that isVersionStub() knows. A
            // name without the prefix is kept whole, and one shorter than the prefix never enters
            // the loop.
            for (size_t at = 0; at + prefix.length() <= saveName.length(); ++at) {
                if (QEL_WString(saveName.data() + at, prefix.length()) == prefix) {
                    fileName = QEL_WString(saveName.data(), at);
                    fileName.append(
                        QEL_WString(saveName.data() + at + prefix.length(), saveName.length() - at - prefix.length()));
                    break;
                }
            }
            auto* pObject = new QEL_Object_Description();
            initObjectDescription(*pObject, dsStruct64_t{response.sizeEstimate.hi, response.sizeEstimate.lo},
                                  QEL_WString(QEL_CString(response.mcName)), saveName, fileName,
                                  QEL_WString(QEL_CString(response.descr)),
                                  dsStruct64_t{response.objId.hi, response.objId.lo});
            // The list takes over the object; in this handler clearInquireList() is called once
            // the deletions are done.
            list.append(pObject);
        }
    }
    if (rc != 121 && rc != 2) {
        // queryBrv() catches this, logs it and returns 2. Objects already appended stay in the
        // list.
        throw QEL_Brevik::Exception(QEL_CString("stub query failed"), static_cast<int16_t>(rc));
    }
}

}  // namespace

DeleteMessageHandler::DeleteMessageHandler() : QEL_MessageHandler(DeleteMessage::TYPE) {}

// Both references are weak: the handler keeps neither the connector nor the data mover alive, so
// each use has to allow for their being gone.
DeleteMessageHandler::DeleteMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                           QEL_DataMover& dataMover)
    : QEL_MessageHandler(DeleteMessage::TYPE),
      mpConnector(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

DeleteMessageHandler::~DeleteMessageHandler()
{
    // An exception must not leave a destructor, so a failure to write the lines ends in the trace.
    try {
        for (int32_t i = 0; i < mNotFoundBackupIds.size(); ++i) {
            const QEL_CString bid = mNotFoundBackupIds.get(i);
            // Decided this late because an id missing for one file may have been found for
            // another. Adding the id to the found ones after its line keeps it from being written
            // twice.
            if (!mFoundBackupIds.contains(bid)) {
                QEL_ResultLines::write(QEL_ResultLines::notFoundDelete(bid), QEL_ResultLines::Entry::ERROR);
                mFoundBackupIds.append(bid);
            }
        }
    } catch (...) {
        QEL_TRACE(COMM_MIN, "caught (...) writing the #NOTFOUND lines");
    }
    for (int32_t i = 0; i < mMuxObjects.size(); ++i) {
        delete mMuxObjects.get(i);
    }
}

int32_t DeleteMessageHandler::handle(QEL_MessageBlock& block)
{
    QEL_TRACE(COMM_MIN, "DeleteMessageHandler::handleMessage()");
    const QEL_WString function = StopMessageHandler::getFunction();
    // Locked before the work starts, so that the connector lives until the answer is posted.
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    DeleteMessage request;
    block.readNested(request);
    // The function has to be "delete"; with any other, nothing is queried or deleted.
    if (function != QEL_WString(u"delete")) {
        throw QEL_Exception(QEL_MsgString(9200, "VQM9200E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    int32_t errors = 0;
    QEL_WString errorText;
    // Comes before the queries, so a refused request neither fills the shared list nor opens a
    // session.
    const QEL_WString refused = refusal(request);
    if (!refused.isEmpty()) {
        QEL_DefaultLog::error(QEL_MsgString(5020, "VQM5020E", refused.toAscii().data()));
        errors = 1;
        errorText = refused;
    } else {
        // A failed query does not end the request: what was found before the failure is still
        // deleted, but errors is already 1, so the answer will be the error message.
        if (queryBrv(request) != 0) {
            errors = 1;
            errorText = QEL_WString(u"the query of the objects to delete failed");
        }
        InquireMessageHandler::InquireList& found = InquireMessageHandler::getInquireList();
        // The entries copy what the deletion needs, so deleteObjects() does not depend on the
        // lists the queries filled.
        std::vector<DeletionEntry> entries;
        for (int32_t i = 0; i < found.size(); ++i) {
            const QEL_Object_Description* pObject = found.get(i);
            entries.push_back(DeletionEntry{pObject->mObjectId, pObject->mDescription, pObject->mFileName, false});
        }
        try {
            // Data objects and stubs go first, in a call of their own that commits before it
            // returns. containerStillNeeded() asks the server for remaining objects, and
            // uncommitted deletes could make a container look needed.
            const int32_t failed = deleteObjects(entries, request);
            // Tests this pass and not errors, so an earlier query failure does not hold back the
            // containers. After a failed delete the containers stay, since objects that remain may
            // need them.
            if (failed == 0) {
                entries.clear();
                for (int32_t i = 0; i < mMuxObjects.size(); ++i) {
                    const QEL_Object_Set_Description* pMux = mMuxObjects.get(i);
                    entries.push_back(DeletionEntry{pMux->mObjectId, pMux->mDescription, pMux->mMuxFileName, true});
                }
                errors += deleteObjects(entries, request);
            } else {
                errors += failed;
            }
        } catch (...) {
            // The inquire list is shared, so entries left behind would be deleted with the next
            // request.
            InquireMessageHandler::clearInquireList();
            clearContainers();
            throw;
        }
        // The text of a failed query is kept, as it names the earlier cause.
        if (errors > 0 && errorText.isEmpty()) {
            errorText = QEL_WString(u"not every object could be deleted");
        }
        InquireMessageHandler::clearInquireList();
        clearContainers();
    }
    // Checked after the work: without a connector the deletions stand, but no answer can be sent
    // and the caller gets VQM9203E.
    if (!connector) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    if (errors == 0) {
        Delete_OK_Message ok;
        ok.setIdx(0);
        connector->postMessage(ok);
    } else {
        Delete_Err_Message err;
        err.setIdx(0);
        err.setReturnCode(0);
        err.setThirdCode(0);
        err.setFourthCode(0);
        err.setFifthCode(0);
        err.setErrorString(errorText);
        connector->postMessage(err);
    }
    // Also 0 after a failure; the outcome travels in the posted message.
    return 0;
}

void DeleteMessageHandler::clearContainers()
{
    for (int32_t i = 0; i < mMuxObjects.size(); ++i) {
        delete mMuxObjects.get(i);
    }
    // Cleared after the deletes so that neither the next request nor the destructor frees the same
    // objects again.
    mMuxObjects.clear();
}

// Fills the shared inquire list and mMuxObjects and returns 0, or 2 after any exception. What was
// collected up to a failure is left in both lists for handle().
int32_t DeleteMessageHandler::queryBrv(const DeleteMessage& request)
{
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    // A data mover that no longer exists counts as not being in HANA mode.
    const bool hana = dataMover.get() != nullptr && dataMover->isHanaMode();
    InquireMessageHandler::InquireList& found = InquireMessageHandler::getInquireList();
    try {
        QEL_WString optionFile;
        const QEL_WString brviConfig = QEL_System::getenv(QEL_WString(u"BRVI_CONFIG"));
        if (!brviConfig.isEmpty()) {
            optionFile = QEL_DataMover::serverOptionFile(brviConfig, request.getServerName());
        } else {
            // A missing BRVI_CONFIG is logged but does not stop the query; the session is opened
            // with an empty option file name.
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        }
        QEL_CountedPointer<QEL_Brevik::Session> session =
            QEL_Brevik::Session::open(request.getNodeName(), QEL_Brevik::nullString(), request.getNodePassword(),
                                      QEL_WString(u"LUMO SAP WINDOWS"), optionFile, request.getSessionOptions(),
                                      QEL_ZarnServerKey(request.getServerName()));
        // The queries that follow work in the file space set last, so the order matters: data
        // objects here, then containers, then stubs.
        session->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        const VORN_FilePart* parts = request.getFiles();
        if (request.getFile_count() < 1) {
            QEL_WString saveName(kDevicePrefix);
            saveName.append(u"*");
            archiveQueryStub(*session, found, saveName, withStar(request.getDescriptionFilter()), QEL_WString(), false);
        }
        for (int32_t i = 0; i < request.getFile_count(); ++i) {
            const VORN_FilePart& part = parts[i];
            QEL_WString saveName(kDevicePrefix);
            // A part without a file name stands for all files of its backup id.
            saveName.append(part.getFileName().isEmpty() ? QEL_WString(u"*") : part.getFileName());
            const int32_t rc = archiveQueryStub(*session, found, saveName, withStar(part.getDescription()),
                                                part.getThirdText(), false);
            // Outside HANA mode the result is kept per backup id: one file found is enough for the
            // id to count as found, and an id goes into each list once. The destructor compares
            // the two lists.
            const QEL_CString bid = part.getDescription().toAscii();
            if (rc == 0) {
                if (!mFoundBackupIds.contains(bid)) {
                    mFoundBackupIds.append(bid);
                }
            } else if (!hana && !mFoundBackupIds.contains(bid) && !mNotFoundBackupIds.contains(bid)) {
                mNotFoundBackupIds.append(bid);
            }
        }
        if (hana) {
            // HANA expects an answer per file, so each part is looked up in the collected objects
            // and a missing one gets its line at once.
            for (int32_t i = 0; i < request.getFile_count(); ++i) {
                const VORN_FilePart& part = parts[i];
                bool seen = false;
                for (int32_t j = 0; j < found.size() && !seen; ++j) {
                    const QEL_Object_Description* pObject = found.get(j);
                    // The query patterns may match more than the part names, so file name and
                    // 16-character backup id are compared exactly.
                    seen = pObject->mFileName == part.getFileName() &&
                           bidOf(pObject->mDescription) == part.getDescription();
                }
                if (!seen) {
                    QEL_ResultLines::write(QEL_ResultLines::notFoundDeleteHana(part.getDescription().toAscii(),
                                                                               part.getFileName().toAscii()),
                                           QEL_ResultLines::Entry::ERROR);
                }
            }
        }
        session->set_filespace(QEL_ZarnTask::muxFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        // Must be built before the stub queries below: they add objects whose description starts
        // with "_", from which bidOf() would cut a wrong id.
        std::vector<QEL_WString> backupIds;
        std::unordered_set<std::u16string> seenIds;
        for (int32_t i = 0; i < found.size(); ++i) {
            const QEL_WString bid = bidOf(found.get(i)->mDescription);
            // The second member is true when the id is new, so the vector gets each id once in the
            // order of discovery: A, B, A gives A, B.
            if (seenIds.insert(std::u16string(bid.data(), bid.length())).second) {
                backupIds.push_back(bid);
            }
        }
        for (const QEL_WString& bid : backupIds) {
            QEL_WString containerName(u"\\");
            containerName.append(bid).append(u"*");
            archiveQueryMux(*session, mMuxObjects, containerName, withStar(bid));
        }
        session->set_filespace(QEL_SimpleSessionFactory::metaFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        for (const QEL_WString& bid : backupIds) {
            QEL_WString versionPattern(u"_");
            versionPattern.append(bid).append(u"*");
            // Stubs join the data objects in the same list and are therefore deleted in the first
            // pass, ahead of the containers.
            queryStubs(*session, u"LUMO_VER", versionPattern, found);
            queryStubs(*session, u"INCR", withStar(bid), found);
        }
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(QEL_MsgString(5001, "VQM5001E", exception.getMessage().toAscii().data()));
        return 2;
    } catch (...) {
        QEL_TRACE(COMM_MIN, "caught (...)");
        QEL_DefaultLog::error(QEL_MsgString(5001, "VQM5001E", "caught (...)"));
        return 2;
    }
    return 0;
}

// Deletes the entries in order and returns the number of errors, 0 meaning that all went through.
// No exception from a session or transaction call leaves it; each becomes an error count and a log
// entry.
int32_t DeleteMessageHandler::deleteObjects(const std::vector<DeletionEntry>& entries, const DeleteMessage& request)
{
    int32_t errors = 0;
    // Where the loop at the end starts writing "#NOTDELETED" lines for entries that were not
    // reached.
    size_t handled = 0;
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    const bool hana = dataMover.get() != nullptr && dataMover->isHanaMode();
    // Declared outside the try block so that the catch branches can still report what the
    // transaction lost.
    Uncommitted uncommitted(hana);
    try {
        QEL_WString optionFile;
        const QEL_WString brviConfig = QEL_System::getenv(QEL_WString(u"BRVI_CONFIG"));
        if (!brviConfig.isEmpty()) {
            optionFile = QEL_DataMover::serverOptionFile(brviConfig, request.getServerName());
        } else {
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        }
        const QEL_ZarnServerKey key(request.getServerName());
        auto open = [&] {
            return QEL_Brevik::Session::open(request.getNodeName(), QEL_Brevik::nullString(), request.getNodePassword(),
                                             QEL_WString(u"LUMO SAP WINDOWS"), optionFile, request.getSessionOptions(),
                                             key);
        };
        QEL_CountedPointer<QEL_Brevik::Session> deleting = open();
        // Containers are looked up while deletes are pending, so the lookup gets its own session
        // beside the one that holds the transaction.
        QEL_CountedPointer<QEL_Brevik::Session> querying = open();
        deleting->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        querying->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> transaction = deleting->createTransaction();
        // The chain commits on its own: next_operation when the server's
        // limit per transaction is reached, and a delete the server refuses
        // with 2070 after committing what the transaction held. Either way
        // the transaction starts again with its one new operation.
        const auto* pState = dynamic_cast<const QEL_Brevik::Transaction*>(transaction.get());
        // If the cast gives null, this and ended() stay false, and deletions are reported after
        // the final commit alone.
        const auto restarted = [pState] {
            return pState != nullptr && pState->isLive() && pState->getOperations() == 1;
        };
        const auto ended = [pState] { return pState != nullptr && !pState->isLive(); };
        for (const DeletionEntry& entry : entries) {
            // After the first error nothing more is deleted. In HANA mode reportable entries still
            // get their line here; otherwise the loop ends, and the one at the end deals with
            // lines still due.
            if (errors > 0) {
                if (!hana || !isReportable(entry)) {
                    break;
                }
                resultLine(&QEL_ResultLines::notDeleted, entry);
                ++handled;
                continue;
            }
            // May commit what came before. With a limit of 3, the call for the fourth entry
            // commits the first three and leaves one operation, so restarted() is true and those
            // three are reported while the fourth waits for the next commit.
            transaction->next_operation(QEL_MsgString(-1, QEL_WString(), nullptr));
            if (restarted()) {
                uncommitted.committed();
            }
            try {
                const bool stub = isVersionStub(entry);
                const Uncommitted::Deletion deletion = uncommitted.prepare(entry, !stub && !entry.mIsMux);
                // A version stub or data object is deleted without asking; a container goes when
                // no object with its description remains. One still needed is left in place and
                // counts as handled, not as an error.
                if (stub || !entry.mIsMux || !containerStillNeeded(*querying, entry)) {
                    transaction->delete_object(entry.mObjectId);
                    // Has to be asked before add(): the one operation of a restarted transaction
                    // is this entry's own delete, which is not committed yet and must not be
                    // reported with the others. For the very first entry the list is empty and
                    // nothing happens.
                    if (restarted()) {
                        uncommitted.committed();
                    }
                    uncommitted.add(deletion);
                }
                ++handled;
            } catch (const QEL_Exception& exception) {
                // Settles the earlier deletions before this entry's own failure: lost if the
                // transaction has ended, reported as deleted if it was committed and restarted. In
                // the remaining case they stay pending for the commit after the loop.
                if (ended()) {
                    uncommitted.lost(exception.getMessage());
                } else if (restarted()) {
                    uncommitted.committed();
                }
                ++errors;
                QEL_DefaultLog::error(QEL_MsgString(5019, "VQM5019E", entry.mFileName.toAscii().data(),
                                                    exception.getMessage().toAscii().data()));
                if (hana && isReportable(entry)) {
                    resultLine(&QEL_ResultLines::errorHanaDelete, entry);
                    ++handled;
                }
            }
        }
        // Also reached after a failed entry, so that deletions made before it and still pending
        // are committed. If the commit throws, the catch branches report them as lost.
        transaction->commit(QEL_MsgString(-1, QEL_WString(), nullptr));
        uncommitted.committed();
    } catch (const QEL_Exception& exception) {
        ++errors;
        QEL_DefaultLog::error(QEL_MsgString(5020, "VQM5020E", exception.getMessage().toAscii().data()));
        uncommitted.lost(exception.getMessage());
    } catch (...) {
        ++errors;
        QEL_TRACE(COMM_MIN, "caught (...)");
        QEL_DefaultLog::error(QEL_MsgString(5020, "VQM5020E", "caught (...)"));
        uncommitted.lost(QEL_WString(u"caught (...)"));
    }
    // Covers entries the loop never came to: when no session could be opened, handled is still 0
    // and each reportable entry gets its line here.
    if (errors > 0 && hana) {
        for (size_t i = handled; i < entries.size(); ++i) {
            if (isReportable(entries[i])) {
                resultLine(&QEL_ResultLines::notDeleted, entries[i]);
            }
        }
    }
    return errors;
}
