#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/qel-brevik-queryresultlist.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "library/util/qel-struct64.h"

// The data mover's entry point for storage-server work that needs no data
// pipeline (inquiry, deletion, stubs, version retention), and the base of the
// session factory that builds backup and restore pipelines. It holds the
// session pool its creator hands it, the deletion sessions per server, and
// every object description an inquiry kept, so that a later deletion, version
// retention or front-end lookup reaches the object again by its key.
//
// The pool is a service run on a thread of its own, so it is shared through
// std::shared_ptr; the factory stops and joins it when it goes.
//
// Threading: no lock of its own. Callers run one inquiry, deletion or stub
// operation of a factory at a time (the data mover's message-handling thread,
// or version retention's own step); the description map locks the bucket an
// operation walks; the pool serialises its own state.
class QEL_SimpleSessionFactory : public QEL_ConcurrentObject {
public:
    using SessionPool = QEL_ZARNSessionResouceController;

    // Hash policy of the server-keyed maps: the sum of the hashes of node and
    // server name. Two entries are one key when those two names are equal.
    class ZARNServerHash {
    public:
        static uint32_t hash(const QEL_ServerInfo& info);
        static bool equals(const QEL_ServerInfo& a, const QEL_ServerInfo& b);
    };

    // A server entry as a key of the deletion sessions: equal by server and
    // node name alone, so entries that differ only in password, management
    // class or options share one session.
    class ServerKey {
    public:
        ServerKey(const QEL_ServerInfo& info) : mInfo(info) {}
        bool operator==(const ServerKey& other) const { return ZARNServerHash::equals(mInfo, other.mInfo); }
        uint32_t hashCode() const { return ZARNServerHash::hash(mInfo); }
        const QEL_ServerInfo& getServerInfo() const { return mInfo; }

    private:
        QEL_ServerInfo mInfo;
    };

    // Identifies one stored object description: the data object (file name
    // and backup id) and the full description the server stores.
    class ObjDescKey : public QEL_Serializable {
    public:
        static constexpr const char16_t* kClassName = u"ObjDesc";
        static constexpr int32_t kClassVersion = 1;

        ObjDescKey();
        // Takes the key's file name and backup id; its flag is not taken.
        ObjDescKey(const QEL_DataKey& dataKey, const QEL_WString& description);
        ObjDescKey(const ObjDescKey& other);
        ObjDescKey& operator=(const ObjDescKey& other);
        ~ObjDescKey() override;

        // Hash of the description plus the data key's hash.
        uint32_t hashCode() const override;
        QEL_WString getClassName() const override;
        ObjDescKey* clone() const override;
        bool isInstanceOf(const QEL_WString& className) const override;
        void writeObject(QEL_Serialization& serialization) const override;
        void readObject(QEL_Serialization& serialization) override;

        // Equal descriptions and equal data keys.
        bool isEqual(const ObjDescKey& other) const;
        bool operator==(const ObjDescKey& other) const { return isEqual(other); }

        const QEL_DataKey& getDataKey() const { return mDataKey; }
        const QEL_WString& getDescription() const { return mDescription; }

        // The object as a key; QEL_IllegalParameterException (its class
        // name, "ObjDesc") for any other class.
        static ObjDescKey& asObjDescKey(QEL_Serializable& object);

    private:
        QEL_DataKey mDataKey;
        QEL_WString mDescription;
    };

    // One meta-information stub found on a server. Sorted lists of them are
    // ordered and compared by the description.
    class MetaInfoKey {
    public:
        MetaInfoKey();
        MetaInfoKey(const QEL_CString& description, dsStruct64_t objectId, const QEL_ServerInfo& server);

        operator QEL_CString() const { return mDescription; }

        QEL_CString mDescription;
        dsStruct64_t mObjectId;
        QEL_ServerInfo mServer;
    };

    using SessionPointer = QEL_CountedPointer<QEL_Brevik::Session>;
    struct ObjDescKeyHash {
        size_t operator()(const ObjDescKey& key) const { return key.hashCode(); }
    };
    // Looked up once per restored file: a table that grows with the
    // inquiry's result keeps each look-up short however many files it holds.
    using DescriptionMap = std::unordered_map<ObjDescKey, std::unique_ptr<QEL_Object_Description>, ObjDescKeyHash>;
    using SessionMap = QEL_HashMap<ServerKey, SessionPointer, QEL_ValHash<ServerKey>>;

    // With startPool the pool's idle reaper starts on a thread of its own.
    QEL_SimpleSessionFactory(const std::shared_ptr<SessionPool>& pcPool, const QEL_WString& function,
                             const QEL_WString& optionFile, const QEL_FakeMode& fakeMode, bool startPool);
    QEL_SimpleSessionFactory(const QEL_SimpleSessionFactory&) = delete;
    // Refused with QEL_IllegalAccessException VQM9201E; to itself, nothing.
    QEL_SimpleSessionFactory& operator=(const QEL_SimpleSessionFactory& other);
    // Stops and joins the pool, then releases the kept descriptions and the
    // deletion sessions.
    ~QEL_SimpleSessionFactory() noexcept(false) override;

    // The forms with the stub prefix "LUMO_VER".
    virtual void writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description);
    virtual void queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                    QEL_List<MetaInfoKey>& list);
    virtual void deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys);

    virtual QEL_OnlyPointer<QEL_InquiredMessage> doInquire(const QEL_InquireMessage& request);
    virtual void doDelete(const QEL_InquiredMessage& result);

    // The stored object information and description an inquiry kept;
    // QEL_IllegalParameterException (the key's text, "result from inquire")
    // when none was kept under the key.
    virtual VornObjectInfo getObjectInfo(const ObjDescKey& key);
    virtual QEL_Object_Description* getObjectDescription(const ObjDescKey& key);

    // The object information stored with a new data object: version 33,
    // every attribute 0 but the file size, read to the end, the stream's
    // compression and block size, multiplex count and the file's index in
    // its stream; both copies of the attributes agree.
    virtual VornObjectInfo createObjectInfo(const QEL_DataKey& dataKey, int32_t blockSize, int32_t compression,
                                            int32_t multiplexCount, int32_t index, int64_t fileSize);
    // "\\.\", which starts the low-level names of stubs.
    virtual QEL_WString getRawDevicePrefix();

    virtual void writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description,
                                   const QEL_CString& prefix);
    virtual void queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern, const QEL_CString& prefix,
                                    QEL_List<MetaInfoKey>& list);
    virtual void deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys, const QEL_CString& prefix);
    virtual void updateIncrementalStub(QEL_Brevik::Session& session, const QEL_ServerInfo& server,
                                       const QEL_DataKey& dataKey, QEL_InquiredMessage& result);

    // Records the backup just made as a version stub on the stub servers and
    // deletes from the inquiry servers every backup older than the versions
    // to keep, with the version stubs of the dropped versions. The tenant
    // begins the stubs' descriptions and is contained in the files' names;
    // with own backup ids only those take part. A count of 0 or below keeps
    // every version (VQM2913I, the version stub written, nothing deleted).
    // Failures before the deletion are raised; the deletion's are warnings.
    void deleteVersion(const QEL_VersionDeleteMessage& message, const QEL_WString& tenant,
                       const QEL_Collection<QEL_CString>& ownBackupIds);

    // The host name up to its first ".", or all of it.
    static QEL_CString shortHostname(const QEL_CString& hostName);

    const std::shared_ptr<SessionPool>& getSessionPool() const { return mpcPool; }
    const QEL_WString& getOptionFile() const { return mOptionFile; }
    const QEL_WString& getFunction() const { return mFunction; }
    const QEL_FakeMode& getFakeMode() const { return mFakeMode; }

    // "lumometa", preceded by the simulation file-space prefix when the
    // process-wide simulation settings are on: where meta-information and
    // incremental stubs live.
    static QEL_CString metaFilespaceName();

protected:
    // Stores one stub without data in the meta file space through a
    // transaction of its own on a pooled session: low-level name the raw
    // device prefix and the name, the description, the object information
    // bytes (may be empty). A storage-manager failure raises
    // QEL_ZarnException VQM5006E, a failing commit VQM5007E.
    void writeMetaStub(const QEL_ServerInfo& server, const QEL_CString& name, const QEL_CString& description,
                       const QEL_CString& objectInfo);
    // Appends a key per stub of that name whose description matches the
    // pattern; an unexpected query code raises QEL_UnknownException VQM9204E
    // after what was found before it is appended.
    void queryMetaStubs(const QEL_ServerInfo& server, const QEL_CString& pattern, const QEL_CString& name,
                        QEL_Collection<MetaInfoKey>& list);
    // VQM9203E once the factory stopped its pool.
    SessionPool& pool();
    // The pool's session of the server for the factory's own short work on
    // it (the backup marks, a restore's inquiry), handed out without being
    // reported, so that the run's stream takes the same session afterwards
    // and a run opens and logs on to one session per server. Empty when the
    // pool can hand none out (at its limit): the caller then opens a session
    // of its own.
    SessionPool::Holder acquireForOwnWork(const QEL_ServerInfo& server);

    // The incremental stubs one query of an inquiry found, by the query's
    // description pattern (the backup id and "*"): object information text,
    // description, object id.
    struct IncrementalStub {
        QEL_CString mText;
        QEL_WString mDescription;
        uint64_t mObjectId = 0;
    };
    using IncrementalStubs = std::unordered_map<std::string, std::vector<IncrementalStub>>;
    // As the public form, with the answers of the queries the inquiry asked
    // before: a backup id's stubs are queried once an inquiry and server.
    void updateIncrementalStub(QEL_Brevik::Session& session, const QEL_ServerInfo& server, const QEL_DataKey& dataKey,
                               QEL_InquiredMessage& result, IncrementalStubs& incrementals);

    // Descriptions an inquiry step owns until they become locations.
    using Descriptions = std::vector<std::unique_ptr<QEL_Object_Description>>;
    // The new-style and the old-style stub lookups of one data key on the
    // session's data file space; appends what they find.
    void queryObjectDescriptions(QEL_Collection<QEL_Object_Description*>& list, QEL_Brevik::Session& session,
                                 const QEL_ServerInfo& server, const QEL_DataKey& dataKey);
    // Turns one server's descriptions into locations of the result and keeps
    // them in the description map; for kinds 0 and 1 each is tied to its
    // container (VQM0460E and dropped when it has none).
    void addDataLocations(Descriptions& list, QEL_Brevik::Session& session, const QEL_ServerInfo& server,
                          QEL_InquiredMessage& result, int32_t kind);

    // Makes mpcSession the deletion session of the server, opened and
    // connected on first use and kept for the factory's life. The session
    // takes the server's option file beside the factory's own, as the
    // pool's do; a factory without an option file refuses (VQM0059E).
    void initDelete(const QEL_ServerInfo& server);
    // What to delete for one location: the stub when it is found again on
    // the server, with the container's id when that stub is its last; null
    // when there is nothing of this file to delete.
    QEL_OnlyPointer<QEL_StubKey> createStubKey(const QEL_DataKey& dataKey, const QEL_MuxKey& location);
    // Deletes the stub and, when the key names one, the container, each in a
    // transaction of its own on mpcSession (VQM2003I each).
    void deleteObject(QEL_OnlyPointer<QEL_StubKey> pStub, const QEL_CString& containerName);
    // A session of its own on the server (opened at its first use).
    static SessionPointer openSession(const QEL_ServerInfo& server, const QEL_WString& optionFile);

    // Keeps a description an inquiry found; the factory owns it from here.
    void keepObjectDescription(const ObjDescKey& key, QEL_Object_Description* pDescription);

    std::shared_ptr<SessionPool> mpcPool;  // empty once the factory stopped it
    SessionPointer mpcSession;             // the session of the current deletion
    SessionMap mpcSessionsSet;             // deletion sessions, one per server
    QEL_CString mShortHostname;            // for the trace only
    QEL_WString mOptionFile;               // BRVI_CONFIG at API set-up
    DescriptionMap mObjectDescriptions;    // owns the descriptions
    QEL_WString mFunction;
    QEL_FakeMode mFakeMode;

private:
    QEL_Object_Description* lookUp(const ObjDescKey& key);
    static void appendFound(const QEL_Brevik::QueryResultList& found, const QEL_ServerInfo& server,
                            QEL_Collection<MetaInfoKey>& list);
};
