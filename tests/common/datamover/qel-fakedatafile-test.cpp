// Simulated data files: a backup under disk simulation that never opens the
// file, a restore into "<target>.fake_N" that rewinds as its group says and
// is removed afterwards, a restore under disk simulation that does nothing,
// the manager slot and the factories.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-fakedatafile.h"
#include "common/datamover/qel-singlefilebasedgrouping.h"
#include "common/pipeline/qel-aligneddatablockallocator.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-resourcenotavailableexception.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using zarntest::thrown;

// Simulated backups and restores run here against a fresh temporary directory, and the tests check
// both what is left on disk and what the files asked of their group manager. For a restore,
// install() puts a recording manager into the static slot of QEL_FakeDataFile; openForRestore then
// gets a group from it by the target's name, and the writes follow that group's limits. The slot
// takes one manager for the whole process, so the fixture empties it before and after each test.
// Under disk simulation no manager is asked and no data moves.
std::string readFile(const std::string& path)
{
    // A file that can't be opened reads as empty text, so a missing file shows up as a mismatch
    // against the expected content.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QEL_WString wide(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

// The stored attributes of a regular file with mode 0640, as a restore receives them. The fields
// not named here are zero.
FileAttributes regularRecord(int64_t size)
{
    FileAttributes attributes{};
    attributes.fl_mode = 0x8000u | 0640u;
    attributes.fl_size = size;
    attributes.readToEOS = 1;
    attributes.fl_atime = 1600000000;
    attributes.fl_mtime = 1600000100;
    return attributes;
}

// Simulation is switched on in either case; disk decides whether the disk is left out as well.
QEL_FakeMode simulation(bool disk, int32_t fileSizeLimit = 0)
{
    QEL_FakeMode mode;
    mode.setEnabled(true);
    mode.setDiskMode(disk ? QEL_FakeMode::DO_NOTHING : 0);
    mode.setFileSizeLimit(fileSizeLimit);
    return mode;
}

// Wraps the manager a run would choose and records what the files ask.
class RecordingManager : public QEL_FakeDataFile::FileGroupManager {
public:
    // The record of what was asked. The manager and its groups hold it by reference, so it has to
    // outlive them. Entries at the same index of opened and sizes belong to the same request.
    struct Calls {
        std::vector<std::string> opened;
        std::vector<std::string> removed;
        std::vector<int64_t> sizes;
        int limits = 0;
    };

    // Passes calls on to the real group and notes them first, so a call is on record even if the
    // real group throws. The limits themselves are not altered, and the rewinding is that of a
    // normal run.
    class Group : public QEL_FakeDataFile::FileGroup {
    public:
        Group(QEL_CountedPointer<QEL_FakeDataFile::FileGroup> inner, Calls& calls) : mInner(inner), mCalls(calls) {}
        void removeFile(const std::string& name) override
        {
            mCalls.removed.push_back(name);
            mInner->removeFile(name);
        }
        int64_t nextLimit(const std::string& name) override
        {
            ++mCalls.limits;
            return mInner->nextLimit(name);
        }

    private:
        QEL_CountedPointer<QEL_FakeDataFile::FileGroup> mInner;
        Calls& mCalls;
    };

    RecordingManager(std::unique_ptr<QEL_FakeDataFile::FileGroupManager> inner, Calls& calls)
        : mInner(std::move(inner)),
          mCalls(calls)
    {}
    QEL_CountedPointer<QEL_FakeDataFile::FileGroup> getFileGroup(const std::string& name, int64_t size) override
    {
        mCalls.opened.push_back(name);
        mCalls.sizes.push_back(size);
        // The real group is wrapped before it is handed out; otherwise its later removeFile and
        // nextLimit calls would go unrecorded.
        return QEL_CountedPointer<QEL_FakeDataFile::FileGroup>(new Group(mInner->getFileGroup(name, size), mCalls));
    }
    void setFileInformation(const QEL_FileInformationMessage& message) override { mInner->setFileInformation(message); }

private:
    std::unique_ptr<QEL_FakeDataFile::FileGroupManager> mInner;
    Calls& mCalls;
};

class FakeDataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        QEL_FakeDataFile::resetFileGroupManagerForTesting();
        // Unique per run: the same test may run at once in another build tree.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') {
                c = '-';  // a parameterised test's name holds its instance's number
            }
        }
        std::string pattern = std::string(::testing::TempDir()) + "korvane-fake-" + name + "-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and
        // pattern holds the real directory name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
    }
    void TearDown() override
    {
        // The reset drops the recording manager while mCalls, to which it refers, still exists.
        QEL_FakeDataFile::resetFileGroupManagerForTesting();
        std::filesystem::remove_all(mDir);
    }

    // Called by the tests that need a manager and not by SetUp, because others check what happens
    // while the slot is empty.
    void install(int32_t fileSizeLimit)
    {
        QEL_FakeDataFile::setFileGroupManager(std::make_unique<RecordingManager>(
            QEL_FakeDataFile::createFileGroupManager(fileSizeLimit, 1, 262144), mCalls));
    }

    std::string path(const std::string& name) const { return mDir + "/" + name; }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mDir)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to be comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string mDir;
    RecordingManager::Calls mCalls;
};

// Letters that step by 7 and shift by one more every 251 bytes, so that blocks from different
// offsets differ. Starting at 'a', byte 1 is 'h', and byte 4096 is 'k': (4096 * 7 + 16) % 26 = 10.
// Without the shift the text would repeat every 26 bytes, and a block written at the wrong place
// could pass more easily.
std::string pattern(size_t size, char first)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(first + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

// --- Restore into a simulated file ----------------------------------------------------

TEST_F(FakeDataFileTest, DataGoesToTheFirstFreeNameWhichIsGoneAfterwards)
{
    install(0);
    // The temporary stream is closed at the end of the statement, so fake_0 is complete and taken
    // before the restore looks for a name.
    std::ofstream(path("f1.dbf.fake_0")) << "someone else's";
    const std::string bytes = pattern(5000, 'a');
    {
        QEL_FakeDataFile file(simulation(false));
        file.openForRestore(wide(path("f1.dbf")), regularRecord(5000));
        file.write(bytes.data(), 5000);
        file.closeRestore();
        // closeRestore leaves the simulated file in place. It goes when the object does at the end
        // of this block, so it has to be read here.
        EXPECT_EQ(readFile(path("f1.dbf.fake_1")), bytes);
        EXPECT_EQ(std::filesystem::status(path("f1.dbf.fake_1")).permissions(), std::filesystem::perms(0640));
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"f1.dbf.fake_0"}));
    EXPECT_EQ(readFile(path("f1.dbf.fake_0")), "someone else's");
    // The group knows the file by its target name, for opening as well as for removal, and not by
    // the name ending in fake_1.
    EXPECT_EQ(mCalls.opened, (std::vector<std::string>{path("f1.dbf")}));
    EXPECT_EQ(mCalls.sizes, (std::vector<int64_t>{5000}));
    EXPECT_EQ(mCalls.removed, (std::vector<std::string>{path("f1.dbf")}));
}

// A stream of storedSize bytes written in pieces of block bytes under one size limit, with the
// file size that must result.
struct RewindCase {
    const char* name;
    int32_t fileSizeLimit;
    int64_t storedSize;
    size_t block;
    size_t expectedSize;  // of the simulated file after the restore
    bool aligned;         // opened unbuffered, with the aligned-buffer property
};

void PrintTo(const RewindCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rewind : public FakeDataFileTest, public ::testing::WithParamInterface<RewindCase> {};

TEST_P(Rewind, TheSimulatedFileHoldsWhatCameSinceTheLastRewind)
{
    const RewindCase& c = GetParam();
    install(c.fileSizeLimit);
    const std::string bytes = pattern(static_cast<size_t>(c.storedSize), 'a');
    // The limit goes to the manager and to the mode. The manager's groups decide when to rewind,
    // and the rows with a limit in the mode are also the ones that expect the aligned-buffer
    // property.
    QEL_FakeDataFile file(simulation(false, c.fileSizeLimit));
    QEL_DataFile::PropertyTable& table = file.openForRestore(wide(path("f")), regularRecord(c.storedSize));
    EXPECT_EQ(table.hasProperty(QEL_WString(u"QEL_AlignedDataBlockAllocator::Property")), c.aligned);
    // Blocks as aligned as the restore chain hands them over.
    void* raw = std::aligned_alloc(4096, (c.block + 4095) / 4096 * 4096);
    char* buffer = static_cast<char*>(raw);
    size_t lastStart = 0;
    for (size_t at = 0; at < bytes.size(); at += c.block) {
        // The last piece may be short: 9192 bytes in blocks of 4096 end with 1000 bytes from
        // offset 8192.
        const size_t n = std::min(c.block, bytes.size() - at);
        std::copy(bytes.data() + at, bytes.data() + at + n, buffer);
        file.write(buffer, static_cast<uint32_t>(n));
        lastStart = at;
    }
    std::free(raw);
    file.closeRestore();
    // Read while the object still lives, since its destruction removes the file.
    const std::string written = readFile(path("f.fake_0"));
    ASSERT_EQ(written.size(), c.expectedSize);
    // What the last write put at the start of the file is the stream's last block.
    const size_t lastLength = bytes.size() - lastStart;
    // Equal sizes mean no rewind took place, so the whole stream must be there. Otherwise the last
    // block is looked for at offset 0, which holds only if the last write began a round; a new row
    // has to be chosen that way.
    if (c.expectedSize == bytes.size()) {
        EXPECT_EQ(written, bytes);
    } else {
        EXPECT_EQ(written.substr(0, lastLength), bytes.substr(lastStart, lastLength));
    }
    // The offset counts the whole stream and is not set back by a rewind: 20480 in the last row,
    // although the file holds 8192 bytes.
    EXPECT_EQ(file.getCurrentFileOffset(), c.storedSize);
}

// With a limit of 150 the first block already passes it, so the next write starts at 0 again and
// the file stays at 4096 bytes. A rewind does not cut the file, so a last block of 1000 bytes
// leaves the size at 4096 too. With 8192, blocks one and two fill a round, three and four
// overwrite them, and block five lands at the start.
INSTANTIATE_TEST_SUITE_P(Limits, Rewind,
                         ::testing::Values(
                             // The group's limit is the stored size plus one: never rewound.
                             RewindCase{"NoLimitNeverRewinds", 0, 5000, 1000, 5000, false},
                             // Every write from the second on starts again at 0.
                             RewindCase{"AbsoluteLimitRewindsBeforeEveryLaterWrite", 150, 3 * 4096, 4096, 4096, true},
                             // A short last block overwrites only the start of the first.
                             RewindCase{"AShortLastBlockOverwritesTheStart", 150, 2 * 4096 + 1000, 4096, 4096, true},
                             // Two blocks fit before the limit of 8192 is reached.
                             RewindCase{"TwoBlocksPerRoundUnderALargerLimit", 8192, 5 * 4096, 4096, 8192, true}),
                         [](const ::testing::TestParamInfo<RewindCase>& info) { return std::string(info.param.name); });

TEST_F(FakeDataFileTest, ARestoreWithoutAManagerGivesVqm9201)
{
    QEL_FakeDataFile file(simulation(false));
    std::unique_ptr<QEL_IllegalAccessException> error =
        thrown<QEL_IllegalAccessException>([&] { file.openForRestore(wide(path("f")), regularRecord(10)); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9201);
    // The failed open must leave no empty simulated file behind.
    EXPECT_TRUE(entries().empty());
}

TEST_F(FakeDataFileTest, AllHundredNamesTakenGivesVqm9203AndTheirFilesStay)
{
    install(0);
    // Takes the names from fake_0 to fake_99, each file holding its own number so that an
    // overwrite would show.
    for (int n = 0; n < 100; ++n) {
        std::ofstream(path("f.fake_" + std::to_string(n))) << n;
    }
    {
        QEL_FakeDataFile file(simulation(false));
        std::unique_ptr<QEL_ResourceNotAvailableException> error =
            thrown<QEL_ResourceNotAvailableException>([&] { file.openForRestore(wide(path("f")), regularRecord(10)); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getMessage().getNumber(), 9203);
    }
    // Counted after the object is gone: its destruction must not remove files it did not create,
    // and no group is told of a removal.
    EXPECT_EQ(entries().size(), 100u);
    EXPECT_EQ(readFile(path("f.fake_42")), "42");
    EXPECT_TRUE(mCalls.removed.empty());
}

TEST_F(FakeDataFileTest, ARestoreUnderDiskSimulationCreatesNothingAndAsksNoGroup)
{
    // A manager with a limit is installed although none should be needed, so the empty records
    // below show that it was not asked.
    install(150);
    {
        QEL_FakeDataFile file(simulation(true));
        file.openForRestore(wide(path("f")), regularRecord(8192));
        const std::string bytes = pattern(4096, 'a');
        file.write(bytes.data(), 4096);
        file.write(bytes.data(), 4096);
        // The two writes are accepted but not counted, so the offset stays at 0 after 8192 bytes.
        EXPECT_EQ(file.getCurrentFileOffset(), 0);
        file.closeRestore();
    }
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(mCalls.opened.empty());
    EXPECT_EQ(mCalls.limits, 0);
}

TEST_F(FakeDataFileTest, TheManagerSlotTakesOneManager)
{
    std::unique_ptr<QEL_IllegalAccessException> before =
        thrown<QEL_IllegalAccessException>([] { QEL_FakeDataFile::getFileGroupManager(); });
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->getMessage().getNumber(), 9201);
    auto first = std::make_unique<QEL_SingleFileBasedGrouping::AbsoluteFileGroupManager>(150);
    // The plain pointer is taken before the move, to compare identities at the end. The slot owns
    // the object from then on.
    QEL_FakeDataFile::FileGroupManager* installed = first.get();
    QEL_FakeDataFile::setFileGroupManager(std::move(first));
    std::unique_ptr<QEL_IllegalAccessException> twice = thrown<QEL_IllegalAccessException>([] {
        QEL_FakeDataFile::setFileGroupManager(std::make_unique<QEL_SingleFileBasedGrouping::NoLimitFileGroupManager>());
    });
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->getMessage().getNumber(), 9201);
    // The refused second call must not have replaced the first manager.
    EXPECT_EQ(&QEL_FakeDataFile::getFileGroupManager(), installed);
}

// --- Backup under disk simulation ----------------------------------------------------

struct BackupCase {
    const char* name;
    bool exists;        // the file on disk, of 10000 bytes
    bool sizeFromMeta;  // the daemon names the size (a raw record)
    // Expected twice: as the size put into the attributes and as the sum of the reads.
    int64_t expected;
};

void PrintTo(const BackupCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimulatedBackup : public FakeDataFileTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(SimulatedBackup, ReadsTheSizeWithoutOpeningTheFile)
{
    const BackupCase& c = GetParam();
    if (c.exists) {
        std::ofstream(path("f")) << pattern(10000, 'a');
    }
    const QEL_FakeMode mode = simulation(true);
    QEL_FileInformationMessage::Info record;
    // Differs from the 10000 bytes on disk, so the result tells which of the two sources was used.
    record.fileSize = 777;
    record.plannerFlag = c.sizeFromMeta;
    QEL_FakeDataFile file(mode);
    FileAttributes attributes{};
    file.openForBackup(wide(path("f")), attributes, QEL_DataFile::MetaInfo::createBackupMetaInfo(record, mode));
    EXPECT_FALSE(file.isFileOpen());
    EXPECT_EQ(static_cast<int64_t>(attributes.fl_size), c.expected);
    std::vector<char> buffer(4096, 'Z');
    int64_t total = 0;
    // Reads return as much as is left: 4096, 4096 and 1808 for 10000 bytes, then 0. For 777 bytes
    // the second call already returns 0.
    for (int32_t n = file.read(buffer.data(), 4096); n != 0; n = file.read(buffer.data(), 4096)) {
        total += n;
    }
    EXPECT_EQ(total, c.expected);
    // The reads report lengths but leave the buffer as it was, so a caller finds its own old bytes
    // there.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(4096, 'Z'));
    // The end is lasting: a further read returns 0 again.
    EXPECT_EQ(file.read(buffer.data(), 4096), 0);
    file.close();
}

INSTANTIATE_TEST_SUITE_P(Sources, SimulatedBackup,
                         ::testing::Values(BackupCase{"SizeFromTheFilesStatus", true, false, 10000},
                                           BackupCase{"SizeFromTheDaemonForAFileThatNeedNotExist", false, true, 777}),
                         [](const ::testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

TEST_F(FakeDataFileTest, APipeUnderDiskSimulationEndsAtOnce)
{
    // A blocking open of a pipe for reading waits for a writer, and none exists here. The test
    // would hang if the pipe were really opened.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const QEL_FakeMode mode = simulation(true);
    QEL_FileInformationMessage::Info record;
    record.plannerNumber = 1;
    QEL_FakeDataFile file(mode);
    FileAttributes attributes{};
    file.openForBackup(wide(path("pipe")), attributes, QEL_DataFile::MetaInfo::createBackupMetaInfo(record, mode));
    char buffer[16];
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
}

TEST_F(FakeDataFileTest, SeekUnderDiskSimulationTakesOnlySeekSet)
{
    QEL_FakeDataFile file(simulation(true));
    // Method 0 is SEEK_SET. The offset comes straight back, with no file opened and no size to
    // check it against.
    EXPECT_EQ(file.seek(12345, 0), 12345);
    // SEEK_CUR and SEEK_END, which are refused even with an offset of 0.
    for (int32_t method : {1, 2}) {
        std::unique_ptr<QEL_IllegalParameterException> error =
            thrown<QEL_IllegalParameterException>([&] { file.seek(0, method); });
        ASSERT_NE(error, nullptr) << method;
        EXPECT_EQ(error->getMessage().getNumber(), 9206);
        EXPECT_NE(zarntest::str(error->getMessage().getText()).find("SEEK_*"), std::string::npos);
    }
}

// --- Factories -------------------------------------------------------------------

struct FactoryCase {
    const char* name;
    bool enabled;
    bool disk;
    // Whether each factory must return a QEL_FakeDataFile, given separately because the two differ
    // in one row.
    bool simulatedBackup;
    bool simulatedRestore;
};

void PrintTo(const FactoryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no directory or manager, because the files are created but never opened.
class Factories : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(Factories, SimulatedFilesWhereTheSettingsAskForThem)
{
    const FactoryCase& c = GetParam();
    QEL_FakeMode mode;
    mode.setEnabled(c.enabled);
    mode.setDiskMode(c.disk ? QEL_FakeMode::DO_NOTHING : 0);
    QEL_OnlyPointer<QEL_DataFile> backup = QEL_DataFile::createBackupDataFile(mode);
    QEL_OnlyPointer<QEL_DataFile> restore = QEL_DataFile::createRestoreDataFile(mode);
    // Both factories return the base type, so the cast is what tells a simulated file from a real
    // one.
    EXPECT_EQ(dynamic_cast<QEL_FakeDataFile*>(backup.get()) != nullptr, c.simulatedBackup);
    EXPECT_EQ(dynamic_cast<QEL_FakeDataFile*>(restore.get()) != nullptr, c.simulatedRestore);
}

// With the disk in use, a backup reads the real file and just the restore is simulated, which
// keeps it off the target's name. Disk mode has no effect while simulation is off.
INSTANTIATE_TEST_SUITE_P(Settings, Factories,
                         ::testing::Values(FactoryCase{"Off", false, false, false, false},
                                           FactoryCase{"DiskModeWithoutSimulation", false, true, false, false},
                                           FactoryCase{"SimulationWithTheDisk", true, false, false, true},
                                           FactoryCase{"DiskSimulation", true, true, true, true}),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
