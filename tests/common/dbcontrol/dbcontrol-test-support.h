#pragma once

// The stand-in sqlplus, srvctl and olsnodes first on PATH, each call
// recorded in a fresh directory, and the default log recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/base/scoped-variable.h"
#include "library/thread/qel-logwriter.h"

namespace dbtest {

std::string str(const QEL_CString& text);
std::string str(const QEL_WString& text);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::vector<std::string> splitLines(const std::string& text);

// Every message that reaches the default log, with its number.
class RecordingLog : public QEL_LogWriter {
public:
    RecordingLog() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void info(const QEL_MsgString& message) override { record(message); }
    void warning(const QEL_MsgString& message) override { record(message); }
    void error(const QEL_MsgString& message) override { record(message); }

    std::vector<int32_t> numbers() const;
    std::vector<std::string> texts() const;

private:
    void record(const QEL_MsgString& message);
    std::vector<std::pair<int32_t, std::string>> mMessages;
};

// The message number and text of an exception.
struct Caught {
    int32_t number = 0;
    std::string text;
};

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What call n (from 1) of the tool prints, and its exit code.
    void answer(const std::string& tool, int call, const std::string& output, int rc = 0);
    // The answer of every call that has none of its own.
    void answerAll(const std::string& tool, const std::string& output, int rc = 0);
    int calls(const std::string& tool) const;
    std::vector<std::string> argv(const std::string& tool, int call) const;
    std::string input(const std::string& tool, int call) const;
    // "uid=", "HOME=" ... lines of the call's environment record.
    std::vector<std::string> environment(const std::string& tool, int call) const;
    // The statement lines of an sqlplus call: the lines of its SQL file
    // between the settings and the closing ";".
    std::vector<std::string> statementLines(int call) const;

    const std::string& dir() const { return mDir; }
    std::shared_ptr<RecordingLog> mpLog;

private:
    std::string mDir;
    std::unique_ptr<envtest::ScopedVariable> mpPath;
    std::unique_ptr<envtest::ScopedVariable> mpStandinDir;
    std::unique_ptr<envtest::ScopedVariable> mpWait;
};

}  // namespace dbtest
