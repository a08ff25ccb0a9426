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
    EXPECT_THROW(QEL_ZarnServerKey(QEL_WString(u"stanza@")).getOptionFileName(), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, ZarnServerKeyIsNotAssigned)
{
    QEL_ZarnServerKey key(QEL_WString(u"a"));
    const QEL_ZarnServerKey other(QEL_WString(u"b"));
    EXPECT_THROW(key = other, QEL_IllegalAccessException);
    EXPECT_NO_THROW(key = key);
    EXPECT_EQ(ustr(key), u"a");
    EXPECT_EQ(ustr(QEL_ZarnServerKey(other)), u"b");
}

}  // namespace
