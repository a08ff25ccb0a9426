#pragma once

// Loopback helpers of the daemon tests: free ports, whether IPv6 loopback
// exists, a client connection with a communicator, and a registry root of
// the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/thread/qel-threadservicepolicy.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-servicehost.h"
#include "platform/qel-platformsocket.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace daemontest {

// A listening loopback socket held open, so its port is in use.
class HeldPort {
public:
    HeldPort(int32_t family, uint16_t port)
    {
        mError = QEL_PlatformSocket::listenLoopback(family, port, &mHandle, &mPort);
    }
    ~HeldPort()
    {
        if (mHandle != QEL_PlatformSocket::INVALID_HANDLE) {
            QEL_PlatformSocket::close(mHandle);
        }
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool ok() const { return mError == 0; }
    uint16_t port() const { return mPort; }
    QEL_PlatformSocket::Handle handle() const { return mHandle; }

private:
    int32_t mError = 0;
    QEL_PlatformSocket::Handle mHandle = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t mPort = 0;
};

inline bool haveIpv6Loopback()
{
    HeldPort probe(QEL_PlatformSocket::FAMILY_INET6, 0);
    return probe.ok();
}

// A port that was free a moment ago on both loopback addresses. It is drawn
// below the kernel's ephemeral range (which starts at 32768 by default): a
// port the kernel hands out for bind(0) is also what it hands to the next
// outgoing connection of any test running beside this one, which could take
// it before the test binds it again.
inline uint16_t freePort()
{
    static std::atomic<uint32_t> counter{0};
    const uint32_t seed = korvane::platform::ownProcessId() * 7919u;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(20000u + (seed + counter.fetch_add(1) * 104729u) % 12000u);
        {
            HeldPort v4(QEL_PlatformSocket::FAMILY_INET, port);
            if (!v4.ok()) {
                continue;
            }
        }
        if (!haveIpv6Loopback()) {
            return port;
        }
        HeldPort v6(QEL_PlatformSocket::FAMILY_INET6, port);
        if (v6.ok()) {
            return port;
        }
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

inline QEL_CountedPointer<QEL_Portal> connectTo(uint16_t port, const char* host = "127.0.0.1")
{
    QEL_ClientSocketFactory factory;
    return factory.mConnect(port, QEL_CString(host), 30000);
}

// A started client communicator over a new connection.
inline std::shared_ptr<QEL_PortalCommunicator> clientOf(uint16_t port)
{
    auto pcClient = std::make_shared<QEL_PortalCommunicator>(connectTo(port));
    pcClient->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    return pcClient;
}

inline void endClient(const std::shared_ptr<QEL_PortalCommunicator>& pcClient)
{
    pcClient->shutdown();
    pcClient->join();
}

// KORVANE_REGISTRY_DIR points into a scratch directory while it lives.
class RegistryRoot {
public:
    RegistryRoot() { korvane::platform::setVariable("KORVANE_REGISTRY_DIR", mDirectory.file("registry").c_str()); }
    ~RegistryRoot() { korvane::platform::unsetVariable("KORVANE_REGISTRY_DIR"); }
    RegistryRoot(const RegistryRoot&) = delete;
    RegistryRoot& operator=(const RegistryRoot&) = delete;

private:
    acceptortest::ScratchDirectory mDirectory;
};

}  // namespace daemontest
