#pragma once

// The dravik program run by the service tests: a registry root and a unit
// directory of the test's own, shared with the test process, so what the
// program wrote is read back through the registry module.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/korvane-environment.h"
#include "platform/korvane-process.h"
#include "platform/korvane-servicehost.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace servicetest {

struct ProgramRun {
    int32_t exitCode = -1;
    std::string output;
};

// A started program whose output is read until a text appears or it ends.
class RunningProgram {
public:
    RunningProgram() = default;
    // A program that a failed test left running is stopped, so no daemon
    // outlives its test.
    ~RunningProgram()
    {
        if (mChild.outputFd >= 0) {
            korvane::platform::closeDescriptor(mChild.outputFd);
        }
        if (mChild.pid > 0) {
            korvane::platform::sendTerminate(static_cast<uint32_t>(mChild.pid));
            int32_t exitCode = 0;
            korvane::platform::waitForChild(mChild.pid, exitCode);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment)
    {
        std::vector<std::string> argv{"dravik"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return korvane::platform::spawnReader(program, argv, environment, mChild) == 0;
    }
    void readUntil(const std::string& until)
    {
        while (until.empty() || mOutput.find(until) == std::string::npos) {
            char buffer[256];
            int error = 0;
            const int64_t got = korvane::platform::readSome(mChild.outputFd, buffer, sizeof buffer, error);
            if (got <= 0) {
                break;
            }
            mOutput.append(buffer, static_cast<size_t>(got));
        }
    }
    ProgramRun finish()
    {
        readUntil(std::string());
        korvane::platform::closeDescriptor(mChild.outputFd);
        mChild.outputFd = -1;
        ProgramRun run;
        EXPECT_EQ(korvane::platform::waitForChild(mChild.pid, run.exitCode), 0);
        mChild.pid = -1;
        run.output = mOutput;
        return run;
    }
    int pid() const { return mChild.pid; }
    const std::string& output() const { return mOutput; }

private:
    korvane::platform::ChildProcess mChild;
    std::string mOutput;
};

// KORVANE_REGISTRY_DIR of this process and of the programs it runs points
// into a scratch directory, DRAVIK_UNIT_DIR into another, while it lives.
class ServiceFixture : public testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mProgram = std::string(bin) + "/dravik";
        mRoot = mDirectory.file("registry");
        mUnitDirectory = mDirectory.file("units");
        ASSERT_TRUE(std::filesystem::create_directory(mUnitDirectory));
        korvane::platform::setVariable("KORVANE_REGISTRY_DIR", mRoot.c_str());
        mEnvironment.push_back(std::string("VORN_NLS_CATALOG_PATH=") + bin);
        mEnvironment.push_back("KORVANE_REGISTRY_DIR=" + mRoot);
        mEnvironment.push_back("DRAVIK_UNIT_DIR=" + mUnitDirectory);
    }
    void TearDown() override { korvane::platform::unsetVariable("KORVANE_REGISTRY_DIR"); }

    ProgramRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {})
    {
        RunningProgram program;
        std::vector<std::string> environment = mEnvironment;
        environment.insert(environment.end(), extra.begin(), extra.end());
        if (!program.start(mProgram, arguments, environment)) {
            ADD_FAILURE() << "dravik cannot be started";
            return ProgramRun();
        }
        return program.finish();
    }

    std::string unitFile() const { return mUnitDirectory + "/dravik.service"; }

    acceptortest::ScratchDirectory mDirectory;
    std::string mProgram;
    std::string mRoot;
    std::string mUnitDirectory;
    std::vector<std::string> mEnvironment;
};

}  // namespace servicetest
