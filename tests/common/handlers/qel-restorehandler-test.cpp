// The restore road through the handlers: a tree backed up, found by the
// class-named inquiry and restored to another directory byte for byte with
// its mode and times, and the answers of the restore handler.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/handlers/backup-road-test-support.h"

namespace roadtest {
namespace {

using Line = standin::Settings::RestoreLine;

class RestoreRoad : public BackupRoad {
protected:
    // Backs the files up, then restores each into <dir>/back/<its name>.
    std::vector<Line> backUpTree(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::filesystem::create_directories(mDir + "/tree");
        std::filesystem::create_directories(mDir + "/back");
        std::vector<Line> lines;
        for (const auto& [name, bytes] : files) {
            const std::string path = file("tree/" + name, bytes);
            lines.push_back(Line{mSettings.backupId, path, mDir + "/back/" + name});
        }
        EXPECT_EQ(runBackup(), 0);
        return lines;
    }
};

TEST_F(RestoreRoad, TreeComesBackByteForByteWithModeAndTimes)
{
    mSettings.streams = 2;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "x"},
        {"three-blocks", noise(3 * 4096, 5)},
        {"five-mib", noise(5 * 1024 * 1024, 6)},
        {"gr\xc3\xbc\xc3\x9f" "e-\xe2\x82\xac.dat", noise(777, 7)},
    };
    std::filesystem::create_directories(mDir + "/tree");
    const std::vector<Line> list = backUpTree(files);
    // The originals change mode after the backup: the stored one comes back.
    std::vector<uint32_t> storedModes;
    for (const Line& line : list) {
        struct stat status {};
        ASSERT_EQ(::stat(line.file.c_str(), &status), 0);
        storedModes.push_back(status.st_mode & 07777u);
        ASSERT_EQ(::chmod(line.file.c_str(), 0600), 0);
    }
    EXPECT_EQ(runRestore(list), 0);
    const std::vector<Line>& lines = list;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(readFile(lines[i].target), files[i].second) << lines[i].target;
        EXPECT_EQ(logged("\n#RESTORED " + lines[i].backupId + " " + lines[i].file + "\n"), 1u) << lines[i].file;
        struct stat original {};
        struct stat restored {};
        ASSERT_EQ(::stat(lines[i].file.c_str(), &original), 0);
        ASSERT_EQ(::stat(lines[i].target.c_str(), &restored), 0);
        EXPECT_EQ(restored.st_mtime, original.st_mtime) << lines[i].target;
        EXPECT_EQ(restored.st_mode & 07777u, storedModes[i]) << lines[i].target;
    }
    EXPECT_EQ(BackupRoad::lines("QEL_RestoreResponseMessage"), files.size());
    EXPECT_EQ(BackupRoad::lines("QEL_InquiredMessage"), 1u);
}

}  // namespace
}  // namespace roadtest
