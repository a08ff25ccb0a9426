// Scope owners: the object goes with the block, through its virtual
// destructor; a failing destructor is reported, not fatal.

#include <gtest/gtest.h>

#include "library/base/auto-p.h"
#include "tests/library/base/pointer-test-support.h"

namespace {

struct Base {
    virtual ~Base() = default;
};

struct Derived : Base {
    // The counter is shared with the test and must outlive the object, since the destructor writes
    // through it.
    explicit Derived(int* pDeleted) : mpDeleted(pDeleted) {}
    ~Derived() override { ++*mpDeleted; }
    int* mpDeleted;
};

class AutoPointerTest : public ptrtest::PointerTest {};

TEST_F(AutoPointerTest, DeletesThroughTheVirtualDestructor)
{
    int deleted = 0;
    {
        auto_p<Base> pObject(new Derived(&deleted));
        EXPECT_NE(pObject.get(), nullptr);
    }
    EXPECT_EQ(deleted, 1);
}

TEST_F(AutoPointerTest, ThroughItsBaseItDeletesOnce)
{
    int deleted = 0;
    // Deleting through the holder's base must still run the derived holder's cleanup, so one
    // delete takes both the holder and its object, leaving the count at 1.
    auto_p_base<Base>* pHolder = new auto_p<Base>(new Derived(&deleted));
    delete pHolder;
    EXPECT_EQ(deleted, 1);
}

TEST_F(AutoPointerTest, FailingDestructorIsReportedAndSwallowed)
{
    // The handler votes to rethrow, yet nothing may leave the scope.
    int* pAsked = installHandler(true);
    int deleted = 0;
    // Tracked counts before it throws, so deleted reaches 1 despite the failure.
    EXPECT_NO_THROW({ auto_p<ptrtest::Tracked> pObject(new ptrtest::Tracked(&deleted, true)); });
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(*pAsked, 1);
}

}  // namespace
