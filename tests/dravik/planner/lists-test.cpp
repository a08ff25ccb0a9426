// File entries and lists, disks and the sort file.

#include "tests/dravik/planner/planner-test-support.h"

#include <map>
#include <tuple>

using namespace plannertest;

namespace {

// Entries are built in memory or named in list text, handed to a planner, and the resulting lists
// are read back as short strings, so that one comparison checks order and content together. Backup
// entries go in through addFileinfo or readbackupfile. A restore needs its request list read
// first, then the inquired entries, then genrestorelist to join the two. The disk tests go from a
// path's category to the numbers that files receive when a sort file overrides it. The helper here
// sets just the fields that ordering and duplicate checks depend on; tests set the others before
// adding the entry.
std::unique_ptr<Fileinfo> entry(const char* pName, int64_t size, const char* pBackupId = "", int32_t copy = 0)
{
    auto pEntry = std::make_unique<Fileinfo>(QEL_CString(pName));
    pEntry->size = size;
    pEntry->backupId = QEL_WString(pBackupId);
    pEntry->copy = copy;
    return pEntry;
}

// Gives each entry as name:size in list order, so a failed comparison shows both the wrong place
// and the size that led to it.
std::vector<std::string> order(const QEL_Para::FileList& list)
{
    std::vector<std::string> names;
    for (const auto& pEntry : list) {
        names.push_back(str(pEntry->name) + ":" + std::to_string(pEntry->size));
    }
    return names;
}

// A new entry goes ahead of those already there with the same size. Here d arrives after c, both
// of size 20, and stands before it, while b with 30 moves to the front and a with 10 ends last.
TEST_F(PlannerTest, SizeOrderLargestFirstNewestAmongEqual)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    for (auto [name, size] : std::vector<std::pair<const char*, int64_t>>{{"a", 10}, {"b", 30}, {"c", 20}, {"d", 20}}) {
        auto pEntry = entry(name, size);
        EXPECT_TRUE(pcPlanner->addFileinfo(pEntry));
    }
    EXPECT_EQ(order(pcPlanner->getBackupFileList()), (std::vector<std::string>{"b:30", "d:20", "c:20", "a:10"}));
}

// One condition is enough to keep the order of arrival: the archive caller, an inquire or delete
// function, or the HANA database. The smaller file is added first, so ordering by size would give
// b before a and fail.
TEST_F(PlannerTest, InputOrderForArchivesInquiresDeletesAndHana)
{
    struct Case {
        const char* label;
        const char* function;
        const char* caller;
        const char* database;
    };
    for (const Case& c : std::vector<Case>{{"Brarchive", "backup", "BRARCHIVE", "TREVLE"},
                                           {"Inquire", "inquire", "", "TREVLE"},
                                           {"InquireDetail", "inquire_detail", "", "TREVLE"},
                                           {"Delete", "delete", "", "TREVLE"},
                                           {"Hana", "backup", "", "HANA"}}) {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner(c.function);
        pcPlanner->set_bi_caller(c.caller);
        pcPlanner->setDatabaseType(c.database, QEL_WString("app"));
        for (auto [name, size] : std::vector<std::pair<const char*, int64_t>>{{"a", 10}, {"b", 30}}) {
            auto pEntry = entry(name, size);
            pcPlanner->addFileinfo(pEntry);
        }
        EXPECT_EQ(order(pcPlanner->getBackupFileList()), (std::vector<std::string>{"a:10", "b:30"})) << c.label;
    }
}

// An entry is a duplicate when name, backup id and copy number all match one already held. Letter
// case counts in both name and id, so /F and b1 are new entries beside /f and B1.
TEST_F(PlannerTest, DuplicatesCompareNameIdAndCopy)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("restore");
    struct Case {
        const char* name;
        const char* id;
        int32_t copy;
        bool added;
    };
    for (const Case& c : std::vector<Case>{{"/f", "B1", 0, true},
                                           {"/f", "B1", 0, false},
                                           {"/f", "B2", 0, true},
                                           {"/f", "B1", 1, true},
                                           {"/F", "B1", 0, true},
                                           {"/f", "b1", 0, true}}) {
        auto pEntry = entry(c.name, 0, c.id, c.copy);
        EXPECT_EQ(pcPlanner->addFileinfo(pEntry), c.added) << c.name << " " << c.id << " " << c.copy;
        // The pointer is passed by reference and is emptied only when the list takes the entry.
        // After a refused duplicate the caller still owns it.
        EXPECT_EQ(pEntry == nullptr, c.added);
    }
}

// For one file name, just the newest backup id survives, with an entry for each of its copies. A
// repeat of a kept copy from a second server adds no entry but leaves that server's name on the
// kept one.
TEST_F(PlannerTest, InquiredKeepsNewestIdAndOtherServers)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("restore");
    struct Case {
        const char* id;
        int32_t copy;
        const char* server;
        bool result;
    };
    // B2 is kept first and gives way to B3. The older B1 and the late copy 2 of B2 also return
    // true, although neither is in the final list, so true does not mean kept. The one false is
    // copy 1 of B3 arriving again from S2.
    const std::vector<Case> cases = {
        {"B2______________", 1, "S1", true}, {"B1______________", 1, "S1", true},  {"B3______________", 1, "S1", true},
        {"B3______________", 2, "S1", true}, {"B3______________", 1, "S2", false}, {"B2______________", 2, "S1", true},
    };
    for (const Case& c : cases) {
        auto pEntry = entry("/f", 8, c.id, c.copy);
        pEntry->server = QEL_WString(c.server);
        EXPECT_EQ(pcPlanner->addInquireinfo(pEntry), c.result) << c.id << " " << c.copy;
    }
    std::vector<std::string> kept;
    for (const Fileinfo* pKept : pcPlanner->getInquired(QEL_WString("/f"))) {
        std::string servers;
        for (const QEL_WString& server : pKept->otherServers) {
            servers += str(server);
        }
        // The last field joins the names of the other servers without a separator; it is empty for
        // a copy seen on one server.
        kept.push_back(str(pKept->getBackupId()) + "/" + std::to_string(pKept->copy) + "/" + servers);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"B3______________/1/S2", "B3______________/2/"}));
    // The range comes from the copies met in the answers: 1 and 2 are the lowest and highest copy
    // numbers among the six.
    EXPECT_EQ(pcPlanner->getMinRedoLogCopies(), 1);
    EXPECT_EQ(pcPlanner->getMaxRedoLogCopies(), 2);
}

// The request list is read before the inquired entries are added, and genrestorelist comes last
// because it matches the one against the other. A request may name an id, or #NULL for the newest,
// and may end with a target directory.
TEST_F(PlannerTest, RestoreListTakesLowestCopyAndNewest)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("restore");
    // The first line asks for the newest /f and gives no target. The second asks for /g by its
    // exact id and sends it to /target.
    pcPlanner->editParameters().input_text = QEL_CString("#NULL /f\nB1______________ /g /target");
    ASSERT_EQ(pcPlanner->readrestorefile(), 2);
    for (auto [name, id, copy, size] :
         std::vector<std::tuple<const char*, const char*, int32_t, int64_t>>{{"/f", "B5______________", 2, 100},
                                                                             {"/f", "B5______________", 1, 100},
                                                                             {"/g", "B1______________", 2, 7},
                                                                             {"/g", "B0______________", 1, 7}}) {
        auto pEntry = entry(name, size, id, copy);
        pcPlanner->addInquireinfo(pEntry);
    }
    pcPlanner->genrestorelist();
    std::vector<std::string> restore;
    for (const auto& pEntry : pcPlanner->getRestoreList()) {
        // Fields are name, copy, index, state and target. Both copies of /f share index 2, as they
        // answer the same request; copy 1 gets state 40 and copy 2 state 14.
        restore.push_back(str(pEntry->name) + "/" + std::to_string(pEntry->copy) + "/" + std::to_string(pEntry->index) +
                          "/" + std::to_string(pEntry->state) + "/" + str(pEntry->target));
    }
    // /g was asked for by id; the older id B0 is no longer in the map, so
    // only copy 2 of B1 is there: it is restored although it is no copy 1.
    EXPECT_EQ(restore, (std::vector<std::string>{"/g/2/1/40//target", "/f/2/2/14/", "/f/1/2/40/"}));
    // Each file counts once, whatever number of copies it has: 100 for /f and 7 for /g. Adding
    // copy 2 of /f as well would give 207.
    EXPECT_DOUBLE_EQ(pcPlanner->getTotalSize(), 107);
    EXPECT_EQ(pcPlanner->getnumfiles(Fileinfo::TO_RESTORE), 2);
    // One request with a target, here that of /g, is enough to make the whole restore redirected.
    EXPECT_TRUE(pcPlanner->isRedirectedRestore());
}

// A #NULL line without a file name is a valid record, and its id becomes the configured prefix. An
// id that is too long is cut to 16 characters: the 20 characters given here end at F.
TEST_F(PlannerTest, InquireRecordsUsePrefixForNull)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("inquire");
    pcPlanner->editParameters().bid_prefix = QEL_WString("C11___");
    pcPlanner->editParameters().input_text = QEL_CString("#NULL\nB123456789ABCDEFGHIJ /f");
    ASSERT_EQ(pcPlanner->readinquirefile(), 2);
    std::vector<Fileinfo> items;
    ASSERT_EQ(pcPlanner->getnextinquirefiles(items), 2);
    EXPECT_EQ(str(items[0].backupId), "C11___");
    EXPECT_EQ(str(items[1].backupId), "B123456789ABCDEF");
    EXPECT_EQ(str(items[1].name), "/f");
}

// Entries still in state NEW or READY are printed. One that has moved on to 22, or is already
// marked FAILED, is left out.
TEST_F(PlannerTest, FailedFilesListsOnlyUnstarted)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    for (auto [name, state] : std::vector<std::pair<const char*, int32_t>>{
             {"/new", Fileinfo::NEW}, {"/ready", Fileinfo::READY}, {"/saved", 22}, {"/failed", Fileinfo::FAILED}}) {
        auto pEntry = entry(name, 0);
        // The state is set before the entry is handed over, since the local pointer is empty once
        // the list has taken it.
        pEntry->state = state;
        pcPlanner->addFileinfo(pEntry);
    }
    pcPlanner->printFailedFiles();
    // Equal sizes: the later entry stands first.
    EXPECT_EQ(mpcLog->plainTexts(), (std::vector<std::string>{"\n#ERROR /ready\n", "\n#ERROR /new\n"}));
}

// Matching goes by name and not by position: the items name /c before /a, and the list holds /b as
// well. An entry without a match keeps session -1 and its empty server and management class.
TEST_F(PlannerTest, SessionForFilesMarksMatchingEntries)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    for (const char* pName : {"/a", "/b", "/c"}) {
        auto pEntry = entry(pName, 1);
        pcPlanner->addFileinfo(pEntry);
    }
    std::vector<Fileinfo> items(2);
    items[0].name = QEL_WString("/c");
    items[1].name = QEL_WString("/a");
    // The items are passed as a pointer and a count, so the 2 must not exceed the vector's size;
    // the 3 is the session number to store.
    pcPlanner->setSessionForFiles(items.data(), 2, 3, QEL_WString("SRV"), QEL_WString("MC"));
    for (const auto& pEntry : pcPlanner->getBackupFileList()) {
        const bool marked = str(pEntry->name) != "/b";
        EXPECT_EQ(pEntry->session, marked ? 3 : -1) << str(pEntry->name);
        EXPECT_EQ(str(pEntry->server), marked ? "SRV" : "");
        EXPECT_EQ(str(pEntry->mgmtClass), marked ? "MC" : "");
    }
}

// A copied entry gets a restore information object of its own, so either entry can be changed or
// destroyed without touching the other's.
TEST_F(PlannerTest, FileEntryCopiesRestoreInformation)
{
    Fileinfo original(QEL_CString("/f"));
    original.restoreInfo = std::make_unique<QEL_RestoreInfo>();
    original.fileType = 1;
    original.backupId = QEL_WString("ABCDEFGHIJKLMNOPQRS");
    const Fileinfo copied(original);
    ASSERT_NE(copied.restoreInfo, nullptr);
    EXPECT_NE(copied.restoreInfo.get(), original.restoreInfo.get());
    EXPECT_EQ(copied.fileType, 1);
    // The stored id keeps all 19 letters. getBackupId returns the first 16, ending at P, and
    // getFullBackupId returns the whole.
    EXPECT_EQ(str(copied.getBackupId()), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(str(copied.getFullBackupId()), "ABCDEFGHIJKLMNOPQRS");
}

// ---- disks and the sort file ----------------------------------------------------------------------

struct DiskCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* label;
    const char* name;
    const char* disk;
    int32_t number;
};

// googletest finds this by argument lookup and shows the path in its output instead of the raw
// bytes of the struct.
void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no planner or scratch directory, because categoryOf is static and looks only at the text
// of the path.
class DiskCategoryTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DiskCategoryTest, Classifies)
{
    QEL_CString disk;
    // No row expects 0, so a call that left the number unset would fail.
    int32_t number = 0;
    QEL_Para::categoryOf(QEL_WString(GetParam().name), disk, number);
    EXPECT_EQ(str(disk), GetParam().disk);
    EXPECT_EQ(number, GetParam().number);
}

// The number after sapdata is added to 10000 and the one after saplog to 11000, so SAPDATA12 gives
// 10012 and saplog2 gives 11002. The name returned has the category's own spelling, whatever the
// case in the path. A slash must follow the directory name: a path ending in sapdata1 falls to
// other with 11100.
INSTANTIATE_TEST_SUITE_P(
    Categories, DiskCategoryTest,
    ::testing::Values(DiskCase{"Sapdata", "/oracle/C11/sapdata3/system_1/system.data1", "sapdata3", 10003},
                      DiskCase{"SapdataUpper", "/oracle/C11/SAPDATA12/x.dbf", "sapdata12", 10012},
                      DiskCase{"SapdataNoSlashAfter", "/x/sapdata1", "other", 11100},
                      DiskCase{"Saparch", "/oracle/C11/saparch/arch1.dbf", "saparch", 11000},
                      DiskCase{"Saplog2", "/oracle/C11/saplog2/l", "saplog2", 11002},
                      DiskCase{"OriglogA", "/oracle/C11/origlogA/log1.dbf", "origlogA", 11010},
                      DiskCase{"MirrlogB", "/oracle/C11/MIRRLOGB/log1.dbf", "mirrlogB", 11013},
                      DiskCase{"Other", "/other/x", "other", 11100},
                      // The category listed first wins wherever in the name
                      // the others stand; one pattern may begin inside
                      // another's start; letters of any case match.
                      DiskCase{"ListOrderNotPosition", "/oracle/origlogA/saparch/x", "saparch", 11000},
                      DiskCase{"SapdataAfterSap", "/oracle/SAPSAPDATA4/x", "sapdata4", 10004},
                      DiskCase{"MixedCase", "/oracle/C11/SaPlOg1/l", "saplog1", 11001},
                      DiskCase{"NonAsciiName", "/\xc3\xb6l/mirrlogA/x", "mirrlogA", 11012}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.label); });

// A file named in the sort file takes its disk number from there; the rest fall back to the number
// of their category. readbackupfile reads the sort file itself, so its settings must be in place
// before the call.
TEST_F(PlannerTest, DisksOncePerCategoryAndSortFileNumbers)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->setDatabaseType("TREVLE", QEL_WString("app"));
    pcPlanner->set_bi_caller("BRBACKUP");
    pcPlanner->set_bi_request("NEW");
    const std::string a = writeFile("sapdata3/a.dbf", "1");
    const std::string b = writeFile("sapdata3/b.dbf", "22");
    const std::string c = writeFile("saparch/c.dbf", "333");
    const std::string d = writeFile("other/d.dbf", "4444");
    // The line starting with # is skipped, so a gets 2 and not 9. The line for b has no number and
    // counts as 0, blank lines are passed over, and the word after the number on the last line is
    // ignored.
    const std::string sort =
        writeFile("sort.txt", "#" + a + " 9\n" + a + " 2\n" + b + "\n\n   \nnotlisted.dbf 2 extra\n");
    pcPlanner->editParameters().sort_file_given = true;
    pcPlanner->editParameters().sort_file = QEL_WString(sort.c_str());
    pcPlanner->editParameters().input_text = QEL_CString((a + "\n" + b + "\n" + c + "\n" + d).c_str());
    ASSERT_EQ(pcPlanner->readbackupfile(), 4);
    // Keyed by name, so these checks do not depend on where the size order puts each file.
    std::map<std::string, int32_t> disks;
    for (const auto& pEntry : pcPlanner->getBackupFileList()) {
        disks[str(pEntry->name)] = pEntry->disk;
    }
    // A number from the sort file is raised by 100000, which keeps it apart from the category
    // numbers: 2 becomes 100002. The missing number of b stays a plain 0.
    EXPECT_EQ(disks[a], 100002);
    EXPECT_EQ(disks[b], 0);
    EXPECT_EQ(disks[c], 11000);
    EXPECT_EQ(disks[d], 11100);
    // Two files outside the sort file are warned about.
    EXPECT_EQ(mpcLog->count(1212), 2u);
    std::vector<std::string> listed;
    for (const auto& pDisk : pcPlanner->getDiskList()) {
        listed.push_back(str(pDisk->name) + "=" + std::to_string(pDisk->number) + (pDisk->used ? "u" : ""));
    }
    // sapdata3 is listed once for its two files but not marked used, because both took their
    // numbers from the sort file. The sort file's notlisted.dbf is marked used although no backup
    // file has that name.
    EXPECT_EQ(listed, (std::vector<std::string>{a + "=100002u", b + "=0u", "notlisted.dbf=100002u", "other=11100u",
                                                "saparch=11000u", "sapdata3=10003"}));
}

// A sort file that was asked for but cannot be opened returns -1 and leaves the planner not ok.
// Once the flag is cleared the path is not tried and the call returns 0, even after the earlier
// failure.
TEST_F(PlannerTest, SortFileThatCannotBeOpened)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->editParameters().sort_file_given = true;
    pcPlanner->editParameters().sort_file = QEL_WString(path("none.txt").c_str());
    EXPECT_EQ(pcPlanner->readsortfile(), -1);
    EXPECT_FALSE(pcPlanner->isOk());
    pcPlanner->editParameters().sort_file_given = false;
    EXPECT_EQ(pcPlanner->readsortfile(), 0);
}

// A disk given with -1 is assigned a number: d3 gets 8, the one after d1's 7, so the 12000 of d2
// does not push it up to 12001. A second disk of the same name is dropped, and d1 keeps 7 rather
// than 99.
TEST_F(PlannerTest, DiskNumbersOfNewDisks)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->addDiskinfo(std::make_unique<Diskinfo>("d1", 7));
    pcPlanner->addDiskinfo(std::make_unique<Diskinfo>("d2", 12000));
    pcPlanner->addDiskinfo(std::make_unique<Diskinfo>("d3", -1));
    pcPlanner->addDiskinfo(std::make_unique<Diskinfo>("d1", 99));
    std::vector<int32_t> numbers;
    for (const auto& pDisk : pcPlanner->getDiskList()) {
        numbers.push_back(pDisk->number);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{7, 12000, 8}));
}

}  // namespace
