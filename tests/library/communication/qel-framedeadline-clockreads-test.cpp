// How often moving one frame reads the clock: bytes that have arrived, or
// items that gather in memory, need no look at a time limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// An account message of the test classes: a frame and an object of some
// thirty items.
void writeAccount(const QEL_CountedPointer<QEL_Portal>& portal, int32_t timeout)
{
    sertest::Account account(u"operator", u"secret", 4711);
    QEL_SerializableProxyMessage message(&account);
    message.write(portal, timeout);
}

struct ClockCase {
    const char* name;
    // Moves one frame; the clock reads of this thread are counted around it.
    std::function<void(Connection&)> move;
    uint64_t most;
};

void PrintTo(const ClockCase& row, std::ostream* os)
{
    *os << row.name;
}

// The frame, written whole by the client (without a time-out, so without a
// clock read), read by the server under the frame read time limit.
void readArrived(Connection& connection, bool serial)
{
    if (serial) {
        writeAccount(connection.client, 0);
    } else {
        const std::string bytes = frame(messageText(230));
        connection.client->write(bytes.data(), bytes.size(), 0);
    }
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.readAtLeast(connection.server);
}

class ClockReadsTest : public CommunicationTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockReadsTest, StayAFewAFrame)
{
    Listener listener;
    Connection connection = connectLoopback(listener);
    ASSERT_NE(connection.server.get(), nullptr);
    const ClockCase& row = GetParam();
    const uint64_t before = QEL_FrameDeadline::clockReads();
    row.move(connection);
    EXPECT_LE(QEL_FrameDeadline::clockReads() - before, row.most);
}

INSTANTIATE_TEST_SUITE_P(Frames, ClockReadsTest,
                         ::testing::Values(
                             // The frame's deadline starts with its first character; nothing that
                             // has arrived looks at it again. A few more when the object's bytes
                             // come after the first receive.
                             ClockCase{"AnObjectFrameThatHasArrived", [](Connection& c) { readArrived(c, true); }, 6},
                             ClockCase{"ATextFrameThatHasArrived", [](Connection& c) { readArrived(c, false); }, 3},
                             // The deadline's start, the frame's write and the object's one write.
                             ClockCase{"AnObjectWrittenWithATimeOut",
                                       [](Connection&) { writeAccount(memoryPortal(), 600); }, 3}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

}  // namespace
