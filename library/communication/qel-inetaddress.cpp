/*
 * Turns a host name with a port or service name into the resolver's list of stream addresses. Both
 * constructors run initHints and then resolve; the order matters, because resolve passes on the
 * hints that initHints has filled in. An error in either step leaves the constructor as an
 * exception, so an object that exists has been resolved. toIpAddress stands apart: it uses no
 * object and reports no failure.
 */
#include "library/communication/qel-inetaddress.h"

#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

constexpr uint32_t kResultMask = 0x5000;
constexpr uint32_t kEntryMask = 0xA000;

// The resolver's codes are not system error numbers: the message names the
// resolver's own text for them.
[[noreturn]] void raiseResolutionError(int32_t code, int32_t line)
{
    QEL_ErrnoException exception(code, __FILE__, line);
    const std::string text = QEL_PlatformSocket::resolutionErrorText(code);
    exception.setText(QEL_MsgString(9208, "VQM9208E", code, text.c_str(), QEL_sourceName(__FILE__), line));
    throw exception;
}

}  // namespace

QEL_InetAddress::QEL_InetAddress(int32_t mode, int32_t ipVersion, uint16_t port, const QEL_CString& hostName)
    : mPort(port),
      mHostName(hostName),
      mProtocol(QEL_PlatformSocket::PROTOCOL_TCP),
      mSocketType(QEL_PlatformSocket::TYPE_STREAM),
      mFamily(QEL_PlatformSocket::FAMILY_UNSPECIFIED)
{
    QEL_TRACE(COMM_MAX,
              "QEL_InetAddress(" << mode << ", " << ipVersion << ", " << port << ", " << hostName.data() << ")");
    // During construction a virtual call reaches this class's own version, so an override in a
    // subclass takes no part here.
    initHints(mode, ipVersion);
    resolve();
}

QEL_InetAddress::QEL_InetAddress(int32_t mode, int32_t ipVersion, const QEL_CString& serviceName,
                                 const QEL_CString& hostName)
    : mServiceName(serviceName),
      mPort(0),
      mHostName(hostName),
      mProtocol(QEL_PlatformSocket::PROTOCOL_TCP),
      mSocketType(QEL_PlatformSocket::TYPE_STREAM),
      mFamily(QEL_PlatformSocket::FAMILY_UNSPECIFIED)
{
    QEL_TRACE(COMM_MAX, "QEL_InetAddress(" << mode << ", " << ipVersion << ", " << serviceName.data() << ", "
                                           << hostName.data() << ")");
    initHints(mode, ipVersion);
    resolve();
}

QEL_InetAddress::~QEL_InetAddress()
{
    // The entries were copied out of the resolver's chain, which went at once.
    QEL_TRACE(SYSCALL_MIN, "freeaddrinfo( " << mEntries.size() << " entries )");
}

void QEL_InetAddress::initHints(int32_t mode, int32_t ipVersion)
{
    // 0 matches neither branch and keeps the unspecified family set by the constructor, which
    // admits IPv4 and IPv6 alike. A value such as 5 raises before the hints are touched.
    if (ipVersion == 4) {
        mFamily = QEL_PlatformSocket::FAMILY_INET;
    } else if (ipVersion == 6) {
        mFamily = QEL_PlatformSocket::FAMILY_INET6;
    } else if (ipVersion != 0) {
        throw QEL_IllegalParameterException(QEL_CString("IP Version"), QEL_System::toString(ipVersion), __FILE__,
                                            __LINE__);
    }
    // Starts from fresh hints, so a flag from an earlier call does not stay set when neither
    // branch below applies.
    mHints = QEL_PlatformSocket::Hints();
    mHints.protocol = mProtocol;
    mHints.family = mFamily;
    mHints.socketType = mSocketType;
    if (mode == PASSIVE) {
        mHints.flags = QEL_PlatformSocket::FLAG_PASSIVE;
    } else if (!mHostName.isEmpty()) {
        // Asked for only with a host: getaddrinfo has no name to make canonical without one and
        // rejects the flag.
        mHints.flags = QEL_PlatformSocket::FLAG_CANONICAL_NAME;
    }
}

void QEL_InetAddress::resolve()
{
    // A port wins over the service name: 443 is passed on as the text "443". Port 0 means that no
    // port was given, so the service name is used, which may itself be empty.
    const QEL_CString portService = mPort != 0 ? QEL_System::toString(mPort) : mServiceName;
    if (traceEnabled(COMM_MAX)) {
        QEL_MutexLock lock(&traceLock);
        traceLine(COMM_MAX, __FILE__, __LINE__)
            << "mHints.ai_flags=" << mHints.flags << "\nmHints.ai_family=" << mHints.family
            << "\nmHints.ai_socktype=" << mHints.socketType << "\nmHints.ai_protocol=" << mHints.protocol
            << "\nportService.data()=" << portService.data() << "\ngetHostName().data()=" << mHostName.data()
            << std::endl;
    }
    // An absent host or service is passed as a null pointer, the way getaddrinfo expects it, and
    // not as an empty string. With both absent the call is still made, and its result code
    // decides.
    const char* pHost = mHostName.isEmpty() ? nullptr : mHostName.data();
    const char* pService = portService.isEmpty() ? nullptr : portService.data();
    if (pHost == nullptr && pService == nullptr) {
        QEL_TRACE(COMM_MAX, "getaddrinfo( no_info, no_info, ...)");
    } else if (pHost == nullptr) {
        QEL_TRACE(COMM_MAX, "getaddrinfo( no_info, " << pService << ", ...)");
    }
    std::string canonicalName;
    const int32_t result = QEL_PlatformSocket::resolve(pHost, pService, mHints, mEntries, canonicalName);
    QEL_TRACE(kResultMask, "Result from getaddrinfo: " << result);
    if (result != 0) {
        raiseResolutionError(result, __LINE__);
    }
    mCanonicalName = QEL_CString(canonicalName.data(), canonicalName.size());
    for (const QEL_PlatformSocket::AddressEntry& entry : mEntries) {
        QEL_TRACE(kEntryMask, "entry ai_flags=" << entry.flags << " ai_family=" << entry.family
                                                << " ai_socktype=" << entry.socketType
                                                << " ai_protocol=" << entry.protocol << " ai_addrlen=" << entry.length);
    }
}

QEL_CString QEL_InetAddress::toIpAddress(const QEL_CString& name)
{
    int32_t family = 0;
    std::string dotted;
    const int32_t result = QEL_PlatformSocket::firstIpv4Address(name.data(), &family, dotted);
    if (result != 0) {
        QEL_TRACE(APPLICATION_MIN, "Failed to get IP address. Error " << result);
        return name;
    }
    if (family != QEL_PlatformSocket::FAMILY_INET) {
        QEL_TRACE(APPLICATION_MIN,
                  "Address is not of family AF_INET (Actual family: " << family << "). Skipping translation.");
        return name;
    }
    return dotted.empty() ? name : QEL_CString(dotted.data(), dotted.size());
}
