#pragma once

// The planner's test fixture: the build's catalogue, a registry and a
// scratch directory of the test's own, the default log recorded, and a
// client that records what the planner posts to it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/numbered/errorpmessage.h"
#include "common/messages/numbered/logmessage.h"
#include "common/messages/numbered/stopmessage.h"
#include "dravik/planner/para.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-mutexlock.h"
#include "tests/library/base/catalogue-test-support.h"

namespace plannertest {

inline std::string str(const QEL_WString& text)
{
    const QEL_CString narrow = text.toAscii();
    return std::string(narrow.data(), narrow.length());
}

inline std::string str(const QEL_CString& text)
{
    return std::string(text.data(), text.length());
}

// Every message and plain text the default log receives, as
// "<kind>:<number>:<text>".
class RecordingLog : public QEL_LogWriter {
public:
    RecordingLog() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void log(const QEL_MsgString& message) override { record("log", message); }
    void info(const QEL_MsgString& message) override { record("info", message); }
    void warning(const QEL_MsgString& message) override { record("warning", message); }
    void error(const QEL_MsgString& message) override { record("error", message); }

    std::vector<int32_t> numbers() const
    {
        QEL_MutexLock lock(&const_cast<RecordingLog*>(this)->getMutex());
        std::vector<int32_t> result;
        for (const Entry& entry : mEntries) {
            result.push_back(entry.number);
        }
        return result;
    }
    // The texts logged as plain texts (no message id).
    std::vector<std::string> plainTexts() const
    {
        std::vector<std::string> result;
        for (const Entry& entry : mEntries) {
            if (entry.kind == "log" && entry.number == -1) {
                result.push_back(entry.text);
            }
        }
        return result;
    }
    // The texts of the information records without message id.
    std::vector<std::string> infoTexts() const
    {
        std::vector<std::string> result;
        for (const Entry& entry : mEntries) {
            if (entry.kind == "info" && entry.number == -1) {
                result.push_back(entry.text);
            }
        }
        return result;
    }
    // The texts logged under that message number.
    std::vector<std::string> texts(int32_t number) const
    {
        std::vector<std::string> result;
        for (const Entry& entry : mEntries) {
            if (entry.number == number) {
                result.push_back(entry.text);
            }
        }
        return result;
    }
    size_t count(int32_t number) const
    {
        size_t n = 0;
        for (const Entry& entry : mEntries) {
            n += entry.number == number ? 1 : 0;
        }
        return n;
    }

private:
    struct Entry {
        std::string kind;
        int32_t number;
        std::string text;
    };
    void record(const char* pKind, const QEL_MsgString& message)
    {
        QEL_MutexLock lock(&getMutex());
        mEntries.push_back(Entry{pKind, message.getNumber(), str(message.getText())});
    }
    std::vector<Entry> mEntries;
};

// A client connection that keeps what is posted.
class RecordingClient : public Para::Client {
public:
    explicit RecordingClient(uint32_t uid) : mUid(uid) {}
    void postMessage(QEL_MessageBlock& message) override
    {
        if (auto* pError = dynamic_cast<ErrorPMessage*>(&message)) {
            posted.push_back("error:" + str(pError->getErrorString()));
        } else if (auto* pLog = dynamic_cast<LogMessage*>(&message)) {
            posted.push_back("log:" + std::to_string(pLog->getMessageNumber()) + ":" + str(pLog->getMessageText()));
        } else if (dynamic_cast<StopMessage*>(&message) != nullptr) {
            posted.push_back("stop");
        } else {
            posted.push_back("message");
        }
    }
    void postSerializable(QEL_Serializable* pObject) override
    {
        posted.push_back("object:" + str(pObject->getClassName()));
    }
    uint32_t getPeerUid() const override { return mUid; }

    // What was posted, of the kind the prefix names ("error:", "log:1204:").
    std::vector<std::string> postedWith(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& text : posted) {
            if (text.rfind(prefix, 0) == 0) {
                result.push_back(text);
            }
        }
        return result;
    }

    std::vector<std::string> posted;

private:
    uint32_t mUid;
};

class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-planner-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        // Reachable by the other users the tests plan for; the temporary
        // directory itself is open to all.
        std::filesystem::permissions(mDirectory, std::filesystem::perms(0711));
        std::filesystem::create_directory(mDirectory + "/registry");
        QEL_System::setenv("KORVANE_REGISTRY_DIR", (mDirectory + "/registry").c_str());
        mpcLog = std::make_shared<RecordingLog>();
        QEL_DefaultLog::clear();
        QEL_DefaultLog::create(mpcLog);
    }
    void TearDown() override
    {
        QEL_DefaultLog::clear();
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
    }

    std::string path(const std::string& name) const { return mDirectory + "/" + name; }
    std::string writeFile(const std::string& name, const std::string& content) const
    {
        const std::string file = path(name);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file) << content;
        return file;
    }

    // A library client's planner, counted as the daemon holds planners.
    QEL_CountedPointer<QEL_Para> makePlanner(const char* pFunction = "backup")
    {
        QEL_CountedPointer<QEL_Para> pcPlanner(new QEL_Para(QEL_WString("/profiles/initC11.vqm")));
        pcPlanner->set_bi_function(pFunction);
        pcPlanner->setClientDir(QEL_WString(mDirectory.c_str()));
        return pcPlanner;
    }

    std::shared_ptr<RecordingLog> mpcLog;
    std::string mDirectory;
};

// The message number of what the call raises: 0 when it returns, -2 for
// anything outside the system's family.
inline int32_t raisedNumber(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QEL_Exception& exception) {
        return exception.getMsgString().getNumber();
    } catch (...) {
        return -2;
    }
    return 0;
}

}  // namespace plannertest
