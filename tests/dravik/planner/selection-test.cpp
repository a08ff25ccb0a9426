// Which files make the next backup stream, and which server, class and
// session a stream gets: multiplexing, redo-log copies in HA_MODE, the
// least-used disk, the released pair and the two passes over the servers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

// Fills a planner with small sets of servers, classes, files and disks and checks what its
// selection methods pick next. The fixture's helpers do the filling, and where the caller matters
// it is set first, because the class list of a server depends on it. The selection calls change
// what later calls see: file states, use counts of sessions, classes and disks, and the names of
// the last released server and class. For this reason many tests are sequences in which each
// expected answer rests on the steps before it.
struct ServerSpec {
    const char* pName;
    int32_t sessions;  // configured (the limit)
    int32_t granted;
    std::vector<std::pair<const char*, int16_t>> classes;  // name, copy (all available)
};

class SelectionTest : public PlannerTest {
protected:
    // This override replaces the base version, so it has to call it, or the preparation done there
    // would be lost.
    void SetUp() override
    {
        PlannerTest::SetUp();
        mpcPlanner = makePlanner("backup");
    }
    // Call this before addServer(), which reads the caller, and before addFiles(): with BRARCHIVE
    // and redologs 2, a file stands in the list twice, as copy 1 and copy 2.
    void caller(const char* pCaller, int32_t redologs, int32_t sessions)
    {
        mpcPlanner->set_bi_caller(pCaller);
        mpcPlanner->editParameters().redologs = redologs;
        mpcPlanner->editParameters().sessions = sessions;
    }
    // The result refers to the object that the planner owns from then on. Tests use it to set or
    // read counts directly, and it must not outlive the planner.
    Brevikserver& addServer(const ServerSpec& spec)
    {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(QEL_CString(spec.pName), 0);
        pServer->setSessions(spec.sessions);
        pServer->setGrantedSessions(spec.granted);
        pServer->setAvailable(true);
        pServer->setUsableForBackup(true);
        pServer->setUsableForArchive(true);
        // A caller set after this point would leave the classes in the wrong list, as they are not
        // moved later.
        const bool archive = mpcPlanner->getParameters().bi_caller == QEL_Para::BRARCHIVE;
        for (const auto& [pClass, copy] : spec.classes) {
            if (archive) {
                pServer->addArchiveMgmtClass(QEL_CString(pClass));
            } else {
                pServer->addBackupMgmtClass(QEL_CString(pClass));
            }
            pServer->setMgmtClassAvailable(QEL_WString(pClass));
            // The reference leads to the server's own list. The class added just above is its last
            // element, so back() is where the copy number belongs.
            auto& list = archive ? pServer->getArchiveMgmtClasses() : pServer->getBackupMgmtClasses();
            list.back().copy = copy;
        }
        return mpcPlanner->addBrevikserver(std::move(pServer));
    }
    // The files in the given order (sizes falling, so the list keeps it).
    void addFiles(const std::vector<std::string>& names, const std::vector<int32_t>& disks = {})
    {
        double total = 0;
        int32_t count = 0;
        int64_t size = 1000;
        for (const std::string& name : names) {
            // Sizes run 1000, 999, 998 and so on. The returned count is handed to the next call,
            // so the numbering continues over the files.
            count = mpcPlanner->addBackupFile(QEL_CString(name.c_str()), size--, true, count, total, false);
        }
        size_t i = 0;
        for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
            if (i < disks.size()) {
                pEntry->disk = disks[i];
            }
            ++i;
        }
    }
    // The new disk is reached through back(), so both values must be set right after adding it.
    // Without the used flag its count could not be raised, as DiskCountsOnlyOnUsedDisks shows.
    void addDisk(int32_t number, int32_t useCount)
    {
        mpcPlanner->addDiskinfo(
            std::make_unique<Diskinfo>(QEL_CString(("disk" + std::to_string(number)).c_str()), number));
        mpcPlanner->getDiskList().back()->used = true;
        mpcPlanner->getDiskList().back()->useCount = useCount;
    }
    std::string picked(Fileinfo* pEntry) const
    {
        // A missing file becomes the text none, so callers can compare a null result without
        // dereferencing it.
        return pEntry == nullptr ? "none" : str(pEntry->name) + "#" + std::to_string(pEntry->copy);
    }
    // Not a plain query: the files returned are marked as being stored, so a second call yields
    // the following ones. The stream number -1 leaves the choice of the number to the planner.
    std::vector<std::string> stream(int32_t session)
    {
        std::vector<Fileinfo> items;
        mpcPlanner->getnextbackupfiles(items, QEL_WString(), QEL_WString(), session, -1);
        std::vector<std::string> result;
        for (const Fileinfo& item : items) {
            result.push_back(str(item.name) + "#" + std::to_string(item.copy));
        }
        return result;
    }

    QEL_CountedPointer<QEL_Para> mpcPlanner;
};

struct FactorCase {
    const char* pName;
    const char* pCaller;
    const char* pRequest;
    int32_t expectedFactor;
    int32_t expectedCompression;
    size_t expectedFiles;
};

void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << c.pName;
}

class FactorTest : public SelectionTest, public ::testing::WithParamInterface<FactorCase> {};

// Multiplexing and compression are both set to 4 in every row, so lower results come from the
// caller or the request. There are just two files, fewer than the factor allows.
TEST_P(FactorTest, FilesPerStream)
{
    const FactorCase& c = GetParam();
    caller(c.pCaller, 1, 2);
    mpcPlanner->set_bi_request(c.pRequest);
    mpcPlanner->editParameters().multiplexing = 4;
    mpcPlanner->editParameters().compression = 4;
    addFiles({"/d/a", "/d/b"});
    EXPECT_EQ(mpcPlanner->getMultiplexingFactor(), c.expectedFactor);
    EXPECT_EQ(mpcPlanner->getCompression(), c.expectedCompression);
    EXPECT_EQ(stream(1).size(), c.expectedFiles);
}

// With BRBACKUP and NEW the factor stays 4, but the stream ends at the 2 files that exist.
// BRARCHIVE or an OLD request brings the factor down to 1 and the compression to 0, and one file
// is taken although two are ready.
INSTANTIATE_TEST_SUITE_P(Callers, FactorTest,
                         ::testing::Values(FactorCase{"BrbackupMultiplexes", "BRBACKUP", "NEW", 4, 4, 2},
                                           FactorCase{"BrarchiveOneFile", "BRARCHIVE", "NEW", 1, 0, 1},
                                           FactorCase{"OldRequestOneFile", "BRBACKUP", "OLD", 1, 0, 1}),
                         [](const ::testing::TestParamInfo<FactorCase>& info) {
                             return std::string(info.param.pName);
                         });

TEST_F(SelectionTest, StreamMarksFilesAndFillsItems)
{
    caller("BRBACKUP", 1, 1);
    mpcPlanner->editParameters().multiplexing = 2;
    // Three files with a factor of 2 give streams of 2, 1 and 0 files. All lie on disk 5, so its
    // count shows how many were taken.
    addFiles({"/d/a", "/d/b", "/d/c"}, {5, 5, 5});
    addDisk(5, 0);
    std::vector<Fileinfo> items;
    EXPECT_EQ(mpcPlanner->getnextbackupfiles(items, QEL_WString("S1"), QEL_WString("MC"), 3, 7), 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].stream, 7);
    EXPECT_EQ(items[0].session, 3);
    EXPECT_EQ(str(items[1].server), "S1");
    EXPECT_EQ(str(items[1].mgmtClass), "MC");
    // Taking a file raises the use count of its disk by one, here from 0 to 2 for the two files of
    // the stream.
    EXPECT_EQ(mpcPlanner->getDiskUse(5), 2);
    EXPECT_EQ(mpcPlanner->getnumfiles(Fileinfo::STORING), 2);
    // With -1 instead of a given stream number, the items carry the planner's own index. This
    // takes the last file, so the call after it finds nothing and returns 0.
    EXPECT_EQ(mpcPlanner->getnextbackupfiles(items, QEL_WString(), QEL_WString(), 3, -1), 1);
    EXPECT_EQ(items[0].stream, mpcPlanner->get_stream_index());
    EXPECT_EQ(mpcPlanner->getnextbackupfiles(items, QEL_WString(), QEL_WString(), 3, -1), 0);
}

// File i lies on the disk fileDisks[i]. A number that does not occur in disks stands for a disk
// the planner does not know.
struct DiskCase {
    const char* pName;
    std::vector<int32_t> fileDisks;
    std::vector<std::pair<int32_t, int32_t>> disks;  // number, use count
    const char* pExpected;
};

void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.pName;
}

class LeastUsedDiskTest : public SelectionTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(LeastUsedDiskTest, Choice)
{
    const DiskCase& c = GetParam();
    std::vector<std::string> names;
    for (size_t i = 0; i < c.fileDisks.size(); ++i) {
        names.push_back("/d/f" + std::to_string(i));
    }
    addFiles(names, c.fileDisks);
    for (const auto& [number, use] : c.disks) {
        addDisk(number, use);
    }
    EXPECT_EQ(picked(mpcPlanner->getNextFileOnLeastUsedDisk()), c.pExpected);
}

// In the first row f0 lies on a disk with count 2 and f1 on one with count 1, so f1 wins; at equal
// counts the earlier file stays. An unknown disk ranks between idle and busy: it loses to count 0
// but beats count 3. Without files the result is null.
INSTANTIATE_TEST_SUITE_P(Disks, LeastUsedDiskTest,
                         ::testing::Values(DiskCase{"LowerCountWins", {1, 2}, {{1, 2}, {2, 1}}, "/d/f1#0"},
                                           DiskCase{"TieKeepsEarlier", {1, 2}, {{1, 1}, {2, 1}}, "/d/f0#0"},
                                           DiskCase{"IdleDiskAfterUnknownDisk", {9, 2}, {{2, 0}}, "/d/f1#0"},
                                           DiskCase{"UnknownDiskBeatsBusyDisk", {2, 9}, {{2, 3}}, "/d/f1#0"},
                                           DiskCase{"NothingSelectable", {}, {}, "none"}),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.pName); });

TEST_F(SelectionTest, DiskCountsOnlyOnUsedDisks)
{
    // This disk is added without the used flag: raising its count is refused with -1 and the count
    // remains 0. A number that is not in the list at all, such as 77, reads as -1 instead.
    mpcPlanner->addDiskinfo(std::make_unique<Diskinfo>(QEL_CString("unused"), 4));
    EXPECT_EQ(mpcPlanner->incrementDiskUse(4), -1);
    EXPECT_EQ(mpcPlanner->getDiskUse(4), 0);
    addDisk(6, 0);
    // Both calls return the count from before the change: 0 when it goes up to 1, then 1 when it
    // goes back to 0.
    EXPECT_EQ(mpcPlanner->incrementDiskUse(6), 0);
    EXPECT_EQ(mpcPlanner->decrementDiskUse(6), 1);
    EXPECT_EQ(mpcPlanner->getDiskUse(6), 0);
    EXPECT_EQ(mpcPlanner->getDiskUse(77), -1);
}

// BRARCHIVE with two copies on two sessions in HA_MODE: a session that
// stored copy 1 stays with copy 1.
TEST_F(SelectionTest, HaCopyOneStreamsStayWithCopyOne)
{
    caller("BRARCHIVE", 2, 2);
    addServer({"S1", 2, 2, {{"LOG1", 1}, {"LOG2", 2}}});
    addFiles({"/a/l1", "/a/l2"});
    mpcPlanner->setServerMode(QEL_Para::HA_MODE);
    EXPECT_EQ(stream(1), (std::vector<std::string>{"/a/l1#1"}));
    mpcPlanner->freeBrevikserver(QEL_WString("S1"));
    // LOG1 is the class of copy 1. After its release, session 1 continues with copy 1 of the
    // second file, although copy 2 of the first is also ready.
    mpcPlanner->freeMgmtclass(QEL_WString("S1"), QEL_WString("LOG1"));
    EXPECT_EQ(stream(1), (std::vector<std::string>{"/a/l2#1"}));
    mpcPlanner->freeMgmtclass(QEL_WString("S1"), QEL_WString("LOG1"));
    // Two files with two copies make four entries. Both first copies are taken, and the two second
    // copies stay ready, yet this session gets neither of them.
    EXPECT_TRUE(stream(1).empty());
    EXPECT_EQ(mpcPlanner->getnumfiles(Fileinfo::READY), 2);
}

TEST_F(SelectionTest, HaBoundServesLowCopiesFirst)
{
    caller("BRARCHIVE", 5, 2);
    addServer({"S1", 5, 5, {{"L1", 1}, {"L2", 2}, {"L3", 3}, {"L4", 4}, {"L5", 5}}});
    addFiles({"/a/x"});
    mpcPlanner->setServerMode(QEL_Para::HA_MODE);
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        Fileinfo* pEntry = mpcPlanner->GetNextFile();
        order.push_back(picked(pEntry));
        if (pEntry != nullptr) {
            // GetNextFile() just chooses and leaves the entry as it is. The test has to mark it,
            // or the same copy would be returned in every round.
            pEntry->state = Fileinfo::STORING;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/a/x#1", "/a/x#2", "/a/x#3", "/a/x#4", "/a/x#5"}));
    // All five copies are marked by now, so the search must end with null even though the server
    // has sessions.
    EXPECT_EQ(picked(mpcPlanner->GetNextFile()), "none");
}

TEST_F(SelectionTest, HaBoundSkipsCopiesWithoutSession)
{
    caller("BRARCHIVE", 5, 2);
    // Only copies 3 and 5 have a class: the bound must grow to reach them.
    addServer({"S1", 5, 5, {{"L3", 3}, {"L5", 5}}});
    addFiles({"/a/x"});
    mpcPlanner->setServerMode(QEL_Para::HA_MODE);
    // Copies 1 and 2 come first in the list but have no class on any server, so they are passed
    // over.
    EXPECT_EQ(picked(mpcPlanner->GetNextFile()), "/a/x#3");
    // Fetches the entry just chosen by its copy number in order to mark it. The next search then
    // has to get past copy 4, which has no class either, to reach copy 5.
    mpcPlanner->GetNextFileWithCopyNumber(3)->state = Fileinfo::STORING;
    EXPECT_EQ(picked(mpcPlanner->GetNextFile()), "/a/x#5");
}

struct SessionCase {
    const char* pName;
    const char* pCaller;
    int32_t redologs;
    int32_t copy;
    int32_t used;  // the server's use count (granted 2)
    bool expected;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.pName;
}

class SessionForCopyTest : public SelectionTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionForCopyTest, Availability)
{
    const SessionCase& c = GetParam();
    caller(c.pCaller, c.redologs, 2);
    Brevikserver& server = addServer({"S1", 2, 2, {{"L1", 1}, {"L2", 2}}});
    // The count is set directly on the planner's own server object, which simulates running
    // sessions without requesting them.
    server.setSessionUseCount(c.used);
    EXPECT_EQ(mpcPlanner->SessionAvailableForCopyNumber(c.copy), c.expected);
}

// The first three rows have a full server, 2 of 2 in use, and still expect true: copy 0, BRBACKUP
// and a single redo-log copy do not depend on a free session. Otherwise the copy needs a server
// with both a class for it and room: copy 2 passes at 1 of 2 and fails at 2 of 2, and copy 3 fails
// at 0 because no class carries it.
INSTANTIATE_TEST_SUITE_P(Copies, SessionForCopyTest,
                         ::testing::Values(SessionCase{"CopyZero", "BRARCHIVE", 2, 0, 2, true},
                                           SessionCase{"Brbackup", "BRBACKUP", 2, 2, 2, true},
                                           SessionCase{"OneRedoLogCopy", "BRARCHIVE", 1, 1, 2, true},
                                           SessionCase{"ClassOfCopy", "BRARCHIVE", 2, 2, 1, true},
                                           SessionCase{"ServerFull", "BRARCHIVE", 2, 2, 2, false},
                                           SessionCase{"NoClassOfCopy", "BRARCHIVE", 3, 3, 0, false}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             return std::string(info.param.pName);
                         });

struct PairCase {
    const char* pName;
    int32_t mode;
    bool firstFull;        // S1's use count at its limit
    bool secondClassFree;  // S2's class unused
    bool expected;
    const char* pServer;
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.pName;
}

class PairTest : public SelectionTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairTest, TwoPasses)
{
    const PairCase& c = GetParam();
    caller("BRBACKUP", 1, 2);
    Brevikserver& first = addServer({"S1", 1, 1, {{"A", 0}}});
    Brevikserver& second = addServer({"S2", 1, 1, {{"B", 0}}});
    // The class of S1 is in use in every row, so S1 can be chosen only by sharing a class, which
    // is left to the second pass.
    first.setBackupMgmtClassUsed(QEL_WString("A"), 1);
    second.setBackupMgmtClassUsed(QEL_WString("B"), c.secondClassFree ? 0 : 1);
    first.setSessionUseCount(c.firstFull ? 1 : 0);
    mpcPlanner->setServerMode(c.mode);
    QEL_WString server;
    QEL_WString mgmtClass;
    EXPECT_EQ(mpcPlanner->getServerAndMgmtclass(server, mgmtClass, 0), c.expected);
    // After a refusal the output strings have no expected content, so the server is compared on
    // success alone.
    if (c.expected) {
        EXPECT_EQ(str(server), c.pServer);
    }
}

// The first pass looks for an unused class and skips full servers in both modes, which leads to S2
// when B is free. The second pass accepts a class in use, and here the modes differ: at the full
// S1, HA_MODE gives up while HP_MODE moves on to S2. If S1 has room, the second pass takes it with
// its used class.
INSTANTIATE_TEST_SUITE_P(
    Modes, PairTest,
    ::testing::Values(PairCase{"HaSecondPassStopsAtFullFirst", QEL_Para::HA_MODE, true, false, false, ""},
                      PairCase{"HpSecondPassGoesOn", QEL_Para::HP_MODE, true, false, true, "S2"},
                      PairCase{"HaFirstPassPassesFullServer", QEL_Para::HA_MODE, true, true, true, "S2"},
                      PairCase{"HpFirstPassPassesFullServer", QEL_Para::HP_MODE, true, true, true, "S2"},
                      PairCase{"HaSecondPassReusesClass", QEL_Para::HA_MODE, false, false, true, "S1"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.pName); });

TEST_F(SelectionTest, ReleasedPairIsTakenAgain)
{
    caller("BRBACKUP", 1, 2);
    Brevikserver& first = addServer({"S1", 2, 2, {{"A", 0}, {"C", 0}}});
    QEL_WString server;
    QEL_WString mgmtClass;
    ASSERT_TRUE(mpcPlanner->getServerAndMgmtclass(server, mgmtClass, 0));
    // The first request took A, so this one gets the unused C, and both sessions of S1 are now
    // occupied.
    ASSERT_TRUE(mpcPlanner->getServerAndMgmtclass(server, mgmtClass, 0));
    EXPECT_EQ(str(mgmtClass), "C");
    // The return value is the count that remains, 2 - 1 = 1. The class has a count of its own and
    // must be released separately, or C would still appear to be in use.
    EXPECT_EQ(mpcPlanner->freeBrevikserver(QEL_WString("S1")), 1);
    mpcPlanner->freeMgmtclass(QEL_WString("S1"), QEL_WString("C"));
    EXPECT_EQ(first.getBackupMgmtClassUsed(QEL_WString("C")), 0);
    // The planner remembers the released names and hands out the same pair again; both counts rise
    // back to 2 and 1.
    ASSERT_TRUE(mpcPlanner->getServerAndMgmtclass(server, mgmtClass, 0));
    EXPECT_EQ(str(server), "S1");
    EXPECT_EQ(str(mgmtClass), "C");
    EXPECT_EQ(first.getSessionUseCount(), 2);
    EXPECT_EQ(first.getBackupMgmtClassUsed(QEL_WString("C")), 1);
    // Forgets the remembered names, so that later requests are no longer drawn to them.
    mpcPlanner->ResetServerAndMgmtReleased();
    EXPECT_TRUE(mpcPlanner->getServerReleased().isEmpty());
}

TEST_F(SelectionTest, FreeingUnknownNames)
{
    caller("BRBACKUP", 1, 2);
    addServer({"S1", 2, 2, {{"A", 0}}});
    // No session was taken, so the count is already 0. The call must leave it there, which the
    // last check confirms, but it still records S1 as released.
    mpcPlanner->freeBrevikserver(QEL_WString("S1"));
    EXPECT_EQ(mpcPlanner->freeBrevikserver(QEL_WString("s1")), -1);  // names are exact
    EXPECT_EQ(str(mpcPlanner->getServerReleased()), "S1");
    // The two release calls treat unknown names differently. A server that is not found yields -1
    // and leaves the remembered server as it was; a class on an unknown server yields 0, and its
    // name is remembered all the same.
    EXPECT_EQ(mpcPlanner->freeMgmtclass(QEL_WString("NONE"), QEL_WString("X")), 0);
    EXPECT_EQ(str(mpcPlanner->getMgmtReleased()), "X");
    EXPECT_EQ(mpcPlanner->freeBrevikserver(), -1);
    EXPECT_EQ(mpcPlanner->getBrevikservers()[0]->getSessionUseCount(), 0);
}

TEST_F(SelectionTest, ExclusiveServerWalkInOrder)
{
    mpcPlanner->set_bi_function("inquire");
    addServer({"S1", 1, 1, {}});
    addServer({"S2", 2, 2, {}});
    addServer({"S3", 1, 1, {}});
    std::vector<std::string> names;
    QEL_WString name;
    for (int i = 0; i < 4; ++i) {
        // The same name variable goes into every call, starting empty. S2 appears once although it
        // has two sessions, and after the last server the result is empty; the walk does not start
        // over.
        names.push_back(str(mpcPlanner->getnextBrevikserver(name, 1, 0)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "S2", "S3", ""}));
}

TEST_F(SelectionTest, MarkAllCopiesTakesOnlyThatCopy)
{
    caller("BRARCHIVE", 2, 2);
    addFiles({"/a/l1"});
    // Despite the method's name, the entry with copy number 2 is the one that changes. Copy 1 of
    // the same file can still be selected and keeps its stream number -1.
    mpcPlanner->markAllCopies(QEL_WString("/a/l1"), 2, 5, QEL_WString("S2"), QEL_WString("L2"));
    EXPECT_EQ(mpcPlanner->GetNextFileWithCopyNumber(2), nullptr);
    Fileinfo* pFirst = mpcPlanner->GetNextFileWithCopyNumber(1);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->stream, -1);
}

TEST_F(SelectionTest, FilePartsNameEveryEntry)
{
    addFiles({"/d/a", "/d/b"});
    for (const std::unique_ptr<Fileinfo>& pEntry : mpcPlanner->getBackupFileList()) {
        // This id has 18 characters. The parts must return the first 16, so the final GH is cut
        // off.
        pEntry->backupId = QEL_WString("C11___A0K1ABCDEFGH");
    }
    std::vector<Fileinfo> items;
    EXPECT_EQ(mpcPlanner->getFileParts(items), 2);
    EXPECT_EQ(str(items[1].name), "/d/b");
    EXPECT_EQ(str(items[1].backupId), "C11___A0K1ABCDEF");
}

// A server is looked up by its exact name, so nothing else needs to be filled in.
QEL_ServerInfo serverInfo(const char* pName)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(pName));
    return info;
}

struct RequestCase {
    const char* pName;
    int32_t operationSessions;
    int32_t serverLimit;
    const char* pServer;
    std::vector<bool> expected;  // answers of successive requests
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.pName;
}

class RequestSessionTest : public SelectionTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestSessionTest, Grants)
{
    const RequestCase& c = GetParam();
    mpcPlanner->set_bi_function("restore");
    mpcPlanner->editParameters().sessions = c.operationSessions;
    // Limit and granted sessions get the same value, so the server has one clear bound beside that
    // of the operation.
    addServer({"S1", c.serverLimit, c.serverLimit, {}});
    std::vector<bool> answers;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        // Granted sessions are not given back between the requests, so the answers show at which
        // request a limit is reached.
        answers.push_back(mpcPlanner->requestSessionForServer(serverInfo(c.pServer)));
    }
    EXPECT_EQ(answers, c.expected);
}

// The lower of the two limits decides: 2 for the operation against 5 on the server refuses the
// third request, and 5 against 1 refuses the second. A name that is unknown or differs in case is
// refused at once, although both limits have room.
INSTANTIATE_TEST_SUITE_P(
    Limits, RequestSessionTest,
    ::testing::Values(RequestCase{"OperationLimitWithRoomOnServer", 2, 5, "S1", {true, true, false}},
                      RequestCase{"ServerLimit", 5, 1, "S1", {true, false}},
                      RequestCase{"UnknownServer", 5, 5, "S9", {false}},
                      RequestCase{"NameIsExact", 5, 5, "s1", {false}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.pName); });

TEST_F(SelectionTest, ReleaseAtZeroChangesNothing)
{
    mpcPlanner->set_bi_function("restore");
    mpcPlanner->editParameters().sessions = 2;
    Brevikserver& server = addServer({"S1", 2, 2, {}});
    // A release without a session must not push either count below 0, since a negative count would
    // later let more sessions through than the limit allows.
    mpcPlanner->releaseSessionForServer(serverInfo("S1"));
    EXPECT_EQ(server.getSessionUseCount(), 0);
    EXPECT_EQ(mpcPlanner->getsessions(), 0);
    // Server and operation are counted separately. The grant raises both to 1 and the release
    // returns both to 0, which shows that the earlier release left no trace.
    ASSERT_TRUE(mpcPlanner->requestSessionForServer(serverInfo("S1")));
    EXPECT_EQ(mpcPlanner->getsessions(), 1);
    mpcPlanner->releaseSessionForServer(serverInfo("S1"));
    EXPECT_EQ(server.getSessionUseCount(), 0);
    EXPECT_EQ(mpcPlanner->getsessions(), 0);
}

}  // namespace
