/*
 * Checks that reading a serialized stream stays bounded in memory and in call depth, whatever the
 * input announces. Short inputs go from a memory portal into a frame, string, object or array read
 * while a block counter watches the peak, then the failure text and the sizes of the reads are
 * checked. Class names are read at the length limit, and a count of 1025 is refused. For depth,
 * chains of nested objects are written without a limit being hit, fed back through a text reader
 * and a portal reader, and must either come back or be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-portalserialization.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/base/block-counter-test-support.h"
#include "tests/library/communication/socket-test-support.h"

using namespace socktest;

namespace {

// Counts announced within the read budget (the 64 MiB frame limit), followed
// by a few bytes and the end of the stream. Each once took the whole count in
// memory before the first byte arrived.
struct ShortInputCase {
    const char* name;
    std::string bytes;
    std::function<void(const QEL_CountedPointer<QEL_Portal>&)> read;
    const char* failure;  // in the message of the failure
};

void PrintTo(const ShortInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShortInput : public CommunicationTest, public ::testing::WithParamInterface<ShortInputCase> {};

// The reads must fail for the expected reason as well as stay small: a read that gave up early for
// another cause would also use little memory, so the failure text is compared too.
TEST_P(ShortInput, TakesMemoryForWhatArrivedOnly)
{
    // The portal is filled before the counter starts, so the blocks for the input itself do not
    // count towards the peak.
    QEL_CountedPointer<QEL_Portal> portal = memoryPortal(GetParam().bytes);
    BlockCounter counter;
    // A read that returns without throwing leaves this text, which contains none of the expected
    // fragments, so the check below fails and prints it.
    std::string failure = "no failure";
    try {
        GetParam().read(portal);
    } catch (const QEL_MessageStreamException& exception) {
        failure = narrow(exception.getMessage());
    } catch (const QEL_Exception& exception) {
        failure = messageOf(exception);
    }
    EXPECT_NE(failure.find(GetParam().failure), std::string::npos) << failure;
    EXPECT_LT(counter.peak(), 256 * 1024);
    // Nor is a buffer for the announced count taken: no read asks for it.
    for (size_t size : memoryOf(portal).mReadSizes) {
        EXPECT_LE(size, 64u * 1024);
    }
}

void readFrame(const QEL_CountedPointer<QEL_Portal>& portal)
{
    QEL_MessageBlock block(QEL_WString(u"message"));
    block.readAtLeast(portal);
}

void readString(const QEL_CountedPointer<QEL_Portal>& portal)
{
    QEL_PortalSerialization serialization(portal);
    serialization.readString();
}

void readObject(const QEL_CountedPointer<QEL_Portal>& portal)
{
    QEL_PortalSerialization serialization(portal);
    // The result belongs to the caller. When the read throws, as the cases expect, there is
    // nothing to delete.
    delete serialization.readObject();
}

void readStringArray(const QEL_CountedPointer<QEL_Portal>& portal)
{
    QEL_PortalSerialization serialization(portal);
    int32_t count = 0;
    delete[] serialization.readStringArray(count);
}

// String counts are in UTF-16 units: 33554000 of them are 67108000 bytes, just under the 67108864
// of 64 MiB, so the budget alone does not refuse them. Literals with an embedded zero byte pass
// their length explicitly, because std::string would otherwise stop at the zero.
INSTANTIATE_TEST_SUITE_P(Counts, ShortInput,
                         ::testing::Values(
                             // 41 bytes: a serial frame whose object announces a class name of 64 MiB.
                             ShortInputCase{"ClassNameOfAnObjectInAFrame", frame("", true) + "\n(\nstring=33554000,",
                                            readFrame, "class name length"},
                             ShortInputCase{"FrameText", utf16(":length{67108000}:message{"), readFrame, "VQM9217E"},
                             ShortInputCase{"String", std::string("\nstring=33554000,\0a", 19), readString, "VQM9217E"},
                             ShortInputCase{"ClassName", "\n(\nstring=1025,", readObject, "class name length"},
                             ShortInputCase{"StringArray", std::string("\narr=9000000\n\nstring=1,\0a", 24),
                                            readStringArray, "VQM9217E"}),
                         [](const ::testing::TestParamInfo<ShortInputCase>& info) { return info.param.name; });

TEST_F(CommunicationTest, ClassNamesUpToTheLimitAreRead)
{
    const std::u16string name(size_t(QEL_Serialization::MAX_CLASS_NAME_LENGTH), u'N');
    // The prefix counts characters while two bytes follow for each, high byte first: 'N' is sent
    // as 00 4E.
    std::string bytes = "\nstring=" + std::to_string(name.size()) + ",";
    for (char16_t c : name) {
        bytes.push_back(char(c >> 8));
        bytes.push_back(char(c & 0xFF));
    }
    QEL_PortalSerialization reader(memoryPortal(bytes));
    EXPECT_EQ(reader.readClassName(), QEL_WString(name.c_str()));

    // No byte follows the count, yet the refusal is an illegal parameter and not an end of stream:
    // the length is judged before the name is read.
    QEL_PortalSerialization header(memoryPortal("\nversion=1025,"));
    EXPECT_THROW(header.readClassHeader(QEL_WString(u"X"), 1), QEL_IllegalParameterException);
    EXPECT_TRUE(header.limitExceeded()) << "the stream is out of step; the connection must go";
}

// An object that may hold another of its class, as collections hold
// collections.
class Nest : public QEL_Serializable {
public:
    static constexpr const char16_t* kName = u"TestNest";
    QEL_WString getClassName() const override { return QEL_WString(kName); }
    Nest* clone() const override { return new Nest(); }
    bool isInstanceOf(const QEL_WString& name) const override
    {
        return name == kName || QEL_Serializable::isInstanceOf(name);
    }
    // The innermost level passes a null pointer here, which has to survive the round trip, since
    // it is what ends the chain.
    void writeObject(QEL_Serialization& s) const override
    {
        QEL_Serializable::writeObject(s);
        s.writeClassHeader(QEL_WString(kName), 1);
        s.writeObject(mpInner.get());
    }
    // Mirrors writeObject step by step: base part, class header, inner object. Reading the inner
    // object comes back into this method for the next level, so the call depth grows with the
    // nesting.
    void readObject(QEL_Serialization& s) override
    {
        QEL_Serializable::readObject(s);
        s.readClassHeader(QEL_WString(kName), 1);
        mpInner.reset(s.readObject());
    }
    std::unique_ptr<QEL_Serializable> mpInner;
};

// Builds the chain in a loop, from the outside in. For 3 levels the loop runs twice and hangs two
// objects below the top one; 1 or less gives the top object alone.
std::unique_ptr<Nest> nestOf(int32_t levels)
{
    std::unique_ptr<Nest> top(new Nest());
    Nest* pLast = top.get();
    for (int32_t i = 1; i < levels; ++i) {
        pLast->mpInner.reset(new Nest());
        // The cast holds because the object was created as a Nest one line above.
        pLast = static_cast<Nest*>(pLast->mpInner.get());
    }
    return top;
}

struct DepthCase {
    const char* name;
    int32_t levels;
    bool refused;
};

void PrintTo(const DepthCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectDepth : public CommunicationTest, public ::testing::WithParamInterface<DepthCase> {};

// Each level of a nested object took the reading thread one call deeper: a
// frame of 64 MiB held enough levels to overflow the service thread's stack.
TEST_P(ObjectDepth, IsBounded)
{
    // The readers find a class by its registered name, so this has to come before the first read.
    QEL_Serializable::registerClass(new Nest());
    const std::unique_ptr<Nest> nest = nestOf(GetParam().levels);

    // Both writers run outside the expectations on exceptions: even the chains that are refused
    // later must be written completely, and the limit shows on reading.
    QEL_StringSerialization writer;
    writer.writeObject(nest.get());
    QEL_StringSerialization text(writer.getString());

    QEL_CountedPointer<QEL_Portal> portal = memoryPortal();
    QEL_PortalSerialization(portal).writeObject(nest.get(), 0);
    // What the first portal collected as output becomes the input of a second one, so the reader
    // gets exactly the bytes written.
    QEL_PortalSerialization wire(memoryPortal(memoryOf(portal).mOutput));

    if (GetParam().refused) {
        EXPECT_THROW(delete text.readObject(), QEL_IllegalParameterException);
        EXPECT_THROW(delete wire.readObject(), QEL_IllegalParameterException);
        EXPECT_TRUE(wire.limitExceeded()) << "the stream is out of step; the connection must go";
    } else {
        std::unique_ptr<QEL_Serializable> fromText(text.readObject());
        std::unique_ptr<QEL_Serializable> fromWire(wire.readObject());
        // Stops the test before the null pointer would be dereferenced in the comparison.
        ASSERT_NE(fromWire.get(), nullptr);
        EXPECT_TRUE(fromWire->equals(*nest));
        EXPECT_FALSE(wire.limitExceeded());
    }
}

// The two middle cases pin the limit from both sides: MAX_OBJECT_DEPTH levels are still read, one
// more is refused.
INSTANTIATE_TEST_SUITE_P(Levels, ObjectDepth,
                         ::testing::Values(DepthCase{"One", 1, false},
                                           DepthCase{"AtTheLimit", QEL_Serialization::MAX_OBJECT_DEPTH, false},
                                           DepthCase{"OneBeyond", QEL_Serialization::MAX_OBJECT_DEPTH + 1, true},
                                           DepthCase{"ThousandsDeep", 5000, true}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

}  // namespace
