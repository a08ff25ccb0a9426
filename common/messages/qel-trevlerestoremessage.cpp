/*
 * Extends a restore message with a map from data key to target path. The map travels behind the
 * base part as a count followed by key and path pairs, and a lookup falls back to the key's own
 * file name when no path was put for it.
 */
#include "common/messages/qel-trevlerestoremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/communication/qel-serialization.h"

QEL_TrevleRestoreMessage::QEL_TrevleRestoreMessage() : mDestinations(kBuckets) {}

QEL_TrevleRestoreMessage::QEL_TrevleRestoreMessage(const QEL_TrevleRestoreMessage& other)
    : QEL_SerializableClass(other),
      mDestinations(other.mDestinations)
{}

QEL_TrevleRestoreMessage& QEL_TrevleRestoreMessage::operator=(const QEL_TrevleRestoreMessage& other)
{
    if (&other != this) {
        // The base fields are assigned explicitly, since a handwritten assignment does not do so
        // by itself.
        QEL_RestoreMessage::operator=(other);
        mDestinations = other.mDestinations;
    }
    return *this;
}

QEL_TrevleRestoreMessage::~QEL_TrevleRestoreMessage() = default;

void QEL_TrevleRestoreMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_RestoreMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The count precedes the entries because the reader has no end mark and loops exactly that
    // often.
    serialization.writeInt(mDestinations.size());
    QEL_UnsafeMapIterator<QEL_DataKey, QEL_WString, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>> iterator(
        mDestinations, true);
    while (iterator.next()) {
        // A local holds the key so that writeObject can be given the address of a living object.
        const QEL_DataKey key = iterator.currentKey();
        serialization.writeObject(&key);
        serialization.writeString(iterator.current());
    }
}

void QEL_TrevleRestoreMessage::readObject(QEL_Serialization& serialization)
{
    QEL_RestoreMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    const int32_t count = serialization.readInt();
    // Entries held before the read must go, or they would mix with those from the stream. A count
    // of 0 leaves the map empty.
    mDestinations.clear();
    for (int32_t i = 0; i < count; ++i) {
        QEL_OnlyPointer<QEL_Serializable> key(serialization.readObject());
        const QEL_WString path = serialization.readString();
        // The check comes before the key is dereferenced; when it raises, the entries put so far
        // remain in the map.
        if (key.get() == nullptr) {
            QEL_raiseNullObject(__FILE__, __LINE__);
        }
        mDestinations.put(QEL_DataKey::asDataKey(*key), path);
    }
}

void QEL_TrevleRestoreMessage::putDestination(const QEL_DataKey& dataKey, const QEL_WString& path)
{
    mDestinations.put(dataKey, path);
}

QEL_WString QEL_TrevleRestoreMessage::getDestination(const QEL_DataKey& dataKey) const
{
    QEL_WString path;
    // The result of get tells a missing entry from a stored empty path: the stored one is returned
    // as it is, and only a missing one leads to the file name.
    if (mDestinations.get(dataKey, path)) {
        return path;
    }
    return dataKey.getFileName();
}
