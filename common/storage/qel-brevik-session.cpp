/*
 * Gives callers one lasting session object whose API session can come and go behind it.
 * getSessionImpl creates the implementation on first need and keeps it; unlinkSessionImpl takes it
 * out, so the next request builds a fresh one. The forwarding methods go through implOf, so even a
 * plain getter may open the API session and may throw. The free functions stand apart from this:
 * they fetch message texts, bind management classes, query the API version and format dates.
 */
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-brevik-sessionimpl.h"

#include <cstring>
#include <sstream>

#include "common/storage/filespace.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-zarnsession.h"
#include "common/storage/session-description.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace QEL_Brevik {

namespace {

// Written by the wrappers on every query; callers copy what they need.
brvApiVersionRec gApiVersion;
// Kept apart from the record above, so that a call of one version query leaves the other's result
// alone.
brvApiVersionRec gApiVersionEx;

QEL_CString decimal(int64_t value)
{
    return QEL_CString(std::to_string(value).c_str());
}

}  // namespace

QEL_WString nullString()
{
    return QEL_WString("<QEL_Brevik::String_NULL>");
}

QEL_CString MsgText(uint32_t handle, int16_t rc)
{
    // One spare byte, all zeroed: the text is still terminated if the API writes BRV_MSG_MAX
    // characters, and empty if it writes nothing.
    char buffer[BRV_MSG_MAX + 1];
    std::memset(buffer, 0, sizeof buffer);
    const int16_t msgRc = brvRCMsg(handle, rc, buffer);
    switch (msgRc) {
    case BRV_RC_OK:
        break;
    case BRV_RC_NLS_CANT_OPEN_TXT: {
        QEL_CString text(
            " Cannot open BREVIK API message text file. \n  Maybe BRVI_DIR is not set correctly? \n"
            "  Current value of BRVI_DIR is: ");
        // The variable's value is cut at 256 to bound the text, which goes to the trace only; the
        // exception carries its own message.
        text.append(QEL_System::getenv("BRVI_DIR").subString(0, 256));
        text.append("(rc=");
        text.append(decimal(rc));
        text.append(").");
        QEL_TRACE(ZARN_MIN, "BRV_RC_NLS_CANT_OPEN_TXT" << text.data());
        QEL_TRACE(ZARN_MIN, " Buffer argument was NULL.");
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    case BRV_RC_NULL_MSG_BUFFER:
        QEL_TRACE(ZARN_MIN, " Buffer argument was NULL.");
        throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    // This case and the two below go on to the return, so a caller that is already reporting an
    // error still gets a string, perhaps an empty one.
    case BRV_RC_INVALID_HANDLE:
        QEL_TRACE(ZARN_MIN, " ZarnSession handle argument was invalid (" << handle << ").");
        break;
    case BRV_RC_INVALID_RC:
        QEL_TRACE(ZARN_MIN, " Return code argument was invalid (" << rc << ").");
        break;
    default:
        QEL_TRACE(ZARN_MIN, " Unexpected return code from brvRCMsg (rc = " << msgRc << ").");
        break;
    }
    return QEL_CString(buffer);
}

QEL_CString MsgText(uint32_t handle, int16_t rc, uint16_t reason)
{
    // For code 2302 with reason 41 the text of 41 is returned. With reason 0 there is no second
    // code to look up, so 2302 gives its own text.
    if (rc == BRV_RC_CHECK_REASON_CODE && reason != 0) {
        return MsgText(handle, static_cast<int16_t>(reason));
    }
    return MsgText(handle, rc);
}

void bind_MC(uint32_t handle, brvObjName* pName, uint32_t sendType)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    brvBindRec bind;
    std::memset(&bind, 0, sizeof bind);
    bind.stVersion = BRV_BIND_VERSION;
    const int16_t rc = brvBindMC(handle, pName, sendType, &bind);
    QEL_TRACE(ZARN_MIN, "brvBindMC() = " << rc);
    if (rc != BRV_RC_OK) {
        throw Exception(handle, rc);
    }
}

void bind_MC_archive(uint32_t handle, brvObjName* pName)
{
    bind_MC(handle, pName, BRV_SENDTYPE_ARCHIVE);
}

void bind_MC_backup(uint32_t handle, brvObjName* pName)
{
    bind_MC(handle, pName, BRV_SENDTYPE_BACKUP);
}

const brvApiVersionRec& queryApiVersion()
{
    // The returned reference shows this shared record, which the next call clears. No lock is
    // taken, so callers on several threads must keep their calls apart.
    std::memset(&gApiVersion, 0, sizeof gApiVersion);
    ::brvQueryApiVersion(&gApiVersion);
    return gApiVersion;
}

const brvApiVersionRec& queryApiVersionEx()
{
    std::memset(&gApiVersionEx, 0, sizeof gApiVersionEx);
    ::brvQueryApiVersionEx(&gApiVersionEx);
    return gApiVersionEx;
}

QEL_CString dateText(const brvDate& date)
{
    std::ostringstream text;
    // The casts make the fields print as numbers, where a char-sized one would print as a
    // character. Nothing is padded: 5 March 2024, 07:04:09 gives "3/5/2024, 7:4:9".
    text << int(date.month) << "/" << int(date.day) << "/" << date.year << ", " << int(date.hour) << ":"
         << int(date.minute) << ":" << int(date.second);
    return QEL_CString(text.str().c_str());
}

// ---- Session ---------------------------------------------------------------

Session::Session() : mImplMutex(), mpcImpl() {}

Session::~Session() noexcept(false) = default;

QEL_CountedPointer<Session::SessionImpl> Session::getSessionImpl()
{
    // Held while the implementation is created, so two threads that find none cannot open two API
    // sessions. createSessionImpl must therefore not call back into this method. If it throws,
    // mpcImpl stays empty and the next call tries again.
    QEL_MutexLock lock(&mImplMutex);
    if (mpcImpl.get() == nullptr) {
        mpcImpl = createSessionImpl();
    }
    return mpcImpl;
}

QEL_CountedPointer<Session::SessionImpl> Session::unlinkSessionImpl()
{
    QEL_MutexLock lock(&mImplMutex);
    // This second reference keeps the implementation alive when mpcImpl is cleared, so its end is
    // left to the caller and does not happen under the lock.
    QEL_CountedPointer<SessionImpl> pcDetached = mpcImpl;
    mpcImpl = nullptr;
    return pcDetached;
}

QEL_CountedPointer<Session> Session::open(const QEL_WString& node, const QEL_WString& owner,
                                          const QEL_WString& password, const QEL_WString& appType,
                                          const QEL_WString& optionFile, const QEL_WString& options,
                                          const QEL_ZarnServerKey& key, bool /*flag*/)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    const Session_Description description(node, owner, password, appType, optionFile, options, key);
    // Nothing is opened yet, so a wrong password or an unreachable server shows at the first use
    // of the session, not here.
    return QEL_CountedPointer<Session>(new ZarnSession(description, QEL_FakeMode()));
}

namespace {

// The implementation, opened when needed; an empty one cannot be returned
// by createSessionImpl, but a subclass might.
QEL_CountedPointer<Session::SessionImpl> implOf(Session& session)
{
    // The counted pointer is handed on by value and lives until the forwarded call is done, so an
    // unlink on another thread cannot destroy the implementation in the middle of it.
    QEL_CountedPointer<Session::SessionImpl> pcImpl = session.getSessionImpl();
    if (pcImpl.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return pcImpl;
}

}  // namespace

uint32_t Session::getHandle()
{
    // The handle belongs to the current implementation. Ask for it again after an unlink instead
    // of keeping it, because a new implementation opens its own API session.
    return implOf(*this)->getHandle();
}
QEL_WString Session::server()
{
    return implOf(*this)->server();
}
QEL_CString Session::getFilespaceName()
{
    return implOf(*this)->getFilespaceName();
}
void Session::printOn(std::ostream& stream)
{
    implOf(*this)->printOn(stream);
}
void Session::traceMsgText(int16_t rc)
{
    implOf(*this)->traceMsgText(rc);
}

QEL_CString Session::getServerName()
{
    // Here and in the text getters below, the string is built while the temporary pointer still
    // holds the implementation.
    return QEL_CString(implOf(*this)->getServerName());
}
QEL_CString Session::getServerHost()
{
    return QEL_CString(implOf(*this)->getServerHost());
}
uint16_t Session::getServerPort()
{
    return implOf(*this)->getServerPort();
}
brvDate Session::getServerDate()
{
    return implOf(*this)->getServerDate();
}
QEL_CString Session::getServerType()
{
    return QEL_CString(implOf(*this)->getServerType());
}
uint16_t Session::getServerVersion()
{
    return implOf(*this)->getServerVersion();
}
uint16_t Session::getServerRelease()
{
    return implOf(*this)->getServerRelease();
}
uint16_t Session::getServerLevel()
{
    return implOf(*this)->getServerLevel();
}
uint16_t Session::getServerSubLevel()
{
    return implOf(*this)->getServerSubLevel();
}
QEL_CString Session::getNodeType()
{
    return QEL_CString(implOf(*this)->getNodeType());
}
char Session::getFSDelimiter()
{
    return implOf(*this)->getFSDelimiter();
}
char Session::getHLDelimiter()
{
    return implOf(*this)->getHLDelimiter();
}
uint8_t Session::getCompression()
{
    return implOf(*this)->getCompression();
}
uint8_t Session::getArchiveDelete()
{
    return implOf(*this)->getArchiveDelete();
}
uint8_t Session::getBackupDelete()
{
    return implOf(*this)->getBackupDelete();
}
uint32_t Session::getMaxBytesPerTxn()
{
    return implOf(*this)->getMaxBytesPerTxn();
}
uint16_t Session::getMaxObjPerTxn()
{
    return implOf(*this)->getMaxObjPerTxn();
}
QEL_CString Session::getNodeId()
{
    return QEL_CString(implOf(*this)->getNodeId());
}
QEL_CString Session::getOwner()
{
    return QEL_CString(implOf(*this)->getOwner());
}
QEL_CString Session::getConfigFile()
{
    return QEL_CString(implOf(*this)->getConfigFile());
}
uint8_t Session::getNoTrace()
{
    return implOf(*this)->getNoTrace();
}
QEL_CString Session::getDomainName()
{
    return QEL_CString(implOf(*this)->getDomainName());
}
QEL_CString Session::getPolicySetName()
{
    return QEL_CString(implOf(*this)->getPolicySetName());
}
brvDate Session::getPolicyActivationDate()
{
    return implOf(*this)->getPolicyActivationDate();
}
QEL_CString Session::getDefaultMCName()
{
    return QEL_CString(implOf(*this)->getDefaultMCName());
}
uint16_t Session::getGraceBackupRetention()
{
    return implOf(*this)->getGraceBackupRetention();
}
uint16_t Session::getGraceArchiveRetention()
{
    return implOf(*this)->getGraceArchiveRetention();
}

QEL_FakeMode Session::getFakeMode()
{
    // Even this question goes to the implementation, so it opens the API session when there is
    // none.
    return implOf(*this)->getFakeMode();
}

int16_t Session::set_filespace(const QEL_CString& name, const QEL_CString& type, const QEL_CString& info)
{
    // The implementation may call back into the session it is given: mImplMutex was released when
    // getSessionImpl returned, so such a call does not block on it.
    return implOf(*this)->set_filespace(*this, name, type, info);
}

int16_t Session::set_filespace(const QEL_CString& name)
{
    return implOf(*this)->set_filespace(name);
}

int16_t Session::set_filespace(const Filespace& filespace)
{
    return implOf(*this)->set_filespace(*this, filespace);
}

int16_t Session::update_filespace(const Filespace& filespace, uint32_t action, dsStruct64_t protectSize)
{
    return implOf(*this)->update_filespace(*this, filespace, action, protectSize);
}

int16_t Session::logEvent(const QEL_CString& text, uint32_t logType, int32_t minimumLevel, int32_t severityCode,
                          const QEL_CString& prefix)
{
    return implOf(*this)->logEvent(text, logType, minimumLevel, severityCode, prefix);
}

int16_t Session::logEvent(const QEL_CString& text, uint32_t logType)
{
    return implOf(*this)->logEvent(text, logType);
}

// The destructors are virtual so that an owner holding just the interface pointer destroys the
// real object, which matters for send operations, as their destruction closes the object on the
// server.
Session::Transaction::~Transaction() = default;
Session::Send_Operation::~Send_Operation() = default;
Session::GetData::~GetData() = default;
Session::Get_Operation::~Get_Operation() = default;

}  // namespace QEL_Brevik
