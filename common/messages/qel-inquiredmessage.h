#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-stubkey.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-list.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

// A data mover's answer to an inquiry: per data key found, the file's size
// and its locations (mux keys), and the incremental stubs found. Receivers
// edit the answer in place while they plan restores and version deletes.
//
// Besides the locations by key the message keeps an index by file name,
// which collects the locations of all backup ids of one file. It is never
// written; it is rebuilt on first use after any change of the locations.
//
// Threading: one thread at a time builds, edits, writes or reads a message.
class QEL_InquiredMessage : public QEL_SerializableClass<QEL_InquiredMessage, QEL_ServiceDoneMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_InquiredMessage";
    static constexpr int32_t kClassVersion = 2;
    static constexpr int32_t kLocationBuckets = 9461;

    // One file's size and locations; a new one has size 0 and none.
    struct Data {
        double mFileSize = 0;
        QEL_List<QEL_MuxKey> mMuxKeys;
    };

    using Locations = QEL_HashMap<QEL_DataKey, Data, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>>;

    // Result 2 (failed), no service key.
    QEL_InquiredMessage();
    QEL_InquiredMessage(const QEL_ServiceMessage& request, int32_t result);
    // A copy has the full table of locations, whatever the original's.
    QEL_InquiredMessage(const QEL_InquiredMessage& other);
    // What the class registry holds: a new message whose table has a single
    // bucket, since the registry only clones it. The full table's buckets
    // (some 1.7 MB, every one touched) were made at every start of every
    // program that can read the class, on the road of each run.
    static QEL_InquiredMessage* prototype();
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_InquiredMessage& operator=(const QEL_InquiredMessage& other);
    ~QEL_InquiredMessage() override;

    QEL_InquiredMessage* clone() const override { return new QEL_InquiredMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_InquiredMessage& asInquiredMessage(QEL_Serializable& object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_InquiredMessage> toInquiredMessage(QEL_OnlyPointer<QEL_Serializable>& owned)
    {
        return takeFrom(owned);
    }

    // Appends the location to the key's entry (no check for duplicates) and
    // sets the entry's size.
    void addLocation(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey, double fileSize);
    void addStubKey(const QEL_WString& name, const QEL_WString& objectKey, uint64_t value1,
                    const QEL_ServerInfo& serverInfo);
    // A copy of the key's locations; empty, and no entry made, for an
    // unknown key.
    QEL_List<QEL_MuxKey> getLocations(const QEL_DataKey& dataKey) const;
    // QEL_IllegalAccessException VQM9201E for an unknown key.
    double getFileSize(const QEL_DataKey& dataKey) const;
    QEL_List<QEL_DataKey> getDataKeys() const;
    // Calls visit with every key and its entry, in the order of
    // getDataKeys, copying neither: a walk over all files that costs one
    // step a key (indexing the list getDataKeys returns walks its nodes).
    void forEachLocation(const std::function<void(const QEL_DataKey&, const Data&)>& visit) const;
    // The locations of every backup id of the file, and the size of the
    // last entry visited; size 0 and none for an unknown name. Valid until
    // the next change of the message.
    const Data& getLocationsByName(const QEL_WString& name) const;
    // Removes every location equal to the mux key, and the key itself when
    // no location is left.
    void removeLocation(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey);
    // Whether a stub's object key starts with the first 16 characters of the
    // data key's backup id.
    bool hasStubKey(const QEL_DataKey& dataKey) const;
    void removeStubKeys(const QEL_DataKey& dataKey);
    QEL_List<QEL_StubKey> getStubKeys() const { return mStubKeys; }
    // The buckets of the table of locations, fixed when the message is made.
    int32_t getLocationBuckets() const { return mLocationBuckets; }

private:
    explicit QEL_InquiredMessage(int32_t locationBuckets);

    // A file of one backup id, the usual case, is its key's entry where it
    // stands; only a file of several has its locations collected.
    struct NameEntry {
        const Data* pOnly = nullptr;
        Data collected;
    };
    struct NameHash {
        size_t operator()(const QEL_WString& name) const noexcept
        {
            return std::hash<std::u16string_view>()(name.view());
        }
    };
    // An entry per file: the daemon looks every file of a restore up in it,
    // so it grows with the files (nothing walks it). Its names share the
    // keys' blocks.
    using LocationsByName = std::unordered_map<QEL_WString, NameEntry, NameHash>;

    void rebuildNameIndex() const;

    int32_t mLocationBuckets;
    Locations mLocations;
    QEL_List<QEL_StubKey> mStubKeys;
    // The index is a cache of mLocations: mutable so that readers can use it.
    mutable LocationsByName mLocationsByName;
    mutable bool mModified;  // set by every change of mLocations
};
