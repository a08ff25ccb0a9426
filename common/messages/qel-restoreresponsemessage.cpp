/*
 * Serialises the answer to a restore request, together with the file attributes inside it. Both
 * result maps go through one pair of templates, writeResults and readResults, which agree on a
 * count followed by pairs of key and integer. The fields up to mFurtherValue are unconditional,
 * while the two lists behind them depend on the version that the class header call returns. Attrib
 * objects travel as list entries with a class header of their own.
 */
#include "common/messages/qel-restoreresponsemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/communication/qel-serialization.h"

namespace {

// Map entries as (object, 32-bit integer) pairs, in the map's order.
template <class K>
void writeResults(QEL_Serialization& serialization, const QEL_HashMap<K, int32_t, QEL_ValHash<K>>& results)
{
    // The count goes first because nothing marks the end of the pairs; readResults loops by it.
    serialization.writeInt(results.size());
    QEL_UnsafeMapIterator<K, int32_t, QEL_ValHash<K>> iterator(results, true);
    while (iterator.next()) {
        const K key = iterator.currentKey();
        serialization.writeObject(&key);
        serialization.writeInt(iterator.current());
    }
}

template <class K>
void readResults(QEL_Serialization& serialization, QEL_HashMap<K, int32_t, QEL_ValHash<K>>& results)
{
    const int32_t count = serialization.readInt();
    // Entries held before are dropped, so the map ends up with the stream's pairs alone; a count
    // of 0 leaves it empty.
    results.clear();
    for (int32_t i = 0; i < count; ++i) {
        // The key is read in a statement of its own because C++ does not fix the order in which
        // arguments are evaluated: inside the put call the integer could be read before the key.
        const QEL_OnlyPointer<K> key = QEL_readRequired<K>(serialization, __FILE__, __LINE__);
        results.put(*key, serialization.readInt());
    }
}

}  // namespace

// Stop flag 0 lets the restore go on, so a sender that wants it to end must call setStopFlag.
QEL_RestoreResponseMessage::QEL_RestoreResponseMessage()
    : mStopFlag(0),
      mSessionIndex(0),
      mFileResults(kBuckets),
      mFailedLocations(kBuckets),
      mFurtherValue(0)
{}

QEL_RestoreResponseMessage::QEL_RestoreResponseMessage(const QEL_RestoreResponseMessage& other) = default;

QEL_RestoreResponseMessage& QEL_RestoreResponseMessage::operator=(const QEL_RestoreResponseMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_RestoreResponseMessage::~QEL_RestoreResponseMessage() = default;

QEL_CString QEL_RestoreResponseMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RestoreResponseMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mStopFlag);
    serialization.writeInt(mSessionIndex);
    writeResults(serialization, mFileResults);
    writeResults(serialization, mFailedLocations);
    serialization.writeInt(mFurtherValue);
    // Version 1 ends here, version 2 adds the locations and version 3 the attributes as well.
    // readObject must test the same limits to stay in step with the stream.
    if (version > 1) {
        QEL_writeObjectList(serialization, mLocations);
    }
    if (version > 2) {
        QEL_writeObjectList(serialization, mAttribs);
    }
}

void QEL_RestoreResponseMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mStopFlag = serialization.readInt();
    mSessionIndex = serialization.readInt();
    readResults(serialization, mFileResults);
    readResults(serialization, mFailedLocations);
    mFurtherValue = serialization.readInt();
    // With a version 1 stream both lists keep what they held, which is nothing in a newly
    // constructed message.
    if (version > 1) {
        QEL_readObjectList(serialization, mLocations, __FILE__, __LINE__);
    }
    if (version > 2) {
        QEL_readObjectList(serialization, mAttribs, __FILE__, __LINE__);
    }
}

void QEL_RestoreResponseMessage::addAttrib(const QEL_CString& fileName, int64_t mode, int64_t uid, int64_t gid)
{
    mAttribs.append(Attrib(fileName, mode, uid, gid));
}

// --- Attrib ----------------------------------------------------------------------

QEL_RestoreResponseMessage::Attrib::Attrib() : mMode(0), mUid(0), mGid(0) {}

QEL_RestoreResponseMessage::Attrib::Attrib(const QEL_CString& fileName, int64_t mode, int64_t uid, int64_t gid)
    : mFileName(fileName),
      mMode(mode),
      mUid(uid),
      mGid(gid)
{}

QEL_RestoreResponseMessage::Attrib::Attrib(const Attrib& other) = default;

QEL_RestoreResponseMessage::Attrib& QEL_RestoreResponseMessage::Attrib::operator=(const Attrib& other) = default;

QEL_RestoreResponseMessage::Attrib::~Attrib() = default;

bool QEL_RestoreResponseMessage::Attrib::equals(const QEL_Serializable& other) const
{
    // The class test runs both ways, so that an object of a subclass on either side is unequal.
    if (!isInstanceOf(other.getClassName()) || !other.isInstanceOf(getClassName())) {
        return false;
    }
    const Attrib* pOther = dynamic_cast<const Attrib*>(&other);
    return pOther != nullptr && mFileName == pOther->mFileName && mMode == pOther->mMode && mUid == pOther->mUid &&
           mGid == pOther->mGid;
}

QEL_CString QEL_RestoreResponseMessage::Attrib::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RestoreResponseMessage::Attrib::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeCString(mFileName);
    // The cast keeps the low 32 bits: mode 33188 passes unchanged, while a uid of 4294967294 is
    // written as -2 and read back as -2 in 64 bits.
    serialization.writeInt(static_cast<int32_t>(mMode));
    serialization.writeInt(static_cast<int32_t>(mUid));
    serialization.writeInt(static_cast<int32_t>(mGid));
}

void QEL_RestoreResponseMessage::Attrib::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFileName = serialization.readCString();
    mMode = serialization.readInt();
    mUid = serialization.readInt();
    mGid = serialization.readInt();
}

QEL_RestoreResponseMessage::Attrib& QEL_RestoreResponseMessage::Attrib::asRestoreResponseMessageAttrib(
    QEL_Serializable& object)
{
    return QEL_castTo<Attrib>(object, __FILE__, __LINE__);
}
