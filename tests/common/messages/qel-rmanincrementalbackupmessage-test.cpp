// The RMAN incremental backup request and its answer: wire forms of every
// class version, the server list, the hidden catalogue password.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;
using prototest::base;
using prototest::header;
using prototest::item;
using prototest::nullObject;
using prototest::object;
using prototest::text;

// Gives these tests their own suite name while keeping the setup of the shared library message
// fixture.
class RMANIncrementalBackupMessageTest : public libmsgtest::LibraryMessageTest {};

// The number is a parameter because it takes no part in equality: two servers made with the same
// name are equal whatever their numbers, which the duplicate test relies on.
QEL_ServerInfo server(const char16_t* name, uint32_t number)
{
    QEL_ServerInfo info;
    info.setServerName(name);
    info.setNodeName(u"NODE");
    info.setPassword(u"nodesecret");
    info.setServerNumber(number);
    return info;
}

// Level, channels and incremental type all differ from their defaults of 0, 1 and 2, and the
// strings are not empty. A field lost in writing, reading or copying therefore shows up as a
// difference. The values must match those in body and serverList.
QEL_RMANIncrementalBackupMessage filled()
{
    QEL_RMANIncrementalBackupMessage message("RMAN__A0LOYW3V5N");
    message.setLevel(1);
    message.setChannels(3);
    message.setIncrementalType(1);
    message.setProfilePath("/oracle/init.prf");
    message.setDatafileListPath("/tmp/datafiles.lst");
    message.setCatalogUser("rcat");
    message.setCatalogPassword("catsecret");
    message.setCatalogConnectString("rcatdb");
    message.setBackupOptions("filesperset 4");
    message.addServer(server(u"SRV1", 1));
    message.addServer(server(u"SRV2", 2));
    return message;
}

// The fields from the tag on, with the type and options as the version has them.
std::string body(int version, int type, const std::string& options, const std::string& servers)
{
    // The servers argument carries its own count, so a caller can pass a malformed list without
    // changing the fields around it.
    std::string fields = header("QEL_RMANIncrementalBackupMessage", version) + text("RMAN__A0LOYW3V5N") +
                         item("int", 1) + item("int", 3);
    // The incremental type sits between the channels and the profile path, not at the end. A
    // reader must know the version before it gets this far, or it would take the type for the next
    // field.
    if (version >= 2) {
        fields += item("int", type);
    }
    fields += text("/oracle/init.prf") + text("/tmp/datafiles.lst") + text("rcat") + text("catsecret") +
              text("rcatdb") + servers;
    // The options come after the server list and are the last field, so a version 2 text simply
    // ends with the servers.
    if (version >= 3) {
        fields += text(options);
    }
    return object("QEL_RMANIncrementalBackupMessage", base() + fields);
}

// The order matches the addServer calls in filled, since the list is written in the order of
// insertion.
std::string serverList()
{
    return item("int", 2) + object("QEL_ServerInfo", prototest::clearText(server(u"SRV1", 1))) +
           object("QEL_ServerInfo", prototest::clearText(server(u"SRV2", 2)));
}

TEST_F(RMANIncrementalBackupMessageTest, DefaultsAndWireForm)
{
    const QEL_RMANIncrementalBackupMessage fresh("dummy");
    EXPECT_EQ(fresh.getLevel(), 0);
    EXPECT_EQ(fresh.getChannels(), 1);
    EXPECT_EQ(fresh.getIncrementalType(), 2);
    EXPECT_EQ(fresh.getServers().size(), 0);
    // The five empty strings are the profile path, the datafile list path and the catalogue user,
    // password and connect string. After them come a server count of 0 and the empty options.
    prototest::expectWireForm(fresh, object("QEL_RMANIncrementalBackupMessage",
                                            base() + header("QEL_RMANIncrementalBackupMessage", 3) + text("dummy") +
                                                item("int", 0) + item("int", 1) + item("int", 2) + text("") + text("") +
                                                text("") + text("") + text("") + item("int", 0) + text("")));

    const QEL_RMANIncrementalBackupMessage message = filled();
    prototest::expectWireForm(message, body(3, 1, "filesperset 4", serverList()));
    prototest::expectSecretHidden(message, "catsecret");
    const QEL_RMANIncrementalBackupMessage copy(message);
    EXPECT_TRUE(copy.equals(message));
    EXPECT_EQ(copy.getServers().size(), 2);
}

TEST_F(RMANIncrementalBackupMessageTest, OlderStreamsKeepTheDefaultsOfLaterFields)
{
    struct Case {
        int version;
        int32_t type;
        std::string options;
    };
    // The text is always built with type 1 and the same options, but body drops what the version
    // does not have. At version 1 the type therefore falls back to its default of 2 and the
    // options stay empty; at version 2 the type is read as 1; at version 3 both are read.
    const std::vector<Case> cases = {{1, 2, ""}, {2, 1, ""}, {3, 1, "filesperset 4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::unique_ptr<QEL_Serializable> read =
            prototest::readText(body(c.version, 1, "filesperset 4", serverList()));
        ASSERT_NE(read, nullptr);
        const QEL_RMANIncrementalBackupMessage& message =
            QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(*read);
        EXPECT_EQ(message.getIncrementalType(), c.type);
        EXPECT_EQ(prototest::str(message.getBackupOptions()), c.options);
        EXPECT_EQ(prototest::str(message.getTag()), "RMAN__A0LOYW3V5N");
        EXPECT_EQ(prototest::str(message.getCatalogPassword()), "catsecret");
        EXPECT_EQ(prototest::str(message.getCatalogConnectString()), "rcatdb");
        EXPECT_EQ(message.getServers().size(), 2);
    }
}

TEST_F(RMANIncrementalBackupMessageTest, BadStreamsAreRefused)
{
    // Each case pairs a text with the error number it must raise. Version 4 is one above the
    // version this class writes. A null server has a number of its own, 9203, while an object of
    // another class shares 9206 with the unknown version.
    const std::vector<std::pair<const char*, std::pair<std::string, int32_t>>> cases = {
        {"newer version", {body(4, 1, "", serverList()), 9206}},
        {"null server", {body(3, 1, "", item("int", 1) + nullObject()), 9203}},
        {"foreign server",
         {body(3, 1, "", item("int", 1) + object("QEL_DataKey", prototest::clearText(QEL_DataKey(u"/f", u"B")))),
          9206}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raisedNumber([&] { prototest::readText(c.first); }), c.second);
    }
}

TEST_F(RMANIncrementalBackupMessageTest, AnEqualServerIsAddedOnce)
{
    QEL_RMANIncrementalBackupMessage message("tag");
    message.addServer(server(u"SRV1", 1));
    // Equal apart from the numbers, which take no part in the equality.
    message.addServer(server(u"SRV1", 7));
    // Has the number of the first server but another name, so it counts as a different server and
    // is added.
    message.addServer(server(u"SRV2", 1));
    ASSERT_EQ(message.getServers().size(), 2);
    // Number 1, not 7, shows that adding an equal server leaves the existing entry in place and
    // does not overwrite it.
    EXPECT_EQ(message.getServers().get(0).getServerNumber(), 1u);
    EXPECT_EQ(prototest::ustr(message.getServers().get(1).getServerName()), u"SRV2");
}

TEST_F(RMANIncrementalBackupMessageTest, Response)
{
    using Response = QEL_RMANIncrementalBackupMessage::Response;
    for (const int32_t code : {0, 2}) {
        const Response response(code);
        prototest::expectWireForm(
            response, object("QEL_RMANIncrementalBackupMessage::Response",
                             base() + header("QEL_RMANIncrementalBackupMessage::Response", 2) + item("int", code)));
        QEL_OnlyPointer<QEL_Serializable> owned(response.clone());
        // A successful conversion moves the object to the returned pointer and empties the one
        // passed in, so the object has a single owner throughout.
        QEL_OnlyPointer<Response> taken = Response::toRMANIncrementalBackupMessageResponse(owned);
        EXPECT_EQ(owned.get(), nullptr);
        EXPECT_EQ(taken->getReturnCode(), code);
    }
    // A version 1 response has the same single item as version 2, so the return code is read in
    // the same way from both.
    const std::string version1 =
        object("QEL_RMANIncrementalBackupMessage::Response",
               base() + header("QEL_RMANIncrementalBackupMessage::Response", 1) + item("int", 2));
    EXPECT_EQ(Response::asRMANIncrementalBackupMessageResponse(*prototest::readText(version1)).getReturnCode(), 2);
}

TEST_F(RMANIncrementalBackupMessageTest, Refusals)
{
    QEL_RMANIncrementalBackupMessage a("a");
    const QEL_RMANIncrementalBackupMessage b("b");
    // Assigning an object to itself is accepted and does nothing visible, while assignment from
    // any other message raises 9201. The response follows the same rule for a different object.
    EXPECT_NO_THROW(a = a);
    EXPECT_EQ(raisedNumber([&] { a = b; }), 9201);
    QEL_RMANIncrementalBackupMessage::Response response(0);
    EXPECT_EQ(raisedNumber([&] { response = QEL_RMANIncrementalBackupMessage::Response(2); }), 9201);
    // The response is serializable too, so the mismatch is found at run time from the object's
    // class and raises 9206.
    EXPECT_EQ(raisedNumber([&] { QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(response); }), 9206);
    QEL_OnlyPointer<QEL_Serializable> owned(response.clone());
    EXPECT_EQ(raisedNumber([&] { QEL_RMANIncrementalBackupMessage::toRMANIncrementalBackupMessage(owned); }), 9206);
    // A refused conversion leaves the pointer as it was, so the caller still owns the object and
    // it is neither lost nor released twice.
    EXPECT_NE(owned.get(), nullptr);
}

}  // namespace
