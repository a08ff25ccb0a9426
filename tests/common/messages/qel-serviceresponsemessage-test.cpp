/*
 * Covers the answer to a service request: a service key, a result number, a text and an optional
 * attached object. An answer can be built from its parts or from the request it replies to, in
 * which case it copies the key and uses the request's class name as its text. The attachment is
 * taken over when set but handed out as a new copy on each call, which the caller has to delete. A
 * configuration request is tested as well, since it serves as the request here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "library/base/qel-illegalaccessexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// The flag is fixed at 1 because the keys in this file are built with both strings and thus count
// as set.
std::string keyText(const std::string& function, const std::string& path)
{
    return object("QEL_ServiceKey",
                  base() + header("QEL_ServiceKey", 1) + text(function) + text(path) + item("uint", 1));
}

// Lists the fields in class order: the base message's header and key come before the answer's own
// header and fields. The parameter is called text_ because a plain text would hide the helper
// function that the body calls.
std::string responseFields(const std::string& key, int result, const std::string& text_, const std::string& attachment)
{
    return base() + header("QEL_ServiceMessage", 1) + key + header("QEL_ServiceResponseMessage", 1) +
           item("int", result) + text(text_) + attachment;
}

TEST_F(ProtocolTest, ServiceResponseMessageWireForm)
{
    expectWireForm(QEL_ServiceResponseMessage(0),
                   object("QEL_ServiceResponseMessage", responseFields(nullObject(), 0, "", nullObject())));

    // Key and attachment are both filled so that the order of the two nested objects, with result
    // and text between them, is fixed too.
    QEL_ServiceResponseMessage withAll(new QEL_ServiceKey(u"prof", u"backup"), QEL_WString(u"done"), 2);
    withAll.setAttachment(new QEL_DataKey(u"/f", u"B"));
    const std::string attachment =
        object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text("/f") + text("B") + item("int", 0));
    expectWireForm(withAll, object("QEL_ServiceResponseMessage",
                                   responseFields(keyText("backup", "prof"), 2, "done", attachment)));

    // The derived class adds its header at the end and no fields of its own.
    expectWireForm(QEL_ServiceDoneMessage(0),
                   object("QEL_ServiceDoneMessage",
                          responseFields(nullObject(), 0, "", nullObject()) + header("QEL_ServiceDoneMessage", 1)));
}

TEST_F(ProtocolTest, ServiceResponseMessageBuiltFromARequest)
{
    const QEL_SormiConfigMessage request(new QEL_ServiceKey(u"prof", u"backup"));
    // Result 0 counts as success and 2 as an error; the number itself stays readable in both
    // cases.
    for (const int32_t result : {0, 2}) {
        const QEL_ServiceDoneMessage done(request, result);
        EXPECT_EQ(ustr(done.getText()), u"QEL_SormiConfigMessage");
        EXPECT_EQ(done.isError(), result == 2);
        EXPECT_EQ(done.getResult(), result);
        ASSERT_NE(done.getServiceKey(), nullptr);
        // The answer must own a copy of the key, since the request and the answer each delete
        // theirs.
        EXPECT_NE(done.getServiceKey(), request.getServiceKey());
        EXPECT_TRUE(done.getServiceKey()->equals(*request.getServiceKey()));
    }
    // A request without a key is allowed and gives an answer without one.
    const QEL_ServiceResponseMessage keyless(QEL_SormiConfigMessage(), 0);
    EXPECT_EQ(keyless.getServiceKey(), nullptr);
}

TEST_F(ProtocolTest, ServiceResponseMessageAttachment)
{
    QEL_ServiceResponseMessage response(0);
    EXPECT_EQ(response.getAttachment(), nullptr);

    response.setAttachment(new QEL_DataKey(u"/f", u"B"));
    // Each call returns a separate object, so both results go into owning pointers. Calling the
    // getter just to test for null would leak a copy whenever an attachment is set.
    const std::unique_ptr<QEL_Serializable> first(response.getAttachment());
    const std::unique_ptr<QEL_Serializable> second(response.getAttachment());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->equals(*second));

    const QEL_ServiceResponseMessage copy(response);
    const std::unique_ptr<QEL_Serializable> copied(copy.getAttachment());
    EXPECT_TRUE(copied->equals(*first));

    // Passing null removes the attachment. The copy made before keeps its own, as the two share
    // nothing.
    response.setAttachment(nullptr);
    EXPECT_EQ(response.getAttachment(), nullptr);
    EXPECT_THROW(response = copy, QEL_IllegalAccessException);
}

TEST_F(ProtocolTest, SormiConfigMessageWireForm)
{
    const QEL_SormiConfigMessage message;
    const QEL_ConfigMessage plain;
    // The expected text is that of the plain configuration message followed by one more header, so
    // the derived class must not add fields.
    expectWireForm(message, object("QEL_SormiConfigMessage", clearText(plain) + header("QEL_SormiConfigMessage", 1)));
    // Though the fields match, the differing class makes the objects unequal, and this has to hold
    // from both sides.
    EXPECT_FALSE(message.equals(plain));
    EXPECT_FALSE(plain.equals(message));
    EXPECT_TRUE(message.isInstanceOf(QEL_WString(u"QEL_ConfigMessage")));
    EXPECT_FALSE(plain.isInstanceOf(QEL_WString(u"QEL_SormiConfigMessage")));
}

}  // namespace
