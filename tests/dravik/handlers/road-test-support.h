#pragma once

// The road through the built programs: dravik in console mode on a free
// loopback port with a registry of its own, trevle started as SAP's tools
// start it, and a stand-in storage root with node ALPHA.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/road-fixture.h"
#include "tests/platform/zarnapi/standin-server.h"

namespace roadtest {

namespace fs = std::filesystem;

inline constexpr const char* kPassword = "Road-Secret-2468";

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The backup id of the first "#SAVED" line.
inline std::string savedBackupId(const std::string& output)
{
    const size_t at = output.find("#SAVED ");
    if (at == std::string::npos) {
        return std::string();
    }
    const size_t begin = at + 7;
    return output.substr(begin, output.find(' ', begin) - begin);
}

class Road : public RoadFixture {
protected:
    Road() : RoadFixture("road", 300) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
        mProfile = StandinServer{.server = "ROADSRV",
                                 .node = "ALPHA",
                                 .password = kPassword,
                                 .sid = "TST",
                                 .prefix = "TSTBCK",
                                 .sessions = 2,
                                 .profileName = "P.utl",
                                 .profileSettings = mProfileSettings}
                       .make(mDir);
        startDravik();
    }

    // The programs' environment: a derived road's own values first, so they
    // win over the common ones.
    std::vector<std::string> environment() const override
    {
        std::vector<std::string> values = mEnvironment;
        values.insert(values.end(), {"LC_ALL=C", "TZ=UTC", "VORN_NLS_CATALOG_PATH=" + mBin,
                                     "KORVANE_REGISTRY_DIR=" + (mDir / "registry").string(),
                                     "BRVI_DIR=" + mDir.string(), "BRVI_CONFIG=" + (mDir / "dsm.opt").string(),
                                     "ORACLE_SID=TST", "DRAVIK_PORT=" + std::to_string(mPort), "PATH=/usr/bin:/bin"});
        return values;
    }

    // trevle with the arguments; the time limit ends a hanging child, it
    // never paces the test.
    Outcome trevle(const std::vector<std::string>& arguments) { return run(mBin + "/trevle", arguments); }

    Outcome storePassword()
    {
        return trevle({"-f", "password", "-p", mProfile, std::string("ROADSRV:ALPHA:") + kPassword});
    }

    // A tree of an empty file, small files and one of several MiB.
    std::vector<fs::path> makeTree()
    {
        fs::create_directory(mDir / "files");
        std::mt19937 random(4711);
        const std::vector<std::pair<const char*, size_t>> sizes{
            {"empty.dat", 0}, {"one.txt", 1}, {"small.bin", 3000}, {"large.bin", 5 * 1024 * 1024 + 17}};
        std::vector<fs::path> files;
        for (const auto& [name, size] : sizes) {
            std::string bytes(size, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            std::ofstream(mDir / "files" / name, std::ios::binary) << bytes;
            files.push_back(mDir / "files" / name);
        }
        return files;
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& lines)
    {
        std::ofstream out(mDir / name);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        return (mDir / name).string();
    }

    // Set by a derived road before this SetUp: profile lines before the
    // server section, and environment values for both programs.
    std::string mProfileSettings;
    std::vector<std::string> mEnvironment;

    std::string mProfile;
};

}  // namespace roadtest
