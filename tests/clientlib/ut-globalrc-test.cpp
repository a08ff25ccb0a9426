/*
 * Checks how a message number turns into a return code and how a GlobalrC keeper collects such
 * codes. Table rows go through codeOfMessage, some with a test flag set first. A keeper holds a
 * current code, a macro maximum and an overall maximum: set raises them, and the clear calls reset
 * them step by step. The last test uses the shared instance, which raised messages reach only
 * while it is installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "clientlib/ut/globalrc.h"
#include "clientlib/ut/trtestflags.h"

namespace {
struct CodeCase {
    int32_t msgNum;
    const char* flags;  // test flags set first, or null
    int32_t code;
};

// PrintToString also copes with the null that stands for no flags.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << "message " << c.msgNum << " with flags " << ::testing::PrintToString(c.flags);
}

class GlobalRcCodeTest : public ::testing::TestWithParam<CodeCase> {
protected:
    // Flags outlive a single test, so they are cleared here, even after a failed assertion, to
    // keep them from changing the next row.
    void TearDown() override { trClearTestFlags(); }
};

// For message 2046 the flag replaces the usual 12: "AUDITLOGRC:4" gives 4, while the flag without
// a value or with 0 gives 8.
TEST_P(GlobalRcCodeTest, MessageNumberGivesItsCode)
{
    const CodeCase& c = GetParam();
    if (c.flags != nullptr) {
        ASSERT_EQ(0, trSetTestFlags(c.flags));
    }
    EXPECT_EQ(c.code, GlobalrC::codeOfMessage(c.msgNum));
}

// No repository is open here: its severity lookup answers 6 (error) for any
// other number.
INSTANTIATE_TEST_SUITE_P(Codes, GlobalRcCodeTest,
                         ::testing::Values(CodeCase{326, nullptr, 4}, CodeCase{1754, nullptr, 4},
                                           CodeCase{9958, nullptr, 4}, CodeCase{14987, nullptr, 4},
                                           CodeCase{9999, nullptr, 12}, CodeCase{2046, nullptr, 12},
                                           CodeCase{2046, "AUDITLOGRC:4", 4}, CodeCase{2046, "AUDITLOGRC", 8},
                                           CodeCase{2046, "AUDITLOGRC:0", 8}, CodeCase{327, nullptr, 12}));

TEST(GlobalRcTest, InternalErrorRaisesAllThreeAndClearLowersOnlyTheCurrentCode)
{
    GlobalrC keeper;
    EXPECT_TRUE(keeper.set(9999));
    EXPECT_EQ(12, keeper.get());
    EXPECT_EQ(12, keeper.getMacroMax());
    EXPECT_EQ(12, keeper.getMax());
    EXPECT_FALSE(keeper.set(326));  // a warning does not lower it
    EXPECT_EQ(12, keeper.get());
    EXPECT_EQ(1, keeper.clearRC());
    EXPECT_EQ(0, keeper.get());
    EXPECT_EQ(12, keeper.getMacroMax());
    EXPECT_EQ(12, keeper.getMax());
    // True because 4 raises the cleared current code, although both maximums stay at 12.
    EXPECT_TRUE(keeper.set(326));
    EXPECT_EQ(4, keeper.get());
    EXPECT_EQ(12, keeper.getMax());
    EXPECT_EQ(1, keeper.clearMacroRC());
    EXPECT_EQ(0, keeper.getMacroMax());
    EXPECT_EQ(12, keeper.getMax());
    EXPECT_EQ(1, keeper.clearAllRC());
    EXPECT_EQ(0, keeper.getMax());
    // Sets all three codes at once, whatever set would have derived from a message.
    EXPECT_TRUE(keeper.overrideMaxRCs(8));
    EXPECT_EQ(8, keeper.get());
    EXPECT_EQ(8, keeper.getMacroMax());
    EXPECT_EQ(8, keeper.getMax());
}

TEST(GlobalRcTest, MessagesRaiseOnlyAnInstalledKeeper)
{
    GlobalrC* pKeeper = GlobalrC::instance();
    EXPECT_EQ(pKeeper, GlobalrC::instance());
    // The instance is shared by the whole process, so codes left from earlier use are cleared
    // first.
    pKeeper->clearAllRC();
    nlSetGlobalRC(nullptr);
    nlRaiseGlobalRC(9999);
    EXPECT_EQ(0, pKeeper->get());
    nlSetGlobalRC(pKeeper);
    nlRaiseGlobalRC(9999);
    EXPECT_EQ(12, pKeeper->get());
    // Destroying the instance also uninstalls it, so no pointer to the deleted keeper remains.
    GlobalrC::destroy();
    EXPECT_EQ(nullptr, nlGetGlobalRC());
}
}  // namespace
