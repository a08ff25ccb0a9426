/*
 * Tests the look-ups that turn archived objects into description lists, and the calls that mark
 * the start and end of a backup on the filespaces. The look-up tests share a session with four
 * stored objects whose names are split differently between the high and low level; each carries an
 * information block with its own file size, so a result shows which block was decoded. The mark
 * tests run the calls and then read the filespace rows from the server's catalogue, which makes
 * the check independent of the session under test.
 */
#include "common/storage/brvstuff.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/vornobjectinfo.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-list.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

// "\\.\" as it stands in front of stored file names.
const std::string kPrefix = "\\\\.\\";

// Builds the raw bytes of a stored information block that differs from the default record in its
// file size.
std::string block(int64_t fileSize, int32_t version = 33)
{
    VornObjectInfo record;
    record.mFileAttributes.fl_size = fileSize;
    ObjInfo info = composeStoredObjInfo(record);
    // The version is overwritten after composing, so a test can store a block that is well formed
    // except for its version.
    info.version = version;
    // The length is passed explicitly, because the structure contains zero bytes at which a C
    // string would end.
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

// Owns what the lookups append.
template <class T>
struct Owned {
    QEL_List<T*> list;
    // Cleaning up in the destructor also covers a failed ASSERT, which returns from the test
    // early.
    ~Owned()
    {
        for (int32_t i = 0; i < list.size(); ++i) {
            delete list.get(i);
        }
    }
};

class LookupTest : public ZarnTest {
protected:
    void SetUp() override
    {
        ZarnTest::SetUp();
        mpcSession = session();
        // The three BID1 objects cover the ways a name can be stored: prefix and directory in the
        // high level, the prefix alone there, and no high level with the whole name in the low
        // level. Sizes 11, 22 and 33 identify them in the results.
        storeObject(*mpcSession, "lumo", kPrefix + "C:\\dir", "\\file1", "BID1", {}, block(11));
        storeObject(*mpcSession, "lumo", kPrefix, "\\file2", "BID1", {}, block(22));
        storeObject(*mpcSession, "lumo", "", kPrefix + "file3", "BID1", {}, block(33));
        // This low-level name has exactly 256 characters, a backslash and 255 letters. Its own
        // description BID2 keeps it out of the BID1 queries.
        storeObject(*mpcSession, "lumo", "", "\\" + std::string(255, 'a'), "BID2", {}, block(44));
        // The look-ups take no filespace argument and work on the one set in the session. A failed
        // ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(mpcSession->set_filespace(QEL_CString("lumo")), 0);
    }
    QEL_CountedPointer<QEL_Brevik::Session> mpcSession;
};

// One look-up and what it should give. The three vectors run in parallel, one entry per object
// found; when they are empty, the look-up is expected to find nothing.
struct StubCase {
    const char* name;
    std::string savename;
    bool oldStyle;
    // When empty, the save name is the stored name; otherwise it is this directory followed by the
    // last part of the file name.
    std::string dest;
    std::vector<std::string> fileNames;  // in the order found
    std::vector<std::string> saveNames;
    std::vector<int64_t> sizes;  // fl_size of the decoded blocks
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the structure.
void PrintTo(const StubCase& c, std::ostream* os)
{
    *os << c.name;
}

class StubLookupTest : public LookupTest, public ::testing::WithParamInterface<StubCase> {};

TEST_P(StubLookupTest, SplitsTheNameAndDerivesFileAndSaveNames)
{
    const StubCase& c = GetParam();
    Owned<QEL_Object_Description> found;
    const int32_t rc = archiveQueryStub(*mpcSession, found.list, QEL_WString(c.savename.c_str()), QEL_WString("BID1"),
                                        QEL_WString(c.dest.c_str()), c.oldStyle);
    // The stub look-up reports an empty result as 2, so the expected code follows from the
    // expected names.
    EXPECT_EQ(rc, c.fileNames.empty() ? 2 : 0);
    std::vector<std::string> fileNames, saveNames;
    std::vector<int64_t> sizes;
    for (int32_t i = 0; i < found.list.size(); ++i) {
        const QEL_Object_Description* p = found.list.get(i);
        fileNames.push_back(str(p->mFileName));
        saveNames.push_back(str(p->mSaveName));
        sizes.push_back(p->mObjectInfo.info.fileAttributes.fl_size);
        EXPECT_EQ(str(p->mDescription), "BID1");
        EXPECT_EQ(str(p->mMgmClass), "STANDARD");
        EXPECT_EQ(p->mLevel, -1);
    }
    // Whole vectors are compared, so a missing, additional or reordered object fails as well as a
    // wrong name.
    EXPECT_EQ(fileNames, c.fileNames);
    EXPECT_EQ(saveNames, c.saveNames);
    EXPECT_EQ(sizes, c.sizes);
}

// A new-style name is split at its last backslash: the first case gives the directory with its
// prefix as high level and \file1 as low level. The file name loses the prefix, and the save name
// keeps it unless a destination is given, so /restore yields /restore/file1. In the case with the
// asterisk, the part before the last backslash is shorter than the prefix and matches any high
// level, so all three BID1 objects are found. The old style looks for the whole name in the low
// level.
INSTANTIATE_TEST_SUITE_P(
    Names, StubLookupTest,
    ::testing::Values(
        StubCase{"directory_and_file",
                 kPrefix + "C:\\dir\\file1",
                 false,
                 "",
                 {"C:\\dir\\file1"},
                 {kPrefix + "C:\\dir\\file1"},
                 {11}},
        StubCase{"into_a_destination",
                 kPrefix + "C:\\dir\\file1",
                 false,
                 "/restore",
                 {"C:\\dir\\file1"},
                 {"/restore/file1"},
                 {11}},
        StubCase{
            "prefix_alone_as_high_level_name", kPrefix + "\\file2", false, "", {"file2"}, {kPrefix + "\\file2"}, {22}},
        StubCase{"old_style_whole_name", kPrefix + "file3", true, "/r", {"file3"}, {"/r/file3"}, {33}},
        StubCase{"short_high_level_name_becomes_any",
                 kPrefix + "*",
                 false,
                 "",
                 {"C:\\dir\\file1", "file2", "file3"},
                 {kPrefix + "C:\\dir\\file1", kPrefix + "\\file2", kPrefix + "file3"},
                 {11, 22, 33}},
        StubCase{"nothing_found", kPrefix + "C:\\dir\\none", false, "", {}, {}, {}}),
    [](const ::testing::TestParamInfo<StubCase>& info) { return std::string(info.param.name); });

TEST_F(LookupTest, OldStyleQueriesTheFirst256Characters)
{
    const std::string stored = "\\" + std::string(255, 'a');
    Owned<QEL_Object_Description> found;
    // The name asked for has 300 characters, the 256 stored ones and 44 more. The object is found
    // because the surplus is cut off before the query.
    EXPECT_EQ(archiveQueryStub(*mpcSession, found.list, QEL_WString((stored + std::string(44, 'b')).c_str()),
                               QEL_WString("BID2"), QEL_WString(), true),
              0);
    ASSERT_EQ(found.list.size(), 1);
    EXPECT_EQ(str(found.list.get(0)->mFileName), stored) << "no high-level name: the low-level name";
}

TEST_F(LookupTest, NewStyleNameWithoutDelimiterIsRefused)
{
    Owned<QEL_Object_Description> found;
    // A new-style name has to contain a backslash to be split. Without one the look-up throws and
    // leaves the list empty.
    EXPECT_THROW(
        archiveQueryStub(*mpcSession, found.list, QEL_WString("nodelimiter"), QEL_WString("*"), QEL_WString(), false),
        QEL_IllegalAccessException);
    EXPECT_EQ(found.list.size(), 0);
}

TEST_F(LookupTest, BlockOfAnUnknownVersionIsWarnedAboutAndKeepsTheInitialInfo)
{
    // Version 34 differs from the 33 that block uses by default, and the size 55 would show up in
    // the result if the block were decoded anyway.
    storeObject(*mpcSession, "lumo", kPrefix + "C:\\dir", "\\odd", "BID3", {}, block(55, 34));
    ASSERT_EQ(mpcSession->set_filespace(QEL_CString("lumo")), 0);
    Owned<QEL_Object_Description> found;
    EXPECT_EQ(archiveQueryStub(*mpcSession, found.list, QEL_WString((kPrefix + "C:\\dir\\odd").c_str()),
                               QEL_WString("BID3"), QEL_WString(), false),
              0);
    // The object is still reported; its unreadable block does not remove it from the result.
    ASSERT_EQ(found.list.size(), 1);
    const ObjInfo& info = found.list.get(0)->mObjectInfo.info;
    // These are the values of a fresh information record: version 33 instead of the stored 34, and
    // size 0 instead of 55.
    EXPECT_EQ(info.version, 33);
    EXPECT_EQ(info.fileAttributes.fl_size, 0);
    EXPECT_EQ(info.iNumMultiplex, 1);
    EXPECT_EQ(info.iHeaderLength, 20);
    // Exactly one warning is expected, and it has to name both the object's description and the
    // version found, so that the object can be traced.
    const std::vector<std::string> warnings = mpLog->texts(5015);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("BID3"), std::string::npos);
    EXPECT_NE(warnings[0].find("objInf=34"), std::string::npos) << warnings[0];
}

TEST_F(LookupTest, MultiplexedObjectsBecomeSetDescriptions)
{
    // Multiplexed objects are kept in lumomux, not in the lumo filespace that the stub look-ups
    // use.
    const uint64_t id = storeObject(*mpcSession, "lumomux", "", "\\BID1_7", "MUXDESCR", {"data"});
    Owned<QEL_Object_Set_Description> found;
    EXPECT_EQ(archiveQueryMux(*mpcSession, found.list, QEL_WString("\\BID1_7"), QEL_WString("MUXDESCR")), 0);
    ASSERT_EQ(found.list.size(), 1);
    const QEL_Object_Set_Description& set = *found.list.get(0);
    EXPECT_EQ(str(set.mMuxFileName), "\\BID1_7");
    EXPECT_EQ(str(set.mDescription), "MUXDESCR");
    EXPECT_EQ(struct64AsNative(set.mObjectId), id);
    EXPECT_EQ(set.mMediaClass, BRV_MEDIA_CLASS_DISK);
    EXPECT_EQ(set.mObjectCount, 0);
    EXPECT_EQ(set.marker, 1);

    Owned<QEL_Object_Set_Description> none;
    // Unlike the stub look-up, which answers 2, this one returns 0 when nothing matches.
    EXPECT_EQ(archiveQueryMux(*mpcSession, none.list, QEL_WString("\\BID1_8"), QEL_WString("*")), 0);
    EXPECT_EQ(none.list.size(), 0);
}

class FilespaceMarkTest : public ZarnTest {
protected:
    // Reads the catalogue's filespace rows afresh on each call and indexes them by name. The
    // result is a snapshot, so a test has to call it again after a further mark.
    std::map<std::string, BRV_Catalogue::FsRow> rows()
    {
        std::map<std::string, BRV_Catalogue::FsRow> result;
        for (const BRV_Catalogue::FsRow& row : admin().filespaces(kNode)) {
            result[row.name] = row;
        }
        return result;
    }
};

// The marks through a session of their own (from the server entry and its
// option file) and through a session the caller holds.
enum class MarkSession { OfTheirOwn, HeldByTheCaller };

void PrintTo(MarkSession kind, std::ostream* os)
{
    *os << (kind == MarkSession::OfTheirOwn ? "OfTheirOwn" : "HeldByTheCaller");
}

class FilespaceMarkSessionTest : public FilespaceMarkTest, public ::testing::WithParamInterface<MarkSession> {
protected:
    // Picks the overload by the test parameter, so that one test body covers both ways of reaching
    // the server. The function stop does the same.
    int32_t start()
    {
        if (GetParam() == MarkSession::HeldByTheCaller) {
            return updateFSStart(held());
        }
        return updateFSStart(serverInfo(), optionFile());
    }
    int32_t stop(uint64_t protectSize)
    {
        if (GetParam() == MarkSession::HeldByTheCaller) {
            return updateFSStop(held(), toStruct64(protectSize));
        }
        return updateFSStop(serverInfo(), optionFile(), toStruct64(protectSize));
    }

private:
    QEL_WString optionFile() const { return QEL_WString((mDir + "/" + kServer + ".opt").c_str()); }
    // Opens the session on first use and keeps it, so start and stop go through the same one. In
    // the OfTheirOwn case it is not called and the member stays null.
    QEL_Brevik::Session& held()
    {
        if (mpcHeld.get() == nullptr) {
            mpcHeld = session();
        }
        return *mpcHeld;
    }
    QEL_CountedPointer<QEL_Brevik::Session> mpcHeld;
};

TEST_P(FilespaceMarkSessionTest, StartAndStopMarkTheThreeFilespaces)
{
    EXPECT_EQ(start(), 0);
    auto marked = rows();
    // The count is checked before the look-ups by name, because operator[] would silently add an
    // empty row for a missing filespace.
    ASSERT_EQ(marked.size(), 3u);
    for (const char* name : {"lumo", "lumomux", "lumometa"}) {
        EXPECT_NE(marked[name].backupStart, 0) << name;
        // After the start, the end mark is still 0; the stop below has to set it on all three
        // filespaces.
        EXPECT_EQ(marked[name].backupEnd, 0) << name;
        EXPECT_EQ(marked[name].type, "VORNV3");
        EXPECT_EQ(marked[name].info, "rr");
    }
    EXPECT_EQ(stop(1234), 0);
    marked = rows();
    for (const char* name : {"lumo", "lumomux", "lumometa"}) {
        EXPECT_NE(marked[name].backupEnd, 0) << name;
    }
    // The protected size is recorded on lumo alone; the other two filespaces stay at 0.
    EXPECT_EQ(marked["lumo"].protectSize, 1234u);
    EXPECT_EQ(marked["lumomux"].protectSize, 0u);
    EXPECT_EQ(marked["lumometa"].protectSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, FilespaceMarkSessionTest,
                         ::testing::Values(MarkSession::OfTheirOwn, MarkSession::HeldByTheCaller),
                         [](const ::testing::TestParamInfo<MarkSession>& info) {
                             // GoogleTest builds the test name from this text, so it may contain
                             // letters, digits and underscores but no spaces.
                             return std::string(info.param == MarkSession::OfTheirOwn ? "OfTheirOwn"
                                                                                      : "HeldByTheCaller");
                         });

TEST_F(FilespaceMarkTest, SimulationPutsItsPrefixInFront)
{
    // The instance from the fixture is shut down first. The simulation settings are then put in
    // place before the new instance gets its environment and the mark opens a session.
    QEL_ZarnApi::shutdown();
    auto* pFake = new QEL_FakeMode();
    pFake->setEnabled(true);
    pFake->setFilespacePrefix(QEL_CString("fake"));
    QEL_ZarnApi::setFakeMode(pFake);
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(mConfig.c_str()), QEL_WString(mLogDir.c_str()));
    const std::string optionFile = mDir + "/" + kServer + ".opt";
    EXPECT_EQ(updateFSStart(serverInfo(), QEL_WString(optionFile.c_str())), 0);
    const auto marked = rows();
    // The prefix is joined to the name without a separator: fake and lumo give fakelumo.
    EXPECT_EQ(marked.count("fakelumo"), 1u);
    EXPECT_EQ(marked.count("fakelumomux"), 1u);
    EXPECT_EQ(marked.count("fakelumometa"), 1u);
}

TEST_F(FilespaceMarkTest, FailureToOpenPassesOn)
{
    QEL_ServerInfo info = serverInfo();
    // The wrong password makes the mark's own session fail to open, so the exception comes before
    // any filespace is registered, and the catalogue stays empty.
    info.setPassword(QEL_WString("wrong"));
    const std::string optionFile = mDir + "/" + kServer + ".opt";
    EXPECT_THROW(updateFSStart(info, QEL_WString(optionFile.c_str())), QEL_Brevik::Exception);
    EXPECT_TRUE(rows().empty());
}

}  // namespace
