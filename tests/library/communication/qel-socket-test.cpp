/*
 * Checks stream sockets over the loopback interface, and the portal code they share with an
 * in-memory portal. Most tests start from a connected client and server, let one end send, stop or
 * close, and look at what the other end reads, which exception ends its wait and which directions
 * stay open. Two tables cover bytes that an earlier receive brought in beyond its read, once taken
 * by read and once by takeReceivedThrough. Where one end could block until the other acts, a
 * second thread writes or stops and is joined before the results are compared. The last tests use
 * portals without a socket, and a bare exception, for chunked reads and the count a time-out
 * carries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-interruptedexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-socket.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/communication/qel-waits4data.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Each test gets a new fixture object and so a new connection, which is why a test may close or
// stop either end without harm to the next.
class SocketTest : public CommunicationTest {
protected:
    void SetUp() override
    {
        // The override replaces the set-up of the base class, so that one has to be called from
        // here, before the connection is opened.
        CommunicationTest::SetUp();
        mConnection = connectLoopback(mListener);
        // A fatal assertion in SetUp keeps gtest from running the test body, so the bodies use
        // both ends without checking them.
        ASSERT_NE(mConnection.client.get(), nullptr);
        ASSERT_NE(mConnection.server.get(), nullptr);
    }

    // Declared before the connection because members are destroyed in reverse order: both ends go
    // first, then the listener.
    Listener mListener;
    Connection mConnection;
};

TEST_F(SocketTest, BytesGoBothWays)
{
    const std::string request(100000, 'q');
    // A write this long can fill the buffers of the system and then waits until the peer reads. In
    // one thread the write and the read would wait for each other.
    std::thread writer([&] { mConnection.client->write(request.data(), request.size(), 0); });
    const QEL_CString received = mConnection.server->readBytes(request.size(), 0);
    writer.join();
    EXPECT_EQ(str(received), request);

    mConnection.server->writeBytes(QEL_CString("answer"), 5);
    // Exactly the six letters of the answer, with no room for a terminating zero, so the string
    // below is built with its length.
    char buffer[6];
    mConnection.client->read(buffer, sizeof buffer, 5);
    EXPECT_EQ(std::string(buffer, 6), "answer");
}

TEST_F(SocketTest, ZeroBytesReturnAtOnce)
{
    char buffer[1];
    // Nothing has been sent and the call has no time limit, so a read of zero bytes that waited
    // for data would hang here.
    mConnection.client->read(buffer, 0, 0);
    mConnection.client->write(buffer, 0, 0);
    // The null pointer is refused before any wait; a read that waited first would not come back,
    // since the peer sends nothing.
    EXPECT_THROW(mConnection.client->read(nullptr, 1, 0), QEL_NullPointerException);
    EXPECT_THROW(mConnection.client->write(nullptr, 1, 0), QEL_NullPointerException);
}

TEST_F(SocketTest, ATimeOutKeepsWhatArrived)
{
    // Ten bytes for a read of 20: the read stores them, waits for the rest until its time is over,
    // and reports the 10 in its exception.
    mConnection.server->writeBytes(QEL_CString("0123456789"), 0);
    char buffer[20] = {};
    try {
        mConnection.client->read(buffer, sizeof buffer, 1);
        FAIL() << "no time-out";
    } catch (const QEL_SocketTimeoutException& exception) {
        EXPECT_EQ(exception.getBytesTransferred(), 10);
        EXPECT_NE(messageOf(exception).find("VQM9308E"), std::string::npos) << messageOf(exception);
        EXPECT_NE(messageOf(exception).find("10 bytes"), std::string::npos) << messageOf(exception);
    }
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // The socket stays open after a time-out.
    EXPECT_EQ(socketOf(mConnection.client).getState(), QEL_Portal::DUPLEX);
    mConnection.server->writeBytes(QEL_CString("more"), 0);
    // The timed-out read has already handed over its ten bytes, so this one begins with the new
    // ones and does not see the digits again.
    mConnection.client->read(buffer, 4, 0);
    EXPECT_EQ(std::string(buffer, 4), "more");
}

// Reads in items of any size get the peer's bytes in their order, whether an
// item comes from what an earlier receive brought beyond its read, from a new
// receive, or partly from both; the bytes are more than one receive holds.
struct PieceCase {
    const char* name;
    std::vector<size_t> pieces;  // read sizes, repeated until all bytes are read
};

// gtest finds this overload by argument-dependent lookup and shows the name of the case; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketPieces : public CommunicationTest, public testing::WithParamInterface<PieceCase> {};

TEST_P(SocketPieces, ReadsGetTheBytesInTheirOrder)
{
    Listener listener;
    Connection connection = connectLoopback(listener);
    ASSERT_NE(connection.client.get(), nullptr);
    std::string sent(50000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) {
        // With i * 7 alone the letters would repeat every 26 bytes, and a lost block of that size
        // would go unseen. The term i / 251 moves the pattern on by one letter every 251 bytes, so
        // it repeats only after 3263: at i = 251 the letter is q, not p.
        sent[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    std::thread writer([&] {
        // Two sends, so that a receive may find only part of the bytes.
        connection.server->write(sent.data(), 20001, 0);
        connection.server->write(sent.data() + 20001, sent.size() - 20001, 0);
    });
    std::string received;
    for (size_t i = 0; received.size() < sent.size(); ++i) {
        // The sizes are used in turn, so the list must not be empty, and the last read is cut to
        // what is left. With {3, 30000} the reads are 3, 30000, 3 and 19994 bytes; a full last
        // piece would wait for bytes that are not sent.
        const size_t piece = std::min(GetParam().pieces[i % GetParam().pieces.size()], sent.size() - received.size());
        std::string buffer(piece, '\0');
        connection.client->read(buffer.data(), piece, 5);
        received += buffer;
    }
    writer.join();
    EXPECT_EQ(received, sent);
}

// The name of a case becomes part of the test name, so it has to be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Reads, SocketPieces,
                         testing::Values(PieceCase{"ByteByByte", {1}}, PieceCase{"ItemsOfAMessage", {2, 16, 1, 9, 48}},
                                         PieceCase{"SmallThenLarge", {3, 30000}},
                                         PieceCase{"AsLargeAsAReceive", {16384, 5, 16383}}),
                         [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

TEST_F(SocketTest, BytesAlreadyReceivedFollowTheDirection)
{
    // A read stopped for reading gets none of the bytes it has received.
    mConnection.server->writeBytes(QEL_CString("abcdef"), 0);
    char buffer[4];
    // This read may receive all six bytes and hand out two; the other four then wait in the
    // client.
    mConnection.client->read(buffer, 2, 5);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    mConnection.client->stop(QEL_Portal::CAN_READ);
    // Four bytes are asked for and four are left, so the exception comes from the stop and not
    // from a lack of data.
    EXPECT_THROW(mConnection.client->read(buffer, 4, 0), QEL_InterruptedException);
}

// One call of takeReceivedThrough with comma and line feed as stops. What is taken ends with the
// first stop at or after from, at size, or where the received bytes end, whichever comes first.
struct ThroughCase {
    const char* name;
    const char* sent;  // the first byte is read before, which receives the rest ahead
    size_t size;
    // An index into the waiting bytes, so the x that is read before does not count.
    size_t from;  // where the search for a stop begins
    bool stopReading;
    const char* taken;
    const char* rest;  // what a read gets after
};

void PrintTo(const ThroughCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocketThrough : public SocketTest, public ::testing::WithParamInterface<ThroughCase> {};

TEST_P(SocketThrough, TakesReceivedBytesThroughTheFirstStop)
{
    const std::string sent = GetParam().sent;
    mConnection.server->writeBytes(QEL_CString(sent.c_str()), 0);
    char first = 0;
    // Reading one byte makes the client receive. The test counts on the short text arriving in one
    // piece, so that everything after the first byte is waiting when the take begins.
    mConnection.client->read(&first, 1, 5);
    EXPECT_EQ(first, sent[0]);
    if (GetParam().stopReading) {
        mConnection.client->stop(QEL_Portal::CAN_READ);
    }
    char buffer[64] = {};
    // For "x12,34" the waiting bytes begin with "12," and the comma at index 2 gives n = 3. With
    // nothing waiting, or after a stop for reading, n is 0 and no exception comes.
    const size_t n = mConnection.client->takeReceivedThrough(buffer, GetParam().size, GetParam().from, ',', '\n');
    EXPECT_EQ(std::string(buffer, n), GetParam().taken);
    const std::string rest = GetParam().rest;
    // Without an expected rest no read is made: it would run into its time-out, or be interrupted
    // in the case that stopped reading.
    if (!rest.empty()) {
        std::string after(rest.size(), '\0');
        mConnection.client->read(after.data(), after.size(), 5);
        EXPECT_EQ(after, rest);
    }
}

// In StopsBeforeFromPassed the waiting bytes have stops at 0, 1 and 8; from = 6 passes over the
// first two, so nine bytes are taken. In FromBeyondTheSize the size wins: three bytes are taken
// although the search would begin at 5, and the next read goes on with the fourth.
INSTANTIATE_TEST_SUITE_P(
    Reads, SocketThrough,
    ::testing::Values(ThroughCase{"FirstStop", "x12,34\n", 64, 0, false, "12,", "34\n"},
                      ThroughCase{"OtherStop", "x12\n34,", 64, 0, false, "12\n", "34,"},
                      ThroughCase{"SizeBeforeAnyStop", "x123456,", 3, 0, false, "123", "456,"},
                      ThroughCase{"NoStopAmongThem", "x1234", 64, 0, false, "1234", ""},
                      ThroughCase{"NothingWaiting", "x", 64, 0, false, "", ""},
                      ThroughCase{"StoppedForReading", "x12,", 64, 0, true, "", ""},
                      // A tag that holds a stop is taken with its item.
                      ThroughCase{"StopsBeforeFromPassed", "x\n,int=12\n34", 64, 6, false, "\n,int=12\n", "34"},
                      ThroughCase{"StopAtFrom", "x\nint=\n5", 64, 5, false, "\nint=\n", "5"},
                      ThroughCase{"FromBeyondWhatWaits", "x\nin", 64, 5, false, "\nin", ""},
                      ThroughCase{"FromBeyondTheSize", "x\nint=1\n", 3, 5, false, "\nin", "t=1\n"}),
    [](const testing::TestParamInfo<ThroughCase>& info) { return std::string(info.param.name); });

TEST_F(SocketTest, APeerThatClosesLeavesWhatItSentToRead)
{
    mConnection.server->writeBytes(QEL_CString("abcdef"), 0);
    char buffer[4];
    mConnection.client->read(buffer, 2, 5);
    socketOf(mConnection.server).close();
    // The four bytes may already be in the client or still with the system; the close of the peer
    // takes them from neither place.
    mConnection.client->read(buffer, 4, 5);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // The close shows once the bytes are used up, as an interruption and not as a time-out.
    EXPECT_THROW(mConnection.client->read(buffer, 1, 5), QEL_InterruptedException);
}

TEST_F(SocketTest, AStopFromAnotherThreadEndsAWaitingRead)
{
    // The stop may come before the read or while it waits, depending on how the threads are
    // scheduled; both orders have to end in the same exception.
    std::thread stopper([&] { mConnection.client->stop(QEL_Portal::CAN_READ); });
    char buffer[4];
    // The 0 sets no time limit, so the stop is what ends this read, however late it comes.
    EXPECT_THROW(mConnection.client->read(buffer, sizeof buffer, 0), QEL_InterruptedException);
    // Joined before the state is looked at, so that the stop is complete by then.
    stopper.join();
    EXPECT_EQ(socketOf(mConnection.client).getState(), QEL_Portal::CAN_WRITE);
    // The other direction still works.
    mConnection.client->writeBytes(QEL_CString("still"), 0);
    EXPECT_EQ(str(mConnection.server->readBytes(5, 0)), "still");
}

TEST_F(SocketTest, APeerThatClosesEndsTheReadAsInterrupted)
{
    // Two of the four bytes arrive before the close, so the read ends in the middle of its item;
    // the part that came does not turn the end into a success.
    mConnection.server->writeBytes(QEL_CString("ab"), 0);
    socketOf(mConnection.server).close();
    char buffer[4];
    try {
        mConnection.client->read(buffer, sizeof buffer, 0);
        FAIL() << "no exception";
    } catch (const QEL_InterruptedException& exception) {
        EXPECT_NE(messageOf(exception).find("VQM9217E"), std::string::npos) << messageOf(exception);
    }
}

TEST_F(SocketTest, WritingToAVanishedPeerFailsWithoutEndingTheProcess)
{
    socketOf(mConnection.server).close();
    // At most 200 chunks, 13107200 bytes, are sent, so the loop ends even if no write fails.
    const std::string chunk(65536, 'x');
    bool failed = false;
    // The first sends may still be taken by the system; the broken pipe
    // comes as an error number, not as a signal.
    for (int i = 0; i < 200 && !failed; ++i) {
        try {
            mConnection.client->write(chunk.data(), chunk.size(), 0);
        } catch (const QEL_ErrnoException& exception) {
            failed = true;
            EXPECT_NE(exception.getErrorNumber(), 0);
        }
    }
    EXPECT_TRUE(failed);
}

TEST_F(SocketTest, StoppingBothDirectionsClosesOnce)
{
    QEL_Socket& socket = socketOf(mConnection.client);
    socket.stop(QEL_Portal::CAN_READ);
    EXPECT_EQ(socket.getState(), QEL_Portal::CAN_WRITE);
    // This takes the last open direction, which closes the socket and resets its handle without a
    // call of close.
    socket.stop(QEL_Portal::CAN_WRITE);
    EXPECT_EQ(socket.getState(), QEL_Socket::CLOSED);
    EXPECT_EQ(socket.getSocketHandle(), QEL_PlatformSocket::INVALID_HANDLE);
    // Both calls meet a closed socket and have no effect. Closing a handle twice could hit one
    // that the system has meanwhile given to another user in the process.
    socket.close();
    socket.stop(QEL_Portal::DUPLEX);
    EXPECT_EQ(socket.getState(), QEL_Socket::CLOSED);
    char buffer[1];
    // A closed socket answers like a stopped one, not with a system error about its handle.
    EXPECT_THROW(socket.read(buffer, 1, 0), QEL_InterruptedException);
    EXPECT_THROW(socket.write(buffer, 1, 0), QEL_InterruptedException);
}

TEST_F(SocketTest, CloseAndStopDoNotCallEachOtherAgain)
{
    // close stops both directions; that stop, having taken the last one,
    // closes; the inner close finds nothing left to stop and ends it.
    socketOf(mConnection.client).close();
    EXPECT_EQ(socketOf(mConnection.client).getState(), QEL_Socket::CLOSED);
    // The server enters the same circle from the other side, with stop as the outer call.
    socketOf(mConnection.server).stop(QEL_Portal::DUPLEX);
    EXPECT_EQ(socketOf(mConnection.server).getState(), QEL_Socket::CLOSED);
}

TEST_F(SocketTest, DirectionsAndModesOutsideTheirSetsAreRefused)
{
    for (int32_t how : {0, 4, 8, -4}) {
        try {
            mConnection.client->stop(how);
            FAIL() << how;
        } catch (const QEL_IllegalParameterException& exception) {
            EXPECT_NE(messageOf(exception).find("CAN_READ, CAN_WRITE, or DUPLEX"), std::string::npos);
        }
    }
    // The refused calls took no direction away: the value is checked before the state changes.
    EXPECT_EQ(socketOf(mConnection.client).getState(), QEL_Portal::DUPLEX);
    for (int32_t mode : {0, 3, 5, 8}) {
        EXPECT_THROW(socketOf(mConnection.client).dataWaiting(mode), QEL_IllegalParameterException) << mode;
    }
    // A default-made object has no socket to wait on. The mode passed is a valid one, so the
    // exception can only concern the state of the object.
    QEL_Waits4Data empty;
    try {
        empty.dataWaiting(QEL_Waits4Data::READ);
        FAIL() << "no exception";
    } catch (const QEL_IllegalStateException& exception) {
        EXPECT_NE(messageOf(exception).find("uninitialized object"), std::string::npos);
    }
}

TEST_F(SocketTest, ReadinessWaitsAnswerForTheirSlice)
{
    QEL_Socket& client = socketOf(mConnection.client);
    EXPECT_TRUE(client.dataWaiting(QEL_Waits4Data::WRITE));
    EXPECT_FALSE(client.dataWaiting(QEL_Waits4Data::EXCEPTION));
    mConnection.server->writeBytes(QEL_CString("x"), 0);
    // No loop stands around the call, so one wait has to be enough to see a byte that was sent
    // before.
    EXPECT_TRUE(client.dataWaiting(QEL_Waits4Data::READ));
    EXPECT_EQ(client.getPendingError(), 0);
}

TEST_F(SocketTest, ThePeerAddressOfAnAcceptedSocketIsTheClients)
{
    // The socket gives its peer as a base class pointer; the cast yields null if the address is
    // not an internet one.
    const auto* pPeer = dynamic_cast<const QEL_InetSocketAddr*>(socketOf(mConnection.server).getPeerAddress());
    ASSERT_NE(pPeer, nullptr);
    EXPECT_EQ(pPeer->getAddressFamily(), QEL_PlatformSocket::FAMILY_INET);
    EXPECT_EQ(pPeer->getSocketType(), QEL_PlatformSocket::TYPE_STREAM);
    // The test does not know the port of the client, so it can only check that there is one.
    EXPECT_NE(pPeer->getPort(), 0);
    EXPECT_FALSE(pPeer->getHost().isEmpty());
}

// A portal whose reads are recorded, to see how readBytes cuts a long read.
class ChunkPortal : public MemoryPortal {
public:
    explicit ChunkPortal(size_t bytes) : MemoryPortal(std::string(bytes, 'c')) {}
};

TEST_F(CommunicationTest, ReadBytesReadsInChunksOf4096)
{
    QEL_CountedPointer<QEL_Portal> portal(new ChunkPortal(10000));
    EXPECT_EQ(portal->readBytes(10000, 0).length(), 10000u);
    // 4096 + 4096 + 1808 = 10000: the last chunk asks for no more than the rest, as a larger one
    // would wait for bytes beyond the request.
    EXPECT_EQ(memoryOf(portal).mReadSizes, (std::vector<size_t>{4096, 4096, 1808}));
}

TEST_F(CommunicationTest, AChunkTimeOutCountsTheBytesBeforeIt)
{
    // The second chunk times out after 100 of its bytes.
    class TimingOut : public MemoryPortal {
    public:
        void read(void* pBuffer, size_t size, int32_t timeout) override
        {
            if (++mReads == 2) {
                throw QEL_SocketTimeoutException(100, __FILE__, __LINE__);
            }
            std::memset(pBuffer, 'c', size);
            (void)timeout;
        }
        // Counts the calls: the first fills its whole chunk, the second times out.
        int mReads = 0;
    };
    QEL_CountedPointer<QEL_Portal> portal(new TimingOut());
    try {
        portal->readBytes(10000, 30);
        FAIL() << "no time-out";
    } catch (const QEL_SocketTimeoutException& exception) {
        // The portal reports just the 100 bytes of its own call; readBytes adds the full chunk
        // before it, 4096 + 100 = 4196.
        EXPECT_EQ(exception.getBytesTransferred(), 4196);
    }
}

TEST_F(CommunicationTest, ASocketTimeOutWithATextShowsTheText)
{
    QEL_SocketTimeoutException exception(3, __FILE__, __LINE__);
    EXPECT_NE(messageOf(exception).find("VQM9308E"), std::string::npos);
    // An own text replaces the whole message, its number included.
    exception.setText(QEL_WString(u"own text"));
    EXPECT_EQ(messageOf(exception), "own text");
    // The copy is held by the base class but has to keep the derived type and its count, or a
    // time-out passed on as a copy would lose the bytes transferred.
    const std::unique_ptr<QEL_Exception> copy(exception.clone());
    EXPECT_EQ(dynamic_cast<QEL_SocketTimeoutException&>(*copy).getBytesTransferred(), 3);
    // raise has to throw the derived type, since a handler for socket time-outs would miss an
    // exception cut down to its base.
    EXPECT_THROW(copy->raise(), QEL_SocketTimeoutException);
    // It travels as a time-out exception.
    EXPECT_EQ(exception.getClassName(), QEL_WString(u"QEL_TimeoutException"));
}

}  // namespace
