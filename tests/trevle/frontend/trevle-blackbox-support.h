#pragma once

// What the black-box tests of the built trevle start from: a stand-in
// storage root of the test (zarntest::ZarnTest), the stand-in daemon served
// from this test process when a test starts one, the classes trevle sends
// and announces beyond the stand-in's own road, and in the test's directory
// the server-entry file, the storage client's message file, the profile
// P.utl for one server and node ALPHA, and an empty standard input.
//
// Threading: one test at a time; the stand-in serves on threads of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/profiles/qel-briinitmessage.h"
#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-trevleserverprofile.h"
#include "library/communication/qel-serializable.h"
#include "standin-dravik/standin-dravik.h"
#include "tests/common/storage/zarn-test-support.h"
#include "tests/platform/zarnapi/standin-server.h"
#include "tests/trevle/frontend/trevle-child.h"

namespace trevletest {

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class BlackBox : public zarntest::ZarnTest {
protected:
    // The profile names the server.
    explicit BlackBox(std::string server = zarntest::kServer) : mServer(std::move(server)) {}

    void SetUp() override
    {
        zarntest::ZarnTest::SetUp();
        standin::StandinDravik::registerClasses();
        QEL_Serializable::registerClass(new QEL_BriInitMessage());
        QEL_Serializable::registerClass(new QEL_TrevleForHanaInitMessage());
        QEL_Serializable::registerClass(new QEL_TrevleProfile(3, QEL_CString()));
        QEL_Serializable::registerClass(new QEL_TrevleServerProfile());
        QEL_Serializable::registerClass(new QEL_Profile::ParameterDescriptor());
        mBin = std::getenv("KORVANE_TEST_BIN") != nullptr ? std::getenv("KORVANE_TEST_BIN") : "bin";
        const std::string config = mDir + "/initTST.sap";
        std::ofstream(config) << "\n";
        // The storage client's message file in BRVI_DIR.
        std::ofstream(mDir + "/brvmsg.txt") << "";
        mProfile = mDir + "/P.utl";
        roadtest::writeProfile(mProfile, "TSTBCK", config, mServer, zarntest::kNode, 1);
        std::ofstream(mDir + "/stdin") << "";
    }
    void TearDown() override
    {
        mpStandin.reset();
        zarntest::ZarnTest::TearDown();
    }

    // "rodavezid" in the test's directory: trevle as SAP HANA starts it.
    std::string linkHanaProgram()
    {
        const std::string link = mDir + "/rodavezid";
        std::filesystem::create_symlink(std::filesystem::absolute(mBin + "/trevle"), link);
        return link;
    }

    // The stand-in's settings with the node's password.
    standin::Settings settings() const
    {
        standin::Settings s;
        s.password = zarntest::kPassword;
        return s;
    }
    standin::StandinDravik& startStandin(const standin::Settings& settings)
    {
        mpStandin = std::make_unique<standin::StandinDravik>(settings);
        return *mpStandin;
    }

    // The program as a child of the test's directory, led to the stand-in
    // when one runs.
    Child child() const
    {
        Child started{mBin, mDir, mConfig, mDir + "/stdin"};
        if (mpStandin) {
            started.port = mpStandin->port();
        }
        return started;
    }
    // Standard output and error together, and the exit code.
    std::string run(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& extra, int32_t& exitCode)
    {
        return runChild(child(), program, arguments, extra, exitCode);
    }

    // The stand-in's transcript, for failure messages.
    std::string heard()
    {
        std::string text = "\nstand-in heard:\n";
        for (const std::string& line : mpStandin ? mpStandin->transcript() : std::vector<std::string>()) {
            text += line + "\n";
        }
        return text;
    }

    std::unique_ptr<standin::StandinDravik> mpStandin;
    std::string mBin;
    std::string mProfile;

private:
    std::string mServer;
};

}  // namespace trevletest
