/*
 * Checks QEL_MuxKey, whose main content is one text made of backup id, server, description,
 * numbers and copy mark; the getters take their values out of that text again. The tests build
 * keys from their parts, from a finished text and from the wire, including old and malformed
 * texts, and expect the getters to refuse what they cannot find. Others settle which parts count
 * for equality and hash, and who owns the restore info.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "tests/common/messages/protocol-test-support.h"

using namespace prototest;

namespace {

const char16_t kBid[] = u"SIDABCA012345678";

// The key text keeps the part of the server name before the @ and puts the server label in place
// of the host, giving stanza@MC_DISK. The server number 7 becomes the key's sequence number.
QEL_ServerInfo makeServer()
{
    QEL_ServerInfo info;
    info.setServerName(u"stanza@host.example");
    info.setNodeName(u"NODE");
    info.setPassword(u"muxsecret");
    info.setServerLabel(u"MC_DISK");
    info.setServerNumber(7);
    return info;
}

QEL_MuxKey makeKey(bool isCopy, int32_t copyIndex = 0)
{
    return QEL_MuxKey(QEL_WString(kBid), QEL_CString("desc"), makeServer(), isCopy, copyIndex, 12);
}

// The parameters are not in wire order: the password is written before the label, although it is
// passed after it.
std::string serverText(const std::string& name, const std::string& node, const std::string& label,
                       const std::string& password, int number)
{
    return object("QEL_ServerInfo", base() + header("QEL_ServerInfo", 1) + text(name) + text(node) + text(password) +
                                        text(label) + text("") + item("uint", number) + item("uint", 0));
}

TEST_F(ProtocolTest, MuxKeyTextLayout)
{
    struct Case {
        bool isCopy;
        int32_t copyIndex;
        std::u16string keyText;
        int32_t copyNumber;
    };
    // The server number fills four digits, and a copy has 5 in the first of them: 0007 becomes
    // 5007, yet getSequenceNumber gives 7 for both. The copy mark counts from 1, so index 1 is
    // written as 2.COPY. The trailing number is padded to five digits.
    const std::vector<Case> cases = {
        {false, 0, u"SIDABCA012345678_stanza@MC_DISK#desc:0007 00012", 0},
        {true, 1, u"SIDABCA012345678_stanza@MC_DISK#desc:5007 2.COPY 00012", 2},
    };
    for (const Case& c : cases) {
        const QEL_MuxKey key = makeKey(c.isCopy, c.copyIndex);
        EXPECT_EQ(ustr(key.getFullBackupDescription()), c.keyText);
        EXPECT_EQ(key.getCopyNumber(), c.copyNumber);
        EXPECT_EQ(key.getSequenceNumber(), 7);
        EXPECT_EQ(key.getTrailingNumber(), 12);
        // The object name uses the sequence number without padding, and the prefix below is the
        // first six characters of the backup id.
        EXPECT_EQ(ustr(key.getObjectName()), u"SIDABCA012345678_7");
        EXPECT_EQ(ustr(key.getBid()), kBid);
        EXPECT_EQ(ustr(key.getBackupIdPrefix()), u"SIDABC");
        EXPECT_EQ(ustr(key.getServerName()), u"stanza");
        EXPECT_EQ(ustr(key.getServerLabel()), u"MC_DISK");
        EXPECT_EQ(ustr(key.getServerPart()), u"stanza@MC_DISK");
        EXPECT_EQ(ustr(key.getObjectPathPrefix()), u"\\");
        EXPECT_EQ(ustr(key.getObjectSpaceName()), u"FILE");
    }
    EXPECT_TRUE(makeKey(true, 1).hasLowerCopyNumber(makeKey(true, 2)));
    EXPECT_FALSE(makeKey(true, 2).hasLowerCopyNumber(makeKey(true, 1)));
    EXPECT_TRUE(makeKey(false).hasSameCopyNumber(makeKey(false)));
    // A copy with index 0 is copy number 1, while a key that is no copy has number 0.
    EXPECT_FALSE(makeKey(false).hasSameCopyNumber(makeKey(true, 0)));
}

TEST_F(ProtocolTest, MuxKeyServerPartOfAPlainName)
{
    QEL_ServerInfo server = makeServer();
    server.setServerName(u"plainserver");
    server.setServerNumber(123);
    // A server name without an @ is used whole. The trailing number may outgrow its five digits,
    // so 123456 must be written and read back uncut, and an empty description leaves nothing
    // between # and the colon.
    const QEL_MuxKey key(QEL_WString(kBid), QEL_CString(""), server, false, 0, 123456);
    EXPECT_EQ(ustr(key.getFullBackupDescription()), u"SIDABCA012345678_plainserver@MC_DISK#:0123 123456");
    EXPECT_EQ(key.getSequenceNumber(), 123);
    EXPECT_EQ(key.getTrailingNumber(), 123456);
}

TEST_F(ProtocolTest, MuxKeyRefusesBadBuildingBlocks)
{
    struct Case {
        const char* name;
        std::u16string bid;
        std::string description;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"15-character backup id", u"SIDABCA01234567", "d", "must be 16 chars"},
        {"17-character backup id", u"SIDABCA0123456789", "d", "must be 16 chars"},
        {"67-character description", kBid, std::string(67, 'x'), "not more than 66 chars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Reaching the next line means the constructor accepted the bad part. FAIL leaves the
            // test at once, so later cases are not tried.
            QEL_MuxKey(QEL_WString(c.bid.c_str()), cstr(c.description), makeServer(), false, 0, 1);
            FAIL() << "no exception";
        } catch (const QEL_IllegalParameterException& e) {
            // The exception's parameter value carries the broken rule as text, which tells the id
            // check from the description check; both share message number 9206.
            EXPECT_EQ(str(e.getParameterValue()), c.expected);
            EXPECT_EQ(e.getMsgString().getNumber(), 9206);
        }
    }
    // The longest description allowed: 66 characters pass and 67 are refused.
    EXPECT_NO_THROW(QEL_MuxKey(QEL_WString(kBid), cstr(std::string(66, 'x')), makeServer(), false, 0, 1));
}

TEST_F(ProtocolTest, MuxKeyNumbersOfOldAndBrokenKeyTexts)
{
    // Keys read from a peer: only the text matters to the readers.
    auto keyWithText = [](const std::string& keyText) {
        // Reading goes past the checks of the building constructor, which could not produce such
        // texts.
        const std::unique_ptr<QEL_Serializable> read =
            readText(object("QEL_MuxKey", base() + header("QEL_MuxKey", 1) + text(keyText) +
                                              serverText("s", "n", "m", "", 0) + nullObject()));
        // Returned as a copy because the object that was read is deleted when the lambda ends.
        return QEL_MuxKey(QEL_MuxKey::asMuxKey(*read));
    };

    // The old form has no colon before the number, so the four digits 0042 follow directly on the
    // description ABC.
    const QEL_MuxKey oldStyle = keyWithText("SIDABCA012345678_srv@MC#ABC0042 00005");
    EXPECT_EQ(oldStyle.getSequenceNumber(), 42);
    EXPECT_EQ(oldStyle.getTrailingNumber(), 5);
    EXPECT_EQ(oldStyle.getCopyNumber(), 0);

    // Old copy marks are padded with a second blank and written in lower case; the reader has to
    // accept both.
    const QEL_MuxKey oldCopy = keyWithText("SIDABCA012345678_srv@MC#ABC0042  3.copy 00005");
    EXPECT_EQ(oldCopy.getCopyNumber(), 3);

    struct Case {
        const char* name;
        std::function<void(const QEL_MuxKey&)> read;
    };
    const std::vector<Case> failing = {
        {"sequence number", [](const QEL_MuxKey& k) { (void)k.getSequenceNumber(); }},
        {"trailing number", [](const QEL_MuxKey& k) { (void)k.getTrailingNumber(); }},
        {"copy number", [](const QEL_MuxKey& k) { (void)k.getCopyNumber(); }},
        {"server name", [](const QEL_MuxKey& k) { (void)k.getServerName(); }},
        {"server part", [](const QEL_MuxKey& k) { (void)k.getServerPart(); }},
    };
    // With no @, no # and no blank in the text there is nothing to cut at, and each getter must
    // throw instead of returning a made-up value.
    const QEL_MuxKey broken = keyWithText("SIDABCA012345678_noseparators");
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.read(broken), QEL_IllegalStateException);
    }
}

TEST_F(ProtocolTest, MuxKeyWireForm)
{
    const std::string v1 = base() + header("QEL_MuxKey", 1);
    // A default key writes * as its text and an empty server object, not a null one; only the
    // restore info is null.
    expectWireForm(QEL_MuxKey(), object("QEL_MuxKey", v1 + text("*") + serverText("", "", "", "", 0) + nullObject()));

    QEL_MuxKey withInfo = makeKey(false);
    // The key takes over the new object, which is why nothing here deletes it.
    withInfo.setRestoreInfo(new QEL_RestoreInfo(9, 16, {1, 2, 3, 4, 5}));
    std::string restore = base() + header("QEL_RestoreInfo", 1) + item("uint", 0) + item("uint", 9) + item("uint", 16);
    for (int i = 1; i <= 5; ++i) {
        restore += item("uint", i);
    }
    expectWireForm(withInfo,
                   object("QEL_MuxKey", v1 + text("SIDABCA012345678_stanza@MC_DISK#desc:0007 00012") +
                                            serverText("stanza@host.example", "NODE", "MC_DISK", "muxsecret", 7) +
                                            object("QEL_RestoreInfo", restore)));
}

TEST_F(ProtocolTest, MuxKeyOfItsTextIsTheKeyItWasBuiltAs)
{
    // A stored name read back with its server: the same key the data mover
    // built, without the restore info, and the readers see the same parts.
    QEL_MuxKey built = makeKey(true, 2);
    built.setRestoreInfo(new QEL_RestoreInfo(9, 16, {1}));
    // Takes the text as it is and adds the server beside it; nothing is built or checked. Index 2
    // shows up in it as 3.COPY.
    const QEL_MuxKey ofText(built.getFullBackupDescription(), makeServer());
    EXPECT_TRUE(ofText == built);
    EXPECT_FALSE(ofText.hasRestoreInfo());
    EXPECT_EQ(ofText.hashCode(), built.hashCode());
    EXPECT_EQ(ustr(ofText.getServerName()), u"stanza");
    EXPECT_EQ(ofText.getCopyNumber(), 3);
    EXPECT_EQ(ofText.getSequenceNumber(), built.getSequenceNumber());
    expectWireForm(
        ofText,
        object("QEL_MuxKey", base() + header("QEL_MuxKey", 1) +
                                 text("SIDABCA012345678_stanza@MC_DISK#desc:5007 3.COPY 00012") +
                                 serverText("stanza@host.example", "NODE", "MC_DISK", "muxsecret", 7) + nullObject()));

    // A text that is no key is kept as it stands; only its readers refuse.
    const QEL_MuxKey broken(QEL_WString(u"SIDABCA012345678_noseparators"), QEL_ServerInfo());
    EXPECT_EQ(ustr(broken.getFullBackupDescription()), u"SIDABCA012345678_noseparators");
    EXPECT_THROW((void)broken.getServerName(), QEL_IllegalStateException);
}

TEST_F(ProtocolTest, MuxKeyNeedsItsServerInfo)
{
    // The first null stands for the server and is refused. The second is the restore info, which
    // may be missing.
    const std::string noServer =
        object("QEL_MuxKey", base() + header("QEL_MuxKey", 1) + text("*") + nullObject() + nullObject());
    EXPECT_THROW(readText(noServer), QEL_NullPointerException);

    // A readable object of the wrong class in the server's place gives a different exception from
    // a missing one.
    const std::string wrongServer =
        object("QEL_MuxKey",
               base() + header("QEL_MuxKey", 1) + text("*") +
                   object("QEL_DataKey", base() + header("QEL_DataKey", 2) + text("") + text("") + item("int", 0)) +
                   nullObject());
    EXPECT_THROW(readText(wrongServer), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, MuxKeyEqualityIgnoresTheRestoreInfo)
{
    QEL_MuxKey withInfo = makeKey(false);
    withInfo.setRestoreInfo(new QEL_RestoreInfo());
    const QEL_MuxKey plain = makeKey(false);
    EXPECT_TRUE(withInfo.equals(plain));
    EXPECT_EQ(withInfo.hashCode(), plain.hashCode());
    // The hash is the sum of the text's hash and the server's. Restore info stays out of it, as it
    // must while equality ignores it, since equal keys need equal hashes.
    EXPECT_EQ(plain.hashCode(), plain.getFullBackupDescription().hash() + makeServer().hashCode());

    QEL_ServerInfo otherServer = makeServer();
    // The node name is not part of the key text, so both keys read the same; they differ only
    // because equality compares the server info as well.
    otherServer.setNodeName(u"OTHER");
    const QEL_MuxKey sameTextOtherServer(QEL_WString(kBid), QEL_CString("desc"), otherServer, false, 0, 12);
    EXPECT_EQ(ustr(sameTextOtherServer.getFullBackupDescription()), ustr(plain.getFullBackupDescription()));
    EXPECT_FALSE(sameTextOtherServer.equals(plain));
    EXPECT_FALSE(makeKey(true, 0).equals(plain));
    // Comparing with another class is treated as a mistake and throws, whereas QEL_DataKey answers
    // false.
    EXPECT_THROW((void)plain.equals(QEL_DataKey()), QEL_IllegalParameterException);
}

TEST_F(ProtocolTest, MuxKeyCopiesOwnTheirRestoreInfo)
{
    QEL_MuxKey key = makeKey(false);
    EXPECT_FALSE(key.hasRestoreInfo());
    // There is no null result to test for: callers have to ask hasRestoreInfo before they peek.
    EXPECT_THROW(key.peekRestoreInfo(), QEL_NullPointerException);
    key.setRestoreInfo(new QEL_RestoreInfo(5, 3, {}));

    const QEL_MuxKey copy(key);
    QEL_MuxKey assigned;
    assigned = key;
    // The cast gives both list elements the type pointer to const, without which no common type
    // could be deduced for the loop.
    for (const QEL_MuxKey* pOther : {&copy, static_cast<const QEL_MuxKey*>(&assigned)}) {
        ASSERT_TRUE(pOther->hasRestoreInfo());
        // Different addresses prove that copying and assigning duplicate the object. Each key owns
        // its info, so sharing one pointer would end in deleting it twice.
        EXPECT_NE(&pOther->peekRestoreInfo(), &key.peekRestoreInfo());
        EXPECT_EQ(pOther->peekRestoreInfo().getObjectValue(), 5u);
    }
    // Null removes the key's own info; the copy made earlier must not notice.
    key.setRestoreInfo(nullptr);
    EXPECT_FALSE(key.hasRestoreInfo());
    EXPECT_TRUE(copy.hasRestoreInfo());
}

TEST_F(ProtocolTest, MuxKeyNeverPrintsTheServerPassword)
{
    expectSecretHidden(makeKey(false), "muxsecret");
}

}  // namespace
