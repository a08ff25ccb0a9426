/*
 * Holds a service name and an object name as a plain value that can be copied, serialized and
 * shown as text. The text is built from both fields, so requests with equal fields give equal
 * text.
 */
#include "dravik/processadmin/qel-servicerequest.h"

#include "library/communication/qel-serialization.h"

QEL_ServiceRequest::QEL_ServiceRequest(const QEL_WString& service, const QEL_WString& object)
    : mService(service),
      mObject(object)
{}

QEL_ServiceRequest::QEL_ServiceRequest(const QEL_ServiceRequest& other) = default;

QEL_ServiceRequest& QEL_ServiceRequest::operator=(const QEL_ServiceRequest& other)
{
    mService = other.mService;
    mObject = other.mObject;
    return *this;
}

QEL_ServiceRequest::~QEL_ServiceRequest() = default;

// Writes the base part, the class header, the service and then the object; readObject must follow
// the same order.
void QEL_ServiceRequest::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mService);
    serialization.writeString(mObject);
}

void QEL_ServiceRequest::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Both fields are strings, so swapping these two reads would exchange the values without a
    // type mismatch.
    mService = serialization.readString();
    mObject = serialization.readString();
}

QEL_MsgString QEL_ServiceRequest::toMsgString() const
{
    return QEL_MsgString(1156, "VQM1156X", mService.toAscii().data(), mObject.toAscii().data());
}
