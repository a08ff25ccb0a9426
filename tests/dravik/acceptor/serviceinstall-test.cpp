// The administrative modes of the dravik program against a registry root
// and a unit directory of the test's own: what each command line writes,
// prints and exits with.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/acceptor/serviceinstall.h"
#include "platform/korvane-environment.h"
#include "platform/korvane-registry.h"
#include "tests/dravik/acceptor/service-test-support.h"

namespace {

const char* const kService = "SYSTEM\\CurrentControlSet\\Services\\Dravik";
const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Dravik\\Parameters";

// A Parameters value and what it must hold afterwards (nullptr: absent).
struct Expected {
    const char* name;
    const char* value;
};

struct AdminCase {
    const char* name;
    std::vector<std::vector<std::string>> before;  // command lines run first, each must succeed
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int32_t exitCode;
    const char* output;    // a line the output holds
    bool entryAfterwards;  // the service key with its ImagePath, and the unit file
    std::vector<Expected> values;
    const char* absent = nullptr;  // a text the output must not hold
};

void PrintTo(const AdminCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdministrativeMode : public servicetest::ServiceFixture, public testing::WithParamInterface<AdminCase> {};

TEST_P(AdministrativeMode, WritesPrintsAndExits)
{
    const AdminCase& c = GetParam();
    for (const std::vector<std::string>& before : c.before) {
        const servicetest::ProgramRun run = this->run(before);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    const servicetest::ProgramRun run = this->run(c.arguments, c.environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    if (c.absent != nullptr) {
        EXPECT_EQ(run.output.find(c.absent), std::string::npos) << run.output;
    }
    std::string imagePath;
    EXPECT_EQ(korvane::platform::readRegistryString(kService, "ImagePath", imagePath) == 0, c.entryAfterwards);
    EXPECT_EQ(std::filesystem::exists(unitFile()), c.entryAfterwards);
    if (!c.entryAfterwards) {
        std::vector<korvane::platform::RegistryValue> values;
        std::string error;
        EXPECT_EQ(korvane::platform::readRegistryKey(kService, values, error), ENOENT) << "nothing is created";
    }
    for (const Expected& expected : c.values) {
        std::string value;
        const int error = korvane::platform::readRegistryString(kParameters, expected.name, value);
        if (expected.value == nullptr) {
            EXPECT_EQ(error, ENOENT) << expected.name;
        } else {
            EXPECT_EQ(error, 0) << expected.name;
            EXPECT_EQ(value, expected.value) << expected.name;
        }
    }
}

const std::vector<std::string> kInstallFull{"-install", "-p", "57000", "hostA", "4711"};
const char* const kConsoleUsage = "dravik -console [-p <port>] [-v] <tools_host> <tools_port> to run as a console app";
const char* const kDispatcher = "StartServiceCtrlDispatcher being called.";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, AdministrativeMode,
    testing::Values(
        AdminCase{"SlashAndUpperCaseInstall",
                  {},
                  {"/INSTALL", "-p", "57000"},
                  {},
                  0,
                  "Dravik Service installed.\n",
                  true,
                  {{"listenport", "57000"}, {"toolsservername", nullptr}, {"toolsserverport", nullptr}}},
        AdminCase{"InstallWithFiveArgumentsIsUsage",
                  {},
                  {"-install", "-p", "57000", "hostA"},
                  {},
                  1,
                  "usage: dravik -install -p <port> <tools_host> <tools_port> to install the service\n",
                  false,
                  {{"listenport", nullptr}}},
        AdminCase{"InstallWithTwoArgumentsIsUsage", {}, {"-install"}, {}, 1, "usage: dravik -install", false, {}},
        AdminCase{"InstallDoesNotCheckTheP",
                  {},
                  {"-install", "-x", "57000"},
                  {},
                  0,
                  "Dravik Service installed.\n",
                  true,
                  {{"listenport", "57000"}}},
        AdminCase{"InstallWithSevenArgumentsWritesThree",
                  {},
                  {"-install", "-p", "57000", "hostA", "4711", "extra"},
                  {},
                  0,
                  "Dravik Service installed.\n",
                  true,
                  {{"listenport", "57000"}, {"toolsservername", "hostA"}, {"toolsserverport", "4711"}}},
        AdminCase{"InstallAgainFailsAndStillWrites",
                  {{"-install", "-p", "57000"}},
                  {"-install", "-p", "57001", "hostB", "4712"},
                  {},
                  1,
                  "CreateService failed - File exists (0x11)\n",
                  true,
                  {{"listenport", "57001"}, {"toolsservername", "hostB"}, {"toolsserverport", "4712"}}},
        AdminCase{"InstallWithUnknownServiceUser",
                  {},
                  {"-install", "-p", "57000"},
                  {"DRAVIK_SERVICE_USER=korvane-no-such-user"},
                  1,
                  "CreateService failed - the service user \"korvane-no-such-user\"",
                  false,
                  {{"listenport", nullptr}}},
        AdminCase{"InstallWritesTheListenSettings",
                  {},
                  {"-install", "-p", "57000"},
                  {"DRAVIK_ALLOWED_USERS=oracle, 1001", "DRAVIK_LISTEN_ADDRESS=127.0.0.1"},
                  0,
                  "Dravik Service installed.\n",
                  true,
                  {{"allowedusers", "oracle, 1001"}, {"listenaddress", "127.0.0.1"}}},
        AdminCase{"UpdatePortOnly",
                  {kInstallFull},
                  {"-update", "-p", "57002"},
                  {},
                  0,
                  "",
                  true,
                  {{"listenport", "57002"}, {"toolsservername", "hostA"}, {"toolsserverport", "4711"}}},
        AdminCase{"UpdateToolsOnly",
                  {kInstallFull},
                  {"-update", "hostB", "4712"},
                  {},
                  0,
                  "",
                  true,
                  {{"listenport", "57000"}, {"toolsservername", "hostB"}, {"toolsserverport", "4712"}}},
        AdminCase{"UpdateAllThree",
                  {kInstallFull},
                  {"/Update", "-p", "57003", "hostC", "4713"},
                  {},
                  0,
                  "",
                  true,
                  {{"listenport", "57003"}, {"toolsservername", "hostC"}, {"toolsserverport", "4713"}}},
        AdminCase{"UpdateWithFiveArgumentsIsUsage",
                  {kInstallFull},
                  {"-update", "-p", "57002", "hostB"},
                  {},
                  1,
                  "usage: dravik -update -p <port> <tools_host> <tools_port> to change name and port of the "
                  "Keeladmin server\n",
                  true,
                  {{"listenport", "57000"}}},
        AdminCase{
            "UpdateWithoutEntry",
            {},
            {"-update", "-p", "57002"},
            {},
            1,
            "failured by open from register key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Dravik\n",
            false,
            {{"listenport", nullptr}}},
        AdminCase{"RemoveWithoutEntry",
                  {},
                  {"-remove"},
                  {},
                  1,
                  "OpenService failed - No such file or directory (0x2)\n",
                  false,
                  {}},
        AdminCase{"RemoveAStoppedService",
                  {kInstallFull},
                  {"-REMOVE", "ignored"},
                  {},
                  0,
                  "Dravik Service removed.\n",
                  false,
                  {{"listenport", nullptr}}},
        // The usage alone: nothing of the service mode begins (without an
        // entry, that mode would end at once with its own usage line).
        AdminCase{"ShortHelpIsTheUsage", {}, {"-h"}, {}, 0, kConsoleUsage, false, {}, kDispatcher},
        AdminCase{"LongHelpIsTheUsage", {}, {"--help"}, {}, 0, kConsoleUsage, false, {}, kDispatcher},
        AdminCase{"QuestionMarkIsTheUsage", {}, {"-?"}, {}, 0, kConsoleUsage, false, {}, kDispatcher},
        AdminCase{"UnknownWordEndsWithTheUsage", {}, {"frobnicate"}, {}, 1, kConsoleUsage, false, {}, kDispatcher},
        AdminCase{"OptionWithoutModeWordEndsWithTheUsage",
                  {},
                  {"-p", "57000"},
                  {},
                  1,
                  kConsoleUsage,
                  false,
                  {},
                  kDispatcher}),
    [](const testing::TestParamInfo<AdminCase>& info) { return std::string(info.param.name); });

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServiceEntry : public servicetest::ServiceFixture {};

TEST_F(ServiceEntry, NamesTheProgramAndTheUnitsAccount)
{
    const servicetest::ProgramRun run = this->run({"-install", "-p", "57000"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string imagePath;
    ASSERT_EQ(korvane::platform::readRegistryString(kService, "ImagePath", imagePath), 0);
    const std::string program = std::filesystem::canonical(mProgram).string();
    EXPECT_EQ(imagePath, "\"" + program + "\"");
    std::string account;
    ASSERT_EQ(korvane::platform::readRegistryString(kService, "ObjectName", account), 0);
    std::string own;
    ASSERT_TRUE(korvane::platform::effectiveUserName(own));
    EXPECT_EQ(account, own);
    const std::string unit = fileText(unitFile());
    EXPECT_NE(unit.find("\nUser=" + account + "\n"), std::string::npos) << unit;
    for (const char* line : {"Description=Dravik Service\n", "Type=simple\n", "KillSignal=SIGTERM\n", "[Install]\n"}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
    }
    EXPECT_NE(unit.find("\nExecStart=\"" + program + "\"\n"), std::string::npos) << unit;
    std::string processId;
    EXPECT_EQ(korvane::platform::readRegistryString(kService, "ProcessId", processId), ENOENT);
}

TEST_F(ServiceEntry, WithoutCatalogueNothingIsLookedAtAndTheCodeIsTwo)
{
    // The catalogue's directory is one without the catalogue.
    std::vector<std::string> environment{"VORN_NLS_CATALOG_PATH=" + mUnitDirectory, "KORVANE_REGISTRY_DIR=" + mRoot,
                                         "DRAVIK_UNIT_DIR=" + mUnitDirectory};
    servicetest::RunningProgram program;
    ASSERT_TRUE(program.start(mProgram, {"-install", "-p", "57000"}, environment));
    const servicetest::ProgramRun run = program.finish();
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.find("installed"), std::string::npos) << run.output;
    std::string imagePath;
    EXPECT_EQ(korvane::platform::readRegistryString(kService, "ImagePath", imagePath), ENOENT);
}

struct UnitCase {
    const char* name;
    std::string program;
    std::string account;
    bool made;
    const char* execStart;
};

void PrintTo(const UnitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceUnit : public testing::TestWithParam<UnitCase> {};

TEST_P(ServiceUnit, CarriesOnlyWhatALineCanHold)
{
    const UnitCase& c = GetParam();
    std::string text;
    ASSERT_EQ(formatServiceUnit(c.program, c.account, text), c.made);
    if (c.made) {
        EXPECT_NE(text.find(std::string("\nExecStart=") + c.execStart + "\n"), std::string::npos) << text;
    } else {
        EXPECT_TRUE(text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceUnit,
    testing::Values(UnitCase{"PlainPath", "/opt/korvane/dravik", "oracle", true, "\"/opt/korvane/dravik\""},
                    UnitCase{"BlankInPath", "/opt/kor vane/dravik", "oracle", true, "\"/opt/kor vane/dravik\""},
                    UnitCase{"ExpansionsDoubled", "/opt/a%b$c/dravik", "oracle", true, "\"/opt/a%%b$$c/dravik\""},
                    UnitCase{"QuoteEscaped", "/opt/a\"b\\c/dravik", "oracle", true, "\"/opt/a\\\"b\\\\c/dravik\""},
                    UnitCase{"LineEndInPathRefused", "/opt/a\nExecStartPre=/bin/x", "oracle", false, ""},
                    UnitCase{"LineEndInAccountRefused", "/opt/dravik", "oracle\nUser=root", false, ""},
                    UnitCase{"EmptyAccountRefused", "/opt/dravik", "", false, ""}),
    [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

using Mode = DaemonCommandLine::Mode;

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    Mode mode;
    bool usage;
    const char* listenPort;
    const char* toolsHost;
    const char* toolsPort;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, SelectsTheModeAndTakesArgumentsByPosition)
{
    const CommandCase& c = GetParam();
    std::vector<const char*> argv{"dravik"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const DaemonCommandLine command = parseDaemonCommandLine(static_cast<int32_t>(argv.size()) - 1, argv.data());
    EXPECT_EQ(command.mode, c.mode);
    EXPECT_EQ(command.usage, c.usage);
    EXPECT_EQ(command.listenPort, c.listenPort);
    EXPECT_EQ(command.toolsHost, c.toolsHost);
    EXPECT_EQ(command.toolsPort, c.toolsPort);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandLine,
    testing::Values(CommandCase{"NoArgument", {}, Mode::Service, false, "", "", ""},
                    CommandCase{"NoModeWord", {"-p", "57000"}, Mode::Unknown, false, "", "", ""},
                    CommandCase{"WordWithoutDash", {"install", "-p", "1"}, Mode::Unknown, false, "", "", ""},
                    CommandCase{"LongerWord", {"-installs", "-p", "1"}, Mode::Unknown, false, "", "", ""},
                    CommandCase{"ShortHelp", {"-h"}, Mode::Help, false, "", "", ""},
                    CommandCase{"LongHelp", {"--help"}, Mode::Help, false, "", "", ""},
                    CommandCase{"QuestionMark", {"-?"}, Mode::Help, false, "", "", ""},
                    CommandCase{"Console", {"-Console", "-p", "1"}, Mode::Console, false, "", "", ""},
                    CommandCase{"SlashRemove", {"/remove", "x"}, Mode::Remove, false, "", "", ""},
                    CommandCase{"InstallFour", {"-install", "-p", "1"}, Mode::Install, false, "1", "", ""},
                    CommandCase{"InstallSix", {"-install", "-p", "1", "h", "2"}, Mode::Install, false, "1", "h", "2"},
                    CommandCase{"InstallThree", {"-install", "-p"}, Mode::Install, true, "", "", ""},
                    CommandCase{"UpdateFourWithP", {"-UPDATE", "-p", "1"}, Mode::Update, false, "1", "", ""},
                    CommandCase{"UpdateFourTools", {"-update", "h", "2"}, Mode::Update, false, "", "h", "2"},
                    CommandCase{
                        "UpdateSeven", {"-update", "-p", "1", "h", "2", "x"}, Mode::Update, false, "1", "h", "2"},
                    CommandCase{"UpdateFive", {"-update", "-p", "1", "h"}, Mode::Update, true, "", "", ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(LastErrorText, SystemTextAndNumber)
{
    EXPECT_EQ(lastErrorText(ENOENT), "No such file or directory (0x2)");
    EXPECT_EQ(lastErrorText(EEXIST), "File exists (0x11)");
}

}  // namespace
