/*
 * Compares performance messages with hand-built wire texts and checks how the report flag is read
 * and how copies compare. makeSample builds a sample in memory and sampleText gives its wire form,
 * so the two must change together, value by value and in the same order. On the wire a message is
 * a count and its samples, then a count and its counters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-performancemessage.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

using Head = QEL_PerformanceMessage::Head;
using Tail = QEL_PerformanceMessage::Tail;

// The flag is the last item of the sample, and the caller picks it so that a text can also carry
// values that makeSample never produces.
std::string sampleText(int flag)
{
    return text("/f") + "\ndouble=100.000000\ndouble=50.000000\ndouble=7.500000" + item("int", 3) + item("ulong", 10) +
           item("ulong", 20) + item("ulong", 90) + item("ulong", 40) + item("ulong", flag);
}

// mReportFlag is left at its default. The wire test expects 1 for it, and the copy test gets an
// unequal sample by setting it to false.
Head makeSample()
{
    Head sample;
    sample.mName = QEL_WString(u"/f");
    sample.mBytesProcessed = 100;
    sample.mBytesCompressed = 50;
    sample.mTime = 7.5;
    sample.mState = 3;
    sample.mStartTime = 10;
    sample.mEndTime = 20;
    sample.mReaderLoad = 90;
    sample.mCompressionLoad = 40;
    return sample;
}

TEST_F(ProtocolTest, PerformanceMessageWireForm)
{
    const std::string head = base() + header("QEL_PerformanceMessage", 1);
    expectWireForm(QEL_PerformanceMessage(),
                   object("QEL_PerformanceMessage", head + item("ulong", 0) + item("ulong", 0)));
    QEL_PerformanceMessage message;
    message.addSample(makeSample());
    message.addCounter(Tail{5, 60, 2});
    expectWireForm(message,
                   object("QEL_PerformanceMessage", head + item("ulong", 1) + sampleText(1) + item("ulong", 1) +
                                                        item("ulong", 5) + item("ulong", 60) + item("ulong", 2)));
}

TEST_F(ProtocolTest, PerformanceMessageReportFlagIsSetOnlyByOne)
{
    const std::string head = base() + header("QEL_PerformanceMessage", 1);
    // The flag is a number on the wire but a truth value in memory: 1 reads as true, while 2 reads
    // as false just like 0.
    for (const int flag : {0, 1, 2}) {
        SCOPED_TRACE(flag);
        const std::unique_ptr<QEL_Serializable> read =
            readText(object("QEL_PerformanceMessage", head + item("ulong", 1) + sampleText(flag) + item("ulong", 0)));
        const QEL_PerformanceMessage& message = QEL_PerformanceMessage::asPerformanceMessage(*read);
        QEL_UnsafeCollectionIterator<Head> samples = message.sampleIterator();
        ASSERT_TRUE(samples.next());
        EXPECT_EQ(samples.current().mReportFlag, flag == 1);
        EXPECT_FALSE(samples.next());
    }
}

TEST_F(ProtocolTest, PerformanceMessageCopyAndAssignment)
{
    QEL_PerformanceMessage message;
    message.addSample(makeSample());
    message.addCounter(Tail{1, 2, 3});
    QEL_PerformanceMessage assigned;
    assigned = message;
    const QEL_PerformanceMessage copy(message);
    // The cast gives both list elements the same pointer type. Without it one would be non-const
    // and the other const, and the type of the braced list could not be deduced.
    for (const QEL_PerformanceMessage* pOther : {static_cast<const QEL_PerformanceMessage*>(&assigned), &copy}) {
        EXPECT_TRUE(pOther->equals(message));
        EXPECT_TRUE(pOther->getSamples().get(0) == makeSample());
        EXPECT_TRUE(pOther->getCounters().get(0) == (Tail{1, 2, 3}));
    }
    Head other = makeSample();
    other.mReportFlag = false;
    EXPECT_FALSE(other == makeSample());
}

}  // namespace
