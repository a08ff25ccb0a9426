// Storage-server sections: the keyword list, the entry they fill, each bad
// value's message with the server named in front, and the serialised form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/profiles/qel-trevleserverprofile.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;
using snaptest::strs;
using Server = QEL_TrevleServerProfile;

// Records every call, in order, as one text each.
class RecordingEntry : public Server::Brevikserver {
public:
    void setServerName(const QEL_CString& name, int32_t flag) override
    {
        // The flag goes into the text too, so a case fails if the section passes anything but the
        // expected 0, for example "server SRV1 0".
        mCalls.push_back("server " + str(name) + " " + std::to_string(flag));
    }
    void setNodeName(const QEL_CString& name) override { mCalls.push_back("node " + str(name)); }
    void setAsNode(const QEL_CString& name) override { mCalls.push_back("asnode " + str(name)); }
    void setSessions(int32_t sessions) override { mCalls.push_back("sessions " + std::to_string(sessions)); }
    void addBackupMgmtClass(const QEL_CString& name) override
    {
        // Names are kept apart from the call log because the duplicate test below has to look up
        // the bare name, not the "backup ..." text.
        mBackup.push_back(str(name));
        mCalls.push_back("backup " + str(name));
    }
    bool isNewBackupMgmtClass(const QEL_CString& name) override
    {
        // The comparison is exact and case-sensitive, so it depends on the form in which names
        // were added earlier.
        return std::find(mBackup.begin(), mBackup.end(), str(name)) == mBackup.end();
    }
    void addArchiveMgmtClass(const QEL_CString& name) override
    {
        mArchive.push_back(str(name));
        mCalls.push_back("archive " + str(name));
    }
    bool isNewArchiveMgmtClass(const QEL_CString& name) override
    {
        // With the values a1 A1 a2 the first is stored as A1, the second is then no longer new,
        // and the log ends up with A1 and A2. Archive and backup names have separate lists, so one
        // name may occur in both.
        return std::find(mArchive.begin(), mArchive.end(), str(name)) == mArchive.end();
    }
    void setTcpAddress(const QEL_CString& address) override { mCalls.push_back("address " + str(address)); }
    void setUseAtDay(int32_t day, bool usable) override
    {
        // The sign keeps switching a day off and on apart, which lets a case show that the days
        // are cleared before the listed ones are set.
        mCalls.push_back("day " + std::to_string(day) + (usable ? "+" : "-"));
    }

    // One shared log for all setters, so that the order between different kinds of call can be
    // compared as well as their content.
    std::vector<std::string> mCalls;
    std::vector<std::string> mBackup;
    std::vector<std::string> mArchive;
};

class ServerProfileTest : public snaptest::SnapshotProfileTest {};

TEST_F(ServerProfileTest, DeclaresAndListsItsKeywords)
{
    Server server;
    EXPECT_EQ(server.getParameterDescriptors().size(), 11u);
    for (const auto& [keyword, descriptor] : server.getParameterDescriptors()) {
        EXPECT_EQ(descriptor.getValueType(), 0) << str(keyword);
        EXPECT_EQ(descriptor.getOccurrenceLimit(), 1) << str(keyword);
        EXPECT_TRUE(descriptor.getAllowedValues().empty()) << str(keyword);
    }
    // The first argument works as a bit mask over groups of keywords: 1, 2 and 4 select 1, 9 and 1
    // names, and 7 joins them to the full 11. The vectors are compared element by element, so the
    // order of the names counts too.
    EXPECT_EQ(strs(server.getPropertyNames(1, 0)), std::vector<std::string>{"SERVER"});
    EXPECT_EQ(strs(server.getPropertyNames(2, 0)),
              (std::vector<std::string>{"TCP_ADDRESS", "BREVIKNODE", "ASNODE", "SESSIONS", "BRARCHIVEMGTCLASS",
                                        "ARCHIVEMGTCLASS", "BRBACKUPMGTCLASS", "BACKUPMGTCLASS", "USE_AT"}));
    EXPECT_EQ(strs(server.getPropertyNames(4, 0)), std::vector<std::string>{"PASSWORDREQUIRED"});
    EXPECT_EQ(server.getPropertyNames(7, 0).size(), 11u);
}

struct EntryCase {
    const char* name;
    std::string text;
    // The error number updateParameters must raise, with 0 for a text that is accepted.
    int32_t error;
    // The calls expected up to the end or up to the error. Values set before an error stay in the
    // entry: NoBackupClass fails with 8307 after the archive class has already been added.
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that already derives from the GoogleTest
// base; TestWithParam would bring that base in a second time.
class ServerEntryTest : public ServerProfileTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ServerEntryTest, FillsTheEntry)
{
    const EntryCase& c = GetParam();
    Server server;
    // Parsing stays outside errorOf, so the expected number can only come from updateParameters.
    // Texts such as a misplaced MAX_SESSIONS must therefore get through the parser first.
    parseText(server, c.text);
    RecordingEntry entry;
    EXPECT_EQ(errorOf([&] { server.updateParameters(entry); }), c.error);
    EXPECT_EQ(entry.mCalls, c.calls);
}

// A section needs a class of both kinds, otherwise it fails with 8307. Appending these lines lets
// a case vary just the keyword it is about. The BR keyword wins over the plain one: with a1 and a2
// given for the two archive keywords, only A1 reaches the entry.
const std::string kClasses = "BRARCHIVEMGTCLASS arch\nBRBACKUPMGTCLASS back\n";
// One character over the limit for server, node and proxy names; the next constant is the longest
// server name accepted.
const std::string k65(65, 'n');
const std::string k64(64, 'n');
const std::string k31(31, 'c');

// Calls follow a fixed order, not the order of the text: USE_AT stands before the classes in
// DayName, yet the days come last. USE_AT first switches all seven days off and then on again
// those listed, so "0 6" gives day 0- to day 6-, then day 0+ and day 6+, and a bad day leaves all
// of them off. A misplaced keyword or a bad server name is found before the first call, other bad
// values only when their turn comes. SESSIONS 40 is cut to 32, and without a value it becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Sections, ServerEntryTest,
    ::testing::Values(
        EntryCase{"Minimal", "SERVER srv1\n" + kClasses, 0, {"server SRV1 0", "archive ARCH", "backup BACK"}},
        EntryCase{
            "DefaultName", "SERVER\n" + kClasses, 0, {"server DEFAULT_BREVIK_SERVER 0", "archive ARCH", "backup BACK"}},
        EntryCase{"Everything",
                  "SERVER srv1\nTCP_ADDRESS HostA.example\nBREVIKNODE node1\nASNODE proxy\nSESSIONS 4\n"
                  "BRARCHIVEMGTCLASS a1 a2\nBRBACKUPMGTCLASS b1\nUSE_AT 0 6\nPASSWORDREQUIRED YES\n",
                  0,
                  {"server SRV1 0", "address HostA.example", "node NODE1", "asnode PROXY", "sessions 4", "archive A1",
                   "archive A2", "backup B1", "day 0-", "day 1-", "day 2-", "day 3-", "day 4-", "day 5-", "day 6-",
                   "day 0+", "day 6+"}},
        EntryCase{"PreferredClassesWin",
                  "SERVER s\nBRARCHIVEMGTCLASS a1\nARCHIVEMGTCLASS a2\nBACKUPMGTCLASS b2\n",
                  0,
                  {"server S 0", "archive A1", "backup B2"}},
        EntryCase{"ClassAddedOnce",
                  "SERVER s\nBRARCHIVEMGTCLASS a1 A1 a2\nBRBACKUPMGTCLASS b\n",
                  0,
                  {"server S 0", "archive A1", "archive A2", "backup B"}},
        EntryCase{"SessionsClamped",
                  "SERVER s\nSESSIONS 40\n" + kClasses,
                  0,
                  {"server S 0", "sessions 32", "archive ARCH", "backup BACK"}},
        EntryCase{"SessionsWithoutValue",
                  "SERVER s\nSESSIONS\n" + kClasses,
                  0,
                  {"server S 0", "sessions 1", "archive ARCH", "backup BACK"}},
        EntryCase{"SessionsWord", "SERVER s\nSESSIONS many\n" + kClasses, 8368, {"server S 0"}},
        EntryCase{"NameOf64",
                  "SERVER " + k64 + "\n" + kClasses,
                  0,
                  {"server " + std::string(64, 'N') + " 0", "archive ARCH", "backup BACK"}},
        EntryCase{"NameTooLong", "SERVER " + k65 + "\n" + kClasses, 1006, {}},
        EntryCase{"NodeTooLong", "SERVER s\nBREVIKNODE " + k65 + "\n" + kClasses, 1007, {"server S 0"}},
        EntryCase{"ProxyTooLong", "SERVER s\nASNODE " + k65 + "\n" + kClasses, 1007, {"server S 0"}},
        EntryCase{
            "ClassTooLong", "SERVER s\nBRARCHIVEMGTCLASS " + k31 + "\nBRBACKUPMGTCLASS b\n", 1008, {"server S 0"}},
        EntryCase{"NoArchiveClass", "SERVER s\nBRBACKUPMGTCLASS b\n", 8307, {"server S 0"}},
        EntryCase{"NoBackupClass", "SERVER s\nARCHIVEMGTCLASS a\n", 8307, {"server S 0", "archive A"}},
        EntryCase{
            "ArchiveClassWithoutValue", "SERVER s\nBRARCHIVEMGTCLASS\nBRBACKUPMGTCLASS b\n", 8360, {"server S 0"}},
        EntryCase{"BackupClassWithoutValue",
                  "SERVER s\nARCHIVEMGTCLASS a\nBACKUPMGTCLASS\n",
                  8360,
                  {"server S 0", "archive A"}},
        EntryCase{"DayName",
                  "SERVER s\nUSE_AT MON\n" + kClasses,
                  8366,
                  {"server S 0", "archive ARCH", "backup BACK", "day 0-", "day 1-", "day 2-", "day 3-", "day 4-",
                   "day 5-", "day 6-"}},
        EntryCase{"DayOutOfRange",
                  "SERVER s\nUSE_AT 7\n" + kClasses,
                  8366,
                  {"server S 0", "archive ARCH", "backup BACK", "day 0-", "day 1-", "day 2-", "day 3-", "day 4-",
                   "day 5-", "day 6-"}},
        EntryCase{"LoneMinusIsNoSunday",
                  "SERVER s\nUSE_AT -\n" + kClasses,
                  8366,
                  {"server S 0", "archive ARCH", "backup BACK", "day 0-", "day 1-", "day 2-", "day 3-", "day 4-",
                   "day 5-", "day 6-"}},
        EntryCase{"DaysWithoutValue",
                  "SERVER s\nUSE_AT\n" + kClasses,
                  8309,
                  {"server S 0", "archive ARCH", "backup BACK", "day 0-", "day 1-", "day 2-", "day 3-", "day 4-",
                   "day 5-", "day 6-"}},
        EntryCase{"MainKeywordInSection", "SERVER s\nMAX_SESSIONS 4\n" + kClasses, 8310, {}},
        EntryCase{"AddressTwice", "SERVER s\nTCP_ADDRESS a\nTCP_ADDRESS b\n" + kClasses, 8306, {"server S 0"}},
        EntryCase{"NameWithTwoValues", "SERVER a b\n" + kClasses, 8308, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerProfileTest, NodeTakesTheHostName)
{
    const std::string host = str(QEL_System::getHostName());
    struct Case {
        std::string value;
        std::string node;
    };
    // The placeholder is recognised in either case and only its first occurrence is replaced, so
    // the second %HOSTNAME stays as text. The rest of the value is upper-cased, while the host
    // name is expected just as the system returns it: x%HOSTNAME becomes X followed by the host.
    for (const Case& c : std::vector<Case>{{"%hostname_sap", host + "_SAP"},
                                           {"x%HOSTNAME", "X" + host},
                                           {"%HOSTNAME%HOSTNAME", host + "%HOSTNAME"},
                                           {"plain", "PLAIN"}}) {
        Server server;
        parseText(server, "SERVER s\nBREVIKNODE " + c.value + "\n" + kClasses);
        RecordingEntry entry;
        server.updateParameters(entry);
        // Stops the test before index 1 is read from a shorter list. The node is the second call
        // here because the section has no TCP_ADDRESS, whose call would come in between.
        ASSERT_GE(entry.mCalls.size(), 2u);
        EXPECT_EQ(entry.mCalls[1], "node " + c.node) << c.value;
    }
}

TEST_F(ServerProfileTest, ErrorsOfANamedSectionNameTheServer)
{
    Server named;
    parseText(named, "SERVER srv1\nUSE_AT MON\n" + kClasses);
    RecordingEntry entry;
    const std::string text = snaptest::errorTextOf([&] { named.updateParameters(entry); });
    EXPECT_NE(text.find("In the section of server SRV1"), std::string::npos) << text;
    EXPECT_NE(text.find("USE_AT"), std::string::npos) << text;

    Server misplaced;
    parseText(misplaced, "SERVER srv2\nMAX_SESSIONS 4\n" + kClasses);
    // The misplaced keyword is refused by validate alone, without an entry, and the message
    // already carries the server name.
    const std::string refused = snaptest::errorTextOf([&] { misplaced.validate(); });
    EXPECT_NE(refused.find("In the section of server SRV2"), std::string::npos) << refused;
    EXPECT_NE(refused.find("MAX_SESSIONS"), std::string::npos) << refused;

    Server unnamed;
    parseText(unnamed, "SERVER\nUSE_AT MON\n" + kClasses);
    // The entry still holds the calls of the first section, which does not matter as only the
    // message is checked.
    const std::string plain = snaptest::errorTextOf([&] { unnamed.updateParameters(entry); });
    EXPECT_EQ(plain.find("In the section of server"), std::string::npos) << plain;
    // An empty text would also pass the check above, so this one proves that an error was raised
    // at all.
    EXPECT_FALSE(plain.empty());
}

TEST_F(ServerProfileTest, NameAndAddress)
{
    Server server;
    EXPECT_EQ(str(server.getServerName()), "");
    EXPECT_FALSE(server.hasTcpAddress());
    // SERVER without a value reads as an empty name, just like a missing SERVER. The default name
    // appears only in what updateParameters hands to the entry.
    server.setParameter("SERVER", {});
    EXPECT_EQ(str(server.getServerName()), "");
    // SERVER is already present from the step above, so its value is replaced rather than set
    // again.
    server.replaceParameter("SERVER", {"srv1"});
    server.setParameter("TCP_ADDRESS", {"Host.A"});
    EXPECT_EQ(str(server.getServerName()), "SRV1");
    EXPECT_TRUE(server.hasTcpAddress());
    // Unlike the server name, the address keeps its upper and lower case.
    EXPECT_EQ(str(server.getTcpAddress()), "Host.A");
}

TEST_F(ServerProfileTest, CopyReadBackAndClassTests)
{
    Server server;
    parseText(server, "SERVER srv1\nTCP_ADDRESS h\n" + kClasses);
    QEL_OnlyPointer<Server> copy(server.clone());
    EXPECT_TRUE(copy->equals(server));
    // release hands the object over to a pointer of the base type, and the cast passes ownership
    // on to the typed pointer, so there is one owner at any time.
    QEL_OnlyPointer<Server> read =
        Server::castToTrevleServerProfile(QEL_OnlyPointer<QEL_Serializable>(proftest::roundTrip(server).release()));
    EXPECT_TRUE(read->equals(server));
    EXPECT_EQ(str(read->getServerName()), "SRV1");

    // An object of the general profile class is not a server section, so both the check and the
    // cast must refuse it.
    QEL_Profile plain;
    EXPECT_THROW(Server::assertClass(&plain), QEL_IllegalParameterException);
    // The cast takes ownership of its argument, so it gets a heap clone and not the local object.
    EXPECT_THROW(Server::castToTrevleServerProfile(QEL_OnlyPointer<QEL_Serializable>(plain.clone())),
                 QEL_IllegalParameterException);
    // A null pointer is no error for the cast and comes back as null.
    EXPECT_EQ(Server::castToTrevleServerProfile(QEL_OnlyPointer<QEL_Serializable>()).get(), nullptr);
    Server other;
    // Assignment is refused at run time, even between two objects of the same class; clone is the
    // way to copy a section.
    EXPECT_THROW(other = server, QEL_IllegalAccessException);
}

}  // namespace
