// A backup list read into an empty file list takes its places in one batch;
// a list read into a list that holds an entry already is added entry by
// entry. Both must leave the same list, and an entry added afterwards must
// land where it would have landed.

#include "tests/dravik/planner/planner-test-support.h"

using namespace plannertest;

namespace {

struct ShapeCase {
    const char* name;
    const char* caller;  // "" or "BRARCHIVE"
    int32_t redologs;
    // The list's lines; "{}" stands for the scratch directory. A file is
    // made for every line with a size, of that many bytes; a line of size
    // -1 names no file.
    std::vector<std::pair<std::string, int64_t>> lines;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::pair<std::string, int64_t>> oneDirectory()
{
    std::vector<std::pair<std::string, int64_t>> lines;
    for (int i = 0; i < 40; ++i) {
        lines.emplace_back("{}/one/file" + std::to_string(i), (i * 7919) % 61);
    }
    return lines;
}

std::vector<std::pair<std::string, int64_t>> manyDirectories()
{
    std::vector<std::pair<std::string, int64_t>> lines;
    for (int i = 0; i < 42; ++i) {
        const char* pDisk = i % 3 == 0 ? "sapdata" : i % 3 == 1 ? "origlogA" : "plain";
        lines.emplace_back("{}/" + std::string(pDisk) + std::to_string(i % 6) + "/f" + std::to_string(i), i % 5);
    }
    return lines;
}

std::vector<std::pair<std::string, int64_t>> duplicateNames()
{
    return {{"{}/d/a", 3}, {"{}/d/b", 5},     {"{}/d/a", 3},     {"{}/d/sub/../b", 5}, {"{}/d/c", 3},
            {"{}/d/c", 3}, {"{}/d/gone", -1}, {"{}/d/gone", -1}, {"{}/d/a", 3}};
}

std::vector<std::pair<std::string, int64_t>> equalSizes()
{
    std::vector<std::pair<std::string, int64_t>> lines;
    for (int i = 0; i < 20; ++i) {
        lines.emplace_back("{}/eq/f" + std::to_string(i), 8);
    }
    return lines;
}

// Missing files are kept failed with size 0, among the empty files.
std::vector<std::pair<std::string, int64_t>> missingAndEmpty()
{
    std::vector<std::pair<std::string, int64_t>> lines;
    for (int i = 0; i < 12; ++i) {
        lines.emplace_back("{}/m/f" + std::to_string(i), i % 3 == 0 ? -1 : i % 3 == 1 ? 0 : 9);
    }
    return lines;
}

class ListReadInOneBatch : public PlannerTest, public ::testing::WithParamInterface<ShapeCase> {
protected:
    static constexpr int32_t kAfter = 1000;

    std::string expandLine(const std::string& line) const
    {
        std::string text = line;
        text.replace(text.find("{}"), 2, mDirectory);
        return text;
    }

    QEL_CountedPointer<QEL_Para> plannerFor(const ShapeCase& c, const std::string& list)
    {
        QEL_CountedPointer<QEL_Para> pcPlanner = makePlanner();
        pcPlanner->set_bi_caller(c.caller);
        pcPlanner->editParameters().redologs = c.redologs;
        pcPlanner->editParameters().input_text = QEL_CString(list.c_str());
        return pcPlanner;
    }

    // Every field the planner sets from the list, in list order; the index
    // of a listed entry counted from the first entry given (those added
    // after the list are numbered from kAfter on).
    static std::vector<std::string> entries(QEL_Para& planner, size_t first)
    {
        std::vector<std::string> result;
        size_t at = 0;
        for (const auto& pEntry : planner.getBackupFileList()) {
            if (at++ < first) {
                continue;
            }
            result.push_back(
                str(pEntry->name) + " size=" + std::to_string(pEntry->size) +
                " given=" + std::to_string(pEntry->sizeGiven) + " state=" + std::to_string(pEntry->state) +
                " copy=" + std::to_string(pEntry->copy) + " type=" + std::to_string(pEntry->fileType) +
                " index=" + std::to_string(pEntry->index - (pEntry->index > kAfter ? 0 : static_cast<int32_t>(first))) +
                " disk=" + std::to_string(pEntry->disk));
        }
        return result;
    }

    // Entries added after the list: sizes met in it and new ones, and a
    // name it holds.
    static void addAfter(QEL_Para& planner, const std::string& listedName)
    {
        int32_t count = kAfter;
        double total = 0;
        for (const auto& [name, size] : std::vector<std::pair<std::string, int64_t>>{
                 {"/after/big", 1000}, {"/after/three", 3}, {"/after/zero", 0}, {"/after/eight", 8}, {listedName, 3}}) {
            count = planner.addBackupFile(QEL_WString(name.c_str()), size, true, count, total, false);
        }
    }
};

TEST_P(ListReadInOneBatch, PlacesEntriesAsAddingEachDoes)
{
    const ShapeCase& c = GetParam();
    std::string list;
    for (const auto& [line, size] : c.lines) {
        const std::string name = expandLine(line);
        if (size >= 0) {
            writeFile(name.substr(mDirectory.size() + 1), std::string(static_cast<size_t>(size), 'x'));
        }
        list += name + "\n";
    }
    // One entry in the list before it is read: larger than every file, so
    // that it stays first where the list is ordered by size.
    QEL_CountedPointer<QEL_Para> pcEachAdded = plannerFor(c, list);
    int32_t count = 0;
    double total = 0;
    pcEachAdded->addBackupFile(QEL_WString((mDirectory + "/first").c_str()), 1 << 20, true, count, total, false);
    const size_t ahead = pcEachAdded->getBackupFileList().size();
    ASSERT_GT(ahead, 0u);
    QEL_CountedPointer<QEL_Para> pcBatch = plannerFor(c, list);

    const int32_t read = pcBatch->readbackupfile();
    EXPECT_EQ(pcEachAdded->readbackupfile(), read);
    EXPECT_EQ(pcBatch->getNumFiles(), read);
    const std::vector<std::string> placed = entries(*pcBatch, 0);
    EXPECT_EQ(placed.size(), static_cast<size_t>(read));
    EXPECT_EQ(placed, entries(*pcEachAdded, ahead));

    const std::string listedName = expandLine(c.lines.front().first);
    addAfter(*pcBatch, listedName);
    addAfter(*pcEachAdded, listedName);
    EXPECT_EQ(entries(*pcBatch, 0), entries(*pcEachAdded, ahead));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListReadInOneBatch,
                         ::testing::Values(ShapeCase{"OneDirectory", "", 0, oneDirectory()},
                                           ShapeCase{"ManyDirectories", "", 0, manyDirectories()},
                                           ShapeCase{"DuplicateNames", "", 0, duplicateNames()},
                                           ShapeCase{"EqualSizes", "", 0, equalSizes()},
                                           ShapeCase{"MissingAndEmpty", "", 0, missingAndEmpty()},
                                           ShapeCase{"ArchiveInListOrder", "BRARCHIVE", 0, manyDirectories()},
                                           ShapeCase{"ArchiveCopies", "BRARCHIVE", 2, duplicateNames()}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
