/*
 * Checks how a source path is cut down to a bare name, the part after the last slash or backslash
 * without its last extension, and that the returned pointer depends on the name alone and outlives
 * the input.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/base/qel-sourcename.h"

namespace {

struct NameCase {
    const char* path;
    const char* name;
};

// Null needs its own text, because streaming a null character pointer is undefined.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << (c.path != nullptr ? c.path : "(null)");
}

class SourceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SourceName, DropsDirectoryAndExtension)
{
    EXPECT_STREQ(QEL_sourceName(GetParam().path), GetParam().name);
}

// Only the last dot of the last path part counts: "a/b.tar.gz" keeps "b.tar", the dot in "dir.d"
// is ignored, and the leading dot of ".hidden" starts no extension.
INSTANTIATE_TEST_SUITE_P(Paths, SourceName,
                         ::testing::Values(NameCase{"/work/main/library/base/qel-listbase.cpp", "qel-listbase"},
                                           NameCase{"library\\base\\qel-listbase.cpp", "qel-listbase"},
                                           NameCase{"qel-file.h", "qel-file"}, NameCase{"qel-file", "qel-file"},
                                           NameCase{"dir.d/noext", "noext"}, NameCase{"a/b.tar.gz", "b.tar"},
                                           NameCase{"/x/.hidden", ".hidden"}, NameCase{"/x/", ""}, NameCase{"", ""},
                                           NameCase{nullptr, ""}));

TEST(SourceNameStability, SameNameGivesTheSamePointerWhateverTheInput)
{
    std::string path = "/some/dir/qel-stable.cpp";
    const char* first = QEL_sourceName(path.c_str());
    path.assign("other/qel-stable.h");  // the input may go away
    // Compares addresses, not characters.
    EXPECT_EQ(QEL_sourceName(path.c_str()), first);
    path.clear();
    EXPECT_STREQ(first, "qel-stable");
}

}  // namespace
