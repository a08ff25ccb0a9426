// An RMAN incremental backup and its restore through the built programs:
// trevle started by BRBACKUP for a full online backup, with a profile that
// asks for incremental backups, hands the data files to rman on the daemon's
// request, and the restore of that backup goes back to rman because the
// store holds its stubs. rman and sqlplus are small scripts of the test:
// sqlplus keeps the instance's state in a file, rman records what it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dravik/handlers/road-test-support.h"
#include "tests/common/dbcontrol/sqlplus-state-standin.h"

namespace {

namespace fs = std::filesystem;
using roadtest::contains;
using roadtest::Outcome;
using roadtest::readFile;
using roadtest::savedBackupId;

constexpr const char* kCatalogPassword = "Rcat-Secret-1357";

// The queries of the backup and restore beside the instance's mode.
const char* const kSqlplusQueries = R"SH(*'v$tempfile'*) cat "$d/tempfiles" ;;
*'v$database'*) echo "  4021983467" ;;
*'v$controlfile'*) printf '\nSTATUS\n-------\nNAME\n-------\n\n%s\n\n' "$(cat "$d/controlfile")" ;;
*DBMS_RCVMAN*) printf 'Call completed.\n\n              1234\n\n' ;;
)SH";

const char* const kRman = R"SH(#!/bin/sh
d=$STANDIN_DIR
n=$(($(cat "$d/rman.count" 2>/dev/null || echo 0) + 1))
echo $n >"$d/rman.count"
cat >"$d/rman.$n.stdin"
echo "Recovery Manager: Release 19.0.0.0.0"
exit 0
)SH";

class RmanRoad : public roadtest::Road {
protected:
    void SetUp() override
    {
        mProfileSettings =
            "INCREMENTAL CUMULATIVE\nINCREMENTAL_LEVEL 0\nINCREMENTAL_CHANNELS 2\nINCREMENTAL_CATALOG_USER rcat\n"
            "INCREMENTAL_CATALOG_CONNECT_STRING RCATDB\n";
        Road::SetUp();
        mTools = mDir / "tools";
        for (const fs::path& directory : {mTools, mDir / "oh" / "dbs", mDir / "ora", mDir / "sapbackup" / "run1"}) {
            fs::create_directories(directory);
        }
        const std::string sqlplus = dbtest::statefulSqlplusScript(kSqlplusQueries);
        for (const auto& [name, text] : {std::pair{"sqlplus", sqlplus.c_str()}, std::pair{"rman", kRman}}) {
            std::ofstream(mTools / name) << text;
            fs::permissions(mTools / name, fs::perms::owner_all);
        }
        mDatafiles = {(mDir / "ora" / "system.dbf").string(), (mDir / "ora" / "temp.dbf").string(),
                      (mDir / "ora" / "users.dbf").string()};
        for (const std::string& file : mDatafiles) {
            std::ofstream(file) << "data of " << file;
        }
        std::ofstream(mTools / "tempfiles") << mDatafiles[1] << "\n";
        std::ofstream(mDir / "oh" / "dbs" / "initTST.ora")
            << "db_name = TST\ncontrol_files = ('" << (mDir / "ora" / "cntrl.ctl").string() << "')\n";
        std::ofstream(mDir / "ora" / "cntrl.ctl") << "current";
        std::ofstream(mTools / "controlfile") << (mDir / "ora" / "cntrl.ctl").string();
        std::ofstream(mDir / "sapbackup" / "run1" / "cntrl.ctl") << "old";
        mEnvironment = {"PATH=" + mTools.string() + ":/usr/bin:/bin", "STANDIN_DIR=" + mTools.string(),
                        "ORACLE_HOME=" + (mDir / "oh").string(), "SAPBACKUP=" + (mDir / "sapbackup").string(),
                        "TMPDIR=" + mDir.string()};
    }
    // rman's standard input of its calls, in order.
    std::vector<std::string> rmanInputs() const
    {
        std::vector<std::string> inputs;
        for (int n = 1; fs::exists(mTools / ("rman." + std::to_string(n) + ".stdin")); ++n) {
            inputs.push_back(readFile(mTools / ("rman." + std::to_string(n) + ".stdin")));
        }
        return inputs;
    }

    fs::path mTools;
    std::vector<std::string> mDatafiles;
};

TEST_F(RmanRoad, AFullOnlineBackupGoesToRmanAndItsRestoreToo)
{
    ASSERT_EQ(storePassword().exitCode, 0);
    const Outcome catalog = trevle({"-f", "catalog_password", "-p", mProfile, kCatalogPassword});
    ASSERT_EQ(catalog.exitCode, 0) << catalog.output;

    // The control file copy that BRBACKUP leaves for the backup.
    std::ofstream(mDir / "cntrl.copy") << "copy";
    const std::vector<std::string> common = mEnvironment;
    mEnvironment.insert(mEnvironment.end(),
                        {"VORN_BACKUP_CONTROLFILE=" + (mDir / "cntrl.copy").string(), "BI_CALLER=BRBACKUP",
                         "BI_BACKUP=FULL", "BI_REQUEST=NEW", "BI_TYPE=ONLINE", "BI_MODE=FULL"});
    const Outcome backup = trevle({"-f", "backup", "-t", "file", "-p", mProfile, "-i", writeList("L", mDatafiles)});
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    const std::string bid = savedBackupId(backup.output);
    ASSERT_EQ(bid.substr(0, 6), "TSTBCK") << backup.output;
    for (const std::string& file : mDatafiles) {
        EXPECT_TRUE(contains(backup.output, "\n#SAVED " + bid + " " + file + "\n")) << file << backup.output;
    }
    std::vector<std::string> inputs = rmanInputs();
    ASSERT_EQ(inputs.size(), 2u);
    // The catalogue password reached rman, and only rman.
    EXPECT_TRUE(contains(inputs[1], std::string("connect catalog rcat/\"") + kCatalogPassword + "\"@RCATDB"))
        << inputs[1];
    EXPECT_TRUE(contains(inputs[1], "incremental level=0 cumulative tag " + bid)) << inputs[1];
    EXPECT_FALSE(contains(inputs[1], "temp.dbf")) << inputs[1];
    EXPECT_FALSE(contains(backup.output, kCatalogPassword));
    EXPECT_FALSE(fs::exists(mDir / "cntrl.copy"));

    mEnvironment = common;
    std::vector<std::string> restores;
    for (const std::string& file : mDatafiles) {
        restores.push_back(bid + " " + file);
    }
    const Outcome restore = trevle({"-f", "restore", "-p", mProfile, "-i", writeList("R", restores)});
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    for (const std::string& file : mDatafiles) {
        EXPECT_TRUE(contains(restore.output, "#RESTORED " + bid + " " + file + "\n")) << file << restore.output;
    }
    inputs = rmanInputs();
    ASSERT_EQ(inputs.size(), 3u) << restore.output;
    EXPECT_TRUE(contains(inputs[2], "set until scn 1235;")) << inputs[2];
    EXPECT_TRUE(contains(inputs[2], "restore datafile ")) << inputs[2];
    EXPECT_FALSE(contains(inputs[2], "temp.dbf")) << inputs[2];
    EXPECT_FALSE(contains(restore.output, kCatalogPassword));
    // The newest run directory holds the instance's control file now.
    EXPECT_EQ(readFile(mDir / "sapbackup" / "run1" / "cntrl.ctl"), "current");
}

}  // namespace
