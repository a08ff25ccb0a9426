#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-datamoverapplication.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-temporaryfile.h"
#include "library/base/qel-version.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "trevle/frontend/qel-bricallback.h"

// The application object of trevle when SAP DE*Vured starts it: it builds
// the init message, reads the input list from standard input when no file
// was named, connects to the daemon and runs the operation through the data
// mover, whose answer is the program's return code.
//
// The daemon is reached on the loopback address unless the profile names a
// host (setDravikHost). On loopback the listener reached must belong to
// root, to the user running trevle, or to the daemon's service account
// before anything is sent: another local user could otherwise listen on
// the port, collect node passwords and direct restores.
//
// Threading: everything runs on the main thread; while run waits, the data
// mover's connector and session threads call the callback.
class QEL_BriEntry : public QEL_DatamoverApplication {
public:
    explicit QEL_BriEntry(const QEL_CountedPointer<QEL_BriCallback>& pcCallback);
    QEL_BriEntry(const QEL_BriEntry&) = delete;
    QEL_BriEntry& operator=(const QEL_BriEntry&) = delete;
    ~QEL_BriEntry() override;

    // "QEL_BriEntry" 8.1.9.1.
    const QEL_Version& getVersion() const override;
    // The data mover's classes, and the message filters that a daemon's
    // communicator announces on a new connection.
    void registerSerializables() override;
    QEL_OnlyPointer<QEL_InitMessage> getInitMessage() override;
    QEL_OnlyPointer<QEL_InitMessage> createInitMessage() override;

    // The input list typed at the console, up to the end of input, in a
    // temporary file; for "delete" the operator must confirm the list
    // (QEL_Exception VQM0311E otherwise). "check" asks nothing.
    QEL_OnlyPointer<QEL_TemporaryFile> createInFile(const QEL_CString& function);

    void init(const QEL_CString& fipsMode, bool tlsMax);
    // Connects (an empty port: the service name, then the default port) and
    // starts the data mover: VQM2027I, VQM2000I. A connection that cannot be
    // made (with the port dravik must run on), a numeric port outside
    // 1..65535, a listener of another user, a peer that ends the connection
    // without answering the version, or no answer to the version within
    // VORN_VERSION_TIMEOUT seconds (default 30; 0: without limit):
    // QEL_Exception VQM2001E; anything unexpected VQM2008E.
    virtual void init(const QEL_CString& port, const QEL_CString& fipsMode, bool tlsMax);
    virtual void startDataMover(const QEL_CountedPointer<QEL_Portal>& pcSocket);
    // The daemon's return code. With BI_REQUEST "NEW" the database size is
    // queried afterwards; its failure is only traced.
    virtual int32_t run(QEL_TrevleInitMessage& initMessage,
                        const QEL_CountedPointer<QEL_DataMover::FileAccessHandler>& pcHandler);
    virtual QEL_CString getServiceName() const;
    virtual QEL_CString getDefaultPort() const;

    // Empty: loopback. Set from the profile's DRAVIK host before init.
    void setDravikHost(const QEL_CString& host) { mDravikHost = host; }
    const QEL_CString& getDravikHost() const { return mDravikHost; }
    // Where createInFile reads; standard input unless a test gives another.
    void setInput(std::FILE* pInput) { mpInput = pInput; }

protected:
    QEL_CountedPointer<QEL_BriCallback> getCallback() const { return mpcCallback; }

private:
    // Connects to the port on the daemon's host; on loopback the listener's
    // owner is checked before the portal is handed out.
    QEL_CountedPointer<QEL_Portal> connect(const QEL_CString& port);
    // "<port>@<local host name>", as VQM2001E names the daemon's port.
    QEL_CString where(const QEL_CString& port) const;
    // "<address>:<port>" of the peer reached.
    QEL_CString peer(const QEL_CString& port) const;
    // VQM2001E for a peer that ended the connection without answering.
    QEL_Exception notDravik(const QEL_CString& port) const;

    QEL_CountedPointer<QEL_BriCallback> mpcCallback;
    QEL_OnlyPointer<QEL_Version> mpOwnVersion;
    QEL_CountedPointer<QEL_ClientSocketFactory> mpcSocketFactory;
    QEL_CString mDravikHost;
    std::FILE* mpInput;
};
