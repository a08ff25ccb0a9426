/*
 * Draws numbers from one counter under a mutex and carries them through a serialization. Only the
 * default constructor draws a number; copying and reading take over an existing one.
 */
#include "dravik/acceptor/qel-guid.h"

#include "library/communication/qel-serialization.h"
#include "library/thread/qel-mutex.h"

namespace {

struct Counter {
    QEL_Mutex mutex;
    int32_t next = 0;  // under mutex
};

Counter& counter()
{
    static Counter* pCounter = new Counter();  // lives for the process
    return *pCounter;
}

}  // namespace

QEL_Guid::QEL_Guid()
{
    Counter& shared = counter();
    QEL_MutexLock lock(&shared.mutex);
    mId = shared.next++;
}

QEL_Guid::QEL_Guid(const QEL_Guid& other) = default;

QEL_Guid& QEL_Guid::operator=(const QEL_Guid& other) = default;

QEL_Guid::~QEL_Guid() = default;

void QEL_Guid::writeObject(QEL_Serialization& serialization) const
{
    // Base part, class header, number: readObject has to take them in this same order.
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeInt(mId);
}

void QEL_Guid::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Replaces the number drawn at construction; the counter does not go back for it.
    mId = serialization.readInt();
}
