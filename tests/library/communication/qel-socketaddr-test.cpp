/*
 * Checks how hosts and ports become socket addresses and what those addresses answer. Most tests
 * let QEL_InetAddress resolve a numeric host, take the first entry and build a QEL_InetSocketAddr
 * either from the whole entry or from its raw bytes. Two tables cover which addresses count as
 * loopback and which port numbers given as text are accepted. The other tests pass addresses that
 * are too long or of another family and expect the constructor or the accessor to refuse them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-overflowexception.h"
#include "library/communication/qel-inetaddress.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-socketaddr.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Returns a copy, because the list the entry comes from belongs to the local address object and
// ends with it.
QEL_PlatformSocket::AddressEntry entryFor(const char* host, uint16_t port)
{
    QEL_InetAddress address(QEL_InetAddress::CLIENT, 0, port, QEL_CString(host));
    EXPECT_FALSE(address.getEntries().empty());
    return address.getEntries().front();
}

TEST_F(CommunicationTest, AnAddressKeepsItsEntrysFields)
{
    const QEL_PlatformSocket::AddressEntry entry = entryFor("127.0.0.1", 4711);
    // The two names are labels kept beside the entry and are not resolved here: family, type,
    // protocol and port come from the entry, while getHostName gives back the first label.
    const QEL_InetSocketAddr address(QEL_CString("host"), QEL_CString("svc"), entry);
    EXPECT_EQ(address.getAddressFamily(), QEL_PlatformSocket::FAMILY_INET);
    EXPECT_EQ(address.getSocketType(), QEL_PlatformSocket::TYPE_STREAM);
    EXPECT_EQ(address.getProtocol(), QEL_PlatformSocket::PROTOCOL_TCP);
    EXPECT_EQ(address.getLength(), entry.length);
    // The address stores the port in network byte order and getPort turns it back. Without that
    // step 4711, hexadecimal 1267, would read as 26386, hexadecimal 6712, on a little-endian host.
    EXPECT_EQ(address.getPort(), 4711);
    EXPECT_EQ(str(address.getHostName()), "host");
    const QEL_InetSocketAddr copy(address);
    EXPECT_EQ(copy.getPort(), 4711);
    // Compares the full storage and not just the used length, so getAddress has to point to
    // MAX_LENGTH bytes in both objects and a copy has to take the unused tail along.
    EXPECT_EQ(std::memcmp(copy.getAddress(), address.getAddress(), QEL_SocketAddr::MAX_LENGTH), 0);
}

TEST_F(CommunicationTest, AnIpv6AddressGivesItsPortAndHost)
{
    // 65535 is the highest port and has all 16 bits set, so a sign taken from the top bit on the
    // way would show.
    const QEL_InetSocketAddr address(QEL_CString(), QEL_CString(), entryFor("::1", 65535));
    EXPECT_EQ(address.getAddressFamily(), QEL_PlatformSocket::FAMILY_INET6);
    EXPECT_EQ(address.getPort(), 65535);
    EXPECT_FALSE(address.getHost().isEmpty());
}

TEST_F(CommunicationTest, RawBytesGiveTheFamilyOfTheirFirstWord)
{
    const QEL_PlatformSocket::AddressEntry entry = entryFor("127.0.0.1", 80);
    // Raw bytes hold a family and a port but no socket type, protocol or name; the object then
    // reports a stream type, protocol 0 and an empty host name.
    const QEL_InetSocketAddr address(entry.address, entry.length);
    EXPECT_EQ(address.getAddressFamily(), QEL_PlatformSocket::FAMILY_INET);
    EXPECT_EQ(address.getSocketType(), QEL_PlatformSocket::TYPE_STREAM);
    EXPECT_EQ(address.getProtocol(), 0);
    EXPECT_EQ(address.getPort(), 80);
    EXPECT_TRUE(address.getHostName().isEmpty());

    unsigned char other[16] = {};
    const uint16_t family = 1;  // a local-socket family
    // The family goes into the first two bytes in host byte order, which is where the constructors
    // look for it; the other bytes stay zero.
    std::memcpy(other, &family, sizeof family);
    try {
        QEL_InetSocketAddr refused(other, sizeof other);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& exception) {
        EXPECT_NE(messageOf(exception).find("AF_INET / AF_INET6"), std::string::npos);
    }
    // The base class takes the very bytes that the internet class refused, so the check of the
    // family belongs to the derived constructor.
    const QEL_SocketAddr plain(other, sizeof other);
    EXPECT_EQ(plain.getAddressFamily(), 1);
}

struct LoopbackCase {
    const char* name;
    const char* host;
    bool loopback;
};

void PrintTo(const LoopbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoopbackAddress : public CommunicationTest, public ::testing::WithParamInterface<LoopbackCase> {};

// A client decides by the address it reached whether the listener is a
// program of this host, whatever name the profile gave for it.
TEST_P(LoopbackAddress, IsTheLoopbackInterfaceOfEitherFamily)
{
    const LoopbackCase& c = GetParam();
    const QEL_PlatformSocket::AddressEntry entry = entryFor(c.host, 5000);
    // Built from the bytes alone, so isLoopback has no host name to go by and must decide from the
    // address. The port has no part in it.
    EXPECT_EQ(QEL_InetSocketAddr(entry.address, entry.length).isLoopback(), c.loopback);
}

// For IPv4 the first byte decides: the whole net that begins with 127 is loopback, and 128 is the
// first value above it. For IPv6 it is the single address ending in 1, or a mapped IPv4 address,
// which is judged by the IPv4 part inside it; the unspecified address is not loopback.
INSTANTIATE_TEST_SUITE_P(Table, LoopbackAddress,
                         ::testing::Values(LoopbackCase{"Ipv4", "127.0.0.1", true},
                                           LoopbackCase{"OtherIpv4OfTheLoopbackNet", "127.0.0.2", true},
                                           LoopbackCase{"Ipv6", "::1", true},
                                           LoopbackCase{"Ipv4MappedIntoIpv6", "::ffff:127.0.0.1", true},
                                           LoopbackCase{"Ipv4OfAnotherNet", "192.0.2.7", false},
                                           LoopbackCase{"Ipv4NextToTheLoopbackNet", "128.0.0.1", false},
                                           LoopbackCase{"MappedIpv4OfAnotherNet", "::ffff:10.0.0.1", false},
                                           LoopbackCase{"Ipv6OfAnotherNet", "2001:db8::1", false},
                                           LoopbackCase{"Ipv6Unspecified", "::", false}),
                         [](const ::testing::TestParamInfo<LoopbackCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, AnAddressLongerThan128BytesOverflows)
{
    // One byte more than an address may have; the last check below shows that 128 itself is still
    // taken.
    unsigned char bytes[129] = {};
    EXPECT_THROW(QEL_SocketAddr(bytes, 129), QEL_OverflowException);
    QEL_PlatformSocket::AddressEntry entry;
    entry.length = 129;
    // The object needs a name here: the type followed by (entry) alone would declare a new
    // variable called entry and not call this constructor.
    EXPECT_THROW(QEL_SocketAddr address(entry), QEL_OverflowException);
    EXPECT_NO_THROW(QEL_SocketAddr(bytes, 128));
}

TEST_F(CommunicationTest, PortAndHostNeedAnInternetFamily)
{
    unsigned char bytes[16] = {};
    QEL_SocketAddr plain(bytes, sizeof bytes);
    // Only an internet address can be asked; build one whose family is not.
    class Other : public QEL_InetSocketAddr {
    public:
        // The constructor from an entry takes the family as it is given, while the one from raw
        // bytes refuses a foreign one, so the test has to come this way.
        explicit Other(const QEL_PlatformSocket::AddressEntry& entry)
            : QEL_InetSocketAddr(QEL_CString(), QEL_CString(), entry)
        {}
    };
    QEL_PlatformSocket::AddressEntry entry;
    entry.family = 1;
    entry.length = 16;
    const Other other(entry);
    // Port and host lie at places that depend on the family, so the accessors raise an exception
    // and do not read bytes of an unknown layout.
    EXPECT_THROW(other.getPort(), QEL_IllegalAccessException);
    EXPECT_THROW(other.getHost(), QEL_IllegalAccessException);
}

struct ServiceCase {
    const char* name;
    const char* service;
    bool resolves;
    // Not looked at when the service is to be refused.
    uint16_t port;
};

void PrintTo(const ServiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumericService : public CommunicationTest, public ::testing::WithParamInterface<ServiceCase> {};

// A port number beyond the port range is refused rather than taken modulo
// 65536, which would connect to a port nobody named.
TEST_P(NumericService, GivesItsPortOrIsRefused)
{
    const ServiceCase& c = GetParam();
    if (!c.resolves) {
        // The name is resolved in the constructor, so a refused service raises its exception there
        // and leaves no object behind.
        EXPECT_THROW(QEL_InetAddress(QEL_InetAddress::CLIENT, 4, QEL_CString(c.service), QEL_CString("127.0.0.1")),
                     QEL_ErrnoException);
        return;
    }
    const QEL_InetAddress address(QEL_InetAddress::CLIENT, 4, QEL_CString(c.service), QEL_CString("127.0.0.1"));
    ASSERT_FALSE(address.getEntries().empty());
    const QEL_PlatformSocket::AddressEntry& entry = address.getEntries().front();
    EXPECT_EQ(QEL_InetSocketAddr(entry.address, entry.length).getPort(), c.port);
}

// Modulo 65536 the refused numbers would turn into usable ports: 99999 into 34463 and 123456 into
// 57920. The last one is 2^64 + 1 and would wrap to 1 even in 64 bits. The ten characters of
// LeadingZeros show that the value decides and not the number of digits.
INSTANTIATE_TEST_SUITE_P(Table, NumericService,
                         ::testing::Values(ServiceCase{"Lowest", "1", true, 1},
                                           ServiceCase{"Highest", "65535", true, 65535},
                                           ServiceCase{"LeadingZeros", "0000057323", true, 57323},
                                           ServiceCase{"OneAboveTheRange", "65536", false, 0},
                                           ServiceCase{"FiveDigitsAboveTheRange", "99999", false, 0},
                                           ServiceCase{"SixDigits", "123456", false, 0},
                                           ServiceCase{"TwentyDigits", "18446744073709551617", false, 0}),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

}  // namespace
