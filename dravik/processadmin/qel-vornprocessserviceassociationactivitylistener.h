#pragma once

#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-wstring.h"

// What a library association tells its service controller about the client's
// activity: an object handed storage sessions, a performance sample, an
// information text. This plain form does nothing; the performance listener
// derives from it.
//
// Threading: called by its association under the association's operation lock.
class QEL_VornProcessServiceAssociationActivityListener {
public:
    virtual void onOpen(const QEL_ServerInfo& server, const QEL_WString& objectName);
    virtual void onProgress(const QEL_PerformanceMessage& message);
    virtual void onInfo(const QEL_WString& text);
    virtual ~QEL_VornProcessServiceAssociationActivityListener();
};
