#pragma once

// Init messages of library clients for the controller and association tests:
// one whose profile names no server (its controller is never ready) and one
// whose profile names a stand-in storage server that answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-serializablehandler.h"
#include "tests/dravik/planner/standin-test-support.h"

namespace libtest {

inline QEL_WString wide(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

inline std::string narrow(const QEL_WString& text)
{
    return text.toAscii().data();
}

// A scratch directory of the test, removed with it.
class Scratch {
public:
    Scratch()
    {
        const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(pInfo->test_suite_name()) + "-" + pInfo->name();
        for (char& c : name) {
            if (c == '/') {
                c = '-';
            }
        }
        // Unique per run: the same test may run at once in another build tree.
        std::string pattern = (std::filesystem::temp_directory_path() / ("korvane-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory " + pattern);
        }
        mDirectory = pattern;
    }
    ~Scratch() { std::filesystem::remove_all(mDirectory); }
    std::string path(const std::string& name) const { return mDirectory + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    const std::string& directory() const { return mDirectory; }

private:
    std::string mDirectory;
};

// Fills an init message of a library client for a profile file.
template <class Message>
void prepare(Message& message, const std::string& function, const std::string& profileFile)
{
    message.setFunction(wide(function));
    message.setCaller(QEL_WString(u"BRBACKUP"));
    message.setSid(QEL_WString(u"C11"));
    QEL_OnlyPointer<QEL_Profile> pProfile(new QEL_TrevleProfile(QEL_TrevleProfile::FILE_MODE, QEL_CString()));
    if (std::filesystem::exists(profileFile)) {
        QEL_Profile::StandardParser parser(QEL_CString(profileFile.c_str()));
        parser.parse(*pProfile);
    }
    message.setProfile(wide(profileFile), std::move(pProfile));
}

// A stand-in server SRVA with one class and two sessions, and a profile
// that uses it.
class ReadyService {
public:
    explicit ReadyService(const Scratch& scratch) : mServers(scratch.directory())
    {
        plannertest::registerVqmFileClasses();
        mServers.add("SRVA", {{"BACK", true, -1}}, "NODEA", "pw-a");
        const std::string vqmFile = scratch.path("servers.vqm");
        QEL_VqmFile::storeEntries(QEL_CString(vqmFile.c_str()), {{"SRVA", "pw-a"}}, false);
        mProfile = scratch.write("initC11.vqm", "CONFIG_FILE " + vqmFile +
                                                    "\nMAX_SESSIONS 2\nMAX_VERSIONS 5\n"
                                                    "SERVER srva\nBREVIKNODE NODEA\nSESSIONS 2\n"
                                                    "BRBACKUPMGTCLASS back\nBRARCHIVEMGTCLASS back\n");
    }
    template <class Message>
    void prepare(Message& message, const std::string& function) const
    {
        libtest::prepare(message, function, mProfile);
        message.setBrviConfig(wide(mServers.config()));
        message.setBrviLog(wide(mServers.logDirectory()));
    }
    const std::string& profile() const { return mProfile; }

private:
    plannertest::StandinServers mServers;
    std::string mProfile;
};

// The client's side of the configuration exchange: keeps each configuration
// and answers it with the scripted result, unless told to hold it.
class ConfigAnswer : public QEL_SerializableHandler {
public:
    ConfigAnswer(std::weak_ptr<QEL_PortalCommunicator> pcClient, int32_t result, bool hold)
        : mpcClient(std::move(pcClient)),
          mResult(result),
          mHold(hold)
    {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        const QEL_SormiConfigMessage& config = QEL_SormiConfigMessage::asSormiConfigMessage(*message);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mTraceFile = narrow(config.getPlannerText1());
            mpConfig.reset(config.clone());
            ++mReceived;
        }
        mChanged.notify_all();
        if (!mHold) {
            answer();
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    bool waitForConfig()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return mReceived > 0; });
    }
    // The client's done notice for the kept configuration: with a handle,
    // it names the request by that handle alone (no key); without, it
    // carries the configuration's key as the landed client's does.
    void answer(int32_t handle = -1)
    {
        std::unique_ptr<QEL_SormiConfigMessage> pConfig;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mpConfig) {
                return;
            }
            pConfig.reset(mpConfig->clone());
        }
        if (handle >= 0) {
            QEL_ServiceDoneMessage done(nullptr, pConfig->getClassName(), mResult);
            done.setAttachment(new QEL_Number(handle));
            mpcClient.lock()->postSerializable(&done);
            return;
        }
        QEL_ServiceDoneMessage done(*pConfig, mResult);
        mpcClient.lock()->postSerializable(&done);
    }
    std::string traceFile()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTraceFile;
    }

private:
    std::weak_ptr<QEL_PortalCommunicator> mpcClient;
    const int32_t mResult;
    const bool mHold;
    std::mutex mMutex;
    std::condition_variable mChanged;
    int32_t mReceived = 0;                             // under mMutex
    std::string mTraceFile;                            // under mMutex
    std::unique_ptr<QEL_SormiConfigMessage> mpConfig;  // under mMutex
};

}  // namespace libtest
