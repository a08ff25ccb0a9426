#pragma once

// The built trevle (or a link to it) started as a child with a plain
// environment: the catalogue, BRVI_DIR and BRVI_CONFIG of the test, the
// stand-in daemon's port when there is one, standard input from a file.
// runChild gives standard output and error back together.
//
// Threading: one call per thread; nothing is shared.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/korvane-toolrunner.h"

namespace trevletest {

struct Child {
    std::string bin;     // the catalogue's directory
    std::string dir;     // BRVI_DIR
    std::string config;  // BRVI_CONFIG
    std::string input;   // the file read as standard input
    int32_t port = -1;   // DRAVIK_PORT; -1: not set
};

// The child's whole environment: the plain one with the extra entries, each
// replacing the variable it names (an entry "NAME=" sets an empty value).
inline std::vector<std::string> childEnvironment(const Child& child, const std::vector<std::string>& extra)
{
    std::vector<std::string> environment = {"LC_ALL=C",
                                            "TZ=UTC",
                                            "VORN_NLS_CATALOG_PATH=" + child.bin,
                                            "BRVI_DIR=" + child.dir,
                                            "BRVI_CONFIG=" + child.config,
                                            "PATH=/usr/bin:/bin"};
    if (child.port >= 0) {
        environment.push_back("DRAVIK_PORT=" + std::to_string(child.port));
    }
    for (const std::string& entry : extra) {
        korvane::platform::setEnvironmentEntry(environment, entry);
    }
    return environment;
}

// The time limit ends a hanging child; it never paces the test.
inline std::string runChild(const Child& child, const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extra, int32_t& exitCode)
{
    korvane::platform::ToolCommand command;
    command.program = "/usr/bin/timeout";
    command.arguments = {"-k", "5", "120", program};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.environment = childEnvironment(child, extra);
    command.input = korvane::platform::ToolInput::File;
    command.inputFile = child.input;
    std::string output;
    EXPECT_EQ(korvane::platform::runTool(command, exitCode, &output), 0);
    return output;
}

}  // namespace trevletest
