/*
 * Covers the restore response: its wire form, what an older peer receives, the narrowing of file
 * attributes, bad entries and the limits of assignment. muxKey and attribText build the parts that
 * the expected texts share with the messages. On the wire come the stop flag and session index,
 * the two result maps, then the lists of locations and attributes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-restoreresponsemessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

using Attrib = QEL_RestoreResponseMessage::Attrib;

QEL_MuxKey muxKey(int32_t sequence)
{
    QEL_ServerInfo server;
    server.setServerName(u"srv");
    server.setPassword(u"rrsecret");
    return QEL_MuxKey(QEL_WString(u"SIDABCA012345678"), QEL_CString("d"), server, false, 0, sequence);
}

std::string attribText(const std::string& name, int mode, int uid, int gid)
{
    return object("QEL_RestoreResponseMessage::Attrib", base() + header("QEL_RestoreResponseMessage::Attrib", 1) +
                                                            text(name) + item("int", mode) + item("int", uid) +
                                                            item("int", gid));
}

TEST_F(ProtocolTest, RestoreResponseMessageWireForm)
{
    // An empty message still writes its counts, so it consists of seven zero items after the
    // header.
    const std::string head = base() + header("QEL_RestoreResponseMessage", 3);
    expectWireForm(
        QEL_RestoreResponseMessage(),
        object("QEL_RestoreResponseMessage", head + item("int", 0) + item("int", 0) + item("int", 0) + item("int", 0) +
                                                 item("int", 0) + item("int", 0) + item("int", 0)));

    QEL_RestoreResponseMessage message;
    const QEL_DataKey key(u"/f", u"B");
    message.setStopFlag(1);
    message.setSessionIndex(4);
    message.putFileResult(key, 1);
    message.putLocationResult(muxKey(1), 0);
    message.addLocation(muxKey(1));
    message.addAttrib(QEL_CString("/f"), 0100644, 1000, 100);
    const std::string mux = object("QEL_MuxKey", clearText(muxKey(1)));
    // Each map is a count followed by pairs of a key object and an int result: the file result is
    // 1 and the location result 0. The further 0 after the location results belongs to no entry,
    // as the empty message has it too.
    expectWireForm(message, object("QEL_RestoreResponseMessage",
                                   head + item("int", 1) + item("int", 4) + item("int", 1) +
                                       object("QEL_DataKey", clearText(key)) + item("int", 1) + item("int", 1) + mux +
                                       item("int", 0) + item("int", 0) + item("int", 1) + mux + item("int", 1) +
                                       attribText("/f", 0100644, 1000, 100)));
    expectSecretHidden(message, "rrsecret");
}

TEST_F(ProtocolTest, RestoreResponseMessageForAnOlderPeer)
{
    QEL_RestoreResponseMessage message;
    message.addLocation(muxKey(1));
    message.addAttrib(QEL_CString("/f"), 1, 2, 3);
    QEL_StringSerialization writer;
    // The version must be set before the object is written, as it decides which fields go out. At
    // version 1 the locations and attributes are left out, so reading the text back gives empty
    // lists although the message had one entry in each.
    writer.setClassVersion(QEL_WString(u"QEL_RestoreResponseMessage"), 1);
    writer.writeObject(&message);
    const std::string written = str(writer.getString());
    EXPECT_EQ(written.find("QEL_MuxKey"), std::string::npos);
    const std::unique_ptr<QEL_Serializable> read = readText(written);
    const QEL_RestoreResponseMessage& back = QEL_RestoreResponseMessage::asRestoreResponseMessage(*read);
    EXPECT_TRUE(back.getLocations().isEmpty());
    EXPECT_TRUE(back.getAttribs().isEmpty());
}

TEST_F(ProtocolTest, RestoreResponseAttribKeepsOnlyTheLow32Bits)
{
    // The object holds wider values than the wire carries. 0x100000001 is 2^32 + 1 and comes back
    // as 1; 4294967295 has all low 32 bits set and comes back as -1; -2 fits and is unchanged.
    const Attrib attrib(QEL_CString("/f"), 0x100000001ll, 4294967295ll, -2);
    const std::unique_ptr<Attrib> back = roundTrip<Attrib>(attrib);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getMode(), 1);
    EXPECT_EQ(back->getUid(), -1);
    EXPECT_EQ(back->getGid(), -2);
    // The original still holds the wide mode and uid, so the copy that was read back differs from
    // it.
    EXPECT_FALSE(back->equals(attrib));
    expectWireForm(Attrib(QEL_CString("/f"), 1, -1, -2), attribText("/f", 1, -1, -2));
}

TEST_F(ProtocolTest, RestoreResponseMessageRefusesBadEntries)
{
    // Ends after the stop flag and session index, so the next items are the count and the first
    // key of the file results. The texts below stop at that key because reading must already fail
    // there.
    const std::string head = base() + header("QEL_RestoreResponseMessage", 3) + item("int", 0) + item("int", 0);
    EXPECT_THROW(readText(object("QEL_RestoreResponseMessage", head + item("int", 1) + nullObject())),
                 QEL_NullPointerException);
    EXPECT_THROW(readText(object("QEL_RestoreResponseMessage",
                                 head + item("int", 1) + object("QEL_MuxKey", clearText(muxKey(1))))),
                 QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, RestoreResponseMessageAssignment)
{
    QEL_RestoreResponseMessage message;
    EXPECT_NO_THROW(message = message);
    // Both messages hold default values here, so the refusal depends on their being different
    // objects, not on their contents. Copy construction remains available, as shown below.
    EXPECT_THROW(message = QEL_RestoreResponseMessage(), QEL_IllegalAccessException);
    message.setSessionIndex(2);
    const QEL_RestoreResponseMessage copy(message);
    EXPECT_EQ(copy.getSessionIndex(), 2);
}

}  // namespace
