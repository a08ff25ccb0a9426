/*
 * Carries the data keys, mux keys and session index of one restore stream to and from a
 * serialization. writeObject and readObject walk the same fields in the same order, so a field
 * added to one must be added at the same place in the other. Mux keys pass a duplicate check in
 * addMuxKey, which readObject does not go through.
 */
#include "common/messages/qel-restoremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_RestoreMessage::QEL_RestoreMessage() : mSessionIndex(0) {}

QEL_RestoreMessage::QEL_RestoreMessage(const QEL_RestoreMessage& other) = default;

QEL_RestoreMessage& QEL_RestoreMessage::operator=(const QEL_RestoreMessage& other)
{
    if (&other != this) {
        mDataKeys = other.mDataKeys;
        mMuxKeys = other.mMuxKeys;
        mSessionIndex = other.mSessionIndex;
    }
    return *this;
}

QEL_RestoreMessage::~QEL_RestoreMessage() = default;

QEL_CString QEL_RestoreMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_RestoreMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    QEL_writeObjectList(serialization, mDataKeys);
    QEL_writeObjectList(serialization, mMuxKeys);
    serialization.writeInt(mSessionIndex);
}

void QEL_RestoreMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    QEL_readObjectList(serialization, mDataKeys, __FILE__, __LINE__);
    QEL_readObjectList(serialization, mMuxKeys, __FILE__, __LINE__);
    mSessionIndex = serialization.readInt();
}

void QEL_RestoreMessage::addDataKey(const QEL_DataKey& dataKey)
{
    // Unlike addMuxKey this makes no check, so adding one data key twice leaves two entries.
    mDataKeys.append(dataKey);
}

void QEL_RestoreMessage::addMuxKey(const QEL_MuxKey& muxKey)
{
    // With keys A, B, A added in turn the list holds A, B, so the first place is kept.
    if (!mMuxKeys.contains(muxKey)) {
        mMuxKeys.append(muxKey);
    }
}

void QEL_RestoreMessage::removeDataKey(const QEL_DataKey& dataKey)
{
    mDataKeys.remove(dataKey);
}

void QEL_RestoreMessage::removeMuxKey(const QEL_MuxKey& muxKey)
{
    mMuxKeys.remove(muxKey);
}
