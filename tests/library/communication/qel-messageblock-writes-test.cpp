// How many writes a message with an object takes, and that what it writes
// reads back as the message sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "library/communication/qel-serializableproxymessage.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

struct WritesCase {
    const char* name;
    size_t userCharacters;  // the account's user name
    size_t writes;
};

void PrintTo(const WritesCase& row, std::ostream* os)
{
    *os << row.name;
}

class ObjectMessageWrites : public CommunicationTest, public ::testing::WithParamInterface<WritesCase> {};

TEST_P(ObjectMessageWrites, AreOneForTheFrameAndEachGatheredPiece)
{
    const WritesCase& row = GetParam();
    const std::u16string user(row.userCharacters, u'u');
    sertest::Account account(user.c_str(), u"secret", 4711);
    QEL_SerializableProxyMessage message(&account);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    message.write(portal, 600);
    EXPECT_EQ(memoryOf(portal).mWriteTimeouts.size(), row.writes);

    QEL_CountedPointer<QEL_Portal> input = memoryPortal(memoryOf(portal).mOutput);
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.readAtLeast(input);
    ASSERT_NE(block.getSerializable(), nullptr);
    const auto& read = static_cast<const sertest::Account&>(*block.getSerializable());
    EXPECT_TRUE(read.mUser == account.mUser);
    EXPECT_TRUE(read.mPassword == account.mPassword);
    EXPECT_EQ(read.mPort, 4711);
    EXPECT_EQ(memoryOf(input).mReadPosition, memoryOf(input).mInput.size());
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectMessageWrites,
                         ::testing::Values(
                             // The frame used to be a write of its own before the object's.
                             WritesCase{"ASmallObject", 8, 1},
                             // The gathering leaves at 64 KiB and at the object's end.
                             WritesCase{"AnObjectOverTheGatherSize", 40000, 2}),
                         [](const ::testing::TestParamInfo<WritesCase>& info) { return std::string(info.param.name); });

}  // namespace
