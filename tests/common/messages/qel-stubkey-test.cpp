/*
 * Pins the text form of a stub key and shows which parts take part in equality, copying and
 * assignment. The two numeric values are absent from the wire text and ignored by equals and
 * hashCode; copy construction carries them over, while assignment leaves the target's own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-stubkey.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

std::string server(const std::string& name)
{
    return object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text(name) + text("") + text("") + text("") +
                                        text("") + item("uint", 0) + item("uint", 0));
}

TEST_F(ProtocolTest, StubKeyWireForm)
{
    QEL_StubKey stub(QEL_WString(u"/f"), QEL_WString(u"SIDABCA012345678_s@m#d:0000 00001"));
    QEL_ServerInfo info;
    info.setServerName(u"srv");
    stub.setServerInfo(info);
    expectWireForm(stub, object("QEL_StubKey", base() + header("QEL_StubKey", 2) + text("/f") +
                                                   text("SIDABCA012345678_s@m#d:0000 00001") + server("srv")));
}

TEST_F(ProtocolTest, StubKeyFromAnOlderPeerHasAnEmptyServer)
{
    // Version 1 ends after the two strings, while version 2 appends the server. The reader must
    // stop there and leave the server empty.
    const std::unique_ptr<QEL_Serializable> read =
        readText(object("QEL_StubKey", base() + header("QEL_StubKey", 1) + text("/f") + text("K")));
    const QEL_StubKey& stub = QEL_StubKey::asStubKey(*read);
    EXPECT_EQ(ustr(stub.getName()), u"/f");
    EXPECT_EQ(ustr(stub.getServerInfo().getServerName()), u"");
}

TEST_F(ProtocolTest, StubKeyValuesStayInMemory)
{
    QEL_StubKey stub(QEL_WString(u"/f"), QEL_WString(u"K"));
    stub.setValue1(11);
    stub.setValue2(22);
    const QEL_StubKey plain(QEL_WString(u"/f"), QEL_WString(u"K"));
    EXPECT_TRUE(stub.equals(plain));
    EXPECT_EQ(stub.hashCode(), plain.hashCode());

    const QEL_StubKey copy(stub);
    EXPECT_EQ(copy.getValue1(), 11u);
    EXPECT_EQ(copy.getValue2(), 22u);

    QEL_StubKey assigned(QEL_WString(u"/x"), QEL_WString(u"Y"));
    assigned.setValue1(5);
    assigned = stub;
    EXPECT_EQ(ustr(assigned.getName()), u"/f");
    // The target keeps the 5 set before the assignment instead of taking 11, and its untouched
    // second value stays 0 instead of becoming 22.
    EXPECT_EQ(assigned.getValue1(), 5u);
    EXPECT_EQ(assigned.getValue2(), 0u);

    const QEL_StubKey fromKeys(QEL_DataKey(u"/d", u"B"), QEL_MuxKey());
    EXPECT_EQ(ustr(fromKeys.getName()), u"/d");
    // The data key supplies the file name but not its B: with a default mux key the object key
    // reads *.
    EXPECT_EQ(ustr(fromKeys.getObjectKey()), u"*");
}

}  // namespace
