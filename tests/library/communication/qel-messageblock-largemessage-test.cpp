#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "library/communication/qel-messageblock.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// A file of a backup request as the numbered messages carry it: its own
// section with six fields.
class FilePart : public QEL_MessageBlock {
public:
    FilePart() : QEL_MessageBlock(QEL_WString(u"part")) {}
    using QEL_MessageBlock::write;
    void write() override
    {
        openSection();
        putInt(mPosition);
        putInt(0);
        putText(mFileName);
        putText(mDescription);
        putText(QEL_WString());
        putDouble(0);
        closeSection();
    }
    void read() override
    {
        mPosition = getInt();
        getInt();
        mFileName = getText();
        mDescription = getText();
        getText();
        getDouble();
        step();
    }
    size_t elementSize() const override { return sizeof(FilePart); }

    int32_t mPosition = 0;
    QEL_WString mFileName;
    QEL_WString mDescription;
};

// The frame of a request of so many file parts, behind the server's texts.
std::string requestFrame(int32_t parts)
{
    std::unique_ptr<FilePart[]> files(new FilePart[size_t(parts)]);
    for (int32_t i = 0; i < parts; ++i) {
        files[size_t(i)].mPosition = i;
        files[size_t(i)].mFileName = QEL_WString("/oracle/C11/sapdata3/c11_") + int64_t(i) + QEL_WString(u"/c11.data");
        files[size_t(i)].mDescription = QEL_WString(u"C11A0KD7F3Z9Q2X1");
    }
    QEL_MessageBlock request(QEL_WString(u"message"));
    request.setCount(parts);
    request.writeBlockList(files.get());
    request.putText(QEL_WString(u"SERVER_A"));
    request.closeSection();
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    request.write(portal, 0);
    return memoryOf(portal).mOutput;
}

struct Reading {
    int64_t frameBytes;
    int64_t peak;   // most string bytes live at once while reading and holding the parts
    int64_t total;  // string bytes of every block made while reading
};

Reading readRequest(int32_t parts)
{
    const std::string bytes = requestFrame(parts);
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal(bytes);
    Reading reading{int64_t(bytes.size()), 0, 0};
    BlockCounter counter;
    {
        QEL_MessageBlock received(QEL_WString(u"message"));
        received.readAtLeast(portal);
        EXPECT_EQ(received.readListHeader(), parts);
        std::unique_ptr<FilePart[]> files(new FilePart[size_t(parts) + 1]);
        received.readBlockList(files.get());
        EXPECT_EQ(received.getText(), QEL_WString(u"SERVER_A"));
        EXPECT_EQ(files[size_t(parts) - 1].mPosition, parts - 1);
        EXPECT_EQ(files[0].mFileName, QEL_WString(u"/oracle/C11/sapdata3/c11_0/c11.data"));
        // A part holds its own section only.
        EXPECT_LT(files[1].getWholeText().length(), 200u);
        reading.peak = counter.peak();
        reading.total = counter.total();
    }
    return reading;
}

class LargeRequest : public CommunicationTest, public ::testing::WithParamInterface<int32_t> {};

// Reading copied the whole text once per part before (the writable index
// operator un-shared the text the parts share): 1,000 parts took some
// 200 MiB, 10,000 parts twenty gigabytes.
TEST_P(LargeRequest, IsReadInMemoryOfAFewTimesTheFrame)
{
    const Reading reading = readRequest(GetParam());
    EXPECT_LE(reading.peak, 4 * reading.frameBytes)
        << "frame " << reading.frameBytes << " bytes, peak " << reading.peak;
}

INSTANTIATE_TEST_SUITE_P(Parts, LargeRequest, ::testing::Values(1000, 10000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Parts";
                         });

// The work of reading, counted as the bytes written into new blocks, grows
// with the parts and no faster.
TEST_F(CommunicationTest, ReadingWorkGrowsLinearlyWithTheParts)
{
    const Reading small = readRequest(1000);
    const Reading large = readRequest(10000);
    const double smallPerByte = double(small.total) / double(small.frameBytes);
    const double largePerByte = double(large.total) / double(large.frameBytes);
    EXPECT_LE(largePerByte, 1.25 * smallPerByte) << smallPerByte << " against " << largePerByte;
    EXPECT_LE(largePerByte, 8.0);
}

}  // namespace
