// The kernel socket-table reader: fixture lines of both tables, the states
// kept, and lines that are not entries.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/korvane-sockettable.h"

namespace {

using korvane::platform::SocketTableEntry;

// The bytes of an IPv4 address as the host holds the kernel's word.
std::string word(unsigned a, unsigned b, unsigned c, unsigned d)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

const std::string kLoopback = word(127, 0, 0, 1);
const std::string kIpv6Loopback = word(0, 0, 0, 0) + word(0, 0, 0, 0) + word(0, 0, 0, 0) + word(0, 0, 0, 1);

struct LineCase {
    const char* name;
    std::string line;
    int32_t family;
    bool parses;
    int32_t state;
    uint32_t uid;
    uint16_t localPort;
    uint16_t remotePort;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketTableLine : public testing::TestWithParam<LineCase> {};

TEST_P(SocketTableLine, ReadsTheFields)
{
    const LineCase& c = GetParam();
    SocketTableEntry entry;
    ASSERT_EQ(korvane::platform::parseSocketTableLine(c.line, c.family, entry), c.parses);
    if (!c.parses) {
        return;
    }
    EXPECT_EQ(entry.family, c.family);
    EXPECT_EQ(entry.state, c.state);
    EXPECT_EQ(entry.uid, c.uid);
    EXPECT_EQ(entry.localPort, c.localPort);
    EXPECT_EQ(entry.remotePort, c.remotePort);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SocketTableLine,
    testing::Values(
        LineCase{"Ipv4Established",
                 "   3: " + kLoopback + ":DF4D " + kLoopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000  1000        0 123456 1 0000000000000000 20",
                 4, true, 1, 1000, 0xDF4D, 0x1F90},
        LineCase{"Ipv4Listen",
                 "   0: " + word(0, 0, 0, 0) + ":1F90 " + word(0, 0, 0, 0) +
                     ":0000 0A 00000000:00000000 00:00000000 00000000     0        0 23456 1",
                 4, true, 10, 0, 0x1F90, 0},
        LineCase{"Ipv4TimeWait",
                 "  12: " + kLoopback + ":C350 " + kLoopback +
                     ":1F90 06 00000000:00000000 03:00000A2B 00000000     0        0 0 3",
                 4, true, 6, 0, 0xC350, 0x1F90},
        LineCase{"Ipv4AnotherUser",
                 "   7: " + kLoopback + ":A000 " + kLoopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000 54321        0 77 1",
                 4, true, 1, 54321, 0xA000, 0x1F90},
        LineCase{"Ipv6Established",
                 "   1: " + kIpv6Loopback + ":B00B " + kIpv6Loopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000  1001        0 999 1",
                 6, true, 1, 1001, 0xB00B, 0x1F90},
        LineCase{"Heading",
                 "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
                 4, false, 0, 0, 0, 0},
        LineCase{"Ipv6LineReadAsIpv4",
                 "   1: " + kIpv6Loopback + ":B00B " + kIpv6Loopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000  1001        0 999 1",
                 4, false, 0, 0, 0, 0},
        LineCase{"CutLine", "   3: " + kLoopback + ":DF4D " + kLoopback + ":1F90 01", 4, false, 0, 0, 0, 0},
        LineCase{"BadHexDigit",
                 "   3: 0100007G:DF4D " + kLoopback + ":1F90 01 00000000:00000000 00:00000000 00000000  1000 0 1",
                 4, false, 0, 0, 0, 0},
        LineCase{"UidTooLarge",
                 "   3: " + kLoopback + ":DF4D " + kLoopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000 4294967296 0 1",
                 4, false, 0, 0, 0, 0},
        LineCase{"Empty", "", 4, false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(SocketTable, AddressesAreInNetworkOrder)
{
    SocketTableEntry entry;
    ASSERT_TRUE(korvane::platform::parseSocketTableLine(
        "   3: " + kLoopback + ":DF4D " + word(10, 1, 2, 3) +
            ":1F90 01 00000000:00000000 00:00000000 00000000  1000 0 1",
        4, entry));
    const unsigned char local[4] = {127, 0, 0, 1};
    const unsigned char remote[4] = {10, 1, 2, 3};
    EXPECT_EQ(std::memcmp(entry.localAddress, local, 4), 0);
    EXPECT_EQ(std::memcmp(entry.remoteAddress, remote, 4), 0);
    ASSERT_TRUE(korvane::platform::parseSocketTableLine(
        "   1: " + kIpv6Loopback + ":B00B " + kIpv6Loopback + ":1F90 01 00000000:00000000 00:00000000 0 5 0 1", 6,
        entry));
    unsigned char loopback6[16] = {};
    loopback6[15] = 1;
    EXPECT_EQ(std::memcmp(entry.localAddress, loopback6, 16), 0);
}

TEST(SocketTable, KeepsListenAndEstablishedOnly)
{
    const std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: " + kLoopback + ":1F90 " + word(0, 0, 0, 0) + ":0000 0A 00000000:00000000 00:00000000 0 7 0 1\n"
        "   1: " + kLoopback + ":C350 " + kLoopback + ":1F90 06 00000000:00000000 03:00000A2B 0 0 0 0\n"
        "   2: " + kLoopback + ":C351 " + kLoopback + ":1F90 01 00000000:00000000 00:00000000 0 8 0 1\n"
        "   3: " + kLoopback + ":C352 " + kLoopback + ":1F90 08 00000000:00000000 00:00000000 0 9 0 1";
    const std::vector<SocketTableEntry> kept = korvane::platform::parseSocketTable(text, 4, true);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].uid, 7u);
    EXPECT_EQ(kept[1].uid, 8u);
    EXPECT_EQ(korvane::platform::parseSocketTable(text, 4, false).size(), 4u);
}

TEST(SocketTable, TheSystemTableParses)
{
    std::vector<SocketTableEntry> entries;
    EXPECT_EQ(korvane::platform::readSocketTable(4, entries), 0);
    EXPECT_EQ(korvane::platform::readSocketTable(6, entries), 0);
    EXPECT_NE(korvane::platform::readSocketTable(5, entries), 0);
}

}  // namespace
