// The kernel socket-table reader: fixture lines of both tables, the states
// kept, and lines that are not entries.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/korvane-sockettable.h"
#include "platform/korvane-toolrunner.h"
#include "platform/qel-platformsocket.h"

namespace {

using korvane::platform::SocketTableEntry;

// The first LISTEN entry of the port in the table, or null.
const SocketTableEntry* findListener(uint16_t port, const std::vector<SocketTableEntry>& table)
{
    // The result points into the caller's vector, so it holds only while that vector lives
    // unchanged.
    for (const SocketTableEntry& entry : table) {
        if (entry.state == korvane::platform::TCP_STATE_LISTEN && entry.localPort == port) {
            return &entry;
        }
    }
    return nullptr;
}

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
// An IPv6 address is printed as four such words, each turned by itself. On a little-endian host
// the last group of ::1 therefore reads 01000000, not 00000001.
const std::string kIpv6Loopback = word(0, 0, 0, 0) + word(0, 0, 0, 0) + word(0, 0, 0, 0) + word(0, 0, 0, 1);

// The values after parses matter just for lines that parse; the rejected ones carry zeros that are
// never compared.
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
    // Fatal in both directions: a line wrongly accepted fails as well as one wrongly refused, and
    // the fields are not compared after either.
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

// Ports and state are hexadecimal in the table and the user is decimal: 1F90 is port 8080, 0A is
// state 10, and 1000 is user 1000. The rejected lines include an IPv6 address of 32 digits where
// IPv4 has 8, a line that ends before its user, a G among the hex digits, and user 4294967296, one
// more than 32 bits can hold.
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
                 "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", 4,
                 false, 0, 0, 0, 0},
        LineCase{"Ipv6LineReadAsIpv4",
                 "   1: " + kIpv6Loopback + ":B00B " + kIpv6Loopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000  1001        0 999 1",
                 4, false, 0, 0, 0, 0},
        LineCase{"CutLine", "   3: " + kLoopback + ":DF4D " + kLoopback + ":1F90 01", 4, false, 0, 0, 0, 0},
        LineCase{"BadHexDigit",
                 "   3: 0100007G:DF4D " + kLoopback + ":1F90 01 00000000:00000000 00:00000000 00000000  1000 0 1", 4,
                 false, 0, 0, 0, 0},
        LineCase{"UidTooLarge",
                 "   3: " + kLoopback + ":DF4D " + kLoopback +
                     ":1F90 01 00000000:00000000 00:00000000 00000000 4294967296 0 1",
                 4, false, 0, 0, 0, 0},
        LineCase{"Empty", "", 4, false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(SocketTable, AddressesAreInNetworkOrder)
{
    SocketTableEntry entry;
    ASSERT_TRUE(korvane::platform::parseSocketTableLine("   3: " + kLoopback + ":DF4D " + word(10, 1, 2, 3) +
                                                            ":1F90 01 00000000:00000000 00:00000000 00000000  1000 0 1",
                                                        4, entry));
    const unsigned char local[4] = {127, 0, 0, 1};
    const unsigned char remote[4] = {10, 1, 2, 3};
    EXPECT_EQ(std::memcmp(entry.localAddress, local, 4), 0);
    EXPECT_EQ(std::memcmp(entry.remoteAddress, remote, 4), 0);
    // The entry still holds the IPv4 addresses of the first parse, so the comparison of 16 bytes
    // also proves that the parse overwrites them.
    ASSERT_TRUE(korvane::platform::parseSocketTableLine(
        "   1: " + kIpv6Loopback + ":B00B " + kIpv6Loopback + ":1F90 01 00000000:00000000 00:00000000 0 5 0 1", 6,
        entry));
    unsigned char loopback6[16] = {};
    loopback6[15] = 1;
    EXPECT_EQ(std::memcmp(entry.localAddress, loopback6, 16), 0);
}

TEST(SocketTable, KeepsListenAndEstablishedOnly)
{
    // Four entries after the heading, in states 0A, 06, 01 and 08, told apart by their users 7, 0,
    // 8 and 9. The last line has no line end and must still count.
    const std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: " +
        kLoopback + ":1F90 " + word(0, 0, 0, 0) +
        ":0000 0A 00000000:00000000 00:00000000 0 7 0 1\n"
        "   1: " +
        kLoopback + ":C350 " + kLoopback +
        ":1F90 06 00000000:00000000 03:00000A2B 0 0 0 0\n"
        "   2: " +
        kLoopback + ":C351 " + kLoopback +
        ":1F90 01 00000000:00000000 00:00000000 0 8 0 1\n"
        "   3: " +
        kLoopback + ":C352 " + kLoopback + ":1F90 08 00000000:00000000 00:00000000 0 9 0 1";
    // With true, the listener and the established connection stay, in the order of the text. With
    // false, below, all four entries come back and the heading is still dropped.
    const std::vector<SocketTableEntry> kept = korvane::platform::parseSocketTable(text, 4, true);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].uid, 7u);
    EXPECT_EQ(kept[1].uid, 8u);
    EXPECT_EQ(korvane::platform::parseSocketTable(text, 4, false).size(), 4u);
}

// The head of a table as it arrives in pieces of any size: LISTEN entries
// are kept up to the first line of another state, and nothing after it is
// taken, not even a later listener.
struct ListenerCase {
    const char* name;
    size_t pieceSize;  // 0: the whole text at once
    std::vector<uint32_t> uids;
    // Whether a line of another state was reached, which tells the caller that it can stop
    // reading.
    bool beyond;
};

void PrintTo(const ListenerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketTableListeners : public testing::TestWithParam<ListenerCase> {};

const std::string kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The port is given as the table's own hex digits, so "1F90" makes a listener on 8080. The user
// serves as the mark by which the tests recognise the entry.
std::string listenLine(int slot, const char* port, int uid)
{
    return "   " + std::to_string(slot) + ": " + kLoopback + ":" + port + " " + word(0, 0, 0, 0) +
           ":0000 0A 00000000:00000000 00:00000000 0 " + std::to_string(uid) + " 0 1\n";
}

// Users 7 and 8 listen, 9 is a connection, and 10 is a listener behind it. The 10 must never turn
// up in the result; if it did, the reader would have gone on past the connection.
const std::string kHeadThenConnections = kHeading + listenLine(0, "1F90", 7) + listenLine(1, "1F91", 8) +
                                         "   2: " + kLoopback + ":C351 " + kLoopback +
                                         ":1F90 01 00000000:00000000 00:00000000 0 9 0 1\n" + listenLine(3, "1F92", 10);

TEST_P(SocketTableListeners, StopsAtTheFirstOtherState)
{
    const ListenerCase& c = GetParam();
    // Carries text from one call to the next: the loop appends a piece, takeListenerLines takes
    // the finished lines, and an unfinished one waits here for its remainder.
    std::string pending;
    std::vector<SocketTableEntry> entries;
    bool beyond = false;
    // A piece size of 0 has to be replaced, as the loop would otherwise never advance.
    const size_t step = c.pieceSize == 0 ? kHeadThenConnections.size() : c.pieceSize;
    for (size_t at = 0; at < kHeadThenConnections.size() && !beyond; at += step) {
        // The last piece may be shorter than the step; substr stops at the end of the text.
        pending.append(kHeadThenConnections.substr(at, step));
        beyond = korvane::platform::takeListenerLines(pending, 4, entries);
    }
    EXPECT_EQ(beyond, c.beyond);
    std::vector<uint32_t> uids;
    for (const SocketTableEntry& entry : entries) {
        EXPECT_EQ(entry.state, korvane::platform::TCP_STATE_LISTEN);
        uids.push_back(entry.uid);
    }
    EXPECT_EQ(uids, c.uids);
}

INSTANTIATE_TEST_SUITE_P(Pieces, SocketTableListeners,
                         testing::Values(ListenerCase{"WholeText", 0, {7, 8}, true},
                                         ListenerCase{"OneByteAtATime", 1, {7, 8}, true},
                                         ListenerCase{"PiecesAcrossLines", 97, {7, 8}, true}),
                         [](const testing::TestParamInfo<ListenerCase>& info) { return std::string(info.param.name); });

TEST(SocketTable, AHeadOfListenersOnlyIsKeptWhole)
{
    // A table that ends among its listeners: the cut last line waits for
    // its line end.
    std::string pending = kHeading + listenLine(0, "1F90", 7) + listenLine(1, "1F91", 8);
    // Takes off the line end, so the second listener's line has its full text but does not yet
    // count as finished.
    pending.pop_back();
    std::vector<SocketTableEntry> entries;
    // False, because neither the heading nor a line still waiting counts as an entry of another
    // state.
    EXPECT_FALSE(korvane::platform::takeListenerLines(pending, 4, entries));
    ASSERT_EQ(entries.size(), 1u);
    pending.push_back('\n');
    EXPECT_FALSE(korvane::platform::takeListenerLines(pending, 4, entries));
    // Two and not three: the new entry is added to those already there, and the first listener's
    // line was used up by the earlier call.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].uid, 8u);
    EXPECT_TRUE(pending.empty());
}

TEST(SocketTable, FindsTheOwnListenerAtTheHeadOfTheSystemTable)
{
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    std::vector<SocketTableEntry> listeners;
    EXPECT_EQ(korvane::platform::readSocketListeners(4, listeners), 0);
    const SocketTableEntry* pHead = findListener(port, listeners);
    std::vector<SocketTableEntry> ipv4;
    std::vector<SocketTableEntry> ipv6;
    int ipv6Error = -1;
    EXPECT_EQ(korvane::platform::readListenerTables(port, korvane::platform::ReachedAddress(), ipv4, ipv6, ipv6Error),
              0);
    const SocketTableEntry* pFound = findListener(port, ipv4);
    // Closed before the fatal assertions, so that a failure does not leave the socket open. The
    // pointers refer to the vectors and not to the socket, so they remain usable.
    QEL_PlatformSocket::close(listener);
    ASSERT_NE(pHead, nullptr);
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(pHead->uid, pFound->uid);
    EXPECT_EQ(ipv6Error, 0);
    EXPECT_TRUE(ipv6.empty());
    // Kept for last because it passes the vector that pHead points into, and the pointer must not
    // be used after the call may have changed it.
    EXPECT_NE(korvane::platform::readSocketListeners(5, listeners), 0);
}

TEST(SocketTable, FindsAnEntryOfTheSystemTableAndNothingOnceItIsGone)
{
    QEL_PlatformSocket::Handle listener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t port = 0;
    ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &listener, &port), 0);
    // Matches on the port alone, in any state. The state is checked afterwards on the entry found.
    const auto onThePort = [&](const SocketTableEntry& entry) { return entry.localPort == port; };
    SocketTableEntry found;
    bool isFound = false;
    EXPECT_EQ(korvane::platform::findSocketTableEntry(4, onThePort, found, isFound), 0);
    QEL_PlatformSocket::close(listener);
    ASSERT_TRUE(isFound);
    EXPECT_EQ(found.state, korvane::platform::TCP_STATE_LISTEN);
    EXPECT_EQ(found.uid, korvane::platform::effectiveUserId());
    // No connection was ever made to this port, so closing the listener leaves no lingering entry
    // behind. The table is read without error, and isFound, still true from the first search, has
    // to be set back to false.
    EXPECT_EQ(korvane::platform::findSocketTableEntry(4, onThePort, found, isFound), 0);
    EXPECT_FALSE(isFound);
    EXPECT_NE(korvane::platform::findSocketTableEntry(5, onThePort, found, isFound), 0);
    EXPECT_FALSE(isFound);
}

TEST(SocketTable, TheSystemTableParses)
{
    std::vector<SocketTableEntry> entries;
    // Just the results are checked, because the entries depend on what else runs on the machine.
    EXPECT_EQ(korvane::platform::readSocketTable(4, entries), 0);
    EXPECT_EQ(korvane::platform::readSocketTable(6, entries), 0);
    EXPECT_NE(korvane::platform::readSocketTable(5, entries), 0);
}

}  // namespace
