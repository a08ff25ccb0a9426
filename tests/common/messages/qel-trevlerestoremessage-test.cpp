/*
 * Pins the text form of the restore message, whose destinations travel as a count followed by
 * pairs of data key and new path. Further tests cover the lookup by key, copying, and where the
 * reader stands after a pair with a null key has been rejected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-trevlerestoremessage.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// The parent class comes first: its header and three ints precede this class's own header, so the
// destination count must follow directly.
std::string restoreBase()
{
    return base() + header("QEL_RestoreMessage", 1) + item("int", 0) + item("int", 0) + item("int", 0) +
           header("QEL_TrevleRestoreMessage", 1);
}

std::string dataKey(const std::string& file)
{
    return object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text(file) + text("B") + item("int", 0));
}

TEST_F(ProtocolTest, TrevleRestoreMessageWireForm)
{
    expectWireForm(QEL_TrevleRestoreMessage(), object("QEL_TrevleRestoreMessage", restoreBase() + item("int", 0)));

    QEL_TrevleRestoreMessage message;
    message.putDestination(QEL_DataKey(u"/orig", u"B"), QEL_WString(u"/new/place"));
    expectWireForm(message, object("QEL_TrevleRestoreMessage",
                                   restoreBase() + item("int", 1) + dataKey("/orig") + text("/new/place")));
}

TEST_F(ProtocolTest, TrevleRestoreMessageDestinations)
{
    QEL_TrevleRestoreMessage message;
    message.putDestination(QEL_DataKey(u"/orig", u"B"), QEL_WString(u"/new"));
    EXPECT_EQ(ustr(message.getDestination(QEL_DataKey(u"/orig", u"B"))), u"/new");
    // A key without an entry falls back to its own file name, so the lookup yields a path in
    // either case.
    EXPECT_EQ(ustr(message.getDestination(QEL_DataKey(u"/other", u"B"))), u"/other");

    const QEL_TrevleRestoreMessage copy(message);
    EXPECT_EQ(ustr(copy.getDestination(QEL_DataKey(u"/orig", u"B"))), u"/new");
    EXPECT_TRUE(copy.equals(message));
}

TEST_F(ProtocolTest, TrevleRestoreMessageNullKeyFailsAfterItsPath)
{
    // The fields only, followed by a marker that must still be readable: the
    // path behind the null key has been consumed when the read fails.
    QEL_StringSerialization reader(
        cstr(restoreBase() + item("int", 1) + nullObject() + text("/path") + item("int", 4711)));
    QEL_TrevleRestoreMessage message;
    EXPECT_THROW(message.readObject(reader), QEL_NullPointerException);
    // A throw before the path was consumed would leave the reader on /path, and this readInt would
    // meet a string instead of the int.
    EXPECT_EQ(reader.readInt(), 4711);
}

}  // namespace
