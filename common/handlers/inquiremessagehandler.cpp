/*
 * Answers inquire requests by looking up the stored objects of the requested files on the server
 * and collecting them in process-wide lists. For each request, handle has queryBrv open a session,
 * query every file part and let inquireIncrementalData replace ordinary stubs by incremental ones.
 * In a restore run the hits are then posted back and the request list is emptied; in an inquire
 * run only an OK goes out, and the lists stay filled for the result lines printed later. The found
 * objects build up from request to request.
 */
#include "common/handlers/inquiremessagehandler.h"

#include <memory>
#include <mutex>
#include <new>
#include <algorithm>
#include <vector>

#include "common/handlers/stopmessagehandler.h"
#include "common/messages/numbered/errormessage.h"
#include "common/messages/numbered/inquire-ok-message.h"
#include "common/messages/numbered/inquiredmessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "common/pipeline/qel-storedlocation.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/archive-query.h"
#include "common/storage/brvstuff.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-object-set-description.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unknownexception.h"
#include "library/base/qel-valhash.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kTrace = 0x40;
constexpr uint32_t kDetails = 0x80;
constexpr uint32_t kIncremental = 0x400;
constexpr size_t kBidLength = 16;
// Set for incremental stubs marked "t". It lies outside the range 0 to 9 of real levels, so a
// temporary file is never taken for an incremental backup.
constexpr int32_t kTempFileLevel = 42;

// Guards only the creation of the lists. The references handed out are used without it, so changes
// to the contents rely on the handlers running on one thread.
std::mutex listsLock;

// The lists own what they hold from their creation to the end of the
// process; the holders delete it when the process ends.
struct InquireHolder {
    std::unique_ptr<InquireMessageHandler::InquireList> list;
    ~InquireHolder()
    {
        // The list holds plain pointers, so the objects must be deleted before the unique_ptr
        // frees the list itself. The check is needed because clearInquireList dereferences the
        // list, which doesn't exist if no inquiry ever ran.
        if (list) {
            InquireMessageHandler::clearInquireList();
        }
    }
};

struct FileHolder {
    std::unique_ptr<InquireMessageHandler::FileList> list;
    ~FileHolder()
    {
        if (list) {
            InquireMessageHandler::clearFileList(*list);
        }
    }
};

InquireHolder inquireHolder;
FileHolder requestHolder;
FileHolder notFoundHolder;

// The line is passed in so that the message names the place of the failure, not this helper.
[[noreturn]] void outOfMemory(int32_t line)
{
    throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), line));
}

[[noreturn]] void gone(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// Creates the holder's list on first use. The nothrow form of new lets a failed allocation be
// reported as VQM9213E instead of std::bad_alloc.
InquireMessageHandler::FileList& fileList(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(listsLock);
    if (!holder.list) {
        auto* list = new (std::nothrow) InquireMessageHandler::FileList();
        if (list == nullptr) {
            outOfMemory(__LINE__);
        }
        holder.list.reset(list);
        holder.list->setSortAlgorithm(
            QEL_OnlyPointer<InquireMessageHandler::FileList::SortAlgorithm>(new QEL_FileElementPtrSort()));
    }
    return *holder.list;
}

// A text no longer than the length comes back whole, so a short placeholder id is no error here.
QEL_WString prefixOf(const QEL_WString& text, size_t length)
{
    return text.length() > length ? text.subString(0, length) : text;
}

// Works on a copy, leaving the request's text as it was. An empty id becomes "*", which puts no
// limit on the backup.
QEL_WString withStar(const QEL_WString& text)
{
    QEL_WString pattern = text;
    pattern.append(u"*");
    return pattern;
}

// The device prefix "\\.\" that starts the low-level names of stubs.
const char16_t* const kDevicePrefix = u"\\\\.\\";

// A file missed by one request can be found by a later one, and is then no longer to be reported.
// Only the name counts, and the loop runs backwards because it removes as it goes.
void removeFromNotFound(const QEL_WString& fileName)
{
    InquireMessageHandler::FileList& notFound = InquireMessageHandler::getNotFoundList();
    for (int32_t i = notFound.size() - 1; i >= 0; --i) {
        if (notFound.get(i)->mFile == fileName) {
            QEL_TRACE(kTrace, "removing from notfoundList " << fileName.toAscii().data());
            delete notFound.removeAt(i);
        }
    }
}

// Keeps one element per file name, with the backup id of the first miss. The list owns the new
// element.
void addNotFound(const QEL_WString& fileName, const QEL_WString& backupId)
{
    InquireMessageHandler::FileList& notFound = InquireMessageHandler::getNotFoundList();
    for (int32_t i = 0; i < notFound.size(); ++i) {
        if (notFound.get(i)->mFile == fileName) {
            return;
        }
    }
    notFound.append(new FileElement(fileName, backupId));
}

// One message object serves for a whole series of answers, so each field is set on every call, the
// two unused texts to empty; otherwise values of the previous object could go out again. The
// server name is the one from the request, not one read from the object.
void sendFound(QEL_PortalCommunicator& communicator, InquiredMessage& answer, const InquireMessage& request,
               const QEL_Object_Description& object)
{
    answer.setServerName(request.getServerName());
    answer.setObjectDescription(object.mDescription);
    answer.setFileName(object.mFileName);
    answer.setFourthText(QEL_WString());
    answer.setFifthText(QEL_WString());
    answer.setSizeValue(static_cast<double>(object.mObjectInfo.mFileAttributes.fl_size));
    communicator.postMessage(answer);
}

// The containers of the restore run's backups; kept to the end of the
// process.
struct ContainerHolder {
    QEL_List<QEL_Object_Set_Description*> list;
    ~ContainerHolder()
    {
        for (int32_t i = 0; i < list.size(); ++i) {
            delete list.get(i);
        }
    }
};

QEL_List<QEL_Object_Set_Description*>& containerList()
{
    static ContainerHolder holder;
    return holder.list;
}

// The key is worked out from the description, with a default server info that adds nothing about
// the request's server.
QEL_MuxKey keyOf(const QEL_Object_Description& object)
{
    return QEL_StoredLocation::muxKey(object.mDescription, QEL_ServerInfo());
}

QEL_List<QEL_CString>& metaKeys()
{
    static QEL_List<QEL_CString> list;
    return list;
}

}  // namespace

InquireMessageHandler::InquireMessageHandler() : QEL_MessageHandler(InquireMessage::TYPE) {}

InquireMessageHandler::InquireMessageHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector,
                                             QEL_DataMover& dataMover)
    : QEL_MessageHandler(InquireMessage::TYPE),
      mpConnector(pcConnector),
      mDataMover(dataMover.getWeakReference())
{}

// The meta keys are static and would outlive the handler, so they are emptied here. The generation
// numbers of an inquire_detail result are worked out from them, which means the result lines have
// to be printed while the handler still exists.
InquireMessageHandler::~InquireMessageHandler()
{
    getMetaKeyList().clear();
}

// Returns 0 even when the query failed, since the failure is told to the other side by a message.
// A data mover or connector that is gone raises VQM9203E instead.
int32_t InquireMessageHandler::handle(QEL_MessageBlock& block)
{
    QEL_TRACE(kTrace, "InquireMessageHandler::handleMessage()");
    std::shared_ptr<QEL_DravikConnector> connector = mpConnector.lock();
    QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
    if (dataMover.get() == nullptr) {
        gone(__LINE__);
    }
    const QEL_WString function = StopMessageHandler::getFunction();
    InquireMessage request;
    block.readNested(request);
    const int32_t rc = queryBrv(request, *dataMover);
    const bool restore = function == QEL_WString(u"restore");
    if (function == QEL_WString(u"inquire") || function == QEL_WString(u"inquire_detail") || restore) {
        if (!connector) {
            gone(__LINE__);
        }
        // An error message takes the place of the OK, so the requester gets one or the other.
        // Objects found before the failure stay in the list.
        if (rc != 0) {
            QEL_TRACE(0xFFFFFFFFu, "ERROR in queryBrv()");
            ErrorMessage error;
            error.setErrorString(QEL_WString(u"*** ERROR in queryBrv() ***"));
            connector->postMessage(error);
        } else if (restore) {
            QEL_TRACE(kTrace, "ientries"
                                  << "=" << getInquireList().size());
            answerRestoreInquiry(request, *connector);
        } else {
            // Only the detailed inquiry prints generations, so only it pays for this extra query.
            if (function == QEL_WString(u"inquire_detail")) {
                queryMetaKeys(request, *dataMover);
            }
            InquireList& found = getInquireList();
            QEL_TRACE(kTrace, "Inquire list: entries=" << found.size());
            for (int32_t i = 0; i < found.size(); ++i) {
                QEL_TRACE(kTrace, "*inquireList[i]"
                                      << "=" << *found.get(i));
            }
            // The found objects are not sent in an inquire run. The OK carries the request's echo
            // number back, and the lines are written from the lists at the end of the run.
            Inquire_OK_Message ok;
            ok.setEchoNumber(request.getEchoNumber());
            connector->postMessage(ok);
        }
        // A restore request has been answered in full by now, and its elements must not be
        // answered again with the next one. An inquire run keeps them, because the result lines
        // need them to choose their form and to name the files not found.
        if (restore) {
            clearFileList(getRequestList());
        }
        return 0;
    }
    throw QEL_IllegalParameterException(function, QEL_WString(u"INQUIRE | RESTORE"), QEL_sourceName(__FILE__),
                                        __LINE__);
}

// Returns 0 when all queries went through and 2 on failure. It adds to the process-wide lists and
// doesn't take anything back on failure, so callers must check the result before they use what was
// found.
int32_t InquireMessageHandler::queryBrv(const InquireMessage& request, QEL_DataMover& dataMover)
{
    QEL_TRACE(kTrace, "m.getFile_count()"
                          << "=" << request.getFile_count());
    try {
        QEL_DataMover::SessionFactoryPtr factory = dataMover.requireSessionFactory();
        QEL_ServerInfo server;
        server.setServerName(request.getServerName());
        server.setNodeName(request.getNodeName());
        QEL_WString optionFile;
        // A missing setting is logged but doesn't stop the query; the session is then opened with
        // an empty option file name. The same happens when the factory has no session pool.
        if (QEL_System::getenv(QEL_WString(u"BRVI_CONFIG")).isEmpty()) {
            QEL_DefaultLog::log(QEL_MsgString(59, "VQM0059E"));
        } else if (factory->getSessionPool()) {
            optionFile = factory->getSessionPool()->optionFileFor(server);
        }
        QEL_CountedPointer<QEL_Brevik::Session> session = QEL_Brevik::Session::open(
            request.getNodeName(), QEL_Brevik::nullString(), request.getNodePassword(), QEL_WString("LUMO SAP WINDOWS"),
            optionFile, request.getSessionOptions(), QEL_ZarnServerKey(request.getServerName()), true);
        InquireList& found = getInquireList();
        FileList& requested = getRequestList();
        const VORN_FilePart* parts = request.getFiles();
        for (int32_t i = 0; i < request.getFile_count(); ++i) {
            const VORN_FilePart& part = parts[i];
            // Has to be set again for each part, because inquireIncrementalData at the end of the
            // loop leaves the session on the meta filespace.
            session->set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
            // Recorded before the query, so that a file without any hit is still known as
            // requested.
            requested.append(new FileElement(part.getFileName(), part.getDescription(), request.getServerName()));
            // A file named x is looked up as "\\.\x", and an empty name as "\\.\*", which covers
            // all files of the backup.
            QEL_WString saveName(kDevicePrefix);
            saveName.append(part.getFileName().isEmpty() ? QEL_WString(u"*") : part.getFileName());
            const QEL_WString description = withStar(part.getDescription());
            int32_t rc = archiveQueryStub(*session, found, saveName, description, part.getThirdText(), false);
            if (!part.getFileName().isEmpty()) {
                QEL_TRACE(kTrace, "run old query too");
                rc = archiveQueryStub(*session, found, saveName, description, part.getThirdText(), true);
            }
            // Code 2 passes like 0, so such a part doesn't end the request; a file without a hit
            // is dealt with later through the request list.
            if (rc != 0 && rc != 2) {
                QEL_TRACE(kTrace, "rc != BRV_RC_OK " << rc);
                session->traceMsgText(static_cast<int16_t>(rc));
                QEL_TRACE(kTrace, "[ <=== ]");
                return 2;
            }
            // Must follow the file queries of this part: it looks in the found list for the
            // ordinary stubs whose description endings it takes over.
            inquireIncrementalData(*session, part.getDescription(), found);
        }
        if (StopMessageHandler::getFunction() == QEL_WString(u"restore")) {
            // The factory keeps and frees what it is handed, while the
            // found-objects list keeps its own for the rest of the run: the
            // factory gets copies, so each description has one owner.
            QEL_List<QEL_Object_Description*> copies;
            for (int32_t i = 0; i < found.size(); ++i) {
                copies.append(new QEL_Object_Description(*found.get(i)));
            }
            factory->setInquireList(copies);
            // Many objects can share one backup, so the ids are reduced to distinct ones and the
            // containers of each backup are queried once. Three objects with ids A, A and B lead
            // to two queries.
            std::vector<QEL_WString> backupIds;
            for (int32_t i = 0; i < found.size(); ++i) {
                const QEL_WString bid = prefixOf(found.get(i)->mDescription, kBidLength);
                if (std::find(backupIds.begin(), backupIds.end(), bid) == backupIds.end()) {
                    backupIds.push_back(bid);
                }
            }
            session->set_filespace(QEL_ZarnTask::muxFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
            for (const QEL_WString& bid : backupIds) {
                // Containers are named by a backslash and the backup id, so the pattern is "\",
                // the id and "*". Any code but 0 ends the request here, while the file queries
                // above let 2 pass.
                QEL_WString containerName(u"\\");
                containerName.append(bid).append(u"*");
                const int32_t rc = archiveQueryMux(*session, containerList(), containerName, withStar(bid));
                if (rc != 0) {
                    QEL_TRACE(kTrace, "rc != BRV_RC_OK " << rc);
                    session->traceMsgText(static_cast<int16_t>(rc));
                    QEL_TRACE(kTrace, "[ <=== (2) ]");
                    return 2;
                }
            }
        }
    } catch (const QEL_Brevik::Exception& e) {
        QEL_DefaultLog::log(QEL_MsgString(5001, "VQM5001E", e.what().data()));
        return 2;
    }
    return 0;
}

// Replaces ordinary stubs by the incremental stubs of the same backup. For a stub
// "ABCDEFGHIJKLMNOP:1" in the list and an incremental one "ABCDEFGHIJKLMNOP_2", the first is
// removed and its ending ":1" remembered; the new entry gets the description "ABCDEFGHIJKLMNOP:1",
// the incremental stub's object id and level 2.
void InquireMessageHandler::inquireIncrementalData(QEL_Brevik::Session& session, const QEL_WString& backupId,
                                                   QEL_Collection<QEL_Object_Description*>& list)
{
    QEL_TRACE(kIncremental, "inquireIncrementalData");
    // New entries wait here under unique_ptr until the query has ended well. If it throws, they
    // are freed and none of them reaches the list.
    std::vector<std::unique_ptr<QEL_Object_Description>> added;
    QEL_HashMap<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>> realStubs(47);
    session.set_filespace(QEL_SimpleSessionFactory::metaFilespaceName(), QEL_CString("VORNV3"), QEL_CString("rr"));
    QEL_WString lowLevel(kDevicePrefix);
    lowLevel.append(u"INCR");
    QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), lowLevel, 1);
    const QEL_CString pattern = withStar(backupId).toAscii();
    QEL_TRACE(kIncremental, "description"
                                << "=" << pattern.data());
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), pattern.data());
    uint16_t rc = 0;
    {
        Archive_Query query(&session, &record);
        // Each 2200 brings one more response; any other code ends the loop and is judged after it.
        while ((rc = query.get_next()) == 2200) {
            const brvArchResp& response = query.response();
            // The length comes with the response, so it is capped at the size of the buffer, and
            // the text is built by length without relying on a terminating zero.
            const size_t textLength = std::min<size_t>(response.objInfoLength, sizeof response.objInfo);
            const QEL_CString text(response.objInfo, textLength);
            const QEL_CString desc(response.descr);
            const QEL_CString key = desc.length() > kBidLength ? desc.subString(0, kBidLength) : desc;
            QEL_CString rest;
            // The list is searched only while the id has no remembered ending. Further incremental
            // stubs of the same backup reuse it, as the ordinary stub is gone from the list by
            // then.
            if (!realStubs.get(key, rest)) {
                for (int32_t i = list.size() - 1; i >= 0; --i) {
                    QEL_Object_Description* pObject = list.get(i);
                    const QEL_CString description = pObject->mDescription.toAscii();
                    if (description.length() >= kBidLength && description.subString(0, kBidLength) == key) {
                        realStubs.put(key, description.subString(kBidLength));
                        list.removeAt(i);
                        delete pObject;
                    }
                }
            }
            // Still nothing means that no ordinary stub exists for this id, so the description
            // can't be completed and the stub is skipped. On success this call also fills in the
            // ending used below.
            if (!realStubs.get(key, rest)) {
                QEL_TRACE(kIncremental, "no real stub for incremental stub found: " << desc.data() << " - ignored");
                continue;
            }
            auto pEntry = std::make_unique<QEL_Object_Description>();
            QEL_CString description = key;
            description.append(rest);
            initObjectDescription(*pEntry, dsStruct64_t{response.sizeEstimate.hi, response.sizeEstimate.lo},
                                  QEL_WString(response.mcName), QEL_WString(text), QEL_WString(text),
                                  QEL_WString(description), dsStruct64_t{response.objId.hi, response.objId.lo});
            // The level stays -1 when the description is just the id. Otherwise the second
            // character after the id decides: "t" gives 42, a digit its own value, and anything
            // else, or no such character, 0. So "_3" after the id gives level 3.
            pEntry->mLevel = -1;
            if (desc.length() > kBidLength) {
                const QEL_CString c =
                    desc.length() > kBidLength + 1 ? desc.subString(kBidLength + 1, 1) : QEL_CString();
                QEL_TRACE(kIncremental, "key.data()"
                                            << "=" << c.data());
                if (c == QEL_CString("t")) {
                    QEL_TRACE(kIncremental, "adding tmp file: " << text.data());
                    pEntry->mLevel = kTempFileLevel;
                } else {
                    pEntry->mLevel =
                        (c.length() == 1 && c.data()[0] >= '0' && c.data()[0] <= '9') ? c.data()[0] - '0' : 0;
                }
            }
            QEL_TRACE(kIncremental, "lvl"
                                        << "=" << pEntry->mLevel);
            added.push_back(std::move(pEntry));
        }
    }
    QEL_TRACE(kIncremental, "rc"
                                << "=" << rc);
    // 121 and 2 are accepted as the end of the query, also when it brought no response at all. Any
    // other code is traced and thrown as VQM9204E.
    if (rc != 121 && rc != 2) {
        session.traceMsgText(static_cast<int16_t>(rc));
        throw QEL_UnknownException(
            QEL_MsgString(9204, "VQM9204E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                          QEL_Brevik::MsgText(session.getHandle(), static_cast<int16_t>(rc)).data()));
    }
    for (auto& pEntry : added) {
        // Appended first and released afterwards, so the entry still has an owner if the append
        // throws.
        list.append(pEntry.get());
        pEntry.release();
    }
}

// Collects the ids behind the meta stubs of the request's server and node, with "*" as the pattern
// so that none is left out. They are added to the static list, where the printing of details later
// looks up whether a backup starts a new generation.
void InquireMessageHandler::queryMetaKeys(const InquireMessage& request, QEL_DataMover& dataMover)
{
    QEL_TRACE(kTrace, "InquireMessageHandler::queryMetaKeys()");
    QEL_ServerInfo server;
    server.setServerName(request.getServerName());
    server.setNodeName(request.getNodeName());
    server.setPassword(request.getNodePassword());
    QEL_List<QEL_SimpleSessionFactory::MetaInfoKey> found;
    dataMover.requireSessionFactory()->queryMetaInfoStubs(server, QEL_CString("*"), found);
    for (int32_t i = 0; i < found.size(); ++i) {
        const QEL_CString& description = found.get(i).mDescription;
        QEL_TRACE(kTrace, "MetaKey: " << description.data());
        // The first character is a mark and not part of the id, so "_ABC" is stored as "ABC" and
        // can be compared with a key's backup id. An empty description is taken as it is, because
        // there is nothing to cut.
        getMetaKeyList().append(description.length() > 0 ? description.subString(1) : description);
    }
}

// Posts one message per hit and then an OK, which follows even when files were missed; those are
// kept in the not-found list. It reads what queryBrv has just put into the lists, so it may only
// run after a query that returned 0.
int32_t InquireMessageHandler::answerRestoreInquiry(const InquireMessage& request, QEL_PortalCommunicator& communicator)
{
    QEL_TRACE(kTrace, "InquireMessageHandler::answerRestoreInquiry()");
    InquireList& found = getInquireList();
    InquiredMessage answer;
    QEL_WString last;
    const VORN_FilePart* parts = request.getFiles();
    // The first part alone decides for the whole request whether a particular backup is meant. The
    // count is tested first so that parts[0] isn't read for a request without files.
    if (request.getFile_count() > 0 && parts[0].getDescription().length() < kBidLength) {
        QEL_TRACE(kTrace, "fp1[0].getDescription() < 16");
        for (int32_t p = 0; p < request.getFile_count(); ++p) {
            const QEL_WString fileName = parts[p].getFileName();
            bool matched = false;
            for (int32_t i = 0; i < found.size(); ++i) {
                const QEL_Object_Description& object = *found.get(i);
                const QEL_MuxKey key = keyOf(object);
                QEL_TRACE(kTrace, "Server name identified as " << key.getServerName().toAscii().data());
                // Without a copy number, a file is sent once and further objects with the same
                // name right after it are skipped; as the list is ordered newest first, the newest
                // backup is the one sent. Objects with copy number 1 or higher all go out, so
                // copies 1 and 2 of a file give two answers.
                if (fileName == object.mFileName && (key.getCopyNumber() >= 1 || fileName != last)) {
                    QEL_TRACE(kTrace,
                              "File: " << fileName.toAscii().data() << " ==> " << key.getServerName().toAscii().data());
                    sendFound(communicator, answer, request, object);
                    last = object.mFileName;
                    removeFromNotFound(object.mFileName);
                    matched = true;
                }
            }
            if (!matched) {
                QEL_TRACE(kTrace, "notfound " << fileName.toAscii().data());
                addNotFound(fileName, parts[p].getDescription());
            }
        }
    } else {
        QEL_TRACE(kTrace, "fp1[0].getDescription() >= 16");
        // Works from the request list, which queryBrv filled from the parts and handle empties
        // after each restore request. With a backup id given, each object with the file's name is
        // sent, with no check against the last one.
        FileList& requested = getRequestList();
        for (int32_t r = 0; r < requested.size(); ++r) {
            FileElement& element = *requested.get(r);
            bool matched = false;
            for (int32_t i = 0; i < found.size(); ++i) {
                const QEL_Object_Description& object = *found.get(i);
                const QEL_MuxKey key = keyOf(object);
                QEL_TRACE(kDetails, "Server name identified as " << key.getServerName().toAscii().data());
                if (element.mFile == object.mFileName) {
                    QEL_TRACE(kTrace, "File: " << element.mFile.toAscii().data() << " ==> "
                                               << key.getServerName().toAscii().data());
                    sendFound(communicator, answer, request, object);
                    element.mFound = true;
                    removeFromNotFound(object.mFileName);
                    matched = true;
                }
            }
            if (!matched) {
                QEL_TRACE(kTrace,
                          "notfound " << element.mBackupId.toAscii().data() << " " << element.mFile.toAscii().data());
                addNotFound(element.mFile, element.mBackupId);
            }
        }
    }
    Inquire_OK_Message ok;
    ok.setEchoNumber(request.getEchoNumber());
    communicator.postMessage(ok);
    return 0;
}

// Creates the list on first use, ordered newest backup first. The printing of the results sets
// other orders on the same list, so code that runs after it can't assume this one.
InquireMessageHandler::InquireList& InquireMessageHandler::getInquireList()
{
    std::lock_guard<std::mutex> lock(listsLock);
    if (!inquireHolder.list) {
        auto* list = new (std::nothrow) InquireList();
        if (list == nullptr) {
            outOfMemory(__LINE__);
        }
        inquireHolder.list.reset(list);
        inquireHolder.list->setSortAlgorithm(QEL_OnlyPointer<InquireList::SortAlgorithm>(
            new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST)));
    }
    return *inquireHolder.list;
}

InquireMessageHandler::FileList& InquireMessageHandler::getRequestList()
{
    return fileList(requestHolder);
}

InquireMessageHandler::FileList& InquireMessageHandler::getNotFoundList()
{
    return fileList(notFoundHolder);
}

QEL_List<QEL_CString>& InquireMessageHandler::getMetaKeyList()
{
    return metaKeys();
}

// Deletes the elements before the pointers to them are dropped; the list itself stays usable.
void InquireMessageHandler::clearFileList(FileList& list)
{
    for (int32_t i = 0; i < list.size(); ++i) {
        delete list.get(i);
    }
    list.clear();
}

// Needs the list to exist already, since it doesn't create it. Callers either test the holder
// first or call getInquireList before.
void InquireMessageHandler::clearInquireList()
{
    InquireList& found = *inquireHolder.list;
    for (int32_t i = 0; i < found.size(); ++i) {
        delete found.get(i);
    }
    found.clear();
}

void InquireMessageHandler::resetListsForTesting()
{
    // Called for its side effect: it creates the list that clearInquireList dereferences.
    getInquireList();
    clearInquireList();
    InquireList& found = getInquireList();
    // An earlier printing of results may have left another order on the list, so emptying it isn't
    // enough to get back to the starting state.
    found.setSortAlgorithm(QEL_OnlyPointer<InquireList::SortAlgorithm>(
        new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST)));
    clearFileList(getRequestList());
    clearFileList(getNotFoundList());
    getMetaKeyList().clear();
}
