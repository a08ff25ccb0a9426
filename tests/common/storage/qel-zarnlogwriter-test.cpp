#include "common/storage/qel-zarnlogwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-zarnapi.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/common/storage/zarn-test-support.h"

using namespace zarntest;

namespace {

constexpr const char* kSid = "C11";

// Numbers whose catalogue entries have these severities, and one the
// catalogue does not hold.
struct Catalogued {
    const char* name;
    int32_t number;
};
const Catalogued kInformation{"CatI", 5};  // VQM0005I
const Catalogued kWarning{"CatW", 1023};   // VQM1023W
const Catalogued kError{"CatE", 8};        // VQM0008E
const Catalogued kMissing{"CatMissing", 7999};

struct SendCase {
    int32_t level;
    char letter;  // the severity letter of the message's identifier
    Catalogued catalogued;
    bool sent;
};

std::string caseName(const SendCase& c)
{
    return "Level" + std::to_string(c.level) + "_" + std::string(1, c.letter) + "_" + c.catalogued.name;
}

void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << caseName(c);
}

// Level against the identifier's letter decides which operation may send;
// only catalogue errors and numbers missing from the catalogue are sent.
std::vector<SendCase> sendCases()
{
    std::vector<SendCase> cases;
    for (int32_t level = 1; level <= 4; ++level) {
        for (char letter : {'I', 'W', 'E'}) {
            const int32_t threshold = letter == 'I' ? 1 : (letter == 'W' ? 2 : 3);
            for (const Catalogued& c : {kInformation, kWarning, kError, kMissing}) {
                const bool error = c.number == kError.number || c.number == kMissing.number;
                cases.push_back(SendCase{level, letter, c, level <= threshold && error});
            }
        }
    }
    return cases;
}

class LogWriterTest : public ZarnTest {
protected:
    std::shared_ptr<QEL_ZarnLogWriter> writer(int32_t level = 1, const std::string& password = kPassword)
    {
        return std::make_shared<QEL_ZarnLogWriter>(QEL_WString(kNode), QEL_WString(password.c_str()),
                                                   QEL_WString(kServer), QEL_WString(kSid),
                                                   QEL_WString((mDir + "/" + kServer + ".opt").c_str()), level);
    }
    static QEL_MsgString message(int32_t number, char letter, const std::string& tag)
    {
        char identifier[16];
        std::snprintf(identifier, sizeof identifier, "VQM%04d%c", number % 10000, letter);
        return QEL_MsgString(number, QEL_WString((std::string(identifier) + " " + tag).c_str()), nullptr);
    }
    bool inActivityLog(const std::string& text) { return admin().activityLog().find(text) != std::string::npos; }
};

class LogWriterSendTest : public LogWriterTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(LogWriterSendTest, LevelAndCatalogueSeverityDecide)
{
    const SendCase& c = GetParam();
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer(c.level);
    const std::string tag = "tag-" + caseName(c);
    pcWriter->log(message(c.catalogued.number, c.letter, tag));
    const std::string line = " 0 SID: " + std::string(kSid) + " " + str(message(c.catalogued.number, c.letter, tag));
    EXPECT_EQ(inActivityLog(line), c.sent) << admin().activityLog();
}

INSTANTIATE_TEST_SUITE_P(Table, LogWriterSendTest, ::testing::ValuesIn(sendCases()),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return caseName(info.param); });

TEST_F(LogWriterTest, RegistersWithTheApiAndLeavesWhenItGoes)
{
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer();
    EXPECT_EQ(QEL_ZarnApi::instance()->countLogWriters(), 1u);
    EXPECT_FALSE(pcWriter->isClosed());
    pcWriter.reset();
    EXPECT_EQ(QEL_ZarnApi::instance()->countLogWriters(), 0u);
}

TEST_F(LogWriterTest, ServerThatCannotBeOpenedRaisesAndRegistersNothing)
{
    auto e = thrown<QEL_Brevik::Exception>([&] { writer(1, "wrong-password"); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(QEL_ZarnApi::instance()->countLogWriters(), 0u);
}

TEST_F(LogWriterTest, ConnectionTestLeavesNoSessionOpen)
{
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer();
    const std::string log = standinLog();
    EXPECT_NE(log.find("terminated"), std::string::npos) << "the tested session ended: " << log;
}

// The API object closes its writers before it cleans the API up; a message
// after that reaches no API.
TEST_F(LogWriterTest, WriterIsClosedWithTheApi)
{
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer();
    pcWriter->error(QEL_MsgString(8, "VQM0008E", "before", "shutdown"));
    ASSERT_TRUE(inActivityLog("before"));
    QEL_ZarnApi::shutdown();
    EXPECT_TRUE(pcWriter->isClosed());
    TraceCapture trace;
    pcWriter->error(QEL_MsgString(8, "VQM0008E", "after", "shutdown"));
    EXPECT_FALSE(inActivityLog("after"));
    EXPECT_EQ(trace.text().find("brvInitEx"), std::string::npos) << "no session was opened again";
    pcWriter.reset();  // leaving a list that is gone already
}

// A writer whose session cannot be opened while it sends neither raises nor
// keeps the message from the writers after it in the default log.
TEST_F(LogWriterTest, SendFailureReachesTheWritersAfterIt)
{
    // Call 1 is the connection test; the open at the first send fails all
    // four attempts.
    writeOptionFile(kServer, "FAULT brvInitEx 2-5 3014\n");
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer();
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(pcWriter);
    QEL_DefaultLog::create(mpLog);
    QEL_DefaultLog::error(QEL_MsgString(8, "VQM0008E", "first", "message"));
    const std::vector<int32_t> numbers = mpLog->numbers();
    EXPECT_EQ(numbers, std::vector<int32_t>{8});
    EXPECT_FALSE(inActivityLog("first"));
    // The session opens again at the next message.
    QEL_DefaultLog::error(QEL_MsgString(8, "VQM0008E", "second", "message"));
    EXPECT_TRUE(inActivityLog("second"));
    EXPECT_EQ(mpLog->numbers().size(), 2u);
}

TEST_F(LogWriterTest, TraceShowsNoPassword)
{
    TraceCapture trace;
    std::shared_ptr<QEL_ZarnLogWriter> pcWriter = writer();
    pcWriter->error(QEL_MsgString(8, "VQM0008E", "traced", "send"));
    EXPECT_TRUE(inActivityLog("traced"));
    const std::string text = trace.text();
    EXPECT_NE(text.find("QEL_ZarnLogWriter"), std::string::npos) << "the writer traced";
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(LogWriterTest, AssignmentToAnotherIsRefused)
{
    std::shared_ptr<QEL_ZarnLogWriter> pcFirst = writer();
    std::shared_ptr<QEL_ZarnLogWriter> pcSecond = writer();
    *pcFirst = *pcFirst;
    EXPECT_ANY_THROW(*pcFirst = *pcSecond);
}

}  // namespace
