// The console dialogues of trevle's callback: the continue question, where
// a stop wins and the end of input stops, the stored node passwords, and
// the running progress line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "library/base/catalogue-test-support.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/common/storage/zarn-test-support.h"
#include "trevle/frontend/qel-bricallback.h"
#include "trevle/frontend/qel-brientry.h"

namespace {

// A callback whose answers come from a text, and whose dialogue is recorded.
class Dialogue {
public:
    explicit Dialogue(const std::string& answers)
        : mText(answers),
          mpInput(fmemopen(mText.data(), mText.size(), "r")),
          mpLog(std::make_shared<zarntest::RecordingLog>())
    {
        cattest::openCatalogue();
        mCallback.setLogWriter(mpLog);
        mCallback.setInput(mText.empty() ? emptyInput() : mpInput);
    }
    ~Dialogue()
    {
        if (mpInput != nullptr) {
            std::fclose(mpInput);
        }
        if (mpEmpty != nullptr) {
            std::fclose(mpEmpty);
        }
    }
    QEL_BriCallback& callback() { return mCallback; }
    size_t questions() const { return mpLog->texts(101).size(); }
    std::vector<std::string> echoed() const { return mpLog->texts(102); }

private:
    std::FILE* emptyInput()
    {
        mpEmpty = std::fopen("/dev/null", "r");
        return mpEmpty;
    }
    std::string mText;
    std::FILE* mpInput;
    std::FILE* mpEmpty = nullptr;
    std::shared_ptr<zarntest::RecordingLog> mpLog;
    QEL_BriCallback mCallback;
};

struct ContinueCase {
    const char* name;
    std::string answers;
    bool first;
    size_t questionsAsked;
    bool second;  // the next call's answer
};

void PrintTo(const ContinueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContinueQuestion : public ::testing::TestWithParam<ContinueCase> {};

TEST_P(ContinueQuestion, AnswersAsTheOperatorTyped)
{
    const ContinueCase& c = GetParam();
    Dialogue dialogue(c.answers);
    EXPECT_EQ(dialogue.callback().confirmContinue(), c.first);
    EXPECT_EQ(dialogue.questions(), c.questionsAsked);
    EXPECT_EQ(dialogue.callback().confirmContinue(), c.second);
}

INSTANTIATE_TEST_SUITE_P(Table, ContinueQuestion,
                         ::testing::Values(ContinueCase{"ShortContinue", "c\nc\n", true, 1, true},
                                           ContinueCase{"LongContinueInOtherCase", "CONT\ncont\n", true, 1, true},
                                           ContinueCase{"ShortStop", "s\nc\n", false, 1, false},
                                           ContinueCase{"LongStopInOtherCase", "Stop\nc\n", false, 1, false},
                                           ContinueCase{"UnknownAnswerAsksAgain", "maybe\n\nc\nc\n", true, 3, true},
                                           ContinueCase{"WindowsLineEnd", "s\r\nc\n", false, 1, false},
                                           // Nobody can answer any more: the run stops and the
                                           // question is not repeated without end.
                                           ContinueCase{"EndOfInputStops", "", false, 1, false},
                                           ContinueCase{"EndOfInputAfterUnknown", "what\n", false, 2, false}),
                         [](const ::testing::TestParamInfo<ContinueCase>& info) { return info.param.name; });

TEST(ContinueQuestion, AStopMakesLaterQuestionsAnswerFalseWithoutAsking)
{
    Dialogue dialogue("stop\nc\nc\n");
    EXPECT_FALSE(dialogue.callback().confirmContinue());
    EXPECT_FALSE(dialogue.callback().confirmContinue());
    EXPECT_FALSE(dialogue.callback().confirmContinue());
    EXPECT_EQ(dialogue.questions(), 1u);
    EXPECT_EQ(dialogue.echoed().size(), 1u);
}

struct PasswordCase {
    const char* name;
    const char* server;
    const char* node;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredPassword : public ::testing::TestWithParam<PasswordCase> {};

// Passwords from the command line are stored under upper-cased server and
// node; the daemon may ask in any case.
TEST_P(StoredPassword, IsFoundWhateverTheCase)
{
    cattest::openCatalogue();
    QEL_BriCallback callback;
    callback.setPassword(QEL_WString("server1"), QEL_WString("tstnode"), QEL_WString("secret"));
    const QEL_WString found = callback.getPassword(QEL_WString(GetParam().server), QEL_WString(GetParam().node));
    EXPECT_EQ(zarntest::str(found), "secret");
}

INSTANTIATE_TEST_SUITE_P(Table, StoredPassword,
                         ::testing::Values(PasswordCase{"Upper", "SERVER1", "TSTNODE"},
                                           PasswordCase{"Lower", "server1", "tstnode"},
                                           PasswordCase{"Mixed", "Server1", "tstNode"}),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

TEST(StoredPassword, AnotherPairIsRefused)
{
    cattest::openCatalogue();
    QEL_BriCallback callback;
    callback.setPassword(QEL_WString("server1"), QEL_WString("tstnode"), QEL_WString("secret"));
    EXPECT_THROW(callback.getPassword(QEL_WString("SERVER2"), QEL_WString("TSTNODE")), QEL_Exception);
}

// Without stored passwords the operator is asked: VQM0049I names node and
// server, and the typed line (here from a file in place of the console)
// is the password.
TEST(PasswordPrompt, AsksForTheNodesPasswordAndReadsOneLine)
{
    cattest::openCatalogue();
    char path[] = "/tmp/trevle-prompt-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string typed = "typed-secret\nnext line\n";
    ASSERT_EQ(::write(fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::lseek(fd, 0, SEEK_SET);
    const int saved = ::dup(0);
    ::dup2(fd, 0);
    auto log = std::make_shared<zarntest::RecordingLog>();
    QEL_BriCallback callback;
    callback.setLogWriter(log);
    const QEL_WString password = callback.getPassword(QEL_WString("SERVER1"), QEL_WString("TSTNODE"));
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fd);
    ::unlink(path);
    EXPECT_EQ(zarntest::str(password), "typed-secret");
    ASSERT_EQ(log->texts(49).size(), 1u);
    const std::string prompt = log->texts(49)[0];
    EXPECT_LT(prompt.find("TSTNODE"), prompt.find("SERVER1")) << prompt;
}

struct ProgressCase {
    const char* name;
    int64_t start;
    int64_t now;
    double expected;
    double total;
    int64_t end;
    const char* percentage;
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, EstimatesTheEnd)
{
    const ProgressCase& c = GetParam();
    EXPECT_EQ(QEL_BriCallback::BriSuccessLog::estimatedEnd(c.start, c.now, c.expected, c.total), c.end);
    EXPECT_EQ(zarntest::str(QEL_BriCallback::BriSuccessLog::percentageText(c.expected, c.total)), c.percentage);
}

INSTANTIATE_TEST_SUITE_P(Table, Progress,
                         ::testing::Values(ProgressCase{"Quarter", 1000, 1010, 400, 100, 1040, "25.0 %"},
                                           ProgressCase{"Done", 1000, 1010, 400, 400, 1010, "100.0 %"},
                                           // More bytes than announced: beyond 100, and the end
                                           // lies before now.
                                           ProgressCase{"BeyondAnnounced", 1000, 1010, 100, 200, 1005, "200.0 %"},
                                           ProgressCase{"NothingAnnounced", 1000, 1010, 0, 50, 1000, "100.0 %"}),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// The running progress (VQM0023I) names the total the file information
// announced. Every line of a run names the same announcement: it is
// formatted once, and again only when more file information changes it.
struct AnnouncementCase {
    const char* name;
    int64_t firstFile;
    int64_t secondFile;  // announced before the second line; 0: none
    bool secondFormatsAgain;
};

void PrintTo(const AnnouncementCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressAnnouncement : public ::testing::TestWithParam<AnnouncementCase> {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpLog);
    }
    void TearDown() override { QEL_DefaultLog::clear(); }

    // Adds a file of that size to the file information; returns the text of
    // the total announced then.
    std::string announce(const char16_t* name, int64_t bytes)
    {
        QEL_FileInformationMessage& information = *mpDataMover->getFileInformationMessage();
        if (bytes > 0) {
            information.addFile(QEL_WString(name), 0, bytes, false, 0, 0);
        }
        return zarntest::str(QEL_System::formatBytes(static_cast<int64_t>(information.getTotalWeightedSize())));
    }
    // The string blocks the line made.
    int64_t reportBlocks(QEL_BriCallback::BriSuccessLog& log)
    {
        const socktest::BlockCounter blocks;
        log.reportProgress(4096);
        return blocks.blocks();
    }

    std::shared_ptr<zarntest::RecordingLog> mpLog = std::make_shared<zarntest::RecordingLog>();
    QEL_CountedPointer<QEL_DataMover> mpDataMover{new QEL_DataMover()};
};

TEST_P(ProgressAnnouncement, IsFormattedOnceForEveryLineThatNamesIt)
{
    const AnnouncementCase& c = GetParam();
    QEL_BriCallback::BriSuccessLog log(1, mpDataMover.get());
    const std::string firstText = announce(u"/data/first", c.firstFile);
    log.reportProgress(4096);
    const std::string secondText = announce(u"/data/second", c.secondFile);
    const int64_t second = reportBlocks(log);
    const int64_t third = reportBlocks(log);

    const std::vector<std::string> lines = mpLog->texts(23);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(firstText), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(secondText), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(secondText), std::string::npos) << lines[2];
    // The third line names what the second named: it costs the second's
    // blocks, less the announcement's formatting when the second made it.
    int64_t formatting = 0;
    {
        const socktest::BlockCounter blocks;
        (void)QEL_System::formatBytes(c.firstFile + c.secondFile).toAscii();
        formatting = blocks.blocks();
    }
    ASSERT_GT(formatting, 0);
    EXPECT_EQ(second - third, c.secondFormatsAgain ? formatting : 0);
}

// Each row announces sizes of its own: the formatted announcement is the
// process's, like the total.
INSTANTIATE_TEST_SUITE_P(Table, ProgressAnnouncement,
                         ::testing::Values(AnnouncementCase{"SameAnnouncement", 3 * 1024 * 1024, 0, false},
                                           AnnouncementCase{"MoreAnnounced", 5 * 1024 * 1024, 2 * 1024 * 1024 + 512,
                                                            true}),
                         [](const ::testing::TestParamInfo<AnnouncementCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
