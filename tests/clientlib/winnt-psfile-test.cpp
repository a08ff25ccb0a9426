// The file half of the platform layer: paths and their creation, file
// sizes, moving trees, the repository file for the user's language and the
// file-time texts.
#include "clientlib/winnt/psfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/korvane-pslayer.h"
#include "ut-testsupport.h"

namespace {
namespace fs = std::filesystem;
using clientlibtest::ScratchDir;
using clientlibtest::writeAll;

// Checks path handling, disk usage, moving and locking of files, the choice of a message file by
// language, and file times. Tests that need files work in a scratch directory of their own,
// removed when the test ends. The language tests change environment variables through UserLocale,
// which puts the old values back, and the time test fixes the date and time formats in the same
// way. Path cases use placeholders, because the scratch directory and the host name are known only
// at run time.
struct MkdirCase {
    const char* name;
    std::string path;  // "@" stands for the scratch directory, "#" for this host
    int32_t rc;
    const char* made;  // under the scratch directory, or null
};

void PrintTo(const MkdirCase& c, std::ostream* os)
{
    *os << c.name;
}

// googletest makes a new fixture object for each case, so one case cannot find directories made by
// another.
class MkdirPathTest : public ::testing::TestWithParam<MkdirCase> {
protected:
    // With host h and scratch directory /tmp/s, "//#/D$@/unc/x" becomes "//h/D$/tmp/s/unc/x". The
    // search starts from the front after each replacement, so the inserted text must not contain
    // the character being replaced, and a path with '#' would be altered by the second loop.
    std::string expand(std::string text) const
    {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, dir.path().string());
        for (size_t at; (at = text.find('#')) != std::string::npos;)
            text.replace(at, 1, pslayer::hostName());
        return text;
    }

    ScratchDir dir;
};

TEST_P(MkdirPathTest, CreatesEveryDirectoryOfThePath)
{
    const MkdirCase& c = GetParam();
    // Prepared for two of the cases: a plain file where a directory would be needed, and a path
    // that already exists in full.
    writeAll(dir.file("plainfile"), "x");
    fs::create_directories(dir.path() / "exists/deeper");
    EXPECT_EQ(c.rc, psMkdirPath(expand(c.path).c_str(), nullptr));
    if (c.made != nullptr) {
        EXPECT_TRUE(fs::is_directory(dir.path() / c.made));
    }
}

// A share is accepted when it names this host and a drive share such as D$; the rest is then a
// local path. Another host or an ordinary share name is refused. The root succeeds with nothing to
// create, whereas an empty path is an error.
INSTANTIATE_TEST_SUITE_P(
    Paths, MkdirPathTest,
    ::testing::Values(MkdirCase{"absolute", "@/a/b/c", 0, "a/b/c"}, MkdirCase{"trailingSlash", "@/t/u/", 0, "t/u"},
                      MkdirCase{"allThere", "@/exists/deeper", 0, "exists/deeper"},
                      MkdirCase{"thisHostShare", "//#/D$@/unc/x", 0, "unc/x"},
                      MkdirCase{"otherHostShare", "//not-this-host-name/D$@/unc/y", PS_RC_BAD_PATH, nullptr},
                      MkdirCase{"notAShare", "//#/data@/z", PS_RC_BAD_PATH, nullptr},
                      MkdirCase{"root", "/", 0, nullptr}, MkdirCase{"empty", "", PS_RC_BAD_PATH, nullptr},
                      MkdirCase{"underAFile", "@/plainfile/sub", PS_RC_DIR_NOT_CREATED, nullptr}),
    [](const ::testing::TestParamInfo<MkdirCase>& info) { return std::string(info.param.name); });

TEST(PsFileTest, FullPathsFollowTheSameRules)
{
    char out[PS_PATH_SIZE];
    ASSERT_EQ(0, psFullPath("/a/b", out, sizeof out));
    EXPECT_STREQ("/a/b", out);
    // The host and the drive share are dropped, leaving the path below them.
    ASSERT_EQ(0, psFullPath(("//" + pslayer::hostName() + "/C$/x/y").c_str(), out, sizeof out));
    EXPECT_STREQ("/x/y", out);
    ASSERT_EQ(0, psFullPath("rel/name", out, sizeof out));
    EXPECT_EQ(fs::current_path().string() + "/rel/name", out);
    EXPECT_EQ(PS_RC_BAD_PATH, psFullPath("//elsewhere/C$/x", out, sizeof out));
    // "/longer" needs eight bytes with its terminator. A result that does not fit is reported as a
    // bad path, not cut off.
    char tiny[4];
    EXPECT_EQ(PS_RC_BAD_PATH, psFullPath("/longer", tiny, sizeof tiny));
    // The buffer is filled first to show that a name containing a slash leaves it untouched; the
    // return value is 0 in both cases and does not tell them apart.
    std::strcpy(out, "kept");
    EXPECT_EQ(0, psAbsolutePrefix(out, sizeof out, "/has/slash"));
    EXPECT_STREQ("kept", out);
    // The leading blanks are dropped before the current directory is put in front.
    EXPECT_EQ(0, psAbsolutePrefix(out, sizeof out, "  bare"));
    EXPECT_EQ(fs::current_path().string() + "/bare", out);
    EXPECT_EQ(1, psCanCreatePath(fs::current_path().string().c_str()));
}

TEST(PsFileTest, FileSizeIsWhatTheDiskHolds)
{
    ScratchDir dir;
    uint64_t size = 1;
    EXPECT_EQ(PS_RC_EMPTY_NAME, psFileSize("", &size));
    // A failing system call comes back as its plain errno value, not as one of the PS_RC codes.
    EXPECT_EQ(ENOENT, psFileSize(dir.file("missing").c_str(), &size));
    writeAll(dir.file("full"), std::string(5000, 'x'));
    ASSERT_EQ(0, psFileSize(dir.file("full").c_str(), &size));
    // 5000 and not a multiple of a block size: a file without holes is not rounded up to the
    // blocks it occupies.
    EXPECT_EQ(5000u, size);
    {
        // The inner block closes the stream, so the last byte is written out before the size is
        // asked for.
        std::ofstream sparse(dir.file("sparse"), std::ios::binary);
        sparse.seekp(64 * 1024 * 1024);
        sparse.put('x');
    }
    ASSERT_EQ(0, psFileSize(dir.file("sparse").c_str(), &size));
    // The file is 67,108,865 bytes long but holds a single written byte after a hole. The result
    // must count what is stored, which presumes a file system that keeps holes unallocated.
    EXPECT_LT(size, 64u * 1024 * 1024);
    EXPECT_EQ(PS_RC_EMPTY_NAME, psCheckFileSystem("/", nullptr, 0));
    // A name with two leading slashes is not taken for a remote one here.
    EXPECT_EQ(0, psIsRemoteName("//server/share"));
}

TEST(PsFileTest, MovingATreeLeavesHiddenFilesBehind)
{
    ScratchDir dir;
    fs::create_directories(dir.path() / "from/sub");
    writeAll(dir.file("from/one"), "1");
    writeAll(dir.file("from/sub/two"), "2");
    writeAll(dir.file("from/sub/.hidden"), "h");
    // The target does not exist beforehand; the move creates it together with its subdirectory. As
    // the hidden file stays, the source subdirectory stays as well.
    psMoveFilesInDir(dir.file("from").c_str(), dir.file("to").c_str());
    EXPECT_EQ("1", clientlibtest::readAll(dir.file("to/one")));
    EXPECT_EQ("2", clientlibtest::readAll(dir.file("to/sub/two")));
    EXPECT_FALSE(fs::exists(dir.path() / "to/sub/.hidden"));
    EXPECT_TRUE(fs::exists(dir.path() / "from/sub/.hidden"));
    EXPECT_FALSE(fs::exists(dir.path() / "from/one"));
}

TEST(PsFileTest, VolumeLockOnADescriptor)
{
    EXPECT_EQ(PS_RC_LOCK_FAILED, psFileLock(-1));
    ScratchDir dir;
    std::FILE* pFile = std::fopen(dir.file("volume").c_str(), "w");
    ASSERT_NE(nullptr, pFile);
    // The lock works on the descriptor, so it is released before fclose closes that descriptor.
    EXPECT_EQ(0, psFileLock(fileno(pFile)));
    EXPECT_EQ(0, psFileUnlock(fileno(pFile)));
    std::fclose(pFile);
}

struct LanguageCase {
    const char* locale;
    const char* abbreviation;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.locale);
}

class LanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTest, LocaleNamesMapToTheHomePlatformsAbbreviations)
{
    char out[PS_LANGUAGE_SIZE];
    // The output buffer must have PS_LANGUAGE_SIZE bytes; no size is passed.
    psLanguageAbbreviation(GetParam().locale, out);
    EXPECT_STREQ(GetParam().abbreviation, out);
}

// Language and territory decide together: de_DE and de_CH differ, as do pt_BR and pt_PT. The
// encoding and a suffix such as @euro do not matter. C, POSIX and names that are not recognised
// give ENU.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest,
                         ::testing::Values(LanguageCase{"de_DE.UTF-8", "DEU"}, LanguageCase{"de_CH", "DES"},
                                           LanguageCase{"en_US.UTF-8", "ENU"}, LanguageCase{"en_GB", "ENG"},
                                           LanguageCase{"es_ES.UTF-8@euro", "ESN"}, LanguageCase{"pt_BR", "PTB"},
                                           LanguageCase{"pt_PT", "PTG"}, LanguageCase{"zh_TW.UTF-8", "CHT"},
                                           LanguageCase{"C", "ENU"}, LanguageCase{"POSIX", "ENU"},
                                           LanguageCase{"xx_YY", "ENU"}, LanguageCase{"english", "ENU"}));

// Sets LC_ALL for a test (the language functions read the user's locale
// name from the environment) and puts the old value back.
class UserLocale {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may become
    // invalid when the environment changes.
    explicit UserLocale(const char* name)
    {
        const char* pOld = std::getenv("LC_ALL");
        mHad = pOld != nullptr;
        if (mHad)
            mOld = pOld;
        setenv("LC_ALL", name, 1);
        mHadBrvDir = std::getenv("BRV_DIR") != nullptr;
        if (mHadBrvDir)
            mBrvDir = std::getenv("BRV_DIR");
        // A BRV_DIR from the environment of whoever runs the tests must not influence which files
        // are found.
        unsetenv("BRV_DIR");
    }
    // A variable that was not set is removed again instead of being set to an empty string, which
    // programs can tell apart. BRV_DIR needs no such branch, as it is already unset.
    ~UserLocale()
    {
        if (mHad)
            setenv("LC_ALL", mOld.c_str(), 1);
        else
            unsetenv("LC_ALL");
        if (mHadBrvDir)
            setenv("BRV_DIR", mBrvDir.c_str(), 1);
    }

private:
    bool mHad;
    std::string mOld;
    bool mHadBrvDir;
    std::string mBrvDir;
};

TEST(RepositoryNameTest, SpanishLooksForItsOwnFileAndFallsBackToEnglish)
{
    UserLocale locale("es_ES.UTF-8");
    ScratchDir dir;
    char name[PS_REPOS_NAME_SIZE];
    psGetReposName(name, sizeof name, 0, dir.path().c_str());
    // The English name comes back although the directory is empty, so the result does not prove
    // that the file exists.
    EXPECT_STREQ("kelenu.txt", name);
    writeAll(dir.file("kelesp.txt"), "");
    psGetReposName(name, sizeof name, 0, dir.path().c_str());
    EXPECT_STREQ("kelesp.txt", name);
    // With 1 the name begins with qxm. The kelesp.txt already there does not satisfy that request,
    // which falls back to kelenu.txt until qxmesp.txt exists.
    psGetReposName(name, sizeof name, 1, dir.path().c_str());
    EXPECT_STREQ("kelenu.txt", name);
    writeAll(dir.file("qxmesp.txt"), "");
    psGetReposName(name, sizeof name, 1, dir.path().c_str());
    EXPECT_STREQ("qxmesp.txt", name);
    char language[PS_LANGUAGE_SIZE];
    psGetReposLanguage(language);  // looks in the current directory only
    // Makes the same check in the current directory, so the expectation holds wherever the tests
    // are started.
    EXPECT_STREQ(fs::exists("kelesp.txt") ? "esp" : "enu", language);
    psGetUserLanguage(language);
    // The user's language comes from the locale alone and needs no file.
    EXPECT_STREQ("esp", language);
}

// The blocks end one UserLocale before the next begins, so that each restores the environment in
// turn.
TEST(RepositoryNameTest, UserLanguageOfChineseDependsOnTheScript)
{
    char language[PS_LANGUAGE_SIZE];
    {
        UserLocale locale("zh_CN.UTF-8");
        psGetUserLanguage(language);
        EXPECT_STREQ("chs", language);
    }
    {
        UserLocale locale("zh_TW.UTF-8");
        psGetUserLanguage(language);
        EXPECT_STREQ("cht", language);
    }
    {
        UserLocale locale("sv_SE.UTF-8");  // not one of its own: as the repository language
        psGetUserLanguage(language);
        EXPECT_STREQ("enu", language);
    }
}

TEST(FileTimeTest, TimesBecomeLocaleTexts)
{
    clientlibtest::DefaultFormats formats;
    char text[64];
    // A file time of zero means no time and is shown as a dash.
    psFileTimeToText(0, text, sizeof text);
    EXPECT_STREQ("-", text);
    std::time_t value = 1609502400;  // 2021-01-01 12:00:00 UTC
    psFileTime fileTime = psFileTimeOf(value);
    // File times count units of 100 nanoseconds from 1601: (1609502400 + 11644473600) * 10000000.
    EXPECT_EQ(132539760000000000ull, fileTime);
    psFileTimeToText(fileTime, text, sizeof text);
    char expected[64];
    // The expected text comes from utTimeToText, so the comparison does not tie the test to one
    // time zone.
    utTimeToText(value, expected, sizeof expected);
    EXPECT_STREQ(expected, text);
    struct tm fields;
    psFileTimeToTm(fileTime, &fields);
    // tm_year counts from 1900, so 121 is 2021. Hour 12 shows that the fields are in UTC.
    EXPECT_EQ(121, fields.tm_year);
    EXPECT_EQ(12, fields.tm_hour);
    psFindData find{fileTime, 0, 0};
    char first[64];
    char second[64];
    // One size is given for both buffers, so they must be equally large.
    psFindDataTimes(&find, first, second, sizeof first);
    EXPECT_STREQ(expected, first);
    EXPECT_STREQ("-", second);
    utSystemTime epoch{1601, 1, 1, 1, 0, 0, 0, 0};
    utDate date{};
    psSystemTimeToDate(&epoch, &date);
    EXPECT_EQ(1601, utYearOf(&date));
    EXPECT_EQ(1, date.day);
}
}  // namespace
