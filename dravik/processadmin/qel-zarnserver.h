#pragma once

#include "dravik/acceptor/qel-observable.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// A service controller's record of one storage server its service may use:
// name, node, the node's password (never traced) and the client options.
//
// Life: shared by the controller's server list.
// Threading: the members never change after construction; read without lock.
class QEL_ZarnServer : public QEL_Observable {
public:
    QEL_ZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName, const QEL_WString& password,
                   const QEL_CString& options);
    ~QEL_ZarnServer() noexcept(false) override;

    const QEL_WString& getServerName() const { return mServerName; }
    const QEL_WString& getNodeName() const { return mNodeName; }
    const QEL_WString& getPassword() const { return mPassword; }
    const QEL_CString& getOptions() const { return mOptions; }

private:
    const QEL_WString mServerName;
    const QEL_WString mNodeName;
    const QEL_WString mPassword;
    const QEL_CString mOptions;
};
