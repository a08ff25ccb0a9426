/*
 * Checks the life of temporary files on a real disk: creation under a unique private name,
 * writing, closing, and removal when the owning object is destroyed unless keepFile was called.
 * Tests take the name while the object lives and look on disk after its block has ended. A name
 * from createTempFileName has no owning object, so the test that collects such names removes the
 * files itself. Two tests set TMPDIR to steer where files are made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "scoped-variable.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// Reads one buffer of at most 1000 bytes and shrinks the text to the count that read returned, so
// the padding zeros do not reach a comparison.
std::string content(const QEL_CString& name)
{
    QEL_File file(name, QEL_CString("rb"));
    std::string text(1000, '\0');
    text.resize(file.read(text.data(), text.size()));
    return text;
}

class TemporaryFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
};

TEST_F(TemporaryFileTest, PrivateUniqueFileInTheTemporaryDirectory)
{
    QEL_TemporaryFile first;
    QEL_TemporaryFile second;
    const QEL_CString name = first.getFileName();
    EXPECT_NE(str(name), str(second.getFileName()));
    EXPECT_EQ(str(QEL_System::getTempDirectory()), str(QEL_System::dirName(name)));
    EXPECT_EQ(0u, str(QEL_System::baseName(name)).find("zarnerp"));
    EXPECT_TRUE(QEL_File::exists(name, 1));
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(0600u, QEL_File::getMode(name) & 0777u);
}

TEST_F(TemporaryFileTest, RemovedWithItsOwnerUnlessKept)
{
    struct Case {
        bool closeFirst;
        bool keep;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        // Declared outside the block because the object is gone by the time the disk is checked.
        QEL_CString name;
        {
            QEL_TemporaryFile file;
            name = file.getFileName();
            file.writeLine(QEL_CString("line"));
            if (c.closeFirst) {
                file.close();
                EXPECT_EQ(str(name), str(file.getFileName()));
            }
            if (c.keep) {
                file.keepFile();
            }
        }
        EXPECT_EQ(c.keep, QEL_File::exists(name, 1)) << c.closeFirst << c.keep;
        if (c.keep) {
            EXPECT_EQ("line\n", content(name));
            QEL_File::remove(name);
        }
    }
}

TEST_F(TemporaryFileTest, WritesNarrowAndWideTexts)
{
    QEL_TemporaryFile file;
    EXPECT_EQ(2u, file.write(QEL_CString("ab")));
    EXPECT_EQ(2u, file.write(QEL_WString(u"cd")));
    file.writeLine(QEL_WString(u"e"));
    file.close();
    EXPECT_EQ("abcde\n", content(file.getFileName()));
    // Closing ends writing but not the file itself, which content has just read back by name.
    EXPECT_THROW(file.write(QEL_CString("x")), QEL_IllegalStateException);
    EXPECT_THROW(file.writeLine(QEL_CString("x")), QEL_IllegalStateException);
}

TEST_F(TemporaryFileTest, NamesAreReservedOnDisk)
{
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        QEL_CString name = QEL_TemporaryFile::createTempFileName();
        EXPECT_TRUE(QEL_File::exists(name, 1));
        EXPECT_EQ(0600u, QEL_File::getMode(name) & 0777u);
        names.insert(str(name));
        // The file is removed before the next name is drawn, so five different names cannot be put
        // down to clashes with files still on disk.
        QEL_File::remove(name);
    }
    EXPECT_EQ(5u, names.size());
}

TEST_F(TemporaryFileTest, RelativeTemporaryDirectoryStillGivesAnAbsoluteName)
{
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path("/");
    // The relative "tmp" resolves against the current directory, which was just made the root, so
    // the name must begin with "/tmp/".
    envtest::ScopedVariable temporary("TMPDIR", "tmp");
    QEL_CString name;
    {
        QEL_TemporaryFile file;
        name = file.getFileName();
        EXPECT_EQ(0u, str(name).find("/tmp/zarnerp"));
        // Moving elsewhere loses nothing: the file still goes with its owner.
        std::filesystem::current_path(savedDirectory);
    }
    EXPECT_FALSE(QEL_File::exists(name, 1));
}

TEST_F(TemporaryFileTest, NoTemporaryDirectoryNoFile)
{
    // A directory that exists but cannot take files for anyone: /proc.
    envtest::ScopedVariable temporary("TMPDIR", "/proc");
    try {
        QEL_TemporaryFile file;
        FAIL() << "no file can be made in /proc";
    } catch (const QEL_InstantiationException& e) {
        EXPECT_NE(std::string::npos, str(e.getMessage().toAscii()).find("QEL_TemporaryFile"));
    }
    EXPECT_THROW(QEL_TemporaryFile::createTempFileName(), QEL_InstantiationException);
}

}  // namespace
