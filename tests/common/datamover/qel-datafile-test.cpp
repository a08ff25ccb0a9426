// Local data files: the create flags, the restore's skip and window, the end
// of file rules, the create retries, raw records, seeking, the attributes
// and the meta information that decides offsets and windows; FIFOs both
// ways.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/datamover/qel-datafile.h"
#include "common/pipeline/qel-aligneddatablockallocator.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-system.h"
#include "tests/common/datamover/environment-test-support.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using zarntest::str;
using zarntest::thrown;

using dmtest::Environment;

// Reads through stream buffer iterators until end of file, so it also works on a FIFO, where the
// end comes when the writer closes. A path that cannot be opened yields an empty string, the same
// result as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed by its destructor, so the bytes are in place when this returns.
// On a FIFO that close is also what gives the reader its end of file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Steps through the alphabet by sevens and shifts one letter further after 251 bytes: index 0
// gives 'a', index 1 gives 'h', index 251 gives 'q' (1757 + 1 = 1758, and 1758 % 26 = 16). The
// whole repeats after 251 * 26 = 6526 bytes. The block sizes used here are no multiples of that,
// so a block that is lost, doubled or swapped changes the result.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

// What a backup on this platform stores for a regular file.
FileAttributes regularRecord(int64_t size, uint32_t permissions = 0640)
{
    // Value initialisation leaves the remaining fields zero, dataOffset and devType among them; a
    // test that needs another value sets it on the returned copy.
    FileAttributes attributes{};
    attributes.fl_mode = 0x8000u | permissions;
    attributes.fl_size = size;
    attributes.readToEOS = 1;
    // Fixed times in the past, a hundred seconds apart, so that a target still carrying its
    // creation time, or one with the two times exchanged, is told from one that got the stored
    // times.
    attributes.fl_atime = 1600000000;
    attributes.fl_mtime = 1600000100;
    return attributes;
}

// The mode still says regular file and the size is 0; just devType and devSubType mark the record
// as raw. Code that looked at fl_mode alone would take it for a plain file.
FileAttributes rawRecord()
{
    FileAttributes attributes = regularRecord(0);
    attributes.devType = 'O';
    attributes.devSubType = '|';
    return attributes;
}

// File errors carry their message id in the text only.
std::string textOf(const QEL_Exception& error)
{
    return str(error.getMessage().getText());
}

QEL_WString wide(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

// Gives its tests a directory to work in, the environment variables a data file reads, and
// one-call versions of a full restore and a full backup. Tests that need to look at the file
// between open and close make the calls themselves.
class DataFileTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        // Some tests here go through several create attempts, up to five; a wait of 0 keeps them
        // from spending time between the attempts.
        mEnvironment.set("QEL_RESTORE_CREATE_WAIT", "0");
    }

    std::string path(const std::string& name) const { return mDir + "/" + name; }

    // Restores the bytes, block by block, into the target.
    void restore(QEL_DataFile& file, const std::string& target, const FileAttributes& stored, const std::string& bytes,
                 size_t block)
    {
        // The order is fixed: open, then the blocks in stream order, then the close, which writes
        // what is still held back and sets the attributes. With empty bytes the loop is skipped
        // and just the open and close run.
        file.openForRestore(wide(target), stored);
        for (size_t at = 0; at < bytes.size(); at += block) {
            // The last block may be shorter: 200000 bytes in blocks of 32768 make six full ones
            // and a seventh of 3392.
            const size_t n = std::min(block, bytes.size() - at);
            file.write(bytes.data() + at, static_cast<uint32_t>(n));
        }
        file.closeRestore();
    }

    // Reads the whole file through a fresh backup data file.
    std::string backup(const std::string& name, QEL_OnlyPointer<QEL_DataFile::MetaInfo> meta, uint32_t block = 4096)
    {
        QEL_DataFile file{QEL_FakeMode()};
        FileAttributes attributes{};
        file.openForBackup(wide(name), attributes, std::move(meta));
        std::string result;
        std::vector<char> buffer(block);
        for (;;) {
            const int32_t n = file.read(buffer.data(), block);
            // A count of 0 is the end of the file. With 5000 bytes and the default block the reads
            // give 4096, 904 and then 0, so the length appended has to be the returned count and
            // not the block size.
            if (n == 0) {
                break;
            }
            result.append(buffer.data(), static_cast<size_t>(n));
        }
        file.close();
        return result;
    }

    Environment mEnvironment;
};

// --- Create flags ------------------------------------------------------------------

struct FlagCase {
    const char* name;
    const char* value;  // null: unset
    uint32_t flags;
    // Whether message 4013, which names the flags in use, is expected in the log.
    bool reported;
    // Whether the flags put a demand on block memory into the property table.
    bool aligned;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name when it
// fails; without it the parameter would appear as a dump of its bytes.
void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreateFlags : public DataFileTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(CreateFlags, FollowTheVariable)
{
    const FlagCase& c = GetParam();
    if (c.value != nullptr) {
        mEnvironment.set("QEL_CREATE_FILE_FLAGS", c.value);
    }
    QEL_DataFile::PropertyTable table;
    // The call has two results, the flags it returns and the property it may leave in the table,
    // and it logs as a side effect; the checks below cover the three of them.
    EXPECT_EQ(QEL_DataFile::getCreateFileFlags(table), c.flags);
    EXPECT_EQ(mpLog->texts(4013).size(), c.reported ? 1u : 0u);
    if (c.reported) {
        char text[16];
        // Padded to eight digits, so 0x0A000000 keeps its leading zero and is compared in the form
        // the message uses. Ten characters and the terminator fit into the buffer.
        std::snprintf(text, sizeof text, "0x%08X", c.flags);
        EXPECT_NE(mpLog->texts(4013).at(0).find(text), std::string::npos) << mpLog->texts(4013).at(0);
    }
    // An assertion and not an expectation: it ends the test when the property is missing, so the
    // peek below runs just when there is something to find.
    ASSERT_EQ(table.hasProperty(QEL_WString(u"QEL_AlignedDataBlockAllocator::Property")), c.aligned);
    if (c.aligned) {
        // The table hands out the base type. The cast relies on the key, which is the name of the
        // class it is cast to.
        auto& property = static_cast<QEL_AlignedDataBlockAllocator::Property&>(
            table.peekProperty(QEL_WString(u"QEL_AlignedDataBlockAllocator::Property")));
        EXPECT_GE(property.getAlignment(), 4096u);
        EXPECT_EQ(property.getOffset(), 20u);
    }
}

// The strings become part of the test names, so they have to be unique and made of letters and
// digits. NO_CACHE adds 0xA0000000 to the default 0x0A000000, and it alone asks for aligned
// blocks. A text that is not hexadecimal is reported too, but leaves the default in force. A
// hexadecimal value replaces the default as a whole.
INSTANTIATE_TEST_SUITE_P(Values, CreateFlags,
                         ::testing::Values(FlagCase{"Unset", nullptr, 0x0A000000u, false, false},
                                           FlagCase{"NoCache", "NO_CACHE", 0xAA000000u, true, true},
                                           FlagCase{"NotHexKeepsTheDefault", "zz", 0x0A000000u, true, false},
                                           FlagCase{"HexWriteThrough", "8A000000", 0x8A000000u, true, false}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(DataFileTest, UnbufferedRestoreOfAnOddSizeEndsCompleteThroughTheBufferedRetry)
{
    mEnvironment.set("QEL_CREATE_FILE_FLAGS", "NO_CACHE");
    // 17385 bytes: two full blocks and a rest of 1001. The rest is no multiple of a sector size,
    // which is what unbuffered writing demands, so the end of the file is the part that needs the
    // other way of writing.
    const std::string bytes = pattern(2 * 8192 + 1001);
    const std::string target = path("unbuffered");
    QEL_DataFile file{QEL_FakeMode()};
    // The open puts its demands on block memory into the table it returns, so the allocator can be
    // made after the open and not before. The table is held by reference, so the file has to
    // outlive its use.
    QEL_DataFile::PropertyTable& table = file.openForRestore(wide(target), regularRecord(bytes.size()));
    // The blocks come aligned, as the restore chain delivers them to this file.
    QEL_CountedPointer<QEL_DataBlockAllocator> allocator = QEL_Task::createAllocator(table);
    for (size_t at = 0; at < bytes.size(); at += 8192) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(8192, bytes.size() - at));
        // Each round takes a full block of 8192 from the allocator, also for the short rest, and
        // passes the real length to the write. The bytes are copied in because the string's own
        // memory has no particular alignment.
        QEL_DataMessage message(8192, allocator);
        std::copy(bytes.data() + at, bytes.data() + at + n, message.getDataBlock().getDataStart());
        file.write(message.getDataBlock().getDataStart(), n);
    }
    file.closeRestore();
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_GE(mpLog->texts(4013).size(), 1u);
}

// --- Restore skip and window ----------------------------------------------------------

struct WindowCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    // Goes into the record as fl_size. It limits what is written just when QEL_USE_FLSIZE is YES;
    // two of the cases have a stream longer than this size for both settings.
    int64_t storedSize;
    std::vector<size_t> blocks;
    // The expected target is the half-open range from writtenFrom up to writtenTo; equal values
    // mean an empty file.
    size_t writtenFrom;  // of the stream
    size_t writtenTo;
    // What the blocks did not use up of the data offset: with an offset of 100 and a single block
    // of 60, 40 bytes are left to skip.
    int64_t skipLeft;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreWindow : public DataFileTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RestoreWindow, WritesWhatTheMetaInformationAllows)
{
    const WindowCase& c = GetParam();
    for (const auto& [name, value] : c.variables) {
        // The variables have to be in place before the open, which takes the skip and the window
        // from them.
        mEnvironment.set(name, value);
    }
    size_t total = 0;
    for (size_t n : c.blocks) {
        total += n;
    }
    // The stream is as long as the blocks together, not as the stored size, so a case can deliver
    // more than its window lets through.
    const std::string stream = pattern(total);
    const std::string target = path("window");
    QEL_DataFile file{QEL_FakeMode()};
    file.openForRestore(wide(target), regularRecord(c.storedSize));
    size_t at = 0;
    for (size_t n : c.blocks) {
        file.write(stream.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    EXPECT_EQ(file.getSkipData(), c.skipLeft);
    file.closeRestore();
    EXPECT_EQ(readFile(target), stream.substr(c.writtenFrom, c.writtenTo - c.writtenFrom));
}

// The skip comes off the front first and may span blocks: of an offset of 100, a block of 60 uses
// 60 and the next of 600 uses 40, so bytes 100 to 660 are written. The window counts from the end
// of the skip: 512 skipped and a size of 1000 end at 1512. It may end inside a block: for 300000
// bytes, nine blocks of 32768 go out whole and 5088 bytes of the tenth.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreWindow,
    ::testing::Values(
        WindowCase{"WholeStream", {}, 3000, {1000, 1000, 1000}, 0, 3000, 0},
        WindowCase{"SkipCoversTheBlock", {{"QEL_DATA_OFFSET", "100"}}, 60, {60}, 0, 0, 40},
        WindowCase{"SkipEndsInsideABlock", {{"QEL_DATA_OFFSET", "100"}}, 500, {60, 600}, 100, 660, 0},
        WindowCase{"DataOffsetDrops512", {{"QEL_DATA_OFFSET", "512"}}, 3000, {1000, 1000, 1000}, 512, 3000, 0},
        WindowCase{"StoredSizeLimitsTheStream", {{"QEL_USE_FLSIZE", "YES"}}, 1000, {700, 700, 700}, 0, 1000, 0},
        WindowCase{"FlsizeNoWritesEverything", {{"QEL_USE_FLSIZE", "NO"}}, 1000, {700, 700}, 0, 1400, 0},
        WindowCase{
            "SkipAndWindow", {{"QEL_DATA_OFFSET", "512"}, {"QEL_USE_FLSIZE", "YES"}}, 1000, {1000, 1000}, 512, 1512, 0},
        WindowCase{"NotANumberCountsAsZero", {{"QEL_DATA_OFFSET", "x12"}}, 100, {100}, 0, 100, 0},
        // Beyond what a restore holds back before it writes: the window's
        // end counts the bytes held back, and a block larger than the whole
        // held-back size goes out between the others.
        WindowCase{"StoredSizeEndsAfterBlocksHeldBack",
                   {{"QEL_USE_FLSIZE", "YES"}},
                   300000,
                   std::vector<size_t>(12, 32768),
                   0,
                   300000,
                   0},
        WindowCase{"BlockLargerThanWhatIsHeldBack", {}, 333775, {1000, 300000, 32768, 7}, 0, 333775, 0},
        WindowCase{"SkipThenManyBlocksAndTheEnd",
                   {{"QEL_DATA_OFFSET", "512"}, {"QEL_USE_FLSIZE", "YES"}},
                   600000,
                   std::vector<size_t>(20, 32768),
                   512,
                   600512,
                   0}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(DataFileTest, FileOffsetStartsWritingFurtherIn)
{
    mEnvironment.set("QEL_FILE_OFFSET", "4");
    const std::string target = path("offset");
    // Ten digits are there beforehand, so the result shows both effects: the digits before the
    // offset turn to zeros and those after the new data are gone.
    writeFile(target, "0123456789");
    QEL_DataFile file{QEL_FakeMode()};
    // The create truncates; the bytes before the offset read back as zeros.
    restore(file, target, regularRecord(3), "abc", 3);
    // The length is given because a string built from the literal alone would stop at its first
    // zero byte and be empty.
    EXPECT_EQ(readFile(target), std::string("\0\0\0\0abc", 7));
}

// A restore's data file counting its seeks and keeping the flags of its
// creates.
class RestoreOpenCounting : public QEL_DataFile {
public:
    RestoreOpenCounting() : QEL_DataFile(QEL_FakeMode()) {}
    // The base class calls this through the virtual function from inside its open, so seeks that
    // no test asks for are counted too. The call is passed on, so the file behaves as it would
    // without the counter.
    int64_t seek(int64_t distance, int32_t method) override
    {
        ++seeks;
        return QEL_DataFile::seek(distance, method);
    }
    int32_t seeks = 0;
    std::vector<uint32_t> createFlags;

protected:
    int tryCreate(const QEL_CString& fileName, uint32_t flags, int& error) override
    {
        // Recorded before the create is tried, so a failed attempt would leave an entry as well.
        createFlags.push_back(flags);
        return QEL_DataFile::tryCreate(fileName, flags, error);
    }
};

struct RestoreOpenCase {
    const char* name;
    const char* fileOffset;  // QEL_FILE_OFFSET; null: unset
    const char* createFlags;  // QEL_CREATE_FILE_FLAGS; null: unset
    int32_t seeks;            // made by the open
    uint32_t created;         // the flags the target is created with
    std::string restored;
};

void PrintTo(const RestoreOpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreOpenTest : public DataFileTest, public ::testing::WithParamInterface<RestoreOpenCase> {};

// The target is created write-only, so without the read-ahead hint; only a
// file offset past the beginning moves the new descriptor.
TEST_P(RestoreOpenTest, CreatesWithoutReadAheadAndSeeksOnlyPastTheBeginning)
{
    const RestoreOpenCase& c = GetParam();
    if (c.fileOffset != nullptr) {
        // Set ahead of the open, where both variables take effect.
        mEnvironment.set("QEL_FILE_OFFSET", c.fileOffset);
    }
    if (c.createFlags != nullptr) {
        mEnvironment.set("QEL_CREATE_FILE_FLAGS", c.createFlags);
    }
    const std::string target = path("opened");
    RestoreOpenCounting file;
    file.openForRestore(wide(target), regularRecord(3));
    // Checked before the first write, so the count covers the open alone.
    EXPECT_EQ(file.seeks, c.seeks);
    // Comparing with a list of one element also proves that a single create attempt was made.
    EXPECT_EQ(file.createFlags, std::vector<uint32_t>{c.created});
    file.write("abc", 3);
    file.closeRestore();
    EXPECT_EQ(readFile(target), c.restored);
}

// The created flags are the configured ones without 0x08000000: the default 0x0A000000 becomes
// 0x02000000, and 0x8A000000 becomes 0x82000000. The write-through bit stays. An offset of 4 costs
// one seek and leaves four zero bytes before the data.
INSTANTIATE_TEST_SUITE_P(
    Opens, RestoreOpenTest,
    ::testing::Values(RestoreOpenCase{"FromTheBeginning", nullptr, nullptr, 0, 0x02000000u, "abc"},
                      RestoreOpenCase{"FromAnOffset", "4", nullptr, 1, 0x02000000u, std::string("\0\0\0\0abc", 7)},
                      RestoreOpenCase{"WriteThroughAsked", nullptr, "8A000000", 0, 0x82000000u, "abc"}),
    [](const ::testing::TestParamInfo<RestoreOpenCase>& info) { return std::string(info.param.name); });

// --- End of file ----------------------------------------------------------------------

class NoShortFile : public QEL_DataFile::SapRegularFileBackup {
public:
    bool isEOFAllowed(int64_t /*offset*/) override { return false; }
};

// A backup's data file counting its seeks.
class SeekCountingFile : public QEL_DataFile {
public:
    SeekCountingFile() : QEL_DataFile(QEL_FakeMode()) {}
    int64_t seek(int64_t distance, int32_t method) override
    {
        ++seeks;
        return QEL_DataFile::seek(distance, method);
    }
    int32_t seeks = 0;
};

// A regular file's backup that starts at the offset given.
class StartingAt : public QEL_DataFile::SapRegularFileBackup {
public:
    explicit StartingAt(int64_t start) : mStart(start) {}
    int64_t getFileStartOffset() override { return mStart; }

private:
    int64_t mStart;
};

struct OpenSeekCase {
    const char* name;
    int64_t start;  // where the backup of the file starts
    int32_t seeks;  // seeks made by the open
};

void PrintTo(const OpenSeekCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenForBackupSeekTest : public DataFileTest, public ::testing::WithParamInterface<OpenSeekCase> {};

// A file is opened for its backup once; only a start past its beginning
// moves the descriptor before the first read.
TEST_P(OpenForBackupSeekTest, SeeksOnlyToAStartPastTheBeginning)
{
    const OpenSeekCase& c = GetParam();
    const std::string name = path("seeking");
    writeFile(name, pattern(10000));
    SeekCountingFile file;
    FileAttributes attributes{};
    // The pointer takes over the new object and is handed to the file, so the test keeps no access
    // to it after the open.
    file.openForBackup(wide(name), attributes, QEL_OnlyPointer<QEL_DataFile::MetaInfo>(new StartingAt(c.start)));
    EXPECT_EQ(file.seeks, c.seeks);
    std::string read;
    std::vector<char> buffer(4096);
    // The count is assigned in the condition, and the loop ends at 0. From offset 4000 of 10000
    // bytes the reads give 4096 and 1904 before that.
    for (int32_t n = 0; (n = file.read(buffer.data(), 4096)) > 0;) {
        read.append(buffer.data(), static_cast<size_t>(n));
    }
    file.close();
    // Compared inside EXPECT_TRUE so that a failure prints the number of bytes read and not two
    // long strings.
    EXPECT_TRUE(read == pattern(10000).substr(static_cast<size_t>(c.start))) << read.size() << " bytes read";
}

INSTANTIATE_TEST_SUITE_P(Starts, OpenForBackupSeekTest,
                         ::testing::Values(OpenSeekCase{"FromTheBeginning", 0, 0},
                                           OpenSeekCase{"FromAnOffset", 4000, 1}),
                         [](const ::testing::TestParamInfo<OpenSeekCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DataFileTest, EndOfFileRules)
{
    const std::string name = path("short");
    writeFile(name, pattern(5000));
    // A backup may end anywhere.
    EXPECT_EQ(backup(name, QEL_OnlyPointer<QEL_DataFile::MetaInfo>(new QEL_DataFile::SapRegularFileBackup())),
              pattern(5000));
    // A file that must not end early raises VQM4012E with the offset.
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    file.openForBackup(wide(name), attributes, QEL_OnlyPointer<QEL_DataFile::MetaInfo>(new NoShortFile()));
    // Larger than the file, so that a single read runs into the end: it gets 5000 of the 8192
    // bytes asked for, and 5000 is the offset the message has to name.
    std::vector<char> buffer(8192);
    std::unique_ptr<QEL_FileIOException> error = thrown<QEL_FileIOException>([&] { file.read(buffer.data(), 8192); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(textOf(*error).find("VQM4012E"), std::string::npos) << textOf(*error);
    EXPECT_NE(str(error->getMessage().getText()).find("5000"), std::string::npos);
}

// One question to the restore's meta information: may the target end at this offset, given the
// type, data offset and size in the stored record.
struct EofCase {
    const char* name;
    uint32_t storedType;
    int64_t dataOffset;
    int64_t size;
    int64_t offset;
    bool allowed;
};

void PrintTo(const EofCase& c, std::ostream* os)
{
    *os << c.name;
}

// Works on the meta information alone without touching a file, so it opens the message catalogue
// itself instead of using DataFileTest and its directory.
class RestoreEof : public ::testing::TestWithParam<EofCase> {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_P(RestoreEof, OnlyACharacterDeviceMayEndEarlyOnceItsDataIsThere)
{
    const EofCase& c = GetParam();
    QEL_DataFile::RestoreMetaInfo meta(0, 0, true, true, false);
    FileAttributes stored = regularRecord(c.size);
    // Replaces the type set by regularRecord; 0x8000 is a regular file and 0x2000 a character
    // device.
    stored.fl_mode = c.storedType | 0600u;
    stored.dataOffset = c.dataOffset;
    meta.setFileAttributes(stored);
    EXPECT_EQ(meta.isEOFAllowed(c.offset), c.allowed);
}

// For a device the limit is the data offset plus the size, 10 + 100 = 110: an end at 109 is too
// early, one at 110 is accepted. A regular file is refused even at 1000, far beyond its 100 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, RestoreEof,
                         ::testing::Values(EofCase{"RegularNever", 0x8000, 0, 100, 1000, false},
                                           EofCase{"DeviceBeforeItsData", 0x2000, 10, 100, 109, false},
                                           EofCase{"DeviceAtItsDataEnd", 0x2000, 10, 100, 110, true}),
                         [](const ::testing::TestParamInfo<EofCase>& info) { return std::string(info.param.name); });

// A backup that reads to the end of the file does not know that end beforehand, so asking for an
// end offset is an error of state and not answered with a number.
TEST(DataFileMetaInfo, BackupMayEndAnywhereAndAsksNoEndOffset)
{
    cattest::openCatalogue();
    QEL_DataFile::SapRegularFileBackup meta;
    EXPECT_TRUE(meta.isEOFAllowed(0));
    EXPECT_THROW(meta.getFileEndOffset(), QEL_IllegalStateException);
    EXPECT_THROW(meta.getDataEndOffset(), QEL_IllegalStateException);
}

// --- Create attempts ---------------------------------------------------------------------

// Holds the target back for a number of attempts.
class HeldBack : public QEL_DataFile {
public:
    explicit HeldBack(int32_t refusals) : QEL_DataFile(QEL_FakeMode()), mRefusals(refusals) {}
    int32_t attempts() const { return mAttempts; }

protected:
    int tryCreate(const QEL_CString& fileName, uint32_t flags, int& error) override
    {
        // Counts refused and real attempts alike. With three refusals the fourth attempt is the
        // first to reach the file system.
        ++mAttempts;
        if (mAttempts <= mRefusals) {
            // Reports failure the way the base class does to its caller, by the error number in
            // the out parameter and -1 for the descriptor.
            error = EACCES;
            return -1;
        }
        return QEL_DataFile::tryCreate(fileName, flags, error);
    }

private:
    int32_t mRefusals;
    int32_t mAttempts = 0;
};

TEST_F(DataFileTest, TargetCreatableAtTheFourthAttemptIsRestored)
{
    HeldBack file(3);
    restore(file, path("late"), regularRecord(4), "data", 4);
    EXPECT_EQ(file.attempts(), 4);
    EXPECT_EQ(readFile(path("late")), "data");
}

TEST_F(DataFileTest, TargetNeverCreatableGivesVqm4001AfterFiveAttempts)
{
    // Far more refusals than the open has attempts, so it is the open's own limit that ends the
    // loop.
    HeldBack file(1000);
    std::unique_ptr<QEL_FileIOException> error =
        thrown<QEL_FileIOException>([&] { file.openForRestore(wide(path("never")), regularRecord(4)); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(textOf(*error).find("VQM4001E"), std::string::npos) << textOf(*error);
    EXPECT_EQ(file.attempts(), 5);
}

// A write the file system refuses fails the restore, also when the bytes
// were held back for a larger write and only the close writes them.
TEST_F(DataFileTest, ARefusedWriteOfBytesHeldBackFailsTheRestore)
{
    const std::string target = path("limited");
    // Less than the six blocks of 40000 bytes that fill one write in the write-out cases below, so
    // the blocks stay in memory and the first real write happens in the close.
    const std::string bytes = pattern(200000);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error the data file can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers just the soft limit; the hard limit stays, so the old value can be put back without
    // special rights.
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QEL_DataFile file{QEL_FakeMode()};
    std::unique_ptr<QEL_FileIOException> error =
        thrown<QEL_FileIOException>([&] { restore(file, target, regularRecord(bytes.size()), bytes, 32768); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler hold for the whole process, so both are put back before the assertions,
    // which may leave the test early.
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(textOf(*error).find("VQM4002E"), std::string::npos) << textOf(*error);
    // A write that crosses the limit stores the part that fits, so exactly the first 100000 bytes
    // are in the file when the error is raised.
    EXPECT_EQ(readFile(target), bytes.substr(0, 100000));
}

// --- Write-out while restoring ----------------------------------------------------------

// Counts the starts of the write-out and the file's length at each.
class CountedWriteOut : public QEL_DataFile {
public:
    explicit CountedWriteOut(std::string target) : QEL_DataFile(QEL_FakeMode()), mTarget(std::move(target)) {}
    const std::vector<uintmax_t>& lengths() const { return mLengths; }

protected:
    void startWriteOut() override
    {
        // Asks the file system, not the data file, so bytes still held back in memory do not
        // count. Measured before the base call, at the moment of the decision.
        mLengths.push_back(std::filesystem::file_size(mTarget));
        QEL_DataFile::startWriteOut();
    }

private:
    std::string mTarget;
    std::vector<uintmax_t> mLengths;
};

struct WriteOutCase {
    const char* name;
    size_t bytes;
    size_t block;
    const char* createFlags;  // QEL_CREATE_FILE_FLAGS, null: unset
    // The file's length expected at each start, in order; empty when no start may happen.
    std::vector<uintmax_t> lengths;
};

void PrintTo(const WriteOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreWriteOut : public DataFileTest, public ::testing::WithParamInterface<WriteOutCase> {};

// A large restore into a new file starts the write-out of what it wrote at
// every step of WRITE_OUT_SIZE, whatever the block size, and at the close
// for what is left of at least WRITE_OUT_AT_CLOSE; a smaller file, and a
// target written through to the disk by its own flags, never.
TEST_P(RestoreWriteOut, StartsAtEveryStepAndAtTheCloseOfANewFile)
{
    const WriteOutCase& c = GetParam();
    if (c.createFlags != nullptr) {
        mEnvironment.set("QEL_CREATE_FILE_FLAGS", c.createFlags);
    }
    const std::string target = path("large");
    // The short pattern repeated: its length is prime, so a block written
    // at the wrong place shows.
    const std::string piece = pattern(4093);
    std::string bytes;
    // Room for one piece more than needed, because the loop below overshoots. For 20 MiB it
    // appends 5124 pieces, 20972532 bytes, and the resize cuts off 1012.
    bytes.reserve(c.bytes + piece.size());
    while (bytes.size() < c.bytes) {
        bytes += piece;
    }
    bytes.resize(c.bytes);
    CountedWriteOut file(target);
    // The close is part of this call, so a start made by the close is in the list when it is
    // compared.
    restore(file, target, regularRecord(static_cast<int64_t>(bytes.size())), bytes, c.block);
    EXPECT_EQ(file.lengths(), c.lengths);
    std::string restored(static_cast<size_t>(std::filesystem::file_size(target)), '\0');
    // One read into a string of the file's size, which is much quicker for 20 MiB than readFile's
    // character by character way.
    std::ifstream(target, std::ios::binary).read(restored.data(), static_cast<std::streamsize>(restored.size()));
    EXPECT_TRUE(restored == bytes) << "the restored file differs";
}

// The cases take the step and the limit at the close from the class and follow a change there,
// with exceptions. The lengths 8400000 and 16800000 are worked out for the present step and need
// new values. The cases of 1 MiB and 20 MiB also assume a limit of at most 1 MiB and a total that
// holds two steps with enough left over.
constexpr size_t kMiB = 1024 * 1024;
constexpr uintmax_t kStep = QEL_DataFile::WRITE_OUT_SIZE;
constexpr uintmax_t kAtClose = QEL_DataFile::WRITE_OUT_AT_CLOSE;

// The first cases lie on both sides of each limit: one byte less than the limit at the close
// starts nothing, the limit itself starts once. With blocks of 40000 the writes are 240000 bytes
// long; 34 of them make 8160000, short of a step, and the 35th brings 8400000, so the start comes
// at the write's end and not at the step. The last case is larger than one step, so its empty list
// comes from the flags.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RestoreWriteOut,
    ::testing::Values(WriteOutCase{"SmallFileNone", kAtClose - 1, 32768, nullptr, {}},
                      WriteOutCase{"AtTheCloseOnly", kAtClose, 32768, nullptr, {kAtClose}},
                      WriteOutCase{"OneMiBAtTheClose", 1 * kMiB, 32768, nullptr, {kMiB}},
                      WriteOutCase{"JustBelowOneStepAtTheClose", kStep - 1, 32768, nullptr, {kStep - 1}},
                      WriteOutCase{"ExactlyOneStep", kStep, 32768, nullptr, {kStep}},
                      WriteOutCase{"StepAndTooLittleLeft", kStep + kAtClose - 1, 32768, nullptr, {kStep}},
                      WriteOutCase{"SmallBlocksEveryStep", 20 * kMiB, 32768, nullptr, {kStep, 2 * kStep, 20 * kMiB}},
                      // Six blocks of 40,000 bytes fill one write: a step is
                      // over after 35 of them.
                      WriteOutCase{"OddBlocksAfterEveryStep", 20 * kMiB, 40000, nullptr, {8400000, 16800000, 20 * kMiB}},
                      WriteOutCase{"LargeBlocksEveryStep", 20 * kMiB, kMiB, nullptr, {kStep, 2 * kStep, 20 * kMiB}},
                      WriteOutCase{"WriteThroughTargetNone", 9 * kMiB, kMiB, "8A000000", {}}),
    [](const ::testing::TestParamInfo<WriteOutCase>& info) { return std::string(info.param.name); });

// --- Raw records -----------------------------------------------------------------------------

TEST_F(DataFileTest, RawRecordWithRestoreToFileBecomesANewFile)
{
    mEnvironment.set("QEL_RESTORE_TO_FILE", "1");
    QEL_DataFile file{QEL_FakeMode()};
    // The record's size is 0 and nine bytes still arrive: the stored size of a raw record sets no
    // limit to the stream here.
    restore(file, path("raw"), rawRecord(), "raw bytes", 9);
    EXPECT_EQ(mpLog->texts(8725).size(), 1u);
    EXPECT_EQ(readFile(path("raw")), "raw bytes");
    // The raw record names a device: the file type changed.
    EXPECT_EQ(mpLog->texts(4011).size(), 1u);
}

TEST_F(DataFileTest, RawRecordWithoutRestoreToFileNeedsAnExistingTarget)
{
    QEL_DataFile file{QEL_FakeMode()};
    std::unique_ptr<QEL_FileIOException> error =
        thrown<QEL_FileIOException>([&] { file.openForRestore(wide(path("missing")), rawRecord()); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(textOf(*error).find("VQM4008E"), std::string::npos) << textOf(*error);
    // The refusal must leave no trace; a create made before the check would leave an empty file
    // under this name.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(DataFileTest, RawSourceOnTheSameDeviceRefusesAFileOffset)
{
    // NO stands for a restore to the same device. The data offset is then ignored, and for a raw
    // record seeking is ruled out, which is what the file offset set next would need.
    mEnvironment.set("QEL_USE_DATA_OFFSET", "NO");
    mEnvironment.set("QEL_FILE_OFFSET", "8");
    // The target has to exist, because a raw record without QEL_RESTORE_TO_FILE is otherwise
    // refused earlier, with VQM4008E.
    writeFile(path("device"), "existing");
    QEL_DataFile file{QEL_FakeMode()};
    std::unique_ptr<QEL_FileIOException> error =
        thrown<QEL_FileIOException>([&] { file.openForRestore(wide(path("device")), rawRecord()); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(textOf(*error).find("VQM9207E"), std::string::npos) << textOf(*error);
    // Written in place: nothing was truncated.
    EXPECT_EQ(readFile(path("device")), "existing");
}

// --- Seek, attributes ------------------------------------------------------------------------

TEST_F(DataFileTest, SeekMethodThreeIsRefusedAndTheFileStays)
{
    writeFile(path("seek"), "0123456789");
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    file.openForBackup(wide(path("seek")), attributes,
                       QEL_OnlyPointer<QEL_DataFile::MetaInfo>(new QEL_DataFile::SapRegularFileBackup()));
    // Method 0 counts from the beginning, and the return value is the new position. It puts the
    // file at a place the read at the end can recognise.
    EXPECT_EQ(file.seek(4, 0), 4);
    std::unique_ptr<QEL_IllegalParameterException> error =
        thrown<QEL_IllegalParameterException>([&] { file.seek(0, 3); });
    // On Linux 3 is a valid method for lseek itself, so the refusal has to come from the data
    // file's own check and not from the system call.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 9206);
    EXPECT_NE(str(error->getMessage().getText()).find("SEEK_*"), std::string::npos);
    char buffer[6] = {};
    EXPECT_TRUE(file.isFileOpen());
    EXPECT_EQ(file.read(buffer, 6), 6);
    // Six bytes from position 4 show that the refused seek neither moved the descriptor nor closed
    // the file.
    EXPECT_EQ(std::string(buffer, 6), "456789");
}

struct ModeCase {
    const char* name;
    uint32_t targetPermissions;  // as the create leaves them
    uint32_t storedPermissions;
    // A part of the trace that tells which way the close took, since the final mode alone cannot
    // show whether a chmod was made.
    const char* traced;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreAttributes : public DataFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RestoreAttributes, ChmodOnlyWhenTheModeDiffersTimesAlways)
{
    const ModeCase& c = GetParam();
    // The mask is the complement of the wanted permissions: for 0600 it is 0177. It belongs to the
    // process, so the old value is put back after the restore and before the assertions.
    const mode_t saved = ::umask(0777 & ~c.targetPermissions);
    QEL_DataFile file{QEL_FakeMode()};
    const std::string target = path("attributes");
    {
        // Lives in its own block so that it covers the restore and its check and nothing after
        // them. The restore includes the close, where the mode is compared and set.
        zarntest::TraceCapture trace;
        restore(file, target, regularRecord(2, c.storedPermissions), "ok", 2);
        EXPECT_NE(trace.text().find(c.traced), std::string::npos);
    }
    ::umask(saved);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777u, c.storedPermissions);
    EXPECT_EQ(status.st_mtime, 1600000100);
    // The target is not read before this check, because a read may move the access time; stat
    // leaves it alone.
    EXPECT_EQ(status.st_atime, 1600000000);
}

INSTANTIATE_TEST_SUITE_P(Modes, RestoreAttributes,
                         ::testing::Values(ModeCase{"EqualModes", 0600, 0600, "chmod not needed"},
                                           ModeCase{"OtherModes", 0600, 0644, "chmod successful"}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// A new target is its owner's alone until the close gives it the stored mode,
// whatever the umask lets through: a restore that ends before its close
// leaves nothing that others may read.
TEST_F(DataFileTest, ARestoreThatFailsLeavesItsNewTargetOwnerOnly)
{
    // A mask of 0 takes nothing away, so the 0600 seen below comes from the create itself.
    const mode_t saved = ::umask(0);
    const std::string target = path("partial");
    {
        QEL_DataFile file{QEL_FakeMode()};
        file.openForRestore(wide(target), regularRecord(8, 0644));
        // Four of the eight bytes, and no closeRestore: the file goes out of scope as it would
        // when an exception ends a restore. The mode is checked both while the file is open and
        // after its destruction.
        file.write("half", 4);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777u, 0600u);
    }
    ::umask(saved);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777u, 0600u);
}

// --- Backup meta information ---------------------------------------------------------------------

struct BackupMetaCase {
    const char* name;
    int32_t kind;
    bool rawFlag;
    bool diskSimulation;
    const char* expected;  // the variant, or "VQM9205E"
};

void PrintTo(const BackupMetaCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupMetaInfo : public ::testing::TestWithParam<BackupMetaCase> {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

// The first cast that succeeds gives the name, so a class derived from another one in this list
// must be asked for before its base. An unknown kind gives "other" and fails the comparison
// instead of passing unnoticed.
std::string variantOf(QEL_DataFile::MetaInfo& meta)
{
    if (dynamic_cast<QEL_DataFile::FakeMetaInfo*>(&meta) != nullptr)
        return "FakeMetaInfo";
    if (dynamic_cast<QEL_DataFile::SapFifoBackup*>(&meta) != nullptr)
        return "SapFifoBackup";
    if (dynamic_cast<QEL_DataFile::SapRegularFileBackup*>(&meta) != nullptr)
        return "SapRegularFileBackup";
    return "other";
}

QEL_FakeMode diskSimulation()
{
    QEL_FakeMode mode;
    // Enabled as a whole and then told to do nothing for the disk; a default QEL_FakeMode stands
    // for real access in the cases.
    mode.setEnabled(true);
    mode.setDiskMode(QEL_FakeMode::DO_NOTHING);
    return mode;
}

TEST_P(BackupMetaInfo, VariantFollowsTheFileRecord)
{
    const BackupMetaCase& c = GetParam();
    QEL_FileInformationMessage::Info record;
    record.plannerNumber = c.kind;
    record.plannerFlag = c.rawFlag;
    record.fileSize = 777;
    const QEL_FakeMode mode = c.diskSimulation ? diskSimulation() : QEL_FakeMode();
    // The expected text also selects the path: this value means that the creation itself throws,
    // and the test returns because there is no object to look at.
    if (std::string(c.expected) == "VQM9205E") {
        std::unique_ptr<QEL_InstantiationException> error =
            thrown<QEL_InstantiationException>([&] { QEL_DataFile::MetaInfo::createBackupMetaInfo(record, mode); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getMessage().getNumber(), 9205);
        return;
    }
    QEL_OnlyPointer<QEL_DataFile::MetaInfo> meta = QEL_DataFile::MetaInfo::createBackupMetaInfo(record, mode);
    EXPECT_EQ(variantOf(*meta), c.expected);
    EXPECT_TRUE(meta->isBackup());
    // A raw device has no file size to ask for, so its simulation takes the end from the record,
    // 777 here, and does not read to an end of file.
    if (c.rawFlag && c.diskSimulation) {
        EXPECT_FALSE(meta->isFileReadToEOF());
        EXPECT_EQ(meta->getFileEndOffset(), 777);
    }
}

// The raw flag decides differently by mode: with real access it is refused, in the simulation it
// is accepted. A kind not treated specially falls back to a regular file.
INSTANTIATE_TEST_SUITE_P(
    Records, BackupMetaInfo,
    ::testing::Values(BackupMetaCase{"UnlistedIsRegular", 0, false, false, "SapRegularFileBackup"},
                      BackupMetaCase{"PipeKind", 1, false, false, "SapFifoBackup"},
                      BackupMetaCase{"RawDeviceIsRefused", 0, true, false, "VQM9205E"},
                      BackupMetaCase{"RawDeviceSimulatedHasItsSize", 0, true, true, "FakeMetaInfo"},
                      BackupMetaCase{"SimulatedDisk", 0, false, true, "FakeMetaInfo"}),
    [](const ::testing::TestParamInfo<BackupMetaCase>& info) { return std::string(info.param.name); });

TEST_F(DataFileTest, DirectoryGivesVqm4010)
{
    std::filesystem::create_directory(path("directory"));
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    std::unique_ptr<QEL_IllegalParameterException> error = thrown<QEL_IllegalParameterException>([&] {
        file.openForBackup(
            wide(path("directory")), attributes,
            QEL_DataFile::MetaInfo::createBackupMetaInfo(QEL_FileInformationMessage::Info(), QEL_FakeMode()));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 4010);
    // The refusal must not leave a descriptor open.
    EXPECT_FALSE(file.isFileOpen());
}

TEST_F(DataFileTest, BackupFillsTheRecordFromTheFile)
{
    const std::string name = path("record");
    writeFile(name, pattern(1234));
    // Set by chmod, which the umask does not touch. Read permission for others but not for the
    // group is an unusual mode, so it can hardly come from a default.
    ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    file.openForBackup(wide(name), attributes,
                       QEL_OnlyPointer<QEL_DataFile::MetaInfo>(new QEL_DataFile::SapRegularFileBackup()));
    struct stat status {};
    // Owner, group, device and time depend on the machine, so the expected values come from the
    // file system and not from constants.
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(attributes.fl_mode, 0x8000u | 0604u);
    EXPECT_EQ(attributes.fl_size, 1234);
    EXPECT_EQ(attributes.fl_uid, static_cast<uint64_t>(status.st_uid));
    EXPECT_EQ(attributes.fl_gid, static_cast<uint64_t>(status.st_gid));
    EXPECT_EQ(attributes.fl_dev, static_cast<uint64_t>(status.st_dev));
    EXPECT_EQ(attributes.fl_mtime, static_cast<int64_t>(status.st_mtime));
    EXPECT_EQ(attributes.readToEOS, 1);
    EXPECT_EQ(attributes.dataOffset, 0);
    EXPECT_EQ(attributes.devType, 0);
}

// --- Restore meta information --------------------------------------------------------------------

struct RestoreMetaCase {
    const char* name;
    FileAttributes stored;
    uint32_t targetType;
    const char* useDataOffset;  // null: unset
    bool warning;
    // How many bytes at the front of the stream are not data for the target: 64 for a record with
    // that data offset, 0 when the variable is NO.
    int64_t dataStart;
    bool seekSupported;
};

void PrintTo(const RestoreMetaCase& c, std::ostream* os)
{
    *os << c.name;
}

FileAttributes withDataOffset(int64_t offset)
{
    FileAttributes attributes = regularRecord(100);
    attributes.dataOffset = offset;
    return attributes;
}

FileAttributes characterDevice()
{
    FileAttributes attributes = regularRecord(100);
    attributes.fl_mode = 0x2000u | 0600u;
    return attributes;
}

class RestoreMetaChoice : public DataFileTest, public ::testing::WithParamInterface<RestoreMetaCase> {};

TEST_P(RestoreMetaChoice, ChoosesOffsetsFromRecordAndTarget)
{
    const RestoreMetaCase& c = GetParam();
    if (c.useDataOffset != nullptr) {
        mEnvironment.set("QEL_USE_DATA_OFFSET", c.useDataOffset);
    }
    QEL_DataFile file{QEL_FakeMode()};
    QEL_DataFile::FileStatus target;
    // The status is filled by hand, so the choice is tested without creating a target of the type
    // in question.
    target.status.mode = c.targetType | 0600u;
    QEL_OnlyPointer<QEL_DataFile::RestoreMetaInfo> meta =
        QEL_DataFile::MetaInfo::createRestoreMetaInfo(c.stored, target, file);
    EXPECT_EQ(mpLog->texts(4011).size(), c.warning ? 1u : 0u);
    EXPECT_EQ(meta->getFileStartOffset(), 0);
    EXPECT_EQ(meta->getDataStartOffset(), c.dataStart);
    EXPECT_EQ(meta->isSeekSupported(), c.seekSupported);
    EXPECT_EQ(meta->isRegularTarget(), c.targetType == 0x8000u);
    EXPECT_FALSE(meta->isBackup());
}

// The warning compares the stored kind with the target: 0x2000 against 0x8000 warns, and so does a
// raw record although its mode says regular file. Seeking is lost just where a raw record meets
// the value NO; the same record without the variable keeps it.
INSTANTIATE_TEST_SUITE_P(
    Records, RestoreMetaChoice,
    ::testing::Values(
        RestoreMetaCase{"ThisPlatformsRecord", regularRecord(100), 0x8000, nullptr, false, 0, true},
        RestoreMetaCase{"StoredDataOffsetIsSkipped", withDataOffset(64), 0x8000, nullptr, false, 64, true},
        RestoreMetaCase{"SameDeviceIgnoresTheDataOffset", withDataOffset(64), 0x8000, "NO", false, 0, true},
        RestoreMetaCase{"TypeChangedWarns", characterDevice(), 0x8000, nullptr, true, 0, true},
        RestoreMetaCase{"RawRecordWarns", rawRecord(), 0x8000, nullptr, true, 0, true},
        RestoreMetaCase{"RawRecordOnTheSameDeviceCannotSeek", rawRecord(), 0x8000, "NO", true, 0, false}),
    [](const ::testing::TestParamInfo<RestoreMetaCase>& info) { return std::string(info.param.name); });

// --- FIFOs ---------------------------------------------------------------------------------------

TEST_F(DataFileTest, FifoBackupReadsThePipeToItsEnd)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds by default on Linux, 65536 bytes, so writer and reader must run side
    // by side and the data comes in many reads.
    const std::string bytes = pattern(100000);
    // A thread of its own, started before the open: opening a FIFO blocks until the other end is
    // opened too, so one thread doing both would wait for itself.
    std::thread writer([&] { writeFile(fifo, bytes); });
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    QEL_FileInformationMessage::Info record;
    // Kind 1 selects the FIFO variant; the default record would be treated as a regular file and
    // refused.
    record.plannerNumber = 1;
    file.openForBackup(wide(fifo), attributes, QEL_DataFile::MetaInfo::createBackupMetaInfo(record, QEL_FakeMode()));
    std::string read;
    std::vector<char> buffer(8192);
    for (int32_t n; (n = file.read(buffer.data(), 8192)) > 0;) {
        read.append(buffer.data(), static_cast<size_t>(n));
    }
    file.close();
    // The join comes after the reading, because the writer cannot finish before its bytes have
    // been taken out of the pipe.
    writer.join();
    EXPECT_EQ(read, bytes);
    // The mask keeps the type bits of the mode and drops the permissions; 0x1000 is a FIFO. A pipe
    // has no length to record, hence the size of 0.
    EXPECT_EQ(attributes.fl_mode & 0xF000u, 0x1000u);
    EXPECT_EQ(attributes.fl_size, 0);
}

TEST_F(DataFileTest, FifoRestoreWritesTheStreamWithoutAttributes)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = pattern(100000);
    std::string received;
    // Reads until the restore closes its end of the pipe, so the thread ends because of
    // closeRestore.
    std::thread reader([&] { received = readFile(fifo); });
    FileAttributes stored = regularRecord(static_cast<int64_t>(bytes.size()), 0644);
    stored.fl_mode = 0x1000u | 0644u;
    QEL_DataFile file{QEL_FakeMode()};
    restore(file, fifo, stored, bytes, 8192);
    // Waits for the thread before the string it fills is compared; without the join both threads
    // would use it at once.
    reader.join();
    EXPECT_EQ(received, bytes);
    struct stat status {};
    ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // The FIFO was made with 0600 and the record says 0644, so an unchanged mode shows that the
    // close set no attributes on it.
    EXPECT_EQ(status.st_mode & 07777u, 0600u);
}

TEST_F(DataFileTest, FifoListedAsARegularFileFailsAtOnce)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QEL_DataFile file{QEL_FakeMode()};
    FileAttributes attributes{};
    // No writer: an open would block; the status refuses first.
    std::unique_ptr<QEL_IllegalParameterException> error = thrown<QEL_IllegalParameterException>([&] {
        file.openForBackup(
            wide(fifo), attributes,
            QEL_DataFile::MetaInfo::createBackupMetaInfo(QEL_FileInformationMessage::Info(), QEL_FakeMode()));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage().getNumber(), 4010);
}

}  // namespace
