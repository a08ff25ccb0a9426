/*
 * Checks what QEL_Serializable derives from an object's serialised text, namely its hash, its
 * equality and its printed form, and then how the registry makes objects from a class name. Hash
 * and equality work on text that holds the secrets in clear, while printing and tracing replace
 * them by a mask. The registry is reached through static calls and so is shared by all objects; it
 * holds one prototype for each name and hands out clones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "library/base/qel-instantiationexception.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "tests/library/communication/serialization-test-support.h"
#include "tests/library/thread/trace-test-support.h"

using namespace sertest;

namespace {

// The ELF hash with each byte taken as a signed value, written out plainly.
uint32_t signedElf(const std::string& bytes)
{
    uint32_t h = 0;
    for (char c : bytes) {
        // The cast to signed char makes the result independent of whether plain char is signed:
        // the byte 0xFF always adds 0xFFFFFFFF, which is -1, and not 255.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            // Clears the top four bits after folding them into bits 4 to 7, so the next shift by
            // four loses nothing.
            h = h ^ g ^ (g >> 24);
        }
    }
    return h;
}

// Writes one narrow string and nothing else, so its text is fully known.
class Bytes : public QEL_Serializable {
public:
    explicit Bytes(std::string bytes) : mBytes(std::move(bytes)) {}
    QEL_WString getClassName() const override { return QEL_WString(u"TestBytes"); }
    Bytes* clone() const override { return new Bytes(*this); }
    // Gives the text "\nstring=", the length, a comma and the bytes, without a class header.
    void writeObject(QEL_Serialization& s) const override { s.writeCString(cstr(mBytes)); }

    std::string mBytes;
};

TEST(SerializableHashReference, MatchesTheKnownValues)
{
    // One step by hand: h becomes 0xFFFFFFFF, g is 0xF0000000, and h ^ g ^ 0xF0 is 0x0FFFFF0F.
    EXPECT_EQ(signedElf("\xFF"), 0x0FFFFF0Fu);
    // No folding is needed here: 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783.
    EXPECT_EQ(signedElf("abc"), 0x6783u);
}

TEST_F(SerializationTest, HashIsTheSignedElfHashOfTheText)
{
    for (const std::string bytes : {"abc", "\xFF\x80", "a longer text to fill all the bits"}) {
        const Bytes object(bytes);
        const std::string text = str(object.toString());
        EXPECT_EQ(text, "\nstring=" + std::to_string(bytes.size()) + "," + bytes);
        // The hash runs over the whole text with its prefix, so "abc" is hashed as
        // "\nstring=3,abc".
        EXPECT_EQ(object.hashCode(), signedElf(text));
        EXPECT_EQ(serializableHash(object), object.hashCode());
    }
}

TEST_F(SerializationTest, EqualsNeedsTheSameClassBothWays)
{
    const Account account(u"u", u"p", 1);
    const std::unique_ptr<Account> copy(account.clone());
    const AdminAccount admin(u"u", u"p", 1);
    const Account other(u"u", u"p", 2);

    struct Pair {
        const QEL_Serializable& a;
        const QEL_Serializable& b;
        bool equal;
    };
    // The account and the admin are compared in both orders, because a check that only asks
    // whether one is an instance of the other would accept one of them.
    const Pair pairs[] = {
        {account, *copy, true},  {account, account, true}, {account, admin, false},  // same fields, derived class
        {admin, account, false}, {account, other, false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.a.equals(p.b), p.equal);
        EXPECT_EQ(p.a.notEquals(p.b), !p.equal);
    }
    // The two texts are the same, so the unequal result above can only come from comparing the
    // classes.
    EXPECT_EQ(str(account.toString()), str(admin.toString()));
}

TEST_F(SerializationTest, SecretsCountForComparisonButAreMaskedInPrint)
{
    const Account a(u"u", u"first-secret", 1);
    const Account b(u"u", u"other-secret", 1);
    // toString keeps the real secret. If it masked, these two accounts would count as equal and
    // share a hash.
    EXPECT_NE(str(a.toString()), str(b.toString()));
    EXPECT_FALSE(a.equals(b));
    EXPECT_NE(a.hashCode(), b.hashCode());

    std::ostringstream printedA;
    std::ostringstream printedB;
    // One account goes through the function and the other through the operator, so equal output
    // also shows that both ways mask alike.
    printSerializable(printedA, a);
    printedB << b;
    EXPECT_EQ(printedA.str(), printedB.str());
    // The mask has a fixed length: the 12 characters of the secret become "3,***", which does not
    // give away how long it was.
    EXPECT_EQ(printedA.str(),
              "\n(\nstring=11,TestAccount\nversion=16,QEL_Serializable,1"
              "\nversion=11,TestAccount,2\nstring=1,u\nstring=3,***\nint=1\n)");
}

TEST_F(SerializationTest, PrintKeepsSerialisationTraceOutOfTheLine)
{
    // Every trace bit is on, so an empty capture below means that printing is silent and not just
    // that its trace was not selected.
    tracetest::TraceCapture capture(0xFFFFFFFFu);
    const Account account(u"u", u"secret", 1);
    std::ostringstream printed;
    printSerializable(printed, account);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(printed.str().find("secret"), std::string::npos);

    // Registering traces the prototype, masked.
    QEL_Serializable::registerClass(new Account(u"proto", u"hidden", 3));
    // The same capture now does receive text, which proves that it was working while the print
    // left it empty.
    EXPECT_NE(capture.text().find("registering"), std::string::npos);
    EXPECT_NE(capture.text().find("***"), std::string::npos);
    EXPECT_EQ(capture.text().find("hidden"), std::string::npos);
}

TEST_F(SerializationTest, RegistryClonesPrototypesUntilDeleted)
{
    QEL_Serializable::deleteRegisteredClasses();
    // The delete is there only so that an object returned by mistake would not leak.
    EXPECT_THROW(delete QEL_Serializable::createByClassName(QEL_WString(Account::kName)), QEL_InstantiationException);

    // The registry takes over the prototypes; the test does not delete them.
    QEL_Serializable::registerClass(new Account(u"first", u"p", 1));
    QEL_Serializable::registerClass(new Account(u"second", u"p", 2));  // replaces
    // The caller owns the clone, which stays valid when the registry is emptied below.
    std::unique_ptr<QEL_Serializable> made(QEL_Serializable::createByClassName(QEL_WString(Account::kName)));
    const Account* account = dynamic_cast<const Account*>(made.get());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(ustr(account->mUser), u"second");

    QEL_Serializable::deleteRegisteredClasses();
    try {
        delete QEL_Serializable::createByClassName(QEL_WString(Account::kName));
        FAIL() << "no exception";
    } catch (const QEL_InstantiationException& e) {
        EXPECT_EQ(e.getMsgString().getNumber(), 9205);
        EXPECT_NE(cattest::text(e.getMsgString()).find("TestAccount"), std::string::npos);
        EXPECT_EQ(ustr(e.getRequestedClassName()), u"TestAccount");
    }
    QEL_Serializable::deleteRegisteredClasses();  // twice is harmless
}

}  // namespace
