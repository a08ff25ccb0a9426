// The answer to a library client's open request: its wire form, what it
// hands out for each status, and the failures it raises.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-number.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;
using prototest::base;
using prototest::header;
using prototest::item;
using prototest::nullObject;
using prototest::object;

// An empty subclass that separates these tests by name and leaves the setup to the base fixture.
class SormiOpenResponseMessageTest : public libmsgtest::LibraryMessageTest {};

// Returns the bare fields without the object wrapper, in the order status, result number,
// attachment. The attachment has to be passed as a null object when there is none, because its
// place in the text is never left out.
std::string fields(int status, int resultNumber, const std::string& attachment)
{
    return base() + header("QEL_SormiOpenResponseMessage", 1) + item("int", status) + item("ulong", resultNumber) +
           attachment;
}

// The argument type selects the meaning: a plain integer is a status, a QEL_Number is a result
// with status 0, and a message becomes the attachment with status 0. Passing a bare 7 instead of
// QEL_Number(7) would compile and produce a failed answer.
TEST_F(SormiOpenResponseMessageTest, WireForms)
{
    prototest::expectWireForm(QEL_SormiOpenResponseMessage(4),
                              object("QEL_SormiOpenResponseMessage", fields(4, 0, nullObject())));
    prototest::expectWireForm(QEL_SormiOpenResponseMessage(QEL_Number(7)),
                              object("QEL_SormiOpenResponseMessage", fields(0, 7, nullObject())));
    QEL_BackupMessage backup;
    backup.setSizeValue(123);
    prototest::expectWireForm(QEL_SormiOpenResponseMessage(backup),
                              object("QEL_SormiOpenResponseMessage",
                                     fields(0, 0, object("QEL_BackupMessage", prototest::clearText(backup)))));
}

// The reader accepts the attachment whatever the status and class are, so code that receives an
// answer has to check the class of the object before using it.
TEST_F(SormiOpenResponseMessageTest, ReaderTakesOverAnAttachmentOfAnyClass)
{
    // A status that is no success, with an object of an unexpected class.
    const std::string text =
        object("QEL_SormiOpenResponseMessage", fields(2, 0, object("QEL_Number", prototest::clearText(QEL_Number(5)))));
    const std::unique_ptr<QEL_Serializable> read = prototest::readText(text);
    ASSERT_NE(read, nullptr);
    // This is a reference into the object that the owning pointer above holds, so the pointer must
    // stay alive while it is used.
    const QEL_SormiOpenResponseMessage& response = QEL_SormiOpenResponseMessage::asSormiOpenResponseMessage(*read);
    EXPECT_EQ(response.getStatus(), 2);
    ASSERT_TRUE(response.hasAttachment());
    // An attachment wins over the status: with status 2 it is handed out here, whereas the same
    // status without one raises 7056 in the table below.
    EXPECT_EQ(prototest::str(response.getOpenResult().getClassName().toAscii()), "QEL_Number");
}

// Two getters with different conditions are checked side by side. The open result needs an
// attachment, the result number needs status 0. An answer holding the number 7 is thus a success,
// yet asking it for the open result raises 9211.
TEST_F(SormiOpenResponseMessageTest, WhatEachResponseHandsOut)
{
    QEL_BackupMessage backup;
    struct Case {
        const char* name;
        // A factory and not a finished object, so each row builds its answer inside the loop. The
        // first row refers to the local backup message, which outlives the table.
        std::function<QEL_SormiOpenResponseMessage()> make;
        bool success;
        bool attachment;
        int32_t openResultError;    // 0: the attachment comes back
        int32_t resultNumberError;  // 0: the number comes back
        uint32_t resultNumber;
    };
    // Statuses 1 to 5 have error numbers of their own, 7054 plus the status: 4 gives 7058, for
    // example. Values on either side of that range, such as 9 and -1, fall back to the general
    // 9211 and must not be used as an index.
    const std::vector<Case> cases = {
        {"attachment", [&] { return QEL_SormiOpenResponseMessage(backup); }, true, true, 0, 0, 0},
        {"number 7", [] { return QEL_SormiOpenResponseMessage(QEL_Number(7)); }, true, false, 9211, 0, 7},
        {"status 0 without attachment", [] { return QEL_SormiOpenResponseMessage(0); }, true, false, 9211, 0, 0},
        {"DATAMOVER_ERROR", [] { return QEL_SormiOpenResponseMessage(1); }, false, false, 7055, 7055, 0},
        {"NO_SESSIONS_AT_ALL", [] { return QEL_SormiOpenResponseMessage(2); }, false, false, 7056, 7056, 0},
        {"NO_IDLE_SESSIONS", [] { return QEL_SormiOpenResponseMessage(3); }, false, false, 7057, 7057, 0},
        {"MULTIPLE_FILES_FOUND", [] { return QEL_SormiOpenResponseMessage(4); }, false, false, 7058, 7058, 0},
        {"FILE_NOT_FOUND", [] { return QEL_SormiOpenResponseMessage(5); }, false, false, 7059, 7059, 0},
        {"outside the table", [] { return QEL_SormiOpenResponseMessage(9); }, false, false, 9211, 9211, 0},
        {"negative", [] { return QEL_SormiOpenResponseMessage(-1); }, false, false, 9211, 9211, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QEL_SormiOpenResponseMessage response = c.make();
        EXPECT_EQ(response.isSuccess(), c.success);
        EXPECT_EQ(response.hasAttachment(), c.attachment);
        std::string text;
        EXPECT_EQ(raisedNumber([&] { response.getOpenResult(); }, &text), c.openResultError) << text;
        // The general error states the status found against the one required. This also applies to
        // status 0 without an attachment. The name is taken from getStatusName, so the check works
        // for values outside the table as well.
        if (c.openResultError == 9211) {
            EXPECT_NE(
                text.find(prototest::str(QEL_SormiOpenResponseMessage::getStatusName(response.getStatus()).toAscii()) +
                          " != SUCCESS"),
                std::string::npos)
                << text;
        }
        EXPECT_EQ(raisedNumber([&] { response.getResultNumber(u"the piece name"); }, &text), c.resultNumberError)
            << text;
        // The piece name given by the caller has to appear in the specific errors, since the
        // answer itself does not hold it. The general error is left out of this check.
        if (c.resultNumberError != 0 && c.resultNumberError != 9211) {
            EXPECT_NE(text.find("the piece name"), std::string::npos) << text;
        }
        // The number can be fetched just in the rows that raise nothing; in the others this call
        // would throw out of the test. An answer with an attachment returns 0.
        if (c.resultNumberError == 0) {
            EXPECT_EQ(response.getResultNumber(u"").toUnsignedLong(), c.resultNumber);
        }
        // The error number alone does not fix the exception type, so the call is made once more
        // for that. It also shows that a failed call leaves the answer able to fail the same way
        // again.
        if (c.openResultError != 0) {
            EXPECT_THROW(response.getOpenResult(), QEL_IllegalStateException);
        }
    }
}

// The getter returns a reference to the object the answer holds, so two calls give the same
// address. Callers must not delete it, and a change made through it changes the answer.
TEST_F(SormiOpenResponseMessageTest, OpenResultIsTheHeldObjectItself)
{
    QEL_BackupMessage backup;
    backup.setIdx(5);
    QEL_SormiOpenResponseMessage response(backup);
    QEL_Serializable& first = response.getOpenResult();
    EXPECT_EQ(&first, &response.getOpenResult());
    // The constructor copies the message it is given, so the answer does not depend on how long
    // the caller's object lives.
    EXPECT_NE(&first, static_cast<QEL_Serializable*>(&backup));
    EXPECT_TRUE(first.equals(backup));

    // A copy holds a copy of its own.
    const QEL_SormiOpenResponseMessage copy(response);
    // Separate objects are needed here because both answers delete what they hold.
    EXPECT_NE(&copy.getOpenResult(), &first);
    EXPECT_TRUE(copy.getOpenResult().equals(backup));
}

TEST_F(SormiOpenResponseMessageTest, AssignmentAndCast)
{
    QEL_SormiOpenResponseMessage a(1);
    const QEL_SormiOpenResponseMessage b(2);
    EXPECT_NO_THROW(a = a);
    // A different object is refused with 9201, so a new status needs a new answer and cannot be
    // assigned over an old one.
    EXPECT_EQ(raisedNumber([&] { a = b; }), 9201);
    EXPECT_EQ(raisedNumber([] { QEL_SormiOpenResponseMessage::asSormiOpenResponseMessage(QEL_Number(1)); }), 9206);
    // The fields are valid for version 1 and there is no attachment to fail on, which leaves the
    // version 2 in the header as the reason for the refusal.
    const std::string newer =
        object("QEL_SormiOpenResponseMessage",
               base() + header("QEL_SormiOpenResponseMessage", 2) + item("int", 0) + item("ulong", 0) + nullObject());
    EXPECT_EQ(raisedNumber([&] { prototest::readText(newer); }), 9206);
}

}  // namespace
