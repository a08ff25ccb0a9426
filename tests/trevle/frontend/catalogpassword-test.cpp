// trevle's "catalog_password": the RMAN logon that proves the password, and
// the server-entry file that keeps it only when the logon worked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "tests/common/storage/zarn-test-support.h"
#include "trevle/frontend/qel-catalogpassword.h"
#include "trevle/frontend/qel-trevlecommandline.h"
#include "trevle/frontend/qel-trevleprofilesetup.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CatalogPasswordTest : public zarntest::ZarnTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the paths below are built on its mDir.
        zarntest::ZarnTest::SetUp();
        QEL_Serializable::registerClass(new QEL_VqmFile());
        QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
        mConfig = mDir + "/initTST.sap";
        std::map<QEL_CString, QEL_CString> entries;
        // An entry that is there beforehand lets a test see that storing the catalogue password
        // leaves the others alone.
        entries[QEL_CString("TESTSRV")] = QEL_CString("node-secret");
        QEL_VqmFile::storeEntries(QEL_CString(mConfig.c_str()), entries, false);
        mTools = mDir + "/tools";
        std::filesystem::create_directory(mTools);
        mPath = zarntest::str(QEL_System::getenv("PATH"));
        QEL_System::setenv("PATH", (std::string(KORVANE_STANDIN_TOOLS) + ":" + mPath).c_str());
        QEL_System::setenv("STANDIN_DIR", mTools.c_str());
    }
    void TearDown() override
    {
        QEL_System::setenv("PATH", mPath.c_str());
        QEL_System::setenv("STANDIN_DIR", "");
        zarntest::ZarnTest::TearDown();
    }
    QEL_OnlyPointer<QEL_TrevleProfile> profile()
    {
        const std::string path = mDir + "/P.utl";
        // The temporary stream closes the file at the end of the statement, before the parser
        // opens it. The user rcat and the connect string RCATDB given here come back in the logon
        // line that rman receives.
        std::ofstream(path) << "BACKUPIDPREFIX TSTBCK\nCONFIG_FILE " << mConfig
                            << "\nINCREMENTAL_CATALOG_USER rcat\nINCREMENTAL_CATALOG_CONNECT_STRING RCATDB\n"
                               "SERVER TESTSRV\nBREVIKNODE ALPHA\nBRBACKUPMGTCLASS STANDARD\n"
                               "BRARCHIVEMGTCLASS STANDARD\nEND\n";
        QEL_TrevleCommandLine call;
        QEL_OnlyPointer<QEL_TrevleProfile> result = QEL_TrevleProfileSetup::createProfile(call);
        QEL_Profile::StandardParser parser{QEL_CString(path.c_str())};
        parser.parse(*result);
        return result;
    }
    // The rman answer of the next call.
    void rmanAnswers(int code, const std::string& output)
    {
        std::ofstream(mTools + "/rman.rc") << code << "\n";
        std::ofstream(mTools + "/rman.out") << output;
    }
    // Loads the file anew on each call, so the answer is what was written to disk and not a state
    // held in memory.
    std::string stored(const char* name)
    {
        QEL_OnlyPointer<QEL_VqmFile> file = QEL_VqmFile::loadVqmfile(QEL_CString(mConfig.c_str()));
        return zarntest::str(file->getPassword(QEL_WString(name)));
    }

    std::string mConfig;
    std::string mTools;
    std::string mPath;
};

TEST_F(CatalogPasswordTest, LogonWorkedStoresThePassword)
{
    rmanAnswers(0, "Recovery Manager: connected\n");
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    EXPECT_EQ(catalogPassword(*p, QEL_CString("Cat-Secret 9")), 0);
    // The password is stored under the name of the profile keyword, not under its value RCATDB.
    EXPECT_EQ(stored("INCREMENTAL_CATALOG_CONNECT_STRING"), "Cat-Secret 9");
    EXPECT_EQ(stored("TESTSRV"), "node-secret");
    // The password reaches rman on its input only; its command line is empty.
    EXPECT_EQ(readFile(mTools + "/rman.1.stdin"),
              "connect target /\nconnect catalog rcat/\"Cat-Secret 9\"@RCATDB\nquit\n");
    EXPECT_EQ(readFile(mTools + "/rman.1.argv"), "");
    // Message 7545 is the prompt, and it must not appear when the password was given as an
    // operand.
    EXPECT_TRUE(mpLog->texts(7545).empty());
}

// Standard input from a file for the while of one test, given back after.
class InputFrom {
public:
    // dup keeps the old standard input open under another number before dup2 replaces descriptor
    // 0. The file's own descriptor can then be closed, because descriptor 0 refers to the same
    // open file.
    explicit InputFrom(const std::string& path) : mSaved(dup(0))
    {
        const int fd = open(path.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
    }
    // Runs also when the block is left early, so the tests that follow read the former input
    // again.
    ~InputFrom()
    {
        dup2(mSaved, 0);
        close(mSaved);
    }

private:
    int mSaved;
};

TEST_F(CatalogPasswordTest, NoOperandPromptsAndTakesSixtyFourCharacters)
{
    rmanAnswers(0, "");
    // 70 characters are typed and 64 are to be kept, so the last 6 and the line end are dropped.
    const std::string typed(70, 'k');
    std::ofstream(mDir + "/typed") << typed << "\n";
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    {
        // The block ends the redirection before the checks below run.
        InputFrom input(mDir + "/typed");
        EXPECT_EQ(catalogPassword(*p, QEL_CString()), 0);
    }
    // ASSERT stops the test here when there was no prompt, since front() must not be called on an
    // empty list.
    ASSERT_EQ(mpLog->texts(7545).size(), 1u);
    EXPECT_NE(mpLog->texts(7545).front().find("rcat"), std::string::npos);
    EXPECT_NE(mpLog->texts(7545).front().find("RCATDB"), std::string::npos);
    EXPECT_EQ(stored("INCREMENTAL_CATALOG_CONNECT_STRING"), typed.substr(0, 64));
}

TEST_F(CatalogPasswordTest, RefusedLogonGivesRmansOutputAndKeepsTheFile)
{
    rmanAnswers(1, "RMAN-04004: error from recovery catalog database\n");
    // The whole content is compared afterwards, so a refused logon may neither add an entry nor
    // change an existing one.
    const std::string before = readFile(mConfig);
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    try {
        catalogPassword(*p, QEL_CString("wrong"));
        FAIL() << "no exception";
    } catch (const QEL_Exception& error) {
        // The exception has to carry rman's own output as well as the number, so that the user
        // sees why the logon failed.
        EXPECT_EQ(error.getMessage().getNumber(), 7546);
        EXPECT_NE(zarntest::str(error.getMessage().getText()).find("RMAN-04004"), std::string::npos);
    }
    EXPECT_EQ(readFile(mConfig), before);
}

struct RefusedCase {
    const char* name;
    const char* password;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnfitPassword : public CatalogPasswordTest, public ::testing::WithParamInterface<RefusedCase> {};

// Such a password would end the quoted logon or add a command of its own to
// rman's input, so rman is never started with it.
TEST_P(UnfitPassword, IsRefusedBeforeRmanStarts)
{
    rmanAnswers(0, "");
    const std::string before = readFile(mConfig);
    QEL_OnlyPointer<QEL_TrevleProfile> p = profile();
    try {
        catalogPassword(*p, QEL_CString(GetParam().password));
        FAIL() << "no exception";
    } catch (const QEL_Exception& error) {
        EXPECT_EQ(error.getMessage().getNumber(), 7546);
    }
    EXPECT_FALSE(std::filesystem::exists(mTools + "/rman.count"));
    EXPECT_EQ(readFile(mConfig), before);
}

// Placed in the logon line, the LineEnd password would give rcat/"ab on one line and a host
// command on the next. The DoubleQuote one would close the quotes after ab and leave c outside
// them.
INSTANTIATE_TEST_SUITE_P(Passwords, UnfitPassword,
                         ::testing::Values(RefusedCase{"DoubleQuote", "ab\"c"},
                                           RefusedCase{"LineEnd", "ab\nhost 'rm -rf /'"},
                                           RefusedCase{"CarriageReturn", "ab\rc"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
