// The compressed-file information file: its records, the order it gives a
// backup, and the file written again after a run.

#include "tests/dravik/planner/planner-test-support.h"

#include <sys/stat.h>

#include "dravik/planner/comprfileinfo.h"

using namespace plannertest;

namespace {

struct Record {
    std::string name;
    double size;
    double compressed;
};

ComprFileInfo::List recordsOf(const std::vector<Record>& records)
{
    ComprFileInfo::List list;
    for (const Record& record : records) {
        auto pRecord = std::make_unique<ComprFileInfo>();
        EXPECT_TRUE(pRecord->setName(QEL_CString(record.name.c_str())));
        pRecord->size = record.size;
        pRecord->compressedSize = record.compressed;
        list.push_back(std::move(pRecord));
    }
    return list;
}

std::vector<Record> valuesOf(const ComprFileInfo::List& list)
{
    std::vector<Record> values;
    for (const std::unique_ptr<ComprFileInfo>& pRecord : list) {
        values.push_back({str(pRecord->getName()), pRecord->size, pRecord->compressedSize});
    }
    return values;
}

// Doubles are compared exactly, which works because the file holds their bits unchanged.
bool operator==(const Record& left, const Record& right)
{
    return left.name == right.name && left.size == right.size && left.compressed == right.compressed;
}

void PrintTo(const Record& record, std::ostream* pOut)
{
    *pOut << record.name << "(" << record.size << ", " << record.compressed << ")";
}

// Puts a little-endian count before the records; 3 becomes the bytes 03 00 00 00. The count is not
// taken from the records, so a case can make the two disagree.
std::string withCount(int32_t count, const std::string& records)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = char((uint32_t(count) >> (8 * i)) & 0xff);
    }
    return bytes + records;
}

// A record is 280 bytes: 257 for the name with its terminator, 7 zero bytes, then doubles at 264
// and 272. Literals with zero bytes are given their length, or std::string would stop at the first
// zero.
TEST(ComprFileInfoTest, RecordLayoutIsLittleEndianAndFixed)
{
    const std::string bytes = ComprFileInfo::encode(recordsOf({{"/d/a", 1.0, 0.5}}));
    ASSERT_EQ(bytes.size(), 4u + 280u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(bytes.substr(4, 5), std::string("/d/a\0", 5));
    EXPECT_EQ(bytes.substr(4 + 257, 7), std::string(7, '\0'));
    // 1.0 and 0.5 as IEEE-754 doubles, least significant byte first.
    EXPECT_EQ(bytes.substr(4 + 264, 8), std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    EXPECT_EQ(bytes.substr(4 + 272, 8), std::string("\0\0\0\0\0\0\xe0\x3f", 8));
}

TEST(ComprFileInfoTest, ParseCases)
{
    const std::string a = ComprFileInfo::encode(recordsOf({{"/d/a", 10, 25}})).substr(4);
    const std::string b = ComprFileInfo::encode(recordsOf({{"/d/b", 20, 5}})).substr(4);
    const std::string c = ComprFileInfo::encode(recordsOf({{"/d/c", 30, 0}})).substr(4);
    // The whole name field is filled, so no terminator is left, and the parser takes 256
    // characters as the name.
    std::string damaged = a;
    for (size_t i = 0; i < 257; ++i) {
        damaged[i] = 'x';
    }
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<Record> expected;
    };
    // The count is an upper limit, and a record counts only when it is complete: count 3 with two
    // records gives two, and a record of 279 bytes is dropped. Inside this list c is still the
    // encoded third record; it names a case only in the loop body.
    for (const Case& c : std::vector<Case>{
             {"CountThreeWithThree", withCount(3, a + b + c), {{"/d/a", 10, 25}, {"/d/b", 20, 5}, {"/d/c", 30, 0}}},
             {"CountThreeWithTwo", withCount(3, a + b), {{"/d/a", 10, 25}, {"/d/b", 20, 5}}},
             {"RecordCutShort", withCount(2, a + b.substr(0, 279)), {{"/d/a", 10, 25}}},
             {"FewerCountedThanStored", withCount(1, a + b), {{"/d/a", 10, 25}}},
             {"NegativeCount", withCount(-1, a), {}},
             {"CountCutShort", std::string("\x01\0", 2), {}},
             {"Empty", std::string(), {}},
             {"NameWithoutTerminator", withCount(1, damaged), {{std::string(256, 'x'), 10, 25}}},
         }) {
        EXPECT_EQ(valuesOf(ComprFileInfo::parse(c.bytes.data(), c.bytes.size())), c.expected) << c.label;
    }
}

// A refused name leaves the former one in place.
TEST(ComprFileInfoTest, NameLongerThanTheFieldIsRefused)
{
    ComprFileInfo record;
    EXPECT_TRUE(record.setName(QEL_CString(std::string(256, 'n').c_str())));
    EXPECT_FALSE(record.setName(QEL_CString(std::string(257, 'm').c_str())));
    EXPECT_EQ(str(record.getName()), std::string(256, 'n'));
}

class ComprFileInfoPlannerTest : public PlannerTest {
protected:
    void SetUp() override
    {
        PlannerTest::SetUp();
        mInfo = path("compr.info");
    }
    // A backup of the files with sizes (given, so no file is needed).
    QEL_CountedPointer<QEL_Para> backup(const std::vector<std::pair<std::string, int64_t>>& files,
                                        const char* pCaller = "BRBACKUP")
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("backup");
        pcPlanner->set_bi_caller(pCaller);
        pcPlanner->set_bi_request("NEW");
        pcPlanner->editParameters().compression = 4;
        pcPlanner->editParameters().compr_info_given = true;
        pcPlanner->editParameters().compr_info = QEL_WString(mInfo.c_str());
        std::string list;
        for (const auto& [name, size] : files) {
            list += name + " " + std::to_string(size) + "\n";
        }
        // The file list and the fake mode have to be set before readbackupfile, which builds the
        // backup list from them and returns the number of files.
        pcPlanner->set_input_text(QEL_CString(list.c_str()));
        QEL_FakeMode fake;
        fake.setEnabled(true);
        fake.setDiskMode(2);
        pcPlanner->setFakeMode(fake);
        EXPECT_EQ(pcPlanner->readbackupfile(), int32_t(files.size()));
        return pcPlanner;
    }
    void store(const std::vector<Record>& records)
    {
        // On failure this ASSERT leaves only the helper; the calling test goes on.
        ASSERT_TRUE(ComprFileInfo::writeCompressedFileInfo(QEL_WString(mInfo.c_str()), recordsOf(records)));
    }
    std::vector<Record> stored()
    {
        return valuesOf(ComprFileInfo::readCompressionInfoFile(QEL_WString(mInfo.c_str())));
    }
    static std::vector<std::string> order(QEL_Para& planner)
    {
        std::vector<std::string> names;
        for (const std::unique_ptr<Fileinfo>& pEntry : planner.getBackupFileList()) {
            names.push_back(str(pEntry->name));
        }
        return names;
    }

    std::string mInfo;
};

// Files run from the largest stored compressed size down, and a file without a record counts as 0.
// Sizes 25 and 5 give a, b and then c. Of two records for c the later 50 counts and puts c before
// a with 40; the earlier 1 would put it behind. When no record matches, the order is the reverse
// of the one by size.
TEST_F(ComprFileInfoPlannerTest, StoredCompressedSizesOrderTheBackup)
{
    struct Case {
        const char* label;
        std::vector<Record> stored;
        std::vector<std::string> order;
    };
    for (const Case& c : std::vector<Case>{
             {"ByStoredSizes", {{"/d/a", 10, 25}, {"/d/b", 20, 5}}, {"/d/a", "/d/b", "/d/c"}},
             {"NoneMatchingReversesTheSizeOrder", {{"/d/other", 1, 1}}, {"/d/a", "/d/b", "/d/c"}},
             {"LastRecordOfANameWins", {{"/d/c", 30, 1}, {"/d/c", 30, 50}, {"/d/a", 10, 40}}, {"/d/c", "/d/a", "/d/b"}},
         }) {
        SCOPED_TRACE(c.label);
        store(c.stored);
        QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {"/d/b", 20}, {"/d/c", 30}});
        EXPECT_EQ(order(*pcPlanner), c.order);
        // A result of 2 counts as failed, so the information file is not written again.
        pcPlanner->setRc(2);
    }
}

// Without an information file the original sizes order the backup, 30 before 20 before 10.
TEST_F(ComprFileInfoPlannerTest, WithoutFileTheBackupRunsInSizeOrder)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {"/d/b", 20}, {"/d/c", 30}});
    EXPECT_EQ(order(*pcPlanner), (std::vector<std::string>{"/d/c", "/d/b", "/d/a"}));
    EXPECT_TRUE(pcPlanner->getComprFileList().empty());
    pcPlanner->setRc(2);
}

// Sizes come from this run (1 becomes 10, 2 becomes 20), compressed sizes from the old record. A
// record with no file in the run is kept, and the new file c goes to the end with compressed size
// 0. Only the owner may read or write the result.
TEST_F(ComprFileInfoPlannerTest, SaveAfterARun)
{
    store({{"/d/a", 1, 25}, {"/d/b", 2, 5}, {"/d/gone", 7, 3}});
    {
        // The inner block lets go of the planner before the file is read back, so the result has
        // to be set inside it.
        QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {"/d/b", 20}, {"/d/c", 30}});
        pcPlanner->setRc(0);
    }
    EXPECT_EQ(stored(), (std::vector<Record>{{"/d/a", 10, 25}, {"/d/b", 20, 5}, {"/d/gone", 7, 3}, {"/d/c", 30, 0}}));
    struct stat status {};
    ASSERT_EQ(::stat(mInfo.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A result of 1 still counts as success. With nothing to read, the records follow the size order,
// so b with 20 comes before a with 10.
TEST_F(ComprFileInfoPlannerTest, FirstSuccessfulBackupCreatesTheFile)
{
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {"/d/b", 20}});
        pcPlanner->setRc(1);
    }
    EXPECT_EQ(stored(), (std::vector<Record>{{"/d/b", 20, 0}, {"/d/a", 10, 0}}));
}

// The name has 303 characters, over the limit of 256. The backup still takes the file; only its
// record is left out.
TEST_F(ComprFileInfoPlannerTest, LongNameIsLeftOutOfTheFile)
{
    const std::string longName = "/d/" + std::string(300, 'l');
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {longName, 20}});
        pcPlanner->setRc(0);
    }
    EXPECT_EQ(stored(), (std::vector<Record>{{"/d/a", 10, 0}}));
}

// The run holds /d/b but the stored list does not, so the unchanged list shows that nothing was
// written.
TEST_F(ComprFileInfoPlannerTest, NoWriteForFailedRunsOrBrarchive)
{
    struct Case {
        const char* label;
        const char* caller;
        int32_t rc;
    };
    for (const Case& c : std::vector<Case>{{"FailedBackup", "BRBACKUP", 2}, {"Brarchive", "BRARCHIVE", 0}}) {
        SCOPED_TRACE(c.label);
        store({{"/d/a", 10, 99}});
        {
            QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}, {"/d/b", 20}}, c.caller);
            // The backup that fails later has still read the 99 from the file, while BRARCHIVE
            // leaves the compressed size at 0.
            const double expected = std::string(c.caller) == "BRARCHIVE" ? 0 : 99;
            for (const std::unique_ptr<Fileinfo>& pEntry : pcPlanner->getBackupFileList()) {
                if (pEntry->name == QEL_WString("/d/a")) {
                    EXPECT_EQ(pEntry->compressedSize, expected) << "BRARCHIVE reads nothing";
                }
            }
            pcPlanner->setRc(c.rc);
        }
        EXPECT_EQ(stored(), (std::vector<Record>{{"/d/a", 10, 99}}));
    }
}

// The planner does not create the absent directory, and reading an information file that does not
// exist gives an empty list.
TEST_F(ComprFileInfoPlannerTest, UnwritablePlaceLeavesTheResultAlone)
{
    mInfo = path("missing-directory/compr.info");
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = backup({{"/d/a", 10}});
        pcPlanner->setRc(0);
    }
    EXPECT_FALSE(std::filesystem::exists(mInfo));
    EXPECT_TRUE(ComprFileInfo::readCompressionInfoFile(QEL_WString(mInfo.c_str())).empty());
}

}  // namespace
