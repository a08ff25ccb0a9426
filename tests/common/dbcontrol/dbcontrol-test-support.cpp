#include "common/dbcontrol/dbcontrol-test-support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/base/catalogue-test-support.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-mutexlock.h"

namespace dbtest {

std::string str(const QEL_CString& text)
{
    // The length is passed along, so zero bytes inside the text survive.
    return std::string(text.data(), text.length());
}

std::string str(const QEL_WString& text)
{
    return str(text.toAscii());
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string and no error. calls() relies on this for
    // a tool that never ran.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a line end still counts, and a closing line end adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void RecordingLog::record(const QEL_MsgString& message)
{
    // Messages may come from several threads, and the vector must not grow under two of them at
    // once.
    QEL_MutexLock lock(&getMutex());
    mMessages.emplace_back(message.getNumber(), str(message));
}

std::vector<int32_t> RecordingLog::numbers() const
{
    std::vector<int32_t> result;
    for (const auto& entry : mMessages) {
        result.push_back(entry.first);
    }
    return result;
}

std::vector<std::string> RecordingLog::texts() const
{
    std::vector<std::string> result;
    for (const auto& entry : mMessages) {
        result.push_back(entry.second);
    }
    return result;
}

void StandinTest::SetUp()
{
    cattest::openCatalogue();
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/korvane-dbcontrol-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    mDir = made;
    const char* oldPath = std::getenv("PATH");
    // The stand-ins run from a copy beside their records: a test that runs
    // them as another user reaches them there wherever the checkout lies.
    const std::string tools = mDir + "/tools";
    std::filesystem::copy(KORVANE_STANDIN_TOOLS, tools);
    // The copies come first and hide real tools of the same name, while the old path keeps the
    // shell and its helpers reachable.
    std::string path = tools + ":" + (oldPath != nullptr ? oldPath : "/usr/bin:/bin");
    mpPath = std::make_unique<envtest::ScopedVariable>("PATH", path.c_str());
    mpStandinDir = std::make_unique<envtest::ScopedVariable>("STANDIN_DIR", mDir.c_str());
    mpWait = std::make_unique<envtest::ScopedVariable>("VORN_SUSPEND_WAIT_TIME", "0");
    mpLog = std::make_shared<RecordingLog>();
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(mpLog);
}

void StandinTest::TearDown()
{
    // The log goes first, then the variables in the reverse order of their setting.
    QEL_DefaultLog::clear();
    mpWait.reset();
    mpStandinDir.reset();
    mpPath.reset();
    std::error_code ignored;
    // With an error code given, a failed removal does not throw out of the teardown.
    std::filesystem::remove_all(mDir, ignored);
}

void StandinTest::answer(const std::string& tool, int call, const std::string& output, int rc)
{
    // For example, answer("hdbsql", 2, ...) writes hdbsql.2.out and hdbsql.2.rc, while answerAll()
    // leaves the number out.
    std::string base = mDir + "/" + tool + "." + std::to_string(call);
    writeFile(base + ".out", output);
    writeFile(base + ".rc", std::to_string(rc) + "\n");
}

void StandinTest::answerAll(const std::string& tool, const std::string& output, int rc)
{
    writeFile(mDir + "/" + tool + ".out", output);
    writeFile(mDir + "/" + tool + ".rc", std::to_string(rc) + "\n");
}

int StandinTest::calls(const std::string& tool) const
{
    std::string count = readFile(mDir + "/" + tool + ".count");
    return count.empty() ? 0 : std::atoi(count.c_str());
}

std::vector<std::string> StandinTest::argv(const std::string& tool, int call) const
{
    return splitLines(readFile(mDir + "/" + tool + "." + std::to_string(call) + ".argv"));
}

std::string StandinTest::input(const std::string& tool, int call) const
{
    return readFile(mDir + "/" + tool + "." + std::to_string(call) + ".stdin");
}

std::vector<std::string> StandinTest::environment(const std::string& tool, int call) const
{
    return splitLines(readFile(mDir + "/" + tool + "." + std::to_string(call) + ".env"));
}

std::vector<std::string> StandinTest::statementLines(int call) const
{
    std::vector<std::string> lines = splitLines(input("sqlplus", call));
    std::vector<std::string> statement;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!inside) {
            // The settings line itself is dropped. Once inside, the state never goes back, so a
            // later line of the same text would count as part of the statement.
            inside = line == "set feedback off;" || line == "set sqlp \"SQL> \";";
            continue;
        }
        // The runner closes every statement with ";" and "exit".
        if (line == ";" && i + 2 == lines.size() && lines[i + 1] == "exit") {
            // Only a ";" on the last line but one ends the statement, so a ";" on a line of its
            // own within a block is kept. The size test also keeps the look at the next line in
            // range.
            break;
        }
        statement.push_back(line);
    }
    return statement;
}

}  // namespace dbtest
