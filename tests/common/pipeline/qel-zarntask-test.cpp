/*
 * Tests of QEL_ZarnTask, which stores a backup stream as one data object plus one stub per file
 * and reads the object back for a restore. The main fixture holds a session pool and a session
 * factory, builds the creation info a task needs, and drives the task in a fixed order: start,
 * write, closeBackup, writeStubs, releaseResource. Results are checked from outside the task, in
 * the server's catalogue and raw records, as well as through its own reads. Parameterised suites
 * cover size estimates, stub names, round trips, failed sends, aborted restores and commits.
 * Errors are provoked by FAULT lines in the option file and compared by exception number. A last
 * fixture repeats a restore and a backup with the server simulated.
 */
#include "common/pipeline/qel-zarntask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <ostream>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/pipeline/qel-simplesessionfactory.h"
#include "common/storage/objinfo.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-object-description.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnexception.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"

namespace {

using namespace zarntest;

// Together with the server number this forms the data object's low-level name, a backslash
// followed by 2024010112000001_3.
const char* const kBid = "2024010112000001";
constexpr uint32_t kServerNumber = 3;

// The number of whatever QEL_Exception the call throws, 0 when it returns.
int32_t numberOf(const std::function<void()>& call)
{
    // Only QEL_Exception is turned into a number. Any other exception type passes through and
    // fails the calling test, so a 0 in the case tables means the call returned normally.
    try {
        call();
    } catch (const QEL_Exception& e) {
        return e.getMessage().getNumber();
    }
    return 0;
}

// Pseudo-random content seeded from the text, so each case name gets its own bytes. std::hash need
// only give equal results within one run of the program, which is enough because data is written
// and compared in the same run.
std::string bytesOf(const std::string& seedText, size_t size)
{
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>()(seedText)));
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// The using declaration makes keepObjectDescription callable from the fixture, which files object
// descriptions there by hand for restores.
class KeepingFactory : public QEL_SimpleSessionFactory {
public:
    KeepingFactory() : QEL_SimpleSessionFactory(nullptr, QEL_WString("restore"), QEL_WString(""), QEL_FakeMode(), false)
    {}
    using QEL_SimpleSessionFactory::keepObjectDescription;
};

// Fixture for tests that run a task against the test server. One pool and one factory serve the
// whole test, so a session used by one task can be taken up by the next; the restore abort test
// depends on that.
class ZarnTaskTest : public ZarnTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the pool is built from mConfig.
        ZarnTest::SetUp();
        mpPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, false,
                                                                    QEL_WString("SIMPLE"), 0);
    }
    void TearDown() override
    {
        // The pool goes before the base tear-down, so its sessions do not outlive the set-up they
        // were opened under.
        mpPool.reset();
        // The environment belongs to the process and would leak into later tests. An empty value
        // counts as unset for both variables, as the plain estimate case shows.
        QEL_System::setenv("VORN_ESTIMATED_SIZE", "");
        QEL_System::setenv("VORN_ZARNOFFSET", "");
        ZarnTest::TearDown();
    }

    QEL_ServerInfo server() const
    {
        QEL_ServerInfo info = serverInfo();
        info.setServerNumber(kServerNumber);
        return info;
    }
    // The full backup description of this key ends up as the description of both the data object
    // and its stubs, and it is also half of the key under which restoreInfo files its object
    // description.
    QEL_MuxKey muxKey() const
    {
        return QEL_MuxKey(QEL_WString(kBid), QEL_CString("host"), server(), false, 0, int32_t(kServerNumber));
    }

    // The creation info of a backup of one file of that size.
    std::unique_ptr<QEL_CreationInfo> backupInfo(const std::string& fileName, int64_t size, uint32_t blockSize)
    {
        return backupInfo(std::vector<std::string>{fileName}, size, blockSize);
    }
    // The same of several files, each of that size.
    std::unique_ptr<QEL_CreationInfo> backupInfo(const std::vector<std::string>& fileNames, int64_t size,
                                                 uint32_t blockSize)
    {
        QEL_BackupMessage message;
        for (const std::string& fileName : fileNames) {
            message.addDataKey(QEL_DataKey(QEL_WString(fileName.c_str()), QEL_WString(kBid)));
        }
        QEL_ServerInfo info = server();
        message.addServer(info);
        message.setCompression(0);
        message.setSizeValue(size);
        auto pInfo = std::make_unique<QEL_CreationInfo>(message, blockSize, *mpcFactory);
        // The size is also set in each line's file attributes, because those are what writeStubs
        // is given; the round trip finds this fl_size again in the stub's object info.
        for (size_t line = 0; line < fileNames.size(); ++line) {
            pInfo->getObjectInfo(line).mFileAttributes.fl_size = size;
        }
        pInfo->addServer(muxKey());
        return pInfo;
    }

    // The creation info of a restore of the object of that id, stored in
    // blocks of blockSize.
    std::unique_ptr<QEL_CreationInfo> restoreInfo(uint64_t objectId, uint32_t blockSize, int64_t fileSize = 1)
    {
        // The object id in the restore info selects what is read. The data key below is a fixed
        // path that need not match the stored file: the round trip backs up /data/sap/file.dbf and
        // still gets its bytes back through /d/file.
        QEL_MuxKey where = muxKey();
        where.setRestoreInfo(new QEL_RestoreInfo(objectId, QEL_RestoreInfo::kDiskMedia, {0, 0, 0, 0, 0}));
        const QEL_DataKey dataKey(QEL_WString("/d/file"), QEL_WString(kBid));
        QEL_RestoreMessage message;
        message.addDataKey(dataKey);
        message.addMuxKey(where);
        auto* pDescription = new QEL_Object_Description();
        VornObjectInfo& info = pDescription->mObjectInfo;
        // The block size must be the one the object was written with, since a stored record is
        // this many bytes plus a header of 20.
        info.info.iBlockSizeDisk = static_cast<int32_t>(blockSize);
        info.info.iRlCompression = 0;
        info.info.iNumMultiplex = 1;
        info.info.iFileNum = 0;
        // A restore from the server is not bounded by this size: the round trips leave it at 1 and
        // still get 4000 bytes back. The simulated restore does follow it, generating 2500 bytes
        // for 2500.
        info.mFileAttributes.fl_size = fileSize;
        // The description is filed under data key and backup description before the creation info
        // is built from the same factory, so it is there to be found when the info or the task
        // asks for it.
        mpcFactory->keepObjectDescription(
            QEL_SimpleSessionFactory::ObjDescKey(dataKey, where.getFullBackupDescription()), pDescription);
        auto pInfo = std::make_unique<QEL_CreationInfo>(message, *mpcFactory);
        pInfo->addServer(where);
        return pInfo;
    }

    // Constructing the task is already a step that can fail: a path too long for a stub name is
    // refused here with 5006, before start is called.
    QEL_CountedPointer<QEL_ZarnTask> task(QEL_CreationInfo& info)
    {
        return QEL_CountedPointer<QEL_ZarnTask>(new QEL_ZarnTask(info, mpPool, 0));
    }

    // One message per payload, with sequences from 0.
    void writeAll(QEL_ZarnTask& task, const std::string& data, uint32_t blockSize)
    {
        QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator(new QEL_DataBlockAllocator());
        uint64_t sequence = 0;
        // Cuts the data into blocks, the last one holding the rest: 3500 bytes at 1000 give
        // messages of 1000, 1000, 1000 and 500 with sequences 0 to 3. Empty data writes no
        // message.
        for (size_t at = 0; at < data.size(); at += blockSize) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(blockSize, pcAllocator));
            const size_t length = std::min<size_t>(blockSize, data.size() - at);
            pMessage->append(data.data() + at, static_cast<uint32_t>(length));
            pMessage->setSequence(dsStruct64_t{0, static_cast<uint32_t>(sequence++)});
            // The message is moved into the task, so length and sequence have to be set before
            // this call.
            task.write(std::move(pMessage));
        }
    }

    // Backs the data up as one file; returns the data object's id.
    uint64_t backUp(const std::string& fileName, const std::string& data, uint32_t blockSize)
    {
        std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo(fileName, int64_t(data.size()), blockSize);
        QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
        pcTask->start();
        writeAll(*pcTask, data, blockSize);
        // The close leaves the data object uncommitted; the first stub written afterwards commits
        // both in one transaction. The order of close, stubs and release therefore matters.
        pcTask->closeBackup();
        pcTask->writeStubs(pInfo->getObjectInfo(0), pInfo->getDataKey(0));
        pcTask->releaseResource();
        // The id is taken from the catalogue. This expects the data object to be the sole one in
        // its file space, so the helper suits one call per test.
        const std::vector<BRV_Catalogue::ObjectRow> rows = objects("lumomux");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? 0 : rows.back().id;
    }

    // Every payload the storage task reads back, in order.
    std::string restore(uint64_t objectId, uint32_t blockSize, int64_t fileSize = 1,
                        std::vector<uint32_t>* pSequences = nullptr)
    {
        std::unique_ptr<QEL_CreationInfo> pInfo = restoreInfo(objectId, blockSize, fileSize);
        QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
        pcTask->start();
        std::string data;
        for (;;) {
            QEL_OnlyPointer<QEL_DataMessage> pMessage = pcTask->read();
            // A null message marks the end of the object; errors come as exceptions instead and
            // leave the loop that way.
            if (pMessage.get() == nullptr) {
                break;
            }
            const QEL_DataBlock& block = pMessage->getDataBlock();
            data.append(block.getDataStart(), block.getDataEnd());
            if (pSequences != nullptr) {
                pSequences->push_back(pMessage->getSequence().lo);
            }
        }
        return data;
    }

    // The raw records of the object as the server holds them.
    std::vector<std::string> rawRecords(uint64_t id, uint32_t capacity)
    {
        QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
        const dsStruct64_t objectId = toStruct64(int64_t(id));
        QEL_OnlyPointer<QEL_Brevik::Session::GetData> pGetData = pcSession->createGetData(objectId);
        QEL_OnlyPointer<QEL_Brevik::Session::Get_Operation> pGet = pGetData->createGetOperation(objectId);
        std::vector<std::string> records;
        // The bound keeps a server that never reports BRV_RC_FINISHED from hanging the test.
        for (int guard = 0; guard < 10000; ++guard) {
            std::string buffer(capacity, '\0');
            brvDataBlk block;
            std::memset(&block, 0, sizeof block);
            block.stVersion = BRV_DATABLK_VERSION;
            block.bufferPtr = buffer.data();
            block.bufferLen = capacity;
            const uint16_t rc = pGet->receive_block(&block);
            // The length is measured from the start of the buffer, not taken from numBytes alone,
            // so bytes in front of an advanced bufferPtr are counted too when a record arrives in
            // pieces.
            const size_t received = size_t(block.bufferPtr - buffer.data()) + block.numBytes;
            // The final call may bring the last record or nothing at all. The bytes are therefore
            // kept before the return code is looked at, and an empty result adds no record.
            if (received > 0) {
                records.push_back(buffer.substr(0, received));
            }
            if (rc == BRV_RC_FINISHED) {
                break;
            }
        }
        return records;
    }

    // Shared with each task the fixture makes, and replaced by the simulation fixture with a pool
    // of its own.
    std::shared_ptr<QEL_ZARNSessionResouceController> mpPool;
    QEL_CountedPointer<KeepingFactory> mpcFactory{new KeepingFactory()};
};

// One estimate: the total of the file sizes, the two environment values, and the number expected
// for a block size of 262144.
struct EstimateCase {
    const char* name;
    uint64_t total;
    const char* estimated;  // VORN_ESTIMATED_SIZE
    const char* offset;     // VORN_ZARNOFFSET
    uint64_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const EstimateCase& c, std::ostream* os)
{
    *os << c.name;
}

// Built on the task fixture because its tear-down clears the two environment variables again.
class SizeEstimateTest : public ZarnTaskTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(SizeEstimateTest, FromTheFileSizesAndTheEnvironment)
{
    const EstimateCase& c = GetParam();
    QEL_System::setenv("VORN_ESTIMATED_SIZE", c.estimated);
    QEL_System::setenv("VORN_ZARNOFFSET", c.offset);
    // The 64-bit total is split into its high and low halves, the form the function takes.
    const dsStruct64_t estimate =
        QEL_ZarnTask::computeSizeEstimate(dsStruct64_t{uint32_t(c.total >> 32), uint32_t(c.total)}, 262144);
    EXPECT_EQ(struct64AsNative(estimate), c.expected);
}

// The expected value is (total / 100 + 1) * (100 + offset) + block size, the offset being 10 when
// unset or negative: 10001 * 110 + 262144 = 1362254. A set estimate replaces the formula, but
// becomes 0 when a letter follows the digits, and a total of 0 gives 0 even with an estimate set.
// A product beyond 64 bits ends at the largest value instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Estimates, SizeEstimateTest,
    ::testing::Values(EstimateCase{"plain", 1000000, "", "", 1362254},
                      EstimateCase{"negative_offset_uses_ten", 1000000, "", "-5", 1362254},
                      EstimateCase{"offset_zero", 1000000, "", "0", 10001 * 100 + 262144},
                      EstimateCase{"offset_twenty", 1000000, "", "20", 10001 * 120 + 262144},
                      EstimateCase{"estimate_digits", 1000000, "777", "", 777},
                      EstimateCase{"estimate_digits_then_letter", 1000000, "123k", "", 0},
                      EstimateCase{"empty_estimate_is_unset", 1000000, "", "", 1362254},
                      EstimateCase{"total_zero", 0, "777", "", 0},
                      EstimateCase{"product_overflows", 0xffffffffffffff00ull, "", "", 0xffffffffffffffffull}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

// The stub's two name parts: the device prefix and the directory, the
// delimiter and the base name; a part longer than its field is refused.
struct StubNameCase {
    const char* name;
    std::u16string file;
    char16_t delimiter;
    std::u16string high;  // empty with refused
    std::u16string low;
    bool refused;
};

void PrintTo(const StubNameCase& c, std::ostream* os)
{
    *os << c.name;
}

// The name split is a static function, so this suite needs neither server nor pool.
class StubNameTest : public ::testing::TestWithParam<StubNameCase> {};

TEST_P(StubNameTest, SplitsAtTheLastDelimiterWithinTheFields)
{
    const StubNameCase& c = GetParam();
    // Both outputs start with a value no case expects, so a part that is left unwritten shows up
    // as a mismatch.
    QEL_WString high(u"stale");
    QEL_WString low(u"stale");
    if (c.refused) {
        EXPECT_THROW(QEL_ZarnTask::stubName(QEL_WString(c.file.c_str()), c.delimiter, high, low),
                     QEL_Brevik::Exception);
        return;
    }
    QEL_ZarnTask::stubName(QEL_WString(c.file.c_str()), c.delimiter, high, low);
    EXPECT_EQ(std::u16string(high.data(), high.length()), c.high);
    EXPECT_EQ(std::u16string(low.data(), low.length()), c.low);
}

// Four characters once the escapes are resolved: two backslashes, a dot and a backslash. The
// length cases below count them.
const std::u16string kPrefix = u"\\\\.\\";

// The boundary cases work out to the exact field sizes. High part: 4 for the prefix, 1 for the
// slash and BRV_HLNAME_MAX - 5 letters fill the field, and one letter more is refused. Low part:
// the delimiter counts as well, so BRV_LLNAME_MAX - 1 letters fit. Without a delimiter in the
// path, the delimiter is put in front of the whole path, which is how the stubs in the round trip
// are named.
INSTANTIATE_TEST_SUITE_P(
    Names, StubNameTest,
    ::testing::Values(
        StubNameCase{"no_delimiter", u"/oracle/TST/a.dbf", u'\\', kPrefix, u"\\/oracle/TST/a.dbf", false},
        StubNameCase{"last_delimiter", u"/oracle/TST/a.dbf", u'/', kPrefix + u"/oracle/TST", u"/a.dbf", false},
        StubNameCase{"delimiter_first", u"/a.dbf", u'/', kPrefix, u"/a.dbf", false},
        StubNameCase{"delimiter_last", u"/oracle/", u'/', kPrefix + u"/oracle", u"/", false},
        StubNameCase{"empty", u"", u'/', kPrefix, u"/", false},
        StubNameCase{"low_at_its_field", u"/d/" + std::u16string(BRV_LLNAME_MAX - 1, u'f'), u'/', kPrefix + u"/d",
                     u"/" + std::u16string(BRV_LLNAME_MAX - 1, u'f'), false},
        StubNameCase{"low_beyond_its_field", u"/d/" + std::u16string(BRV_LLNAME_MAX, u'f'), u'/', u"", u"", true},
        StubNameCase{"high_at_its_field", u"/" + std::u16string(BRV_HLNAME_MAX - 5, u'h') + u"/f", u'/',
                     kPrefix + u"/" + std::u16string(BRV_HLNAME_MAX - 5, u'h'), u"/f", false},
        StubNameCase{"high_beyond_its_field", u"/" + std::u16string(BRV_HLNAME_MAX - 4, u'h') + u"/f", u'/', u"", u"",
                     true},
        StubNameCase{"wide_characters", u"/d/\u00e9t\u00e9", u'/', kPrefix + u"/d", u"/\u00e9t\u00e9", false}),
    [](const ::testing::TestParamInfo<StubNameCase>& info) { return std::string(info.param.name); });

// The name also seeds the data; optionLines go into the server's option file and change how the
// API moves the bytes, not what is expected.
struct RoundTripCase {
    const char* name;
    size_t size;
    uint32_t blockSize;
    const char* optionLines;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnRoundTripTest : public ZarnTaskTest, public ::testing::WithParamInterface<RoundTripCase> {};

// One data object of whole records, each starting with the magic, a short
// record's tail cleared, one stub; the restore gives the bytes back.
TEST_P(ZarnRoundTripTest, BackupStoresOneObjectAndOneStubAndRestoresByteForByte)
{
    const RoundTripCase& c = GetParam();
    // Written before the first task exists, so the sessions of both the backup and the restore
    // come after it.
    writeOptionFile(kServer, c.optionLines);
    const std::string data = bytesOf(c.name, c.size);
    const std::string path = "/data/sap/file.dbf";
    const uint64_t id = backUp(path, data, c.blockSize);

    const std::vector<BRV_Catalogue::ObjectRow> rows = objects("lumomux");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].hl, "");
    EXPECT_EQ(rows[0].ll, std::string("\\") + kBid + "_" + std::to_string(kServerNumber));
    EXPECT_EQ(rows[0].descr, str(muxKey().getFullBackupDescription()));
    // Rounded up: 3500 bytes at 1000 make (3500 + 999) / 1000 = 4 blocks. A short last block is
    // still stored at full length, so the object's size is 4 * 1020 = 4080.
    const size_t blocks = (c.size + c.blockSize - 1) / c.blockSize;
    EXPECT_EQ(rows[0].size, blocks * (c.blockSize + 20));

    // The capacity is exactly one record, the block plus its 20-byte header.
    const std::vector<std::string> records = rawRecords(id, c.blockSize + 20);
    ASSERT_EQ(records.size(), blocks);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), c.blockSize + 20);
        EXPECT_EQ(records[i].substr(0, 4), std::string("\x90\xb2\x5b\x07", 4)) << i;
        uint32_t length = 0;
        // The third 32-bit word of the header holds the payload length. For the last block of 3500
        // bytes it is 500, so the 500 bytes from offset 520 must be zero; for a full block the
        // tail is an empty string.
        std::memcpy(&length, records[i].data() + 8, 4);
        EXPECT_EQ(records[i].substr(20 + length), std::string(c.blockSize - length, '\0')) << "tail of " << i;
    }

    const std::vector<BRV_Catalogue::ObjectRow> stubs = objects("lumo");
    ASSERT_EQ(stubs.size(), 1u);
    EXPECT_EQ(stubs[0].hl, "\\\\.\\");
    EXPECT_EQ(stubs[0].ll, "\\" + path);
    EXPECT_EQ(stubs[0].descr, rows[0].descr);
    // Asserted, not just expected, because the copy below reads from this buffer.
    ASSERT_EQ(stubs[0].objInfo.size(), 128u);
    ObjInfo info;
    std::memcpy(&info, stubs[0].objInfo.data(), sizeof info);
    EXPECT_EQ(info.version, 33);
    EXPECT_EQ(info.imuxIndex, int32_t(kServerNumber));
    EXPECT_EQ(info.fileAttributes.fl_size, int64_t(c.size));

    // The restore goes by the id alone and must drop header and padding again, or the result would
    // be longer than the data.
    EXPECT_EQ(restore(id, c.blockSize), data);
}

// The chunk sizes of 333 and 100 are both smaller than a record of 1020 bytes, so a record cannot
// pass in a single piece in those two cases.
INSTANTIATE_TEST_SUITE_P(Streams, ZarnRoundTripTest,
                         ::testing::Values(RoundTripCase{"whole_blocks", 4000, 1000, ""},
                                           RoundTripCase{"short_last_block", 3500, 1000, ""},
                                           RoundTripCase{"one_byte", 1, 1000, ""},
                                           RoundTripCase{"partial_gets", 3500, 1000, "GETCHUNK 333\n"},
                                           RoundTripCase{"partial_sends", 3500, 1000, "SENDCHUNK 100\n"}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

// fault names the API call, which of its calls fails and the code it gives; number is the task's
// exception, committedObjects what the server keeps afterwards.
struct SendFailureCase {
    const char* name;
    const char* fault;
    int32_t number;
    size_t committedObjects;
};

void PrintTo(const SendFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnSendFailureTest : public ZarnTaskTest, public ::testing::WithParamInterface<SendFailureCase> {};

TEST_P(ZarnSendFailureTest, FailedBlockEndsTheObject)
{
    const SendFailureCase& c = GetParam();
    writeOptionFile(kServer, c.fault);
    const std::string data = bytesOf(c.name, 3000);
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 3000, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    // The data makes three messages. With the fault on the second send the first record is already
    // on the server, so the cases can tell a committed part from a discarded one.
    const int32_t number = numberOf([&] { writeAll(*pcTask, data, 1000); });
    EXPECT_EQ(number, c.number);
    pcTask->abort();
    // Dropping the last reference destroys the task, so the catalogue is read only after its
    // clean-up has run.
    pcTask = QEL_CountedPointer<QEL_ZarnTask>();
    EXPECT_EQ(objects("lumomux").size(), c.committedObjects);
}

// Code 157 is the exception to the rule: the block sent before it stays as a committed object.
// After the other two faults nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Failures, ZarnSendFailureTest,
    ::testing::Values(SendFailureCase{"server_full_commits_the_part", "FAULT brvSendData 2 157\n", 5017, 1},
                      SendFailureCase{"other_code_aborts", "FAULT brvSendData 2 3014\n", 5008, 0},
                      SendFailureCase{"api_exception", "FAULT brvSendData 1 0\n", 5009, 0}),
    [](const ::testing::TestParamInfo<SendFailureCase>& info) { return std::string(info.param.name); });

TEST_F(ZarnTaskTest, OtherCodeCarriesTheApiText)
{
    writeOptionFile(kServer, "FAULT brvSendData 1 3014\n");
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 10, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    std::string text;
    try {
        writeAll(*pcTask, "0123456789", 1000);
    } catch (const QEL_Exception& e) {
        text = str(e.getMessage().getText());
    }
    // The message must carry both the task's own number and the API's text for the code, so the
    // cause can be read from the one exception.
    EXPECT_NE(text.find("VQM5008E"), std::string::npos) << text;
    EXPECT_NE(text.find(str(QEL_Brevik::MsgText(0, 3014))), std::string::npos) << text;
}

// Restores take blocks whatever their first four bytes hold.
TEST_F(ZarnTaskTest, BlockWithoutTheMagicRestores)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    std::string record(120, '\0');
    // Five 32-bit words make the 20-byte header: the first, where the magic would be, is 0, and
    // the third gives a payload of 5. With a block size of 100 the record is 120 bytes long, and
    // the restore returns just the 5 bytes.
    const uint32_t header[5] = {0, 0, 5, 0, 0};
    std::memcpy(record.data(), header, sizeof header);
    std::memcpy(record.data() + 20, "hello", 5);
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\X", "D", {record});
    pcSession = QEL_CountedPointer<QEL_Brevik::Session>();
    EXPECT_EQ(restore(id, 100), "hello");
}

TEST_F(ZarnTaskTest, ShortLastRecordRaises5010)
{
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = session();
    std::string record(30, '\0');
    // Here the magic is right: 123450000 is 0x075bb290, the bytes 90 b2 5b 07 in little-endian
    // order. The length is what fails, as the header claims 100 bytes while the 30-byte record has
    // 10 left after it.
    const uint32_t header[5] = {123450000, 0, 100, 0, 0};
    std::memcpy(record.data(), header, sizeof header);
    const uint64_t id = storeObject(*pcSession, "lumomux", "", "\\X", "D", {record});
    pcSession = QEL_CountedPointer<QEL_Brevik::Session>();
    EXPECT_EQ(numberOf([&] { restore(id, 1000); }), 5010);
}

// unlinked says whether the pool is expected to hand out a different API session after the abort.
struct AbortCase {
    const char* name;
    int reads;  // before the abort
    bool unlinked;
};

void PrintTo(const AbortCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnRestoreAbortTest : public ZarnTaskTest, public ::testing::WithParamInterface<AbortCase> {};

// A restore given up before the end leaves its API session behind; one
// aborted after the end keeps it.
TEST_P(ZarnRestoreAbortTest, PartialRestoreUnlinksTheApiSession)
{
    const AbortCase& c = GetParam();
    const uint64_t id = backUp("/d/f", bytesOf("abort", 3000), 1000);
    uint32_t handle = 0;
    {
        // Notes the handle of the session the backup left in the pool. The inner scope gives the
        // session back at its end, so that the restore task can take the same one.
        QEL_ZARNSessionResouceController::Holder holder = mpPool->acquire(server());
        handle = holder->get()->getHandle();
    }
    std::unique_ptr<QEL_CreationInfo> pInfo = restoreInfo(id, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    // The object has three blocks. One read stops midway; five reads go through the blocks and the
    // null message that ends them, and once more beyond.
    for (int i = 0; i < c.reads; ++i) {
        pcTask->read();
    }
    pcTask->abort();
    // The task is released before the next acquire, since a session it still held could not be
    // handed out and another handle would appear in either case.
    pcTask = QEL_CountedPointer<QEL_ZarnTask>();
    QEL_ZARNSessionResouceController::Holder holder = mpPool->acquire(server());
    EXPECT_EQ(holder->get()->getHandle() != handle, c.unlinked);
}

INSTANTIATE_TEST_SUITE_P(Aborts, ZarnRestoreAbortTest,
                         ::testing::Values(AbortCase{"midway", 1, true}, AbortCase{"after_the_end", 5, false}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

// A stub refers to the data object, so writing one while that object is still open is refused.
TEST_F(ZarnTaskTest, StubsBeforeTheCloseRaise9211)
{
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 10, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    EXPECT_EQ(numberOf([&] { pcTask->writeStubs(pInfo->getObjectInfo(0), pInfo->getDataKey(0)); }), 9211);
}

// A stream's files: the first stub is committed with the data object in one
// transaction, each later one alone. A fault on the n-th commit shows which
// objects shared it.
struct CommitCase {
    const char* name;
    const char* fault;
    std::vector<size_t> pathLengths;  // one file per entry, the stubs in this order
    int32_t closeNumber;
    std::vector<int32_t> stubNumbers;
    size_t dataObjects;
    size_t stubs;
};

void PrintTo(const CommitCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ZarnCommitTest : public ZarnTaskTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(ZarnCommitTest, FirstStubSharesTheDataObjectsCommit)
{
    const CommitCase& c = GetParam();
    writeOptionFile(kServer, c.fault);
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 10, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    writeAll(*pcTask, "0123456789", 1000);
    // The close returns 0 even where the first commit is set to fail, which shows that the commit
    // does not happen here but with the first stub.
    EXPECT_EQ(numberOf([&] { pcTask->closeBackup(); }), c.closeNumber);
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < c.pathLengths.size(); ++i) {
        // Each path repeats its own letter, so the names differ. They go straight to writeStubs
        // and not into the creation info, whose short path lets the constructor pass; this is how
        // a name of 256 characters gets as far as the stub.
        std::string path(c.pathLengths[i], static_cast<char>('a' + i));
        path[0] = '/';
        const QEL_DataKey dataKey(QEL_WString(path.c_str()), QEL_WString(kBid));
        numbers.push_back(numberOf([&] { pcTask->writeStubs(pInfo->getObjectInfo(0), dataKey); }));
    }
    // With no stub written, the release is what commits the closed data object, as the no_stub
    // case expects.
    pcTask->releaseResource();
    pcTask = QEL_CountedPointer<QEL_ZarnTask>();
    EXPECT_EQ(numbers, c.stubNumbers);
    EXPECT_EQ(objects("lumomux").size(), c.dataObjects);
    EXPECT_EQ(objects("lumo").size(), c.stubs);
}

// Failure numbers tell the stages apart: 5005 for the shared commit and for stubs that follow its
// failure, 5007 for a later stub's own commit, 5006 for a name that does not fit. In the 256 case
// the path and its backslash need 257 characters; the next stub then takes over the shared commit.
INSTANTIATE_TEST_SUITE_P(
    Streams, ZarnCommitTest,
    ::testing::Values(
        // One commit holds the data object and the stub: a fault on a second
        // commit meets nothing.
        CommitCase{"one_file_one_commit", "FAULT brvEndTxn 2 2302 3014\n", {8}, 0, {0}, 1, 1},
        // The data object is not stored without its first stub, nor its stub
        // without it; later stubs would name data the server lacks.
        CommitCase{"failed_commit_stores_neither", "FAULT brvEndTxn 1 2302 3014\n", {8, 9}, 0, {5005, 5005}, 0, 0},
        // The second file's stub has a commit of its own.
        CommitCase{"second_stub_alone", "FAULT brvEndTxn 2 2302 3014\n", {8, 9}, 0, {0, 5007}, 1, 1},
        // A stub that cannot be named leaves the data object for the others.
        CommitCase{"unnamed_first_stub_keeps_the_data", "", {256, 9}, 0, {5006, 0}, 1, 1},
        // Closed, released without a stub: the data object is committed as
        // the close did it before.
        CommitCase{"no_stub", "", {}, 0, {}, 1, 0}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

// A path of the length given.
std::string pathOf(size_t length)
{
    std::string path(length, 'p');
    path[0] = '/';
    return path;
}

// The paths are the files of one backup; a single one that does not fit refuses the whole backup.
struct PathCase {
    const char* name;
    std::vector<std::string> paths;
    int32_t number;  // 0: stored
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZarnStubNameTest : public ZarnTaskTest, public ::testing::WithParamInterface<PathCase> {};

// The low-level name holds a backslash and the path: 255 bytes of path
// fit. A name that cannot be stored is refused before the container
// is begun, so no data is sent and nothing is left on the server.
TEST_P(ZarnStubNameTest, PathTooLongForTheNameRaises5006BeforeAnyData)
{
    const PathCase& c = GetParam();
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo(c.paths, 10, 1000);
    if (c.number != 0) {
        // Building the task is enough to raise the error, so neither start nor write is called.
        EXPECT_EQ(numberOf([&] { task(*pInfo); }), c.number);
        EXPECT_TRUE(objects("lumomux").empty()) << "no container was begun";
        EXPECT_TRUE(objects("lumo").empty());
        return;
    }
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    writeAll(*pcTask, "0123456789", 1000);
    pcTask->closeBackup();
    // One stub per file after a single close: however many paths there are, the data object stays
    // one.
    for (uint64_t line = 0; line < pInfo->getLineCount(); ++line) {
        pcTask->writeStubs(pInfo->getObjectInfo(line), pInfo->getDataKey(line));
    }
    pcTask->releaseResource();
    EXPECT_EQ(objects("lumomux").size(), 1u);
    EXPECT_EQ(objects("lumo").size(), c.paths.size());
}

// The limit lies between 255 and 256 characters of path. The last case puts the long path second,
// so a check of the first file alone would not pass.
INSTANTIATE_TEST_SUITE_P(Paths, ZarnStubNameTest,
                         ::testing::Values(PathCase{"fits", {pathOf(255)}, 0},
                                           PathCase{"too_long", {pathOf(256)}, 5006},
                                           PathCase{"four_thousand_characters", {pathOf(4000)}, 5006},
                                           PathCase{"two_files_that_fit", {pathOf(20), pathOf(255)}, 0},
                                           PathCase{"second_of_two_files", {pathOf(20), pathOf(256)}, 5006}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// With the server simulated nothing is read or sent: a restore gets the
// generated stream of the file's size, a backup stores only its stubs' and
// object's names, in the file spaces with the simulation prefix.
class SimulatedServerTest : public ZarnTaskTest {
protected:
    void SetUp() override
    {
        ZarnTaskTest::SetUp();
        // The base set-up has already made a pool for the real server. It is dropped before the
        // API is shut down, then the fake mode is set, the API instance is given its environment
        // again, and a new pool is built on top. The order keeps sessions from the earlier state
        // out of the test.
        mpPool.reset();
        QEL_ZarnApi::shutdown();
        auto* pFake = new QEL_FakeMode();
        pFake->setEnabled(true);
        pFake->setServerMode(QEL_FakeMode::DO_NOTHING);
        pFake->setFilespacePrefix(QEL_CString("SIM"));
        QEL_ZarnApi::setFakeMode(pFake);
        QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(mConfig.c_str()),
                                                QEL_WString(mLogDir.c_str()));
        mpPool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(mConfig.c_str()), 4, true,
                                                                    QEL_WString("SIMPLE"), 0);
        // A fixed seed makes the generated stream the same on each run.
        QEL_FakeRestoreDataBlockAllocator::fixSeed(true, 5);
    }
    void TearDown() override
    {
        // The seed setting is static and would otherwise carry over into later tests.
        QEL_FakeRestoreDataBlockAllocator::fixSeed(false);
        ZarnTaskTest::TearDown();
    }
};

TEST_F(SimulatedServerTest, RestoreYieldsTheGeneratedStream)
{
    std::vector<uint32_t> sequences;
    // No object of this id has been stored, so the bytes can only be generated. A file size of
    // 2500 at a block size of 1000 gives blocks of 1000, 1000 and 500, hence the sequences 0, 1
    // and 2.
    const std::string data = restore(12345, 1000, 2500, &sequences);
    EXPECT_EQ(data.size(), 2500u);
    EXPECT_EQ(sequences, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(SimulatedServerTest, BackupSendsNoData)
{
    // Each of the first thousand sends would fail, so the three writes below return without an
    // exception only if none of them reaches the API.
    writeOptionFile(kServer, "FAULT brvSendData 1-1000 3014\n");
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 3000, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    pcTask->start();
    writeAll(*pcTask, bytesOf("sim", 3000), 1000);
    pcTask->closeBackup();
    pcTask->writeStubs(pInfo->getObjectInfo(0), pInfo->getDataKey(0));
    pcTask->releaseResource();
    EXPECT_EQ(QEL_ZarnTask::muxFilespaceName(), QEL_CString("SIMlumomux"));
    const std::vector<BRV_Catalogue::ObjectRow> rows = objects("SIMlumomux");
    ASSERT_EQ(rows.size(), 1u);
    // The object exists by name but holds no bytes; a real backup of this data would show 3 * 1020
    // = 3060.
    EXPECT_EQ(rows[0].size, 0u);
    EXPECT_EQ(objects("SIMlumo").size(), 1u);
}

TEST_F(ZarnTaskTest, CastChecksTheClass)
{
    std::unique_ptr<QEL_CreationInfo> pInfo = backupInfo("/d/f", 10, 1000);
    QEL_CountedPointer<QEL_ZarnTask> pcTask = task(*pInfo);
    // Comparing addresses shows that the cast gives back the very same object.
    EXPECT_EQ(&QEL_ZarnTask::cast(*pcTask), pcTask.get());
    EXPECT_EQ(str(pcTask->getClassName()), "QEL_ZarnTask");
}

}  // namespace
