/*
 * Builds QEL_CreationInfo objects from backup and restore messages and checks the values they
 * derive or the message number with which they refuse. A backup takes its block size from the
 * constructor argument and numbers its files itself, while a restore reads block size,
 * compression, multiplex count and file numbers from descriptions held by the factory. Restore
 * tests therefore call stored() before they construct the object. Mux keys are added afterwards,
 * one for each server or mux key the message named. Refusals are compared by number through
 * numberOf, or by number and value through expectRestoreRefused.
 */
#include "common/pipeline/qel-creationinfo.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/pipeline/qel-simplesessionfactory.h"
#include "library/base/qel-illegalparameterexception.h"
#include "pipeline-test-support.h"

namespace {

using pipetest::numberOf;
using Factory = QEL_SimpleSessionFactory;

// Sixteen characters long. The refused backup case with fifteen shows that a shorter ID is
// rejected with 9206, so keep the length when changing it.
const char* const kBid = "2024010112000001";

// Makes keepObjectDescription callable from the fixture, so that a test can plant stored object
// information without running an inquiry.
class KeepingFactory : public Factory {
public:
    KeepingFactory() : Factory(nullptr, QEL_WString("restore"), QEL_WString(""), QEL_FakeMode(), false) {}
    using Factory::keepObjectDescription;
};

QEL_DataKey key(const std::string& file, const std::string& bid = kBid)
{
    return QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(bid.c_str()));
}

QEL_ServerInfo server(const char* name)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString("NODE"));
    return info;
}

// Two keys made from the same server name and sequence compare equal, which lets a test look up an
// added key with a freshly built one.
QEL_MuxKey muxKey(const char* serverName, int32_t sequence)
{
    return QEL_MuxKey(QEL_WString(kBid), QEL_CString("host"), server(serverName), false, 0, sequence);
}

class CreationInfoTest : public pipetest::PipelineTest {
protected:
    // The size applies to each key, so three keys total 3000. Servers after the first all get the
    // name SRV2, so a count above two would repeat a name.
    QEL_BackupMessage backup(const std::vector<QEL_DataKey>& keys, int servers)
    {
        QEL_BackupMessage message;
        for (const QEL_DataKey& k : keys) {
            message.addDataKey(k);
        }
        for (int i = 0; i < servers; ++i) {
            QEL_ServerInfo info = server(i == 0 ? "SRV1" : "SRV2");
            message.addServer(info);
        }
        message.setCompression(4);
        message.setSizeValue(1000);
        return message;
    }

    // Keeps the stored object information of a file, as an inquiry found it
    // in the object that the mux key names.
    void stored(const QEL_DataKey& dataKey, const QEL_MuxKey& where, int32_t blockSize, int32_t fileNum,
                int32_t compression = 4, int32_t mux = 2, uint8_t devType = 0, uint8_t devSubType = 0)
    {
        // Goes to the factory as a raw pointer; the fixture does not delete it.
        auto* pDescription = new QEL_Object_Description();
        VornObjectInfo& info = pDescription->mObjectInfo;
        info.info.iBlockSizeDisk = blockSize;
        info.info.iRlCompression = compression;
        info.info.iNumMultiplex = mux;
        info.info.iFileNum = fileNum;
        // Deriving the size from the file number gives each file its own size, so a total reveals
        // which files were counted: files 5 and 2 give 105 + 102 = 207.
        info.mFileAttributes.fl_size = 100 + fileNum;
        info.mFileAttributes.devType = devType;
        info.mFileAttributes.devSubType = devSubType;
        // The description is filed under the data key together with the object's backup
        // description. A restore finds it only if its message names that same object.
        mpcFactory->keepObjectDescription(Factory::ObjDescKey(dataKey, where.getFullBackupDescription()), pDescription);
    }

    // The restore is refused with VQM9206E, naming the value.
    void expectRestoreRefused(const QEL_RestoreMessage& message, const char* value)
    {
        // FAIL returns from the function, which is why this helper must stay void. Another
        // exception type is not caught here and fails the test in the framework.
        try {
            QEL_CreationInfo info(message, *mpcFactory);
            FAIL() << "accepted";
        } catch (const QEL_IllegalParameterException& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), 9206);
            EXPECT_EQ(std::string(e.getParameterValue().data()), value);
        }
    }

    // The framework builds a new fixture for each test, so descriptions stored by one test are not
    // visible to the next.
    QEL_CountedPointer<KeepingFactory> mpcFactory{new KeepingFactory()};
};

TEST_F(CreationInfoTest, BackupOfThreeFilesToTwoServers)
{
    const QEL_BackupMessage message = backup({key("/d/a"), key("/d/b"), key("/d/c")}, 2);
    QEL_CreationInfo info(message, 65536, *mpcFactory);
    EXPECT_FALSE(info.isRestore());
    EXPECT_EQ(info.getLineCount(), 3u);
    // The multiplex count follows the three files, not the two servers.
    EXPECT_EQ(info.getMux(), 3u);
    EXPECT_EQ(info.getCompression(), 4u);
    EXPECT_TRUE(info.hasCompression());
    EXPECT_EQ(info.getBlockSize(), 65536u);
    for (uint64_t line = 0; line < 3; ++line) {
        EXPECT_EQ(info.getMuxIndex(line), line);
        EXPECT_EQ(info.getObjectInfo(line).info.iFileNum, static_cast<int32_t>(line));
        EXPECT_EQ(info.getObjectInfo(line).info.iNumMultiplex, 3);
        EXPECT_EQ(info.getObjectInfo(line).info.iBlockSizeDisk, 65536);
    }
    EXPECT_EQ(info.getTotalSize(), 3000);
    EXPECT_EQ(pipetest::narrow(info.getBackupId()), kBid);
    EXPECT_EQ(info.indexOfDataKey(key("/d/b")), 1u);
    EXPECT_EQ(numberOf([&] { info.indexOfDataKey(key("/d/x")); }), 9206);

    // The message named two servers, so two mux keys fit. The third is refused with 9207, and the
    // count afterwards shows that it left nothing behind.
    info.addServer(muxKey("SRV1", 1));
    info.addServer(muxKey("SRV2", 2));
    EXPECT_EQ(numberOf([&] { info.addServer(muxKey("SRV3", 3)); }), 9207);
    EXPECT_EQ(info.getMuxKeyCount(), 2u);
    EXPECT_EQ(info.indexOfMuxKey(muxKey("SRV2", 2)), 1u);
    EXPECT_EQ(numberOf([&] { info.indexOfMuxKey(muxKey("SRV3", 3)); }), 9206);
    EXPECT_TRUE(info.getMuxKey(0) == muxKey("SRV1", 1));
}

// One set of data keys that the constructor must refuse. The cases share the number 9206, so each
// must break just one rule to prove anything.
struct RefusedBackupCase {
    const char* name;
    std::vector<QEL_DataKey> keys;
};

// The test framework finds this overload by the argument's type and prints the case name in place
// of the raw bytes of the struct.
void PrintTo(const RefusedBackupCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedBackup : public CreationInfoTest, public ::testing::WithParamInterface<RefusedBackupCase> {};

TEST_P(RefusedBackup, BeforeAnyServerIsAdded)
{
    const QEL_BackupMessage message = backup(GetParam().keys, 1);
    // The constructor itself throws; no mux key has been added yet.
    EXPECT_EQ(numberOf([&] { QEL_CreationInfo info(message, 4096, *mpcFactory); }), 9206);
}

// The ID with the star still has sixteen characters, so the star alone causes that refusal. In the
// last case both IDs are well formed and the second merely differs from the first.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedBackup,
    ::testing::Values(RefusedBackupCase{"FifteenCharacterBackupId", {key("/d/a", "202401011200000")}},
                      RefusedBackupCase{"StarInFileName", {key("/d/a*")}},
                      RefusedBackupCase{"StarInBackupId", {key("/d/a", "2024010112*00001")}},
                      RefusedBackupCase{"LineWithAnotherBackupId", {key("/d/a"), key("/d/b", "2024010112000002")}}),
    [](const ::testing::TestParamInfo<RefusedBackupCase>& info) { return std::string(info.param.name); });

TEST_F(CreationInfoTest, RestoreTakesTheStoredInformation)
{
    const QEL_MuxKey where = muxKey("SRV1", 1);
    QEL_RestoreMessage message;
    message.addDataKey(key("/d/a"));
    message.addDataKey(key("/d/b"));
    message.addMuxKey(where);
    message.addMuxKey(muxKey("SRV2", 1));
    // Both descriptions are stored under the first mux key, although the message names two. The
    // restore must find them there.
    stored(key("/d/a"), where, 32768, 5);
    stored(key("/d/b"), where, 32768, 2, 4, 2, 'O', '|');
    QEL_CreationInfo info(message, *mpcFactory);
    EXPECT_TRUE(info.isRestore());
    EXPECT_EQ(info.getLineCount(), 2u);
    EXPECT_EQ(info.getBlockSize(), 32768u);
    EXPECT_EQ(info.getCompression(), 4u);
    EXPECT_EQ(info.getMux(), 2u);
    EXPECT_EQ(info.getMuxIndex(0), 5u);
    EXPECT_EQ(info.getMuxIndex(1), 2u);
    EXPECT_EQ(info.getTotalSize(), 105 + 102);
    EXPECT_FALSE(info.getDataKey(0).areRetriesForbidden());
    EXPECT_TRUE(info.getDataKey(1).areRetriesForbidden()) << "a stored pipe is not read again";
    EXPECT_EQ(info.getObjectInfo(info.indexOfDataKey(key("/d/b"))).mFileAttributes.fl_size, 102);
    info.addServer(where);
    info.addServer(muxKey("SRV2", 1));
    // Two mux keys in the message allow two additions. This third one is refused with 9207.
    EXPECT_EQ(numberOf([&] { info.addServer(where); }), 9207);
}

// Stored values for the second line; the first line stays at block size 32768, compression 4 and
// multiplex 2. A case should change one value, so that the refusal can be tied to it.
struct MismatchCase {
    const char* name;
    int32_t blockSize;
    int32_t compression;
    int32_t mux;
    const char* value;  // the refusal names the first line's value
};

void PrintTo(const MismatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreMismatch : public CreationInfoTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(RestoreMismatch, SecondLineDiffers)
{
    const MismatchCase& c = GetParam();
    const QEL_MuxKey where = muxKey("SRV1", 1);
    QEL_RestoreMessage message;
    message.addDataKey(key("/d/a"));
    message.addDataKey(key("/d/b"));
    message.addMuxKey(where);
    stored(key("/d/a"), where, 32768, 0, 4, 2);
    // File number 1 differs from the first line's 0 without being a mismatch, because file numbers
    // may vary between lines.
    stored(key("/d/b"), where, c.blockSize, 1, c.compression, c.mux);
    expectRestoreRefused(message, c.value);
}

// For example, BlockSize stores 32768 and then 65536, and the exception must carry
// blockSize=32768, the value the second line failed to match.
INSTANTIATE_TEST_SUITE_P(Lines, RestoreMismatch,
                         ::testing::Values(MismatchCase{"BlockSize", 65536, 4, 2, "blockSize=32768"},
                                           MismatchCase{"Compression", 32768, 1, 2, "compression=4"},
                                           MismatchCase{"Mux", 32768, 4, 3, "mux=2"}),
                         [](const ::testing::TestParamInfo<MismatchCase>& info) {
                             return std::string(info.param.name);
                         });

// The stored block size is an int; a negative one is no size any block can
// have, and is refused where it is read instead of becoming a huge one.
struct StoredBlockSizeCase {
    const char* name;
    int32_t blockSize;
    const char* value;
};

void PrintTo(const StoredBlockSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreStoredBlockSize : public CreationInfoTest, public ::testing::WithParamInterface<StoredBlockSizeCase> {};

// One line is enough here, so the refusal cannot come from a comparison between lines.
TEST_P(RestoreStoredBlockSize, NegativeIsRefused)
{
    const StoredBlockSizeCase& c = GetParam();
    const QEL_MuxKey where = muxKey("SRV1", 1);
    QEL_RestoreMessage message;
    message.addDataKey(key("/d/a"));
    message.addMuxKey(where);
    stored(key("/d/a"), where, c.blockSize, 0);
    expectRestoreRefused(message, c.value);
}

// The expected text keeps the minus sign. Had -1 been converted to an unsigned 32-bit value first,
// it would read 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RestoreStoredBlockSize,
    ::testing::Values(StoredBlockSizeCase{"MinusOne", -1, "blockSize=-1"},
                      StoredBlockSizeCase{"Lowest", std::numeric_limits<int32_t>::min(), "blockSize=-2147483648"}),
    [](const ::testing::TestParamInfo<StoredBlockSizeCase>& info) { return std::string(info.param.name); });

// No data key means nothing to look up, so construction succeeds with zero in the derived values,
// even though no description was stored for the mux key.
TEST_F(CreationInfoTest, RestoreWithoutDataKeysIsEmpty)
{
    QEL_RestoreMessage message;
    message.addMuxKey(muxKey("SRV1", 1));
    QEL_CreationInfo info(message, *mpcFactory);
    EXPECT_EQ(info.getLineCount(), 0u);
    EXPECT_EQ(info.getCompression(), 0u);
    EXPECT_FALSE(info.hasCompression());
    EXPECT_EQ(info.getBlockSize(), 0u);
    EXPECT_EQ(info.getMux(), 0u);
    // Access by an index out of range gives 9201, unlike a lookup of an unknown key, which gives
    // 9206.
    EXPECT_EQ(numberOf([&] { info.getDataKey(0); }), 9201);
}

// Two different failures: without a mux key there is no object to look in (9201); with one, the
// lookup finds no stored description for the file (9206).
TEST_F(CreationInfoTest, RestoreRefusals)
{
    QEL_RestoreMessage noMuxKey;
    noMuxKey.addDataKey(key("/d/a"));
    EXPECT_EQ(numberOf([&] { QEL_CreationInfo info(noMuxKey, *mpcFactory); }), 9201);

    QEL_RestoreMessage notInquired;
    notInquired.addDataKey(key("/d/a"));
    notInquired.addMuxKey(muxKey("SRV1", 1));
    EXPECT_EQ(numberOf([&] { QEL_CreationInfo info(notInquired, *mpcFactory); }), 9206);
}

}  // namespace
