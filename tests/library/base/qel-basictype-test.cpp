// Wrapped plain values and the hash policies of the containers.

#include <gtest/gtest.h>

#include <cstdint>

#include "library/base/qel-basictype.h"
#include "library/base/qel-basictypehash.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-ptrhash.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "tests/library/base/pointer-test-support.h"

namespace {

// Goes through uintptr_t so that the integer has the width of a pointer before the cast. The
// results are compared and hashed but never dereferenced.
void* address(uint64_t value)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

TEST(BasicType, PointersHashToTheirLowBitsAndCompareAtFullWidth)
{
    struct Case {
        uint64_t a;
        uint64_t b;
        bool equal;
        uint32_t hashA;
    };
    // The third row is the telling one: 0x7f0012345678 and 0x7e0012345678 share the low 32 bits
    // 0x12345678, so their hashes collide, yet they must compare unequal.
    const Case cases[] = {
        {0x12345678u, 0x12345678u, true, 0x12345678u},
        {0x7f0012345678ull, 0x7f0012345678ull, true, 0x12345678u},
        {0x7f0012345678ull, 0x7e0012345678ull, false, 0x12345678u},
        {0, 0, true, 0},
    };
    for (const Case& c : cases) {
        const QEL_BasicType<void*> a(address(c.a));
        const QEL_BasicType<void*> b(address(c.b));
        EXPECT_EQ(a.equals(b), c.equal) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(a.hash(), c.hashA);
        // The static form takes the raw value, which lets a container use the type as its hash
        // policy without wrapping the key.
        EXPECT_EQ(QEL_BasicType<void*>::hash(address(c.a)), c.hashA) << "as a hash policy";
    }
}

TEST(BasicType, NumbersAndValueClassesHashToTheirBits)
{
    EXPECT_EQ(QEL_BasicType<int32_t>(-1).hash(), 0xFFFFFFFFu);
    EXPECT_EQ(QEL_BasicType<int32_t>(-2).hash(), 0xFFFFFFFEu);
    EXPECT_EQ(QEL_BasicType<uint32_t>(4000000000u).hash(), 4000000000u);
    EXPECT_TRUE(QEL_BasicType<int32_t>(7).equals(QEL_BasicType<int32_t>(7)));
    EXPECT_FALSE(QEL_BasicType<int32_t>(7).equals(QEL_BasicType<int32_t>(-7)));

    // Negative values keep their two's complement bits: -5 becomes 2^32 - 5, which is 0xFFFFFFFB.
    enum class Kind : int32_t { tape = 3, disk = -5 };
    EXPECT_EQ(QEL_BasicType<Kind>::hash(Kind::tape), 3u);
    EXPECT_EQ(QEL_BasicType<Kind>::hash(Kind::disk), 0xFFFFFFFBu);

    // Has no hash function of its own, so the result can only come from its four bytes. Equality
    // comes from its own operator.
    struct Word {
        uint32_t bits;
        bool operator==(const Word&) const = default;
    };
    EXPECT_EQ(QEL_BasicType<Word>(Word{0xCAFEu}).hash(), 0xCAFEu);
    EXPECT_TRUE(QEL_BasicType<Word>(Word{1}) == QEL_BasicType<Word>(Word{1}));
}

// A key that hashes as it is told, to see which hash a policy asks.
class Key : public QEL_Serializable {
public:
    explicit Key(uint32_t hash) : mHash(hash) {}
    uint32_t hashCode() const override { return mHash; }
    QEL_WString getClassName() const override { return QEL_WString(u"Key"); }
    Key* clone() const override { return new Key(*this); }

private:
    uint32_t mHash;
};

TEST(HashPolicies, EachAsksTheHashItStandsFor)
{
    const QEL_CString text("backup");
    const QEL_CString sameText("backup");
    const QEL_WString wide(u"backup");
    EXPECT_EQ(QEL_ValHash<QEL_CString>::hash(text), text.hash());
    EXPECT_EQ(QEL_ValHash<QEL_WString>::hash(wide), wide.hash());
    // Hashing the addresses would separate these two, and a lookup with an equal key would miss.
    EXPECT_EQ(QEL_PtrHash<QEL_CString>::hash(&text), QEL_PtrHash<QEL_CString>::hash(&sameText))
        << "equal objects at different addresses";
    EXPECT_EQ(QEL_PtrHash<QEL_CString>::hash(&text), text.hash());
    // A null pointer has the defined hash 0 and is not dereferenced.
    EXPECT_EQ(QEL_PtrHash<QEL_CString>::hash(nullptr), 0u);

    const Key key(77);
    EXPECT_EQ(QEL_ValHash<Key>::hash(key), 77u);
    // The extra parentheses keep the macro from splitting its arguments at the comma in the
    // template list.
    EXPECT_EQ((QEL_ConstHashFunction<Key, QEL_Serializable>::hash(key)), 77u);
    // Above the signed 32-bit range, so a detour through a signed or narrower type would show.
    EXPECT_EQ((QEL_ConstHashFunction<uint32_t, QEL_BasicTypeHash>::hash(4000000001u)), 4000000001u);

    const QEL_CountedPointer<ptrtest::Tracked> pcObject(new ptrtest::Tracked);
    // For a counted pointer the policy defers to the hash of the pointer class itself.
    EXPECT_EQ(QEL_ValHash<QEL_CountedPointer<ptrtest::Tracked>>::hash(pcObject), pcObject.hash());
}

}  // namespace
