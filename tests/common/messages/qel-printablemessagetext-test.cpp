/*
 * Checks that the printable text of a message hides its password and otherwise matches the wire
 * text. A table of cases supplies both forms of the same message, and the printed form is checked
 * from the object and again from a received block. Text that cannot be read as a complete message
 * must yield a notice in place of its contents, and a message with no password must print exactly
 * as it is written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/password-ok-message.h"
#include "common/messages/qel-printablemessagetext.h"
#include "tests/common/messages/numbered-test-support.h"

using namespace numtest;

namespace {

const char16_t kSecret[] = u"n0de-s3cret";

struct SecretCase {
    const char* name;
    std::function<std::string()> writeMessage;  // the wire text, secret in clear
    std::function<std::string()> printObject;   // the print form of the object
};

template <class T>
SecretCase requestCase(const char* name)
{
    // Both closures below take their own copy of fill, because they run after this function has
    // returned. Each call builds a fresh message from the same values, so the wire text and the
    // printed text can be compared character by character.
    auto fill = [](T& m) {
        const VORN_FilePart part = makePart(0, u"/a", u"B");
        m.setFiles(&part, 1);
        m.setServerName(u"SRV");
        m.setNodePassword(kSecret);
    };
    return {name,
            [fill] {
                T m;
                fill(m);
                return written(m);
            },
            [fill] {
                T m;
                fill(m);
                return narrow(QEL_printableMessageText(m));
            }};
}

TEST_F(NumberedTest, PrintableMessageTextSecretsNeverShow)
{
    const std::vector<SecretCase> cases = {
        requestCase<BackupMessage>("103"),
        requestCase<InquireMessage>("107"),
        requestCase<DeleteMessage>("109"),
        {"235",
         [] {
             Password_OK_Message m;
             m.setNewPassword(kSecret);
             m.setBrevikserver(u"SRV");
             return written(m);
         },
         [] {
             Password_OK_Message m;
             m.setNewPassword(kSecret);
             m.setBrevikserver(u"SRV");
             return narrow(QEL_printableMessageText(m));
         }},
    };
    // The narrow form is needed because the wire and printed texts are searched as byte strings.
    const std::string secret = narrow(QEL_WString(kSecret));
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = c.writeMessage();
        EXPECT_NE(wire.find(secret), std::string::npos) << "the wire form is unchanged";

        const std::string printed = c.printObject();
        EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
        std::string expected = wire;
        // The expected print is the wire text with the one occurrence of the password replaced by
        // three asterisks. The mask has a fixed width, so it does not give away the password's
        // length, and any other difference in the text fails the comparison.
        expected.replace(wire.find(secret), secret.size(), "***");
        EXPECT_EQ(printed, expected);

        // The same message as a received block.
        QEL_MessageBlock block = received(wire);
        const std::string fromBlock = narrow(QEL_printableMessageText(block));
        EXPECT_EQ(fromBlock, expected);
    }
}

TEST_F(NumberedTest, PrintableMessageTextUnreadableSecretTypesAreNotShown)
{
    const std::string secret = narrow(QEL_WString(kSecret));
    // A 103 cut short after its password, and a text that is no message.
    BackupMessage m;
    m.setNodePassword(kSecret);
    std::string cut = written(m);
    // Keeps the text up to the last character of the password, then closes that item and adds the
    // end item. The fields that should follow are missing, yet the password is still there to
    // leak.
    cut = cut.substr(0, cut.find(secret) + secret.size()) + "}:tend{}";
    for (const std::string& text : {cut, std::string(":garbage{") + secret + "}"}) {
        QEL_MessageBlock block = received(text);
        const std::string printed = narrow(QEL_printableMessageText(block));
        EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
        EXPECT_NE(printed.find("not shown"), std::string::npos) << printed;
    }
}

TEST_F(NumberedTest, PrintableMessageTextOtherMessagesShowTheirText)
{
    Backup_OK_Message built;
    built.setIdx(5);
    const std::string printed = narrow(QEL_printableMessageText(built));
    // With nothing to hide, the print is the plain message text, here with the single index item
    // 5. The same text is then received as a block and must print unchanged.
    EXPECT_EQ(printed, messageText(Backup_OK_Message::TYPE, intItem(5)));

    QEL_MessageBlock block = received(printed);
    EXPECT_EQ(narrow(QEL_printableMessageText(block)), printed);
}

}  // namespace
