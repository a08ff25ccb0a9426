#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "tests/common/messages/numbered-test-support.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace numtest;

namespace {

// The frame of a backup request of so many files, as the daemon sends it.
std::string backupFrame(int32_t files)
{
    std::unique_ptr<VORN_FilePart[]> parts(new VORN_FilePart[size_t(files)]);
    for (int32_t i = 0; i < files; ++i) {
        parts[size_t(i)] = makePart(i, u"", u"C11A0KD7F3Z9Q2X1");
        parts[size_t(i)].setFileName(QEL_WString("/oracle/C11/sapdata3/c11_") + int64_t(i) + QEL_WString(u"/c11.data"));
    }
    BackupMessage request;
    request.setFiles(parts.get(), files);
    request.setServerName(QEL_WString(u"SERVER_A"));
    request.setNodeName(QEL_WString(u"C11"));
    request.setNodePassword(QEL_WString(u"secret"));
    QEL_CountedPointer<QEL_Portal> portal = socktest::memoryPortal();
    request.write(portal, 0);
    return socktest::memoryOf(portal).mOutput;
}

class LargeBackupRequest : public NumberedTest, public ::testing::WithParamInterface<int32_t> {};

// Each file part once ended with its own copy of the whole message: 1,000
// parts took some 200 MiB to read, and the cost grew with the square of the
// parts.
TEST_P(LargeBackupRequest, IsReadInMemoryOfAFewTimesTheFrame)
{
    const int32_t files = GetParam();
    const std::string bytes = backupFrame(files);
    QEL_CountedPointer<QEL_Portal> portal = socktest::memoryPortal(bytes);
    socktest::BlockCounter counter;
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.readAtLeast(portal);
    BackupMessage request;
    block.readNested(request);
    ASSERT_EQ(request.getFile_count(), files);
    EXPECT_EQ(request.getFiles()[files - 1].getPosition(), files - 1);
    EXPECT_EQ(request.getServerName(), QEL_WString(u"SERVER_A"));
    EXPECT_LE(counter.peak(), 4 * int64_t(bytes.size())) << "frame of " << bytes.size() << " bytes";
    EXPECT_LE(counter.total(), 8 * int64_t(bytes.size())) << "frame of " << bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Files, LargeBackupRequest, ::testing::Values(1000, 10000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Files";
                         });

}  // namespace
