#pragma once

#include <cstdint>
#include <ostream>

#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/session-description.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-barrier.h"
#include "library/thread/qel-mutex.h"
#include "platform/zarnapi/brvapi.h"

namespace QEL_Brevik {

// The session on the storage API. When an implementation that had opened an
// API session is unlinked, the session keeps one party of that
// implementation's termination barrier; the next unlink, or the first send or
// get operation of a transaction or get-data object that takes the party
// over, waits there until the old API session has terminated, so that one
// session never has two API sessions doing work at once.
//
// Threading: mImplMutex (base) guards the implementation pointer,
// mBarrierMutex the pending barrier; the two are never held together. The
// wait in unlinkSessionImpl holds neither.
class ZarnSession : public Session {
public:
    class ZarnSessionImpl;

    ZarnSession(const Session_Description& description, const QEL_FakeMode& fakeMode);
    ~ZarnSession() noexcept(false) override;

    QEL_OnlyPointer<Transaction> createTransaction() override;
    QEL_OnlyPointer<GetData> createGetData(dsStruct64_t objectId) override;
    QEL_CountedPointer<SessionImpl> createSessionImpl() override;
    QEL_CountedPointer<SessionImpl> unlinkSessionImpl() override;

    const Session_Description& getDescription() const { return mDescription; }
    // The pending barrier, handed over to the caller (empty when none).
    QEL_OnlyPointer<QEL_Barrier> takePendingBarrier();

protected:
    const QEL_FakeMode& fakeModeOfSession() const { return mFakeMode; }

private:
    Session_Description mDescription;
    QEL_FakeMode mFakeMode;
    QEL_Mutex mBarrierMutex;
    QEL_OnlyPointer<QEL_Barrier> mpPendingBarrier;  // guarded by mBarrierMutex
};

// One open API session and the session information the server sent.
//
// Threading: no lock; used by one thread at a time (see Session). Its
// destruction, on whichever thread drops the last holder, terminates the API
// session and releases the party waiting at the termination barrier.
class ZarnSession::ZarnSessionImpl : public Session::SessionImpl {
public:
    ZarnSessionImpl(const QEL_WString& server, const QEL_FakeMode& fakeMode);
    ~ZarnSessionImpl() noexcept(false) override;

    // Opens the API session: up to four brvInitEx calls, then the session
    // information. Failures raise QEL_Brevik::Exception.
    void init(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
              const QEL_WString& appType, const QEL_WString& optionFile, const QEL_WString& options);

    bool isInitCalled() const { return mBrvInitCalled; }
    // A new party of the termination barrier, without guard.
    QEL_OnlyPointer<QEL_Barrier> createTerminationParty();

    uint32_t getHandle() override { return mHandle; }
    QEL_CString getFilespaceName() override { return mFilespaceName; }
    QEL_WString server() override { return mServer; }
    // Empty: a plain API session needs no allocator of its own.
    QEL_DataBlockAllocator::PropertyTable& getAllocatorProperties() override { return mAllocatorProperties; }
    // "ZarnSession[handle=<handle>]".
    void printOn(std::ostream& stream) override;
    void traceMsgText(int16_t rc) override;

    const char* getServerName() override { return mSessionInfo.serverName; }
    const char* getServerHost() override { return mSessionInfo.serverHost; }
    uint16_t getServerPort() override { return mSessionInfo.serverPort; }
    brvDate getServerDate() override { return mSessionInfo.serverDate; }
    const char* getServerType() override { return mSessionInfo.serverType; }
    uint16_t getServerVersion() override { return mSessionInfo.serverVersion; }
    uint16_t getServerRelease() override { return mSessionInfo.serverRelease; }
    uint16_t getServerLevel() override { return mSessionInfo.serverLevel; }
    uint16_t getServerSubLevel() override { return mSessionInfo.serverSubLevel; }
    const char* getNodeType() override { return mSessionInfo.nodeType; }
    char getFSDelimiter() override { return static_cast<char>(mSessionInfo.fsDelim); }
    char getHLDelimiter() override { return static_cast<char>(mSessionInfo.hlDelim); }
    uint8_t getCompression() override { return mSessionInfo.compression; }
    uint8_t getArchiveDelete() override { return mSessionInfo.archDel; }
    uint8_t getBackupDelete() override { return mSessionInfo.backDel; }
    uint32_t getMaxBytesPerTxn() override { return mSessionInfo.maxBytesPerTxn; }
    uint16_t getMaxObjPerTxn() override { return mSessionInfo.maxObjPerTxn; }
    const char* getNodeId() override { return mSessionInfo.id; }
    const char* getOwner() override { return mSessionInfo.owner; }
    const char* getConfigFile() override { return mSessionInfo.confFile; }
    uint8_t getNoTrace() override { return mSessionInfo.noTrace; }
    const char* getDomainName() override { return mSessionInfo.domainName; }
    const char* getPolicySetName() override { return mSessionInfo.policySetName; }
    brvDate getPolicyActivationDate() override { return mSessionInfo.polActDate; }
    const char* getDefaultMCName() override { return mSessionInfo.dfltMCName; }
    uint16_t getGraceBackupRetention() override { return mSessionInfo.gpBackRetn; }
    uint16_t getGraceArchiveRetention() override { return mSessionInfo.gpArchRetn; }

    QEL_FakeMode getFakeMode() override { return QEL_FakeMode(mFakeMode); }

    int16_t set_filespace(const QEL_CString& name) override;
    int16_t set_filespace(Session& session, const QEL_CString& name, const QEL_CString& type,
                          const QEL_CString& info) override;
    int16_t set_filespace(Session& session, const Filespace& filespace) override;
    int16_t update_filespace(Session& session, const Filespace& filespace, uint32_t action,
                             dsStruct64_t protectSize) override;
    // Sends only when the severity's level (3 for 25, 2 for 35, else 1) is at
    // least the minimum level; otherwise answers the severity code.
    int16_t logEvent(const QEL_CString& text, uint32_t logType, int32_t minimumLevel, int32_t severityCode,
                     const QEL_CString& prefix) override;
    int16_t logEvent(const QEL_CString& text, uint32_t logType) override;

protected:
    // The opening that init and the direct-I/O implementation share: with
    // useApiBuffers set the API owns numApiBuffers buffers of the session.
    // successText is traced when brvInitEx succeeds.
    void open(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
              const QEL_WString& appType, const QEL_WString& optionFile, const QEL_WString& options,
              uint32_t useApiBuffers, uint8_t numApiBuffers, const char* successText);

private:
    uint32_t mHandle;
    brvSessInfo mSessionInfo;
    QEL_CString mFilespaceName;
    QEL_WString mServer;
    QEL_FakeMode mFakeMode;
    bool mBrvInitCalled;  // the handle must be terminated
    QEL_Barrier mTerminationBarrier;
    QEL_DataBlockAllocator::PropertyTable mAllocatorProperties;  // locks itself
};

}  // namespace QEL_Brevik
