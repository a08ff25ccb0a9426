// The input list lines of every list form, the tool-option and software-id
// lines, and the readers over small file trees.

#include "tests/dravik/planner/planner-test-support.h"

#include <unistd.h>

#include "dravik/planner/qel-inputlistgrammar.h"
#include "tests/dravik/planner/heap-counter-test-support.h"
#include "tests/library/base/block-counter-test-support.h"

using namespace plannertest;

namespace {

// One line of a backup input list and what parsing it has to give. When raised is not 0 the test
// stops after comparing that number, so the fields behind it are mere fillers in such a case.
struct BackupLineCase {
    const char* label;
    std::string line;  // "{dir}" stands for the client directory
    int32_t raised;    // message number, 0 for none
    std::string name;  // expected, "{dir}" as above
    // Tells whether a size word stood after the name, not whether it was a number: "x12" expects
    // true with size 0, while the two words "12 34" expect false.
    bool sizeGiven;
    // A number too large for 64 bits is expected as UINT64_MAX, not wrapped round.
    uint64_t size;
    bool pipe;
};

void PrintTo(const BackupLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Puts the directory in the place of each marker. The search starts from the beginning after every
// replacement, so the directory must not contain "{dir}" itself, or the loop would not end.
std::string expand(std::string text, const std::string& directory)
{
    const std::string marker = "{dir}";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
        text.replace(at, marker.size(), directory);
    }
    return text;
}

class BackupLineTest : public PlannerTest, public ::testing::WithParamInterface<BackupLineCase> {};

TEST_P(BackupLineTest, Reads)
{
    const BackupLineCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    // Both start with values that show up a parser leaving them untouched: no case expects 99, and
    // a line without a size, such as "#PIPE x", must come back with 0 and false.
    uint64_t size = 99;
    bool sizeGiven = true;
    bool pipe = false;
    QEL_CString name;
    const int32_t raised = raisedNumber(
        [&] { name = pcPlanner->parseInputLineFromBackupFile(QEL_CString(c.line.c_str()), size, sizeGiven, pipe); });
    EXPECT_EQ(raised, c.raised);
    if (c.raised != 0) {
        return;
    }
    // A relative name is expected as an absolute one below the client directory, with ".." already
    // resolved: "sub/../f.dbf" becomes "{dir}/f.dbf", although this test makes no directory sub.
    EXPECT_EQ(str(name), expand(c.name, mDirectory));
    EXPECT_EQ(sizeGiven, c.sizeGiven);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(pipe, c.pipe);
}

// The cases fix where a name ends. A tag needs a word after it and is case-sensitive, but "#PIPEX
// y" still reads as a pipe named y. Outside quotes one word after the name is its size; with two
// such words neither is taken, and the name remains the first word. Inside quotes blanks belong to
// the name and a backslash keeps a quote in it. A missing closing quote is tolerated, an empty
// quoted name raises 9201, and a line of blanks gives an empty name without a message.
INSTANTIATE_TEST_SUITE_P(
    Lines, BackupLineTest,
    ::testing::Values(
        BackupLineCase{"LowerCaseIsNoTag", "#pipe x", 9211, "", false, 0, false},
        BackupLineCase{"PipeWithoutBlank", "#PIPE", 9211, "", false, 0, false},
        BackupLineCase{"PipeRelative", "#PIPE x", 0, "{dir}/x", false, 0, true},
        BackupLineCase{"TagPrefixOnly", "#PIPEX y", 0, "{dir}/y", false, 0, true},
        BackupLineCase{"FileTag", "#FILE /data/f.dbf 7", 0, "/data/f.dbf", true, 7, false},
        BackupLineCase{"UnknownTag", "#NULL x", 9211, "", false, 0, false},
        BackupLineCase{"PlainWithSize", "/data/f.dbf 4096", 0, "/data/f.dbf", true, 4096, false},
        BackupLineCase{"TabBeforeSize", "/data/f.dbf\t4096", 0, "/data/f.dbf", true, 4096, false},
        BackupLineCase{"SeveralWordsNoSize", "/data/f.dbf 12 34", 0, "/data/f.dbf", false, 0, false},
        BackupLineCase{"QuotedBlanks", "\"/my dir/f one.dbf\" 1048576", 0, "/my dir/f one.dbf", true, 1048576, false},
        BackupLineCase{"EscapedQuoteInside", "\"a\\\"b\" 5", 0, "{dir}/a\"b", true, 5, false},
        BackupLineCase{"EscapedQuoteAtEnd", "\"a\\\"\" 5", 0, "{dir}/a\"", true, 5, false},
        BackupLineCase{"UnclosedQuote", "\"/data/f.dbf", 0, "/data/f.dbf", false, 0, false},
        BackupLineCase{"UnclosedQuoteTab", "\"/data/f one\t12", 0, "/data/f one", true, 12, false},
        BackupLineCase{"Relative", "f.dbf", 0, "{dir}/f.dbf", false, 0, false},
        BackupLineCase{"RelativeDotDot", "sub/../f.dbf", 0, "{dir}/f.dbf", false, 0, false},
        BackupLineCase{"SizeNotNumber", "/data/f.dbf x12", 0, "/data/f.dbf", true, 0, false},
        BackupLineCase{"SizeBeyond64Bits", "/data/f 99999999999999999999999", 0, "/data/f", true, UINT64_MAX, false},
        BackupLineCase{"EmptyQuotedName", "\"\" 5", 9201, "", false, 0, false},
        BackupLineCase{"BlankLine", "   \t ", 0, "", false, 0, false}),
    [](const ::testing::TestParamInfo<BackupLineCase>& info) { return std::string(info.param.label); });

// One whole input list for the restore, delete or inquire reader, with the entries it has to leave
// in the planner.
struct ListCase {
    const char* label;
    // Goes to makePlanner and also picks the reader. Whatever is neither "restore" nor "delete",
    // such as "inquire_detail", is read by the inquire reader.
    const char* function;
    std::string text;
    int32_t raised;
    // Each entry as "<backup id>|<name>|<target>" in list order.
    std::vector<std::string> entries;
    // What the reader returns, which can exceed the number of entries: an inquire list naming BID1
    // /f twice returns 2 but leaves one entry.
    int32_t count;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.label;
}

class ListTest : public PlannerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, Reads)
{
    const ListCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner(c.function);
    pcPlanner->editParameters().input_text = QEL_CString(expand(c.text, mDirectory).c_str());
    // No case expects -99, so a count that was never assigned cannot pass for a result.
    int32_t count = -99;
    const int32_t raised = raisedNumber([&] {
        const std::string function = c.function;
        if (function == "restore") {
            count = pcPlanner->readrestorefile();
        } else if (function == "delete") {
            count = pcPlanner->readdeletefile();
        } else {
            count = pcPlanner->readinquirefile();
        }
    });
    EXPECT_EQ(raised, c.raised);
    if (c.raised != 0) {
        return;
    }
    EXPECT_EQ(count, c.count);
    std::vector<std::string> entries;
    for (const auto& pEntry : pcPlanner->getBackupFileList()) {
        // Joining the three parts keeps empty ones visible: an entry with an id alone reads
        // "BID1||", and one without a target ends in a bar.
        entries.push_back(str(pEntry->getFullBackupId()) + "|" + str(pEntry->name) + "|" + str(pEntry->target));
    }
    std::vector<std::string> expected;
    for (const std::string& entry : c.entries) {
        expected.push_back(expand(entry, mDirectory));
    }
    EXPECT_EQ(entries, expected);
}

// The three readers treat the same text differently. After the id, inquire takes the rest of the
// line as the name, blanks included, while delete stops at the next blank: "BID1 /dir with
// blanks/f" gives "/dir with blanks/f" for one and "/dir" for the other. An id alone is an error
// for restore but an entry without a name for the other two. Delete also takes "#TOOLOPTION" for
// an ordinary id, where inquire acts on it and makes no entry. "#EBID" is dropped and the word
// after it becomes the id, and a target loses its closing slash.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListTest,
    ::testing::Values(
        ListCase{"RestoreNewest", "restore", "#NULL /data/f.dbf", 0, {"#NULL|/data/f.dbf|"}, 1},
        ListCase{"RestoreTarget", "restore", "BID1 /data/f.dbf /target/", 0, {"BID1|/data/f.dbf|/target"}, 1},
        ListCase{"RestoreQuotedTarget", "restore", "BID1 \"/my f\" \"/t dir/\"", 0, {"BID1|/my f|/t dir"}, 1},
        ListCase{"RestoreEbid", "restore", "#EBID ABC123 f", 0, {"ABC123|{dir}/f|"}, 1},
        ListCase{"RestoreIdOnly", "restore", "BIDONLY", 9206, {}, 0},
        ListCase{"RestoreTabs", "restore", "BID1\t/data/f\t/t", 0, {"BID1|/data/f|/t"}, 1},
        // Restore entries have no size, so each goes before the earlier ones.
        ListCase{"RestoreReversed", "restore", "B1 /a\nB1 /b\nB1 /c\n", 0, {"B1|/c|", "B1|/b|", "B1|/a|"}, 3},
        ListCase{"RestoreDifferentIds", "restore", "B1 /a\nB2 /a", 0, {"B2|/a|", "B1|/a|"}, 2},
        ListCase{"RestoreEmpty", "restore", "\n\n", 0, {}, 0},
        ListCase{"InquireAll", "inquire", "#NULL", 0, {"#NULL||"}, 1},
        ListCase{"InquireBlanksInName", "inquire", "BID1 /dir with blanks/f", 0, {"BID1|/dir with blanks/f|"}, 1},
        ListCase{"InquireQuoted", "inquire", "\"BID1\" \"/a\\\"b\"", 0, {"BID1|/a\"b|"}, 1},
        ListCase{"InquireRepeated", "inquire", "BID1 /f\nBID1 /f", 0, {"BID1|/f|"}, 2},
        ListCase{"InquireEbid", "inquire_detail", "#EBID B7 /x", 0, {"B7|/x|"}, 1},
        ListCase{"DeleteSecondWord", "delete", "BID1 /dir with blanks/f", 0, {"BID1|/dir|"}, 1},
        ListCase{"DeleteToolOptionIsEntry", "delete", "#TOOLOPTION STANZA=x", 0, {"#TOOLOPTION|{dir}/STANZA=x|"}, 1},
        ListCase{"DeleteIdOnly", "delete", "BID1", 0, {"BID1||"}, 1},
        ListCase{"SoftwareIdMalformed", "restore", "#SOFTWAREID x", 9206, {}, 0},
        ListCase{"SoftwareIdRead", "inquire", "#SOFTWAREID \"brtools 7.40\"\nB1 /f", 0, {"B1|/f|"}, 1},
        ListCase{"ToolOptionWithoutBlank", "inquire", "#TOOLOPTION", 5638, {}, 0},
        ListCase{"ToolOptionOther", "inquire", "#TOOLOPTION OTHER=1\nB1 /f", 0, {"B1|/f|"}, 1}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.label); });

// A tool-option line read by a planner that knows SRV1, SRV2 and SRV3, with the servers and log
// messages it must leave behind.
struct StanzaCase {
    const char* label;
    const char* line;
    int32_t raised;
    std::vector<std::string> servers;  // left in the list
    std::vector<int32_t> logged;       // message numbers of the log
};

void PrintTo(const StanzaCase& c, std::ostream* os)
{
    *os << c.label;
}

class StanzaTest : public PlannerTest, public ::testing::WithParamInterface<StanzaCase> {};

TEST_P(StanzaTest, SelectsServer)
{
    const StanzaCase& c = GetParam();
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("inquire");
    // The servers are added in this order and the list is compared in order, so a line that
    // selects nothing must leave the sequence as it was too.
    for (const char* pName : {"SRV1", "SRV2", "SRV3"}) {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(pName, 0);
        pcPlanner->addBrevikserver(std::move(pServer));
    }
    // The message number is compared first, but unlike in the tests above the state is checked
    // after a raised message as well: a failed selection must not remove any server.
    EXPECT_EQ(raisedNumber([&] { pcPlanner->parseToolOptionLine(QEL_CString(c.line)); }), c.raised);
    std::vector<std::string> servers;
    for (const auto& pServer : pcPlanner->getBrevikservers()) {
        servers.push_back(str(pServer->getBREVIKServername()));
    }
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(mpcLog->numbers(), c.logged);
}

// 5640 is logged once the line has text after its tag, and 5641 follows when a server was
// selected; the raised numbers 5638, 5639 and 5642 do not appear in the log list. The option name
// and the server name match in any case, and a value ends at the next blank, so "STANZA=Srv3 Y=2"
// selects SRV3. An option other than STANZA changes nothing and raises nothing.
INSTANTIATE_TEST_SUITE_P(
    ToolOptions, StanzaTest,
    ::testing::Values(StanzaCase{"AnyCase", "#TOOLOPTION stanza=srv2", 0, {"SRV2"}, {5640, 5641}},
                      StanzaCase{"ValueEndsAtBlank", "#TOOLOPTION X=1 STANZA=Srv3 Y=2", 0, {"SRV3"}, {5640, 5641}},
                      StanzaCase{"EmptyValue", "#TOOLOPTION STANZA=", 5639, {"SRV1", "SRV2", "SRV3"}, {5640}},
                      StanzaCase{"NoEquals", "#TOOLOPTION STANZA", 5639, {"SRV1", "SRV2", "SRV3"}, {5640}},
                      StanzaCase{"NotFound", "#TOOLOPTION STANZA=nosuch", 5642, {"SRV1", "SRV2", "SRV3"}, {5640}},
                      StanzaCase{"OtherOption", "#TOOLOPTION OTHER=1", 0, {"SRV1", "SRV2", "SRV3"}, {5640}},
                      StanzaCase{"NoBlank", "#TOOLOPTION", 5638, {"SRV1", "SRV2", "SRV3"}, {}}),
    [](const ::testing::TestParamInfo<StanzaCase>& info) { return std::string(info.param.label); });

// ---- the backup reader over a small tree ----------------------------------------------------------

class BackupReaderTest : public PlannerTest {
protected:
    // Gives the names in list order, since the tests below check the sorting as well as the
    // content.
    std::vector<std::string> names(QEL_Para& planner)
    {
        std::vector<std::string> result;
        for (const auto& pEntry : planner.getBackupFileList()) {
            result.push_back(str(pEntry->name));
        }
        return result;
    }
};

// A missing file does not end the reading. It still counts in the returned number and in the
// total, but its entry is marked FAILED, and it gets one message 1209 and one error line.
TEST_F(BackupReaderTest, MissingFilesAreReportedAndKept)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->editParameters().input_text = QEL_CString((path("gone1") + "\n" + path("gone2") + "\n").c_str());
    EXPECT_EQ(pcPlanner->readbackupfile(), 2);
    EXPECT_EQ(mpcLog->count(1209), 2u);
    EXPECT_EQ(mpcLog->plainTexts(),
              (std::vector<std::string>{"\n#ERROR " + path("gone1") + "\n", "\n#ERROR " + path("gone2") + "\n"}));
    EXPECT_EQ(pcPlanner->getnumfiles(Fileinfo::FAILED), 2);
    EXPECT_EQ(pcPlanner->getNumFiles(), 2);
}

// A path length on either side of the limit, and whether a file with such a path is accepted.
struct StubNameCase {
    const char* name;
    size_t length;  // of the whole path
    bool stored;
};

void PrintTo(const StubNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupReaderNameTest : public BackupReaderTest, public ::testing::WithParamInterface<StubNameCase> {};

// A path the server cannot name in a stub (255 bytes fit) fails when the
// list is read, with the reason and its error line: it is never handed to a
// stream, so it is never retried.
TEST_P(BackupReaderNameTest, NameTooLongForAStubFailsAtOnce)
{
    const StubNameCase& c = GetParam();
    const std::string prefix = mDirectory + "/";
    // The path is filled up to the wanted length with the letter f. A scratch directory longer
    // than that would make the unsigned subtraction below wrap round to a huge count.
    ASSERT_LT(prefix.size() + 10, c.length);
    // With a prefix of 30 characters, for example, a length of 255 needs 225 letters and a length
    // of 256 needs 226.
    const std::string file = prefix + std::string(c.length - prefix.size(), 'f');
    // The file really exists, so a failure can come from the length of its path and not from a
    // missing file.
    std::ofstream(file) << "data";
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->editParameters().input_text = QEL_CString((file + "\n").c_str());
    EXPECT_EQ(pcPlanner->readbackupfile(), 1);
    EXPECT_EQ(pcPlanner->getnumfiles(Fileinfo::FAILED), c.stored ? 0 : 1);
    EXPECT_EQ(pcPlanner->getnumfiles(Fileinfo::READY), c.stored ? 1 : 0);
    EXPECT_EQ(mpcLog->count(5006), c.stored ? 0u : 1u);
    EXPECT_EQ(mpcLog->plainTexts(),
              c.stored ? std::vector<std::string>{} : std::vector<std::string>{"\n#ERROR " + file + "\n"});
}

INSTANTIATE_TEST_SUITE_P(Paths, BackupReaderNameTest,
                         ::testing::Values(StubNameCase{"Fits", 255, true}, StubNameCase{"TooLong", 256, false}),
                         [](const ::testing::TestParamInfo<StubNameCase>& info) {
                             return std::string(info.param.name);
                         });

// A directory is graver than a missing file: the reader gives up with -1 and the planner is no
// longer ok, but the entry made from the line before it stays in the list.
TEST_F(BackupReaderTest, DirectoryStopsTheReading)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    const std::string file = writeFile("a.dbf", "12345");
    std::filesystem::create_directory(path("dir"));
    pcPlanner->editParameters().input_text = QEL_CString((file + "\n" + path("dir") + "\n").c_str());
    EXPECT_EQ(pcPlanner->readbackupfile(), -1);
    EXPECT_EQ(mpcLog->plainTexts().size(), 1u);
    EXPECT_FALSE(pcPlanner->isOk());
    // No numbering happened: the entry keeps the index it was made with.
    ASSERT_EQ(pcPlanner->getBackupFileList().size(), 1u);
    EXPECT_EQ(pcPlanner->getBackupFileList().front()->disk, -1);
}

// Six lines make four entries, because small.dbf and /dev/null are each listed twice and the later
// line is dropped. The entries come out by falling size.
TEST_F(BackupReaderTest, DuplicatesRealSizesAndDevices)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    const std::string small = writeFile("small.dbf", "12");
    const std::string large = writeFile("large.dbf", std::string(300, 'x'));
    const std::string middle = writeFile("middle.dbf", std::string(20, 'x'));
    // The false size of 999999 would put small.dbf at the front if it were believed. The pipe line
    // comes after the plain /dev/null, so its 77 must not replace the size of the entry already
    // there.
    pcPlanner->editParameters().input_text = QEL_CString(
        (small + " 999999\n" + large + "\n" + middle + "\n" + small + "\n/dev/null\n#PIPE /dev/null 77\n").c_str());
    // /dev/null twice: once as a device, once as a pipe line of the same name.
    EXPECT_EQ(pcPlanner->readbackupfile(), 4);
    EXPECT_EQ(names(*pcPlanner), (std::vector<std::string>{large, middle, small, "/dev/null"}));
    const auto& list = pcPlanner->getBackupFileList();
    auto it = list.begin();
    EXPECT_EQ((*it)->size, 300);
    EXPECT_FALSE((*it)->sizeGiven);
    // Two steps, from large.dbf over middle.dbf to small.dbf.
    ++it;
    ++it;
    EXPECT_EQ((*it)->size, 2);  // the real size, not the given one
    EXPECT_FALSE((*it)->sizeGiven);
    ++it;
    EXPECT_EQ((*it)->size, 0);  // a device without a size
    EXPECT_TRUE((*it)->sizeGiven);
    // Indexes start at 1 and follow the sorted order, not the order of the input lines.
    int32_t index = 0;
    for (const auto& pEntry : list) {
        EXPECT_EQ(pEntry->index, ++index);
        EXPECT_EQ(pEntry->state, Fileinfo::READY);
    }
    // 300 + 20 + 2 + 0: each file enters once, and with its real size.
    EXPECT_DOUBLE_EQ(pcPlanner->getTotalSize(), 322);
}

// When the simulation leaves the disk alone, a path that does not exist is no failure: it keeps
// the size from its line and is neither logged nor reported.
TEST_F(BackupReaderTest, SimulationWithDiskDoingNothingKeepsMissingFiles)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    QEL_FakeMode fake;
    fake.setEnabled(true);
    fake.setDiskMode(QEL_FakeMode::DO_NOTHING);
    // The mode has to be set before the list is read, since the reading is where files are looked
    // up.
    pcPlanner->setFakeMode(fake);
    const std::string real = writeFile("real.dbf", "1234");
    // The last line has no line end and must be read all the same.
    pcPlanner->editParameters().input_text =
        QEL_CString((path("gone") + " 500\n" + path("gone2") + "\n" + real).c_str());
    EXPECT_EQ(pcPlanner->readbackupfile(), 3);
    EXPECT_TRUE(mpcLog->plainTexts().empty());
    EXPECT_EQ(mpcLog->count(1209), 0u);
    // Sorted by size: 500 from the line, 4 from the real file, and last the missing file whose
    // line gives no size.
    EXPECT_EQ(names(*pcPlanner), (std::vector<std::string>{path("gone"), real, path("gone2")}));
    EXPECT_EQ(pcPlanner->getBackupFileList().front()->size, 500);
    EXPECT_TRUE(pcPlanner->getBackupFileList().front()->sizeGiven);
}

// The same two files are read twice, first for the user running the test and then for a client
// with another user id. What counts is whether the client may read a file, not whether the process
// may.
TEST_F(BackupReaderTest, FileThePeerCannotReadIsMissing)
{
    const std::string secret = writeFile("secret.dbf", "1234");
    std::filesystem::permissions(secret, std::filesystem::perms(0600));
    const std::string open = writeFile("open.dbf", "12");
    // Set outright, so that the umask of the test run cannot take the read right from other users.
    std::filesystem::permissions(open, std::filesystem::perms(0644));
    const std::string text = secret + "\n" + open + "\n";

    // The daemon's own user (this test's) reads both.
    QEL_CountedPointer<QEL_Para> pcOwn = makePlanner();
    pcOwn->editParameters().input_text = QEL_CString(text.c_str());
    EXPECT_EQ(pcOwn->readbackupfile(), 2);
    EXPECT_EQ(pcOwn->getnumfiles(Fileinfo::FAILED), 0);

    // A client of another user: the file only its owner reads is missing.
    // Only root can act with another user's rights.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "looking up files as another user needs root";
    }
    // An id that owns neither file, as the test is running as root from here on. Access to
    // secret.dbf is then decided by the bits for group or others, and 0600 has none.
    auto pcClient = std::make_shared<RecordingClient>(65534);
    QEL_CountedPointer<Para> pcPeer(new Para(pcClient, QEL_WString("/p")));
    // This planner is built directly and not by makePlanner, so its function has to be set here.
    pcPeer->set_bi_function("backup");
    pcPeer->editParameters().input_text = QEL_CString(text.c_str());
    EXPECT_EQ(pcPeer->readbackupfile(), 2);
    EXPECT_EQ(pcPeer->getnumfiles(Fileinfo::FAILED), 1);
    // The log is the one the first planner wrote to as well, so a single error line also shows
    // that the first reading reported nothing.
    EXPECT_EQ(mpcLog->plainTexts(), (std::vector<std::string>{"\n#ERROR " + secret + "\n"}));
}

// Exactly one class of mode bits applies to a user: owner if the ids match, else group if one of
// the user's groups matches, else others. A later class does not make up for a missing bit. User
// 10 owning a file of mode 0044 is refused, although group and others may read it. User 0 is let
// through even with mode 0000.
TEST(ReadAccessTest, ModeBitsDecide)
{
    struct Case {
        const char* label;
        uint32_t uid;
        // The first one is also passed as the user's main group, so the list must not be empty.
        std::vector<uint32_t> groups;
        uint32_t mode;
        uint32_t owner;
        uint32_t group;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"RootReadsAll", 0, {0}, 0000, 5, 5, true},
        {"OwnerBits", 10, {20}, 0400, 10, 30, true},
        {"OwnerBitsMissingDecide", 10, {20}, 0044, 10, 20, false},
        {"GroupBits", 10, {20}, 0040, 11, 20, true},
        {"GroupBitsMissingDecide", 10, {20}, 0004, 11, 20, false},
        {"OtherBits", 10, {20}, 0004, 11, 21, true},
        {"Nothing", 10, {20}, 0640, 11, 21, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QEL_ReadAccess(QEL_PlatformFileIdentity(c.uid, c.groups.front(), c.groups))
                      .permits(c.mode, c.owner, c.group),
                  c.readable)
            << c.label;
    }
}

// A list of many files is looked up by several threads; a short one, as a
// small run has, by the planner's own thread alone.
TEST(ReadAccessTest, OnlyLongListsAreSharedAmongThreads)
{
    struct Case {
        size_t paths;
        size_t threads;
    };
    // The second thread comes in only when there is a full share for two: one path below twice
    // kPathsPerThread still gives 1, and exactly twice gives 2. An empty list still counts one
    // thread, and a very long one stops at kMaxThreads.
    for (const Case& c : std::vector<Case>{{0, 1},
                                           {1, 1},
                                           {2 * QEL_ReadAccess::kPathsPerThread - 1, 1},
                                           {2 * QEL_ReadAccess::kPathsPerThread, 2},
                                           {100000, QEL_ReadAccess::kMaxThreads}}) {
        EXPECT_EQ(QEL_ReadAccess::lookupThreads(c.paths), c.threads) << c.paths << " paths";
    }
}

// Every thread that looks up a part of a long list does it with the client's
// rights: a file in a directory only root may search is missing in every
// part, and one the client may read is there in every part.
TEST_F(PlannerTest, EveryPartOfALongListIsLookedUpAsTheClient)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "looking up files as another user needs root";
    }
    const std::string hidden = writeFile("closed/f.dbf", "1234");
    // The right is taken from the directory and not from the file: without the right to search it,
    // the client cannot even find the file inside.
    std::filesystem::permissions(path("closed"), std::filesystem::perms(0700));
    const std::string shown = writeFile("open/f.dbf", "12");
    std::filesystem::permissions(path("open"), std::filesystem::perms(0755));
    std::filesystem::permissions(shown, std::filesystem::perms(0644));
    // The full number of threads with a full share for each, so that the lookup is split as far as
    // it can be; the assertion below makes sure of it.
    const size_t count = QEL_ReadAccess::kMaxThreads * QEL_ReadAccess::kPathsPerThread;
    ASSERT_EQ(QEL_ReadAccess::lookupThreads(count), QEL_ReadAccess::kMaxThreads);
    std::vector<QEL_CString> paths;
    for (size_t i = 0; i < count; ++i) {
        // Paths 0, 3, 6 and so on are the hidden file, the rest the open one. Mixing them through
        // the whole list lets a part looked up with the wrong rights show itself wherever it lies.
        paths.emplace_back((i % 3 == 0 ? hidden : shown).c_str());
    }
    std::vector<QEL_ReadAccess::Status> statuses;
    ASSERT_EQ(QEL_ReadAccess::forUser(65534).examine(paths, statuses), 0);
    ASSERT_EQ(statuses.size(), count);
    // Mismatches are added up and checked once, so a failure gives one message and not one for
    // each path.
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool open = i % 3 != 0;
        // The size is compared just for the open file, whose content "12" has 2 bytes; for a file
        // that was not found it has no meaning here.
        if (statuses[i].found != open || statuses[i].readable != open || (open && statuses[i].size != 2)) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // The daemon's own rights are back on this thread.
    EXPECT_EQ(QEL_PlatformFileIdentity::currentFileUserId(), 0u);
}

// With BRARCHIVE as the caller and redologs at 2, one listed file becomes two entries, numbered as
// copies 1 and 2. Both count: the return value is 2 and the total is 2 * 10 bytes.
TEST_F(BackupReaderTest, BrarchiveCopiesEachFile)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
    pcPlanner->set_bi_caller("BRARCHIVE");
    pcPlanner->editParameters().redologs = 2;
    const std::string file = writeFile("arch1.dbf", std::string(10, 'a'));
    pcPlanner->editParameters().input_text = QEL_CString(file.c_str());
    EXPECT_EQ(pcPlanner->readbackupfile(), 2);
    std::vector<int32_t> copies;
    for (const auto& pEntry : pcPlanner->getBackupFileList()) {
        copies.push_back(pEntry->copy);
        EXPECT_EQ(pEntry->state, Fileinfo::READY);
    }
    EXPECT_EQ(copies, (std::vector<int32_t>{1, 2}));
    EXPECT_DOUBLE_EQ(pcPlanner->getTotalSize(), 20);
}

// A list of nothing but blanks, tabs and line ends is a valid empty list for these readers, so the
// result is 0 and not the -1 of a stopped reading.
TEST_F(BackupReaderTest, EmptyListsGiveZero)
{
    for (const char* pFunction : {"backup", "restore", "inquire"}) {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner(pFunction);
        pcPlanner->editParameters().input_text = QEL_CString("\n  \n\t\n");
        const std::string function = pFunction;
        const int32_t count = function == "backup"    ? pcPlanner->readbackupfile()
                              : function == "restore" ? pcPlanner->readrestorefile()
                                                      : pcPlanner->readinquirefile();
        EXPECT_EQ(count, 0) << pFunction;
    }
}

// A restore list has to raise the general file count and the restore count alike.
TEST_F(BackupReaderTest, RestoreCountsBothTotals)
{
    QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner("restore");
    pcPlanner->editParameters().input_text = QEL_CString("B1 /a\nB1 /b\nB1 /c");
    EXPECT_EQ(pcPlanner->readrestorefile(), 3);
    EXPECT_EQ(pcPlanner->getNumFiles(), 3);
    EXPECT_EQ(pcPlanner->getNumRestoreFiles(), 3);
}

// Empty lines are dropped, not returned as empty strings, and the last line needs no line end: the
// text gives a, b and c.
TEST(InputListGrammarTest, SplitsLines)
{
    const std::vector<QEL_CString> lines = QEL_InputListGrammar::splitLines(QEL_CString("a\n\n\nb\nc"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(str(lines[2]), "c");
}

// ---- string blocks a listed file costs --------------------------------------------------------

struct BlockCase {
    const char* name;
    const char* directory;  // under the scratch directory; its name picks the disk
    const char* line;       // "{}" stands for the file's path
    int64_t perFile;        // string blocks each listed file may make
    int64_t heapPerFile;    // other heap allocations each may make
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackupReaderBlockTest : public BackupReaderTest, public ::testing::WithParamInterface<BlockCase> {
protected:
    // The string blocks made for a list of count files, from reading it to
    // every file marked saved, per phase.
    struct Blocks {
        int64_t reading = 0;
        int64_t heapReading = 0;
        int64_t handingOut = 0;
        int64_t marking = 0;
    };
    // Writes count files, lists them in the form of the case and takes the planner through
    // reading, handing out and marking, each phase under its own counter. Whatever a phase needs
    // from outside is built before its counter, so that it is not counted.
    Blocks blocksFor(int count)
    {
        const BlockCase& c = GetParam();
        const std::string directory = path(c.directory);
        std::filesystem::create_directories(directory);
        std::string list;
        for (int i = 0; i < count; ++i) {
            const std::string file = directory + "/file" + std::to_string(i) + ".dbf";
            std::ofstream(file) << "data";
            std::string line = c.line;
            line.replace(line.find("{}"), 2, file);
            list += line + "\n";
        }
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
        pcPlanner->editParameters().input_text = QEL_CString(list.c_str());
        pcPlanner->editParameters().multiplexing = 4;
        // Made here so that their string blocks fall outside every counted phase.
        const QEL_WString server(u"SRV");
        const QEL_WString mgmtClass(u"SRV_MC");
        Blocks blocks;
        {
            socktest::BlockCounter counter;
            // Runs beside the block counter because the two see different things: one the strings,
            // the other the entries and containers that come from operator new.
            HeapCounter heap;
            EXPECT_EQ(pcPlanner->readbackupfile(), count);
            blocks.reading = counter.blocks();
            blocks.heapReading = heap.allocations();
        }
        // Filled while handing out and used for marking, so it has to outlive both blocks. Its own
        // growth goes through operator new and does not disturb the string count.
        std::vector<int32_t> streams;
        {
            socktest::BlockCounter counter;
            std::vector<Fileinfo> items;
            // Runs until no more files are handed out. Files are given to a session before the
            // next call, so that each round moves on to others.
            while (pcPlanner->getnextbackupfiles(items, server, mgmtClass, 1, -1) > 0) {
                pcPlanner->setSessionForFiles(items.data(), static_cast<int32_t>(items.size()), 1, server, mgmtClass);
                // The index must be noted before nextStreamIndex moves on, as the marking below
                // finds the files by it.
                streams.push_back(pcPlanner->get_stream_index());
                pcPlanner->nextStreamIndex();
            }
            blocks.handingOut = counter.blocks();
        }
        {
            socktest::BlockCounter counter;
            int32_t saved = 0;
            for (const int32_t stream : streams) {
                QEL_WString usedServer;
                QEL_WString usedClass;
                int32_t session = 0;
                saved += pcPlanner->setfiles(stream, Fileinfo::SAVED, usedServer, usedClass, session);
            }
            // The sum over the streams equals the length of the list when no file was left out or
            // marked twice.
            EXPECT_EQ(saved, count);
            blocks.marking = counter.blocks();
        }
        return blocks;
    }
};

// What a file costs is the difference between two lists of different
// lengths: whatever a list costs once falls out.
TEST_P(BackupReaderBlockTest, EachListedFileMakesFewAllocations)
{
    // 40 - 8 leaves 32 files. At 3 string blocks and 2 other allocations a file, reading may cost
    // at most 96 more blocks and 64 + 4 = 68 more allocations.
    const Blocks few = blocksFor(8);
    const Blocks many = blocksFor(40);
    EXPECT_LE(many.reading - few.reading, 32 * GetParam().perFile) << "reading the list";
    // The lines of the list come in a vector that grows by doubling: a few
    // more allocations for 32 more lines.
    EXPECT_LE(many.heapReading - few.heapReading, 32 * GetParam().heapPerFile + 4) << "reading the list";
    // Equality and not a limit: 32 more files must not cost a single further string block once the
    // list has been read. The same holds for marking them.
    EXPECT_EQ(many.handingOut, few.handingOut) << "handing the files out";
    EXPECT_EQ(many.marking, few.marking) << "marking them saved";
}

// Three blocks a file: its line, its name (terminated, for the file system)
// and the name widened for the entry; a line with blanks around the name
// one more, for the line without them. Two other allocations: the entry and
// its place in the list.
INSTANTIATE_TEST_SUITE_P(Lines, BackupReaderBlockTest,
                         ::testing::Values(BlockCase{"PlainName", "data", "{}", 3, 2},
                                           BlockCase{"NameAndSize", "data", "{} 4", 3, 2},
                                           BlockCase{"NameBetweenBlanks", "data", "  {}  ", 4, 2},
                                           BlockCase{"QuotedName", "data", "\"{}\" 4", 3, 2},
                                           BlockCase{"SapdataDisk", "sapdata7", "{}", 3, 2},
                                           BlockCase{"LogDisk", "origlogA", "{}", 3, 2}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- string blocks a restore line costs -------------------------------------------------------

struct RestoreLineBlockCase {
    const char* name;
    const char* line;
    const char* backupId;
    const char* fileName;
    const char* target;  // empty: the line names none
    int64_t blocks;      // one for each part the spec holds, none for the line itself
};

void PrintTo(const RestoreLineBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no planner or scratch directory, because the grammar is called directly and touches no
// files.
class RestoreLineBlocks : public ::testing::TestWithParam<RestoreLineBlockCase> {};

// The restore list of a large restore is read line by line before its
// inquiry can leave: a line is read where it stands, tabs or not.
TEST_P(RestoreLineBlocks, EachPartIsOneBlock)
{
    const RestoreLineBlockCase& c = GetParam();
    // The line and the empty spec are made before the counter starts, so that what is counted
    // comes from the parsing alone.
    const QEL_CString line(c.line);
    QEL_InputListGrammar::RestoreSpec spec;
    int64_t blocks = 0;
    {
        socktest::BlockCounter counter;
        ASSERT_TRUE(QEL_InputListGrammar::parseRestoreEntry(line, spec));
        // Taken before the comparisons below, whose conversions to std::string are not part of the
        // cost.
        blocks = counter.blocks();
    }
    EXPECT_EQ(str(spec.backupId), c.backupId);
    EXPECT_EQ(str(spec.name), c.fileName);
    // The flag must agree with the text: a case with an empty target expects it to be false.
    EXPECT_EQ(spec.hasTarget, c.target[0] != '\0');
    EXPECT_EQ(str(spec.target), c.target);
    EXPECT_EQ(blocks, c.blocks);
}

// An id and a name cost 2 blocks, and a target makes it 3. Blanks around the line and tabs between
// its parts add none. A tab inside a quoted name comes back as a blank, and even this change, like
// cutting the slash from "/out/", must not cost a further block.
INSTANTIATE_TEST_SUITE_P(
    Lines, RestoreLineBlocks,
    ::testing::Values(RestoreLineBlockCase{"IdAndName", "B1 /db/f1", "B1", "/db/f1", "", 2},
                      RestoreLineBlockCase{"IdNameAndTarget", "B1 /db/f1 /out/f1", "B1", "/db/f1", "/out/f1", 3},
                      RestoreLineBlockCase{"TabsForBlanks", "B1\t/db/f1\t/out/f1", "B1", "/db/f1", "/out/f1", 3},
                      RestoreLineBlockCase{"TabInsideTheName", "B1 \"/db/a\tb\" /out/", "B1", "/db/a b", "/out", 3},
                      RestoreLineBlockCase{"BlanksAround", "  B1 /db/f1  ", "B1", "/db/f1", "", 2}),
    [](const ::testing::TestParamInfo<RestoreLineBlockCase>& info) { return std::string(info.param.name); });

}  // namespace
