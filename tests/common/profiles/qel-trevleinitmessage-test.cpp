// The backup-interface init message (input list, backup id, the input-list
// test) and the daemon's answer with its version-delete attachment.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/initmessage-test-support.h"
#include "tests/library/base/block-counter-test-support.h"

namespace {

using proftest::cstr;
using proftest::str;

// Tests how the message loads its input list, when validate() insists on that list, and how the
// response with its optional attachment survives the wire. setInputFile() stores an absolute path
// and then reads the content, so a failed read throws but leaves the path for validate() to name
// in the log. The list tests run on real files in the fixture's directory and also bound the
// number of bytes copied. The response tests serialize, read back, convert and copy, and finally
// tamper with the text to get a wrong attachment class refused.
class TrevleInitMessageTest : public inittest::InitMessageTest {};

TEST_F(TrevleInitMessageTest, InputFileIsReadWholeWithItsLineEnds)
{
    const std::string path = writeFile("input.lst", "/data/file1\r\n/data/file2\n#NULL\n/data/last");
    QEL_TrevleInitMessage message;
    message.setInputFile(QEL_WString(path.c_str()));
    EXPECT_EQ(str(message.getInputFile()), path);
    EXPECT_EQ(str(message.getInputFileContent()), "/data/file1\r\n/data/file2\n#NULL\n/data/last");
    // An empty path changes nothing.
    message.setInputFile(u"");
    EXPECT_EQ(str(message.getInputFile()), path);
}

TEST_F(TrevleInitMessageTest, RelativeInputFileIsMadeAbsolute)
{
    QEL_TrevleInitMessage message;
    // No file of this name may exist in the current directory, or the expected error would not
    // come.
    const std::string relative = "korvane-no-such-input.lst";
    try {
        message.setInputFile(QEL_WString(relative.c_str()));
        // Reached only if the read succeeds; without it the test would pass when nothing is
        // thrown.
        ADD_FAILURE() << "read";
    } catch (const QEL_Exception& e) {
        const std::string absolute = str(QEL_System::getCurrentDirectory()) + "/" + relative;
        EXPECT_EQ(e.getMsgString().getNumber(), 1210);
        EXPECT_EQ(proftest::messageText(e), "VQM1210E: The file " + absolute + " cannot be read.");
        // The path was made absolute and stored before the read failed.
        EXPECT_EQ(str(message.getInputFile()), absolute);
    }
}

TEST_F(TrevleInitMessageTest, InputFileIsTestedUnlessAPasswordChanges)
{
    const std::string profile = writeFile("init.prf", "KEY 1\n");
    const std::string input = writeFile("input.lst", "/x\n");
    struct Case {
        const char16_t* function;
        bool withInput;
        bool valid;
    };
    // The two password functions are valid without an input list; restore and inquire are not.
    for (const Case& c : {Case{u"backup", true, true}, Case{u"restore", false, false}, Case{u"password", false, true},
                          Case{u"catalog_password", false, true}, Case{u"inquire", false, false}}) {
        SCOPED_TRACE(str(QEL_WString(c.function)));
        // The log is shared by all rounds, so errors of the round before must go first.
        mpLog->mErrors.clear();
        QEL_TrevleInitMessage message;
        message.setFunction(c.function);
        message.setProfile(QEL_WString(profile.c_str()), QEL_OnlyPointer<QEL_Profile>());
        // Without input this passes an empty path, which leaves the stored path empty. That is why
        // the expected message has two blanks in a row where the name would stand.
        message.setInputFile(QEL_WString((c.withInput ? input : std::string()).c_str()));
        EXPECT_EQ(message.validate(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(mpLog->mErrors, std::vector<std::string>{"VQM0062E: The input file  cannot be read."});
        }
    }
    // A missing input list is named.
    mpLog->mErrors.clear();
    QEL_TrevleInitMessage message;
    message.setFunction(u"restore");
    message.setProfile(QEL_WString(profile.c_str()), QEL_OnlyPointer<QEL_Profile>());
    // Content set by hand does not make up for a list that could not be read: validate() still
    // fails and names the path.
    message.setInputFileContent("kept");
    EXPECT_THROW(message.setInputFile(QEL_WString((mDirectory + "/gone.lst").c_str())), QEL_Exception);
    EXPECT_FALSE(message.validate());
    EXPECT_EQ(mpLog->mErrors,
              std::vector<std::string>{"VQM0062E: The input file " + mDirectory + "/gone.lst cannot be read."});
}

struct InputListCase {
    const char* name;
    enum { MISSING, DIRECTORY, FILE } kind;
    std::string content;
    int32_t raised;  // 0: read whole
};

void PrintTo(const InputListCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes in through WithParamInterface because the fixture already derives from the
// GoogleTest base; TestWithParam would bring in that base a second time.
class InputListRead : public TrevleInitMessageTest, public ::testing::WithParamInterface<InputListCase> {};

// A list that cannot be read, a directory among them (it opens, then every
// read fails), ends with VQM1210E naming it; a readable list is read whole,
// whatever bytes it holds.
TEST_P(InputListRead, EndsWithItsContentOrVqm1210)
{
    const InputListCase& c = GetParam();
    // For MISSING nothing is written under this name, so the path leads nowhere.
    std::string path = mDirectory + "/list";
    if (c.kind == InputListCase::DIRECTORY) {
        path = mDirectory;
    } else if (c.kind == InputListCase::FILE) {
        path = writeFile("list", c.content);
    }
    QEL_TrevleInitMessage message;
    try {
        message.setInputFile(QEL_WString(path.c_str()));
        // Both ways out check raised: a read that succeeds needs 0 here, and a read that throws
        // compares the message number in the handler, where 0 can never match 1210.
        EXPECT_EQ(c.raised, 0);
        // EXPECT_TRUE with == keeps thousands of bytes out of the failure output.
        EXPECT_TRUE(str(message.getInputFileContent()) == c.content);
    } catch (const QEL_Exception& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), c.raised);
        EXPECT_EQ(proftest::messageText(e), "VQM1210E: The file " + path + " cannot be read.");
    }
}

// The long list has 9000 + 1 + 1 + 9000 = 18002 bytes, more than two reads of 8 KiB. Its zero byte
// at offset 9000 falls into the second read and would end the content early if it were handled as
// a C string.
INSTANTIATE_TEST_SUITE_P(
    Lists, InputListRead,
    ::testing::Values(InputListCase{"Missing", InputListCase::MISSING, "", 1210},
                      InputListCase{"Directory", InputListCase::DIRECTORY, "", 1210},
                      InputListCase{"Empty", InputListCase::FILE, "", 0},
                      InputListCase{"LongerThanOneRead", InputListCase::FILE,
                                    std::string(9000, 'a') + std::string(1, '\0') + "\n" + std::string(9000, 'b'), 0}),
    [](const ::testing::TestParamInfo<InputListCase>& info) { return std::string(info.param.name); });

struct ListSizeCase {
    const char* name;
    size_t size;
};

void PrintTo(const ListSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputListCopies : public TrevleInitMessageTest, public ::testing::WithParamInterface<ListSizeCase> {};

// A list of thousands of files is read on every run: its bytes are copied
// into string blocks about once, not once more for every 8 KiB read (which
// made a list of a mebibyte write 64 MB).
TEST_P(InputListCopies, AreAboutTheListsSize)
{
    const ListSizeCase& c = GetParam();
    std::string content;
    for (size_t line = 0; content.size() < c.size; ++line) {
        content += "/oracle/C11/sapdata" + std::to_string(line % 7) + "/file" + std::to_string(line) + ".dbf\n";
    }
    // The loop stops at or beyond the wanted size, so the text is cut to the exact number of
    // bytes, perhaps in the middle of a line.
    content.resize(c.size);
    const std::string path = writeFile("list", content);
    QEL_TrevleInitMessage message;
    // Built before the counter starts, so that the blocks for this string are not counted.
    const QEL_WString name(path.c_str());
    int64_t written = 0;
    {
        // The inner scope ends the counting before the content is fetched for the comparison,
        // which makes strings of its own.
        socktest::BlockCounter counter;
        message.setInputFile(name);
        written = counter.total();
    }
    EXPECT_TRUE(str(message.getInputFileContent()) == content);
    // The content's block, and the few made for the list's name.
    EXPECT_LE(written, int64_t(c.size) + 4096);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputListCopies,
                         ::testing::Values(ListSizeCase{"OneRead", 100}, ListSizeCase{"ThreeReads", 20000},
                                           ListSizeCase{"AMebibyte", size_t(1) << 20}),
                         [](const ::testing::TestParamInfo<ListSizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TrevleInitMessageTest, BackupIdAndConversions)
{
    QEL_TrevleInitMessage message;
    message.setBackupId("BID123");
    EXPECT_EQ(str(message.getBackupId()), "BID123");
    QEL_InitMessage& base = message;
    // Read through a base reference, the id must still come from the derived class.
    EXPECT_EQ(str(base.getBackupId()), "BID123");
    EXPECT_EQ(&QEL_TrevleInitMessage::asTrevleInitMessage(message), &message);
    QEL_InitMessage plain;
    EXPECT_THROW(QEL_TrevleInitMessage::asTrevleInitMessage(plain), QEL_IllegalParameterException);
}

// ---- the answer -------------------------------------------------------------------

TEST_F(TrevleInitMessageTest, ResponseTravelsWithAndWithoutAttachment)
{
    for (bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        QEL_OnlyPointer<QEL_VersionDeleteMessage> attachment;
        if (attached) {
            attachment = new QEL_VersionDeleteMessage();
            attachment->setVersionsToKeep(9);
        }
        // The response takes over the attachment; in the first round the pointer is null and the
        // response has none.
        QEL_TrevleInitMessage::Response response(4, std::move(attachment));
        // release() hands the raw pointer to the new owner, so that the object is not deleted
        // twice.
        QEL_OnlyPointer<QEL_Serializable> read(proftest::roundTrip(response).release());
        EXPECT_TRUE(read->equals(response));
        // A successful conversion moves ownership out of read and leaves it null, so the
        // comparison with response has to come before it.
        QEL_OnlyPointer<QEL_TrevleInitMessage::Response> taken =
            QEL_TrevleInitMessage::Response::toTrevleInitMessageResponse(read);
        EXPECT_EQ(read.get(), nullptr);
        EXPECT_EQ(taken->getReturnCode(), 4);
        EXPECT_EQ(taken->getAttachment() != nullptr, attached);
        if (attached) {
            EXPECT_EQ(taken->getAttachment()->getVersionsToKeep(), 9);
            QEL_TrevleInitMessage::Response copy(*taken);
            // The copy has an attachment object of its own with equal content; a shared one would
            // have two owners.
            EXPECT_NE(copy.getAttachment(), taken->getAttachment());
            EXPECT_TRUE(copy.equals(*taken));
        }
    }
}

TEST_F(TrevleInitMessageTest, ResponseAttachmentOfAnotherClassIsRefused)
{
    // On the wire: the attachment replaced by an object of another class.
    QEL_TrevleInitMessage::Response response(0,
                                             QEL_OnlyPointer<QEL_VersionDeleteMessage>(new QEL_VersionDeleteMessage()));
    QEL_StringSerialization out;
    out.writeObject(&response);
    std::string text = str(out.getString());
    // An object starts with a bracket line and its class name, preceded by the name's length, here
    // 24. The search text must match this form exactly, or the attachment is not found.
    const std::string attachment = "\n(\nstring=24,QEL_VersionDeleteMessage";
    const size_t begin = text.find(attachment);
    ASSERT_NE(begin, std::string::npos) << text;
    // The attachment is the last object: it ends before the response's own end.
    const size_t end = text.size() - 2;
    ASSERT_EQ(text.substr(end), "\n)");
    QEL_StringSerialization fake;
    QEL_FakeMode mode;
    fake.writeObject(&mode);
    // Everything from the attachment's start is dropped, the other object is put in its place and
    // the response's closing bracket is added again, so the text stays well formed and only the
    // class is wrong.
    text = text.substr(0, begin) + str(fake.getString()) + "\n)";
    QEL_StringSerialization in(cstr(text));
    try {
        // Should the read succeed after all, delete frees the object before the failure is
        // reported.
        delete in.readObject();
        ADD_FAILURE() << "accepted";
    } catch (const QEL_IllegalParameterException& e) {
        // The exception carries the class that was found as the parameter's name and the class
        // that was expected as its value.
        EXPECT_EQ(str(e.getParameterName()), "QEL_FakeMode");
        EXPECT_EQ(str(e.getParameterValue()), "QEL_VersionDeleteMessage");
    }

    QEL_OnlyPointer<QEL_Serializable> other(new QEL_FakeMode());
    EXPECT_THROW(QEL_TrevleInitMessage::Response::toTrevleInitMessageResponse(other), QEL_IllegalParameterException);
    // As the conversion failed, the caller still owns the object.
    EXPECT_NE(other.get(), nullptr);
}

}  // namespace
