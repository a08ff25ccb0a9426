// The configuration message from a planner, as the trevle run's handler and
// the library services' controllers fill it: the same values on both paths,
// with the multiplexing values for library services only.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "common/messages/qel-configmessage.h"
#include "dravik/planner/qel-para.h"
#include "dravik/processadmin/qel-configmessagebuilder.h"
#include "library/base/qel-countedpointer.h"
#include "tests/dravik/processadmin/libraryclient-support.h"

namespace {

using libtest::narrow;

// Runs one list of expectations against two fill methods of QEL_ConfigMessageBuilder. The fixture
// edits a planner's parameters, then the test body calls the fill method that the case holds as a
// member pointer and reads the message back through its getters. The case also brings the two
// numbers on which the paths differ, so a value that both paths share is written once, in the test
// body.
struct BuilderCase {
    const char* name;
    void (QEL_ConfigMessageBuilder::*fill)(QEL_ConfigMessage&) const;
    uint32_t plannerValue3;
    uint32_t plannerValue4;
};

void PrintTo(const BuilderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigMessageBuilderTest : public ::testing::TestWithParam<BuilderCase> {
protected:
    void SetUp() override
    {
        ParaParameters& parameters = mpcPlanner->editParameters();
        parameters.buffsize = 262144;
        parameters.report = 2;
        parameters.trace_flags = 0x40000;
        parameters.tracefile = QEL_WString(u"/tmp/dravik.trc");
        parameters.tracemax = 1048576;
        parameters.batch = 1;
        parameters.frontend = QEL_WString(u"front");
        parameters.backend = QEL_WString(u"back");
        // Longer than what the message carries: the expected bid is the first 16 characters,
        // SAP___2612280001, without EXTRA.
        parameters.bid = QEL_WString(u"SAP___2612280001EXTRA");
        parameters.sessions = 3;
        parameters.buffcopy = QEL_WString(u"PREVENT");
        parameters.buffcount = 9;
        parameters.timestamps = true;
        parameters.multiplexing = 4;
        parameters.ordex_numbuff = 7;
    }

    // gtest builds a new fixture object for each case, so each one edits a planner of its own.
    QEL_CountedPointer<QEL_Para> mpcPlanner{new QEL_Para(QEL_WString("/profiles/initC11.vqm"))};
};

TEST_P(ConfigMessageBuilderTest, FillsThePlannersValues)
{
    // The parentheses in the next line are needed because a call binds tighter than the member
    // pointer operator.
    QEL_ConfigMessage message;
    (QEL_ConfigMessageBuilder(*mpcPlanner).*GetParam().fill)(message);
    EXPECT_EQ(message.getBlockSize(), 262144u);
    EXPECT_EQ(message.getServerLogValue(), 0);
    // The getter names differ from the parameter names: this is report, and the next three are
    // trace_flags, tracefile and tracemax.
    EXPECT_EQ(message.getFrontEndValue(), 2);
    EXPECT_EQ(message.getPlannerValue1(), 0x40000u);
    EXPECT_EQ(narrow(message.getPlannerText1()), "/tmp/dravik.trc");
    EXPECT_EQ(message.getPlannerValue2(), 1048576);
    EXPECT_FALSE(message.getPerformanceMonitor());
    EXPECT_EQ(message.getCommandFlagValue(), 1);
    EXPECT_EQ(narrow(message.getFrontend()), "front");
    EXPECT_EQ(narrow(message.getBackend()), "back");
    EXPECT_EQ(narrow(message.getBid()), "SAP___2612280001");
    EXPECT_EQ(narrow(message.getPlannerText2()), "");
    EXPECT_EQ(message.sessionsLimit(), 3u);
    // From multiplexing (4) and ordex_numbuff (7). SetUp assigns both for either path, so the
    // zeros expected of the trevle run show that its fill method leaves them out.
    EXPECT_EQ(message.getPlannerValue3(), GetParam().plannerValue3);
    EXPECT_EQ(message.getPlannerValue4(), GetParam().plannerValue4);
    EXPECT_EQ(narrow(message.getBuffCopyMode()), "PREVENT");
    // This is buffcount, and the log flag below is timestamps.
    EXPECT_EQ(message.getDirectIoValue(), 9u);
    EXPECT_TRUE(message.getLogFlag());
}

INSTANTIATE_TEST_SUITE_P(Paths, ConfigMessageBuilderTest,
                         ::testing::Values(BuilderCase{"TrevleRunLeavesTheMultiplexingValues",
                                                       &QEL_ConfigMessageBuilder::fillTrevleRun, 0, 0},
                                           BuilderCase{"LibraryServiceGetsTheMultiplexingValues",
                                                       &QEL_ConfigMessageBuilder::fillLibraryService, 4, 7}),
                         [](const ::testing::TestParamInfo<BuilderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
