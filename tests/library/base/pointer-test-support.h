#pragma once

// Objects and handlers for the pointer, counted-object and pool tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-exceptionindestructorhandler.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "tests/library/base/catalogue-test-support.h"

namespace ptrtest {

// A shared object that counts its destruction, can run a check while it is
// destroyed and can fail its destruction with a library exception.
class Tracked : public QEL_ConcurrentObject {
public:
    explicit Tracked(int* pDeleted = nullptr, bool throws = false) : mpDeleted(pDeleted), mThrows(throws) {}
    ~Tracked() noexcept(false) override
    {
        if (mOnDelete) {
            mOnDelete();
        }
        if (mpDeleted != nullptr) {
            ++*mpDeleted;
        }
        if (mThrows) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
    }

    std::function<void()> mOnDelete;

private:
    int* mpDeleted;
    bool mThrows;
};

// Answers as it was told and counts how often it was asked.
class CountingHandler : public QEL_ExceptionInDestructorHandler {
public:
    CountingHandler(bool answer, int* pAsked) : mAnswer(answer), mpAsked(pAsked) {}
    bool shouldRethrow() override
    {
        ++*mpAsked;
        return mAnswer;
    }

private:
    bool mAnswer;
    int* mpAsked;
};

// Catalogue open; the installed destructor handler is put back afterwards.
class PointerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cattest::openCatalogue(); }
    void TearDown() override { QEL_ExceptionInDestructorHandler::setHandler(nullptr); }

    // Installs a handler with the given answer; returns the counter of questions.
    int* installHandler(bool answer)
    {
        mAsked = 0;
        QEL_ExceptionInDestructorHandler::setHandler(new CountingHandler(answer, &mAsked));
        return &mAsked;
    }

    int mAsked = 0;
};

// Reaching through an empty holder, by -> and by *, raises VQM9203E naming
// the holder's source file, and leaves the holder empty.
template <typename Pointer>
void expectEmptyAccessRaises(const Pointer& empty, const std::string& sourceName)
{
    for (int access = 0; access < 2; ++access) {
        try {
            if (access == 0) {
                (void)empty->getReferenceCount();
            } else {
                (void)(*empty).getReferenceCount();
            }
            ADD_FAILURE() << "no exception";
        } catch (const QEL_NullPointerException& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), 9203);
            EXPECT_NE(cattest::text(e.getMsgString()).find(sourceName), std::string::npos)
                << cattest::text(e.getMsgString());
        }
        EXPECT_EQ(empty.get(), nullptr);
    }
}

}  // namespace ptrtest
