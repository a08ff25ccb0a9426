/*
 * Holds locations per data key, a list of stubs and an index by file name that is built on demand.
 * Methods that change the locations set mModified, and getLocationsByName rebuilds the index when
 * it finds the flag set. The index may point straight into entries of mLocations, so new code that
 * changes or removes an entry must set the flag too. Stubs are matched to data keys by the leading
 * part of their ids and play no part in the index.
 */
#include "common/messages/qel-inquiredmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

using LocationIterator =
    QEL_UnsafeMapIterator<QEL_DataKey, QEL_InquiredMessage::Data, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>>;

// The backup id part of a key text or backup id: its first 16 characters.
QEL_WString bidPart(const QEL_WString& text)
{
    // The length check keeps the range inside short texts: one of 5 characters comes back whole.
    return text.subString(0, text.length() < QEL_MuxKey::kBidLength ? text.length() : QEL_MuxKey::kBidLength);
}

}  // namespace

// Table and index both start empty and so agree, which is why mModified can start as false.
QEL_InquiredMessage::QEL_InquiredMessage()
    : QEL_SerializableClass(kFailed),
      mLocationBuckets(kLocationBuckets),
      mLocations(kLocationBuckets),
      mModified(false)
{}

QEL_InquiredMessage::QEL_InquiredMessage(const QEL_ServiceMessage& request, int32_t result)
    : QEL_SerializableClass(request, result),
      mLocationBuckets(kLocationBuckets),
      mLocations(kLocationBuckets),
      mModified(false)
{}

QEL_InquiredMessage::QEL_InquiredMessage(int32_t locationBuckets)
    : QEL_SerializableClass(kFailed),
      mLocationBuckets(locationBuckets),
      mLocations(locationBuckets),
      mModified(false)
{}

QEL_InquiredMessage::QEL_InquiredMessage(const QEL_InquiredMessage& other)
    : QEL_SerializableClass(other),
      mLocationBuckets(kLocationBuckets),
      mLocations(other.mLocations, kLocationBuckets),
      mStubKeys(other.mStubKeys),
      // The other's index names its own keys: the copy builds its own.
      mModified(true)
{}

QEL_InquiredMessage* QEL_InquiredMessage::prototype()
{
    // clone goes through the copy constructor, which makes kLocationBuckets buckets, so the single
    // bucket here is not passed on to the messages cloned from it.
    return new QEL_InquiredMessage(1);
}

QEL_InquiredMessage& QEL_InquiredMessage::operator=(const QEL_InquiredMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_InquiredMessage::~QEL_InquiredMessage() = default;

void QEL_InquiredMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceDoneMessage::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mLocations.size());
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        const QEL_DataKey key = iterator.currentKey();
        const Data& data = iterator.current();
        serialization.writeObject(&key);
        serialization.writeDouble(data.mFileSize);
        QEL_writeObjectList(serialization, data.mMuxKeys);
    }
    // Version 1 has no place for the stubs: such a peer gets the locations alone, and readObject
    // leaves the stub list empty when it reads that version.
    if (version > 1) {
        QEL_writeObjectList(serialization, mStubKeys);
    }
}

void QEL_InquiredMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceDoneMessage::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    const int32_t count = serialization.readInt();
    // Old entries must go first, because the loop appends to whatever entry getPair finds and
    // would mix them with the new locations.
    mLocations.clear();
    for (int32_t i = 0; i < count; ++i) {
        const QEL_OnlyPointer<QEL_DataKey> key = QEL_readRequired<QEL_DataKey>(serialization, __FILE__, __LINE__);
        // A key sent twice lands in the same entry: its lists are joined and the last size stays.
        // Lists of 2 and 3 locations end as one of 5.
        Data& data = mLocations.getPair(*key, false).mValue;
        data.mFileSize = serialization.readDouble();
        QEL_List<QEL_MuxKey> read;
        QEL_readObjectList(serialization, read, __FILE__, __LINE__);
        QEL_UnsafeCollectionIterator<QEL_MuxKey> muxKeys(read, true);
        while (muxKeys.next()) {
            data.mMuxKeys.append(muxKeys.current());
        }
    }
    mModified = true;
    mStubKeys.clear();
    if (version > 1) {
        QEL_readObjectList(serialization, mStubKeys, __FILE__, __LINE__);
    }
}

void QEL_InquiredMessage::addLocation(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey, double fileSize)
{
    mModified = true;
    Data& data = mLocations.getPair(dataKey, false).mValue;
    data.mMuxKeys.append(muxKey);
    // Overwrites the size from earlier calls, so the last one given stands for all locations of
    // the key.
    data.mFileSize = fileSize;
}

void QEL_InquiredMessage::addStubKey(const QEL_WString& name, const QEL_WString& objectKey, uint64_t value1,
                                     const QEL_ServerInfo& serverInfo)
{
    QEL_StubKey stub(name, objectKey);
    stub.setValue1(value1);
    stub.setServerInfo(serverInfo);
    mStubKeys.append(stub);
}

QEL_List<QEL_MuxKey> QEL_InquiredMessage::getLocations(const QEL_DataKey& dataKey) const
{
    Data data;
    mLocations.get(dataKey, data);
    return data.mMuxKeys;
}

double QEL_InquiredMessage::getFileSize(const QEL_DataKey& dataKey) const
{
    Data data;
    // Raising keeps an unknown key apart from a known file whose size is 0.
    if (!mLocations.get(dataKey, data)) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return data.mFileSize;
}

QEL_List<QEL_DataKey> QEL_InquiredMessage::getDataKeys() const
{
    QEL_List<QEL_DataKey> keys;
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        keys.append(iterator.currentKey());
    }
    return keys;
}

void QEL_InquiredMessage::forEachLocation(const std::function<void(const QEL_DataKey&, const Data&)>& visit) const
{
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        visit(iterator.currentKey(), iterator.current());
    }
}

const QEL_InquiredMessage::Data& QEL_InquiredMessage::getLocationsByName(const QEL_WString& name) const
{
    // Static, so that the reference returned for an unknown name stays valid after the call.
    static const Data kNone;
    // Several changes in a row cost one rebuild, at the next lookup.
    if (mModified) {
        rebuildNameIndex();
    }
    const auto found = mLocationsByName.find(name);
    if (found == mLocationsByName.end()) {
        return kNone;
    }
    // A set pOnly leads into mLocations itself; null means that several keys share the name and
    // their locations were merged.
    return found->second.pOnly != nullptr ? *found->second.pOnly : found->second.collected;
}

// Takes one pass over the locations. For three keys of one file with 1, 2 and 3 locations, the
// first only sets pOnly; the second copies the first entry into collected, clears pOnly and
// appends, giving 3 locations; the third appends to those, giving 6.
void QEL_InquiredMessage::rebuildNameIndex() const
{
    mLocationsByName.clear();
    mLocationsByName.reserve(static_cast<size_t>(mLocations.size()));
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        const Data& data = iterator.current();
        const auto [it, added] = mLocationsByName.try_emplace(iterator.currentKey().getFileName());
        NameEntry& entry = it->second;
        if (added) {
            entry.pOnly = &data;
            continue;
        }
        // True only at the second key of a name. From the third on, collected already holds the
        // merged list and must not be overwritten.
        if (entry.pOnly != nullptr) {
            entry.collected = *entry.pOnly;
            entry.pOnly = nullptr;
        }
        // Sizes are not added up: the key visited last sets the size.
        entry.collected.mFileSize = data.mFileSize;
        QEL_UnsafeCollectionIterator<QEL_MuxKey> muxKeys(data.mMuxKeys, true);
        while (muxKeys.next()) {
            entry.collected.mMuxKeys.append(muxKeys.current());
        }
    }
    // Cleared last, so that an exception during the rebuild leaves the index marked as stale.
    mModified = false;
}

void QEL_InquiredMessage::removeLocation(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey)
{
    mModified = true;
    // An unknown key is entered here with an empty list and taken out again by the isEmpty check
    // below, so no empty entry stays behind.
    Data& data = mLocations.getPair(dataKey, false).mValue;
    QEL_UnsafeCollectionIterator<QEL_MuxKey> iterator(data.mMuxKeys, true);
    while (iterator.next()) {
        if (iterator.current().equals(muxKey)) {
            // Traced before the removal, while the iterator still stands on the element.
            QEL_TRACE(APPLICATION_MAX, "removing location :" << iterator.current());
            iterator.remove();
        }
    }
    if (data.mMuxKeys.isEmpty()) {
        QEL_TRACE(APPLICATION_MAX, "removing key :" << dataKey);
        mLocations.remove(dataKey);
    }
}

bool QEL_InquiredMessage::hasStubKey(const QEL_DataKey& dataKey) const
{
    // Both sides are cut to the same length before they are compared. A longer object key matches
    // by its start, but a backup id shorter than 16 characters matches only an object key equal to
    // it as a whole.
    const QEL_WString bid = bidPart(dataKey.getBackupId());
    QEL_UnsafeCollectionIterator<QEL_StubKey> iterator(mStubKeys, true);
    while (iterator.next()) {
        if (bidPart(iterator.current().getObjectKey()) == bid) {
            return true;
        }
    }
    return false;
}

void QEL_InquiredMessage::removeStubKeys(const QEL_DataKey& dataKey)
{
    const QEL_WString bid = bidPart(dataKey.getBackupId());
    QEL_UnsafeCollectionIterator<QEL_StubKey> iterator(mStubKeys, true);
    // The walk goes on after a removal, so every matching stub goes. mModified is left alone,
    // since the index holds no stubs.
    while (iterator.next()) {
        if (bidPart(iterator.current().getObjectKey()) == bid) {
            QEL_TRACE(APPLICATION_MAX, "removing incr key :" << iterator.current());
            iterator.remove();
        }
    }
}
