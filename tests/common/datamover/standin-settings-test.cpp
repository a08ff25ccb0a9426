// The stand-in daemon's settings file: the values tests set, the refused
// lines, and a password file that others could read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "standin-dravik/standin-settings.h"

namespace {

// Feeds settings text to standin::parseSettings and checks its answer, the error text and the
// values left in Settings. A table covers which lines are accepted or refused. Separate tests then
// check that accepted values arrive in their fields and that a password file is read only when its
// permissions are private.
struct SettingsCase {
    const char* name;
    std::string text;
    bool accepted;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandinSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(StandinSettings, ReadsOrRefusesTheLines)
{
    standin::Settings settings;
    std::string error;
    EXPECT_EQ(standin::parseSettings(GetParam().text, settings, error), GetParam().accepted) << error;
    // A refusal has to come with a text and an acceptance must leave none, so callers can rely on
    // either sign.
    EXPECT_EQ(error.empty(), GetParam().accepted);
}

// A version needs four numbers, while the name before them may be absent. 65536 is one more than
// 16 bits hold and is refused. Codes may be negative, but a flag of 2 is not accepted. Spaces
// around key and value do no harm.
INSTANTIATE_TEST_SUITE_P(
    Lines, StandinSettings,
    ::testing::Values(SettingsCase{"Empty", "", true},
                      SettingsCase{"CommentsAndBlanks", "# the road\n\n  server = TSM1  \n", true},
                      SettingsCase{"Version", "version = QEL_DravikApplication 8.1.9.2\n", true},
                      SettingsCase{"VersionWithoutName", "version = 8.1.9.2\n", true},
                      SettingsCase{"VersionWithThreeNumbers", "version = X 8.1.9\n", false},
                      SettingsCase{"VersionNumberTooBig", "version = X 8.1.9.65536\n", false},
                      SettingsCase{"UnknownKey", "colour = blue\n", false}, SettingsCase{"NoEquals", "server\n", false},
                      SettingsCase{"NotANumber", "block_size = big\n", false},
                      SettingsCase{"NegativeCode", "init_code = -3\n", true},
                      SettingsCase{"FlagOutOfRange", "time_stamps = 2\n", false},
                      SettingsCase{"MissingPasswordFile", "password_file = /nonexistent/pw\n", false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(StandinSettingsValues, KnobsReachTheSettings)
{
    standin::Settings settings;
    std::string error;
    // The values below mean something only if the whole text was accepted, so a refusal ends the
    // test here.
    ASSERT_TRUE(
        standin::parseSettings("configs = 2\nclose_after = 3\nunhandled_message = 299\n"
                               "version = D 8.1.9.2\nsormi_config = 1\n",
                               settings, error));
    EXPECT_EQ(settings.configs, 2);
    EXPECT_EQ(settings.closeAfter, 3);
    EXPECT_EQ(settings.unhandledMessage, 299);
    EXPECT_EQ(settings.versionName, "D");
    EXPECT_EQ(settings.version[3], 2);
    EXPECT_TRUE(settings.sormiConfig);
}

TEST(StandinSettingsValues, PasswordFileMustBePrivate)
{
    std::string directory = (std::filesystem::temp_directory_path() / "standin-pw-XXXXXX").string();
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    const std::string path = directory + "/password";
    {
        // The stream closes with this block, so the password is on disk before the file is parsed.
        std::ofstream out(path);
        out << "Alpha-Secret\n";
    }
    standin::Settings settings;
    std::string error;
    namespace fs = std::filesystem;
    // The mode is set explicitly because the one given at creation depends on the umask. Only the
    // mode changes between the two calls, from 0644 to 0600, so the refusal can come from nothing
    // else.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(standin::parseSettings("password_file = " + path + "\n", settings, error));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // The refusal left its text here; clearing it keeps that text out of the second check's
    // failure message.
    error.clear();
    EXPECT_TRUE(standin::parseSettings("password_file = " + path + "\n", settings, error)) << error;
    // The line break that ends the file's line is not part of the password.
    EXPECT_EQ(settings.password, "Alpha-Secret");
    fs::remove_all(directory);
}

}  // namespace
