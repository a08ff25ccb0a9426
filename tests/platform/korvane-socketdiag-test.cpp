// The kernel's socket diagnostics: answers built here as the kernel writes
// them, and the system's own answer about this test's sockets, which the
// socket-table readers take without reading the text table.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/korvane-socketdiag.h"
#include "platform/korvane-sockettable.h"
#include "platform/korvane-toolrunner.h"
#include "platform/qel-platformsocket.h"

namespace {

using korvane::platform::SocketDiagStep;
using korvane::platform::SocketTableEntry;

// The sequence number the reader is told its question had. Messages built with kSequence + 1
// belong to some other question and must be passed over.
constexpr uint32_t kSequence = 77;

// One message of an answer: header and body, padded as the kernel pads.
std::string message(uint16_t type, uint32_t sequence, const void* pBody, size_t bodySize, uint32_t declared = 0)
{
    nlmsghdr header{};
    // A nonzero declared length replaces the true one, so a case can build a header that lies
    // about its size. Left at 0, a body of 4 bytes gives 16 + 4 = 20.
    header.nlmsg_len = declared != 0 ? declared : static_cast<uint32_t>(NLMSG_LENGTH(bodySize));
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_MULTI;
    header.nlmsg_seq = sequence;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(static_cast<const char*>(pBody), bodySize);
    // Netlink starts each message on a multiple of four bytes, so the padding goes in after the
    // body but is not counted in nlmsg_len. Without it, messages joined with + could start where
    // the reader does not look for them.
    bytes.resize(NLMSG_ALIGN(bytes.size()), '\0');
    return bytes;
}

// Builds one socket record. The family is the kernel's AF_INET or AF_INET6, not the 4 or 6 the
// reader is asked with. A bodySize below the full struct cuts the record short; a larger one would
// read past the local body.
std::string record(uint8_t family, uint8_t state, const std::vector<unsigned char>& local, uint16_t localPort,
                   const std::vector<unsigned char>& remote, uint16_t remotePort, uint32_t uid,
                   uint32_t sequence = kSequence, size_t bodySize = sizeof(inet_diag_msg))
{
    inet_diag_msg body{};
    body.idiag_family = family;
    body.idiag_state = state;
    // The vector's size decides how much is copied: an IPv4 address fills 4 of the 16 bytes and
    // the rest stay zero from the initialiser. An address of more than 16 bytes would overrun the
    // field.
    std::memcpy(body.id.idiag_src, local.data(), local.size());
    std::memcpy(body.id.idiag_dst, remote.data(), remote.size());
    // Ports travel in network order, while the tests compare the entries' ports with host-order
    // numbers, so the reader has to convert them back.
    body.id.idiag_sport = htons(localPort);
    body.id.idiag_dport = htons(remotePort);
    body.idiag_uid = uid;
    body.idiag_inode = 4242;
    return message(SOCK_DIAG_BY_FAMILY, sequence, &body, bodySize);
}

// The message that ends an answer. With another sequence number it must not end the answer to this
// question.
std::string done(uint32_t sequence = kSequence)
{
    const int32_t zero = 0;
    return message(NLMSG_DONE, sequence, &zero, sizeof zero);
}

// Takes the code with the kernel's sign: a refusal is a negative errno, so -EPERM here is expected
// back from the reader as EPERM. A code of 0 is what netlink sends as an acknowledgement.
std::string failure(int32_t code)
{
    nlmsgerr body{};
    body.error = code;
    return message(NLMSG_ERROR, kSequence, &body, sizeof body);
}

const std::vector<unsigned char> kLoopback{127, 0, 0, 1};
const std::vector<unsigned char> kAny{0, 0, 0, 0};
// An address from the documentation range 2001:db8::/32, unlike the loopback in its first and last
// bytes, so that swapped local and remote addresses would show.
const std::vector<unsigned char> kDocumentation6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
const std::vector<unsigned char> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// One datagram and what the reader must make of it. The family is the number the reader is asked
// with, 4 or 6, and 5 stands for one it must refuse. The ports are expected even when the step is
// a failure, since records taken before the fault stay taken.
struct AnswerCase {
    const char* name;
    std::string datagram;
    int32_t family;
    SocketDiagStep step;
    int error;
    std::vector<uint16_t> localPorts;  // of the records taken, in order
    size_t stopAfter = 0;              // take accepts the n-th record (0: none)
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of
// dumping the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketDiagAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(SocketDiagAnswer, TakesTheRecordsOfTheQuestion)
{
    const AnswerCase& c = GetParam();
    std::vector<uint16_t> ports;
    // Starts at a value no case expects, so the cases that expect 0 also prove that the reader
    // writes the error on success.
    int error = -1;
    const SocketDiagStep step = korvane::platform::readSocketDiagAnswer(
        c.datagram.data(), c.datagram.size(), kSequence, c.family,
        [&](const SocketTableEntry& entry) {
            EXPECT_EQ(entry.family, c.family);
            ports.push_back(entry.localPort);
            // The size is already at least 1 here, so a stopAfter of 0 never matches and the
            // reader goes on. With 2, the second record returns true, and the third must not
            // arrive.
            return ports.size() == c.stopAfter;
        },
        error);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ports, c.localPorts);
}

// State 10 is a listener and 1 an established connection. The malformed cases each break one
// length rule: 4096 declared in a datagram of 20 bytes, 8 declared where the header alone takes
// 16, a body 4 bytes short of the struct, and 3 stray bytes after a good record. An empty datagram
// is no fault but a request for more, and an acknowledgement is a protocol error because the
// question asked for records.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, SocketDiagAnswer,
    testing::Values(
        AnswerCase{"ListenerAndEnd", record(AF_INET, 10, kAny, 8080, kAny, 0, 0) + done(), 4, SocketDiagStep::DONE, 0,
                   {8080}},
        AnswerCase{"RecordsAndMoreToCome",
                   record(AF_INET, 10, kAny, 8080, kAny, 0, 0) + record(AF_INET, 1, kLoopback, 41000, kLoopback, 8080, 7),
                   4, SocketDiagStep::MORE, 0, {8080, 41000}},
        AnswerCase{"EndAlone", done(), 4, SocketDiagStep::DONE, 0, {}},
        AnswerCase{"EmptyDatagram", std::string(), 4, SocketDiagStep::MORE, 0, {}},
        AnswerCase{"AnotherQuestionsMessagesPassedOver",
                   record(AF_INET, 10, kAny, 9, kAny, 0, 0, kSequence + 1) + done(kSequence + 1) +
                       record(AF_INET, 10, kAny, 8080, kAny, 0, 0) + done(),
                   4, SocketDiagStep::DONE, 0, {8080}},
        AnswerCase{"TakeStopsAtTheWantedRecord",
                   record(AF_INET, 10, kAny, 1, kAny, 0, 0) + record(AF_INET, 10, kAny, 2, kAny, 0, 0) +
                       record(AF_INET, 10, kAny, 3, kAny, 0, 0) + done(),
                   4, SocketDiagStep::STOPPED, 0, {1, 2}, 2},
        AnswerCase{"KernelRefuses", failure(-EPERM), 4, SocketDiagStep::FAILED, EPERM, {}},
        AnswerCase{"AcknowledgementIsNoAnswer", failure(0), 4, SocketDiagStep::FAILED, EPROTO, {}},
        AnswerCase{"RecordOfTheOtherFamily", record(AF_INET6, 10, kLoopback6, 8080, kAny, 0, 0), 4,
                   SocketDiagStep::FAILED, EPROTO, {}},
        AnswerCase{"RecordShorterThanItsHeader",
                   record(AF_INET, 10, kAny, 8080, kAny, 0, 0, kSequence, sizeof(inet_diag_msg) - 4), 4,
                   SocketDiagStep::FAILED, EPROTO, {}},
        AnswerCase{"LengthBeyondTheDatagram", message(SOCK_DIAG_BY_FAMILY, kSequence, "abcd", 4, 4096), 4,
                   SocketDiagStep::FAILED, EPROTO, {}},
        AnswerCase{"LengthShorterThanAHeader", message(SOCK_DIAG_BY_FAMILY, kSequence, "abcd", 4, 8), 4,
                   SocketDiagStep::FAILED, EPROTO, {}},
        AnswerCase{"BytesAfterTheLastMessage", record(AF_INET, 10, kAny, 8080, kAny, 0, 0) + "xyz", 4,
                   SocketDiagStep::FAILED, EPROTO, {8080}},
        AnswerCase{"NoSuchFamily", done(), 5, SocketDiagStep::FAILED, EINVAL, {}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(SocketDiag, RecordsKeepTheKernelsAddressesUserAndState)
{
    // Both addresses, both ports and the user differ from one another, so a field read from the
    // wrong place cannot pass by chance.
    const std::string datagram =
        record(AF_INET6, 1, kDocumentation6, 50000, kLoopback6, 443, 1234) + done();
    std::vector<SocketTableEntry> entries;
    int error = -1;
    EXPECT_EQ(korvane::platform::readSocketDiagAnswer(
                  datagram.data(), datagram.size(), kSequence, 6,
                  [&](const SocketTableEntry& entry) {
                      entries.push_back(entry);
                      // False asks for the next record, so the reader goes on to the end message
                      // and reports DONE rather than STOPPED.
                      return false;
                  },
                  error),
              SocketDiagStep::DONE);
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(entries.size(), 1u);
    const SocketTableEntry& entry = entries[0];
    EXPECT_EQ(entry.family, 6);
    EXPECT_EQ(entry.state, korvane::platform::TCP_STATE_ESTABLISHED);
    EXPECT_EQ(entry.uid, 1234u);
    EXPECT_EQ(entry.localPort, 50000);
    EXPECT_EQ(entry.remotePort, 443);
    EXPECT_EQ(std::memcmp(entry.localAddress, kDocumentation6.data(), 16), 0);
    EXPECT_EQ(std::memcmp(entry.remoteAddress, kLoopback6.data(), 16), 0);
}

// The process's read calls as the kernel counts them; the netlink answers
// come by recvmsg, which it does not count, the text table by read.
int64_t readCalls()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    int64_t value = 0;
    // The file holds pairs of a key with its colon and a number, which the two extractions take
    // one after the other. Reading it costs read calls too, which a caller has to subtract.
    while (in >> key >> value) {
        if (key == "syscr:") {
            return value;
        }
    }
    // No count could be had, for instance because the file did not open. A caller must check for
    // this before it subtracts, as two results of -1 would look like no reads at all.
    return -1;
}

// A loopback listener and a connection to it, closed with the fixture.
class OwnSockets : public testing::Test {
public:
    // Public, like isClientEnd and port, because the reader cases below are plain functions that
    // get the fixture by const reference and cannot reach its protected members.
    bool isListener(const SocketTableEntry& entry) const
    {
        return entry.state == korvane::platform::TCP_STATE_LISTEN && entry.localPort == mPort;
    }

    // The ports tell the two ends of the connection apart: the server's end has the same addresses
    // and state but the ports the other way round. Four bytes are compared because the fixture's
    // sockets are IPv4.
    bool isClientEnd(const SocketTableEntry& entry) const
    {
        return entry.state == korvane::platform::TCP_STATE_ESTABLISHED && entry.localPort == mClientPort &&
               entry.remotePort == mPort && std::memcmp(entry.localAddress, kLoopback.data(), 4) == 0 &&
               std::memcmp(entry.remoteAddress, kLoopback.data(), 4) == 0;
    }

    uint16_t port() const { return mPort; }

protected:
    void SetUp() override
    {
        // Port 0 leaves the choice to the system, so tests running side by side do not collide;
        // the port chosen comes back in mPort.
        ASSERT_EQ(QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &mListener, &mPort), 0);
        mClient = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(mClient, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(mPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake against the listener's queue, so this returns
        // although nothing here accepts the connection. The server's end exists from then on
        // without a descriptor of its own.
        ASSERT_EQ(::connect(mClient, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        // The client was never bound, so connect picked its port. The address variable is reused
        // to fetch it, and the tests need it to recognise the connection.
        ASSERT_EQ(::getsockname(mClient, reinterpret_cast<sockaddr*>(&address), &length), 0);
        mClientPort = ntohs(address.sin_port);
        // Asks once for listeners and stops at the first record. The fixture's own listener is
        // already open, so there is one to find. Where the query fails, the test is skipped rather
        // than failed, as the environment may not offer socket diagnostics.
        const int probe = korvane::platform::querySocketDiag(
            4, korvane::platform::socketStateBit(korvane::platform::TCP_STATE_LISTEN),
            [](const SocketTableEntry&) { return true; });
        if (probe != 0) {
            GTEST_SKIP() << "no socket diagnostics here: " << std::strerror(probe);
        }
    }

    // Runs after a skip or a failed assertion in SetUp as well, so the client may never have been
    // opened; its -1 tells.
    void TearDown() override
    {
        if (mClient >= 0) {
            ::close(mClient);
        }
        QEL_PlatformSocket::close(mListener);
    }

    QEL_PlatformSocket::Handle mListener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t mPort = 0;
    int mClient = -1;
    uint16_t mClientPort = 0;
};

TEST_F(OwnSockets, TheKernelNamesTheirUser)
{
    std::vector<SocketTableEntry> listeners;
    // The callback declines each record, so the walk covers the whole answer and the loop below
    // can check that the state filter let nothing but listeners through.
    EXPECT_EQ(korvane::platform::querySocketDiag(
                  4, korvane::platform::socketStateBit(korvane::platform::TCP_STATE_LISTEN),
                  [&](const SocketTableEntry& entry) {
                      listeners.push_back(entry);
                      return false;
                  }),
              0);
    bool listenerSeen = false;
    for (const SocketTableEntry& entry : listeners) {
        EXPECT_EQ(entry.state, korvane::platform::TCP_STATE_LISTEN);
        if (isListener(entry)) {
            listenerSeen = true;
            EXPECT_EQ(entry.uid, korvane::platform::effectiveUserId());
        }
    }
    EXPECT_TRUE(listenerSeen);
    SocketTableEntry client;
    bool clientSeen = false;
    EXPECT_EQ(korvane::platform::querySocketDiag(
                  4, korvane::platform::socketStateBit(korvane::platform::TCP_STATE_ESTABLISHED),
                  [&](const SocketTableEntry& entry) {
                      // Overwritten on each record, which is right only because a match also ends
                      // the walk: after the first true there is no later record to reset it, and
                      // client holds the one that matched.
                      clientSeen = isClientEnd(entry);
                      client = entry;
                      return clientSeen;
                  }),
              0);
    ASSERT_TRUE(clientSeen);
    EXPECT_EQ(client.uid, korvane::platform::effectiveUserId());
    // Family 5 is neither IPv4 nor IPv6 and must give an error, not an empty success.
    EXPECT_NE(korvane::platform::querySocketDiag(5, 0, [](const SocketTableEntry&) { return true; }), 0);
}

TEST_F(OwnSockets, TheKernelAnswersAsItsTextTable)
{
    std::vector<SocketTableEntry> asked;
    std::vector<SocketTableEntry> read;
    // Both tables are taken while the fixture holds its sockets open, so each must contain them.
    // Other sockets may come and go between the two reads, which is why the tables are not
    // compared as a whole.
    ASSERT_EQ(korvane::platform::readSocketTable(4, asked), 0);
    ASSERT_EQ(korvane::platform::readSocketTableText(4, read), 0);
    for (const auto& wanted : std::vector<std::function<bool(const SocketTableEntry&)>>{
             [&](const SocketTableEntry& e) { return isListener(e); },
             [&](const SocketTableEntry& e) { return isClientEnd(e); }}) {
        const SocketTableEntry* pAsked = nullptr;
        const SocketTableEntry* pRead = nullptr;
        for (const SocketTableEntry& entry : asked) {
            // Keeps the last match as a pointer into the vector, which stays valid because neither
            // vector changes after it was filled.
            pAsked = wanted(entry) ? &entry : pAsked;
        }
        for (const SocketTableEntry& entry : read) {
            pRead = wanted(entry) ? &entry : pRead;
        }
        ASSERT_NE(pAsked, nullptr);
        ASSERT_NE(pRead, nullptr);
        EXPECT_EQ(pAsked->uid, pRead->uid);
        EXPECT_EQ(pAsked->remotePort, pRead->remotePort);
        // All 16 bytes are compared although the sockets are IPv4, so both ways of reading must
        // also leave the same bytes after the first four.
        EXPECT_EQ(std::memcmp(pAsked->localAddress, pRead->localAddress, 16), 0);
        EXPECT_EQ(std::memcmp(pAsked->remoteAddress, pRead->remoteAddress, 16), 0);
    }
}

// Each reader of the socket table finds the test's own socket without one
// read of the text table, whose head alone walks the kernel's hash of every
// connection.
struct ReaderCase {
    const char* name;
    // Returns whether the fixture's socket was found. The error travels separately, so a reader
    // that fails is told apart from one that succeeds and misses the socket.
    std::function<bool(const OwnSockets&, int&)> findsOwn;  // the error in its argument
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// OwnSockets is a testing::Test already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OwnSocketsReader : public OwnSockets, public testing::WithParamInterface<ReaderCase> {};

bool holds(const std::vector<SocketTableEntry>& entries, const std::function<bool(const SocketTableEntry&)>& wanted)
{
    for (const SocketTableEntry& entry : entries) {
        if (wanted(entry)) {
            return true;
        }
    }
    return false;
}

TEST_P(OwnSocketsReader, ReadsNoTextTable)
{
    const int64_t first = readCalls();
    // The price of one count, since reading the counter itself makes read calls. If a count costs
    // 2, the values run 100, 102, then 104 before the reader and 106 after it: 106 - 104 - 2
    // leaves 0. One read inside the reader would leave 1.
    const int64_t countingAlone = readCalls() - first;
    ASSERT_GE(first, 0);
    const int64_t before = readCalls();
    int error = -1;
    const bool found = GetParam().findsOwn(*this, error);
    EXPECT_EQ(readCalls() - before - countingAlone, 0);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, OwnSocketsReader,
    testing::Values(ReaderCase{"Listeners",
                               [](const OwnSockets& own, int& error) {
                                   std::vector<SocketTableEntry> entries;
                                   error = korvane::platform::readSocketListeners(4, entries);
                                   return holds(entries, [&](const SocketTableEntry& e) { return own.isListener(e); });
                               }},
                    ReaderCase{"WholeTable",
                               [](const OwnSockets& own, int& error) {
                                   std::vector<SocketTableEntry> entries;
                                   error = korvane::platform::readSocketTable(4, entries);
                                   // Looks for the client's end rather than the listener, so a
                                   // reader that returned nothing but listeners would fail here.
                                   return holds(entries,
                                                [&](const SocketTableEntry& e) { return own.isClientEnd(e); });
                               }},
                    ReaderCase{"EntryOfAConnection",
                               [](const OwnSockets& own, int& error) {
                                   SocketTableEntry found;
                                   bool isFound = false;
                                   // Finding nothing is not an error for this reader: it reports
                                   // that in isFound, so both results have to be looked at.
                                   error = korvane::platform::findSocketTableEntry(
                                       4, [&](const SocketTableEntry& e) { return own.isClientEnd(e); }, found,
                                       isFound);
                                   return isFound && found.uid == korvane::platform::effectiveUserId();
                               }},
                    ReaderCase{"ListenerTablesOfTheLoopback",
                               [](const OwnSockets& own, int& error) {
                                   std::vector<SocketTableEntry> ipv4;
                                   std::vector<SocketTableEntry> ipv6;
                                   // The IPv6 table has an error of its own, apart from the
                                   // returned one. Starting at -1 shows that the call sets it.
                                   int ipv6Error = -1;
                                   error = korvane::platform::readListenerTables(
                                       own.port(), korvane::platform::ReachedAddress(), ipv4, ipv6, ipv6Error);
                                   return ipv6Error == 0 &&
                                          holds(ipv4, [&](const SocketTableEntry& e) { return own.isListener(e); });
                               }}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// One socket asked for by its addresses and ports: the kernel looks it up in
// its hash of connections and answers with that socket's record alone, or
// that it has none. Its look-up falls back on a listener of the local port,
// so a caller checks the state of what it got.
enum class Asked { CLIENT_END, SERVER_END, NO_SUCH_CONNECTION, LISTENERS_PORT };

// The state counts just where the error is 0; the test returns before looking at it otherwise.
struct OneCase {
    const char* name;
    Asked asked;
    int error;
    int32_t state;
};

void PrintTo(const OneCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnSocketsOne : public OwnSockets, public testing::WithParamInterface<OneCase> {};

TEST_P(OwnSocketsOne, TheKernelAnswersForTheTuple)
{
    const OneCase& c = GetParam();
    // The family is left at its default, and the answer is expected to be of family 4. The
    // addresses and ports start as the client's end of the connection, and the cases below change
    // what they need.
    SocketTableEntry asked;
    std::memcpy(asked.localAddress, kLoopback.data(), 4);
    std::memcpy(asked.remoteAddress, kLoopback.data(), 4);
    asked.localPort = mClientPort;
    asked.remotePort = mPort;
    switch (c.asked) {
    case Asked::CLIENT_END:
        break;
    case Asked::SERVER_END:
        // Not accepted yet, but connected in the listener's queue.
        std::swap(asked.localPort, asked.remotePort);
        break;
    case Asked::NO_SUCH_CONNECTION:
        // The client's own port, which listens nowhere.
        asked.remotePort = mClientPort;
        break;
    case Asked::LISTENERS_PORT:
        // A peer that never connected, at the listener's address and port.
        asked.localPort = mPort;
        asked.remoteAddress[3] = 2;
        asked.remotePort = 9;
        break;
    }
    SocketTableEntry found;
    // A state no case expects, so a call that returned 0 without filling the entry would fail the
    // comparison below.
    found.state = -1;
    EXPECT_EQ(korvane::platform::querySocketDiagOne(asked, found), c.error);
    if (c.error != 0) {
        return;
    }
    EXPECT_EQ(found.state, c.state);
    EXPECT_EQ(found.family, 4);
    // Holds for the server's end too, which no process has accepted yet.
    EXPECT_EQ(found.uid, korvane::platform::effectiveUserId());
    EXPECT_EQ(found.localPort, asked.localPort);
    // The remote side is checked for the client's end alone; a listener's record has no peer that
    // could equal the one asked for.
    if (c.asked == Asked::CLIENT_END) {
        EXPECT_TRUE(isClientEnd(found));
    }
}

INSTANTIATE_TEST_SUITE_P(Tuples, OwnSocketsOne,
                         testing::Values(OneCase{"ClientEnd", Asked::CLIENT_END, 0,
                                                 korvane::platform::TCP_STATE_ESTABLISHED},
                                         OneCase{"ServerEnd", Asked::SERVER_END, 0,
                                                 korvane::platform::TCP_STATE_ESTABLISHED},
                                         OneCase{"NoSuchConnection", Asked::NO_SUCH_CONNECTION, ENOENT, 0},
                                         OneCase{"ListenersPort", Asked::LISTENERS_PORT, 0,
                                                 korvane::platform::TCP_STATE_LISTEN}),
                         [](const testing::TestParamInfo<OneCase>& info) { return std::string(info.param.name); });

TEST(SocketDiagOne, AnotherFamilyIsRefused)
{
    SocketTableEntry asked;
    // Neither 4 nor 6. The refusal is expected as EINVAL, unlike the ENOENT of a valid question
    // that matches no socket.
    asked.family = 5;
    SocketTableEntry found;
    EXPECT_EQ(korvane::platform::querySocketDiagOne(asked, found), EINVAL);
}

}  // namespace
