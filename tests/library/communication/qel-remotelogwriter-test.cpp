// Log records through the remote log writer: arriving at the peer's local
// writer by kind, and detaching for good at the first failed post.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library/communication/qel-remotelogwriter.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace commtest;

namespace {

// Keeps "<operation> <number> <text>" of every record; classifies plain log
// records by the identifier's severity letter, as the real writers do.
class RecordingWriter : public QEL_LogWriter {
public:
    RecordingWriter() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    // An explicit kind is recorded as called, whatever severity letter the text carries.
    void info(const QEL_MsgString& message) override { add("info", message.getNumber(), message); }
    void warning(const QEL_MsgString& message) override { add("warning", message.getNumber(), message); }
    void error(const QEL_MsgString& message) override { add("error", message.getNumber(), message); }
    // Plain text has no message number, so 0 stands in its place, as in "print 0 plain".
    void print(const QEL_WString& text) override { add("print", 0, text); }
    void printSecondary(const QEL_WString& text) override { add("print2", 0, text); }

    // Returns a copy made under the lock, so the caller can compare it while further records may
    // still be added.
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mRecordsMutex);
        return mRecords;
    }

private:
    // All recording operations end here, which keeps one format and one place that takes the lock.
    void add(const char* pOperation, int32_t number, const QEL_WString& text)
    {
        std::lock_guard<std::mutex> lock(mRecordsMutex);
        mRecords.push_back(std::string(pOperation) + " " + std::to_string(number) + " " + narrow(text));
    }

    // Guards mRecords; both add and get hold it for their whole body.
    std::mutex mRecordsMutex;
    std::vector<std::string> mRecords;
};

// The number is passed separately and is not taken from the text, so a test can tell which of the
// two arrived.
QEL_MsgString message(int32_t number, const char* pText)
{
    return QEL_MsgString(number, QEL_WString(pText), nullptr);
}

struct RecordCase {
    const char* name;
    std::function<void(QEL_LogWriter&)> log;
    const char* received;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteRecords : public CommunicatorTest, public ::testing::WithParamInterface<RecordCase> {};

// Each case sends one record from the client and compares the server's whole list, so a duplicate
// or an additional record fails the test as much as a missing one.
TEST_P(RemoteRecords, ArriveAtThePeersWriterWithTextNumberAndKind)
{
    auto local = std::make_shared<RecordingWriter>();
    // The recording writer is in place before the start, so no record can reach a different one.
    mServer->setLogWriter(local);
    start();
    GetParam().log(*mClient->getRemoteLogWriter());
    // The post does not wait for the peer's writer; the test relies on this call to have the
    // record handled before the list is compared.
    mClient->sync();
    EXPECT_EQ(local->get(), std::vector<std::string>{GetParam().received});
}

// The Info case carries an E identifier and still arrives as info, because the kind travels with
// the record; only the two log cases depend on the letter. In the last case the space put into the
// end sequence on sending stays in the received text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RemoteRecords,
    ::testing::Values(RecordCase{"Info", [](QEL_LogWriter& w) { w.info(message(1, "VQM0001E shown as info")); },
                                 "info 1 VQM0001E shown as info"},
                      RecordCase{"Warning", [](QEL_LogWriter& w) { w.warning(message(2, "two")); }, "warning 2 two"},
                      RecordCase{"Error", [](QEL_LogWriter& w) { w.error(message(3, "three")); }, "error 3 three"},
                      RecordCase{"Print", [](QEL_LogWriter& w) { w.print(QEL_WString("plain")); }, "print 0 plain"},
                      // The receiving side classifies a plain record by its own prefixes.
                      RecordCase{"LogOfAWarning", [](QEL_LogWriter& w) { w.log(message(7, "VQM0007W careful")); },
                                 "warning 7 VQM0007W careful"},
                      RecordCase{"LogOfAnError", [](QEL_LogWriter& w) { w.log(message(8, "VQM0008E bad")); },
                                 "error 8 VQM0008E bad"},
                      RecordCase{"TextWithTheItemEndSequence",
                                 [](QEL_LogWriter& w) { w.error(message(9, "peer said }:tend{} here")); },
                                 "error 9 peer said }:tend{ } here"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

struct RecordBytesCase {
    const char* name;
    const char16_t* text;
    int32_t number;
    int32_t kind;
    const char* sent;  // the record's text as peers of every build read it
    int64_t blocks;    // at most
};

void PrintTo(const RecordBytesCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteRecordBytes : public CommunicationTest, public ::testing::WithParamInterface<RecordBytesCase> {};

// One record for every result line a daemon reports: it made 87 string blocks
// (32 for the message's parts, the rest writing them); a text that must have
// its end sequences broken up takes a few more.
TEST_P(RemoteRecordBytes, AreTheSameAndTakeFewBlocks)
{
    // The portal and the text are created ahead of the counter, so only building and writing the
    // record are measured.
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    const QEL_WString text(GetParam().text);
    {
        // The inner scope ends the counting before the expected frame is built, which takes blocks
        // of its own.
        BlockCounter blocks;
        QEL_RemoteLogWriter::LogMessage record(text, GetParam().number, GetParam().kind);
        record.write(portal, 0);
        EXPECT_LE(blocks.blocks(), GetParam().blocks);
    }
    EXPECT_EQ(memoryOf(portal).mOutput, frame(GetParam().sent));
}

// After the text come the number and then the kind, so the numbered error ends in 42 and 3. The
// kinds appear as 0 for log, 1 for info, 3 for error and 4 for print; changing a constant changes
// these bytes and breaks the exchange with existing peers. In the broken-up case both sequences
// inside the text become "}:tend{ }", and the one left intact is the real end of the text. That
// extra work is why it may take 18 blocks instead of 9.
INSTANTIATE_TEST_SUITE_P(
    Records, RemoteRecordBytes,
    ::testing::Values(
        RecordBytesCase{"ResultLine", u"#RESTORED /oracle/C11/sapdata1/c11_1/c11.data1 #DATE 2026-12-28", 0,
                        QEL_RemoteLogWriter::KIND_INFO,
                        ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{53}}:subtype{:int{0}}}"
                        ":pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}"
                        ":text{#RESTORED /oracle/C11/sapdata1/c11_1/c11.data1 #DATE 2026-12-28}:tend{}"
                        ":int{0}:int{1}}}",
                        9},
        RecordBytesCase{"NumberedError", u"VQM0042E no", 42, QEL_RemoteLogWriter::KIND_ERROR,
                        ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{53}}:subtype{:int{0}}}"
                        ":pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}"
                        ":text{VQM0042E no}:tend{}:int{42}:int{3}}}",
                        9},
        RecordBytesCase{"EndSequenceBrokenUp", u"a}:tend{}b}:tend{}", -1, QEL_RemoteLogWriter::KIND_PRINT,
                        ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{53}}:subtype{:int{0}}}"
                        ":pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}"
                        ":text{a}:tend{ }b}:tend{ }}:tend{}:int{-1}:int{4}}}",
                        18},
        RecordBytesCase{"EmptyText", u"", 0, QEL_RemoteLogWriter::KIND_LOG,
                        ":message{:version{:int{1}}:header{:version{:int{1}}:type{:int{53}}:subtype{:int{0}}}"
                        ":pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}"
                        ":text{}:tend{}:int{0}:int{0}}}",
                        9}),
    [](const ::testing::TestParamInfo<RecordBytesCase>& info) { return info.param.name; });

TEST_F(CommunicatorTest, TheSecondOutputSendsNothingAndTheWriterNamesItself)
{
    auto local = std::make_shared<RecordingWriter>();
    mServer->setLogWriter(local);
    start();
    const std::shared_ptr<QEL_RemoteLogWriter> remote = mClient->getRemoteLogWriter();
    // Sent ahead of the info record on purpose: had it produced a record, that one would be in the
    // server's list as well by the time of the comparison.
    remote->printSecondary(QEL_WString("second"));
    remote->info(message(1, "first"));
    mClient->sync();
    EXPECT_EQ(local->get(), std::vector<std::string>{"info 1 first"});
    // These flags describe the calls made on the remote writer itself. The secondary output leaves
    // no mark although it was called, and dropping it does not detach the writer.
    EXPECT_TRUE(remote->hasPrintSecondary());
    EXPECT_TRUE(remote->hasInfo());
    EXPECT_FALSE(remote->hasError());
    EXPECT_FALSE(remote->hasSecondaryOutput());
    EXPECT_TRUE(remote->isOpen());
    EXPECT_EQ(sertest::str(remote->getType()), "remote agent");
}

// An empty pointer must not leave the server without a writer: a record from the peer still has to
// land somewhere and be counted there.
TEST_F(CommunicatorTest, AnEmptyLocalWriterIsReplacedByAWorkingOne)
{
    mServer->setLogWriter(std::shared_ptr<QEL_LogWriter>());
    // Asserted and not just expected, since the last line dereferences this pointer.
    ASSERT_NE(mServer->getLogWriter(), nullptr);
    start();
    mClient->getRemoteLogWriter()->error(message(3, "three"));
    mClient->sync();
    EXPECT_TRUE(mServer->getLogWriter()->hasError());
}

struct DetachCase {
    const char* name;
    bool fallback;
};

void PrintTo(const DetachCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteDetach : public CommunicationTest, public ::testing::WithParamInterface<DetachCase> {};

// Runs the same sequence of a good post, a failed one and a later one, with and without a
// fallback, and uses the portal's list of write timeouts as a count of write attempts.
TEST_P(RemoteDetach, TheFirstFailedPostDetachesForGood)
{
    auto communicator = std::make_shared<QEL_PortalCommunicator>(memoryPortal());
    // The reference stays valid because the communicator holds the portal until the end of the
    // test.
    MemoryPortal& portal = memoryOf(communicator->getPortal());
    const std::shared_ptr<QEL_RemoteLogWriter> remote = communicator->getRemoteLogWriter();
    // Created in both cases but handed over in one; without it the records after the failure are
    // dropped and the calls must still return normally.
    auto fallback = std::make_shared<RecordingWriter>();
    if (GetParam().fallback) {
        remote->setFallbackWriter(fallback);
    }
    remote->info(message(1, "sent"));
    // One record is one write, which makes the count usable as a number of posts.
    EXPECT_EQ(portal.mWriteTimeouts.size(), 1u);

    portal.mFailWrites = true;
    // The failure does not reach the caller as an exception; it shows in isOpen and in where the
    // record ends up.
    remote->warning(message(2, "failed"));
    EXPECT_FALSE(remote->isOpen());
    remote->print(QEL_WString("later"));
    EXPECT_EQ(portal.mWriteTimeouts.size(), 2u);  // nothing tried after the failure
    if (GetParam().fallback) {
        // The record whose post failed is itself passed on, so it is not lost. The first one is
        // absent because it had already been written.
        EXPECT_EQ(fallback->get(), (std::vector<std::string>{"warning 2 failed", "print 0 later"}));
    }
    // The flags are set for records that never reached the peer too, whether they went to the
    // fallback or were dropped.
    EXPECT_TRUE(remote->hasWarning());
    EXPECT_TRUE(remote->hasPrint());
}

INSTANTIATE_TEST_SUITE_P(Fallbacks, RemoteDetach,
                         ::testing::Values(DetachCase{"ToTheFallback", true}, DetachCase{"Dropped", false}),
                         [](const ::testing::TestParamInfo<DetachCase>& info) { return info.param.name; });

// The remote writer may outlive its communicator. It must not keep it alive, and has to notice
// that it is gone instead of using it.
TEST_F(CommunicationTest, RecordsOfAGoneCommunicatorGoToTheFallback)
{
    auto fallback = std::make_shared<RecordingWriter>();
    std::shared_ptr<QEL_RemoteLogWriter> remote;
    {
        auto communicator = std::make_shared<QEL_PortalCommunicator>(memoryPortal());
        remote = communicator->getRemoteLogWriter();
        remote->setFallbackWriter(fallback);
    }
    EXPECT_FALSE(remote->isOpen());
    // A plain log record keeps its operation on the way to the fallback, which then classifies it
    // by the W in its identifier.
    remote->log(message(5, "VQM0005W after"));
    EXPECT_EQ(fallback->get(), std::vector<std::string>{"warning 5 VQM0005W after"});
}

// A refusal by the communicator's own filter counts like a failed write: the writer closes and the
// record goes to the fallback.
TEST_F(CommunicationTest, ARecordRefusedByTheFilterDetachesTheWriter)
{
    auto communicator = std::make_shared<QEL_PortalCommunicator>(memoryPortal());
    // The filter is applied before the first record, so the very first post is the one refused.
    communicator->applyMessageFilter(
        new QEL_PortalCommunicator::DefaultAllowedMessageFilter(emptyMessage(), {}, {230}, 0), true);
    const std::shared_ptr<QEL_RemoteLogWriter> remote = communicator->getRemoteLogWriter();
    auto fallback = std::make_shared<RecordingWriter>();
    remote->setFallbackWriter(fallback);
    remote->error(message(3, "refused"));
    EXPECT_FALSE(remote->isOpen());
    // The empty output shows that the record was stopped before anything was written, not cut off
    // halfway.
    EXPECT_TRUE(memoryOf(communicator->getPortal()).mOutput.empty());
    EXPECT_EQ(fallback->get(), std::vector<std::string>{"error 3 refused"});
}

}  // namespace
