// The buffered portal over a portal that records what it is given and takes
// as much of each write as the test allows.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-bufferedportal.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-sockettimeoutexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-mutexlock.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Takes at most `accept` bytes of each write (all when negative); a write
// that cannot be taken whole raises the socket time-out with what it took.
class FakePortal : public QEL_Portal {
public:
    void write(const void* pBuffer, size_t size, int32_t timeout) override
    {
        QEL_MutexLock lock(&mMutex);
        // Noted before any failure, so a test can check the limit of a write that raised.
        timeouts.push_back(timeout);
        if (failHard) {
            throw QEL_IllegalParameterException("fake", "x", __FILE__, __LINE__);
        }
        const size_t taken = accept < 0 ? size : std::min(size, size_t(accept));
        // Recorded before the time-out is raised: with accept 3 a write of "abcd" leaves "abc"
        // here and reports 3. With accept 0 an empty piece is added, so an empty list means that
        // no write got this far.
        writes.emplace_back(static_cast<const char*>(pBuffer), taken);
        if (taken < size) {
            throw QEL_SocketTimeoutException(int32_t(taken), __FILE__, __LINE__);
        }
    }
    void read(void* pBuffer, size_t size, int32_t timeout) override
    {
        readTimeouts.push_back(timeout);
        // The test must queue a block for every read it causes, as front() on an empty queue is
        // undefined. The block is cut or filled with zeros to the size asked for, so the whole
        // target buffer is set.
        std::string block = blocks.front();
        blocks.pop_front();
        block.resize(size, '\0');
        std::memcpy(pBuffer, block.data(), size);
    }
    void stop(int32_t how) override { stopped = how; }

    // Joins the pieces, for checks that care about the bytes and their order but not about how
    // they were split.
    std::string written()
    {
        QEL_MutexLock lock(&mMutex);
        std::string all;
        for (const std::string& piece : writes) {
            all += piece;
        }
        return all;
    }

    int32_t accept = -1;
    bool failHard = false;
    std::vector<std::string> writes;
    std::vector<int32_t> timeouts;
    std::deque<std::string> blocks;
    std::vector<int32_t> readTimeouts;
    int32_t stopped = 0;

private:
    QEL_Mutex mMutex;
};

class RecordingLog : public QEL_LogWriter {
public:
    RecordingLog() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void log(const QEL_MsgString& message) override { numbers.push_back(message.getNumber()); }
    std::vector<int32_t> numbers;
};

class BufferedPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        mpcLog = std::make_shared<RecordingLog>();
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpcLog);
        // The fixture keeps its own reference, so the fake can still be examined after the
        // buffered portal over it is destroyed.
        mpcFake = new FakePortal();
    }
    void TearDown() override { QEL_DefaultLog::clear(); }

    // Makes a second counted pointer from the raw one, which works only because the count belongs
    // to the object; with a separate count the fake would be deleted twice. The policy's message
    // 1223 is what the destructor logs when its flush fails.
    QEL_CountedPointer<QEL_BufferedPortal> make(uint64_t size, uint64_t flushLimit = 5000)
    {
        return QEL_CountedPointer<QEL_BufferedPortal>(
            new QEL_BufferedPortal(QEL_CountedPointer<QEL_Portal>(mpcFake.get()), size,
                                   std::make_unique<QEL_BufferedPortal::DestructionWithTimedFlush>(
                                       flushLimit, QEL_MsgString(1223, "VQM1223W"))));
    }

    std::shared_ptr<RecordingLog> mpcLog;
    QEL_CountedPointer<FakePortal> mpcFake;
};

// Returns -1 when the call raises no time-out, which keeps that apart from a time-out that took 0
// bytes. Other exceptions pass through and fail the test.
int32_t bytesTaken(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QEL_SocketTimeoutException& timedOut) {
        return timedOut.getBytesTransferred();
    }
    return -1;
}

// Records written one after the other: what reaches the portal, and what
// stays buffered.
struct WriteCase {
    const char* label;
    uint64_t bufferSize;
    std::vector<std::string> records;
    std::vector<std::string> written;
    uint64_t buffered;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.label;
}

class BufferedWrites : public BufferedPortalTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(BufferedWrites, ReachThePortalInWholeBuffers)
{
    const WriteCase& c = GetParam();
    {
        // The inner scope destroys the portal before the second check: the writes are compared
        // while the rest is still buffered, the full text after the destructor has flushed.
        QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(c.bufferSize);
        for (const std::string& record : c.records) {
            pcPortal->writeAtLeast(record.data(), record.size(), 5000);
        }
        EXPECT_EQ(mpcFake->writes, c.written);
        EXPECT_EQ(pcPortal->getOffset(), c.buffered);
    }
    std::string all;
    for (const std::string& record : c.records) {
        all += record;
    }
    EXPECT_EQ(mpcFake->written(), all) << "the destructor flushes the rest";
    // The last flush succeeded, so the destructor had nothing to report.
    EXPECT_TRUE(mpcLog->numbers.empty());
}

// In the overflow case "gh" fills the 8 bytes after "abcdef", one buffer goes out and "ij" stays,
// hence 2. With "x" held, 11 more bytes make 12, exactly three buffers of 4, and nothing stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferedWrites,
    ::testing::Values(WriteCase{"BelowTheSizeStaysBuffered", 8, {"abc", "de"}, {}, 5},
                      WriteCase{"ExactlyFillingFlushesAtOnce", 8, {"abc", "defgh"}, {"abcdefgh"}, 0},
                      WriteCase{"OverflowFillsThenKeepsTheRest", 8, {"abcdef", "ghij"}, {"abcdefgh"}, 2},
                      WriteCase{"LongerThanTwoBuffers", 4, {"abcdefghij"}, {"abcd", "efgh"}, 2},
                      WriteCase{"LongAfterHeldBytes", 4, {"x", "abcdefghijk"}, {"xabc", "defg", "hijk"}, 0},
                      WriteCase{"EmptyWrite", 4, {""}, {}, 0}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

TEST_F(BufferedPortalTest, PortalTakingNothingTimesOutWithTheBytesTaken)
{
    mpcFake->accept = 0;
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(4);
    pcPortal->writeAtLeast("ab", 2, 5000);
    // Two of the four bytes are held, so "cd" still fits and the flush of the full buffer then
    // fails. The count of 2 covers this call's bytes only, not the "ab" of the earlier one.
    EXPECT_EQ(bytesTaken([&] { pcPortal->writeAtLeast("cdefg", 5, 5000); }), 2);
    EXPECT_EQ(pcPortal->getOffset(), 4u);
    // A further overflow repeats the failing flush and takes nothing more.
    EXPECT_EQ(bytesTaken([&] { pcPortal->writeAtLeast("h", 1, 5000); }), 0);
}

TEST_F(BufferedPortalTest, BufferOfNoBytesRefusesTheWriteInsteadOfRecursing)
{
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(0);
    EXPECT_EQ(bytesTaken([&] { pcPortal->writeAtLeast("abc", 3, 5000); }), 0);
    // The fake would record even an empty write, so this shows the portal was not written to.
    EXPECT_TRUE(mpcFake->writes.empty());
}

TEST_F(BufferedPortalTest, PartialFlushKeepsTheUnwrittenRestInFront)
{
    mpcFake->accept = 3;
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(4);
    // The fourth byte fills the buffer and starts a flush that gets rid of "abc" only. The call
    // still returns normally, since all its bytes were taken, and "d" moves to the front.
    pcPortal->writeAtLeast("abcd", 4, 5000);
    EXPECT_EQ(pcPortal->getOffset(), 1u);
    mpcFake->accept = -1;
    pcPortal->flush(5000);
    EXPECT_EQ(mpcFake->written(), "abcd");
}

TEST_F(BufferedPortalTest, GivenLimitNeverReachesThePortalAsZero)
{
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(4);
    // Twelve bytes make three flushes. The limit of 1 millisecond reaches the portal as 1 second:
    // rounding it down would give 0, which means no limit.
    pcPortal->writeAtLeast("abcdefghijkl", 12, 1);
    ASSERT_EQ(mpcFake->timeouts.size(), 3u);
    for (int32_t timeout : mpcFake->timeouts) {
        EXPECT_EQ(timeout, 1);
    }
    pcPortal->writeAtLeast("abcd", 4, 0);
    EXPECT_EQ(mpcFake->timeouts.back(), 0) << "no limit stays no limit";
}

TEST_F(BufferedPortalTest, FlushFailures)
{
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(8);
    pcPortal->writeAtLeast("abc", 3, 0);
    mpcFake->accept = 1;
    // The fake takes "a" and leaves "bc"; the limit of 2000 milliseconds arrives as 2 seconds.
    EXPECT_EQ(bytesTaken([&] { pcPortal->flush(2000); }), 1);
    EXPECT_EQ(mpcFake->timeouts.back(), 2);
    try {
        // Takes "b" and leaves "c". Without a limit this is no time-out, so the failure has a
        // number of its own, 9202.
        pcPortal->flush(0);
        ADD_FAILURE() << "a flush without limit that leaves bytes raises";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 9202);
    }
    // The fake now raises before it takes anything, so "c" must still be buffered afterwards.
    mpcFake->failHard = true;
    try {
        pcPortal->flush(1000);
        ADD_FAILURE() << "another failure passes through";
    } catch (const QEL_IllegalParameterException& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 9206);
    }
    EXPECT_EQ(pcPortal->getOffset(), 1u) << "the buffer keeps its bytes";
    // Lets the destructor's flush at the end of the test deliver the remaining byte.
    mpcFake->failHard = false;
    mpcFake->accept = -1;
}

TEST_F(BufferedPortalTest, DestructionWithUnreachablePeerLogsThePolicyMessage)
{
    mpcFake->accept = 0;
    {
        QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(64, 1500);
        // Eight bytes in a buffer of 64 cause no flush, so the single recorded time-out comes from
        // the destructor. Its failure must end in the log and not leave the destructor as an
        // exception.
        pcPortal->writeAtLeast("record\n\n", 8, 5000);
    }
    EXPECT_EQ(mpcLog->numbers, std::vector<int32_t>{1223});
    ASSERT_EQ(mpcFake->timeouts.size(), 1u);
    EXPECT_EQ(mpcFake->timeouts[0], 2) << "the policy's limit, in whole seconds";
}

TEST_F(BufferedPortalTest, DestructionWithoutPolicyMessageLogsTheFailure)
{
    mpcFake->failHard = true;
    {
        // Built by hand because make() always supplies message 1223. With number -1 in the policy
        // the log receives the number of the failure itself, 9206.
        QEL_CountedPointer<QEL_BufferedPortal> pcPortal(
            new QEL_BufferedPortal(QEL_CountedPointer<QEL_Portal>(mpcFake.get()), 16,
                                   std::make_unique<QEL_BufferedPortal::DestructionWithTimedFlush>(
                                       1000, QEL_MsgString(-1, QEL_WString(), nullptr))));
        pcPortal->writeAtLeast("x", 1, 0);
    }
    EXPECT_EQ(mpcLog->numbers, std::vector<int32_t>{9206});
}

TEST_F(BufferedPortalTest, TimedFlushRefusesZeroLimit)
{
    try {
        // The constructor itself must raise, so no policy without a limit can reach a destructor.
        QEL_BufferedPortal::DestructionWithTimedFlush policy(0, QEL_MsgString(1223, "VQM1223W"));
        ADD_FAILURE() << "a limit of 0 is refused";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 9202);
    }
}

TEST_F(BufferedPortalTest, ReadSideCollectsTextFromBlocks)
{
    // The second block needs its explicit length; without it the string would end at the leading
    // zero and be empty.
    mpcFake->blocks = {std::string("abcd"), std::string("\0xyz", 4), std::string("efgh")};
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(16);
    char text[8];
    pcPortal->readAtLeast(text, 3, 7);
    EXPECT_STREQ(text, "abc");
    // Uses the "d" left from the first block, gets nothing from the second and takes "ef" from the
    // third. That makes one read for the first call and two for this one, each with the limit 7
    // passed on unchanged.
    pcPortal->readAtLeast(text, 3, 7);
    EXPECT_STREQ(text, "def") << "a block that begins with a zero contributes nothing";
    EXPECT_EQ(mpcFake->readTimeouts, (std::vector<int32_t>{7, 7, 7}));
    pcPortal->stop(QEL_Portal::CAN_READ);
    EXPECT_EQ(mpcFake->stopped, QEL_Portal::CAN_READ);
}

TEST_F(BufferedPortalTest, ConcurrentWritersKeepTheirRecordsWhole)
{
    // Seven is no multiple of the record length 5, so flushes cut through records: after two
    // records 7 bytes are out and 3 are held. A writer slipping in between would mix the letters.
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal = make(7);
    constexpr int kRecords = 200;
    std::latch start(2);
    auto writer = [&](char letter) {
        const std::string record(5, letter);
        // Holds both threads until the other is ready, so that their writes overlap.
        start.arrive_and_wait();
        for (int i = 0; i < kRecords; ++i) {
            pcPortal->writeAtLeast(record.data(), record.size(), 5000);
        }
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();
    // The 2000 bytes fill 285 buffers of 7 and leave 5, which only this flush delivers before the
    // size check.
    pcPortal->flush(5000);
    const std::string all = mpcFake->written();
    ASSERT_EQ(all.size(), size_t(2 * kRecords * 5));
    for (size_t i = 0; i < all.size(); i += 5) {
        // The order of the two letters is open; only the five bytes of one record must be the
        // same.
        EXPECT_EQ(all.substr(i, 5), std::string(5, all[i])) << "at " << i;
    }
}

}  // namespace
