/*
 * Checks how a server key is split into an option file name and an address, and how it is put
 * together from them. It also shows that a key can be copied but not assigned from another key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages/qel-zarnserverkey.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

TEST_F(ProtocolTest, ZarnServerKeyOptionFileAndAddress)
{
    struct Case {
        std::u16string key;
        std::u16string optionFile;
        std::u16string address;
    };
    // With @ the option file comes first, with a single colon it comes last. Without a separator
    // the whole key is the option file and the address is empty; the double colon in fe80::1 does
    // not count as a separator.
    const std::vector<Case> cases = {
        {u"stanza@host.example", u"stanza", u"host.example"},
        {u"host.example:stanza", u"stanza", u"host.example"},
        {u"plainserver", u"plainserver", u""},
        {u"fe80::1", u"fe80::1", u""},
    };
    for (const Case& c : cases) {
        const QEL_ZarnServerKey key{QEL_WString(c.key.c_str())};
        EXPECT_EQ(ustr(key.getOptionFileName()), c.optionFile);
        EXPECT_EQ(ustr(key.getServerAddress()), c.address);
    }
    // An @ with nothing behind it is an error, not a key without an address.
    EXPECT_THROW(QEL_ZarnServerKey(QEL_WString(u"stanza@")).getOptionFileName(), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, ZarnServerKeyFromAddressAndServer)
{
    struct Case {
        std::u16string address;
        std::u16string server;
        std::u16string key;
    };
    const std::vector<Case> cases = {
        {u"", u"SRV1", u"SRV1"},
        {u"host.example", u"SRV1", u"SRV1@host.example"},
    };
    for (const Case& c : cases) {
        const QEL_ZarnServerKey key(QEL_WString(c.address.c_str()), QEL_WString(c.server.c_str()));
        EXPECT_EQ(ustr(key), c.key);
    }
    // A key built again from the server part of a key with an address takes
    // the new address in place of the old one.
    const QEL_ZarnServerKey first(QEL_WString(u"hostA"), QEL_WString(u"SRV1"));
    // The first key reads SRV1@hostA, and its option file name is SRV1 alone. Building on that
    // gives SRV1@hostB rather than a key with two addresses.
    const QEL_ZarnServerKey second(QEL_WString(u"hostB"), first.getOptionFileName());
    EXPECT_EQ(ustr(second), u"SRV1@hostB");
}

TEST_F(ProtocolTest, ZarnServerKeyIsNotAssigned)
{
    QEL_ZarnServerKey key(QEL_WString(u"a"));
    const QEL_ZarnServerKey other(QEL_WString(u"b"));
    EXPECT_THROW(key = other, QEL_IllegalAccessException);
    // Self-assignment is the exception: it changes nothing and is let through.
    EXPECT_NO_THROW(key = key);
    EXPECT_EQ(ustr(key), u"a");
    EXPECT_EQ(ustr(QEL_ZarnServerKey(other)), u"b");
}

}  // namespace
