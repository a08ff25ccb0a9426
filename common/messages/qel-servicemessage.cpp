/*
 * Holds and serialises the service key shared by the messages derived from this class. The key has
 * one owner at a time: the constructor takes it over, copying clones it, and reading replaces it.
 * Derived classes call writeObject and readObject here before handling their own fields.
 */
#include "common/messages/qel-servicemessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_ServiceMessage::QEL_ServiceMessage() = default;

QEL_ServiceMessage::QEL_ServiceMessage(QEL_ServiceKey* pServiceKey) : mServiceKey(pServiceKey) {}

// A deep copy: each message deletes its own key, so sharing the pointer would leave one of them
// with a deleted key.
QEL_ServiceMessage::QEL_ServiceMessage(const QEL_ServiceMessage& other)
    : QEL_SerializableClass(other),
      mServiceKey(other.mServiceKey.get() != nullptr ? other.mServiceKey->clone() : nullptr)
{}

QEL_ServiceMessage& QEL_ServiceMessage::operator=(const QEL_ServiceMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_ServiceMessage::~QEL_ServiceMessage() = default;

QEL_CString QEL_ServiceMessage::toString() const
{
    return QEL_printableText(*this);
}

void QEL_ServiceMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // Passes null when there is no key, which is why the reader uses the optional form.
    serialization.writeObject(mServiceKey.get());
}

void QEL_ServiceMessage::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Replaces the key held so far, so a pointer obtained earlier from getServiceKey must not be
    // used after a read.
    mServiceKey = QEL_readOptional<QEL_ServiceKey>(serialization, __FILE__, __LINE__);
}
