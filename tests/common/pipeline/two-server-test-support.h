/*
 * Gives each test a second server beside the base fixture's, with its own store root under the
 * same directory but the same node name and password. SetUp lets the base run first because mDir
 * is used right after it, then creates the root, opens an admin object on it, adds the node and
 * writes an option file named after the server.
 */
#pragma once
// The stand-in fixture with a second server of a root of its own, for tests
// that store copies or stubs on two servers.
#include <fstream>
#include <memory>
#include <string>

#include "tests/common/storage/zarn-test-support.h"

namespace pipetest {

class TwoServerTest : public zarntest::ZarnTest {
protected:
    static constexpr const char* kSecondServer = "SECONDSRV";

    void SetUp() override
    {
        ZarnTest::SetUp();
        mSecondRoot = mDir + "/root2";
        BRV_ServerConfig config;
        config.serverName = kSecondServer;
        config.fsync = false;
        config.pwIterations = 1000;
        BRV_Admin::initRoot(mSecondRoot, config);
        mpSecondAdmin = std::make_unique<BRV_Admin>(mSecondRoot);
        mpSecondAdmin->addNode(zarntest::kNode, zarntest::kPassword);
        std::ofstream out(mDir + "/" + kSecondServer + ".opt", std::ios::trunc);
        out << "SERVERNAME " << kSecondServer << "\nSTOREROOT " << mSecondRoot << "\nNODENAME " << zarntest::kNode
            << "\n";
    }
    void TearDown() override
    {
        // Released before the base teardown; as a member it would otherwise live until the fixture
        // is destroyed, after that teardown.
        mpSecondAdmin.reset();
        ZarnTest::TearDown();
    }
    QEL_ServerInfo first() const { return serverInfo(); }
    QEL_ServerInfo second() const { return serverInfo(kSecondServer); }
    std::vector<BRV_Catalogue::ObjectRow> secondObjects(const std::string& filespace)
    {
        return mpSecondAdmin->objects(zarntest::kNode, filespace, false);
    }

    std::string mSecondRoot;
    std::unique_ptr<BRV_Admin> mpSecondAdmin;
};

}  // namespace pipetest
