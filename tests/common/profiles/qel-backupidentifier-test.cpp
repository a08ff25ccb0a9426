// Backup identifiers (form, time read back, uniqueness across processes),
// the helpers around them and the work files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/profiles/qel-backupidentifier.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-system.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/library/base/catalogue-test-support.h"

namespace {

// The tests here stand outside namespace proftest, and deriving from its fixture does not bring
// its free functions into scope, hence these local conversions.
std::string str(const QEL_CString& value)
{
    return std::string(value.data(), value.length());
}
std::string str(const QEL_WString& value)
{
    return str(value.toAscii());
}
QEL_CString cstr(const std::string& value)
{
    return QEL_CString(value.data(), value.size());
}
QEL_WString wstr(const std::string& value)
{
    return QEL_WString(cstr(value));
}

// Only digits and capital letters count; a lower-case letter makes it false.
bool isBase36(const std::string& digits)
{
    return digits.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

// Fourteen digits with the year first, so comparing two stamps as text compares their times.
std::string localStamp(int64_t seconds)
{
    return str(QEL_System::formatTime(seconds, "%Y%m%d%H%M%S", 80));
}

class BackupIdentifierTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        proftest::ProfileTest::SetUp();
        cattest::giveArguments("test_common");
    }

    // Runs the body with TZ=UTC, so broken-down times are known.
    template <class Body>
    void inUtc(Body body)
    {
        const QEL_CString saved = QEL_System::getenv("TZ");
        // The null pointer tells an unset TZ from an empty one. The two differ: unset means the
        // host's own zone, so it has to be unset again afterwards and not set to an empty value.
        const bool wasSet = std::getenv("TZ") != nullptr;
        // The C library is sure to take over a changed TZ only at tzset, so both the change and
        // the way back are followed by it.
        QEL_System::setenv("TZ", "UTC");
        ::tzset();
        // An ASSERT that fails inside the body only returns from the lambda, so the zone is still
        // put back.
        body();
        if (wasSet) {
            QEL_System::setenv("TZ", saved);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
};

// A prefix shorter than six characters is filled with blanks, a longer one is kept whole: HANA
// gives 6 + 10 = 16 characters, LONGPREFIX 10 + 10 = 20. The ten are the letter A and nine base-36
// digits.
TEST_F(BackupIdentifierTest, CreatedIdentifiersHaveTheirForm)
{
    struct Case {
        const char* prefix;
        std::string expectedPrefix;
    };
    const std::vector<Case> cases = {
        {"SAP___", "SAP___"}, {"HANA", "HANA  "}, {"", "      "}, {"LONGPREFIX", "LONGPREFIX"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // The clock is read on both sides of the creation, so the identifier's time must lie
        // between the two readings even when a second ends in the middle.
        const int64_t before = std::time(nullptr);
        const std::string id = str(CreateBID(QEL_CString(c.prefix), 0));
        const int64_t after = std::time(nullptr);
        ASSERT_EQ(id.size(), c.expectedPrefix.size() + 10);
        EXPECT_EQ(id.substr(0, c.expectedPrefix.size()), c.expectedPrefix);
        EXPECT_EQ(id[c.expectedPrefix.size()], 'A');
        const std::string digits = id.substr(c.expectedPrefix.size() + 1);
        // The digits count milliseconds. Eight of them reach 36^8 = 2821109907456 ms, a moment in
        // 2059, so the ninth and leading one stays 0 until then.
        EXPECT_TRUE(isBase36(digits)) << digits;
        // Current dates need eight base-36 digits.
        EXPECT_EQ(digits[0], '0');
        // Only the sixteen-character form has its time read back; LONGPREFIX gives a longer
        // identifier.
        if (c.expectedPrefix.size() == 6) {
            const std::string stamp = str(getBidTimestamp(wstr(id)));
            EXPECT_GE(stamp, localStamp(before));
            EXPECT_LE(stamp, localStamp(after));
        }
    }
}

TEST_F(BackupIdentifierTest, SuccessiveIdentifiersDifferAndWait)
{
    // The steady clock is used because the wall clock may be set during the test. Only a lower
    // bound is checked, so a slow host cannot make it fail.
    const auto start = std::chrono::steady_clock::now();
    const QEL_WString first = CreateBID(QEL_CString("SAP___"), 0);
    const QEL_WString second = CreateBID(QEL_CString("SAP___"), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(str(first), str(second));
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
}

// The offset is in seconds: 3600 puts the identifier's time one hour ahead of the clock, and the
// bounds move by the same amount.
TEST_F(BackupIdentifierTest, OffsetMovesTheTime)
{
    const int64_t before = std::time(nullptr);
    const QEL_WString id = CreateBID(QEL_CString("SAP___"), 3600);
    const int64_t after = std::time(nullptr);
    const std::string stamp = str(getBidTimestamp(id));
    EXPECT_GE(stamp, localStamp(before + 3600));
    EXPECT_LE(stamp, localStamp(after + 3600));
}

// Processes started at the same moment never get the same identifier.
TEST_F(BackupIdentifierTest, UniqueAcrossConcurrentProcesses)
{
    constexpr int kProcesses = 3;
    constexpr int kPerProcess = 3;
    // The gate never carries a byte. The children block reading it until the last write end is
    // closed, which is why each child first closes its own inherited copy; a copy left open would
    // keep them all waiting.
    int gate[2];
    int results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            ::close(results[0]);
            char byte;
            (void)::read(gate[0], &byte, 1);
            // Tells the parent what went wrong: 1 for an exception, 2 for a write that failed or
            // fell short. The child leaves by _exit, so it neither goes on with gtest nor flushes
            // output buffers copied from the parent.
            int status = 0;
            try {
                for (int n = 0; n < kPerProcess; ++n) {
                    const std::string id = str(CreateBID(QEL_CString("SAP___"), 0)) + "\n";
                    // Lines of 17 bytes are written whole into a pipe.
                    if (::write(results[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) {
                        status = 2;
                    }
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(results[1]);
    ::close(gate[1]);  // all start together
    std::string output;
    char buffer[256];
    ssize_t got;
    // Reads until end of file, which comes only when all write ends are closed; the parent
    // therefore closed its own above. The pipe is emptied before the children are waited for, so
    // none can be stuck on a full pipe.
    while ((got = ::read(results[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(results[0]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> unique;
    size_t lines = 0;
    for (size_t begin = 0; begin < output.size();) {
        const size_t end = output.find('\n', begin);
        // A last line without its newline means a write was cut off.
        ASSERT_NE(end, std::string::npos);
        const std::string id = output.substr(begin, end - begin);
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(id.substr(0, 7), "SAP___A");
        unique.insert(id);
        ++lines;
        begin = end + 1;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kProcesses * kPerProcess));
    // The set drops duplicates, so equal counts mean that all 3 * 3 = 9 identifiers differ.
    EXPECT_EQ(unique.size(), lines) << output;
}

TEST_F(BackupIdentifierTest, TimeIsReadBackFromBothForms)
{
    struct Case {
        const char* identifier;
        const char* timestamp;
        const char* text;
    };
    // In the newer form the digits after the A are milliseconds since 1970: 0LOYW3V5N is
    // 1700000000123, and the 123 is dropped. The older form has two characters each for year,
    // month, day, hour and minute, the year counted from 1900: 99 gives 1999, 23 gives 1923, and
    // 0C stands for 102 and gives 2002.
    const std::vector<Case> cases = {
        {"SAP___A0LOYW3V5N", "20231114221320", "Tue Nov 14 22:13:20 2023"},
        {"SAP___A000000000", "19700101000000", "Thu Jan  1 00:00:00 1970"},
        // The older form: the timestamp form takes noon, the text form the
        // identifier's hour and minute.
        {"SAP___9912241530", "19991224120000", "Fri Dec 24 15:30:00 1999"},
        {"SAP___2312241530", "19231224120000", "Mon Dec 24 15:30:00 1923"},
        {"SAP___0C01050907", "20020105120000", "Sat Jan  5 09:07:00 2002"},
    };
    // The expected texts are fixed, so the zone has to be fixed too.
    inUtc([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.identifier);
            // The function is told no size, so the buffer must have room for the longer form, 24
            // characters and the closing zero.
            char buffer[80] = {};
            // The flag picks the form: true for the fourteen digits, false for the readable text.
            // getBidTimestamp has to agree with the first.
            EXPECT_EQ(getTimeFromBid(QEL_CString(c.identifier), buffer, true), 0);
            EXPECT_STREQ(buffer, c.timestamp);
            EXPECT_EQ(getTimeFromBid(QEL_CString(c.identifier), buffer, false), 0);
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(str(getBidTimestamp(QEL_WString(QEL_CString(c.identifier)))), c.timestamp);
        }
    });
}

TEST_F(BackupIdentifierTest, IdentifierOfAnotherLengthIsRefused)
{
    // One character short and one too many: only exactly sixteen are taken.
    for (const char* identifier : {"SAP___A0LOYW3V5", "SAP___A0LOYW3V5NX", ""}) {
        SCOPED_TRACE(identifier);
        char buffer[80] = {};
        try {
            getTimeFromBid(QEL_CString(identifier), buffer, true);
            // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW
            // because the message number is checked as well.
            ADD_FAILURE() << "accepted";
        } catch (const QEL_Exception& exception) {
            EXPECT_EQ(exception.getMsgString().getNumber(), 9202);
        }
    }
}

// Two digits are read as a decimal number. A letter in second place gives 100 plus its distance
// from A modulo ten: C gives 102, J 109, and K starts again at 100. The first digit then adds
// nothing, as 9B gives 101.
TEST_F(BackupIdentifierTest, TwoDigitNumbers)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {{"99", 99},  {"05", 5},   {"0A", 100}, {"0C", 102},
                                                                {"0J", 109}, {"0K", 100}, {"9B", 101}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(decodeTwoDigitNumber(text), expected) << text;
    }
}

// The text is wrapped in double quotes and each quote inside gets a backslash, so the three
// characters a"b become six.
TEST_F(BackupIdentifierTest, QuoteString)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\"b", "\"a\\\"b\""}, {"\"x", "\"\\\"x\""}, {"", "\"\""}, {"plain", "\"plain\""}, {"\"\"", "\"\\\"\\\"\""}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(str(quoteString(cstr(text))), expected) << text;
    }
}

// Reading starts after the last hash, skips two characters and takes the third as a kind: 0 sets
// the two top bits, 5 only the lower of them. The rest is the number, so #AB5123 gives 0x4000007B.
// As unsigned values kind 5 sorts before kind 0, and a text without a hash comes last.
TEST_F(BackupIdentifierTest, SortSequenceNumbers)
{
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"no hash at all", 0xFFFFFFFFu},
        {"SAP___A0LOYW3V5N#AB0123", 123u | 0xC0000000u},
        {"SAP___A0LOYW3V5N#AB5123", 123u | 0x40000000u},
        {"a#b#AB5007", 7u | 0x40000000u},
        {"x#AB0", 0xC0000000u},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(getSortSequenceNumber(wstr(text)), expected) << text;
    }
    // A kind other than those above and texts that end before the kind are errors, unlike a text
    // with no hash at all.
    for (const char* bad : {"x#AB9123", "x#AB", "x#"}) {
        SCOPED_TRACE(bad);
        try {
            getSortSequenceNumber(wstr(bad));
            ADD_FAILURE() << "accepted";
        } catch (const QEL_Exception& exception) {
            EXPECT_EQ(exception.getMsgString().getNumber(), 9211);
        }
    }
}

TEST_F(BackupIdentifierTest, TextPieces)
{
    // The number counts only if another blank follows somewhere after it, so "file 42.dbf" gives
    // 0. Further blanks before the number are skipped, a sign is read, and reading stops at the
    // first character that is no digit.
    const std::vector<std::pair<std::string, int32_t>> numbers = {
        {"file 42.dbf x", 42}, {"file 42.dbf", 0}, {"nospace", 0}, {"a 7 b", 7}, {"a  -3.x y", -3}};
    for (const auto& [text, expected] : numbers) {
        EXPECT_EQ(getNumberAfterFirstBlank(wstr(text)), expected) << text;
    }
    // Runs from the first at sign to the first hash after it, or to the end without one; a second
    // at sign belongs to the text, as in b@c.
    const std::vector<std::pair<std::string, std::string>> between = {
        {"name@server#3", "server"}, {"name@server", "server"}, {"no at sign", ""}, {"a@b@c#d#e", "b@c"}};
    for (const auto& [text, expected] : between) {
        EXPECT_EQ(str(getTextBetweenAtAndHash(wstr(text))), expected) << text;
    }
    // The column is counted from 0: the identifier fills 0 to 15, the underscore is 16, and SRV1
    // starts at 17.
    const std::vector<std::pair<std::string, std::string>> column = {
        {"SAP___A0LOYW3V5N_SRV1@host", "SRV1"}, {"SAP___A0LOYW3V5N_SRV1", "SRV1"}, {"short", ""}};
    for (const auto& [text, expected] : column) {
        EXPECT_EQ(str(getTextFromColumn17ToAt(wstr(text))), expected) << text;
    }
}

TEST_F(BackupIdentifierTest, SmallHelpers)
{
    // The last row needs the unsigned type: 10^19 is above the signed 64-bit maximum of about 9.22
    // * 10^18 and below the unsigned one of about 1.84 * 10^19.
    const std::vector<std::tuple<uint64_t, int32_t, uint64_t>> powers = {
        {2, 0, 1}, {2, 10, 1024}, {36, 3, 46656}, {0, 0, 1}, {10, 19, 10000000000000000000ull}};
    for (const auto& [a, b, expected] : powers) {
        EXPECT_EQ(integerPower(a, b), expected);
    }
    EXPECT_EQ(getBidPrefixLength(), 6);
    EXPECT_EQ(getBidSuffixLength(), 10);
    inUtc([] { EXPECT_STREQ(formatClockTime(1700000000), "22:13:20"); });
    const std::string now = formatClockTimeMs();
    // Eight characters for hh:mm:ss, the point and three digits of milliseconds.
    EXPECT_EQ(now.size(), 12u) << now;
    EXPECT_EQ(now[8], '.');

    EXPECT_TRUE(isDirectory(cstr(mDirectory)));
    EXPECT_FALSE(isDirectory(cstr(mDirectory + "/missing")));
    // Has to exist for the next check, as the path is resolved against the disk: a missing
    // component gives an empty result even where a later .. would cancel it.
    ASSERT_TRUE(makePrivateDirectory(cstr(mDirectory + "/sub")));
    EXPECT_EQ(str(normalizePath(cstr(mDirectory + "//./sub/.."))), mDirectory);
    EXPECT_EQ(str(normalizePath(cstr(mDirectory + "/missing/../x"))), "");
}

TEST_F(BackupIdentifierTest, WorkFileNames)
{
    const std::string directory = str(QEL_System::getExecutableDirectory()) + "/tempfiles";
    EXPECT_EQ(str(getTempFileDirectory()), directory);
    // The directory must be there once its name was handed out, so a caller can create files in it
    // at once.
    EXPECT_TRUE(QEL_System::isDirectory(cstr(directory)));
    EXPECT_EQ(str(getCloneFileName("SAP___A0LOYW3V5N", "SRV1")), directory + "/clone_SAP___A0LOYW3V5N_SRV1");
    EXPECT_EQ(str(getControlListFileName("a", "b")), directory + "/cntrl_list_a_b");
    // The two parts become one file name, so a slash or two dots in a row are refused in either of
    // them, wherever they stand: b.. is refused as well.
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{
             {"../x", "b"}, {"a", "x/y"}, {"..", "b"}, {"a", "b.."}, {"/etc", "passwd"}}) {
        SCOPED_TRACE(std::string(a) + " " + b);
        for (int kind = 0; kind < 2; ++kind) {
            try {
                kind == 0 ? getCloneFileName(a, b) : getControlListFileName(a, b);
                ADD_FAILURE() << "accepted";
            } catch (const QEL_Exception& exception) {
                EXPECT_EQ(exception.getMsgString().getNumber(), 8761);
            }
        }
    }
}

TEST_F(BackupIdentifierTest, PrivateDirectoriesAreOwnerOnlyWhateverTheUmask)
{
    // The mode must come out as 0700 under a mask that removes nothing and under stricter ones.
    // to_string writes the mask in decimal, so the directories are work0, work18 and work63.
    for (const mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0077)}) {
        SCOPED_TRACE(mask);
        const std::string path = mDirectory + "/work" + std::to_string(mask);
        // The mask belongs to the whole process, so it is put back before the ASSERT, which could
        // leave the test early.
        const mode_t saved = ::umask(mask);
        const bool made = makePrivateDirectory(cstr(path));
        ::umask(saved);
        ASSERT_TRUE(made);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        // An existing directory is kept as it is.
        EXPECT_TRUE(makePrivateDirectory(cstr(path)));
    }
    // Only the last component is created, so a missing parent gives false, and so does a plain
    // file standing at the name. Neither is an exception.
    EXPECT_FALSE(makePrivateDirectory(cstr(mDirectory + "/missing/deeper")));
    writeFile("plain", "x");
    EXPECT_FALSE(makePrivateDirectory(cstr(mDirectory + "/plain")));
}

TEST_F(BackupIdentifierTest, WorkFilesAreNewOwnerOnlyFilesNeverReachedThroughALink)
{
    const std::string path = mDirectory + "/clone_a_b";
    // With a mask of 0 nothing is taken off the mode, so the 0600 checked below comes from
    // createWorkFile itself.
    const mode_t saved = ::umask(0);
    {
        QEL_OnlyPointer<QEL_File> file = createWorkFile(cstr(path));
        file->write(QEL_CString("data"));
    }
    ::umask(saved);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // An existing file and a link planted in the name are both refused, and
    // what they point at is not touched.
    const std::string target = writeFile("target", "keep");
    const std::string link = mDirectory + "/cntrl_list_a_b";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = mDirectory + "/clone_c_d";
    // Creating a file through a link without a target would make that target, so the name
    // "nothing" must still be missing afterwards.
    ASSERT_EQ(::symlink((mDirectory + "/nothing").c_str(), dangling.c_str()), 0);
    // The first name is the file made above: a second creation under the same name must fail and
    // not reuse it.
    for (const std::string& name : {path, link, dangling}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(createWorkFile(cstr(name)), QEL_Exception);
    }
    EXPECT_FALSE(QEL_File::exists(cstr(mDirectory + "/nothing"), 1));
    // Had the file been opened for writing through the link, its content would be cut off or
    // replaced.
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

}  // namespace
