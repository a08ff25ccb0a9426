/*
 * Runs a table of addresses through the parser, one test per row. A good row must give back the
 * unchanged address and its two parts, while a bad row must make the constructor throw. The suite
 * opens the catalogue before the first row, because the exceptions carry catalogue messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-addressparser.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

struct AddressCase {
    const char* name;
    const char* address;
    // When true, service and host are not looked at and stay empty in the table.
    bool fails;
    const char* service;
    const char* host;
};

// GoogleTest finds this by argument type and shows the row's name instead of its raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressParserTest : public ::testing::TestWithParam<AddressCase> {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_P(AddressParserTest, SplitsServiceAndHost)
{
    const AddressCase& c = GetParam();
    if (c.fails) {
        try {
            QEL_AddressParser parser{QEL_CString(c.address)};
            FAIL() << "no exception for " << c.address;
        } catch (const QEL_IllegalParameterException& e) {
            // The exception has to carry the whole address, not just the piece that was refused.
            EXPECT_TRUE(e.getParameterValue() == c.address);
            EXPECT_TRUE(e.getParameterName() == "<service>@<host>");
        }
        return;
    }
    // With two colons, as in "fe80::1", nothing is split off: the service is empty and the host is
    // the full text.
    QEL_AddressParser parser{QEL_CString(c.address)};
    EXPECT_TRUE(parser.getAddress() == c.address);
    EXPECT_EQ(std::string(c.service), std::string(parser.getService().data()));
    EXPECT_EQ(std::string(c.host), std::string(parser.getHost().data()));
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressParserTest,
                         ::testing::Values(AddressCase{"ServiceAtHost", "1500@server1", false, "1500", "server1"},
                                           AddressCase{"HostColonService", "server1:1500", false, "1500", "server1"},
                                           AddressCase{"TwoColonsAreAHost", "fe80::1", false, "", "fe80::1"},
                                           AddressCase{"PlainHost", "server1", false, "", "server1"},
                                           AddressCase{"EmptyAddress", "", false, "", ""},
                                           AddressCase{"NoHostAfterAt", "@server1", true, "", ""},
                                           AddressCase{"EmptyHost", "1500@", true, "", ""},
                                           AddressCase{"ThirdPiece", "a@b@c", true, "", ""},
                                           AddressCase{"NoServiceAfterColon", "server1:", true, "", ""}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique.
                             return std::string(info.param.name);
                         });

}  // namespace
