// The password road against the stand-in daemon and a stand-in storage
// server: the node found in the option file, the logon that proves the
// password, and the two error replies; and the option-file node lookup.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/passwordmessagehandler.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/datamover/datamover-test-support.h"

namespace {

using zarntest::str;

// Passwords by "server/node"; any other pair is missing, as when the
// command line named none for it.
class PasswordCallback : public dmtest::RecordingCallback {
public:
    // The table is filled here and not written again, which is why getPassword can search it
    // without holding mLock.
    explicit PasswordCallback(std::map<std::string, std::string> passwords) : mPasswords(std::move(passwords)) {}
    QEL_WString getPassword(const QEL_WString& server, const QEL_WString& node) override
    {
        // The key has the form server/node, the same form as kPair below, so one string serves
        // both as table key and as the expected question.
        const std::string key = str(server) + "/" + str(node);
        {
            // The question is noted before the lookup, so a pair without a password still shows up
            // in asked(); the NoPasswordForThePair row depends on that.
            std::lock_guard<std::mutex> lock(mLock);
            mAsked.push_back(key);
        }
        const auto found = mPasswords.find(key);
        if (found == mPasswords.end()) {
            // A missing password is told by an exception, not by an empty string. The test expects
            // code 2 from run() in this case, so the exception must not come out of the run.
            throw QEL_Exception(QEL_MsgString(9001, "VQM9001E", "no password"));
        }
        return QEL_WString(found->second.c_str());
    }
    std::vector<std::string> asked()
    {
        // The caller gets a copy made under the lock, so comparing it needs no further locking.
        std::lock_guard<std::mutex> lock(mLock);
        return mAsked;
    }

private:
    std::map<std::string, std::string> mPasswords;
    // Guards mAsked only.
    std::mutex mLock;
    std::vector<std::string> mAsked;
};

class PasswordTest : public dmtest::DataMoverTest {
protected:
    void SetUp() override
    {
        dmtest::DataMoverTest::SetUp();
        // The variable belongs to the whole process, so its former value is kept for TearDown;
        // otherwise later tests in the same program would see this test's configuration.
        mSavedConfig = str(QEL_System::getenv("BRVI_CONFIG"));
        QEL_System::setenv("BRVI_CONFIG", mConfig.c_str());
    }
    void TearDown() override
    {
        QEL_System::setenv("BRVI_CONFIG", mSavedConfig.c_str());
        dmtest::DataMoverTest::TearDown();
    }

    std::string mSavedConfig;
};

struct NodeCase {
    // Becomes the last part of the test's name, so it must be unique within the table and free of
    // blanks and punctuation.
    const char* name;
    std::string optionFile;  // its content; empty: there is no such file
    // Empty when the lookup is to find no node, be it for want of the file, of a node line or of a
    // second word.
    std::string node;
};

// GoogleTest finds this through the parameter's namespace and prints the row's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const NodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeName : public PasswordTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeName, IsTheSecondWordOfTheFirstNodeLine)
{
    const NodeCase& c = GetParam();
    if (!c.optionFile.empty()) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the lookup reads it.
        std::ofstream(mDir + "/SAPSRV.opt") << c.optionFile;
    }
    EXPECT_EQ(str(PasswordMessageHandler::getNodeName(QEL_WString(u"SAPSRV"))), c.node);
}

// The first node line decides even when it names nothing: "NODENAME\nNODENAME late\n" gives an
// empty node, not "late". The keyword is matched in any case and may be shortened to "node", as
// the last row shows. That row also has the byte 0xff as the whole name, which is negative where
// char is signed and still must count as part of a word.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeName,
    ::testing::Values(NodeCase{"TabSeparated", "SERVERNAME X\nnodename\tsapnode1\n", "sapnode1"},
                      NodeCase{"RunsOfBlanksAndLineEnds", "  NodeName   beta   gamma \r\n", "beta"},
                      NodeCase{"FirstNodeLineWins", "NODENAME one\nNODENAME two\n", "one"},
                      NodeCase{"OneWordOnly", "NODENAME\nNODENAME late\n", ""},
                      NodeCase{"NoNodeLine", "SERVERNAME X\nPASSWORDACCESS generate\n", ""},
                      NodeCase{"ShortLine", "NOD\n", ""}, NodeCase{"NoFile", "", ""},
                      NodeCase{"CarriageReturnLineEnds", "NODENAME sapnode1\rPASSWORDACCESS generate\r", "sapnode1"},
                      NodeCase{"CarriageReturnBeforeTheNodeLine", "SERVERNAME X\rNODENAME sapnode2\r", "sapnode2"},
                      NodeCase{"VerticalTabAndFormFeedSeparate", "NODENAME\vsapnode3\fx\n", "sapnode3"},
                      NodeCase{"NameEndsAtACarriageReturn", "node\t\xff\rX", "\xff"}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

struct RoadCase {
    const char* name;
    std::string requestNode;  // empty: the request carries none
    std::map<std::string, std::string> passwords;
    // Compared whole if it ends in an asterisk, otherwise only as the beginning of the reply.
    std::string answer;  // the stand-in's transcript line of the reply
    // Each of these must be logged; further messages do not fail the test.
    std::vector<int32_t> messages;
    std::string asked;  // the pair the front end was asked for
    // What run() returns: 0 for a proved password, 2 for both error replies.
    int32_t code;
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordRoad : public PasswordTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(PasswordRoad, AnswersEachRequest)
{
    const RoadCase& c = GetParam();
    QEL_DataMoverHandlers::install();
    QEL_CountedPointer<PasswordCallback> passwords(new PasswordCallback(c.passwords));
    // Both pointers refer to one object: the fixture uses it through its base type, while the
    // local one keeps the derived type for asked(). It must be in place before init() is given the
    // callback.
    mpCallback = QEL_CountedPointer<dmtest::RecordingCallback>(passwords.get());
    standin::Settings settings;
    settings.passwordRequests.push_back({zarntest::kServer, c.requestNode});
    startStandin(settings);
    dataMover().init(callback(), connect());
    QEL_TrevleInitMessage init;
    init.setFunction(QEL_WString(u"password"));
    EXPECT_EQ(dataMover().run(init), c.code);
    const std::vector<std::string> transcript = mpStandin->transcript();
    std::string answer;
    for (const std::string& line : transcript) {
        if (line.rfind("Password_", 0) == 0) {
            // Exactly one reply is allowed. If none came, answer stays empty and the comparison
            // below fails, as substr(0, n) of an empty string is valid and empty.
            EXPECT_TRUE(answer.empty()) << "a second reply: " << line;
            answer = line;
        }
        // The password must not appear in clear in anything the daemon receives, not just in the
        // reply; the good reply carries "***" in its place.
        EXPECT_EQ(line.find(zarntest::kPassword), std::string::npos) << line;
    }
    // For "Password_Err 137 0 0 0 '" the comparison stops after the opening quote, so the codes
    // are checked and the text behind them is left open.
    if (c.answer.back() == '*') {
        EXPECT_EQ(answer, c.answer);
    } else {
        // The API's text after the codes is the stand-in's own.
        EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
    }
    for (int32_t number : c.messages) {
        EXPECT_TRUE(logged(number)) << number;
    }
    // One element means one question: asking twice for the same pair would fail here too.
    EXPECT_EQ(passwords->asked(), std::vector<std::string>{c.asked});
    // The rows that expect 51 have already checked above that it was logged, so this condition
    // cannot hide its absence there.
    if (logged(51)) {
        EXPECT_EQ(mpLog->texts(51).size(), 1u);
        // In the NodeFromTheOptionFile row the request has no node, so the name in this text can
        // only have come from the lookup.
        EXPECT_NE(mpLog->texts(51)[0].find(std::string(zarntest::kNode)), std::string::npos);
    }
}

// Must keep the format that PasswordCallback::getPassword builds, or the table lookup misses and
// the expected question differs.
const std::string kPair = std::string(zarntest::kServer) + "/" + zarntest::kNode;

INSTANTIATE_TEST_SUITE_P(Table, PasswordRoad,
                         ::testing::Values(RoadCase{"NodeGiven",
                                                    zarntest::kNode,
                                                    {{kPair, zarntest::kPassword}},
                                                    std::string("Password_OK ") + zarntest::kServer + " ***",
                                                    {51},
                                                    kPair,
                                                    0},
                                           // The option file's NODENAME line names the node for the lookup and
                                           // the messages; the logon itself goes without a node.
                                           RoadCase{"NodeFromTheOptionFile",
                                                    "",
                                                    {{kPair, zarntest::kPassword}},
                                                    std::string("Password_OK ") + zarntest::kServer + " ***",
                                                    {51},
                                                    kPair,
                                                    0},
                                           RoadCase{"WrongPassword",
                                                    zarntest::kNode,
                                                    {{kPair, "not-the-password"}},
                                                    "Password_Err 137 0 0 0 '",
                                                    {52, 5001},
                                                    kPair,
                                                    2},
                                           RoadCase{"NoPasswordForThePair",
                                                    zarntest::kNode,
                                                    {},
                                                    "Password_Err 0 0 -1 0 'password missing in batch mode'",
                                                    {48},
                                                    kPair,
                                                    2}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

}  // namespace
