/*
 * Finds backup objects on the storage servers, deletes them, and writes, lists and removes the
 * version stubs that tell which backups exist. doInquire asks each server, ties file stubs to
 * their containers and leaves the descriptions it found in mObjectDescriptions; doDelete looks its
 * files up there, so it needs an inquiry on the same factory first. For each object initDelete
 * puts the right server's session into mpcSession, which createStubKey and deleteObject then use.
 * deleteVersion runs the whole cycle: write the stub, inquire, cut the result down to what has
 * expired, delete. Sessions remember their file space, so each step sets its own before it
 * queries.
 */
#include "common/pipeline/qel-simplesessionfactory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/messages/qel-messagecast.h"
#include "common/pipeline/qel-objectdescriptionptrsort.h"
#include "common/pipeline/qel-zarntask.h"
#include "common/storage/archive-query.h"
#include "common/storage/brvstuff.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/session-description.h"
#include "common/messages/qel-zarnserverkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/storage/qel-object-set-description.h"
#include "common/pipeline/qel-storedlocation.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnexception.h"
#include "common/storage/query.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-unknownexception.h"
#include "library/base/qel-stringsearch.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {
constexpr uint32_t kTrace = 0x400;
// Serves as the low-level name of every version stub, behind the raw device prefix. What tells one
// stub from another is its description, which is where deleteVersion reads the backup id.
const char* const kStubPrefix = "LUMO_VER";
const char* const kFilespaceType = "VORNV3";
const char* const kFilespaceInfo = "rr";
}  // namespace

// ---- ZARNServerHash

uint32_t QEL_SimpleSessionFactory::ZARNServerHash::hash(const QEL_ServerInfo& info)
{
    // Takes in the same two names that equals compares, so equal servers get equal hashes. The sum
    // is symmetric: a node "A" on server "B" collides with a node "B" on server "A", and equals
    // has to tell them apart.
    return static_cast<uint32_t>(info.getNodeName().hash()) + static_cast<uint32_t>(info.getServerName().hash());
}

bool QEL_SimpleSessionFactory::ZARNServerHash::equals(const QEL_ServerInfo& a, const QEL_ServerInfo& b)
{
    // Password and session options don't count: two infos with the same node and server name are
    // the same server here, even if their other settings differ.
    return a.getServerName() == b.getServerName() && a.getNodeName() == b.getNodeName();
}

// ---- ObjDescKey

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey() = default;

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey(const QEL_DataKey& dataKey, const QEL_WString& description)
    : mDataKey(),
      mDescription(description)
{
    mDataKey = dataKey;
}

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey(const ObjDescKey& other) = default;

QEL_SimpleSessionFactory::ObjDescKey& QEL_SimpleSessionFactory::ObjDescKey::operator=(const ObjDescKey& other)
{
    mDataKey = other.mDataKey;
    mDescription = other.mDescription;
    return *this;
}

QEL_SimpleSessionFactory::ObjDescKey::~ObjDescKey() = default;

uint32_t QEL_SimpleSessionFactory::ObjDescKey::hashCode() const
{
    // Uses exactly the two members that isEqual compares; a member added to one must be added to
    // the other, or equal keys could hash apart and lookUp would miss a kept description.
    return static_cast<uint32_t>(mDescription.hash()) + mDataKey.hashCode();
}

QEL_WString QEL_SimpleSessionFactory::ObjDescKey::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_SimpleSessionFactory::ObjDescKey* QEL_SimpleSessionFactory::ObjDescKey::clone() const
{
    return new ObjDescKey(*this);
}

bool QEL_SimpleSessionFactory::ObjDescKey::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

// The order is fixed by readObject: base part, class header, description, data key. A change here
// needs the same change there.
void QEL_SimpleSessionFactory::ObjDescKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mDescription);
    serialization.writeObject(&mDataKey);
}

void QEL_SimpleSessionFactory::ObjDescKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDescription = serialization.readString();
    // Read last, as writeObject wrote it last. The object read is copied into the member, so the
    // key keeps no tie to the one that the serialization produced.
    mDataKey = *QEL_readRequired<QEL_DataKey>(serialization, __FILE__, __LINE__);
}

bool QEL_SimpleSessionFactory::ObjDescKey::isEqual(const ObjDescKey& other) const
{
    return mDescription == other.mDescription && mDataKey.equals(other.mDataKey);
}

QEL_SimpleSessionFactory::ObjDescKey& QEL_SimpleSessionFactory::ObjDescKey::asObjDescKey(QEL_Serializable& object)
{
    // The class name is checked before the static_cast below, which does no check of its own; an
    // object of another class ends in an illegal parameter exception that carries both class
    // names.
    if (!object.isInstanceOf(QEL_WString(kClassName))) {
        throw QEL_IllegalParameterException(object.getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    return static_cast<ObjDescKey&>(object);
}

// ---- MetaInfoKey

QEL_SimpleSessionFactory::MetaInfoKey::MetaInfoKey() : mDescription(), mObjectId(makeStruct64(0)), mServer() {}

// The server is kept beside the object id because ids are given out by each server for itself.
// deleteMetaInfoStubs acquires its session from this server, so a key must not be paired with
// another one.
QEL_SimpleSessionFactory::MetaInfoKey::MetaInfoKey(const QEL_CString& description, dsStruct64_t objectId,
                                                   const QEL_ServerInfo& server)
    : mDescription(description),
      mObjectId(objectId),
      mServer(server)
{}

// ---- the factory

QEL_SimpleSessionFactory::QEL_SimpleSessionFactory(const std::shared_ptr<SessionPool>& pcPool,
                                                   const QEL_WString& function, const QEL_WString& optionFile,
                                                   const QEL_FakeMode& fakeMode, bool startPool)
    : QEL_ConcurrentObject(),
      mpcPool(pcPool),
      mpcSession(),
      mpcSessionsSet(47),
      mShortHostname(),
      mOptionFile(optionFile),
      mFunction(function),
      mFakeMode(fakeMode)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory ctor called.");
    // A caller that shares a pool which already runs passes startPool as false. The pool may also
    // be empty: construction still succeeds, and the first operation that goes through pool()
    // raises VQM9203E.
    if (startPool && mpcPool) {
        mpcPool->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    }
    mShortHostname = shortHostname(QEL_System::getHostName());
    QEL_TRACE(kTrace, "mShortHostname.data()"
                          << "=" << mShortHostname.data());
}

QEL_SimpleSessionFactory& QEL_SimpleSessionFactory::operator=(const QEL_SimpleSessionFactory& other)
{
    // Assigning the factory to itself is allowed and does nothing; any other assignment is an
    // illegal access, since the pool, the sessions and the kept descriptions belong to one
    // factory.
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SimpleSessionFactory::~QEL_SimpleSessionFactory() noexcept(false)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory dtor called.");
    // The pool is stopped and joined whether or not this factory started it, so other holders of
    // the shared pointer are left with a stopped pool.
    if (mpcPool) {
        try {
            // Stop and join have a try block each: a failing stop is traced and the join is still
            // tried, and neither failure leaves the destructor.
            mpcPool->stop();
        } catch (QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
        try {
            mpcPool->join();
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
        mpcPool.reset();
    }
}

QEL_CString QEL_SimpleSessionFactory::shortHostname(const QEL_CString& hostName)
{
    const int32_t dot = hostName.indexOf('.');
    // Cuts at the first dot: "alpha.lan" gives "alpha", and a name without a dot comes back whole.
    return dot < 0 ? hostName : hostName.subString(0, static_cast<size_t>(dot));
}

void QEL_SimpleSessionFactory::writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description)
{
    writeMetaInfoStub(server, description, QEL_CString(kStubPrefix));
}

void QEL_SimpleSessionFactory::queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                                  QEL_List<MetaInfoKey>& list)
{
    queryMetaInfoStubs(server, pattern, QEL_CString(kStubPrefix), list);
}

void QEL_SimpleSessionFactory::deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys)
{
    deleteMetaInfoStubs(keys, QEL_CString(kStubPrefix));
}

namespace {

// The backup id that starts a stored description; a shorter text is an
// illegal access, as reading past its end would be.
QEL_WString backupIdOf(const QEL_WString& description)
{
    // Only the length is checked, not the content. Text behind the id is allowed, which is the
    // usual case here: the stored descriptions begin with the backup id and go on after it.
    if (description.length() < QEL_MuxKey::kBidLength) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return description.subString(0, QEL_MuxKey::kBidLength);
}

uint64_t valueOf(dsStruct64_t value)
{
    // The high half is widened before the shift; shifting the 32-bit value itself by 32 would be
    // undefined. With hi 1 and lo 2 the result is 0x100000002. deleteObject splits the number the
    // other way round.
    return (static_cast<uint64_t>(value.hi) << 32) | value.lo;
}

// Frees what a lookup appended to a collection of raw pointers unless the
// records were handed on.
struct OwnedCollection {
    // A reference, so the guard must be declared after the list it watches: it is then destroyed
    // first and still finds the list alive. It frees whatever the list holds at that moment,
    // including what a query appended before it threw.
    QEL_Collection<QEL_Object_Description*>& list;
    ~OwnedCollection()
    {
        for (int32_t i = 0; i < list.size(); ++i) {
            delete list.get(i);
        }
    }
};

struct OwnedSets {
    QEL_List<QEL_Object_Set_Description*> list;
    ~OwnedSets()
    {
        for (int32_t i = 0; i < list.size(); ++i) {
            delete list.get(i);
        }
    }
};

}  // namespace

// Works server by server: collect the file descriptions for every requested key, drop older
// backups if only the latest are wanted, then let addDataLocations enter the rest in the result.
// With several servers a second pass at the end compares the backups across them. Each description
// that is entered is also kept in mObjectDescriptions for a later doDelete. The pool is needed for
// every inquiry kind, as even a session of its own asks it for the option file.
QEL_OnlyPointer<QEL_InquiredMessage> QEL_SimpleSessionFactory::doInquire(const QEL_InquireMessage& request)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory::doInquire(QEL_InquireMessage & inquireMessage)");
    QEL_OnlyPointer<QEL_InquiredMessage> pResult(new QEL_InquiredMessage(request, 0));
    const QEL_SerializableCollection<QEL_DataKey> dataKeys = request.getDataKeys();
    const QEL_SerializableCollection<QEL_ServerInfo> servers = request.getServers();
    const int32_t kind = request.getInquiryKind();
    for (int32_t s = 0; s < servers.size(); ++s) {
        const QEL_ServerInfo& server = servers.get(s);
        QEL_TRACE(kTrace, server.getServerName().toAscii().data());
        QEL_ObjectDescriptionPtrSort::List working;
        // The latest-only filter below depends on this order: all descriptions of a file side by
        // side, the newest backup first.
        working.setSortAlgorithm(QEL_OnlyPointer<QEL_ObjectDescriptionPtrSort::List::SortAlgorithm>(
            new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST)));
        // Holder and pcOwn keep the session alive for this server's turn; pSession only points
        // into whichever of them is filled, so both must outlive its last use in addDataLocations.
        SessionPool::Holder holder;
        SessionPointer pcOwn;
        QEL_Brevik::Session* pSession = nullptr;
        // Kind 3, which deleteVersion uses, insists on a pooled session and fails without one.
        // Kind 1 tries the pool and falls back to a session of its own; the other kinds open their
        // own at once.
        if (kind == 3) {
            holder = pool().acquire(server);
            if (holder.get() == nullptr || holder->get() == nullptr) {
                throw QEL_NullPointerException(
                    QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
            }
            pSession = holder->get();
        } else {
            // A restore's streams read through the pool's sessions of these
            // servers next: the inquiry opens and logs on to them for them.
            if (kind == 1) {
                holder = acquireForOwnWork(server);
            }
            if (holder.get() != nullptr && holder->get() != nullptr) {
                pSession = holder->get();
            } else {
                pcOwn = openSession(server, pool().optionFileFor(server));
                pSession = pcOwn.get();
            }
        }
        Descriptions sorted;
        {
            OwnedCollection owned{working};
            // Lives for one server only. The answers kept in it are looked up by backup id alone,
            // so carrying them over to the next server would give that one the stubs of this one.
            IncrementalStubs incrementals;
            // By the iterator: a position on a list is a walk from its nearer end.
            QEL_UnsafeCollectionIterator<QEL_DataKey> key(dataKeys, true);
            while (key.next()) {
                // The two calls share one session but use different file spaces. That works
                // because each sets its own before it queries.
                queryObjectDescriptions(working, *pSession, server, key.current());
                updateIncrementalStub(*pSession, server, key.current(), *pResult, incrementals);
            }
            for (int32_t i = 0; i < working.size(); ++i) {
                sorted.emplace_back(working.get(i));
            }
            // From here sorted owns the records. The list has to be empty before the guard goes,
            // or it would free them a second time.
            working.clear();
        }
        if (!sorted.empty() && request.hasLatestOnlyResultset()) {
            // Per file the newest backup id of this server: the list holds each
            // file's descriptions newest first.
            Descriptions kept;
            QEL_WString fileName;
            QEL_WString backupId;
            for (size_t i = 0; i < sorted.size(); ++i) {
                // The id is cut out while sorted[i] still holds its record; the push_back below
                // moves the record away and leaves a null pointer behind.
                const QEL_WString bid = backupIdOf(sorted[i]->mDescription);
                // The first description of a file sets the id to keep. With "a" at ids 9, 9, 7 and
                // then "b" at 5, both 9s stay, the 7 is passed over, and "b" starts anew with 5.
                if (i == 0 || !(sorted[i]->mFileName == fileName)) {
                    fileName = sorted[i]->mFileName;
                    backupId = bid;
                } else if (!(bid == backupId)) {
                    continue;  // released with sorted
                }
                kept.push_back(std::move(sorted[i]));
            }
            // After the swap the older descriptions are the ones left in kept, which frees them at
            // the end of this block, and sorted holds no null pointers for addDataLocations to
            // meet.
            sorted.swap(kept);
        }
        addDataLocations(sorted, *pSession, server, *pResult, kind);
    }
    QEL_TRACE(kTrace, "inquireMessage.hasLatestOnlyResultset()"
                          << "=" << (request.hasLatestOnlyResultset() ? 1 : 0));
    // The filter above saw one server at a time. If a file's newest backup is 7 on one server and
    // 9 on another, both got this far, and the 7 is taken out here.
    if (request.hasLatestOnlyResultset()) {
        // Across servers only the keys with a file's greatest backup id stay,
        // whatever order the result's map walks them in.
        const QEL_List<QEL_DataKey> keys = pResult->getDataKeys();
        std::unordered_map<std::u16string, QEL_DataKey> newest;
        newest.reserve(static_cast<size_t>(keys.size()));
        // By the iterator: a position on a list is a walk from its nearer end.
        QEL_UnsafeCollectionIterator<QEL_DataKey> walk(keys, true);
        while (walk.next()) {
            const QEL_DataKey& key = walk.current();
            const QEL_WString& name = key.getFileName();
            const auto [found, added] = newest.emplace(std::u16string(name.data(), name.length()), key);
            if (added) {
                continue;
            }
            // A reference into the map, so that a newer key takes over the entry. The loser must
            // therefore be a copy: it is still needed after the entry has been overwritten.
            QEL_DataKey& rival = found->second;
            if (rival.getBackupId() == key.getBackupId()) {
                continue;
            }
            QEL_DataKey loser = key;
            if (rival.getBackupId() < key.getBackupId()) {
                loser = rival;
                rival = key;
            }
            const QEL_List<QEL_MuxKey> locations = pResult->getLocations(loser);
            // Takes out each location of the older key, on whatever server it lies. The walk goes
            // on undisturbed, as it runs over the key list fetched before the first removal.
            for (int32_t l = 0; l < locations.size(); ++l) {
                pResult->removeLocation(loser, locations.get(l));
            }
        }
    }
    return pResult;
}

void QEL_SimpleSessionFactory::queryObjectDescriptions(QEL_Collection<QEL_Object_Description*>& list,
                                                       QEL_Brevik::Session& session, const QEL_ServerInfo&,
                                                       const QEL_DataKey& dataKey)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    QEL_WString name = getRawDevicePrefix();
    name.append(dataKey.getFileName());
    // Set for each key, because updateIncrementalStub, which doInquire calls in between on the
    // same session, leaves the session on the meta file space.
    session.set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_WString pattern = dataKey.getBackupId();
    pattern.append(u"*");
    QEL_WString newStyleName = name;
    // Without a file name the first query asks for every name below the raw device prefix. The
    // second query still gets the bare prefix.
    if (dataKey.getFileName().isEmpty()) {
        newStyleName = getRawDevicePrefix();
        newStyleName.append(u"*");
    }
    // Both queries append to the same list; the last argument is what sets them apart, besides the
    // name. The backup id is a pattern here, so "ABC" also finds descriptions that go on after
    // "ABC".
    archiveQueryStub(session, list, newStyleName, pattern, dataKey.getBackupId(), false);
    archiveQueryStub(session, list, name, pattern, dataKey.getBackupId(), true);
}

// Consumes the list: each description entered in the result passes to mObjectDescriptions, the
// others are freed, and the list is empty on return. For kinds 0 and 1 each file stub is matched
// with the container that has the very same description, and the location gets the container's id,
// media class and restore order. The other kinds skip the container query, so their locations come
// without restore info.
void QEL_SimpleSessionFactory::addDataLocations(Descriptions& list, QEL_Brevik::Session& session,
                                                const QEL_ServerInfo& server, QEL_InquiredMessage& result, int32_t kind)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    if (kind != 0 && kind != 1) {
        QEL_TRACE(kTrace, "iterate over all datalocations");
        for (std::unique_ptr<QEL_Object_Description>& pDescription : list) {
            const QEL_DataKey dataKey(pDescription->mFileName, backupIdOf(pDescription->mDescription));
            result.addLocation(dataKey, QEL_StoredLocation::muxKey(pDescription->mDescription, server),
                               static_cast<double>(pDescription->mObjectInfo.mFileAttributes.fl_size));
            // Built before the release, while the description's text can still be read through
            // pDescription. createStubKey later forms the same key from the data key and the
            // location's full backup description.
            const ObjDescKey key(dataKey, pDescription->mDescription);
            keepObjectDescription(key, pDescription.release());
        }
        list.clear();
        return;
    }
    session.set_filespace(QEL_ZarnTask::muxFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    std::vector<QEL_WString> backupIds;
    // Finds the stubs of a container by its full description. It is a multimap since several files
    // may share one container, and it holds positions in the list, which therefore must not be
    // reordered or shortened until the end.
    std::unordered_multimap<std::u16string, size_t> byText;
    // Leaves about a third of room and at least one place: 100 descriptions reserve for 130.
    byText.reserve(std::max<size_t>(1, list.size() * 13 / 10));
    for (size_t i = 0; i < list.size(); ++i) {
        const QEL_WString& text = list[i]->mDescription;
        const QEL_WString bid = backupIdOf(text);
        // One container query per different backup id, not per file. The linear search keeps the
        // ids in the order of their first appearance.
        if (std::find(backupIds.begin(), backupIds.end(), bid) == backupIds.end()) {
            backupIds.push_back(bid);
        }
        byText.emplace(std::u16string(text.data(), text.length()), i);
    }
    for (const QEL_WString& bid : backupIds) {
        OwnedSets containers;
        QEL_WString saveName(u"\\");
        saveName.append(bid).append(u"*");
        QEL_WString pattern = bid;
        pattern.append(u"*");
        archiveQueryMux(session, containers.list, saveName, pattern);
        for (int32_t c = 0; c < containers.list.size(); ++c) {
            const QEL_Object_Set_Description& container = *containers.list.get(c);
            const std::u16string text(container.mDescription.data(), container.mDescription.length());
            auto range = byText.equal_range(text);
            std::vector<size_t> matched;
            for (auto it = range.first; it != range.second; ++it) {
                // The positions are copied out first because the erase below invalidates the
                // iterators of this range.
                matched.push_back(it->second);
            }
            // Stubs of one container in the list's order.
            std::sort(matched.begin(), matched.end());
            // What has found its container leaves the index. A second container with the same text
            // then matches nothing, so no stub is released twice, and what remains at the end are
            // the stubs without a container.
            byText.erase(text);
            for (size_t index : matched) {
                std::unique_ptr<QEL_Object_Description>& pDescription = list[index];
                QEL_RestoreInfo::Position position{};
                std::copy(std::begin(container.mRestoreOrder), std::end(container.mRestoreOrder), position.begin());
                const QEL_DataKey dataKey(pDescription->mFileName, backupIdOf(pDescription->mDescription));
                QEL_MuxKey location = QEL_StoredLocation::muxKey(pDescription->mDescription, server);
                // The restore info is attached before addLocation is called, so that the location
                // already carries it when it enters the result.
                location.setRestoreInfo(
                    new QEL_RestoreInfo(valueOf(container.mObjectId), container.mMediaClass, position));
                QEL_TRACE(0x800, pDescription->mFileName.toAscii().data() << " " << bid.toAscii().data());
                result.addLocation(dataKey, location,
                                   static_cast<double>(pDescription->mObjectInfo.mFileAttributes.fl_size));
                const ObjDescKey key(dataKey, pDescription->mDescription);
                keepObjectDescription(key, pDescription.release());
            }
        }
    }
    // A stub whose container was not found is logged as VQM0460E and stays out of the result; the
    // inquiry itself goes on. Its description is freed by the clear below.
    for (auto& entry : byText) {
        std::unique_ptr<QEL_Object_Description>& pDescription = list[entry.second];
        if (pDescription) {
            QEL_DefaultLog::error(QEL_MsgString(460, "VQM0460E", pDescription->mDescription.toAscii().data()));
        }
    }
    list.clear();
}

// The node name, password and session options come from the server info, but the option file is
// the caller's choice: both callers here take it from the pool. initDelete forces the connection
// itself by asking the result for its session implementation.
QEL_SimpleSessionFactory::SessionPointer QEL_SimpleSessionFactory::openSession(const QEL_ServerInfo& server,
                                                                               const QEL_WString& optionFile)
{
    const QEL_ZarnServerKey key(server.getServerName());
    const Session_Description description(server.getNodeName(), QEL_Brevik::nullString(), server.getPassword(),
                                          QEL_WString("LUMO SAP WINDOWS"), optionFile, server.getSessionOptions(), key);
    return SessionPointer(new QEL_Brevik::ZarnSession(description, QEL_ZarnApi::getFakeMode()));
}

// Deletes the files' objects first, then the incremental stubs listed in the result. Every object
// is committed by itself, so a failure in the middle ends the walk but leaves what was deleted
// before it deleted. A storage error comes out as VQM5014E with its text and return code.
void QEL_SimpleSessionFactory::doDelete(const QEL_InquiredMessage& result)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory::doDelete(poMessage)");
    try {
        // Walked, not indexed: a position on a list is a walk from its
        // nearer end, n * n steps over a deletion's files.
        const QEL_List<QEL_DataKey> keys = result.getDataKeys();
        QEL_UnsafeCollectionIterator<QEL_DataKey> keyAt(keys, true);
        while (keyAt.next()) {
            const QEL_DataKey& dataKey = keyAt.current();
            const QEL_List<QEL_MuxKey> locations = result.getLocations(dataKey);
            for (int32_t l = 0; l < locations.size(); ++l) {
                const QEL_MuxKey& location = locations.get(l);
                // Must come before createStubKey and deleteObject: both work on mpcSession and
                // have no other way to tell which server the location belongs to.
                initDelete(location.getServerInfo());
                QEL_OnlyPointer<QEL_StubKey> pStub = createStubKey(dataKey, location);
                // Empty when the server no longer has a matching stub for this file; the location
                // is then passed over without an error.
                if (pStub.get() != nullptr) {
                    QEL_WString containerName = location.getObjectPathPrefix();
                    containerName.append(location.getObjectName());
                    // The container's name is used for the log line only; what gets deleted is
                    // chosen by the two ids in the stub key.
                    deleteObject(std::move(pStub), containerName.toAscii());
                }
            }
        }
        QEL_TRACE(kTrace, "delete incremental objects");
        const QEL_List<QEL_StubKey> stubs = result.getStubKeys();
        QEL_UnsafeCollectionIterator<QEL_StubKey> stubAt(stubs, true);
        while (stubAt.next()) {
            initDelete(stubAt.current().getServerInfo());
            QEL_OnlyPointer<QEL_StubKey> pStub(new QEL_StubKey(stubAt.current()));
            // The copy constructor takes the object ids along; the assignment
            // would not.
            deleteObject(std::move(pStub), QEL_CString());
        }
    } catch (const QEL_Brevik::Exception& e) {
        throw QEL_Exception(QEL_MsgString(5014, "VQM5014E", e.what().data(), int32_t(e.getReturnCode())));
    }
}

namespace {

bool holds(const QEL_Collection<QEL_CString>& list, const QEL_CString& text)
{
    for (int32_t i = 0; i < list.size(); ++i) {
        if (list.get(i) == text) {
            return true;
        }
    }
    return false;
}

// Ascending unsigned bytes, a prefix first.
bool descriptionBefore(const QEL_SimpleSessionFactory::MetaInfoKey& a, const QEL_SimpleSessionFactory::MetaInfoKey& b)
{
    const std::string_view x(a.mDescription.data(), a.mDescription.length());
    const std::string_view y(b.mDescription.data(), b.mDescription.length());
    // Plain char may be signed, and bytes from 0x80 up would then sort before the letters. The
    // cast keeps the order the same on every platform.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}

// Newest backup id first, by the low byte of each character; an id that is
// a prefix of another comes first.
bool newerBackupId(const QEL_DataKey& a, const QEL_DataKey& b)
{
    const QEL_WString x = a.getBackupId();
    const QEL_WString y = b.getBackupId();
    const size_t n = std::min(x.length(), y.length());
    for (size_t i = 0; i < n; ++i) {
        // Only the low byte counts: 0x0141 and 0x41 compare as equal here.
        const unsigned char p = static_cast<unsigned char>(x.data()[i] & 0xFF);
        const unsigned char q = static_cast<unsigned char>(y.data()[i] & 0xFF);
        if (p != q) {
            return p > q;
        }
    }
    return x.length() < y.length();
}

}  // namespace

// Writes a version stub on each stub server, works out which backups exceed the versions to keep,
// and deletes these with their stubs. The result of the inquiry is used as the list of things to
// delete, so everything that shall survive has to be removed from it before doDelete runs. An
// empty ownBackupIds means that no filtering by backup id takes place. Failures up to the choice
// of the backups reach the caller; a QEL_Exception from the deletion itself ends as a warning in
// the log.
void QEL_SimpleSessionFactory::deleteVersion(const QEL_VersionDeleteMessage& message, const QEL_WString& tenant,
                                             const QEL_Collection<QEL_CString>& ownBackupIds)
{
    QEL_TRACE(kTrace, "deleteVersion");
    const int32_t versionsToKeep = message.getVersionsToKeep();
    QEL_DefaultLog::info(QEL_MsgString(2913, "VQM2913I", versionsToKeep));
    QEL_TRACE(kTrace, "&rVersionDeleteMessage"
                          << "=" << message.toString().data());
    QEL_TRACE(kTrace, "write the version stub information");
    const QEL_VersionDeleteMessage::ZarnInfo& info = message.getZarnInfo();
    const QEL_CString tenantText = tenant.toAscii();
    // The tenant is checked before anything is written.
    int32_t offset = 0;
    // Also yields offset, the position of the backup id within a stub's description, which
    // stubBackupId needs below.
    const QEL_CString pattern = info.getStubPattern(tenantText, offset);
    const QEL_List<QEL_ServerInfo>& stubServers = info.getStubServers();
    for (int32_t i = 0; i < stubServers.size(); ++i) {
        writeMetaInfoStub(stubServers.get(i), info.getStubName(tenantText, stubServers.get(i)));
    }
    if (versionsToKeep <= 0) {
        // No version limit: nothing is deleted, the backup just made included.
        return;
    }
    QEL_TRACE(kTrace, "inquire the server for relevant objects");
    // Kind 3 takes pooled sessions and leaves out the container query; createStubKey looks up the
    // container of each object itself. The inquiry must run on this factory, as it fills the
    // descriptions that doDelete reads.
    QEL_InquireMessage request(3, 0);
    QEL_WString allIds = info.getBackupIdPrefix();
    allIds.append(u"*");
    request.addDataKey(QEL_DataKey(QEL_WString(u"*"), allIds));
    const QEL_List<QEL_ServerInfo>& inquireServers = info.getInquireServers();
    for (int32_t i = 0; i < inquireServers.size(); ++i) {
        request.addServer(inquireServers.get(i));
    }
    QEL_OnlyPointer<QEL_InquiredMessage> pResult = doInquire(request);
    QEL_InquiredMessage& result = *pResult;

    // Counts the versions still to be found. It ends at 0 if the stubs alone show where the
    // versions to delete begin; any rest is made up further down from the trailing numbers of the
    // locations.
    int32_t n = versionsToKeep;
    QEL_WString firstFullBackup = info.getBackupId();
    QEL_WString oldestFullBackupToKeep;
    QEL_WString deleteFrom;
    QEL_List<MetaInfoKey> found;
    for (int32_t i = 0; i < inquireServers.size(); ++i) {
        queryMetaInfoStubs(inquireServers.get(i), pattern, found);
    }
    // Cuts the backup id out of a stub's description. With offset 4 the text must have at least 4
    // + kBidLength characters; a shorter one is an illegal access rather than a cut-off id that
    // would be compared as if it were whole.
    const auto stubBackupId = [&](const MetaInfoKey& key) {
        const QEL_CString& text = key.mDescription;
        if (text.length() < static_cast<size_t>(offset) + QEL_MuxKey::kBidLength) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        return text.subString(static_cast<size_t>(offset), QEL_MuxKey::kBidLength);
    };
    std::vector<MetaInfoKey> stubs;
    for (int32_t i = 0; i < found.size(); ++i) {
        const MetaInfoKey& key = found.get(i);
        // Leaves other tenants' stubs out before the count starts; otherwise they would use up
        // versions of this tenant and could end in stubsToDelete.
        if (ownBackupIds.size() != 0 && !holds(ownBackupIds, stubBackupId(key))) {
            QEL_TRACE(0x800, "ignore version stub from other tenant: " << key.mDescription.data());
            continue;
        }
        stubs.push_back(key);
    }
    // The walk below runs from the end, newest first, and finds the stubs of one backup by looking
    // at neighbours, so it needs equal ids side by side.
    std::stable_sort(stubs.begin(), stubs.end(), descriptionBefore);
    QEL_TRACE(kTrace, "find the oldest version that is supposed to be kept");
    QEL_List<MetaInfoKey> stubsToDelete;
    int32_t versionNumber = 1;
    // Say two versions are to be kept and the stubs carry ids A, B, C, D. D steps to C: n becomes
    // 1 and firstFullBackup C. C steps to B: n becomes 0, firstFullBackup B and
    // oldestFullBackupToKeep C. From then on B and A go to stubsToDelete. Thus firstFullBackup
    // ends as the newest backup to delete.
    for (int64_t i = static_cast<int64_t>(stubs.size()) - 1; i >= 0;) {
        if (n != 0) {
            const QEL_CString bid = stubBackupId(stubs[static_cast<size_t>(i)]);
            int64_t j = i - 1;
            // Several stubs with one id, for instance from several servers, count as a single
            // version: j moves on to the next older id.
            while (j >= 0 && stubBackupId(stubs[static_cast<size_t>(j)]) == bid) {
                --j;
            }
            // Only a step to an older backup uses up a version. At the oldest id there is nothing
            // further back, so n stays as it is, and a value other than 0 after the loop says that
            // the stubs did not reach far enough.
            if (j >= 0) {
                oldestFullBackupToKeep = firstFullBackup;
                firstFullBackup = QEL_WString(stubBackupId(stubs[static_cast<size_t>(j)]));
                --n;
            }
            QEL_TRACE(kTrace, bid.data() << " will be associated with version " << versionNumber);
            ++versionNumber;
            i = j;
        } else {
            const QEL_CString& description = stubs[static_cast<size_t>(i)].mDescription;
            stubsToDelete.append(stubs[static_cast<size_t>(i)]);
            int64_t j = i - 1;
            while (j >= 0 && stubs[static_cast<size_t>(j)].mDescription == description) {
                --j;
            }
            i = j;
        }
    }
    QEL_TRACE(kTrace, "QEL_CSTR(firstFullBackup)"
                          << "=" << firstFullBackup.toAscii().data());
    QEL_TRACE(kTrace, "QEL_CSTR(oldestFullBackupToKeep)"
                          << "=" << oldestFullBackupToKeep.toAscii().data());
    QEL_TRACE(kTrace, "versionNumber"
                          << "=" << versionNumber);
    QEL_TRACE(kTrace, "versionsToKeep"
                          << "=" << n);
    QEL_TRACE(kTrace, "remove everything from poResult that doesn't belong to this tenant");
    // Keeps a backup on the server by taking it out of result: all its locations and its stub keys
    // go, and doDelete then finds nothing of it. What is not passed to this is deleted.
    const auto keep = [&result](const QEL_DataKey& key) {
        const QEL_List<QEL_MuxKey> locations = result.getLocations(key);
        for (int32_t l = 0; l < locations.size(); ++l) {
            result.removeLocation(key, locations.get(l));
        }
        result.removeStubKeys(key);
    };
    // Raises an illegal access for a key without locations. The walks below therefore rely on a
    // key leaving the result's key list once keep has removed its locations.
    const auto firstLocation = [&result](const QEL_DataKey& key) {
        const QEL_List<QEL_MuxKey> locations = result.getLocations(key);
        if (locations.size() == 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        return locations.get(0);
    };
    if (ownBackupIds.size() != 0) {
        const QEL_List<QEL_DataKey> keys = result.getDataKeys();
        QEL_UnsafeCollectionIterator<QEL_DataKey> keyAt(keys, true);
        while (keyAt.next()) {
            const QEL_DataKey& key = keyAt.current();
            if (!holds(ownBackupIds, key.getBackupId().toAscii())) {
                QEL_TRACE(kTrace, "ignore backup from other tenant: " << key.getBackupId().toAscii().data());
                keep(key);
            }
        }
    }
    QEL_TRACE(kTrace, "remove everything from poResult that shall be kept");
    {
        const QEL_List<QEL_DataKey> keys = result.getDataKeys();
        QEL_UnsafeCollectionIterator<QEL_DataKey> keyAt(keys, true);
        while (keyAt.next()) {
            const QEL_DataKey& key = keyAt.current();
            // A location with trailing number 0 or a file name without the tenant in it takes no
            // part in versioning and is spared.
            if (firstLocation(key).getTrailingNumber() == 0 || !key.getFileName().contains(tenant)) {
                // Backups newer than firstFullBackup are spared, with one exception. With B as
                // firstFullBackup and C as the oldest to keep, a backup between B and C that has
                // an incremental stub stays in the list: it builds on a version that is about to
                // go.
                keep(key);
            } else if (firstFullBackup < key.getBackupId()) {
                if (key.getBackupId() < oldestFullBackupToKeep && result.hasStubKey(key)) {
                    QEL_TRACE(kTrace, "do delete level1 incremental " << key.getBackupId().toAscii().data());
                } else {
                    keep(key);
                }
            }
        }
    }
    // The stubs covered fewer versions than asked for. The remaining ones are counted by the
    // trailing number, which falls when the walk from new to old crosses into an older generation.
    if (n != 0) {
        QEL_TRACE(kTrace, n << " full backups need to be removed from the list based on version number changes");
        const QEL_List<QEL_DataKey> listed = result.getDataKeys();
        std::vector<QEL_DataKey> keys;
        keys.reserve(static_cast<size_t>(listed.size()));
        QEL_UnsafeCollectionIterator<QEL_DataKey> keyAt(listed, true);
        while (keyAt.next()) {
            keys.push_back(keyAt.current());
        }
        // The count depends on this order, newest first; in the order of the result's key list the
        // trailing number could go up and down at will.
        std::stable_sort(keys.begin(), keys.end(), newerBackupId);
        uint32_t last = 0;
        for (const QEL_DataKey& key : keys) {
            const uint32_t trailing = static_cast<uint32_t>(firstLocation(key).getTrailingNumber());
            if (trailing == 0 || !key.getFileName().contains(tenant)) {
                // Until the count has started, anything newer than firstFullBackup is spared. That
                // includes the incrementals the walk above left in the list.
                keep(key);
            } else if (last == 0 && firstFullBackup < key.getBackupId()) {
                // Counting starts at the first key not newer than firstFullBackup.
                keep(key);
            } else if (n != 0) {
                if (last == 0) {
                    last = trailing;
                }
                // Example with n at 2 and trailing numbers 7, 7, 6, 5: both 7s are spared, 6
                // lowers n to 1 and is spared too, 5 lowers it to 0. The backup with the 5 becomes
                // deleteFrom and stays in the list, as does everything after it that has a
                // trailing number and the tenant in its name.
                if (trailing < last) {
                    QEL_TRACE(kTrace, "a new backup generation ended at BID = " << key.getBackupId().toAscii().data());
                    --n;
                }
                last = trailing;
                if (n == 0) {
                    QEL_TRACE(kTrace, "delete this version and everything older");
                    deleteFrom = key.getBackupId();
                } else {
                    keep(key);
                }
            }
        }
    } else {
        deleteFrom = firstFullBackup;
    }
    // Still empty if n did not reach 0: there are then fewer versions than may be kept, the walk
    // has spared every key, and no start of a deletion is logged.
    if (!deleteFrom.isEmpty()) {
        QEL_DefaultLog::info(QEL_MsgString(2009, "VQM2009I", deleteFrom.toAscii().data()));
    }
    QEL_TRACE(kTrace, "remove version stubs from server");
    // The version stubs go first. If that fails, doDelete is not reached; in either case a
    // QEL_Exception becomes a warning, so the caller does not learn of it through an exception.
    try {
        if (stubsToDelete.size() != 0) {
            deleteMetaInfoStubs(stubsToDelete);
        }
        doDelete(result);
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::warning(e.getMessage());
    }
    QEL_TRACE(kTrace, "*** version delete done ***");
}

void QEL_SimpleSessionFactory::initDelete(const QEL_ServerInfo& server)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory::initDelete()");
    if (mpcSession.get() == nullptr) {
        QEL_TRACE(kTrace, "mpcSession is not Valid ");
    }
    SessionPointer pcFound;
    // One session per server is kept for the life of the factory, so a deletion of many objects
    // connects once. Only a session that has connected gets into the set, as the put below comes
    // after the connection.
    if (mpcSessionsSet.get(ServerKey(server), pcFound) && pcFound.get() != nullptr) {
        mpcSession = pcFound;
        return;
    }
    QEL_TRACE(kTrace, "mpcSessionsSet does not contains server " << server.getServerName().toAscii().data()
                                                                 << ", creating new ZARN connection");
    // The server is chosen by its option file: without one the storage
    // client falls back on the option file of its set-up, whatever server
    // that names, and would delete there by object ids of this one.
    if (mOptionFile.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(59, "VQM0059E"));
    }
    SessionPointer pcSession = openSession(server, pool().optionFileFor(server));
    // Connected now, so that a server that cannot be reached fails here.
    pcSession->getSessionImpl();
    mpcSessionsSet.put(ServerKey(server), pcSession);
    // Set last: if anything above throws, mpcSession still points to the previous server, and the
    // caller must not go on to delete with it.
    mpcSession = pcSession;
}

// Asks the current server which objects belong to this file and container, and returns them as a
// key with the stub's id in value 1 and the container's id in value 2. Value 2 is filled in only
// if this file is the sole user of the container. An empty pointer means there is nothing to
// delete. It needs initDelete for the location's server and an earlier inquiry that found the
// file.
QEL_OnlyPointer<QEL_StubKey> QEL_SimpleSessionFactory::createStubKey(const QEL_DataKey& dataKey,
                                                                     const QEL_MuxKey& location)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x1000000);
    const QEL_WString keyText = location.getFullBackupDescription();
    QEL_OnlyPointer<QEL_StubKey> pStub(new QEL_StubKey(dataKey, location));
    // The lookup raises an illegal parameter exception if no inquiry has brought up this object.
    // The id itself is provisional: each path that returns a stub replaces it with the id found on
    // this server.
    pStub->setValue1(valueOf(getObjectDescription(ObjDescKey(dataKey, keyText))->mObjectId));
    QEL_Brevik::Session& session = *mpcSession;
    session.set_filespace(QEL_ZarnTask::dataFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_ObjectDescriptionPtrSort::List found;
    found.setSortAlgorithm(QEL_OnlyPointer<QEL_ObjectDescriptionPtrSort::List::SortAlgorithm>(
        new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST)));
    OwnedCollection owned{found};
    QEL_WString saveName = getRawDevicePrefix();
    saveName.append(u"*");
    // Asks for every file name with this one description, not just for the file in question, since
    // the number of hits decides whether the container is shared.
    archiveQueryStub(session, found, saveName, keyText, keyText, false);
    if (found.size() == 0) {
        QEL_TRACE(kTrace, "no object like this found -- so we have nothing to delete");
        return QEL_OnlyPointer<QEL_StubKey>();
    }
    // The object deleted is the one this server holds: the inquiry kept one
    // description per key text, and the copies on other servers carry the
    // same text under ids of their own, which on this server may name
    // another backup's objects.
    if (found.size() > 1) {
        // Other files share the container: it stays.
        for (int32_t i = 0; i < found.size(); ++i) {
            if (found.get(i)->mFileName == dataKey.getFileName()) {
                // Value 2 is not set on this path, so deleteObject removes this file's stub and
                // leaves the container to the others.
                pStub->setValue1(valueOf(found.get(i)->mObjectId));
                return pStub;
            }
        }
        return QEL_OnlyPointer<QEL_StubKey>();
    }
    const QEL_Object_Description& stub = *found.get(0);
    // The only stub left belongs to another file, so this file has nothing here, and the container
    // is still in use.
    if (!(stub.mFileName == dataKey.getFileName())) {
        return QEL_OnlyPointer<QEL_StubKey>();
    }
    pStub->setValue1(valueOf(stub.mObjectId));
    // Containers lie in a file space of their own. The session stays on it after the return; the
    // next call sets the data file space again before it queries.
    session.set_filespace(QEL_ZarnTask::muxFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    OwnedSets containers;
    QEL_WString containerName(u"\\");
    containerName.append(backupIdOf(keyText)).append(u"*");
    archiveQueryMux(session, containers.list, containerName, stub.mDescription);
    // More than one container with this description makes the choice ambiguous, so it raises
    // VQM9211E instead of deleting one of them. With none found, the stub alone is deleted.
    if (containers.list.size() > 1) {
        throw QEL_IllegalStateException(QEL_MsgString(
            9211, "VQM9211E", "qel-simplesessionfactory", int32_t(__LINE__),
            ("No unique stream object found for delete: " + std::string(pStub->getName().toAscii().data())).c_str()));
    }
    if (containers.list.size() == 1) {
        pStub->setValue2(valueOf(containers.list.get(0)->mObjectId));
    }
    return pStub;
}

void QEL_SimpleSessionFactory::deleteObject(QEL_OnlyPointer<QEL_StubKey> pStub, const QEL_CString& containerName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x80);
    QEL_TRACE(0x80, "deleteObject(poStub)");
    QEL_Brevik::Session& session = *mpcSession;
    const auto toStruct = [](uint64_t value) {
        // The reverse of valueOf: 0x100000002 becomes the halves 1 and 2.
        return dsStruct64_t{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
    };
    {
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        // Stub and container go in two transactions, the stub first. If the container's deletion
        // fails, the stub is already gone and logged.
        pTransaction->delete_object(toStruct(pStub->getValue1()));
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
    }
    QEL_DefaultLog::info(
        QEL_MsgString(2003, "VQM2003I", pStub->getObjectKey().toAscii().data(), pStub->getName().toAscii().data()));
    // Zero stands for no container, as createStubKey leaves it when other files share the
    // container or none was found.
    if (pStub->getValue2() != 0) {
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        pTransaction->delete_object(toStruct(pStub->getValue2()));
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
        QEL_DefaultLog::info(
            QEL_MsgString(2003, "VQM2003I", pStub->getObjectKey().toAscii().data(), containerName.data()));
    }
}

// The record stays the property of mObjectDescriptions. The pointer holds until
// keepObjectDescription replaces the entry under the same key, which a later inquiry may do, so it
// should not be stored.
QEL_Object_Description* QEL_SimpleSessionFactory::lookUp(const ObjDescKey& key)
{
    const auto found = mObjectDescriptions.find(key);
    if (found == mObjectDescriptions.end() || !found->second) {
        throw QEL_IllegalParameterException(key.toString(), QEL_CString("result from inquire"), __FILE__, __LINE__);
    }
    return found->second.get();
}

VornObjectInfo QEL_SimpleSessionFactory::getObjectInfo(const ObjDescKey& key)
{
    return lookUp(key)->mObjectInfo;
}

QEL_Object_Description* QEL_SimpleSessionFactory::getObjectDescription(const ObjDescKey& key)
{
    return lookUp(key);
}

// Takes ownership of the record and frees the one it replaces. Copies of an object on several
// servers share one key, which is why createStubKey does not rely on the object id kept here.
void QEL_SimpleSessionFactory::keepObjectDescription(const ObjDescKey& key, QEL_Object_Description* pDescription)
{
    // One description per key: the one found last replaces it.
    mObjectDescriptions[key].reset(pDescription);
}

// Builds the record from the arguments alone and contacts no server; dataKey is used for the trace
// only. The one block size is entered for the disk as well as for the storage side.
VornObjectInfo QEL_SimpleSessionFactory::createObjectInfo(const QEL_DataKey& dataKey, int32_t blockSize,
                                                          int32_t compression, int32_t multiplexCount, int32_t index,
                                                          int64_t fileSize)
{
    QEL_TRACE(kTrace, "dataKey"
                          << "=" << dataKey.toString().data());
    QEL_TRACE(kTrace, "blockSize"
                          << "=" << blockSize);
    QEL_TRACE(kTrace, "compression"
                          << "=" << compression);
    QEL_TRACE(kTrace, "multiplex"
                          << "=" << multiplexCount);
    QEL_TRACE(kTrace, "index"
                          << "=" << index);
    VornObjectInfo result;
    result.reset();
    ObjInfo& info = result.info;
    FileAttributes& attributes = result.mFileAttributes;
    attributes = FileAttributes{};
    attributes.fl_size = fileSize;
    attributes.dataOffset = 0;
    attributes.readToEOS = 1;
    attributes.devType = 0;
    attributes.devSubType = 0;
    info.version = ObjInfo::kCurrentVersion;
    info.store_type = 0;
    info.imuxIndex = 0;
    info.iRlCompression = compression;
    info.iBlockSizeDisk = blockSize;
    info.iBlockSizeBrevik = blockSize;
    info.iNumMultiplex = multiplexCount;
    info.iHeaderVersion = 0;
    info.iHeaderLength = 20;
    info.iFileNum = index;
    // Comes after the last field is set, because it works on the filled record; a field changed
    // later would not be taken into account.
    composeStoredObjInfo(result);
    QEL_TRACE(kTrace, "ret"
                          << "=" << result.info);
    return result;
}

QEL_WString QEL_SimpleSessionFactory::getRawDevicePrefix()
{
    return QEL_WString(u"\\\\.\\");
}

QEL_CString QEL_SimpleSessionFactory::metaFilespaceName()
{
    QEL_CString result;
    const QEL_FakeMode fake = QEL_ZarnApi::getFakeMode();
    // In simulation the prefix goes in front, so simulated stubs lie in a file space of their own:
    // prefix "X" gives "Xlumometa". Writing, querying and deleting all ask for the name here and
    // so agree on it.
    if (fake.isEnabled()) {
        result = fake.getFilespacePrefix();
    }
    result.append("lumometa");
    return result;
}

void QEL_SimpleSessionFactory::writeMetaStub(const QEL_ServerInfo& server, const QEL_CString& name,
                                             const QEL_CString& description, const QEL_CString& objectInfo)
{
    SessionPool::Holder holder = pool().acquire(server);
    QEL_Brevik::Session& session = *holder->get();
    session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
    // A longer object information would be cut by the API's field, and the
    // stub would then name other files than it covers.
    if (objectInfo.length() > BRV_OBJINFO_MAX) {
        throw QEL_ZarnException(
            QEL_MsgString(5006, "VQM5006E",
                          ("the stub text is longer than " + std::to_string(BRV_OBJINFO_MAX) + " bytes").c_str()),
            0);
    }
    QEL_Brevik::Object_Attributes attributes(dsStruct64_t{0, 0}, server.getServerLabel(),
                                             static_cast<uint16_t>(objectInfo.length()),
                                             objectInfo.length() == 0 ? nullptr : objectInfo.data(), false);
    try {
        QEL_WString lowLevel = getRawDevicePrefix();
        lowLevel.append(QEL_WString(name));
        QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), lowLevel, 1);
        // The object ends, without data, when the operation goes.
        QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
            pTransaction->createSendOperation(QEL_WString(description), pName, attributes);
        pSend = nullptr;
    } catch (const QEL_Brevik::Exception& e) {
        throw QEL_ZarnException(QEL_MsgString(5006, "VQM5006E", e.getMessage().getText().toAscii().data()), 0);
    }
    // Reached only when the object has been sent and ended; a storage error above leaves with
    // VQM5006E and the transaction uncommitted.
    pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
}

void QEL_SimpleSessionFactory::queryMetaStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                              const QEL_CString& name, QEL_Collection<MetaInfoKey>& list)
{
    SessionPool::Holder holder = pool().acquire(server);
    QEL_Brevik::Session& session = *holder->get();
    session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_WString lowLevel = getRawDevicePrefix();
    lowLevel.append(QEL_WString(name));
    QEL_Brevik::QueryResultList found;
    try {
        QEL_Brevik::query_archive_files(session, found, lowLevel, QEL_WString(pattern));
    } catch (const QEL_Brevik::Exception& e) {
        QEL_TRACE(0x40, "query ended with rc=" << e.getReturnCode() << ": " << e.what().data());
        // What the query found before it failed stays in the collection.
        appendFound(found, server, list);
        throw QEL_UnknownException(
            QEL_MsgString(9204, "VQM9204E", "qel-simplesessionfactory", int32_t(__LINE__), e.what().data()));
    }
    appendFound(found, server, list);
}

void QEL_SimpleSessionFactory::appendFound(const QEL_Brevik::QueryResultList& found, const QEL_ServerInfo& server,
                                           QEL_Collection<MetaInfoKey>& list)
{
    for (int32_t i = 0; i < found.size(); ++i) {
        const QEL_Brevik::QueryResultList::Entry& entry = found.get(i);
        // The entry's second text is the stub's description. The server is stored with it, as the
        // merged list of several servers would otherwise not show where an id belongs.
        list.append(MetaInfoKey(entry.text2.toAscii(), entry.objectId, server));
    }
}

QEL_ZARNSessionResouceController& QEL_SimpleSessionFactory::pool()
{
    // Turns a missing pool into VQM9203E at the point of use. Methods here reach the pool through
    // this call, not through the member, except for the constructor and the destructor.
    if (mpcPool.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return *mpcPool;
}

QEL_SimpleSessionFactory::SessionPool::Holder QEL_SimpleSessionFactory::acquireForOwnWork(const QEL_ServerInfo& server)
{
    try {
        // A failure here is not final: it is traced and an empty holder is returned, which
        // doInquire answers by opening a session of its own.
        return pool().acquireUnreported(server);
    } catch (const QEL_Exception& e) {
        QEL_TRACE(kTrace, "no pooled session for the factory's own work: " << e.getMessage().toAscii().data());
    }
    return SessionPool::Holder();
}

void QEL_SimpleSessionFactory::writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description,
                                                 const QEL_CString& prefix)
{
    QEL_TRACE(0x40, "QEL_SimpleSessionFactory::writeMetaInfoStub " << server.getServerName().toAscii().data() << ", "
                                                                   << description.data());
    // The text goes into the description and the object information stays empty, so the length
    // check in writeMetaStub has nothing to refuse here.
    writeMetaStub(server, prefix, description, QEL_CString());
}

void QEL_SimpleSessionFactory::queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                                  const QEL_CString& prefix, QEL_List<MetaInfoKey>& list)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    queryMetaStubs(server, pattern, prefix, list);
}

void QEL_SimpleSessionFactory::deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys, const QEL_CString& prefix)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    for (int32_t i = 0; i < keys.size(); ++i) {
        const MetaInfoKey& key = keys.get(i);
        // Acquired anew for each key, since neighbours in the list may come from different
        // servers. Each stub is committed by itself; a failure leaves the earlier ones deleted.
        SessionPool::Holder holder = pool().acquire(key.mServer);
        if (holder.get() == nullptr || holder->get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        QEL_Brevik::Session& session = *holder->get();
        session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        pTransaction->delete_object(key.mObjectId);
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
        QEL_DefaultLog::info(QEL_MsgString(2003, "VQM2003I", key.mDescription.data(), prefix.data()));
    }
}

void QEL_SimpleSessionFactory::updateIncrementalStub(QEL_Brevik::Session& session, const QEL_ServerInfo& server,
                                                     const QEL_DataKey& dataKey, QEL_InquiredMessage& result)
{
    // Starts with an empty store, so this form asks the server on each call. doInquire uses the
    // other one to share the answers between keys.
    IncrementalStubs incrementals;
    updateIncrementalStub(session, server, dataKey, result, incrementals);
}

void QEL_SimpleSessionFactory::updateIncrementalStub(QEL_Brevik::Session& session, const QEL_ServerInfo& server,
                                                     const QEL_DataKey& dataKey, QEL_InquiredMessage& result,
                                                     IncrementalStubs& incrementals)
{
    QEL_TRACE(kTrace, "updateIncrementalStub");
    QEL_WString backupId = dataKey.getBackupId();
    // Brings the id down to its fixed length, so that all keys of one backup give the same pattern
    // and share one query. A shorter id, such as one that is itself a pattern, is used as it is.
    if (backupId.length() > QEL_MuxKey::kBidLength) {
        backupId = backupId.subString(0, QEL_MuxKey::kBidLength);
    }
    QEL_TRACE(kTrace, "query for " << backupId.toAscii().data() << " - " << dataKey.getFileName().toAscii().data());
    QEL_CString pattern = backupId.toAscii();
    pattern.append("*");
    // Every key of one backup asks the same query: its answer is read once
    // an inquiry and each key's name is looked for in what it gave.
    const auto [found, first] = incrementals.try_emplace(std::string(pattern.data(), pattern.length()));
    std::vector<IncrementalStub>& stubs = found->second;
    if (first) {
        session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
        QEL_WString lowLevel = getRawDevicePrefix();
        lowLevel.append(u"INCR");
        QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), lowLevel, 1);
        brvArchQueryRec record;
        // The record is built from raw pointers to the name and the pattern, so both must stay
        // alive until the query loop has finished.
        Archive_Query::buildQuery(record, pName.get(), pattern.data());
        uint16_t rc = 0;
        try {
            Archive_Query query(&session, &record);
            while ((rc = query.get_next()) == BRV_RC_MORE_DATA) {
                const brvArchResp& response = query.response();
                QEL_TRACE(0x80, response.objName.ll << " " << response.descr << " " << response.objId.hi << "*4*1024^3+"
                                                    << response.objId.lo);
                // The length comes from the response; it is limited to the size of the field, so
                // that the copy does not read past its end.
                const size_t length = std::min<size_t>(response.objInfoLength, sizeof(response.objInfo));
                stubs.push_back(IncrementalStub{QEL_CString(response.objInfo, length), QEL_WString(response.descr),
                                                (static_cast<uint64_t>(response.objId.hi) << 32) | response.objId.lo});
            }
        } catch (const QEL_Brevik::Exception& e) {
            // A failed query is asked again by the next key, as before.
            incrementals.erase(found);
            QEL_TRACE(kTrace, "rc"
                                  << "=" << e.getReturnCode());
            throw QEL_UnknownException(
                QEL_MsgString(9204, "VQM9204E", "qel-simplesessionfactory", int32_t(__LINE__), e.what().data()));
        }
        QEL_TRACE(kTrace, "rc"
                              << "=" << rc);
    }
    if (stubs.empty()) {
        return;
    }
    QEL_StringSearch search(dataKey.getFileName().toAscii());
    for (const IncrementalStub& stub : stubs) {
        const int32_t firstHit = 1;
        // A hit is a position counted from 1, so anything above 0 means that the file name occurs
        // in the stub's text. One stub can cover several files, and each of their keys finds it in
        // the same stored answer.
        if (search.match(stub.mText, firstHit) > 0) {
            QEL_TRACE(kTrace, "add: " << stub.mText.data() << " - " << stub.mDescription.toAscii().data());
            // The whole text of the stub is entered, not the file name that was searched for,
            // together with the server, which doDelete needs to choose its session.
            result.addStubKey(QEL_WString(stub.mText), stub.mDescription, stub.mObjectId, server);
        }
    }
}
