#pragma once

#include <cstdint>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// One client request as a library association reports it to its service
// controller: the class name of the client's message (the init message's, or
// "QEL_SormiOpenMessage" for an object) and the object's name (empty for an
// init). The controller keys its service states by the text form, so a
// request built again from the same two texts finds its entry.
//
// Threading: one thread at a time uses a request.
class QEL_ServiceRequest : public QEL_SerializableClass<QEL_ServiceRequest> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceRequest";
    static constexpr int32_t kClassVersion = 1;

    QEL_ServiceRequest(const QEL_WString& service, const QEL_WString& object);
    QEL_ServiceRequest(const QEL_ServiceRequest& other);
    QEL_ServiceRequest& operator=(const QEL_ServiceRequest& other);
    ~QEL_ServiceRequest() override;

    QEL_ServiceRequest* clone() const override { return new QEL_ServiceRequest(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // VQM1156X with the service and the object, narrowed.
    virtual QEL_MsgString toMsgString() const;

    const QEL_WString& getService() const { return mService; }
    const QEL_WString& getObject() const { return mObject; }

private:
    QEL_WString mService;
    QEL_WString mObject;
};
