/*
 * Exercises QEL_File against real files: opening, reading and writing through the stream, and the
 * static functions that query, change, copy and rename by path. Each test gets its own directory,
 * made in SetUp and deleted with its contents in TearDown, and most build their input with
 * writeFile. Failures are provoked with missing paths, closed files and links, and the expected
 * exception type is part of each check.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// Takes the length from the string, so embedded zero bytes survive the conversion; the zero-byte
// line test relies on that.
std::string str(const QEL_CString& s)
{
    return std::string(s.data(), s.length());
}

// A fresh directory under the temporary directory, removed with its files.
class FileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }

    void SetUp() override
    {
        QEL_CString name = QEL_TemporaryFile::createTempFileName();
        // The temporary name comes with a file behind it, since remove raises for a missing one.
        // That file has to go before mkdir can use the same name.
        QEL_File::remove(name);
        mDirectory = str(name);
        QEL_CString output;
        // A fatal failure here skips the test body, so no test works in a directory that was not
        // made.
        ASSERT_EQ(0, QEL_System::executeSysCommand("mkdir " + QEL_System::quoteForShell(name), output));
    }

    void TearDown() override
    {
        QEL_CString output;
        QEL_System::executeSysCommand("rm -rf " + QEL_System::quoteForShell(QEL_CString(mDirectory.c_str())), output);
    }

    QEL_CString path(const std::string& name) const { return QEL_CString((mDirectory + "/" + name).c_str()); }

    QEL_CString writeFile(const std::string& name, const std::string& content) const
    {
        QEL_File file(path(name), QEL_CString("wb"));
        file.write(content.data(), content.size());
        // Closing before the path is returned flushes the stream, so callers that query the size
        // or reopen the file see the whole content.
        file.close();
        return path(name);
    }

    std::string mDirectory;
};

TEST_F(FileTest, ExistsByKind)
{
    const QEL_CString file = writeFile("f", "x");
    struct Case {
        QEL_CString path;
        int32_t flags;
        bool exists;
    };
    // Flag 1 asks for a file, 2 for a directory, and 3 accepts either. A path that cannot be
    // looked up, such as one whose single name has 5000 characters, answers false instead of
    // raising.
    const Case cases[] = {
        {file, 1, true},
        {file, 2, false},
        {file, 3, true},
        {QEL_CString(mDirectory.c_str()), 2, true},
        {QEL_CString(mDirectory.c_str()), 1, false},
        {path("missing"), 3, false},
        {file + "/below", 3, false},  // a non-directory in the prefix
        {QEL_CString(("/" + std::string(5000, 'n')).c_str()), 3, false},
    };
    for (const Case& c : cases) {
        // The path is cut to 80 characters so that a failure of the overlong case stays readable.
        EXPECT_EQ(c.exists, QEL_File::exists(c.path, c.flags)) << str(c.path).substr(0, 80) << " " << c.flags;
    }
}

TEST_F(FileTest, NameIsAbsoluteAndOpenFailureNamesTheFile)
{
    QEL_File file(writeFile("n", "1"), QEL_CString("r"));
    EXPECT_EQ(mDirectory + "/n", str(file.getName()));
    EXPECT_EQ("r", str(file.getMode()));
    try {
        QEL_File missing(path("missing"), QEL_CString("r"));
        // Reached only if the open did not raise. FAIL returns from the test, so the missing
        // exception cannot pass unnoticed.
        FAIL();
    } catch (const QEL_FileIOException& e) {
        EXPECT_NE(std::string::npos, str(e.getMessage().toAscii()).find("missing"));
    }
}

TEST_F(FileTest, ReadLineKeepsLinesWhole)
{
    // Lengths chosen around a piece of 1023 characters: the first line has its newline just behind
    // such a piece, and the 3000 characters of the last line need several. Both must come back as
    // one line.
    const std::string exact(1023, 'a');
    const std::string longer(3000, 'b');
    QEL_File file(writeFile("lines", exact + "\n" + "short\n" + longer), QEL_CString("r"));
    EXPECT_EQ(exact + "\n", str(file.readLine()));
    EXPECT_EQ("short\n", str(file.readLine()));
    // The last line has no newline in the file and none is added. After it, an empty string marks
    // the end, whereas an empty line would still carry its newline.
    EXPECT_EQ(longer, str(file.readLine()));
    EXPECT_EQ("", str(file.readLine()));
    EXPECT_TRUE(file.isEof());

    // A zero byte is part of its line: the bytes behind it, past the first
    // 1023, are no line of their own.
    const std::string zero = "KEY a" + std::string(1, '\0') + std::string(1100, 'c') + " HIDDEN 1\n";
    // The first line has 5 + 1 + 1100 + 10 = 1116 bytes, so HIDDEN lies beyond byte 1023. A reader
    // that measured its pieces with strlen would stop at the zero byte and could later return the
    // rest as a separate line.
    QEL_File withZero(writeFile("zero", zero + "NEXT 2\n"), QEL_CString("r"));
    EXPECT_EQ(zero, str(withZero.readLine()));
    EXPECT_EQ("NEXT 2\n", str(withZero.readLine()));

    // The file stood at its end; after rewind reading works again from the first byte.
    file.rewind();
    char buffer[8];
    // The caller's buffer includes room for the terminator, so 8 bytes take 7 characters. Unlike
    // the other overload, this one returns a partial line.
    EXPECT_EQ(7u, file.readLine(buffer, sizeof buffer));
    EXPECT_EQ(std::string(7, 'a'), std::string(buffer));
}

TEST_F(FileTest, ClosedFileRefusesStreamOperations)
{
    QEL_File file(writeFile("c", "x"), QEL_CString("r+"));
    file.close();
    file.close();  // nothing happens the second time
    char buffer[4];
    // After close each stream operation raises instead of passing a null stream to the C library.
    // An object that was never opened behaves the same way.
    EXPECT_THROW(file.isEof(), QEL_NullPointerException);
    EXPECT_THROW(file.read(buffer, 1), QEL_NullPointerException);
    EXPECT_THROW(file.write(QEL_CString("x")), QEL_NullPointerException);
    EXPECT_THROW(file.readLine(), QEL_NullPointerException);
    EXPECT_THROW(file.putString("x"), QEL_NullPointerException);
    EXPECT_THROW(file.seekToEnd(), QEL_NullPointerException);
    EXPECT_THROW(file.rewind(), QEL_NullPointerException);
    QEL_File never;
    EXPECT_FALSE(never.isOpen());
    EXPECT_THROW(never.isEof(), QEL_NullPointerException);
}

TEST_F(FileTest, NoCloseFileStaysOpen)
{
    const QEL_CString name = writeFile("keep", "kept");
    std::FILE* stream = nullptr;
    {
        // The third argument marks the stream as not to be closed. An explicit close then raises
        // and leaves the file open.
        QEL_File noClose(name, QEL_CString("r"), 1);
        EXPECT_THROW(noClose.close(), QEL_IllegalAccessException);
        EXPECT_TRUE(noClose.isOpen());
        // open returns the raw stream. It is kept because the test has to close it itself once the
        // QEL_File object is gone.
        stream = noClose.open(name, QEL_CString("r"), false);
        // (open closed the first stream itself: no-close guards close only)
    }
    // The destructor let the stream be; it is still readable.
    char buffer[5] = {};
    EXPECT_EQ(4u, std::fread(buffer, 1, 4, stream));
    EXPECT_STREQ("kept", buffer);
    std::fclose(stream);
}

TEST_F(FileTest, ExclusiveOpen)
{
    QEL_File file;
    // With true the file must not exist yet: the first open creates it, and the second one below
    // raises even though the file was closed in between.
    std::FILE* stream = file.open(path("new"), QEL_CString("w"), true);
    ASSERT_NE(nullptr, stream);
    file.write(QEL_CString("abc"));
    file.close();
    // The mask leaves just the permission bits, as the mode may also carry the file type.
    EXPECT_EQ(0600u, QEL_File::getMode(path("new")) & 0777u);
    EXPECT_THROW(file.open(path("new"), QEL_CString("w"), true), QEL_FileIOException);
    // Never through a symbolic link.
    QEL_CString output;
    // The link points to a target that does not exist. An ordinary open for writing would follow
    // it and create the target, so the target's absence is checked as well as the exception.
    QEL_System::executeSysCommand(
        "ln -s " + QEL_System::quoteForShell(path("target")) + " " + QEL_System::quoteForShell(path("link")), output);
    EXPECT_THROW(file.open(path("link"), QEL_CString("w"), true), QEL_FileIOException);
    EXPECT_FALSE(QEL_File::exists(path("target"), 1));
}

TEST_F(FileTest, WriteSeekAndPutString)
{
    QEL_File file(path("w"), QEL_CString("w+"));
    EXPECT_EQ(3u, file.write(QEL_CString("abc")));
    EXPECT_GE(file.putString("de"), 0);
    // C streams need a repositioning between writing and reading. rewind does it here, and
    // seekToEnd below does it for the way back to writing.
    EXPECT_TRUE(file.rewind());
    char buffer[6] = {};
    EXPECT_EQ(5u, file.read(buffer, 5));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_TRUE(file.seekToEnd());
    file.write(QEL_CString("f"));
    file.close();
    // The size is asked for after close, when buffered bytes have reached the file: 3 + 2 + 1 = 6.
    EXPECT_EQ(6, QEL_File::getSize(path("w")));
}

TEST_F(FileTest, StatusQueries)
{
    const QEL_CString name = writeFile("s", "12345");
    QEL_File::Status status = QEL_File::getStat(name);
    EXPECT_EQ(5, status.size);
    EXPECT_FALSE(status.isDirectory);
    QEL_File::chmod(0640, name);
    EXPECT_EQ(0640u, QEL_File::getMode(name) & 0777u);

    // The system call sets both times together, so each setter has to carry the other time over.
    // The values differ so that a mix-up shows: after the second change of the modification time,
    // the access time must still be 1100000000.
    QEL_File::setModificationTime(name, QEL_Time(1000000000));
    QEL_File::setAccessTime(name, QEL_Time(1100000000));
    EXPECT_EQ(1000000000, QEL_File::getModificationTime(name).getTime());
    EXPECT_EQ(1100000000, QEL_File::getAccessTime(name).getTime());
    QEL_File::setModificationTime(name, QEL_Time(1200000000));
    EXPECT_EQ(1100000000, QEL_File::getAccessTime(name).getTime());
    QEL_File::touch(name);
    // touch moves the time to the present, which lies beyond the last value set above.
    EXPECT_GT(QEL_File::getModificationTime(name).getTime(), 1200000000);
    EXPECT_GT(QEL_File::getChangeTime(name).getTime(), 0);

    const QEL_CString missing = path("missing");
    EXPECT_THROW(QEL_File::getSize(missing), QEL_FileIOException);
    EXPECT_THROW(QEL_File::getMode(missing), QEL_FileIOException);
    EXPECT_THROW(QEL_File::getModificationTime(missing), QEL_FileIOException);
    EXPECT_THROW(QEL_File::touch(missing), QEL_FileIOException);
    // For a missing file chmod is checked against QEL_ErrnoException, where the other functions
    // are checked against QEL_FileIOException.
    EXPECT_THROW(QEL_File::chmod(0600, missing), QEL_ErrnoException);
}

TEST_F(FileTest, RemoveAndRename)
{
    const QEL_CString from = writeFile("from", "r");
    EXPECT_TRUE(QEL_File::rename(from, path("to")));
    EXPECT_FALSE(QEL_File::exists(from, 1));
    EXPECT_TRUE(QEL_File::exists(path("to"), 1));
    try {
        // The source was renamed away above, so this second rename has nothing to move.
        QEL_File::rename(from, path("other"));
        FAIL();
    } catch (const QEL_FileIOException& e) {
        // The file insert names both.
        const std::string message = str(e.getMessage().toAscii());
        EXPECT_NE(std::string::npos, message.find(str(from) + ", " + str(path("other"))));
    }
    QEL_File::remove(path("to"));
    EXPECT_FALSE(QEL_File::exists(path("to"), 1));
    EXPECT_THROW(QEL_File::remove(path("to")), QEL_FileIOException);
}

TEST_F(FileTest, CopyFile)
{
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        // The remainder gives byte values 0 to 250, zero bytes included. The period of 251 does
        // not divide the usual block sizes, so a block that is repeated or misplaced changes the
        // content.
        content.push_back(static_cast<char>(i % 251));
    }
    const QEL_CString source = writeFile("source", content);
    // The source is only read: a file nobody may write to still copies.
    QEL_File::chmod(0444, source);
    EXPECT_TRUE(QEL_File::copyFile(source, path("copy")));
    QEL_File copy(path("copy"), QEL_CString("rb"));
    // Larger than the 3000 bytes expected, so a copy that is too long would be noticed; resize
    // then trims it to what was read.
    std::string copied(4000, '\0');
    copied.resize(copy.read(copied.data(), copied.size()));
    EXPECT_EQ(content, copied);
    EXPECT_THROW(QEL_File::copyFile(path("missing"), path("copy2")), QEL_FileIOException);
    // copyFile is the function that copies; copy refuses with an exception even for a readable
    // source.
    EXPECT_THROW(QEL_File::copy(source, path("copy3")), QEL_IllegalAccessException);
}

TEST_F(FileTest, CopyFileFromASourceThatCannotBeWritten)
{
    // Not even the superuser may open this one for writing.
    const QEL_CString source("/sys/devices/system/cpu/online");
    if (!QEL_File::exists(source, 1)) {
        GTEST_SKIP() << "no read-only system file here";
    }
    // A privileged user can write to a file with mode 0444, so the test above alone would not show
    // that the source is opened for reading only.
    EXPECT_TRUE(QEL_File::copyFile(source, path("online")));
    EXPECT_GT(QEL_File::getSize(path("online")), 0);
}

TEST_F(FileTest, PathForms)
{
    EXPECT_TRUE(QEL_File::isAbsolutePath(QEL_CString("/a")));
    EXPECT_FALSE(QEL_File::isAbsolutePath(QEL_CString("a/b")));
    EXPECT_FALSE(QEL_File::isAbsolutePath(QEL_CString("")));
    // The answer is a number, 1 or 0, and a missing path is simply 0, not an error.
    EXPECT_EQ(1, QEL_File::isDirectoryPath(QEL_CString(mDirectory.c_str())));
    EXPECT_EQ(0, QEL_File::isDirectoryPath(writeFile("plain", "")));
    EXPECT_EQ(0, QEL_File::isDirectoryPath(path("missing")));
    EXPECT_EQ("file.dbf", str(QEL_File::baseName(QEL_CString("/d/file.dbf"))));
    EXPECT_EQ(str(QEL_System::makeAbsolutePath(QEL_CString("rel"))), str(QEL_File::absolutePath(QEL_CString("rel"))));
}

TEST_F(FileTest, RealPath)
{
    QEL_CString output;
    ASSERT_EQ(0, QEL_System::executeSysCommand("mkdir -p " + QEL_System::quoteForShell(path("a/b")) + " " +
                                                   QEL_System::quoteForShell(path("a/c")),
                                               output));
    const std::string d = mDirectory;
    struct Case {
        std::string path;
        std::string expected;
    };
    // An empty result means the path could not be resolved. The d cases need the directories made
    // above, since "." and ".." and doubled slashes are removed only where the directory before
    // them exists. At the root ".." stays at the root, and a relative name comes back relative.
    const Case cases[] = {
        {d + "/a/b/../c", d + "/a/c"},
        {d + "/a/./b", d + "/a/b"},
        {d + "/a//b", d + "/a/b"},
        {d + "/a/b/", d + "/a/b"},
        {d + "/a/b/.", d + "/a/b"},
        // A directory that the path leans on must exist.
        {d + "/a/missing/../c", ""},
        {d + "/missing//b", ""},
        // Nothing to resolve: no directory is looked at.
        {"/nowhere/x/y", "/nowhere/x/y"},
        {"/..", "/"},
        {"/", "/"},
        {"a", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, str(QEL_File::realPath(QEL_CString(c.path.c_str())))) << c.path;
    }
}

}  // namespace
