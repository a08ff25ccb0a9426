// The result lines of an inquiry: which "#BACKUP" and "#NOTFOUND" lines the
// stop of an inquire or inquire_detail run writes for what the requests
// found, in DE*Vured and HANA mode.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/handlers/inquiremessagehandler.h"
#include "common/handlers/stopmessagehandler.h"
#include "platform/zarnapi/brvapi.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "tests/common/datamover/datamover-test-support.h"
#include "tests/common/datamover/recording-connector.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using zarntest::str;

// The two ids differ in their last digit alone, and B2, the higher one, counts as the newer
// backup: the case that finds B1 first and B2 second still expects the B2 line on top. Both start
// with "KVB", the short id a request carries when it means no particular backup.
const char* const B1 = "KVB0000000000001";
const char* const B2 = "KVB0000000000002";

// Goes through c_str(), so a text with a zero byte inside would be cut there.
QEL_WString w(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

// Filled by position, so the order of the fields is part of the table below: {B2, "/d/a", -1, 0}
// sets the level to -1 and the trailing number to 0 and leaves server and expiry at their
// defaults. A new field belongs at the end, or the existing rows shift.
struct Found {
    std::string bid;
    std::string file;
    // With -1 the detail lines carry no level word, while 2 gives " level2" and 0 gives " level0".
    // A level of 42 marks the temp file cases.
    int32_t level = -1;
    int32_t trailing = 1;  // the number behind the key's last blank
    std::string server = "TESTSRV";
    uint16_t year = 0xFFFF;  // expiry; 0xFFFF: no limit
};

// Which of the two fields is filled in picks the form of the answer. An empty file with "KVB" is
// Case1, an empty file with a full id Case2, a file with "KVB" Case3, and a file with a full id
// Case4.
struct Requested {
    std::string file;
    std::string bid;
};

struct ResultCase {
    const char* name;
    const char* function;
    bool hana;
    std::vector<Found> found;
    std::vector<Requested> requested;
    // These go on the meta key list as they stand. In the detail cases they are what lets the
    // generation number grow.
    std::vector<std::string> metaKeys;
    // Compared as whole texts, line feed included, and in this order.
    std::vector<std::string> lines;
};

// Found by googletest through the parameter's namespace. Without it a failure would show the
// struct as raw bytes instead of the case name.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

// For B2 with the defaults this gives "KVB0000000000002_TESTSRV@STANDARD#KV:0000 00001". The
// server is part of the text, so two objects of one file and backup that differ in server have
// different descriptions, which is what the two-line duplicate case relies on.
std::string description(const Found& f)
{
    // Five digits and the closing zero take six bytes. A number too long for the buffer would be
    // cut by snprintf, not written past its end.
    char number[8];
    std::snprintf(number, sizeof number, "%05d", f.trailing);
    return f.bid + "_" + f.server + "@STANDARD#KV:0000 " + number;
}

// The object is made with new and handed to the caller as a plain pointer. The test puts it on the
// shared inquire list.
QEL_Object_Description* object(const Found& f)
{
    auto* o = new QEL_Object_Description();
    o->mDescription = w(description(f));
    o->mFileName = w(f.file);
    o->mLevel = f.level;
    // Month, day and time are the same for all cases, so a year of 2027 is expected back as
    // "01/15/27 10:20:30", with the year in two digits.
    brvDate expiry{f.year, 1, 15, 10, 20, 30};
    // A year of 0 stands for an object without an expiry. The whole structure is zeroed, not just
    // the year, and the expected line then says "unknown".
    if (f.year == 0) {
        expiry = brvDate{};  // no date reported
    }
    // Copies the structure byte for byte into the description's date field, which must be at least
    // as large as a brvDate.
    std::memcpy(o->date, &expiry, sizeof expiry);
    return o;
}

// The older backup comes first on purpose, so the expected lines show that the output is sorted
// and not just passed through. B2 has two files, so a listing by backup has something to merge,
// and one of them holds a quote, which HANA mode escapes as \" in the plain inquiry.
const std::vector<Found> kTwoBackups = {{B1, "/d/a"}, {B2, "/d/a"}, {B2, "/d/x\"y"}};

// Rows are grouped by the form of the request, Case1 to Case4, followed by two that write nothing.
// A row pairs what was found and asked with the full expected output, so a change in wording,
// quoting or order shows up here.
std::vector<ResultCase> cases()
{
    // The generation number behind a Case1 detail line can be followed in the rows. Without meta
    // keys, B2 and B1 both get 1. With B1 and B2 as meta keys, B2 gets 1 and B1 gets 2. If the B2
    // object's trailing number is 0, its line gets 0, and B1 still gets 2.
    return {
        {"Case1Inquire",
         "inquire",
         false,
         kTwoBackups,
         {{"", "KVB"}},
         {},
         {"#BACKUP KVB0000000000002\n", "#BACKUP KVB0000000000001\n"}},
        {"Case1InquireHanaOneLinePerFile",
         "inquire",
         true,
         kTwoBackups,
         {{"", "KVB"}},
         {},
         {"#BACKUP KVB0000000000002 \"/d/a\"\n", "#BACKUP KVB0000000000002 \"/d/x\\\"y\"\n",
          "#BACKUP KVB0000000000001 \"/d/a\"\n"}},
        {"Case1DetailWithoutMetaKeysIsOneGeneration",
         "inquire_detail",
         false,
         kTwoBackups,
         {{"", "KVB"}},
         {},
         {"#BACKUP KVB0000000000002 1\n", "#BACKUP KVB0000000000001 1\n"}},
        {"Case1DetailHanaGenerationsGrowFromTheSecondLine",
         "inquire_detail",
         true,
         kTwoBackups,
         {{"", "KVB"}},
         {B1, B2},
         {"#BACKUP KVB0000000000002 1\n", "#BACKUP KVB0000000000001 2\n"}},
        {"Case1DetailTrailingZeroIsGenerationZero",
         "inquire_detail",
         false,
         {{B2, "/d/a", -1, 0}, {B1, "/d/a", -1, 3}},
         {{"", "KVB"}},
         {B1, B2},
         {"#BACKUP KVB0000000000002 0\n", "#BACKUP KVB0000000000001 2\n"}},
        // A level of 1 or more never ends a generation; level 0 does.
        {"Case1DetailLevelFollowsTheWord",
         "inquire_detail",
         false,
         {{B2, "/d/a", 2}, {B1, "/d/a", 0}},
         {{"", "KVB"}},
         {B1, B2},
         {"#BACKUP KVB0000000000002 1 level2\n", "#BACKUP KVB0000000000001 2 level0\n"}},
        {"Case1DetailTempFileGetsNoLine",
         "inquire_detail",
         false,
         {{B2, "/d/tmp", 42}, {B1, "/d/a"}},
         {{"", "KVB"}},
         {},
         {"#BACKUP KVB0000000000001 1\n"}},
        {"Case2Inquire",
         "inquire",
         false,
         kTwoBackups,
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\n", "#BACKUP KVB0000000000002 /d/x\"y\n", "#BACKUP KVB0000000000001 /d/a\n"}},
        {"Case2InquireHana",
         "inquire",
         true,
         {{B2, "/d/x\"y"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 \"/d/x\\\"y\"\n"}},
        {"Case2DetailUnlimited",
         "inquire_detail",
         false,
         {{B2, "/d/a"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tunlimited\n"}},
        {"Case2DetailHanaIsNotQuoted",
         "inquire_detail",
         true,
         {{B2, "/d/a b"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a b\tunlimited\n"}},
        {"Case2DetailRetentionDate",
         "inquire_detail",
         false,
         {{B2, "/d/a", -1, 1, "TESTSRV", 2027}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\t01/15/27 10:20:30\n"}},
        {"Case2DetailWithoutExpiryUnknown",
         "inquire_detail",
         false,
         {{B2, "/d/a", -1, 1, "TESTSRV", 0}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tunknown\n"}},
        {"Case2DetailControlledElsewhere",
         "inquire_detail",
         false,
         {{B2, "/d/a", -1, 1, "zeruriz"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tobject controlled by rirevude\n"}},
        {"Case2DetailTempFileUnknown",
         "inquire_detail",
         false,
         {{B2, "/d/tmp", 42}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/tmp\tunknown\n"}},
        {"Case2InquireDuplicatesGiveOneLine",
         "inquire",
         false,
         {{B2, "/d/a"}, {B2, "/d/a", -1, 1, "OTHER"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\n"}},
        {"Case2DetailEqualDescriptionsGiveOneLine",
         "inquire_detail",
         false,
         {{B2, "/d/a"}, {B2, "/d/a"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tunlimited\n"}},
        {"Case2DetailOtherDescriptionsGiveTwoLines",
         "inquire_detail",
         false,
         {{B2, "/d/a"}, {B2, "/d/a", -1, 1, "OTHER"}},
         {{"", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tunlimited\n", "#BACKUP KVB0000000000002 /d/a\tunlimited\n"}},
        {"Case3Inquire",
         "inquire",
         false,
         {{B2, "/d/a"}, {B1, "/d/a"}},
         {{"/d/a", "KVB"}, {"/d/none", "KVB"}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\n", "#BACKUP KVB0000000000001 /d/a\n", "#NOTFOUND /d/none\n"}},
        {"Case3HanaNotFoundIsBare",
         "inquire",
         true,
         {},
         {{"/d/none", "KVB"}, {"/d/none", "KVB"}},
         {},
         {"#NOTFOUND /d/none\n"}},
        {"Case3DetailTempFileUnknown",
         "inquire_detail",
         false,
         {{B2, "/d/tmp", 42}},
         {{"/d/tmp", "KVB"}},
         {},
         {"#BACKUP KVB0000000000002 /d/tmp\tunknown\n"}},
        {"Case4Inquire",
         "inquire",
         false,
         {{B2, "/d/a"}},
         {{"/d/a", B2}, {"/d/none", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\n", "#NOTFOUND /d/none\n"}},
        {"Case4HanaNotFoundNamesBackupAndQuotedFile",
         "inquire",
         true,
         {{B2, "/d/a"}},
         {{"/d/a", B2}, {"/d/no\"ne", B2}, {"/d/no\"ne", B2}},
         {},
         {"#BACKUP KVB0000000000002 \"/d/a\"\n", "#NOTFOUND KVB0000000000002 \"/d/no\\\"ne\"\n"}},
        {"Case4Detail",
         "inquire_detail",
         true,
         {{B2, "/d/a"}},
         {{"/d/a", B2}, {"/d/none", B2}},
         {},
         {"#BACKUP KVB0000000000002 /d/a\tunlimited\n", "#NOTFOUND KVB0000000000002 \"/d/none\"\n"}},
        {"NothingFoundNoFileNamedWritesNothing", "inquire", false, {}, {{"", "KVB"}}, {}, {}},
        {"NothingRequestedWritesNothing", "inquire", false, kTwoBackups, {}, {}, {}},
    };
}

// The base fixture takes no parameter, so the parameter comes in through WithParamInterface.
class InquireResults : public dmtest::DataMoverTest, public ::testing::WithParamInterface<ResultCase> {
protected:
    void SetUp() override
    {
        // The base goes first, since the test needs its data mover and log.
        dmtest::DataMoverTest::SetUp();
        cattest::openCatalogue();
        // The lists are reached through static functions and so outlive a test. Entries left by an
        // earlier one would add lines to this case.
        InquireMessageHandler::resetListsForTesting();
    }
    void TearDown() override
    {
        // Undone in reverse order: the lists are emptied while the data mover of the base still
        // exists.
        InquireMessageHandler::resetListsForTesting();
        dmtest::DataMoverTest::TearDown();
    }
};

TEST_P(InquireResults, WritesTheLinesOfTheCase)
{
    const ResultCase& c = GetParam();
    // The function is kept in the stop handler and not passed to printResults, so it has to be set
    // before the lines are written. It decides between the plain and the detail form.
    StopMessageHandler::setFunction(w(c.function));
    dataMover().setHanaMode(c.hana);
    // No server is queried. The lists a query would fill are filled by hand, so the case tests the
    // writing of the lines alone.
    for (const Found& f : c.found) {
        InquireMessageHandler::getInquireList().append(object(f));
    }
    for (const Requested& r : c.requested) {
        InquireMessageHandler::getRequestList().append(new FileElement(w(r.file), w(r.bid), w("TESTSRV")));
    }
    for (const std::string& key : c.metaKeys) {
        InquireMessageHandler::getMetaKeyList().append(QEL_CString(key.c_str()));
    }
    InquireMessageHandler::printResults(dataMover().getWeakReference());
    // Comparing the whole list makes an extra line fail as well as a missing one. The last two
    // cases depend on this, as they expect an empty list.
    EXPECT_EQ(mpLog->texts(-1), c.lines);
}

// The case name becomes the last part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, InquireResults, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// Two entries are equal when file and backup id both match; the server does not count. Of the five
// entries, the three for "/a" in B1 become one, while "/b" in B1 and "/a" in B2 each differ in one
// half of the pair and stay.
TEST(RemoveDuplicateFiles, KeepsTheFirstOfEqualPairs)
{
    InquireMessageHandler::resetListsForTesting();
    InquireMessageHandler::FileList list;
    list.setSortAlgorithm(
        QEL_OnlyPointer<InquireMessageHandler::FileList::SortAlgorithm>(new QEL_FileElementPtrSort()));
    list.append(new FileElement(w("/a"), w(B1), w("FIRST")));
    list.append(new FileElement(w("/a"), w(B1), w("SECOND")));
    list.append(new FileElement(w("/a"), w(B1), w("THIRD")));
    list.append(new FileElement(w("/b"), w(B1)));
    list.append(new FileElement(w("/a"), w(B2)));
    InquireMessageHandler::removeDuplicateFiles(list);
    std::vector<std::string> left;
    for (int32_t i = 0; i < list.size(); ++i) {
        left.push_back(str(list.get(i)->mFile) + " " + str(list.get(i)->mBackupId));
    }
    // Sorted here so that the check does not depend on the order the list keeps its elements in.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/a KVB0000000000001", "/a KVB0000000000002", "/b KVB0000000000001"}));
    // This list is a local one, which the reset of the shared lists does not reach, so the
    // elements left in it are cleared by a call of their own.
    InquireMessageHandler::clearFileList(list);
}

}  // namespace

namespace {

// The restore-mode answers: which found objects a request's parts get a 229
// for, and the not-found list.
struct AnswerCase {
    const char* name;
    std::vector<Requested> parts;
    std::vector<std::string> found;  // descriptions; every object is of the file "/a"
    // The number of 229 messages expected; the closing 213 is not counted.
    size_t answers;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Four descriptions from two ids and two copies. The ones with "KV:0000" are copy zero, and the
// ones with "2.COPY" are another copy. For a placeholder id the table expects one answer for both
// copy zero objects together, but one for each object of the other copy.
const std::string kCopy0New = std::string(B2) + "_TESTSRV@STANDARD#KV:0000 00001";
const std::string kCopy0Old = std::string(B1) + "_TESTSRV@STANDARD#KV:0000 00001";
const std::string kCopy1New = std::string(B2) + "_TESTSRV@STANDARD#KV:5000 2.COPY 00001";
const std::string kCopy1Old = std::string(B1) + "_TESTSRV@STANDARD#KV:5000 2.COPY 00001";

// Shared by the table test and by plain TEST_F tests, which have no parameter and must not call
// GetParam(). That is why answer() takes its input as arguments.
class RestoreAnswers : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        InquireMessageHandler::resetListsForTesting();
    }
    void TearDown() override { InquireMessageHandler::resetListsForTesting(); }

    // Seeds the found objects and, as the query does, the requested files;
    // answers and returns what was sent.
    std::vector<std::string> answer(const std::vector<Requested>& parts, const std::vector<std::string>& found)
    {
        for (const std::string& text : found) {
            auto* o = new QEL_Object_Description();
            o->mDescription = w(text);
            o->mFileName = w("/a");
            InquireMessageHandler::getInquireList().append(o);
        }
        // Sized once before the loop, because the request is given a pointer into it. It must
        // neither grow nor go away before the answer is done.
        std::vector<VORN_FilePart> list(parts.size());
        // A part goes to two places: into the request that is answered and onto the shared request
        // list, whose entries get marked as found.
        for (size_t i = 0; i < parts.size(); ++i) {
            list[i].setFileName(w(parts[i].file));
            list[i].setDescription(w(parts[i].bid));
            InquireMessageHandler::getRequestList().append(
                new FileElement(w(parts[i].file), w(parts[i].bid), w("TESTSRV")));
        }
        InquireMessage request;
        request.setFiles(list.data(), static_cast<int32_t>(list.size()));
        request.setServerName(w("TESTSRV"));
        request.setEchoNumber(3);
        // Stands in for the connection and keeps what is sent, which comes back as message numbers
        // in text form.
        dmtest::RecordingConnector connector;
        // The result is 0 even when nothing was found. A fatal ASSERT cannot be used here, since
        // the function returns a value.
        EXPECT_EQ(InquireMessageHandler::answerRestoreInquiry(request, connector), 0);
        return connector.sent();
    }
};

TEST_P(RestoreAnswers, AnswersTheMatchingObjects)
{
    const AnswerCase& c = GetParam();
    // Two answers give "229", "229", "213", and no answers give "213" alone, so the closing
    // message is expected in all cases.
    std::vector<std::string> expected(c.answers, "229");
    expected.push_back("213");
    EXPECT_EQ(answer(c.parts, c.found), expected);
}

// With a full id, both objects of "/a" are answered although one belongs to the other backup: the
// id is not compared with the objects again. In the last row "/b" has no object, so two parts give
// one answer.
INSTANTIATE_TEST_SUITE_P(
    Parts, RestoreAnswers,
    ::testing::Values(AnswerCase{"PlaceholderCopyZeroOnce", {{"/a", "KVB"}}, {kCopy0New, kCopy0Old}, 1},
                      AnswerCase{"PlaceholderEveryCopy", {{"/a", "KVB"}}, {kCopy1New, kCopy1Old}, 2},
                      AnswerCase{"PlaceholderOtherFile", {{"/b", "KVB"}}, {kCopy0New}, 0},
                      AnswerCase{"OneBackupEveryObjectOfTheFile", {{"/a", B2}}, {kCopy0New, kCopy0Old}, 2},
                      AnswerCase{"OneBackupTwoParts", {{"/a", B2}, {"/b", B2}}, {kCopy0New}, 1}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(RestoreAnswers, ALaterRequestRemovesAFileFromTheNotFoundList)
{
    answer({{"/a", "KVB"}, {"/b", "KVB"}}, {});
    // A reference to the shared list, so the sizes checked below follow the later requests.
    InquireMessageHandler::FileList& notFound = InquireMessageHandler::getNotFoundList();
    ASSERT_EQ(notFound.size(), 2);
    // answer() adds to the request list and does not empty it. Without this the files of the first
    // request would still count as asked in the next one.
    InquireMessageHandler::clearFileList(InquireMessageHandler::getRequestList());
    // The same file asked again is not listed twice.
    answer({{"/b", "KVB"}}, {});
    EXPECT_EQ(notFound.size(), 2);
    InquireMessageHandler::clearFileList(InquireMessageHandler::getRequestList());
    // The first object seeded in this test. It brings the 229 and takes "/a" off the not-found
    // list, leaving "/b".
    EXPECT_EQ(answer({{"/a", "KVB"}}, {kCopy0New}), (std::vector<std::string>{"229", "213"}));
    ASSERT_EQ(notFound.size(), 1);
    EXPECT_EQ(str(notFound.get(0)->mFile), "/b");
}

TEST_F(RestoreAnswers, OneBackupMarksTheFoundRequestedFile)
{
    answer({{"/a", B2}, {"/b", B2}}, {kCopy0New});
    InquireMessageHandler::FileList& requested = InquireMessageHandler::getRequestList();
    ASSERT_EQ(requested.size(), 2);
    // Looks at the entries by file name, so the order of the request list does not matter. "/a"
    // must be marked and "/b" must not.
    for (int32_t i = 0; i < requested.size(); ++i) {
        EXPECT_EQ(requested.get(i)->mFound, str(requested.get(i)->mFile) == "/a") << str(requested.get(i)->mFile);
    }
}

}  // namespace
