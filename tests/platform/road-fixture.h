#pragma once

// What every road test through the built programs starts from: the build's
// program directory, a scratch directory of the test, removed after it, and
// the built dravik in console mode, which has to end with 0 and without an
// error line.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/console-dravik.h"

namespace roadtest {

class RoadFixture : public testing::Test {
protected:
    // The scratch directory is "/tmp/korvane-<name>-XXXXXX"; a child that
    // runs longer than childSeconds is ended (the limit never paces a test).
    RoadFixture(const char* pName, int childSeconds) : mpName(pName), mChildSeconds(childSeconds) {}

    // A derived road makes what it needs in mDir after this, under
    // ASSERT_NO_FATAL_FAILURE, so nothing is made when it failed.
    void SetUp() override
    {
        const char* bin = std::getenv("KORVANE_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        mBin = bin;
        // Appended: g++ 12 misreads a literal plus a string in Release builds
        // (-Wrestrict).
        std::string pattern("/tmp/korvane-");
        pattern.append(mpName).append("-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
    }
    void TearDown() override
    {
        if (mDravik.running()) {
            EXPECT_EQ(mDravik.stop(), 0) << mDravik.output();
            // A requested stop is no failure of the daemon.
            EXPECT_EQ(mDravik.output().find("unhandled exception"), std::string::npos) << mDravik.output();
        }
        std::error_code error;
        std::filesystem::remove_all(mDir, error);
    }

    // The environment of the programs, dravik's too.
    virtual std::vector<std::string> environment() const = 0;

    void startDravik()
    {
        ASSERT_TRUE(mDravik.start(mBin, environment())) << mDravik.output();
        mPort = mDravik.port();
    }

    // The program with the arguments in the environment, to its end.
    Outcome run(const std::string& program, const std::vector<std::string>& arguments)
    {
        Outcome outcome;
        const std::string failure = runLimited(program, arguments, environment(), mChildSeconds, outcome);
        EXPECT_EQ(failure, "");
        return outcome;
    }

    std::string mBin;
    std::filesystem::path mDir;
    uint16_t mPort = 0;
    ConsoleDravik mDravik;

private:
    const char* mpName;
    int mChildSeconds;
};

}  // namespace roadtest
