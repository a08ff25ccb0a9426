// The RMAN incremental restore request and its answer: the two name lists,
// the hidden catalogue password.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "tests/common/messages/library-messages-test-support.h"

namespace {

using libmsgtest::raisedNumber;
using prototest::base;
using prototest::header;
using prototest::item;
using prototest::object;
using prototest::text;

// The fixture adds nothing of its own; it gives these tests their own suite name on top of the
// setup they inherit.
class RMANIncrementalRestoreMessageTest : public libmsgtest::LibraryMessageTest {};

// Copies a library list into a vector by index, so that one EXPECT_EQ can compare length, order
// and content at once. An empty list gives an empty vector, which is what the first case below
// compares with.
std::vector<std::string> names(const QEL_List<QEL_CString>& list)
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < list.size(); ++i) {
        result.push_back(prototest::str(list.get(i)));
    }
    return result;
}

// Puts the same message through its wire text, the secret check, a read back and the copy
// constructor, because a list could get lost on one of these paths and still survive the others.
TEST_F(RMANIncrementalRestoreMessageTest, WireFormsWithTheirLists)
{
    struct Case {
        std::vector<std::string> datafiles;
        std::vector<std::string> restored;
    };
    // The cases cover both lists empty, datafiles alone, and both filled with different lengths.
    // With one datafile and two restored names, swapped lists or swapped counts cannot pass.
    const std::vector<Case> cases = {
        {{}, {}}, {{"/oradata/system01.dbf", "/oradata/users01.dbf"}, {}}, {{"/a"}, {"/tmp/t1", "/tmp/t2"}}};
    for (const Case& c : cases) {
        QEL_RMANIncrementalRestoreMessage message("RMAN__A0LOYW3V5N");
        message.setCatalogUser("rcat");
        message.setCatalogPassword("restsecret");
        message.setCatalogConnectString("rcatdb");
        message.setChannels(2);
        message.setProfilePath("/oracle/init.prf");
        // The expected list text grows alongside the message: a count first, then the names in the
        // order they were added. An empty list still contributes its count, so the first case ends
        // in two int items of 0, and the second in 2, two names and 0.
        std::string lists = item("int", static_cast<long long>(c.datafiles.size()));
        for (const std::string& name : c.datafiles) {
            message.addDatafile(prototest::cstr(name));
            lists += text(name);
        }
        // Nothing but position tells the two lists apart in the text, so this count has to follow
        // the last datafile name directly.
        lists += item("int", static_cast<long long>(c.restored.size()));
        for (const std::string& name : c.restored) {
            message.addRestoredName(prototest::cstr(name));
            lists += text(name);
        }
        prototest::expectWireForm(
            message,
            object("QEL_RMANIncrementalRestoreMessage",
                   base() + header("QEL_RMANIncrementalRestoreMessage", 1) + text("RMAN__A0LOYW3V5N") + text("rcat") +
                       text("restsecret") + text("rcatdb") + item("int", 2) + text("/oracle/init.prf") + lists));
        // The expected wire text above holds the password in full, so what is checked here is the
        // hiding elsewhere, not a masked transfer.
        prototest::expectSecretHidden(message, "restsecret");

        const std::unique_ptr<QEL_RMANIncrementalRestoreMessage> read =
            prototest::roundTrip<QEL_RMANIncrementalRestoreMessage>(message);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(names(read->getDatafiles()), c.datafiles);
        EXPECT_EQ(names(read->getRestoredNames()), c.restored);
        // The hidden password must still arrive unchanged, or the receiver could not use it.
        EXPECT_EQ(prototest::str(read->getCatalogPassword()), "restsecret");
        EXPECT_EQ(read->getChannels(), 2);

        // Copy construction is a path of its own that does not go through the serialized text, so
        // both lists are checked again.
        const QEL_RMANIncrementalRestoreMessage copy(message);
        EXPECT_EQ(names(copy.getDatafiles()), c.datafiles);
        EXPECT_EQ(names(copy.getRestoredNames()), c.restored);
    }
}

// Reads into an object that already holds names. A reader that appended would leave /old1 in front
// of /new, and one that skipped a count of 0 would leave /old2 in place.
TEST_F(RMANIncrementalRestoreMessageTest, ReadingReplacesTheListsItHeld)
{
    QEL_RMANIncrementalRestoreMessage source("tag");
    source.addDatafile("/new");
    QEL_StringSerialization writer;
    // The object is written and read directly here, because the round trip helper hands back a new
    // object and could not show what happens to old content.
    source.writeObject(writer);
    QEL_RMANIncrementalRestoreMessage target("other");
    target.addDatafile("/old1");
    target.addRestoredName("/old2");
    QEL_StringSerialization reader(writer.getString());
    target.readObject(reader);
    EXPECT_EQ(names(target.getDatafiles()), std::vector<std::string>{"/new"});
    EXPECT_TRUE(names(target.getRestoredNames()).empty());
    EXPECT_EQ(prototest::str(target.getTag()), "tag");
}

TEST_F(RMANIncrementalRestoreMessageTest, DefaultsResponseAndRefusals)
{
    const QEL_RMANIncrementalRestoreMessage fresh("dummy");
    EXPECT_EQ(fresh.getChannels(), 0);
    EXPECT_EQ(fresh.getDatafiles().size(), 0);
    using Response = QEL_RMANIncrementalRestoreMessage::Response;
    prototest::expectWireForm(
        Response(2), object("QEL_RMANIncrementalRestoreMessage::Response",
                            base() + header("QEL_RMANIncrementalRestoreMessage::Response", 1) + item("int", 2)));
    QEL_RMANIncrementalRestoreMessage a("a");
    // Self-assignment passes quietly while assignment from a different object raises 9201, so the
    // operator has to tell the two apart by identity.
    EXPECT_NO_THROW(a = a);
    EXPECT_EQ(raisedNumber([&] { a = fresh; }), 9201);
    // The answer is a class of its own and not a kind of request, so the cast refuses it with
    // 9206.
    EXPECT_EQ(raisedNumber([] { QEL_RMANIncrementalRestoreMessage::asRMANIncrementalRestoreMessage(Response(0)); }),
              9206);
    // This cast takes ownership: the clone moves from the first pointer to the second, and the
    // first is left null. Code that goes on using the source pointer after the cast would
    // dereference null.
    QEL_OnlyPointer<QEL_Serializable> owned(fresh.clone());
    QEL_OnlyPointer<QEL_RMANIncrementalRestoreMessage> taken =
        QEL_RMANIncrementalRestoreMessage::toRMANIncrementalRestoreMessage(owned);
    EXPECT_EQ(owned.get(), nullptr);
    EXPECT_EQ(prototest::str(taken->getTag()), "dummy");
    // The same layout as the answer above, but with version 2 in the class header where 1 is
    // written. The reader must refuse a version it does not know instead of reading on.
    const std::string newer =
        object("QEL_RMANIncrementalRestoreMessage::Response",
               base() + header("QEL_RMANIncrementalRestoreMessage::Response", 2) + item("int", 0));
    EXPECT_EQ(raisedNumber([&] { prototest::readText(newer); }), 9206);
}

}  // namespace
