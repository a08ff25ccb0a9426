/*
 * Exercises a message that carries a backup description, a text and a server info: through
 * serialization and back, through cloning, and through the ways it can be misused. The fixture
 * fills the process-wide class registry once, then round trips write a message and read a new one
 * from the text. The failure tests look into the exception's message where the wording matters,
 * and the last one edits the serialized text by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/protocol-test-support.h"
#include "common/messages/qel-servicekey.h"
#include "library/base/catalogue-test-support.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "mmapi/qel-sormibackupmessage.h"

namespace {

class SormiBackupMessage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The catalogue is opened first because the failure tests look for message numbers in the
        // exception text.
        cattest::openCatalogue();
        prototest::registerProtocolClasses();
        QEL_Serializable::registerClass(new QEL_SormiBackupMessage());
    }

    // Built afresh at each call, so comparing a read-back info with server() compares values, not
    // one object with itself.
    static QEL_ServerInfo server()
    {
        QEL_ServerInfo info;
        info.setServerName(QEL_WString(u"HALVEX1"));
        info.setNodeName(QEL_WString(u"KVNODE"));
        info.setPassword(QEL_WString(u"s3cret-Pw"));
        info.setServerNumber(2);
        return info;
    }
};

TEST_F(SormiBackupMessage, RoundTripKeepsDescriptionTextAndServer)
{
    QEL_SormiBackupMessage message;
    message.setBackupDescription(new QEL_BackupDescription(QEL_WString(u"KV full"), QEL_WString(u"piece_1")));
    message.setText(QEL_WString(u"a text"));
    message.setServerInfo(server());
    const std::unique_ptr<QEL_SormiBackupMessage> read = prototest::roundTrip<QEL_SormiBackupMessage>(message);
    ASSERT_NE(read, nullptr);
    // Fatal, because the next lines dereference the pointer; an EXPECT would let a null through to
    // them.
    ASSERT_NE(read->getBackupDescription(), nullptr);
    EXPECT_TRUE(read->getBackupDescription()->getDescription() == QEL_WString(u"KV full"));
    EXPECT_TRUE(read->getBackupDescription()->getName() == QEL_WString(u"piece_1"));
    EXPECT_TRUE(read->getText() == QEL_WString(u"a text"));
    EXPECT_TRUE(read->getServerInfo() == server());
    // Checked separately, so the test does not rest on what operator== covers.
    EXPECT_TRUE(read->getServerInfo().getPassword() == QEL_WString(u"s3cret-Pw"));
}

TEST_F(SormiBackupMessage, WithoutDescriptionReadsBackWithout)
{
    QEL_SormiBackupMessage message;
    message.setText(QEL_WString(u"only text"));
    const std::unique_ptr<QEL_SormiBackupMessage> read = prototest::roundTrip<QEL_SormiBackupMessage>(message);
    ASSERT_NE(read, nullptr);
    // A missing description has to come back as null, not as an empty object.
    EXPECT_EQ(read->getBackupDescription(), nullptr);
    EXPECT_TRUE(read->getText() == QEL_WString(u"only text"));
}

TEST_F(SormiBackupMessage, CopyClonesTheDescription)
{
    QEL_SormiBackupMessage message;
    message.setBackupDescription(new QEL_BackupDescription(QEL_WString(u"d"), QEL_WString(u"n")));
    const std::unique_ptr<QEL_SormiBackupMessage> copy(message.clone());
    // The original gives its description up before the copy is read, so a copy holding merely the
    // same pointer would not pass for a clone.
    message.setBackupDescription(nullptr);
    ASSERT_NE(copy->getBackupDescription(), nullptr);
    EXPECT_TRUE(copy->getBackupDescription()->getName() == QEL_WString(u"n"));
}

TEST_F(SormiBackupMessage, HandingOverTheHeldDescriptionIsRefused)
{
    QEL_SormiBackupMessage message;
    // The message owns what it is given, so nothing is deleted here; the pointer is kept to offer
    // it a second time.
    QEL_BackupDescription* pDescription = new QEL_BackupDescription(QEL_WString(u"d"), QEL_WString(u"n"));
    message.setBackupDescription(pDescription);
    try {
        message.setBackupDescription(pDescription);
        FAIL() << "no exception";
    } catch (const QEL_Exception& exception) {
        EXPECT_NE(cattest::text(exception.getMessage()).find("VQM9211E"), std::string::npos);
    }
    // The refusal comes before any change: the same address is still held and can still be used.
    ASSERT_EQ(message.getBackupDescription(), pDescription);
}

struct InstanceCase {
    const char16_t* name;
    bool accepted;
};

TEST_F(SormiBackupMessage, IsInstanceOfItsOwnAndTheServiceMessage)
{
    // The last two names are messages too, which shows that being a message is not enough.
    const InstanceCase cases[] = {{u"QEL_SormiBackupMessage", true},
                                  {u"QEL_ServiceMessage", true},
                                  {u"QEL_BackupMessage", false},
                                  {u"QEL_SormiOpenMessage", false}};
    const QEL_SormiBackupMessage message;
    for (const InstanceCase& one : cases) {
        EXPECT_EQ(message.isInstanceOf(QEL_WString(one.name)), one.accepted) << QEL_WString(one.name).toAscii().data();
    }
}

TEST_F(SormiBackupMessage, AnotherClassIsRefusedByTheCast)
{
    // An object of the accepted base class: isInstanceOf works upwards, the cast does not work
    // downwards. The error has to name both the class found and the class wanted.
    QEL_ServiceMessage other;
    try {
        QEL_SormiBackupMessage::asSormiBackupMessage(other);
        FAIL() << "no exception";
    } catch (const QEL_Exception& exception) {
        const std::string text = cattest::text(exception.getMessage());
        EXPECT_NE(text.find("QEL_ServiceMessage"), std::string::npos) << text;
        EXPECT_NE(text.find("QEL_SormiBackupMessage"), std::string::npos) << text;
    }
}

// A server info where the description belongs, as a damaged or foreign
// message would have it.
TEST_F(SormiBackupMessage, ObjectOfAnotherClassInTheDescriptionIsRefused)
{
    // The description stays unset, so an absent object is written in its place; that is the spot
    // replaced below.
    QEL_SormiBackupMessage message;
    message.setServerInfo(server());
    QEL_StringSerialization good;
    good.writeObject(&message);
    std::string text = prototest::str(good.getString());
    QEL_StringSerialization serverOnly;
    const QEL_ServerInfo info = server();
    serverOnly.writeObject(&info);
    // The absent description is the first nested object after the class's
    // own header.
    QEL_StringSerialization absent;
    // The serializer itself supplies the form of an absent object, so the test does not spell out
    // the format.
    absent.writeObject(nullptr);
    const std::string absentText = prototest::str(absent.getString());
    const size_t header = text.find(prototest::header("QEL_SormiBackupMessage", 1));
    ASSERT_NE(header, std::string::npos) << text;
    // The search starts at the class's own header; an absent object written before it would
    // otherwise be replaced instead.
    const size_t at = text.find(absentText, header);
    ASSERT_NE(at, std::string::npos);
    // The lengths may differ, since the text simply grows. What goes in is a well-formed object,
    // so its class is what does not fit.
    text.replace(at, absentText.size(), prototest::str(serverOnly.getString()));
    EXPECT_THROW(prototest::readText(text), QEL_Exception);
}

}  // namespace
