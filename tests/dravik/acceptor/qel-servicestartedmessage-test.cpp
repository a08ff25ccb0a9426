// The service-started notice: its wire form read back, and the refusal of
// another service response.

#include <gtest/gtest.h>

#include <memory>

#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-servicekey.h"
#include "dravik/acceptor/qel-servicestartedmessage.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

// Writes a service-started message to a string, reads it into a second object and compares the
// two, then checks that the conversion function accepts only its own message type. The catalogue
// is opened for the expected message identifier, and the key class is registered because the
// message carries a QEL_ServiceKey that has to be read back.
class ServiceStartedMessageTest : public testing::Test {
protected:
    void SetUp() override
    {
        cattest::openCatalogue();
        QEL_Serializable::registerClass(new QEL_ServiceKey());
    }
};

TEST_F(ServiceStartedMessageTest, ReadsBackEqual)
{
    const QEL_ServiceStartedMessage written(
        new QEL_ServiceKey(QEL_WString(u"/oracle/initSID.prf"), QEL_WString(u"backup")), QEL_WString(u"started"), 0);
    QEL_StringSerialization writer;
    written.writeObject(writer);
    // Built with 2 where the written message has 0, so the two can be equal only if readObject
    // replaces what the constructor set.
    QEL_ServiceStartedMessage read(2);
    QEL_StringSerialization reader(writer.getString());
    read.readObject(reader);
    EXPECT_TRUE(read.equals(written));
    EXPECT_EQ(read.hashCode(), written.hashCode());
    EXPECT_EQ(std::string(read.getText().toAscii().data()), "started");
    // The clone belongs to the caller, so it is held in a unique_ptr.
    const std::unique_ptr<QEL_ServiceStartedMessage> clone(written.clone());
    EXPECT_TRUE(clone->equals(written));
    EXPECT_TRUE(written.isInstanceOf(QEL_WString(u"QEL_ServiceResponseMessage")));
}

TEST_F(ServiceStartedMessageTest, AnotherResponseIsRefused)
{
    QEL_ServiceDoneMessage done(0);
    EXPECT_EQ(acceptortest::raisedId([&] { QEL_ServiceStartedMessage::toServiceStartedMessage(done); }), "VQM9206E");
    QEL_ServiceStartedMessage started(0);
    // Comparing addresses shows that the conversion returns a reference to the same object and not
    // to a copy.
    EXPECT_EQ(&QEL_ServiceStartedMessage::toServiceStartedMessage(started), &started);
}

}  // namespace
