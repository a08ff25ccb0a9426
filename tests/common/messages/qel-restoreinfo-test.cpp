/*
 * Checks the wire form of restore info and how its fields are read back. infoText builds the
 * expected text: the object value as a high and a low half, the media class, then five position
 * numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-restoreinfo.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string infoText(long long high, long long low, long long media, const int (&position)[5])
{
    std::string fields =
        base() + header("QEL_RestoreInfo", 1) + item("uint", high) + item("uint", low) + item("uint", media);
    for (int value : position) {
        fields += item("uint", value);
    }
    return object("QEL_RestoreInfo", fields);
}

TEST_F(ProtocolTest, RestoreInfoWireForm)
{
    expectWireForm(QEL_RestoreInfo(), infoText(0, 0, 16, {0, 0, 0, 0, 0}));
    // The 64-bit object value is split into 32-bit halves: 2^32 + 2 gives 1 for the high item and
    // 2 for the low one.
    expectWireForm(QEL_RestoreInfo((uint64_t{1} << 32) + 2, 3, {5, 4, 3, 2, 1}), infoText(1, 2, 3, {5, 4, 3, 2, 1}));
}

TEST_F(ProtocolTest, RestoreInfoMediaClass)
{
    const std::unique_ptr<QEL_Serializable> read = roundTrip<QEL_Serializable>(QEL_RestoreInfo());
    EXPECT_TRUE(QEL_RestoreInfo::asRestoreInfo(*read).isDiskMedia());
    EXPECT_FALSE(QEL_RestoreInfo(0, 3, {}).isDiskMedia());

    // Only the low byte of the media class item is kept.
    const std::unique_ptr<QEL_Serializable> wide = readText(infoText(0, 7, 0x110, {1, 2, 3, 4, 5}));
    const QEL_RestoreInfo& info = QEL_RestoreInfo::asRestoreInfo(*wide);
    EXPECT_EQ(info.getMediaClass(), 16);
    EXPECT_EQ(info.getObjectValue(), 7u);
    EXPECT_EQ(info.getPosition()[0], 1u);
    EXPECT_EQ(info.getPosition()[4], 5u);
}

}  // namespace
