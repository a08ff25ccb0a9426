/*
 * Defines the interface through which the storage code reaches one open API session, whatever its
 * kind. Session objects create an implementation and can detach it again; transactions and
 * restores keep it and ask it for the handle, the limits and the tracing of return codes.
 * ZarnSessionImpl implements it over the storage API: it opens the session first and then fills
 * the session information, so the server and policy accessors carry meaning once that open has
 * succeeded.
 */
#pragma once

#include <cstdint>
#include <ostream>

#include "common/profiles/qel-fakemode.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-datablockallocator.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-struct64.h"
#include "platform/zarnapi/brvapi.h"

class Filespace;

namespace QEL_Brevik {

// One open API session. Text accessors return the field of the session
// information that the API filled when the session opened.
class Session::SessionImpl : public QEL_ConcurrentObject {
public:
    SessionImpl() = default;
    SessionImpl(const SessionImpl&) = delete;
    SessionImpl& operator=(const SessionImpl&) = delete;
    ~SessionImpl() noexcept(false) override;

    virtual uint32_t getHandle() = 0;
    virtual QEL_CString getFilespaceName() = 0;
    virtual QEL_WString server() = 0;
    // The allocators the session's buffers want in every chain that feeds
    // it; a plain session wants none.
    virtual QEL_DataBlockAllocator::PropertyTable& getAllocatorProperties() = 0;
    virtual void printOn(std::ostream& stream) = 0;
    // For tracing only: callers still return or throw the code themselves.
    virtual void traceMsgText(int16_t rc) = 0;

    virtual const char* getServerName() = 0;
    virtual const char* getServerHost() = 0;
    virtual uint16_t getServerPort() = 0;
    virtual brvDate getServerDate() = 0;
    virtual const char* getServerType() = 0;
    virtual uint16_t getServerVersion() = 0;
    virtual uint16_t getServerRelease() = 0;
    virtual uint16_t getServerLevel() = 0;
    virtual uint16_t getServerSubLevel() = 0;
    virtual const char* getNodeType() = 0;
    virtual char getFSDelimiter() = 0;
    virtual char getHLDelimiter() = 0;
    virtual uint8_t getCompression() = 0;
    virtual uint8_t getArchiveDelete() = 0;
    virtual uint8_t getBackupDelete() = 0;
    virtual uint32_t getMaxBytesPerTxn() = 0;
    // Becomes the operation limit of a transaction, which copies it when it is constructed.
    virtual uint16_t getMaxObjPerTxn() = 0;
    virtual const char* getNodeId() = 0;
    virtual const char* getOwner() = 0;
    virtual const char* getConfigFile() = 0;
    virtual uint8_t getNoTrace() = 0;
    virtual const char* getDomainName() = 0;
    virtual const char* getPolicySetName() = 0;
    virtual brvDate getPolicyActivationDate() = 0;
    virtual const char* getDefaultMCName() = 0;
    virtual uint16_t getGraceBackupRetention() = 0;
    virtual uint16_t getGraceArchiveRetention() = 0;

    virtual QEL_FakeMode getFakeMode() = 0;

    // In ZarnSessionImpl this form only records the name and returns 0; the two forms that take a
    // session also register the filespace.
    virtual int16_t set_filespace(const QEL_CString& name) = 0;
    virtual int16_t set_filespace(Session& session, const QEL_CString& name, const QEL_CString& type,
                                  const QEL_CString& info) = 0;
    virtual int16_t set_filespace(Session& session, const Filespace& filespace) = 0;
    // ZarnSessionImpl raises an exception when the update fails, where its set_filespace returns
    // the code.
    virtual int16_t update_filespace(Session& session, const Filespace& filespace, uint32_t action,
                                     dsStruct64_t protectSize) = 0;
    // In ZarnSessionImpl the severity is mapped to a level, and an event below minimumLevel
    // returns severityCode without being logged.
    virtual int16_t logEvent(const QEL_CString& text, uint32_t logType, int32_t minimumLevel, int32_t severityCode,
                             const QEL_CString& prefix) = 0;
    virtual int16_t logEvent(const QEL_CString& text, uint32_t logType) = 0;
};

}  // namespace QEL_Brevik
