/*
 * Checks the path and disk functions of QEL_System on the file system of the machine that runs the
 * tests. The text functions are driven from tables of input and expected output, and results are
 * turned into std::string so that a failure prints readable text. Where a result depends on the
 * current directory, the test asks for that directory first and builds the expected value from it.
 * The catalogue is opened once, before the first test of the suite.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

class SystemPathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

struct PathCase {
    const char* path;
    const char* expected;
};

TEST_F(SystemPathsTest, BaseName)
{
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    };
    // The suffix is matched without regard to case: ".DBF" takes ".dbf" off "file.dbf". An empty
    // suffix takes nothing off, a slash at the very end belongs to the last component ("sub/"),
    // and "/" alone is its own base name.
    const Case cases[] = {
        {"/oracle/dir/file.dbf", ".DBF", "file"},
        {"/oracle/dir/file.dbf", "", "file.dbf"},
        {"/oracle/dir/sub/", "", "sub/"},
        {"plain", "", "plain"},
        {"/name", "", "name"},
        {"/", "", "/"},
        {"", "", ""},
        // The suffix cuts at its first occurrence, also in the middle.
        {"/d/a.log.old", ".LOG", "a"},
        {"/d/readme", ".txt", "readme"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, str(QEL_System::baseName(c.path, c.suffix))) << c.path;
    }
}

TEST_F(SystemPathsTest, DirName)
{
    // A path without a slash comes back whole, not as ".", and a trailing slash does not count as
    // a separator, so "/oracle/dir/sub/" gives "/oracle/dir". When the only separator is the
    // leading one, the root itself must remain.
    const PathCase cases[] = {
        {"/oracle/dir/file.dbf", "/oracle/dir"},
        {"/oracle/dir/sub/", "/oracle/dir"},
        {"plain", "plain"},
        {"/name", "/"},
        {"a/b", "a"},
        {"/", "/"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(c.expected, str(QEL_System::dirName(c.path))) << c.path;
    }
    EXPECT_TRUE(QEL_System::dirName(QEL_WString(u"/name")) == u"/");
}

TEST_F(SystemPathsTest, MakeAbsolutePath)
{
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b", "/base", "/base/a/b"},
        {"a/b", "/base/", "/base/a/b"},
        {"/rooted/x", "/base", "/rooted/x"},
        {"x", "/", "/x"},
        {"", "/base", ""},
        // '\' is an ordinary character in a local path here.
        {"a\\b", "/base", "/base/a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, str(QEL_System::makeAbsolutePath(c.path, c.base))) << c.path;
    }
    const std::string cwd = str(QEL_System::getCurrentDirectory().toAscii());
    ASSERT_FALSE(cwd.empty());
    // With one argument the base is the current directory. At the root the separator is already
    // there, so appending "/f" to it would wrongly expect "//f".
    EXPECT_EQ(cwd == "/" ? "/f" : cwd + "/f", str(QEL_System::makeAbsolutePath("f")));
}

TEST_F(SystemPathsTest, NormalizePath)
{
    // A ".." at the root is dropped, and a relative path that starts with a name is simply rooted:
    // in "a/../../b" the first ".." cancels a, the second finds nothing left, and b ends up as
    // "/b".
    const PathCase cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"a/../../b", "/b"},
        {"//a//b/", "/a/b"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/", "/"},
        {"", ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(c.expected, str(QEL_System::normalizePath(c.path))) << c.path;
    }
    // A relative path that starts with "." or ".." is joined to the current
    // directory with its components left in place.
    const std::string cwd = str(QEL_System::getCurrentDirectory().toAscii());
    const std::string prefix = cwd == "/" ? "/" : cwd + "/";
    EXPECT_EQ(prefix + "../x", str(QEL_System::normalizePath("../x")));
    EXPECT_EQ(prefix + "./y/../z", str(QEL_System::normalizePath("./y/../z")));
}

TEST_F(SystemPathsTest, NarrowFormsKeepEveryByte)
{
    // The narrow forms go through the wide ones; bytes 0x80-0xFF must come
    // back unchanged.
    const std::string path = "/d\xe4ta/f\xfcle\xff.dbf";
    QEL_CString narrow(path.data(), path.size());
    EXPECT_EQ("f\xfcle\xff.dbf", str(QEL_System::baseName(narrow, QEL_CString())));
    EXPECT_EQ("f\xfcle\xff", str(QEL_System::baseName(narrow, QEL_CString(".DBF"))));
    EXPECT_EQ("/d\xe4ta", str(QEL_System::dirName(narrow)));
    EXPECT_EQ(path, str(QEL_System::normalizePath(narrow)));
    EXPECT_EQ("/b/\xe4", str(QEL_System::makeAbsolutePath(QEL_CString("\xe4"), QEL_CString("/b"))));
}

TEST_F(SystemPathsTest, LongPathsAreNeverCut)
{
    QEL_CString base = QEL_TemporaryFile::createTempFileName();
    // The name comes with a file already created under it, which has to go before mkdir can make a
    // directory there.
    QEL_File::remove(base);
    std::string deep = str(base);
    // Twelve components of 41 characters, slash included, add 492 to the base, which takes the
    // whole path past 500.
    for (int i = 0; i < 12; ++i) {
        deep += "/" + std::string(40, static_cast<char>('a' + i));
    }
    QEL_CString output;
    ASSERT_EQ(
        0, QEL_System::executeSysCommand("mkdir -p " + QEL_System::quoteForShell(QEL_CString(deep.c_str())), output));
    ASSERT_GT(deep.size(), 500u);
    const std::filesystem::path saved = std::filesystem::current_path();
    // The current directory belongs to the whole process. Both ASSERTs stand before this change,
    // so their early return leaves the process where it was, and the old directory is restored
    // before the tree is deleted.
    std::filesystem::current_path(deep);
    EXPECT_EQ(deep, str(QEL_System::getCurrentDirectory().toAscii()));
    EXPECT_EQ(deep + "/f", str(QEL_System::makeAbsolutePath("f")));
    {
        QEL_File file(QEL_CString("f"), QEL_CString("w"));
        EXPECT_EQ(deep + "/f", str(file.getName()));
    }
    EXPECT_TRUE(QEL_File::exists(QEL_CString((deep + "/f").c_str()), 1));
    EXPECT_EQ(deep, str(QEL_File::realPath(QEL_CString((deep + "/.//").c_str()))));
    std::filesystem::current_path(saved);
    QEL_System::executeSysCommand("rm -rf " + QEL_System::quoteForShell(base), output);
}

TEST_F(SystemPathsTest, DirectoriesAndDiskSpace)
{
    QEL_TemporaryFile file;
    const QEL_CString name = file.getFileName();
    const QEL_CString directory = QEL_System::dirName(name);
    EXPECT_TRUE(QEL_System::isDirectory(directory));
    EXPECT_TRUE(QEL_System::isDirectory(QEL_WString(directory)));
    EXPECT_FALSE(QEL_System::isDirectory(name));
    EXPECT_FALSE(QEL_System::isDirectory("/nonexistent/korvane"));

    // A file answers for the disk of its directory.
    const int64_t freeForFile = QEL_System::getFreeDiskSpace(name);
    EXPECT_GT(freeForFile, 0);
    EXPECT_GT(QEL_System::getUsedDiskSpace(directory), 0);
    EXPECT_EQ(0, QEL_System::getFreeDiskSpace(QEL_CString("/nonexistent/korvane")));

    // A requirement of 0 must pass quietly: an exception here is outside the try block and fails
    // the test.
    QEL_System::checkFreeSpace(name, 0);
    // 2^44 MiB is 2^64 bytes: it must not wrap round to a requirement of 0.
    try {
        QEL_System::checkFreeSpace(name, uint64_t(1) << 44);
        FAIL() << "no disk has that much room";
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(328, e.getMessage().getNumber());
        // The inserts arrive as texts: the file's name is readable.
        EXPECT_NE(std::string::npos, str(e.getMessage().toAscii()).find(str(name)));
    }
}

}  // namespace
