// The DE*Vured-mode init message: defaults, full-mode backups, the attached
// object and its older stream.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-briinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/initmessage-test-support.h"

namespace {

using proftest::str;

// Puts the init message through its defaults, its answer on full-mode backups, and copying and
// serialising with an attached object. A table of tool words drives the full-mode cases through a
// second, parameterised fixture on the same support base. Each test builds its own message, so the
// order of the tests does not matter.
class BriInitMessageTest : public inittest::InitMessageTest {};

TEST_F(BriInitMessageTest, Defaults)
{
    QEL_BriInitMessage message;
    EXPECT_EQ(str(message.getFunction()), "backup");
    EXPECT_EQ(str(message.getType()), "file");
    EXPECT_EQ(str(message.getApplicationType()), "oracle");
    EXPECT_TRUE(message.getReservedFlag());
    EXPECT_EQ(message.getAttachedObject().get(), nullptr);
}

struct FullModeCase {
    const char* name;
    const char16_t* function;
    const char16_t* biRun;
    const char16_t* biMode;
    // Otherwise the number of the QEL_IllegalStateException that the call must throw; the value of
    // full is then only a filler.
    int32_t error;  // 0: the answer counts
    bool full;
};

void PrintTo(const FullModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullModeTest : public inittest::InitMessageTest, public ::testing::WithParamInterface<FullModeCase> {};

TEST_P(FullModeTest, FullModeFromTheBackupToolsWords)
{
    const FullModeCase& c = GetParam();
    QEL_BriInitMessage message;
    message.setFunction(c.function);
    message.setBiRun(c.biRun);
    message.setBiMode(c.biMode);
    try {
        // A throw leaves this statement before the comparison, so a row that expects an error is
        // judged in the handler.
        EXPECT_EQ(message.isFullModeBackup(), c.full);
        // Reached only when the call answered, so a row that expects 8383 fails here if no
        // exception came.
        EXPECT_EQ(c.error, 0);
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), c.error);
    }
}

// "FULL" and "ALL" both count as full, and "split" counts as a backup function. NotABackup has an
// empty run as well, yet it answers false instead of failing with 8383: the run matters only once
// the function is a backup.
INSTANTIATE_TEST_SUITE_P(Words, FullModeTest,
                         ::testing::Values(FullModeCase{"Partial", u"backup", u"x", u"PARTIAL", 0, false},
                                           FullModeCase{"Full", u"backup", u"x", u"FULL", 0, true},
                                           FullModeCase{"All", u"split", u"x", u"ALL", 0, true},
                                           FullModeCase{"ModeCaseMatters", u"backup", u"x", u"full", 0, false},
                                           FullModeCase{"NotABackup", u"restore", u"", u"FULL", 0, false},
                                           FullModeCase{"EmptyRun", u"backup", u"", u"FULL", 8383, false}),
                         [](const ::testing::TestParamInfo<FullModeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BriInitMessageTest, FullModeIsRefusedToSubclasses)
{
    QEL_TrevleForHanaInitMessage hana;
    // With a run set, the empty-run error 8383 cannot be what stops the call; 9202 is the refusal
    // to the subclass itself.
    hana.setBiRun(u"x");
    try {
        hana.isFullModeBackup();
        ADD_FAILURE() << "answered";
    } catch (const QEL_IllegalStateException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9202);
    }
}

TEST_F(BriInitMessageTest, CopiesCloneTheAttachedObjectAndKeepIt)
{
    QEL_BriInitMessage message;
    QEL_FakeMode mode;
    mode.setDiskThroughput(5);
    // The message takes over the pointer it is given, so it gets a heap copy and the local mode
    // stays available for the comparison below.
    message.setAttachedObject(QEL_OnlyPointer<QEL_Serializable>(mode.clone()));
    QEL_OnlyPointer<QEL_BriInitMessage> first(message.clone());
    QEL_OnlyPointer<QEL_BriInitMessage> second(message.clone());
    // The source is checked along with both clones: cloning must copy the attached object, not
    // move it out, or the second clone would find nothing.
    for (QEL_BriInitMessage* m : {&message, first.get(), second.get()}) {
        QEL_OnlyPointer<QEL_Serializable> attached = m->getAttachedObject();
        ASSERT_NE(attached.get(), nullptr);
        EXPECT_TRUE(attached->equals(mode));
    }
    EXPECT_TRUE(first->equals(message));
}

TEST_F(BriInitMessageTest, VersionOneStreamKeepsTheFlagAndReadsTheObject)
{
    QEL_BriInitMessage message;
    message.setAttachedObject(QEL_OnlyPointer<QEL_Serializable>(new QEL_FakeMode()));
    QEL_StringSerialization out;
    // Only the writer is told the version; the reader below takes it from the stream.
    out.setClassVersion(u"QEL_BriInitMessage", 1);
    out.writeObject(&message);
    const std::string text = str(out.getString());
    // The numbers before the names are their lengths, 18 and 12. The object follows the version
    // line directly, so version 1 writes no field of this class ahead of it.
    EXPECT_NE(text.find("\nversion=18,QEL_BriInitMessage,1\n(\nstring=12,QEL_FakeMode"), std::string::npos) << text;
    QEL_StringSerialization in(out.getString());
    QEL_OnlyPointer<QEL_Serializable> read(in.readObject());
    QEL_BriInitMessage& copy = QEL_BriInitMessage::asBriInitMessage(*read);
    // True is also the default, so reading a version 1 stream must leave the flag as the
    // constructor set it.
    EXPECT_TRUE(copy.getReservedFlag());
    EXPECT_NE(copy.getAttachedObject().get(), nullptr);
}

}  // namespace
