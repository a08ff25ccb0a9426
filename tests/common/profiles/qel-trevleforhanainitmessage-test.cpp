// The second database mode's init message: its fields per stream version and
// the default backup-id prefix from the mode's user.

#include <gtest/gtest.h>

#include <string>

#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/common/profiles/initmessage-test-support.h"

namespace {

using proftest::str;

// Tests how the message derives a default for BACKUPIDPREFIX, which fields each stream version
// carries and how the conversions treat foreign or null objects. The prefix cases set the user,
// hand over a parsed profile and read the keyword back from the message. The version cases write
// one filled message in each of five versions and read it again, so a field the version lacks must
// come back empty or zero.
class HanaInitMessageTest : public inittest::InitMessageTest {};

TEST_F(HanaInitMessageTest, BackupIdPrefixFromTheHanaUser)
{
    struct Case {
        const char* user;
        const char* profileText;  // nullptr: no profile
        const char* prefix;       // nullptr: the keyword stays unset
    };
    // The user is cut or filled with underscores to six characters: ab gives ab____, abcdefgh
    // gives abcdef, and an empty user gives six underscores. A keyword already in the profile wins
    // over this default, even when it has no value.
    for (const Case& c : {Case{"ab", "", "ab____"}, Case{"abcdefgh", "", "abcdef"}, Case{"sixsix", "", "sixsix"},
                          Case{"", "", "______"}, Case{"ab", "BACKUPIDPREFIX OWN123\n", "OWN123"},
                          Case{"ab", "BACKUPIDPREFIX\n", ""}, Case{"ab", nullptr, nullptr}}) {
        SCOPED_TRACE(std::string(c.user) + "/" + (c.profileText != nullptr ? c.profileText : "none"));
        QEL_TrevleForHanaInitMessage message;
        message.setHanaUser(c.user);
        QEL_OnlyPointer<QEL_Profile> profile;
        if (c.profileText != nullptr) {
            profile = new QEL_Profile();
            // The extra keyword keeps the text from being empty when the case itself adds no line.
            parseText(*profile, std::string(c.profileText) + "OTHER 1\n");
        }
        // The profile is moved into the message, so from here on it can only be reached through
        // getProfile().
        message.setProfile(u"/p/hana.prf", std::move(profile));
        if (c.prefix == nullptr) {
            EXPECT_EQ(message.getProfile(), nullptr);
        } else if (std::string(c.prefix).empty()) {
            // One occurrence without a value shows that the default was neither written into the
            // keyword nor added as a second one.
            EXPECT_EQ(message.getProfile()->getOccurrenceCount("BACKUPIDPREFIX"), 1);
            EXPECT_FALSE(message.getProfile()->hasOccurrenceValue("BACKUPIDPREFIX", 0));
        } else {
            EXPECT_EQ(str(message.getProfile()->getSingleProperty("BACKUPIDPREFIX", true)), c.prefix);
        }
        // The path is kept even when no profile comes with it.
        EXPECT_EQ(str(message.getProfilePath()), "/p/hana.prf");
    }
}

TEST_F(HanaInitMessageTest, OlderStreamsCarryFewerFields)
{
    QEL_TrevleForHanaInitMessage message;
    message.setHanaBid("bid");
    // The number does not fit into 32 bits, so a field cut to that width on the way would show.
    message.setHanaNumber(123456789012345);
    message.setHanaUser("SYSTEM");
    message.setRetrievalPath("/r");
    struct Expect {
        int32_t version;
        const char* bid;
        int64_t number;
        const char* user;
        const char* path;
    };
    // Each version adds to the one before: the bid from 2, the number from 3, the user from 4 and
    // the retrieval path from 5.
    for (const Expect& e :
         {Expect{1, "", 0, "", ""}, Expect{2, "bid", 0, "", ""}, Expect{3, "bid", 123456789012345, "", ""},
          Expect{4, "bid", 123456789012345, "SYSTEM", ""}, Expect{5, "bid", 123456789012345, "SYSTEM", "/r"}}) {
        SCOPED_TRACE(e.version);
        QEL_StringSerialization out;
        // Only the writer is told the version; the reader below has to learn it from the stream.
        out.setClassVersion(u"QEL_TrevleForHanaInitMessage", e.version);
        out.writeObject(&message);
        const std::string text = str(out.getString());
        // From version 3 on the stream also holds the string dummy, written as its length and its
        // text. The reader must consume it, or the fields after it would be read from the wrong
        // place.
        EXPECT_EQ(text.find("\nstring=5,dummy") != std::string::npos, e.version >= 3);
        QEL_StringSerialization in(out.getString());
        QEL_OnlyPointer<QEL_Serializable> read(in.readObject());
        QEL_OnlyPointer<QEL_TrevleForHanaInitMessage> copy =
            QEL_TrevleForHanaInitMessage::toTrevleForHanaInitMessage(read);
        EXPECT_EQ(str(copy->getHanaBid()), e.bid);
        EXPECT_EQ(copy->getHanaNumber(), e.number);
        EXPECT_EQ(str(copy->getHanaUser()), e.user);
        EXPECT_EQ(str(copy->getRetrievalPath()), e.path);
        EXPECT_EQ(str(copy->getFunction()), "backup");
    }
}

TEST_F(HanaInitMessageTest, ConversionsTestTheClass)
{
    QEL_BriInitMessage bri;
    EXPECT_THROW(QEL_TrevleForHanaInitMessage::asTrevleForHanaInitMessage(bri), QEL_Exception);
    // A refused conversion must leave the pointer with its owner, while a null pointer is passed
    // through as null and does not throw.
    QEL_OnlyPointer<QEL_Serializable> owned(new QEL_BriInitMessage());
    EXPECT_THROW(QEL_TrevleForHanaInitMessage::toTrevleForHanaInitMessage(owned), QEL_Exception);
    EXPECT_NE(owned.get(), nullptr);
    QEL_OnlyPointer<QEL_Serializable> none;
    EXPECT_EQ(QEL_TrevleForHanaInitMessage::toTrevleForHanaInitMessage(none).get(), nullptr);
    QEL_TrevleForHanaInitMessage hana;
    // The cast to the parent class gives back the same object, not a copy.
    EXPECT_EQ(&QEL_BriInitMessage::asBriInitMessage(hana), &hana);
    EXPECT_EQ(str(hana.getApplicationType()), "oracle");
}

}  // namespace
