/*
 * Maps data keys to lists of QEL_MuxKey and carries that map, with a number, through a
 * serialization stream. writeObject sends the entry count and then key and list in turn;
 * readObject empties the map and rebuilds it from those pairs. The receiver can then collect the
 * keys with getDataKeys and ask getLocations for the list of one key.
 */
#include "common/messages/qel-deletemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/communication/qel-serialization.h"

namespace {

using LocationIterator =
    QEL_UnsafeMapIterator<QEL_DataKey, QEL_List<QEL_MuxKey>, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>>;

}  // namespace

QEL_DeleteMessage::QEL_DeleteMessage() : mNumber(0), mLocations(kBuckets) {}

QEL_DeleteMessage::QEL_DeleteMessage(const QEL_DeleteMessage& other) = default;

QEL_DeleteMessage& QEL_DeleteMessage::operator=(const QEL_DeleteMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_DeleteMessage::~QEL_DeleteMessage() = default;

void QEL_DeleteMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mNumber);
    // The reader loops by this count, so it must equal the number of pairs written below.
    serialization.writeInt(mLocations.size());
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        const QEL_DataKey key = iterator.currentKey();
        serialization.writeObject(&key);
        QEL_writeObjectList(serialization, iterator.current());
    }
}

void QEL_DeleteMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mNumber = serialization.readInt();
    const int32_t count = serialization.readInt();
    // Clearing first keeps a reused message from mixing old entries with received ones; a count of
    // 0 leaves the map empty.
    mLocations.clear();
    for (int32_t i = 0; i < count; ++i) {
        const QEL_OnlyPointer<QEL_DataKey> key = QEL_readRequired<QEL_DataKey>(serialization, __FILE__, __LINE__);
        QEL_readObjectList(serialization, mLocations.getPair(*key, false).mValue, __FILE__, __LINE__);
    }
}

QEL_List<QEL_MuxKey> QEL_DeleteMessage::getLocations(const QEL_DataKey& dataKey)
{
    // This is the same getPair call with which readObject enters new keys into the cleared map,
    // which is why the method is not const.
    return mLocations.getPair(dataKey, false).mValue;
}

QEL_List<QEL_DataKey> QEL_DeleteMessage::getDataKeys() const
{
    QEL_List<QEL_DataKey> keys;
    // Walks the map as writeObject does, so the keys come in the order in which the pairs are
    // sent.
    LocationIterator iterator(mLocations, true);
    while (iterator.next()) {
        keys.append(iterator.currentKey());
    }
    return keys;
}
