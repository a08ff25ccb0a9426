#pragma once

#include <cstdint>
#include <ostream>

#include "common/profiles/qel-fakemode.h"
#include "common/messages/qel-zarnserverkey.h"
#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"
#include "library/util/qel-struct64.h"
#include "platform/zarnapi/brvapi.h"

class Filespace;
class QEL_DataBlock;

namespace QEL_Brevik {

class Object_Attributes;

// The placeholder text "<QEL_Brevik::String_NULL>": a node, owner or
// application type equal to it reaches the API as a null pointer.
QEL_WString nullString();

// The API's text for a return code (brvRCMsg). A message repository the API
// cannot open (610) or a null buffer (2002) raises QEL_OutOfMemoryException
// VQM9213E; other brvRCMsg problems give whatever text it left.
QEL_CString MsgText(uint32_t handle, int16_t rc);
// With 2302 and a non-zero reason the reason's text instead.
QEL_CString MsgText(uint32_t handle, int16_t rc, uint16_t reason);

// Binds the object name to its management class (brvBindMC with a bind
// record of which only the version is set). A non-zero code raises
// QEL_Brevik::Exception with the handle and the code.
void bind_MC(uint32_t handle, brvObjName* pName, uint32_t sendType);
// Send type archive (1), as the archive operation binds.
void bind_MC_archive(uint32_t handle, brvObjName* pName);
// Send type 0.
void bind_MC_backup(uint32_t handle, brvObjName* pName);

// Each clears a process-wide record, fills it through the API and returns it.
const brvApiVersionRec& queryApiVersion();
const brvApiVersionRec& queryApiVersionEx();

// "<month>/<day>/<year>, <hour>:<minute>:<second>".
QEL_CString dateText(const brvDate& date);

// The system's handle on one session of the storage API. Creating a session
// costs nothing: the API session is opened by the implementation object the
// first time an operation needs it, can be detached (unlinkSessionImpl) and
// replaced by a fresh one, and ends when the last holder of the detached
// implementation lets it go.
//
// Session::SessionImpl is declared in qel-brevik-sessionimpl.h: its allocator
// properties need the block allocator, whose blocks name this class.
//
// Threading: mImplMutex guards mpcImpl. The implementation takes no lock
// around API calls: a session is used by one thread at a time (the pool hands
// it to one user at a time), while holders on other threads may only copy
// and drop counted pointers.
class Session : public QEL_ConcurrentObject {
public:
    class SessionImpl;
    class Transaction;
    class Send_Operation;
    class GetData;
    class Get_Operation;

    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() noexcept(false) override;

    // A new transaction on this session; creating it begins it.
    virtual QEL_OnlyPointer<Transaction> createTransaction() = 0;
    // The restore of one archived object; creating it begins it.
    virtual QEL_OnlyPointer<GetData> createGetData(dsStruct64_t objectId) = 0;
    // Creates and opens a new implementation (opens the API session).
    virtual QEL_CountedPointer<SessionImpl> createSessionImpl() = 0;
    // The current implementation, created on first use.
    virtual QEL_CountedPointer<SessionImpl> getSessionImpl();
    // Detaches the current implementation and returns it (empty when none).
    virtual QEL_CountedPointer<SessionImpl> unlinkSessionImpl();

    // A new session over the API with default simulation settings; nothing
    // is opened yet. The options gain " -se=" and the key's option-file name
    // (and " -tcpserveraddress=" with its address when it names one). The
    // flag is not used.
    static QEL_CountedPointer<Session> open(const QEL_WString& node, const QEL_WString& owner,
                                            const QEL_WString& password, const QEL_WString& appType,
                                            const QEL_WString& optionFile, const QEL_WString& options,
                                            const QEL_ZarnServerKey& key, bool flag = false);

    // Each forwards to the implementation (opening the API session on first
    // use).
    uint32_t getHandle();
    QEL_WString server();
    QEL_CString getFilespaceName();
    void printOn(std::ostream& stream);
    void traceMsgText(int16_t rc);

    QEL_CString getServerName();
    QEL_CString getServerHost();
    uint16_t getServerPort();
    brvDate getServerDate();
    QEL_CString getServerType();
    uint16_t getServerVersion();
    uint16_t getServerRelease();
    uint16_t getServerLevel();
    uint16_t getServerSubLevel();
    QEL_CString getNodeType();
    char getFSDelimiter();
    char getHLDelimiter();
    uint8_t getCompression();
    uint8_t getArchiveDelete();
    uint8_t getBackupDelete();
    uint32_t getMaxBytesPerTxn();
    uint16_t getMaxObjPerTxn();
    QEL_CString getNodeId();
    QEL_CString getOwner();
    QEL_CString getConfigFile();
    uint8_t getNoTrace();
    QEL_CString getDomainName();
    QEL_CString getPolicySetName();
    brvDate getPolicyActivationDate();
    QEL_CString getDefaultMCName();
    uint16_t getGraceBackupRetention();
    uint16_t getGraceArchiveRetention();

    QEL_FakeMode getFakeMode();

    int16_t set_filespace(const QEL_CString& name, const QEL_CString& type, const QEL_CString& info);
    int16_t set_filespace(const QEL_CString& name);
    int16_t set_filespace(const Filespace& filespace);
    // 0, or QEL_Brevik::Exception for a non-zero code.
    int16_t update_filespace(const Filespace& filespace, uint32_t action, dsStruct64_t protectSize);
    int16_t logEvent(const QEL_CString& text, uint32_t logType, int32_t minimumLevel, int32_t severityCode,
                     const QEL_CString& prefix);
    int16_t logEvent(const QEL_CString& text, uint32_t logType);

private:
    QEL_Mutex mImplMutex;
    QEL_CountedPointer<SessionImpl> mpcImpl;  // guarded by mImplMutex
};

// One server transaction. The message given to an operation heads the error
// text when it fails (an empty message is allowed).
class Session::Transaction {
public:
    virtual ~Transaction();
    // Counts one more operation; restarts the transaction first when the
    // server's limit of objects per transaction is reached.
    virtual void next_operation(const QEL_MsgString& message) = 0;
    virtual void delete_object(dsStruct64_t objectId) = 0;
    virtual void commit(const QEL_MsgString& message) = 0;
    // Ends the transaction with abort and always throws.
    [[noreturn]] virtual void abortAndThrowReason(const QEL_MsgString& message, int16_t reason) = 0;
    // The operation that stores one object; takes the object name.
    virtual QEL_OnlyPointer<Send_Operation> createSendOperation(const QEL_WString& description,
                                                                QEL_OnlyPointer<brvObjName>& objectName,
                                                                Object_Attributes& attributes) = 0;
};

// Stores one object: construction opens it on the server, destruction closes
// it.
class Session::Send_Operation {
public:
    virtual ~Send_Operation();
    // Hands the whole block (from its first byte to its capacity) to the
    // API and releases it before it returns, whatever the outcome; the
    // API's return code, 0 on success.
    virtual uint16_t send_block(QEL_OnlyPointer<QEL_DataBlock> pBlock) = 0;
};

// The restore of one object.
class Session::GetData {
public:
    virtual ~GetData();
    virtual QEL_OnlyPointer<Get_Operation> createGetOperation(dsStruct64_t objectId) = 0;
    // Set to 1 when the restore is given up before the end of the object.
    virtual void setPartial(uint8_t partial) = 0;
    virtual uint16_t begin(dsStruct64_t objectId) = 0;
};

// Reads the object's data, buffer by buffer.
class Session::Get_Operation {
public:
    virtual ~Get_Operation();
    // Fills the record's buffer: 2200 when it is full and the object has more
    // data, 121 when the object has ended.
    virtual uint16_t receive_block(brvDataBlk* pBlock) = 0;
};

}  // namespace QEL_Brevik
