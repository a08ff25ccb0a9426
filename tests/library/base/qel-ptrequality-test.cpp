// Equality and compare policies: by value, or by the objects pointed to.

#include <gtest/gtest.h>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-ptrcompare.h"
#include "library/base/qel-ptrequality.h"
#include "library/base/qel-valcompare.h"
#include "library/base/qel-valequality.h"
#include "tests/library/base/pointer-test-support.h"

namespace {

// Both pointer policies must cope with null on either side: two nulls are equal, and a null never
// equals an object, so neither policy may dereference before it has looked at both pointers.
TEST(EqualityPolicies, PointerPoliciesCompareTheObjectsPointedTo)
{
    QEL_CString first("DB01");
    QEL_CString sameAsFirst("DB01");
    QEL_CString other("DB02");
    // Each row carries two expectations because the policies part ways when equal objects lie at
    // different addresses: byObject is then true and byAddress false.
    struct Case {
        const char* name;
        QEL_CString* a;
        QEL_CString* b;
        bool byObject;
        bool byAddress;
    };
    const Case cases[] = {
        {"equal objects at two addresses", &first, &sameAsFirst, true, false},
        {"one object", &first, &first, true, true},
        {"different objects", &first, &other, false, false},
        {"null and an object", nullptr, &first, false, false},
        {"object and null", &first, nullptr, false, false},
        {"two nulls", nullptr, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QEL_PtrEquality<QEL_CString*>::equals(c.a, c.b), c.byObject);
        EXPECT_EQ(QEL_PtrCompare<QEL_CString*>::equals(c.a, c.b), c.byObject);
        // Instantiated for a pointer type, the value policy compares the addresses themselves, so
        // first and sameAsFirst differ here although both hold DB01.
        EXPECT_EQ(QEL_ValEquality<QEL_CString*>::equals(c.a, c.b), c.byAddress);
    }
}

TEST(EqualityPolicies, ValuePoliciesUseTheTypesOwnEquality)
{
    EXPECT_TRUE(QEL_ValEquality<QEL_CString>::equals(QEL_CString("a"), QEL_CString("a")));
    EXPECT_FALSE(QEL_ValEquality<QEL_CString>::equals(QEL_CString("a"), QEL_CString("ab")));
    EXPECT_TRUE(QEL_ValCompare<QEL_CString>::equals(QEL_CString("a"), QEL_CString("a")));

    using Pointer = QEL_CountedPointer<ptrtest::Tracked>;
    const Pointer pcObject(new ptrtest::Tracked);
    const Pointer pcOther(new ptrtest::Tracked);
    // Copying the counted pointer gives a second handle to the same Tracked, which has to compare
    // equal, while a handle to a separately created Tracked does not.
    EXPECT_TRUE(QEL_ValEquality<Pointer>::equals(pcObject, Pointer(pcObject)));
    EXPECT_FALSE(QEL_ValEquality<Pointer>::equals(pcObject, pcOther));
}

}  // namespace
