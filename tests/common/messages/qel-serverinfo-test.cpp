/*
 * Pins down how a server description is written, compared, hashed, assigned and kept out of
 * printed output. The tests start from one fully filled sample and change or compare it, so that
 * sample needs a distinct, non-default value in every field. Equality covers the five strings and
 * leaves out the two numbers, and the hash must agree with it: equal objects need equal hashes.
 * Comparison with a different class is an error here, not simply unequal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// Returns a new object on each call, so a test can change its copy without touching the reference
// it compares with.
QEL_ServerInfo makeInfo()
{
    QEL_ServerInfo info;
    info.setServerName(u"stanza@host1");
    info.setNodeName(u"NODE1");
    info.setPassword(u"s3cret!");
    info.setServerLabel(u"MC_DISK");
    info.setSessionOptions(u" -asnode=OTHER");
    info.setServerNumber(7);
    info.setServerValue(4000000000u);
    return info;
}

TEST_F(ProtocolTest, ServerInfoWireForm)
{
    // The default object shows that unset strings are still written as empty text items and unset
    // numbers as 0, so the number of items does not depend on the content.
    const std::string fields = base() + header("QEL_ServerInfo", 1);
    expectWireForm(QEL_ServerInfo(), object("QEL_ServerInfo", fields + text("") + text("") + text("") + text("") +
                                                                  text("") + item("uint", 0) + item("uint", 0)));
    // The second number is above 2^31: the uint item is printed signed.
    expectWireForm(makeInfo(), object("QEL_ServerInfo", fields + text("stanza@host1") + text("NODE1") +
                                                            text("s3cret!") + text("MC_DISK") + text(" -asnode=OTHER") +
                                                            item("uint", 7) + item("uint", -294967296)));
}

// Each case changes exactly one field of the sample, so a wrong result points straight at that
// field. A newly compared or newly ignored field needs its row changed here.
TEST_F(ProtocolTest, ServerInfoEqualityIgnoresOnlyTheNumbers)
{
    struct Case {
        const char* change;
        std::function<void(QEL_ServerInfo&)> apply;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"server number", [](QEL_ServerInfo& i) { i.setServerNumber(99); }, true},
        {"server value", [](QEL_ServerInfo& i) { i.setServerValue(1); }, true},
        {"server name", [](QEL_ServerInfo& i) { i.setServerName(u"other"); }, false},
        {"node name", [](QEL_ServerInfo& i) { i.setNodeName(u"other"); }, false},
        {"password", [](QEL_ServerInfo& i) { i.setPassword(u"other"); }, false},
        {"server label", [](QEL_ServerInfo& i) { i.setServerLabel(u"other"); }, false},
        {"session options", [](QEL_ServerInfo& i) { i.setSessionOptions(u"other"); }, false},
    };
    const QEL_ServerInfo reference = makeInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        QEL_ServerInfo changed = makeInfo();
        c.apply(changed);
        EXPECT_EQ(changed.equals(reference), c.equal);
        // Asked from both sides, since equality has to be symmetric.
        EXPECT_EQ(reference.equals(changed), c.equal);
        EXPECT_EQ(changed.notEquals(reference), !c.equal);
        // Hashes are compared just for equal objects; unequal ones may share a hash.
        if (c.equal) {
            EXPECT_EQ(changed.hashCode(), reference.hashCode());
        }
    }
}

// The session options are missing from the sum although equality compares them. Two objects that
// differ only there are unequal with the same hash, which costs a collision but breaks no lookup.
TEST_F(ProtocolTest, ServerInfoHashIsTheSumOfItsStringHashes)
{
    const QEL_ServerInfo info = makeInfo();
    EXPECT_EQ(info.hashCode(), QEL_WString(u"MC_DISK").hash() + QEL_WString(u"s3cret!").hash() +
                                   QEL_WString(u"NODE1").hash() + QEL_WString(u"stanza@host1").hash());
    EXPECT_EQ(QEL_ServerInfo().hashCode(), 0u);
}

// A mixed comparison raises 9206, so objects of this class must not be compared with arbitrary
// other serializable objects without checking the class first.
TEST_F(ProtocolTest, ServerInfoComparedWithAnotherClassIsRefused)
{
    const QEL_DataKey key(u"f", u"b");
    try {
        (void)makeInfo().equals(key);
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& e) {
        // The argument's class is reported as the parameter name and the class it was compared
        // with as the value.
        EXPECT_EQ(str(e.getParameterName()), "QEL_DataKey");
        EXPECT_EQ(str(e.getParameterValue()), "QEL_ServerInfo");
        EXPECT_EQ(e.getMsgString().getNumber(), 9206);
    }
    EXPECT_THROW(QEL_ServerInfo::asServerInfo(key), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, ServerInfoAssignmentCopiesEveryField)
{
    QEL_ServerInfo target;
    target = makeInfo();
    // Compares the serialized text because equals would not notice if one of the two numbers had
    // not been copied.
    EXPECT_EQ(clearText(target), clearText(makeInfo()));
}

TEST_F(ProtocolTest, ServerInfoNeverPrintsItsPassword)
{
    expectSecretHidden(makeInfo(), "s3cret!");
}

}  // namespace
