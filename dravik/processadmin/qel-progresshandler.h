#pragma once

#include <memory>

#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializablehandler.h"

// Hands a library client's performance messages to its association. The
// first message fixes the association's name: of "backup", "restore",
// "archive" and "retrieve" the last that the connection knows.
//
// Threading: runs on its connection's service thread, which alone changes
// the name.
class QEL_ProgressHandler : public QEL_SerializableHandler {
public:
    QEL_ProgressHandler();
    explicit QEL_ProgressHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection);
    ~QEL_ProgressHandler() override;
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    const QEL_WString& getName() const { return mName; }

private:
    QEL_WString mName;
    std::weak_ptr<QEL_VornProcessConnection> mpcConnection;
};
