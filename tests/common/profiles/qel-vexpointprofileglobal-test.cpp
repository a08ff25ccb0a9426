// The GLOBAL section of a snapshot profile: defaults, each keyword's reader
// with good and bad values, the directories it creates, the written form and
// the serialised form.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/profiles/qel-backupidentifier.h"
#include "common/profiles/qel-vexpointprofileglobal.h"
#include "library/base/qel-file.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/common/profiles/snapshot-profile-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;
using snaptest::errorOf;

// The fixture gives the tests a scratch directory, a program name and the section class registered
// for serialisation. Most tests build a section from profile text with parse, then call a getter
// or validateParameter and compare the value or the error number. Parsing alone does not judge
// values, so a bad line shows its error only when it is read or validated.
class VexpointProfileGlobalTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        cattest::giveArguments("test_common");
        // SetUp runs before each test, but the static initialiser runs once per process, so the
        // class is registered a single time however many tests are run.
        static const bool registered = [] {
            QEL_Serializable::registerClass(new QEL_VexpointProfileGlobal());
            return true;
        }();
        (void)registered;
    }

    // A section read from the lines, as the profile parser reads it.
    std::unique_ptr<QEL_VexpointProfileGlobal> parse(const std::string& lines)
    {
        auto section = std::make_unique<QEL_VexpointProfileGlobal>();
        parseText(*section, lines);
        return section;
    }
};

TEST_F(VexpointProfileGlobalTest, EmptySectionHasItsDefaultsAndValidates)
{
    // Nothing is parsed here, so the values below come from the section's own defaults.
    QEL_VexpointProfileGlobal section;
    EXPECT_NO_THROW(section.validate());
    // With PLENK_DIR unset, the directory of the executable stands in for it, and the logs and
    // shared subdirectories are expected beneath it.
    const std::string programDirectory = str(QEL_System::getExecutableDirectory());
    EXPECT_EQ(str(section.getPlenkDir()), programDirectory);
    EXPECT_TRUE(QEL_System::isDirectory(cstr(programDirectory + "/logs")));
    EXPECT_TRUE(QEL_System::isDirectory(cstr(programDirectory + "/shared")));
    EXPECT_EQ(str(section.getPlenkdPort()), "57328");
    // PLENKD is not set either, yet its first value can be read and is the name of this host.
    QEL_Profile::ValueIterator daemon = section.getProperties("PLENKD", true);
    EXPECT_EQ(str(daemon.next()), str(QEL_System::getHostName()));
    EXPECT_EQ(section.getTraceFlags(), 0u);
    // 7 is the full set of log components: further down, client with plenknap gives 6 and PLENKD
    // alone gives 1, and 6 + 1 = 7.
    EXPECT_EQ(section.getLogComponents(), 7);
    EXPECT_EQ(str(section.getVxcFipsMode()), "AUTO");
    EXPECT_FALSE(section.isTlsMaxEnforced());
    // Reading a default must not store it. The check comes last so that validate and the getters
    // above have had their chance to leave something behind.
    EXPECT_TRUE(section.getValues().empty());
}

TEST_F(VexpointProfileGlobalTest, DaemonAddress)
{
    struct Case {
        const char* line;
        int32_t error;
        const char* port;
    };
    // The port may be 1025 to 65535, and both ends are tried with their neighbours outside. The
    // twenty-digit number is too large for 64 bits and must still count as out of range (8460),
    // not as a non-number (8327). A third value gives 8311.
    const std::vector<Case> cases = {
        {"PLENKD myhost", 0, "57328"},
        {"PLENKD myhost 1025", 0, "1025"},
        {"PLENKD myhost 65535", 0, "65535"},
        {"PLENKD myhost 1024", 8460, ""},
        {"PLENKD myhost 65536", 8460, ""},
        {"PLENKD myhost -5", 8460, ""},
        {"PLENKD myhost 99999999999999999999", 8460, ""},
        {"PLENKD myhost port", 8327, ""},
        {"PLENKD myhost 6000 extra", 8311, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto section = parse(std::string(c.line) + "\n");
        // The getter and validateParameter must agree on the error, so a bad port is caught
        // whether or not the section was validated first.
        EXPECT_EQ(errorOf([&] { section->getPlenkdPort(); }), c.error);
        EXPECT_EQ(errorOf([&] { section->validateParameter("PLENKD"); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(str(section->getPlenkdPort()), c.port);
        }
    }
    // The host keeps its case.
    const auto section = parse("PLENKD MyHost 6000\n");
    QEL_Profile::ValueIterator values = section->getProperties("PLENKD", true);
    EXPECT_EQ(str(values.next()), "MyHost");
    EXPECT_EQ(str(values.next()), "6000");
}

TEST_F(VexpointProfileGlobalTest, TraceClasses)
{
    struct Case {
        const char* line;
        uint32_t flags;
        int32_t error;
    };
    // Flags of the named classes are combined with OR: comm is 0x4000 and deadlock_max adds
    // 0x20000, giving 0x24000. APPLICATION is a wide group that leaves out some bits, among them
    // deadlock_max and the two bits of socket_data and comm_max (0x2008000). A NO before or after
    // the class yields 0, as does TRACE without a value.
    const std::vector<Case> cases = {
        {"TRACE comm deadlock_max", 0x24000, 0},
        {"TRACE COMM NO", 0, 0},
        {"TRACE APPLICATION YES", 0xFCFD7FFFu, 0},
        {"TRACE ALL", 0xFFFFFFFFu, 0},
        {"TRACE plenkd_max offload", 0x4080000, 0},
        {"TRACE application_min application_max syscall_max", 0x2C00, 0},
        {"TRACE socket_data comm_max", 0x2008000, 0},
        {"TRACE NO COMM", 0, 0},
        {"TRACE", 0, 0},
        {"TRACE COMM bogus", 0, 8327},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto section = parse(std::string(c.line) + "\n");
        EXPECT_EQ(errorOf([&] { section->validateParameter("TRACE"); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(section->getTraceFlags(), c.flags);
        } else {
            // The message shows the offending word in upper case although the profile has it in
            // lower case, because the value is upper-cased before it is checked.
            EXPECT_NE(snaptest::errorTextOf([&] { section->getTraceFlags(); }).find("BOGUS"), std::string::npos);
        }
    }
}

TEST_F(VexpointProfileGlobalTest, LogComponentsFipsModeAndTls)
{
    struct Case {
        const char* line;
        const char* keyword;
        int32_t error;
    };
    // The errors differ by keyword: an unknown word is 8327 for LOG, 8330 for VXC_FIPS_MODE and
    // 8354 for ENFORCE_TLSMAX, while LOG without a value is 8309. The last case writes
    // ENFORCE_TLS12 but validates ENFORCE_TLSMAX, since the first is accepted as another spelling
    // of the second.
    const std::vector<Case> cases = {
        {"LOG client plenknap", "LOG", 0},
        {"LOG server", "LOG", 8327},
        {"LOG", "LOG", 8309},
        {"VXC_FIPS_MODE auto", "VXC_FIPS_MODE", 0},
        {"VXC_FIPS_MODE maybe", "VXC_FIPS_MODE", 8330},
        {"ENFORCE_TLSMAX yes", "ENFORCE_TLSMAX", 0},
        {"ENFORCE_TLSMAX maybe", "ENFORCE_TLSMAX", 8354},
        {"ENFORCE_TLS12 YES", "ENFORCE_TLSMAX", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto section = parse(std::string(c.line) + "\n");
        EXPECT_EQ(errorOf([&] { section->validateParameter(c.keyword); }), c.error);
    }
    EXPECT_EQ(parse("LOG client plenknap\n")->getLogComponents(), 6);
    EXPECT_EQ(parse("LOG PLENKD\n")->getLogComponents(), 1);
    EXPECT_EQ(str(parse("VXC_FIPS_MODE auto\n")->getVxcFipsMode()), "AUTO");
    const auto tls12 = parse("ENFORCE_TLS12 YES\n");
    EXPECT_TRUE(tls12->isTlsMaxEnforced());
    // The value is held under ENFORCE_TLSMAX only. Code that looks through the stored values
    // therefore has one name to deal with.
    EXPECT_EQ(tls12->getValues().count("ENFORCE_TLS12"), 0u);
    EXPECT_EQ(str(tls12->getSingleProperty("ENFORCE_TLSMAX", true)), "YES");
    EXPECT_NO_THROW(tls12->validate());
}

TEST_F(VexpointProfileGlobalTest, DirectoryAndItsPrivateSubdirectories)
{
    // Mask 0 would let group and others keep whatever access the creating call asks for, and 0022
    // would still leave them read access. Exactly 0700 under both shows that the mode does not
    // depend on the caller's mask. The mask is printed in decimal, so the directories end in
    // plenk0 and plenk18.
    for (const mode_t mask : {mode_t(0000), mode_t(0022)}) {
        SCOPED_TRACE(mask);
        const std::string directory = mDirectory + "/plenk" + std::to_string(mask);
        ASSERT_TRUE(makePrivateDirectory(cstr(directory)));
        // The trailing slash is deliberate: the getter must return the path without it, or the
        // paths built from it would hold a double slash.
        const auto section = parse("PLENK_DIR " + directory + "/\n");
        // The subdirectories are created during getPlenkDir, so only that call runs under the test
        // mask. The mask belongs to the whole process and is put back before anything else creates
        // files.
        const mode_t saved = ::umask(mask);
        const std::string read = str(section->getPlenkDir());
        ::umask(saved);
        EXPECT_EQ(read, directory);
        for (const char* sub : {"/logs", "/shared"}) {
            struct stat status {};
            // An assertion, not an expectation, because the mode below means nothing if stat
            // failed.
            ASSERT_EQ(::stat((directory + sub).c_str(), &status), 0) << sub;
            EXPECT_EQ(status.st_mode & 07777, 0700u) << sub;
        }
        EXPECT_EQ(str(section->getPlenkPasswordFile()), directory + "/shared/pwd.plenkd");
        EXPECT_EQ(str(section->getLogDir()), directory + "/logs");
    }

    struct Case {
        // A std::string, unlike the other tables, because these lines are joined at run time and a
        // plain pointer would outlive the temporary it points into.
        std::string line;
        int32_t error;
    };
    const std::string blocked = mDirectory + "/blocked";
    ASSERT_TRUE(makePrivateDirectory(cstr(blocked)));
    // A plain file named shared keeps the directory of that name from being created, which leads
    // to error 8326 below.
    writeFile("blocked/shared", "a file where the directory belongs");
    const std::vector<Case> cases = {
        {"PLENK_DIR relative/dir", 8332},
        {"PLENK_DIR " + mDirectory + "/missing", 8345},
        {"PLENK_DIR " + writeFile("plainfile", "x"), 8345},
        {"PLENK_DIR " + blocked, 8326},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto section = parse(c.line + "\n");
        EXPECT_EQ(errorOf([&] { section->validateParameter("PLENK_DIR"); }), c.error);
    }
    // The failure on shared does not undo earlier work: logs was already created and stays.
    EXPECT_TRUE(QEL_System::isDirectory(cstr(blocked + "/logs")));
}

TEST_F(VexpointProfileGlobalTest, KeywordCategoriesAndNames)
{
    QEL_VexpointProfileGlobal section;
    // The comparison covers the order of the names as well as the names themselves.
    EXPECT_EQ(proftest::strs(section.getPropertyNames(QEL_Profile::OPTIONAL, 0)),
              (std::vector<std::string>{"PLENK_DIR", "PLENKD", "ENFORCE_TLSMAX", "TRACE"}));
    EXPECT_EQ(proftest::strs(section.getPropertyNames(QEL_Profile::WRITTEN_WHEN_SET, 0)),
              (std::vector<std::string>{"LOG", "VXC_FIPS_MODE"}));
    // 7 selects the categories together: four optional names and two written when set make six,
    // with no mandatory ones. ENFORCE_TLS12 is not listed, though a profile may use it.
    EXPECT_EQ(section.getPropertyNames(7, 0).size(), 6u);
    EXPECT_TRUE(section.getPropertyNames(QEL_Profile::MANDATORY, 0).empty());
    EXPECT_EQ(section.getParameterDescriptor("PLENKD").getValueType(), 8);
    EXPECT_EQ(section.getParameterDescriptor("PLENK_DIR").getValueType(), 5);
    EXPECT_EQ(proftest::strs(section.getParameterDescriptor("VXC_FIPS_MODE").getAllowedValues()),
              (std::vector<std::string>{"YES", "NO", "AUTO"}));
    EXPECT_EQ(section.getParameterDescriptor("TRACE").getOccurrenceLimit(), 1);

    // An unknown keyword passes the parser and is reported by validate, as 8310.
    const auto unknown = parse("SERVER x\n");
    EXPECT_EQ(errorOf([&] { unknown->validate(); }), 8310);
}

TEST_F(VexpointProfileGlobalTest, WrittenFormAlwaysShowsDirectoryAndDaemon)
{
    // Only TRACE is set, so the directory and daemon lines found in the output must come from
    // defaults.
    const auto section = parse("TRACE comm\n");
    const std::string path = mDirectory + "/written.prf";
    {
        // The inner block ends the life of the output file before the stream below opens the same
        // path.
        QEL_File out(cstr(path), "w");
        section->writeProfile(out, 7, QEL_Profile::ValueList());
    }
    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string directory = str(QEL_System::getExecutableDirectory());
    EXPECT_NE(written.find("PLENK_DIR " + directory + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("PLENKD " + str(QEL_System::getHostName()) + " 57328\n"), std::string::npos) << written;
    EXPECT_NE(written.find("TRACE comm\n"), std::string::npos) << written;

    QEL_VexpointProfileGlobal reread;
    QEL_Profile::StandardParser parser(cstr(path));
    parser.parse(reread);
    EXPECT_EQ(str(reread.getSingleProperty("PLENK_DIR", true)), directory);
    EXPECT_EQ(reread.getTraceFlags(), 0x4000u);
    // Writing turns a default into an explicit value: PLENKD was not stored in the first section
    // but is in the one read back.
    EXPECT_EQ(reread.getValues().count("PLENKD"), 1u);
}

TEST_F(VexpointProfileGlobalTest, SerialisedFormCastsAndAssignment)
{
    const auto section = parse("TRACE comm\nPLENKD other 6000\n");
    const std::unique_ptr<QEL_Serializable> read = proftest::roundTrip(*section);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(str(read->getClassName()), "QEL_VexpointProfileGlobal");
    // Compared before the readers upper-case the stored values.
    EXPECT_TRUE(read->equals(*section));
    // The cast gives a plain pointer into the object that read still owns, so read must outlive
    // it.
    QEL_VexpointProfileGlobal* global = QEL_VexpointProfileGlobal::assertClass(read.get());
    EXPECT_EQ(global->getTraceFlags(), 0x4000u);
    EXPECT_EQ(str(global->getPlenkdPort()), "6000");
    EXPECT_EQ(global->getLogComponents(), 7);
    const std::string text = str(QEL_System::toString(*section));
    EXPECT_NE(text.find("\nversion=25,QEL_VexpointProfileGlobal,1"), std::string::npos);

    const std::unique_ptr<QEL_VexpointProfileGlobal> copy(section->clone());
    EXPECT_TRUE(copy->equals(*section));
    EXPECT_EQ(copy->getLogComponents(), 7);

    QEL_Profile plain;
    // A profile of the base class is refused with 9206, and a null pointer has its own error,
    // 9203.
    EXPECT_EQ(errorOf([&] { QEL_VexpointProfileGlobal::assertClass(&plain); }), 9206);
    EXPECT_EQ(errorOf([] { QEL_VexpointProfileGlobal::assertClass(nullptr); }), 9203);
    QEL_OnlyPointer<QEL_Serializable> owned(section->clone());
    // The cast moves ownership: owned is left null and taken now holds the object, so it is
    // deleted once.
    QEL_OnlyPointer<QEL_VexpointProfileGlobal> taken = QEL_VexpointProfileGlobal::castToVexpointProfileGlobal(owned);
    EXPECT_EQ(owned.get(), nullptr);
    EXPECT_NE(taken.get(), nullptr);

    QEL_VexpointProfileGlobal a;
    const QEL_VexpointProfileGlobal b;
    // Assigning a section to itself is allowed, but assigning another one throws 9201 even when
    // both are empty. A copy is made with clone, as above.
    EXPECT_NO_THROW(a = a);
    EXPECT_EQ(errorOf([&] { a = b; }), 9201);
}

}  // namespace
