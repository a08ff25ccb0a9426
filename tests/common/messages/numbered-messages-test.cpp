/*
 * Checks the text form of the numbered messages in both directions. Each case fills a message,
 * compares what it writes with a frame built from the type number and the expected items, then
 * reads that text into a second object and checks fields there. The fill and verify helpers and
 * the body constants belong together: a change in the order or the values of one has to be made in
 * the others. Further tests cover two messages with the same body, a message written without its
 * closing braces, and an item of the wrong kind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/backupmessage.h"
#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/numbered/delete-err-message.h"
#include "common/messages/numbered/delete-ok-message.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/errormessage.h"
#include "common/messages/numbered/errorpmessage.h"
#include "common/messages/numbered/infomessage.h"
#include "common/messages/numbered/inquire-err-message.h"
#include "common/messages/numbered/inquire-ok-message.h"
#include "common/messages/numbered/inquiredmessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/logmessage.h"
#include "common/messages/numbered/openmessage.h"
#include "common/messages/numbered/password-err-message.h"
#include "common/messages/numbered/password-ok-message.h"
#include "common/messages/numbered/passwordmessage.h"
#include "common/messages/numbered/restore-err-message.h"
#include "common/messages/numbered/restore-ok-message.h"
#include "common/messages/numbered/restoreendmessage.h"
#include "common/messages/numbered/restoremessage.h"
#include "common/messages/numbered/stop-ok-message.h"
#include "common/messages/numbered/stopmessage.h"
#include "common/messages/numbered/textmessage.h"
#include "common/messages/numbered/tracemessage.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/numbered-test-support.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace numtest;
using prototest::ustr;

namespace {

// Writes a filled message, compares its text with the layout, reads the text
// back as the dispatcher would and lets the case check the fields.
template <class T>
void checkLayout(const std::function<void(T&)>& fill, const std::string& body,
                 const std::function<void(const T&)>& verify)
{
    // The type has to be in the header from construction on, before any field is set.
    T message;
    EXPECT_EQ(message.getHeader().getType(), T::TYPE);
    fill(message);
    // The comparison covers the complete text, so a missing, additional or reordered item fails
    // here even when reading it back would succeed.
    const std::string text = written(message);
    EXPECT_EQ(text, messageText(T::TYPE, body));

    // A new object is read from the text, so a field that is not read keeps its initial value and
    // cannot pass for the one set in the first message.
    QEL_MessageBlock block = received(text);
    T back;
    block.readNested(back);
    EXPECT_EQ(block.getPosition(), text.size()) << "the reader stops where the message ends";
    EXPECT_EQ(back.getHeader().getType(), T::TYPE);
    verify(back);
}

// The five codes and the texts of an error reply.
template <class T>
void fillError(T& m)
{
    // The values differ from one another, so two codes exchanged in writing or reading show up.
    // The -1 also checks that a sign survives.
    m.setIdx(1);
    m.setReturnCode(2);
    m.setThirdCode(3);
    m.setFourthCode(-1);
    m.setFifthCode(5);
    m.setErrorString(u"failed");
}

// Checks the values of fillError after reading; a second text, where a message has one, is left to
// the case itself.
template <class T>
void verifyError(const T& m)
{
    EXPECT_EQ(m.getIdx(), 1);
    EXPECT_EQ(m.getReturnCode(), 2);
    EXPECT_EQ(m.getThirdCode(), 3);
    EXPECT_EQ(m.getFourthCode(), -1);
    EXPECT_EQ(m.getFifthCode(), 5);
    EXPECT_EQ(ustr(m.getErrorString()), u"failed");
}

// The items stand in the order in which they are written, not merely in that of the setters.
// Backup_Err_Message and Restore_Err_Message add one more text; the inquire and delete errors end
// here.
const std::string kErrorCodes = intItem(1) + intItem(2) + intItem(3) + intItem(-1) + intItem(5) + textItem("failed");

// Fills the fields that the backup and the inquire request have in common, so one function, one
// body and one check serve both.
template <class T>
void fillRequest(T& m)
{
    // The array ends with this function, while the message is written only after it has returned,
    // so the message must not depend on the array any more by then. The second part has an empty
    // description, to show that an empty text inside a list keeps its place.
    const VORN_FilePart parts[] = {makePart(0, u"/a", u"SIDABCA012345678"), makePart(1, u"/b", u"")};
    m.setFiles(parts, 2);
    m.setFirstText(u"");
    m.setServerName(u"SRV");
    m.setNodeName(u"NODE");
    m.setNodePassword(u"pw");
    m.setFifthText(u"");
    m.setEchoNumber(42);
    m.setSessionOptions(u"-asnode=X");
}

template <class T>
void verifyRequest(const T& m)
{
    // A wrong count has to stop this check at once, as the lines below access the elements 0 and
    // 1.
    ASSERT_EQ(m.getFile_count(), 2);
    EXPECT_EQ(ustr(m.getFiles()[0].getFileName()), u"/a");
    EXPECT_EQ(ustr(m.getFiles()[0].getDescription()), u"SIDABCA012345678");
    EXPECT_EQ(m.getFiles()[1].getPosition(), 1);
    EXPECT_EQ(ustr(m.getServerName()), u"SRV");
    EXPECT_EQ(ustr(m.getNodePassword()), u"pw");
    EXPECT_EQ(m.getEchoNumber(), 42);
    EXPECT_EQ(ustr(m.getSessionOptions()), u"-asnode=X");
}

// The count and the file parts come first, then five texts, the echo number and the options. The
// first and the fifth text are empty but still take an item each; leaving one out would shift all
// that follow.
const std::string kRequestBody = listText(2, partText(0, "/a", "SIDABCA012345678") + partText(1, "/b", "")) +
                                 textItem("") + textItem("SRV") + textItem("NODE") + textItem("pw") + textItem("") +
                                 intItem(42) + textItem("-asnode=X");

// For messages without fields of their own: nothing is set, the expected body is empty, and only
// the type and the frame are compared.
template <class T>
void nothing(T&)
{}

template <class T>
void nothingToCheck(const T&)
{}

TEST_F(NumberedTest, NumbersAndLayouts)
{
    // Each case is wrapped in a function without parameters, which lets messages of different
    // types share one list. The label is there for the trace of a failure.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"103 BackupMessage",
         [] { checkLayout<BackupMessage>(fillRequest<BackupMessage>, kRequestBody, verifyRequest<BackupMessage>); }},
        {"105 RestoreMessage",
         [] {
             checkLayout<RestoreMessage>(
                 [](RestoreMessage& m) {
                     // A single part is passed as a pointer with the count 1, which gives a list
                     // of one element.
                     const VORN_FilePart part = makePart(0, u"/a", u"B");
                     m.setFiles(&part, 1);
                     m.setFirstText(u"t1");
                     m.setSecondText(u"t2");
                     m.setThirdText(u"t3");
                     m.setNumber(7);
                     // Doubles are written with one decimal, so 1234.56 becomes 1234.6 in the
                     // text.
                     m.setValue(1234.56);
                 },
                 listText(1, partText(0, "/a", "B")) + textItem("t1") + textItem("t2") + textItem("t3") + intItem(7) +
                     ":double{1234.6}",
                 [](const RestoreMessage& m) {
                     EXPECT_EQ(m.getFile_count(), 1);
                     EXPECT_EQ(ustr(m.getThirdText()), u"t3");
                     EXPECT_EQ(m.getNumber(), 7);
                     // The value read back is the rounded one; the second decimal is lost on the
                     // way.
                     EXPECT_DOUBLE_EQ(m.getValue(), 1234.6);
                 });
         }},
        {"107 InquireMessage",
         [] { checkLayout<InquireMessage>(fillRequest<InquireMessage>, kRequestBody, verifyRequest<InquireMessage>); }},
        {"109 DeleteMessage",
         [] {
             checkLayout<DeleteMessage>(
                 [](DeleteMessage& m) {
                     const VORN_FilePart part = makePart(0, u"/a", u"B");
                     m.setFiles(&part, 1);
                     m.setServerName(u"SRV");
                     m.setNodeName(u"NODE");
                     m.setNodePassword(u"pw");
                     // The leading blank belongs to the value and has to survive writing and
                     // reading. The two numbers and the first text are not set here and are still
                     // expected in the body, as 0, 0 and an empty text.
                     m.setSessionOptions(u" -asnode=X");
                 },
                 listText(1, partText(0, "/a", "B")) + intItem(0) + intItem(0) + textItem("") + textItem("SRV") +
                     textItem("NODE") + textItem("pw") + textItem(" -asnode=X"),
                 [](const DeleteMessage& m) {
                     EXPECT_EQ(m.getFile_count(), 1);
                     EXPECT_EQ(ustr(m.getNodeName()), u"NODE");
                     EXPECT_EQ(ustr(m.getNodePassword()), u"pw");
                     EXPECT_EQ(ustr(m.getSessionOptions()), u" -asnode=X");
                 });
         }},
        {"111 StopMessage", [] { checkLayout<StopMessage>(nothing<StopMessage>, "", nothingToCheck<StopMessage>); }},
        {"113 ErrorPMessage",
         [] {
             checkLayout<ErrorPMessage>(
                 [](ErrorPMessage& m) {
                     // The text is written before the number, and LogMessage below has the same
                     // order.
                     m.setErrorString(u"planner failed");
                     m.setErrorNumber(12);
                 },
                 textItem("planner failed") + intItem(12),
                 [](const ErrorPMessage& m) { EXPECT_EQ(m.getErrorNumber(), 12); });
         }},
        {"117 LogMessage",
         [] {
             checkLayout<LogMessage>(
                 [](LogMessage& m) {
                     m.setMessageText(u"x");
                     m.setMessageNumber(1204);
                 },
                 textItem("x") + intItem(1204),
                 [](const LogMessage& m) {
                     EXPECT_EQ(ustr(m.getMessageText()), u"x");
                     EXPECT_EQ(m.getMessageNumber(), 1204);
                 });
         }},
        {"119 PasswordMessage",
         [] {
             checkLayout<PasswordMessage>(
                 [](PasswordMessage& m) {
                     // The first text of the message stays unset and is written as an empty item
                     // ahead of the server name.
                     m.setServerName(u"SRV");
                     m.setNodeName(u"NODE");
                     m.setSessionOptions(u"-o");
                 },
                 textItem("") + textItem("SRV") + textItem("NODE") + textItem("-o"),
                 [](const PasswordMessage& m) { EXPECT_EQ(ustr(m.getNodeName()), u"NODE"); });
         }},
        {"120 RestoreEndMessage",
         [] {
             checkLayout<RestoreEndMessage>(
                 [](RestoreEndMessage& m) { m.setMessageText(u"end"); }, textItem("end"),
                 [](const RestoreEndMessage& m) { EXPECT_EQ(ustr(m.getMessageText()), u"end"); });
         }},
        {"203 Config_OK_Message",
         [] { checkLayout<Config_OK_Message>(nothing<Config_OK_Message>, "", nothingToCheck<Config_OK_Message>); }},
        {"205 Backup_OK_Message",
         [] {
             checkLayout<Backup_OK_Message>([](Backup_OK_Message& m) { m.setIdx(3); }, intItem(3),
                                            [](const Backup_OK_Message& m) { EXPECT_EQ(m.getIdx(), 3); });
         }},
        {"207 Backup_Err_Message",
         [] {
             checkLayout<Backup_Err_Message>(
                 [](Backup_Err_Message& m) {
                     // The common error fields are filled first; the second text is this message's
                     // own and follows the five codes and the error text.
                     fillError(m);
                     m.setSecondText(u"more");
                 },
                 kErrorCodes + textItem("more"),
                 [](const Backup_Err_Message& m) {
                     verifyError(m);
                     EXPECT_EQ(ustr(m.getSecondText()), u"more");
                 });
         }},
        {"209 Restore_OK_Message",
         [] {
             checkLayout<Restore_OK_Message>([](Restore_OK_Message& m) { m.setIdx(3); }, intItem(3),
                                             [](const Restore_OK_Message& m) { EXPECT_EQ(m.getIdx(), 3); });
         }},
        {"211 Restore_Err_Message",
         [] {
             // The second text is not set, yet its empty item is part of the layout. A reader that
             // expects it would otherwise run into the closing braces.
             checkLayout<Restore_Err_Message>(fillError<Restore_Err_Message>, kErrorCodes + textItem(""),
                                              verifyError<Restore_Err_Message>);
         }},
        {"213 Inquire_OK_Message",
         [] {
             // The 42 is the echo number that fillRequest puts into the inquire request as well.
             checkLayout<Inquire_OK_Message>([](Inquire_OK_Message& m) { m.setEchoNumber(42); }, intItem(42),
                                             [](const Inquire_OK_Message& m) { EXPECT_EQ(m.getEchoNumber(), 42); });
         }},
        {"215 Inquire_Err_Message",
         [] {
             checkLayout<Inquire_Err_Message>(fillError<Inquire_Err_Message>, kErrorCodes,
                                              verifyError<Inquire_Err_Message>);
         }},
        {"217 Delete_OK_Message",
         [] {
             // An index of 0 is written like any other number and not left out.
             checkLayout<Delete_OK_Message>([](Delete_OK_Message& m) { m.setIdx(0); }, intItem(0),
                                            [](const Delete_OK_Message& m) { EXPECT_EQ(m.getIdx(), 0); });
         }},
        {"219 Delete_Err_Message",
         [] {
             checkLayout<Delete_Err_Message>(fillError<Delete_Err_Message>, kErrorCodes,
                                             verifyError<Delete_Err_Message>);
         }},
        {"221 Stop_OK_Message",
         [] { checkLayout<Stop_OK_Message>(nothing<Stop_OK_Message>, "", nothingToCheck<Stop_OK_Message>); }},
        {"223 ErrorMessage",
         [] {
             // Asterisks, blanks and parentheses go into the text unchanged.
             checkLayout<ErrorMessage>(
                 [](ErrorMessage& m) { m.setErrorString(u"*** ERROR in queryBrv() ***"); },
                 textItem("*** ERROR in queryBrv() ***"),
                 [](const ErrorMessage& m) { EXPECT_EQ(ustr(m.getErrorString()), u"*** ERROR in queryBrv() ***"); });
         }},
        {"227 TraceMessage",
         [] {
             checkLayout<TraceMessage>([](TraceMessage& m) { m.setMessageText(u"t"); }, textItem("t"),
                                       [](const TraceMessage& m) { EXPECT_EQ(ustr(m.getMessageText()), u"t"); });
         }},
        {"229 InquiredMessage",
         [] {
             checkLayout<InquiredMessage>(
                 [](InquiredMessage& m) {
                     m.setServerName(u"SRV");
                     m.setObjectDescription(u"desc");
                     m.setFileName(u"/a");
                     // Rounded to one decimal, 2.26 becomes 2.3. Two texts that are not set stand
                     // as empty items between the file name and this value.
                     m.setSizeValue(2.26);
                 },
                 textItem("SRV") + textItem("desc") + textItem("/a") + textItem("") + textItem("") + ":double{2.3}",
                 [](const InquiredMessage& m) {
                     EXPECT_EQ(ustr(m.getFileName()), u"/a");
                     EXPECT_DOUBLE_EQ(m.getSizeValue(), 2.3);
                 });
         }},
        {"231 OpenMessage",
         [] {
             checkLayout<OpenMessage>([](OpenMessage& m) { m.setMessageText(u"o"); }, textItem("o"),
                                      [](const OpenMessage& m) { EXPECT_EQ(ustr(m.getMessageText()), u"o"); });
         }},
        {"235 Password_OK_Message",
         [] {
             checkLayout<Password_OK_Message>(
                 [](Password_OK_Message& m) {
                     m.setNewPassword(u"newpw");
                     m.setBrevikserver(u"SRV");
                 },
                 textItem("newpw") + textItem("SRV"),
                 [](const Password_OK_Message& m) {
                     EXPECT_EQ(ustr(m.getNewPassword()), u"newpw");
                     EXPECT_EQ(ustr(m.getBrevikserver()), u"SRV");
                 });
         }},
        {"237 Password_Err_Message",
         [] {
             checkLayout<Password_Err_Message>(
                 [](Password_Err_Message& m) {
                     // Only the fourth code is set, so the body shows that the other four start as
                     // 0 and that -1 lands in the fourth place.
                     m.setFourthCode(-1);
                     m.setErrorString(u"password missing in batch mode");
                 },
                 intItem(0) + intItem(0) + intItem(0) + intItem(-1) + intItem(0) +
                     textItem("password missing in batch mode"),
                 [](const Password_Err_Message& m) { EXPECT_EQ(m.getFourthCode(), -1); });
         }},
        {"239 InfoMessage",
         [] {
             // A second text follows the one set here and is written even when it is empty.
             checkLayout<InfoMessage>([](InfoMessage& m) { m.setInfoText(u"line"); }, textItem("line") + textItem(""),
                                      [](const InfoMessage& m) { EXPECT_EQ(ustr(m.getInfoText()), u"line"); });
         }},
    };
    // The checks in checkLayout do not end the test when they fail, so one run reports every
    // message with a wrong layout, each with its label.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        c.second();
    }
}

// Fills both messages from the same function, so the type number is the one difference allowed. A
// field added to just one of the two requests, or a changed order, makes the texts differ.
TEST_F(NumberedTest, InquireAndBackupDifferOnlyInType)
{
    BackupMessage backup;
    InquireMessage inquire;
    fillRequest(backup);
    fillRequest(inquire);
    std::string backupText = written(backup);
    const std::string inquireText = written(inquire);
    // The whole type item is searched for, not just "103", which might also occur elsewhere in the
    // text. If it were missing, replace would throw std::out_of_range on the npos position.
    const std::string from = ":type{:int{103}}";
    backupText.replace(backupText.find(from), from.size(), ":type{:int{107}}");
    EXPECT_EQ(backupText, inquireText);
}

// Written by itself, a TextMessage ends two characters before the full frame does. The reader has
// to accept this shorter form, return the text and stop exactly at its end.
TEST_F(NumberedTest, TextMessageAloneHasNoClosingBraces)
{
    TextMessage message;
    message.setMessageText(u"alone");
    const std::string text = written(message);
    const std::string full = messageText(TextMessage::TYPE, textItem("alone"));
    EXPECT_EQ(text, full.substr(0, full.size() - 2));

    QEL_MessageBlock block = received(text);
    TextMessage back;
    block.readNested(back);
    EXPECT_EQ(ustr(back.getMessageText()), u"alone");
    EXPECT_EQ(block.getPosition(), text.size());
}

TEST_F(NumberedTest, AnItemOfAnotherKindIsRefused)
{
    // A text where Backup_OK_Message expects its idx.
    QEL_MessageBlock block = received(messageText(Backup_OK_Message::TYPE, textItem("3")));
    Backup_OK_Message message;
    // The refusal has two parts: the exception raised here, and the error that the message keeps
    // until takeError fetches it below.
    EXPECT_THROW(block.readNested(message), QEL_IllegalParameterException);
    QEL_WString error;
    EXPECT_EQ(message.takeError(error), QEL_MessageBlock::ERROR_ITEM_TYPE);
    // The error quotes four characters of the item found, as many as ":int" has.
    EXPECT_EQ(narrow(error), "Error: parameter is not an integer value. Keyword = :tex");
}

}  // namespace
