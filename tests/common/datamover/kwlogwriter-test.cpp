// The administration tool's log writer: which messages become numbered
// message 239, and what it does when the send fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-kwlogwriter.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-unknownexception.h"
#include "tests/common/datamover/recording-connector.h"

namespace dmtest {
namespace {

struct SeverityCase {
    const char* name;
    const char* text;
    bool sent;
};

// Lets googletest name the row in a failure instead of dumping the struct's bytes.
void PrintTo(const SeverityCase& c, std::ostream* os)
{
    *os << c.name;
}

class KWLogWriterSeverity : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(KWLogWriterSeverity, SendsWarningsAndErrorsOnly)
{
    const SeverityCase& c = GetParam();
    auto connector = std::make_shared<RecordingConnector>();
    QEL_KWLogWriter writer(QEL_WString(u"VQM"), 4, connector);
    writer.log(QEL_MsgString(0, QEL_WString(QEL_CString(c.text)), nullptr));
    std::vector<std::string> expected;
    if (c.sent) {
        // The recorder's form of a numbered message: the number, a space, then the value closed by
        // a bar. The whole text, identifier included, is the one value.
        std::string line = "239 ";
        line.append(c.text).append("|");
        expected.push_back(line);
    }
    EXPECT_EQ(connector->sent(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, KWLogWriterSeverity,
                         ::testing::Values(SeverityCase{"Information", "VQM2013I front end started", false},
                                           SeverityCase{"Warning", "VQM1223W performance agent ended", true},
                                           SeverityCase{"Error", "VQM2010E front end failed", true},
                                           SeverityCase{"Severe", "VQM9204S connection lost", true},
                                           SeverityCase{"NoIdentifier", "plain words", false}),
                         [](const ::testing::TestParamInfo<SeverityCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(KWLogWriter, DropsPlainTextsAndNamesItsType)
{
    auto connector = std::make_shared<RecordingConnector>();
    QEL_KWLogWriter writer(QEL_WString(u"VQM"), 4, connector);
    // Both texts carry an error identifier that log would send, so the empty record shows that
    // these two calls drop a text whatever its severity.
    writer.print(QEL_WString(u"VQM2010E as a plain text"));
    writer.printSecondary(QEL_WString(u"VQM2010E as a second text"));
    EXPECT_TRUE(connector->sent().empty());
    EXPECT_STREQ(writer.getType().data(), "Keelwise");
}

TEST(KWLogWriter, AFailedSendReachesTheCodeThatLogged)
{
    auto connector = std::make_shared<RecordingConnector>();
    connector->breakConnection();
    QEL_KWLogWriter writer(QEL_WString(u"VQM"), 4, connector);
    // The writer does not swallow the failure, so code that logs through it must be ready for an
    // exception.
    EXPECT_THROW(writer.log(QEL_MsgString(0, QEL_WString(u"VQM2010E front end failed"), nullptr)),
                 QEL_UnknownException);
    // A failed send counts as an attempt too; exactly one means that the writer does not try
    // again.
    EXPECT_EQ(connector->attempts(), 1);
}

}  // namespace
}  // namespace dmtest
