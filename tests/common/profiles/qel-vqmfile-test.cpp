// The server-entry file: its entry operations, the file layout and its
// round trip, files written by older versions and with the built-in key,
// damaged files, the owner-only mode, a save that fails half-way, and two
// processes storing entries at once.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/profiles/qel-vqmfile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/communication/qel-serializable.h"
#include "tests/common/profiles/profile-test-support.h"
#include "tests/common/messages/protocol-test-support.h"

namespace {

using prototest::base;
using prototest::header;
using prototest::item;
using prototest::object;
using prototest::text;

// str, cstr and wstr carry texts between the standard strings of the tests and the program's own
// classes. str and cstr pass the length along instead of relying on a terminating zero, so a key
// or a body with a zero byte inside is not cut short on the way.
std::string str(const QEL_CString& value)
{
    return std::string(value.data(), value.length());
}
QEL_CString cstr(const std::string& value)
{
    return QEL_CString(value.data(), value.size());
}
QEL_WString wstr(const std::string& value)
{
    return QEL_WString(cstr(value));
}

// The built-in key as every existing file has it.
const std::string kDefaultKey("\x6B\x3D\xA5\x17", 4);

// The binary mode and the stream buffer iterators deliver the bytes unchanged, white space and
// zero bytes included. A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Truncating matters because the tables of cases write one path again and again: a shorter
    // file must not keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// XORs each byte with the key, repeated from the start of the text. Applying it twice gives the
// text back, so the tests use it both to build files and to read them. The key must not be empty,
// since its size is the divisor. With a 4-byte key, byte 5 meets key byte 1.
std::string scrambled(std::string bytes, const std::string& key)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    }
    return bytes;
}

// A whole file around a clear body text, as the program writes it.
std::string fileBytes(const std::string& bodyText, const std::string& key = kDefaultKey)
{
    // The zero byte that ends the body belongs to it: it is scrambled too and counted in the
    // length field.
    const std::string body = bodyText + std::string(1, '\0');
    char field[8];
    // The length is right-aligned in six characters, so a body of 120 bytes gives three spaces and
    // "120". The terminating zero of this buffer does not go into the file, because the field is
    // appended as a C string.
    std::snprintf(field, sizeof(field), "%6d", static_cast<int>(body.size()));
    return std::string(QEL_VqmFile::getHeaderText(), QEL_VqmFile::kHeaderLength) + std::string(1, '\0') + field +
           scrambled(body, key);
}

// The clear form of one entry: its own class header with version 1, then the name, then the value.
// Tests place it inside a file body to build input, and search for it in unscrambled output.
std::string entryText(const std::string& name, const std::string& value)
{
    return object("QEL_VqmFile::ServerEntry",
                  base() + header("QEL_VqmFile::ServerEntry", 1) + text(name) + text(value));
}

// (name, value) of every entry, in list order.
std::vector<std::pair<std::string, std::string>> entriesOf(const QEL_VqmFile& file)
{
    // A list of pairs instead of a map, because a file may hold a name twice and the order of its
    // entries is part of what the tests compare.
    std::vector<std::pair<std::string, std::string>> result;
    QEL_UnsafeCollectionIterator<QEL_VqmFile::ServerEntry> iterator(file.getEntries(), true);
    while (iterator.next()) {
        result.emplace_back(str(iterator.current().getName().toAscii()), str(iterator.current().getValue().toAscii()));
    }
    return result;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Gives each test a path for a server-entry file and the two classes registered for reading back.
// The directory and the warning log come from the base fixture.
class VqmFileTest : public proftest::ProfileTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the path below is built from the directory it provides.
        proftest::ProfileTest::SetUp();
        // SetUp runs for each test, but the initializer of a local static runs once per process,
        // so the two prototypes are registered a single time. The registry keeps the pointers;
        // nothing here deletes them.
        static const bool registered = [] {
            QEL_Serializable::registerClass(new QEL_VqmFile());
            QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
            return true;
        }();
        (void)registered;
        // Only the name is formed here. The file does not exist until a test writes it, which the
        // test for a missing file relies on.
        mPath = mDirectory + "/servers.vqm";
    }

    // Builds a file through putEntry, which appends without looking for the name, so the given
    // list may contain duplicates and keeps its order. Callers initialize a new object from the
    // result, because assigning one QEL_VqmFile to another throws.
    static QEL_VqmFile makeFile(const Entries& entries, const std::string& unnamed)
    {
        QEL_VqmFile file;
        for (const auto& [name, value] : entries) {
            file.putEntry(wstr(name), wstr(value));
        }
        // An empty name does not add an entry: it sets the unnamed value, which is kept apart from
        // the list.
        file.putEntry(QEL_WString(), wstr(unnamed));
        return file;
    }

    // The files of the test directory other than the server-entry file and
    // its lock file: a save must leave none behind.
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> stray;
        for (const auto& entry : std::filesystem::directory_iterator(mDirectory)) {
            const std::string name = entry.path().filename().string();
            // The lock file stays in place after a save, so it does not count as a leftover.
            if (name != "servers.vqm" && name != "servers.vqm.lock") {
                stray.push_back(name);
            }
        }
        return stray;
    }

    std::string mPath;
};

// Runs each change on a fresh file and compares the whole list. The operations treat duplicates
// differently: from A=1, B=2, A=3 an update of A drops both and appends one, leaving B, A, while a
// removal drops only the first, leaving B=2, A=3. A rename of OLD=1 to NEW drops the existing
// NEW=2 and appends NEW=1.
TEST_F(VqmFileTest, EntryOperations)
{
    struct Case {
        const char* name;
        Entries start;
        std::function<void(QEL_VqmFile&)> change;
        Entries expected;
        std::string unnamed;
    };
    const std::vector<Case> cases = {
        {"update keeps one entry of the name, at the end",
         {{"A", "1"}, {"B", "2"}, {"A", "3"}},
         [](QEL_VqmFile& f) { f.updatePassword("A", "new"); },
         {{"B", "2"}, {"A", "new"}},
         ""},
        {"update with the empty name sets the unnamed value",
         {{"A", "1"}},
         [](QEL_VqmFile& f) { f.updatePassword("", "catalogue"); },
         {{"A", "1"}},
         "catalogue"},
        {"put appends even when the name exists",
         {{"A", "1"}},
         [](QEL_VqmFile& f) { f.putEntry(u"A", u"2"); },
         {{"A", "1"}, {"A", "2"}},
         ""},
        {"remove takes the first entry of the name only",
         {{"A", "1"}, {"B", "2"}, {"A", "3"}},
         [](QEL_VqmFile& f) { f.removeServer(u"A"); },
         {{"B", "2"}, {"A", "3"}},
         ""},
        {"remove of an absent name changes nothing",
         {{"A", "1"}},
         [](QEL_VqmFile& f) { f.removeServer(u"Z"); },
         {{"A", "1"}},
         ""},
        {"rename replaces the first entry of the new name and moves the old one to the end",
         {{"OLD", "1"}, {"NEW", "2"}, {"C", "3"}},
         [](QEL_VqmFile& f) { f.renameServer(u"OLD", u"NEW"); },
         {{"C", "3"}, {"NEW", "1"}},
         ""},
        {"rename with equal names changes nothing",
         {{"A", "1"}, {"A", "2"}},
         [](QEL_VqmFile& f) { f.renameServer(u"A", u"A"); },
         {{"A", "1"}, {"A", "2"}},
         ""},
        {"rename without the old name only removes the new one",
         {{"NEW", "2"}, {"C", "3"}},
         [](QEL_VqmFile& f) { f.renameServer(u"OLD", u"NEW"); },
         {{"C", "3"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QEL_VqmFile file = makeFile(c.start, "");
        c.change(file);
        EXPECT_EQ(entriesOf(file), c.expected);
        // Compared in each case, so that a change meant for the list cannot alter the unnamed
        // value unnoticed, or the other way round.
        EXPECT_EQ(str(file.getUnnamedValue()), c.unnamed);
    }
}

// The first entry of a name wins, so SRV1 gives "first". Names are case-sensitive, and the empty
// name asks for the unnamed value. An unknown name gives an empty text and no exception, so a
// caller cannot tell it from an entry whose value is empty.
TEST_F(VqmFileTest, GetPassword)
{
    const QEL_VqmFile file = makeFile({{"SRV1", "first"}, {"SRV2", "other"}, {"SRV1", "second"}}, "unnamed");
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"SRV1", "first"}, {u"SRV2", "other"}, {u"NONE", ""}, {u"", "unnamed"}, {u"srv1", ""}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(str(file.getPassword(QEL_WString(name.c_str()))), expected);
    }
}

// Checks the stored bytes piece by piece against a body put together by hand, then loads the file
// again. A reader and writer that changed in the same way would still pass a mere round trip, but
// not the comparison of bytes.
TEST_F(VqmFileTest, SavedFileHasTheLayoutAndLoadsBack)
{
    const QEL_VqmFile file = makeFile({{"SRV1", "pw1"}, {"INCREMENTAL_CATALOG_CONNECT_STRING", "catpw"}}, "x");
    QEL_VqmFile::saveVqmfile(file, cstr(mPath));

    const std::string bytes = readBytes(mPath);
    // Stops the test here if the file is too short, before the substr calls below could throw for
    // a position past the end.
    ASSERT_GT(bytes.size(), QEL_VqmFile::kBodyOffset);
    // Bytes 0 to 94 are the header text, byte 95 is zero and bytes 96 to 101 hold the length
    // field.
    EXPECT_EQ(bytes.substr(0, 96), std::string(QEL_VqmFile::getHeaderText(), 95) + std::string(1, '\0'));
    EXPECT_EQ(bytes.substr(93, 2), "\n\n");
    const std::string field = bytes.substr(96, 6);
    // The length counts everything after the field, the zero byte at the end included.
    const size_t bodyLength = bytes.size() - QEL_VqmFile::kBodyOffset;
    char expectedField[8];
    std::snprintf(expectedField, sizeof(expectedField), "%6d", static_cast<int>(bodyLength));
    EXPECT_EQ(field, expectedField);

    const std::string body = scrambled(bytes.substr(QEL_VqmFile::kBodyOffset), kDefaultKey);
    // The count of 2 covers the named entries only. The unnamed value follows them as a plain text
    // without an entry header.
    const std::string expectedBody =
        object("QEL_VqmFile", base() + header("QEL_VqmFile", 4) + item("int", 2) + entryText("SRV1", "pw1") +
                                  entryText("INCREMENTAL_CATALOG_CONNECT_STRING", "catpw") + text("x")) +
        std::string(1, '\0');
    EXPECT_EQ(body, expectedBody);
    // Nothing readable in the stored bytes.
    EXPECT_EQ(bytes.find("pw1"), std::string::npos);

    const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
    EXPECT_TRUE(loaded->equals(file));
    EXPECT_EQ(entriesOf(*loaded), entriesOf(file));
    EXPECT_EQ(str(loaded->getUnnamedValue()), "x");
    // A freshly saved file is readable by its owner alone, so loading it must not give the warning
    // about others.
    EXPECT_TRUE(mpLog->mWarnings.empty());
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(VqmFileTest, EmptyFileRoundTrips)
{
    QEL_VqmFile::saveVqmfile(QEL_VqmFile(), cstr(mPath));
    const std::string bytes = readBytes(mPath);
    const std::string expectedBody =
        object("QEL_VqmFile", base() + header("QEL_VqmFile", 4) + item("int", 0) + text("")) + std::string(1, '\0');
    // fileBytes adds the closing zero byte itself, so the one already in the expected body is
    // taken off first.
    EXPECT_EQ(bytes, fileBytes(expectedBody.substr(0, expectedBody.size() - 1)));
    const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
    EXPECT_TRUE(loaded->equals(QEL_VqmFile()));
}

TEST_F(VqmFileTest, ReadsFilesOfEveryVersionWrittenWithTheBuiltInKey)
{
    struct Case {
        const char* name;
        std::string body;
        Entries entries;
        std::string unnamed;
    };
    // Versions 1 and 3 have one more number before the entry count. Its value has no effect: 0 and
    // 7 both load. Version 1 also ends after the entries, which leaves the unnamed value empty.
    const std::vector<Case> cases = {
        {"version 4",
         object("QEL_VqmFile",
                base() + header("QEL_VqmFile", 4) + item("int", 1) + entryText("SRV1", "secret1") + text("cat")),
         {{"SRV1", "secret1"}},
         "cat"},
        {"version 3 with its filler",
         object("QEL_VqmFile", base() + header("QEL_VqmFile", 3) + item("int", 0) + item("int", 2) +
                                   entryText("A", "a") + entryText("B", "b") + text("u")),
         {{"A", "a"}, {"B", "b"}},
         "u"},
        {"version 1 without the unnamed value",
         object("QEL_VqmFile",
                base() + header("QEL_VqmFile", 1) + item("int", 7) + item("int", 1) + entryText("OLD", "pw")),
         {{"OLD", "pw"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(mPath, fileBytes(c.body));
        ::chmod(mPath.c_str(), 0600);
        const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
        EXPECT_EQ(entriesOf(*loaded), c.entries);
        EXPECT_EQ(str(loaded->getUnnamedValue()), c.unnamed);
    }
}

// Each case spoils one thing in an otherwise good file, so the message number can be traced to
// that one check.
TEST_F(VqmFileTest, DamagedFilesAreRefused)
{
    const std::string good =
        fileBytes(object("QEL_VqmFile", base() + header("QEL_VqmFile", 4) + item("int", 0) + text("")));
    std::string headerByte = good;
    headerByte[10] = static_cast<char>(headerByte[10] + 1);
    std::string zeroByte = good;
    zeroByte[95] = 'x';
    // The length field still gives the old size, three bytes more than the body now has.
    std::string shortBody = good.substr(0, good.size() - 3);
    std::string badField = good;
    // The replacement is again six characters wide, so the body stays at its offset and only the
    // number is bad.
    badField.replace(96, 6, "  1x  ");
    std::string zeroLength = good;
    // Even a body without text has its closing zero byte, so a length of 0 cannot come from a
    // proper file.
    zeroLength.replace(96, 6, "     0");
    // Layout and scrambling are correct here and in the next file. They are refused only when the
    // object in the body is read, which is why their numbers differ from 1211.
    const std::string otherClass = fileBytes(
        object("QEL_VqmFile::ServerEntry", base() + header("QEL_VqmFile::ServerEntry", 1) + text("a") + text("b")));
    const std::string newerVersion =
        fileBytes(object("QEL_VqmFile", base() + header("QEL_VqmFile", 5) + item("int", 0) + text("")));

    const std::vector<std::tuple<const char*, std::string, int32_t>> cases = {
        {"one header byte differs", headerByte, 1211},
        {"the zero byte after the header", zeroByte, 1211},
        {"body shorter than its length", shortBody, 1211},
        {"length field that is no number", badField, 1211},
        {"length 0", zeroLength, 1211},
        {"header only", good.substr(0, 50), 1211},
        {"body of another class", otherClass, 9200},
        {"a version newer than this reader", newerVersion, 9206},
    };
    for (const auto& [name, bytes, number] : cases) {
        SCOPED_TRACE(name);
        writeBytes(mPath, bytes);
        try {
            QEL_VqmFile::loadVqmfile(cstr(mPath));
            // This records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const QEL_Exception& exception) {
            EXPECT_EQ(exception.getMsgString().getNumber(), number) << proftest::messageText(exception);
            // The path is required only in the message for a damaged layout. The two errors from
            // reading the object are checked by number alone.
            if (number != 9200 && number != 9206) {
                EXPECT_NE(proftest::messageText(exception).find(mPath), std::string::npos);
            }
        }
    }
}

TEST_F(VqmFileTest, MissingFileIsRefusedWithItsName)
{
    try {
        QEL_VqmFile::loadVqmfile(cstr(mPath));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 1012);
        EXPECT_NE(proftest::messageText(exception).find(mPath), std::string::npos);
    }
}

// Loading asks for write access as well: mode 0400 lets the owner read, yet the file is refused
// with the same number as a missing one.
TEST_F(VqmFileTest, ReadOnlyFileIsRefused)
{
    // Permission bits do not hold back the superuser, so the refusal expected below would not
    // occur.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser may read and write any file";
    }
    QEL_VqmFile::saveVqmfile(QEL_VqmFile(), cstr(mPath));
    ::chmod(mPath.c_str(), 0400);
    try {
        QEL_VqmFile::loadVqmfile(cstr(mPath));
        ADD_FAILURE() << "a read-only file loaded";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 1012);
    }
}

TEST_F(VqmFileTest, SavedFileIsOwnerOnlyWhateverTheUmask)
{
    // Mask 0277 would turn a requested 0600 into 0400, and mask 0 would let any wider request
    // through. Ending at exactly 0600 under all three therefore takes more than the mode given at
    // creation.
    for (const mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        // The mask belongs to the whole process, so it is put back straight after the save.
        const mode_t saved = ::umask(mask);
        // An existing file with a wide mode is replaced by an owner-only one.
        writeBytes(mPath, "old");
        ::chmod(mPath.c_str(), 0666);
        QEL_VqmFile::saveVqmfile(makeFile({{"S", "p"}}, ""), cstr(mPath));
        ::umask(saved);
        struct stat status {};
        ASSERT_EQ(::stat(mPath.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        // The lock file is deleted at the end of each round, so that the next one is created under
        // its own mask. Only the bits for group and others must be clear; the owner's are left
        // open.
        struct stat lockStatus {};
        ASSERT_EQ(::stat((mPath + ".lock").c_str(), &lockStatus), 0);
        EXPECT_EQ(lockStatus.st_mode & 0077, 0u);
        ::unlink((mPath + ".lock").c_str());
    }
}

TEST_F(VqmFileTest, FileThatOthersMayReadIsLoadedWithAWarningNamingIt)
{
    // Only the read bits for group and others count: 0640 and 0604 each have one of them, while
    // 0620 lets the group write but not read and gives no warning.
    const std::vector<std::pair<mode_t, bool>> cases = {
        {0600, false}, {0640, true}, {0604, true}, {0644, true}, {0620, false}};
    QEL_VqmFile::saveVqmfile(makeFile({{"S", "p"}}, ""), cstr(mPath));
    for (const auto& [mode, warned] : cases) {
        SCOPED_TRACE(mode);
        // The log gathers warnings over the whole test, so without this the count would include
        // those of earlier modes.
        mpLog->mWarnings.clear();
        ::chmod(mPath.c_str(), mode);
        QEL_VqmFile::loadVqmfile(cstr(mPath));
        // Ends the test when the count is wrong, since the checks below read the first warning.
        ASSERT_EQ(mpLog->mWarnings.size(), warned ? 1u : 0u);
        if (warned) {
            EXPECT_NE(mpLog->mWarnings[0].find("VQM1013W"), std::string::npos) << mpLog->mWarnings[0];
            EXPECT_NE(mpLog->mWarnings[0].find(mPath), std::string::npos) << mpLog->mWarnings[0];
        }
    }
}

TEST_F(VqmFileTest, SaveThatFailsHalfWayKeepsTheOldFile)
{
    const QEL_VqmFile old = makeFile({{"SRV1", "old-password"}}, "");
    QEL_VqmFile::saveVqmfile(old, cstr(mPath));
    const std::string before = readBytes(mPath);

    Entries many;
    // Each entry has at least 16 characters of name and value, so 200 of them need over 3200
    // bytes, well past the 1000 allowed on top of the old size.
    for (int i = 0; i < 200; ++i) {
        many.emplace_back("SERVER" + std::to_string(i), "password" + std::to_string(i));
    }
    const QEL_VqmFile bigger = makeFile(many, "");

    // The file-size limit makes the write fail part-way into the new file.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. When it is ignored,
    // the write fails with an error instead, which the save can then report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = before.size() + 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Stays 0 if the save does not throw, which then fails the check for 1014. The checks wait
    // until the limit and the signal handler are restored.
    int32_t number = 0;
    std::string message;
    try {
        QEL_VqmFile::saveVqmfile(bigger, cstr(mPath));
    } catch (const QEL_Exception& exception) {
        number = exception.getMsgString().getNumber();
        message = proftest::messageText(exception);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(number, 1014) << message;
    EXPECT_NE(message.find(mPath), std::string::npos) << message;
    // The old file must be the same byte for byte, and the next check makes sure that the
    // half-written new one is gone.
    EXPECT_EQ(readBytes(mPath), before);
    EXPECT_TRUE(strayFiles().empty());
    const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
    EXPECT_EQ(entriesOf(*loaded), entriesOf(old));

    // Without the limit the same save succeeds.
    QEL_VqmFile::saveVqmfile(bigger, cstr(mPath));
    // The loaded file lives until the end of the full expression, long enough for entriesOf to
    // copy its texts.
    EXPECT_EQ(entriesOf(*QEL_VqmFile::loadVqmfile(cstr(mPath))).size(), 200u);
}

TEST_F(VqmFileTest, StoreEntries)
{
    struct Case {
        const char* name;
        bool existing;
        bool keep;
        // The map holds one value per name and hands the names over in sorted order, so new
        // entries A and B are appended in that order.
        std::map<QEL_CString, QEL_CString> entries;
        Entries expected;
        std::string unnamed;
    };
    // Storing B=b2 into A, B, C, B removes both old B entries and appends one, giving A, C, B. An
    // empty value stops after the removal. Without keep, the old unnamed value is dropped together
    // with the entries.
    const std::vector<Case> cases = {
        {"keeps the other entries", true, true, {{"B", "b2"}}, {{"A", "a"}, {"C", "c"}, {"B", "b2"}}, "u"},
        {"without keep starts empty", true, false, {{"B", "b2"}}, {{"B", "b2"}}, ""},
        {"an empty value only removes", true, true, {{"A", ""}}, {{"B", "b"}, {"C", "c"}, {"B", "b-again"}}, "u"},
        {"the empty name sets the unnamed value",
         true,
         true,
         {{"", "new"}},
         {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"B", "b-again"}},
         "new"},
        {"a missing file is created", false, true, {{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "2"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(mPath.c_str());
        if (c.existing) {
            QEL_VqmFile::saveVqmfile(makeFile({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"B", "b-again"}}, "u"),
                                     cstr(mPath));
        }
        QEL_VqmFile::storeEntries(cstr(mPath), c.entries, c.keep);
        const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
        EXPECT_EQ(entriesOf(*loaded), c.expected);
        EXPECT_EQ(str(loaded->getUnnamedValue()), c.unnamed);
    }
}

TEST_F(VqmFileTest, ScrambleKeyIsASetting)
{
    const QEL_VqmFile file = makeFile({{"SRV", "pw"}}, "");
    // Holds only while neither a key has been set nor the environment names one.
    EXPECT_EQ(str(QEL_VqmFile::getScrambleKey()), kDefaultKey);

    const std::string otherKey("\x01\x02\x03\x04", 4);
    QEL_VqmFile::setScrambleKey(cstr(otherKey));
    QEL_VqmFile::saveVqmfile(file, cstr(mPath));
    const std::string bytes = readBytes(mPath);
    // Unscrambling with the built-in key must not uncover the entry, while the key that was set
    // must. This shows that the save really used the new key.
    EXPECT_EQ(scrambled(bytes.substr(QEL_VqmFile::kBodyOffset), kDefaultKey).find(entryText("SRV", "pw")),
              std::string::npos);
    EXPECT_NE(scrambled(bytes.substr(QEL_VqmFile::kBodyOffset), otherKey).find(entryText("SRV", "pw")),
              std::string::npos);
    EXPECT_TRUE(QEL_VqmFile::loadVqmfile(cstr(mPath))->equals(file));
    // The key is shared by the whole process. Setting an empty one drops the key set above, so
    // that it does not reach later tests.
    QEL_VqmFile::setScrambleKey(QEL_CString());

    // The same from the environment; a value that is no key is refused
    // without being shown.
    QEL_System::setenv(QEL_VqmFile::kKeyVariable, "01020304");
    // The variable holds eight hexadecimal digits, two for each key byte: "01020304" gives the
    // bytes 1, 2, 3 and 4. That equals the key set before, so the file saved with it loads again.
    EXPECT_EQ(str(QEL_VqmFile::getScrambleKey()), otherKey);
    EXPECT_TRUE(QEL_VqmFile::loadVqmfile(cstr(mPath))->equals(file));
    // One digit too few, one too many, and the right length with a character that is no
    // hexadecimal digit.
    for (const char* bad : {"0102030", "010203040", "0102030g"}) {
        SCOPED_TRACE(bad);
        QEL_System::setenv(QEL_VqmFile::kKeyVariable, bad);
        try {
            QEL_VqmFile::getScrambleKey();
            ADD_FAILURE() << "accepted";
        } catch (const QEL_Exception& exception) {
            EXPECT_EQ(exception.getMsgString().getNumber(), 9206);
            // A mistyped value may be close to the real key, so the message must not repeat it.
            EXPECT_EQ(proftest::messageText(exception).find(bad), std::string::npos);
        }
    }
    // An empty variable counts as unset, which brings the built-in key back for the tests that
    // follow.
    QEL_System::setenv(QEL_VqmFile::kKeyVariable, "");
    EXPECT_EQ(str(QEL_VqmFile::getScrambleKey()), kDefaultKey);
    EXPECT_THROW(QEL_VqmFile::setScrambleKey(QEL_CString("12345")), QEL_Exception);
}

TEST_F(VqmFileTest, PrintedFormsHideNamesAndPasswords)
{
    const QEL_VqmFile file = makeFile({{"SRV", "topsecret"}}, "catalogsecret");
    // The single entry is printed as well, because it can be printed without the file around it.
    for (const std::string& printed :
         {prototest::printedForms(file), prototest::printedForms(QEL_VqmFile::ServerEntry(u"SRV", u"topsecret"))}) {
        EXPECT_EQ(printed.find("topsecret"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("catalogsecret"), std::string::npos) << printed;
    }
}

TEST_F(VqmFileTest, AssignmentAndCasts)
{
    QEL_VqmFile a;
    QEL_VqmFile b;
    EXPECT_NO_THROW(a = a);
    // Assigning a different file throws even though both are empty; only self-assignment is
    // accepted. Entries, in contrast, can be assigned freely.
    EXPECT_THROW(a = b, QEL_Exception);
    QEL_VqmFile::ServerEntry entry(u"N", u"V");
    QEL_VqmFile::ServerEntry copy;
    copy = entry;
    EXPECT_TRUE(copy == entry);
    EXPECT_NO_THROW(QEL_VqmFile::asVqmFile(a));
    try {
        // Both casts check the real class of the object and throw on a mismatch instead of
        // returning a null result.
        QEL_VqmFile::asVqmFile(entry);
        ADD_FAILURE() << "cast";
    } catch (const QEL_Exception& exception) {
        EXPECT_EQ(exception.getMsgString().getNumber(), 9206);
    }
    EXPECT_THROW(QEL_VqmFile::ServerEntry::asServerEntry(a), QEL_Exception);
}

// Two processes that each store their own entries one by one into the same
// file: under the writers' lock no store loses another's entries.
TEST_F(VqmFileTest, ConcurrentStoresOfTwoProcessesLoseNothing)
{
    QEL_VqmFile::saveVqmfile(QEL_VqmFile(), cstr(mPath));
    constexpr int kStores = 15;
    // Each child waits in a read on this pipe. Nothing is ever written: the read returns at end of
    // file, once no process holds the write end any more.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            // The child has closed its own copy of the write end just before. If it kept that
            // copy, its read would never see the end of the file.
            char byte;
            // Both start when the parent closes the gate.
            (void)::read(gate[0], &byte, 1);
            // The result travels in the exit status, since a failure recorded in the child would
            // not reach the parent's test run. Leaving through _exit also keeps the child from
            // running the rest of the tests or the parent's exit handlers.
            int status = 0;
            try {
                for (int i = 0; i < kStores; ++i) {
                    // Names such as P0_3 and P1_3 never collide, so a lost store shows up as a
                    // missing entry.
                    const std::string name = "P" + std::to_string(process) + "_" + std::to_string(i);
                    // Each store reads the file, changes the list and writes all of it back. If
                    // the two overlapped, the later write would drop what the other had just
                    // added.
                    QEL_VqmFile::storeEntries(cstr(mPath), {{cstr(name), cstr("pw")}}, true);
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        // Both children must have ended before the file is loaded, or the count could be taken too
        // early.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QEL_OnlyPointer<QEL_VqmFile> loaded = QEL_VqmFile::loadVqmfile(cstr(mPath));
    // Two processes with 15 stores each make 30 entries, starting from the empty file saved above.
    EXPECT_EQ(loaded->getEntries().size(), 2 * kStores);
    EXPECT_TRUE(strayFiles().empty());
}

}  // namespace
