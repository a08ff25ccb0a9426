#pragma once

#include <cstdint>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-inetaddress.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-winsocketfactory.h"

// Turns a host and a port (or service) into a connected QEL_Socket: resolves
// the target and connects to the first of its addresses that answers. A
// connect is started without blocking and waited for in half-second slices,
// so a time-out (milliseconds, 0 meaning none, covering all addresses
// together) is kept within one slice.
//
// Failures of every address but the last are traced and skipped; the last
// one's exception is raised again as its own class. A time-out raises
// QEL_SocketTimeoutException with 0 bytes.
//
// Threading: one thread at a time; no lock is taken while connecting.
class QEL_ClientSocketFactory : public QEL_WinSocketFactory {
public:
    QEL_ClientSocketFactory();
    ~QEL_ClientSocketFactory() override;

    virtual QEL_CountedPointer<QEL_Portal> mConnect(uint16_t port, const QEL_CString& hostName, int32_t timeout);
    virtual QEL_CountedPointer<QEL_Portal> mConnect(const QEL_CString& service, const QEL_CString& hostName,
                                                    int32_t timeout);
    // An empty pointer when the target has no addresses.
    virtual QEL_CountedPointer<QEL_Portal> makeConnection(int32_t timeout);

    const QEL_InetAddress* getTargetAddress() const { return mpTargetAddress.get(); }

private:
    QEL_OnlyPointer<QEL_InetAddress> mpTargetAddress;
};
