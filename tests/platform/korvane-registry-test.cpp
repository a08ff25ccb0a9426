// The file-backed registry: the value-file format, keys and values on disk
// under a root of the test's own, private modes, and writers that meet.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-registry.h"

namespace {

namespace kp = korvane::platform;

const char* const kKey = "SYSTEM\\CurrentControlSet\\Services\\Dravik\\Parameters";

struct ParseCase {
    const char* name;
    std::string text;
    bool parses;
    size_t count;
    std::string firstName;
    bool firstIsNumber;
    std::string firstText;
    uint32_t firstNumber;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegistryParse : public testing::TestWithParam<ParseCase> {};

TEST_P(RegistryParse, ReadsValueLines)
{
    const ParseCase& c = GetParam();
    std::vector<kp::RegistryValue> values;
    std::string error;
    EXPECT_EQ(kp::parseRegistryValues(c.text, values, error), c.parses) << error;
    if (!c.parses) {
        EXPECT_NE(error.find("line "), std::string::npos);
        return;
    }
    ASSERT_EQ(values.size(), c.count);
    if (c.count > 0) {
        EXPECT_EQ(values[0].name, c.firstName);
        EXPECT_EQ(values[0].isNumber, c.firstIsNumber);
        EXPECT_EQ(values[0].text, c.firstText);
        EXPECT_EQ(values[0].number, c.firstNumber);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RegistryParse,
    testing::Values(ParseCase{"StringValue", "string listenport=57323\n", true, 1, "listenport", false, "57323", 0},
                    ParseCase{"NumberValue", "number Busy=1\n", true, 1, "Busy", true, "", 1},
                    ParseCase{"CommentsAndBlankLines", "# key\n\nstring a=b\r\n", true, 1, "a", false, "b", 0},
                    ParseCase{"BlanksKept", "string listenport= 57000 \n", true, 1, "listenport", false, " 57000 ", 0},
                    ParseCase{"Escapes", "string a\\=b=x\\\\y\\nz=w\n", true, 1, "a=b", false, "x\\y\nz=w", 0},
                    ParseCase{"LaterLineReplaces", "string Port=1\nstring port=2\n", true, 1, "port", false, "2", 0},
                    ParseCase{"EmptyText", "", true, 0, "", false, "", 0},
                    ParseCase{"LargestNumber", "number n=4294967295", true, 1, "n", true, "", 4294967295u},
                    ParseCase{"NumberTooLarge", "number n=4294967296\n", false, 0, "", false, "", 0},
                    ParseCase{"NumberWithSign", "number n=-1\n", false, 0, "", false, "", 0},
                    ParseCase{"UnknownType", "dword n=1\n", false, 0, "", false, "", 0},
                    ParseCase{"NoEquals", "string listenport\n", false, 0, "", false, "", 0},
                    ParseCase{"EmptyName", "string =1\n", false, 0, "", false, "", 0},
                    ParseCase{"BadEscape", "string a=\\q\n", false, 0, "", false, "", 0},
                    ParseCase{"EscapeAtEnd", "string a=b\\", false, 0, "", false, "", 0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(RegistryFormat, RoundTripsEveryByteOfNamesAndTexts)
{
    std::vector<kp::RegistryValue> values(3);
    values[0].name = "odd=name\\";
    values[0].text = "line one\nline two\r\\end=";
    values[1].name = "Busy";
    values[1].isNumber = true;
    values[1].number = 7;
    values[2].name = "empty";
    const std::string text = kp::formatRegistryValues(kKey, values);
    std::vector<kp::RegistryValue> back;
    std::string error;
    ASSERT_TRUE(kp::parseRegistryValues(text, back, error)) << error;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name, values[0].name);
    EXPECT_EQ(back[0].text, values[0].text);
    EXPECT_TRUE(back[1].isNumber);
    EXPECT_EQ(back[1].number, 7u);
    EXPECT_EQ(back[2].text, "");
}

TEST(RegistryFormat, KeyComponentsCannotLeaveTheirDirectory)
{
    EXPECT_EQ(kp::registryKeyDirectory("/r", kKey), "/r/SYSTEM/CurrentControlSet/Services/Dravik/Parameters");
    EXPECT_EQ(kp::registryKeyDirectory("/r", "a\\..\\.values\\b/c\\x%y"), "/r/a/%2E./%2Evalues/b%2Fc/x%25y");
    EXPECT_EQ(kp::registryKeyDirectory("/r", "a\\\\b"), "/r/a/%/b");
}

class RegistryFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mBase = pattern;
        mRoot = mBase + "/etc/registry";
        ASSERT_EQ(kp::setVariable("KORVANE_REGISTRY_DIR", mRoot.c_str()), 0);
    }
    void TearDown() override
    {
        kp::unsetVariable("KORVANE_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(mBase, ignored);
    }

    static uint32_t modeOf(const std::string& path)
    {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    std::string mBase;
    std::string mRoot;
};

TEST_F(RegistryFiles, ValuesComeBackAndOthersMayReadThem)
{
    EXPECT_EQ(kp::registryRoot(), mRoot);
    std::string text;
    EXPECT_EQ(kp::readRegistryString(kKey, "listenport", text), ENOENT);
    ASSERT_EQ(kp::writeRegistryString(kKey, "listenport", "57323"), 0);
    ASSERT_EQ(kp::writeRegistryNumber(kKey, "Busy", 1), 0);
    ASSERT_EQ(kp::writeRegistryString(kKey, "LISTENPORT", "57000"), 0);
    EXPECT_EQ(kp::readRegistryString(kKey, "ListenPort", text), 0);
    EXPECT_EQ(text, "57000");
    uint32_t number = 0;
    EXPECT_EQ(kp::readRegistryNumber(kKey, "busy", number), 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(kp::readRegistryNumber(kKey, "listenport", number), EINVAL);
    EXPECT_EQ(kp::readRegistryString(kKey, "toolsservername", text), ENOENT);
    std::vector<kp::RegistryValue> values;
    std::string error;
    ASSERT_EQ(kp::readRegistryKey(kKey, values, error), 0);
    EXPECT_EQ(values.size(), 2u);

    const std::string directory = kp::registryKeyDirectory(mRoot, kKey);
    EXPECT_EQ(modeOf(directory + "/.values"), 0644u);
    for (std::string path = directory; path.size() >= mRoot.size(); path = path.substr(0, path.rfind('/'))) {
        EXPECT_EQ(modeOf(path), 0755u) << path;
    }
}

TEST_F(RegistryFiles, DeletingAValueKeepsTheOthers)
{
    ASSERT_EQ(kp::writeRegistryString(kKey, "ImagePath", "\"/opt/x/dravik\""), 0);
    ASSERT_EQ(kp::writeRegistryNumber(kKey, "Start", 2), 0);
    EXPECT_EQ(kp::deleteRegistryValue(kKey, "IMAGEPATH"), 0);
    std::string text;
    EXPECT_EQ(kp::readRegistryString(kKey, "ImagePath", text), ENOENT);
    uint32_t number = 0;
    EXPECT_EQ(kp::readRegistryNumber(kKey, "Start", number), 0);
    EXPECT_EQ(number, 2u);
    // Missing values and keys are no failure, and nothing is made for them.
    EXPECT_EQ(kp::deleteRegistryValue(kKey, "ImagePath"), 0);
    EXPECT_EQ(kp::deleteRegistryValue("SYSTEM\\Nothing", "ImagePath"), 0);
    std::error_code status;
    EXPECT_FALSE(std::filesystem::exists(kp::registryKeyDirectory(mRoot, "SYSTEM\\Nothing"), status));
}

TEST_F(RegistryFiles, MissingAndEmptyKeysDiffer)
{
    std::vector<kp::RegistryValue> values;
    std::string error;
    EXPECT_EQ(kp::readRegistryKey("SYSTEM\\Nothing", values, error), ENOENT);
    ASSERT_EQ(kp::createRegistryKey("SYSTEM\\Empty"), 0);
    EXPECT_EQ(kp::readRegistryKey("SYSTEM\\Empty", values, error), 0);
    EXPECT_TRUE(values.empty());
}

TEST_F(RegistryFiles, DamagedKeyIsReportedAndNotOverwritten)
{
    ASSERT_EQ(kp::writeRegistryString(kKey, "listenport", "57323"), 0);
    const std::string file = kp::registryKeyDirectory(mRoot, kKey) + "/.values";
    {
        std::ofstream out(file, std::ios::app);
        out << "garbage line\n";
    }
    std::vector<kp::RegistryValue> values;
    std::string error;
    EXPECT_EQ(kp::readRegistryKey(kKey, values, error), EINVAL);
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_EQ(kp::writeRegistryString(kKey, "toolsserverport", "4711"), EINVAL);
    std::ifstream in(file);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("garbage line"), std::string::npos);
}

TEST_F(RegistryFiles, DeletingAKeyTakesItsSubkeys)
{
    ASSERT_EQ(kp::writeRegistryString("SYSTEM\\CurrentControlSet\\Services\\Dravik", "ImagePath", "/opt/dravik"), 0);
    ASSERT_EQ(kp::writeRegistryString(kKey, "listenport", "57323"), 0);
    ASSERT_EQ(kp::writeRegistryString("SYSTEM\\CurrentControlSet\\Services\\Other", "x", "y"), 0);
    EXPECT_EQ(kp::deleteRegistryKey("SYSTEM\\CurrentControlSet\\Services\\Dravik"), 0);
    std::string text;
    EXPECT_EQ(kp::readRegistryString(kKey, "listenport", text), ENOENT);
    EXPECT_EQ(kp::readRegistryString("SYSTEM\\CurrentControlSet\\Services\\Other", "x", text), 0);
    EXPECT_EQ(kp::deleteRegistryKey("SYSTEM\\CurrentControlSet\\Services\\Dravik"), 0);
}

TEST_F(RegistryFiles, ConcurrentWritersLoseNoValue)
{
    constexpr int kThreads = 4;
    constexpr int kValues = 10;
    std::barrier start(kThreads);
    std::vector<std::thread> writers;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int v = 0; v < kValues; ++v) {
                const std::string name = "value-" + std::to_string(t) + "-" + std::to_string(v);
                if (kp::writeRegistryNumber(kKey, name, static_cast<uint32_t>(t * 100 + v)) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    std::vector<kp::RegistryValue> values;
    std::string error;
    ASSERT_EQ(kp::readRegistryKey(kKey, values, error), 0);
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kValues));
    for (int failure : failures) {
        EXPECT_EQ(failure, 0);
    }
}

}  // namespace
