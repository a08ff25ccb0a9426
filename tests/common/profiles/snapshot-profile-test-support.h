#pragma once

// Shared by the tests of the CLIENT section, the USE_AT parameters, the
// server sections and the backup-interface profile: message numbers of
// failing operations, moments of the week, environment variables that are
// restored afterwards, and the class registry for read-back tests.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "common/profiles/qel-useatparameter.h"
#include "common/profiles/qel-vexpointprofileclient.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/profile-test-support.h"

namespace snaptest {

using proftest::cstr;
using proftest::str;

// The message number an operation ends with, 0 when it succeeds.
template <class F>
int32_t errorOf(F&& operation)
{
    try {
        operation();
    } catch (const QEL_Exception& e) {
        return e.getMsgString().getNumber();
    }
    return 0;
}

// The message text an operation ends with, empty when it succeeds.
template <class F>
std::string errorTextOf(F&& operation)
{
    try {
        operation();
    } catch (const QEL_Exception& e) {
        return proftest::messageText(e);
    }
    return std::string();
}

// A moment: weekday (0 Sunday), hour and minute.
inline std::tm at(int wday, int hour, int minute)
{
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

inline std::vector<std::string> strs(const QEL_Profile::ValueList& list)
{
    return proftest::strs(list);
}

// Deletes the registered prototypes when every test has run. A prototype
// that holds an empty text keeps a block whose only pointer lies just past
// it, which the leak check at exit would take for a leak.
class RegistryCleanup : public ::testing::Environment {
public:
    void TearDown() override { QEL_Serializable::deleteRegisteredClasses(); }
};

inline void registerSnapshotClasses()
{
    static const bool registered = [] {
        ::testing::AddGlobalTestEnvironment(new RegistryCleanup);
        proftest::registerClasses();
        QEL_Serializable::registerClass(new QEL_UseatParameter());
        QEL_Serializable::registerClass(new QEL_VexpointProfileClient(1, -1));
        QEL_Serializable::registerClass(new QEL_VexpointProfileClient::DeviceClassSection());
        QEL_Serializable::registerClass(new QEL_TrevleServerProfile());
        QEL_Serializable::registerClass(new QEL_TrevleProfile(3, QEL_CString()));
        return true;
    }();
    (void)registered;
}

// The profile fixture plus: environment variables set by a test are put
// back (an empty value counts as unset for the readers).
class SnapshotProfileTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        registerSnapshotClasses();
    }
    void TearDown() override
    {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            QEL_System::setenv(it->first.c_str(), it->second.c_str());
        }
        mSaved.clear();
        proftest::ProfileTest::TearDown();
    }

    void setEnv(const std::string& name, const std::string& value)
    {
        mSaved.emplace_back(name, str(QEL_System::getenv(name.c_str())));
        QEL_System::setenv(name.c_str(), value.c_str());
    }

    // A directory below the test's directory; returns its path.
    std::string makeDirectory(const std::string& name)
    {
        const std::string path = mDirectory + "/" + name;
        std::string command = "mkdir -p '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // An executable file of the test's directory; returns its path.
    std::string makeProgram(const std::string& name)
    {
        const std::string path = writeFile(name, "#!/bin/sh\nexit 0\n");
        std::string command = "chmod 700 '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Replaces "$DIR" in a profile text by the test's directory.
    std::string expand(std::string text) const
    {
        for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at)) {
            text.replace(at, 4, mDirectory);
        }
        return text;
    }

    std::vector<std::pair<std::string, std::string>> mSaved;
};

}  // namespace snaptest
