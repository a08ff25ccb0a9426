/*
 * Carries the data keys, servers and two integers that make up an inquiry. Both directions use one
 * order: base message, class header, data keys, servers, kind, latest-only value. takeServer
 * removes entries from the message, so getServers afterwards shows only those not yet taken.
 */
#include "common/messages/qel-inquiremessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_InquireMessage::QEL_InquireMessage(int32_t inquiryKind, int32_t latestOnly)
    : mInquiryKind(inquiryKind),
      mLatestOnly(latestOnly)
{}

QEL_InquireMessage::QEL_InquireMessage(const QEL_InquireMessage& other) = default;

QEL_InquireMessage& QEL_InquireMessage::operator=(const QEL_InquireMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_InquireMessage::~QEL_InquireMessage() = default;

void QEL_InquireMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_ServiceMessage::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    mDataKeys.writeTo(serialization);
    mServers.writeTo(serialization);
    serialization.writeInt(mInquiryKind);
    serialization.writeInt(mLatestOnly);
}

void QEL_InquireMessage::readObject(QEL_Serialization& serialization)
{
    QEL_ServiceMessage::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDataKeys.readFrom(serialization);
    mServers.readFrom(serialization);
    mInquiryKind = serialization.readInt();
    // Stored unchecked; hasLatestOnlyResultset counts only the value 1 as set.
    mLatestOnly = serialization.readInt();
}

QEL_ServerInfo* QEL_InquireMessage::takeServer(const QEL_WString& serverName)
{
    for (int32_t i = 0; i < mServers.size(); ++i) {
        if (mServers.get(i).getServerName() == serverName) {
            // The caller owns the new object and must delete it. Returning at once means the loop
            // never goes on over the shortened list, and a second entry of the same name waits for
            // the next call.
            return new QEL_ServerInfo(mServers.removeAt(i));
        }
    }
    return nullptr;
}
