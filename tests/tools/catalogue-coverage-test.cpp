// Every message identifier that the code of the tree uses is in the catalogue
// of the build, with the same severity letter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "clientlib/nls/amsgrtrv.h"

namespace fs = std::filesystem;

namespace {

// Identifier -> first file that uses it.
std::map<std::string, std::string> identifiersInCode()
{
    // Only these folders under the source root are scanned. The tests folder is not among them, so
    // an identifier made up in a test, such as VQM0001E, need not be in the catalogue.
    static const char* const folders[] = {"library", "clientlib", "common",   "trevle",
                                          "dravik",  "mmapi",     "platform", "tools"};
    static const std::regex identifier("VQM[0-9]{4}[A-Z]");
    std::map<std::string, std::string> found;
    for (const char* folder : folders) {
        fs::path root = fs::path(KORVANE_SOURCE_DIR) / folder;
        // A folder that is absent from the tree is passed over, because the recursive iterator
        // throws on a path that does not exist.
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string content = text.str();
            // The match iterator points into content, so the text has to stay in a named variable
            // while the loop runs. emplace leaves an existing key alone, which keeps the first
            // file found for an identifier.
            for (std::sregex_iterator it(content.begin(), content.end(), identifier), end; it != end; ++it)
                found.emplace(it->str(), fs::relative(entry.path(), KORVANE_SOURCE_DIR).string());
        }
    }
    return found;
}

TEST(CatalogueCoverage, EveryIdentifierOfTheCodeIsInTheCatalogue)
{
    const char* directory = std::getenv("VORN_NLS_CATALOG_PATH");
    ASSERT_NE(directory, nullptr) << "VORN_NLS_CATALOG_PATH is not set";
    nlReset();
    nlsInfo info;
    fs::path catalogueDir = fs::path(directory) / "EN_US";
    ASSERT_EQ(nlInit("zarnerp.cat", 10, catalogueDir.c_str(), 4, 0, 0, 0, &info, "zarnerp.cat"), 0) << info.message;
    std::map<std::string, std::string> used = identifiersInCode();
    // With no identifiers found the loop below would check nothing and the test would still pass.
    EXPECT_FALSE(used.empty());
    for (const auto& [id, file] : used) {
        // The four digits after VQM are read as a decimal number: VQM7546E gives 7546, VQM0001E
        // gives 1.
        int32_t number = std::stoi(id.substr(3, 4));
        // No inserts are passed, so the lookup must not read any.
        char* text = nullptr;
        nlGetMsgValues(number, &text, nullptr, 0, 0, nullptr);
        std::string shown = text ? text : "";
        std::free(text);
        // The first 8 characters are the whole identifier with its severity letter, so VQM7546W in
        // the catalogue does not satisfy VQM7546E in the code. A null text was turned into an
        // empty string and fails here too. EXPECT lets the loop go on, so one run lists every
        // identifier that is absent.
        EXPECT_EQ(shown.compare(0, 8, id), 0) << id << " (used in " << file << ") is not in the catalogue; message "
                                              << number << " reads \"" << shown << "\"";
    }
    nlTerm();
    nlReset();
}

}  // namespace
