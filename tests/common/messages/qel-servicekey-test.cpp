/*
 * Covers a key made of a function name and a profile path, together with a flag that says whether
 * the key is set. The flag decides first: keys whose flag is 0 are equal and hash to 0 whatever
 * strings they carry, and the strings count once both flags are nonzero. Texts with hand-picked
 * flags are read to reach states that the constructors used here do not produce.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-servicekey.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

// The flag is a parameter of its own, so a text can combine filled strings with flag 0 or use a
// flag value other than 1.
std::string keyText(const std::string& function, const std::string& path, int isSet)
{
    return object("QEL_ServiceKey",
                  base() + header("QEL_ServiceKey", 1) + text(function) + text(path) + item("uint", isSet));
}

TEST_F(ProtocolTest, ServiceKeyWireForm)
{
    expectWireForm(QEL_ServiceKey(), keyText("", "", 0));
    // The constructor takes the path first, while the text carries the function first. Swapping
    // the arguments would still compile, as both are strings.
    expectWireForm(QEL_ServiceKey(u"C:/prof/initSID.utl", u"backup"), keyText("backup", "C:/prof/initSID.utl", 1));
}

TEST_F(ProtocolTest, ServiceKeyEquality)
{
    // Empty keys that arrive with leftover strings are still the empty key.
    const std::unique_ptr<QEL_Serializable> emptyA = readText(keyText("backup", "a", 0));
    const std::unique_ptr<QEL_Serializable> emptyB = readText(keyText("restore", "b", 0));
    // Flag 7 stands for any nonzero value: this key must equal one that was built with the
    // constructor, which writes 1.
    const std::unique_ptr<QEL_Serializable> setFlag7 = readText(keyText("backup", "a", 7));
    const QEL_ServiceKey set(u"a", u"backup");
    const QEL_ServiceKey otherFunction(u"a", u"restore");
    const QEL_ServiceKey otherPath(u"b", u"backup");

    struct Case {
        const char* name;
        // The rows hold references, so the objects declared above have to outlive the table.
        const QEL_Serializable& a;
        const QEL_Serializable& b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"two empty keys", *emptyA, *emptyB, true},    {"empty and set", *emptyA, set, false},
        {"set and empty", set, *emptyA, false},        {"any nonzero flag is set", *setFlag7, set, true},
        {"other function", set, otherFunction, false}, {"other path", set, otherPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.equals(c.b), c.equal);
        EXPECT_EQ(c.a.notEquals(c.b), !c.equal);
        if (c.equal) {
            EXPECT_EQ(c.a.hashCode(), c.b.hashCode());
        }
    }
    // The leftover strings must not enter the hash, or the two equal empty keys would hash
    // differently.
    EXPECT_EQ(emptyA->hashCode(), 0u);
    EXPECT_EQ(set.hashCode(), QEL_WString(u"a").hash() + QEL_WString(u"backup").hash());
}

// Comparison with an unrelated class gives false here and does not raise an exception.
TEST_F(ProtocolTest, ServiceKeyIsNotEqualToAnotherClass)
{
    const QEL_ServiceKey key(u"a", u"backup");
    const sertest::Empty other;
    EXPECT_FALSE(key.equals(other));
}

TEST_F(ProtocolTest, ServiceKeyAssignment)
{
    QEL_ServiceKey key;
    key = QEL_ServiceKey(u"p", u"inquire");
    // The target starts out unset, so the flag has to be copied along with the strings; otherwise
    // the result would still count as an empty key.
    EXPECT_TRUE(key.isSet());
    EXPECT_EQ(ustr(key.getFunction()), u"inquire");
    EXPECT_EQ(ustr(key.getProfilePath()), u"p");
}

}  // namespace
