// Services: the state machine, stop requests, failures of run, and the thread
// policy that runs each service on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-service.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {

// The states are bit values: waitForState takes several joined with |, as in Y | R, and answers
// the one it found.
constexpr int32_t S = QEL_Service::STOPPED;
constexpr int32_t Y = QEL_Service::READY;
constexpr int32_t R = QEL_Service::RUNNING;
constexpr int32_t P = QEL_Service::STOPPING;

// A service whose iterations are given as a function of the iteration number,
// and which records every state it enters.
class ScriptedService : public QEL_Service {
public:
    using Step = std::function<bool(int)>;

    // Without a second argument the service has no policy, and its start raises
    // QEL_NullPointerException.
    ScriptedService(Step step, std::shared_ptr<Policy> pcPolicy = std::shared_ptr<Policy>())
        : QEL_Service(pcPolicy),
          mStep(std::move(step))
    {}

    // The step gets the number from before the increment, so the first iteration sees 0. The count
    // has already gone up when the step throws, which is why failed iterations are part of
    // expectedRuns.
    bool run() override { return mStep(mRuns++); }

    bool handleException(QEL_Exception& exception) override
    {
        // Counted before the answer is asked for, since mHandleAnswer may itself throw.
        ++mHandled;
        return mHandleAnswer(exception);
    }

    // Records the new state first and throws afterwards, so the list stays complete even for an
    // observer that fails on each change.
    void onStateChanged(int32_t, int32_t newState) override
    {
        // Under a thread policy, start and stop change the state from the test's thread while the
        // loop changes it from its own.
        std::lock_guard<std::mutex> guard(mStatesMutex);
        mStates.push_back(newState);
        if (mThrowOnChange)
            throw std::runtime_error("observer failed");
    }

    // Returns a copy made under the lock, so the caller can compare it while the service goes on
    // adding states.
    std::vector<int32_t> states()
    {
        std::lock_guard<std::mutex> guard(mStatesMutex);
        return mStates;
    }

    // Atomic because a service thread counts while the test's thread reads.
    std::atomic<int> mRuns{0};
    std::atomic<int> mHandled{0};
    // The default answer false ends the loop after the first failure; true lets it go on with the
    // next iteration.
    std::function<bool(QEL_Exception&)> mHandleAnswer = [](QEL_Exception&) { return false; };
    bool mThrowOnChange = false;

private:
    Step mStep;
    std::mutex mStatesMutex;
    std::vector<int32_t> mStates;
};

// Runs the service loop only when the test asks, in the test's own thread.
class ManualPolicy : public QEL_Service::Policy {
public:
    // Just keeps the pointer, so the service stays READY until runNow. This gap lets a test stop
    // or inspect a service that has been started but has not run.
    void start(QEL_Service* pService) override { mpService = pService; }
    void stopRequested(QEL_Service*) override { ++mStopRequests; }
    bool isIdle() override { return mpService == nullptr; }
    void join() override {}

    // Needs a start before it, as the pointer is used without a check. One start allows one run.
    void runNow()
    {
        QEL_Service* pService = mpService;
        // Cleared before the loop begins, so the policy counts as idle during the run and can take
        // a new service afterwards.
        mpService = nullptr;
        pService->runThread();
    }

    QEL_Service* mpService = nullptr;
    int mStopRequests = 0;
};

// Each call makes a new policy. Services that are to share one must be given the same pointer, as
// in PolicyRunsOneServiceAtATime.
std::shared_ptr<QEL_Service::Policy> threadPolicy()
{
    return std::make_shared<QEL_ThreadServicePolicy>();
}

QEL_UnknownException failure()
{
    return QEL_UnknownException(QEL_MsgString(9204, QEL_WString(QEL_CString("run failed")), nullptr), 0);
}

// The step and the handler's answer go in; the rest is what must come out. expectedRuns includes
// iterations that threw, and expectedStates begins with the READY set by start, as the initial
// STOPPED is not a change.
struct LoopCase {
    std::string name;
    ScriptedService::Step step;
    bool handleAnswer;
    int expectedRuns;
    int expectedHandled;
    std::vector<int32_t> expectedStates;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ServiceLoop, RunsUntilTheLoopIsToldToEnd)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>(GetParam().step, pcPolicy);
    // Copied into a local so that the handler holds a plain value.
    const bool answer = GetParam().handleAnswer;
    pcService->mHandleAnswer = [answer](QEL_Exception&) { return answer; };
    pcService->start();
    // The whole loop runs inside this call, so the counts and states below are final and need no
    // waiting.
    pcPolicy->runNow();
    EXPECT_EQ(pcService->mRuns, GetParam().expectedRuns);
    EXPECT_EQ(pcService->mHandled, GetParam().expectedHandled);
    EXPECT_EQ(pcService->states(), GetParam().expectedStates);
    // The service is already stopped here, so the wait must return without blocking.
    EXPECT_EQ(pcService->waitForState(S), S);
}

// In the first case n = 0 and n = 1 answer true and n = 2 answers false, which makes three runs.
// Each run adds R and then Y, and the end adds S: Y, R, Y, R, Y, R, Y, S.
INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceLoop,
    ::testing::Values(
        LoopCase{"TrueTwiceThenFalse", [](int n) { return n < 2; }, false, 3, 0, {Y, R, Y, R, Y, R, Y, S}},
        LoopCase{"FalseAtOnce", [](int) { return false; }, false, 1, 0, {Y, R, Y, S}},
        LoopCase{"LibraryFailureHandledAndGoOn",
                 [](int n) {
                     // Iteration 0 throws, the handler answers true, and iteration 1 returns
                     // false: two runs, one handled failure. The states are the same as for two
                     // iterations without a failure.
                     if (n == 0)
                         throw failure();
                     return false;
                 },
                 true,
                 2,
                 1,
                 {Y, R, Y, R, Y, S}},
        LoopCase{"LibraryFailureEndsTheLoop", [](int) -> bool { throw failure(); }, false, 1, 1, {Y, R, Y, S}},
        LoopCase{"ForeignFailureHandledAsUnknown",
                 [](int n) {
                     // The handler accepts a QEL_Exception only, so the base class has to wrap
                     // this one before it can call the handler. One handled failure shows that it
                     // did.
                     if (n == 0)
                         throw std::runtime_error("foreign");
                     return false;
                 },
                 true,
                 2,
                 1,
                 {Y, R, Y, R, Y, S}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// Throws an int, which has no common base with any exception class, so the wrapping cannot depend
// on std::exception.
TEST(Service, ForeignFailureReachesTheHandlerAsUnknownException)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) -> bool { throw 7; }, pcPolicy);
    bool unknown = false;
    pcService->mHandleAnswer = [&](QEL_Exception& e) {
        // The pointer form of the cast gives null for another type instead of throwing inside the
        // handler.
        unknown = dynamic_cast<QEL_UnknownException*>(&e) != nullptr;
        return false;
    };
    pcService->start();
    pcPolicy->runNow();
    EXPECT_TRUE(unknown);
    EXPECT_EQ(pcService->getState(), S);
}

// The handler runs inside a mark of its own, above the marks of the failed
// iteration, so a call stack taken there shows both.
TEST(Service, HandlerSeesItselfMarkedAboveTheFailedIteration)
{
    // Without this call marks store nothing, and the call stack would hold neither text searched
    // for below.
    QEL_StackTraceMark::initialize();
    {
        auto pcPolicy = std::make_shared<ManualPolicy>();
        auto pcService = std::make_shared<ScriptedService>(
            [](int) -> bool {
                // Unwinding destroys this mark before the handler is called. Its level stays
                // readable until another mark takes its place, so the handler's mark must go above
                // it.
                QEL_StackTraceMark mark(__FILE__, 4242, APPLICATION_MIN);
                throw failure();
            },
            pcPolicy);
        std::string stack;
        pcService->mHandleAnswer = [&](QEL_Exception&) {
            // The text has to be taken inside the handler, while the handler's own mark is still
            // in place.
            stack = QEL_StackTraceMark::getCallStack().data();
            return false;
        };
        pcService->start();
        pcPolicy->runNow();
        // This text comes from the mark the service sets around the handler; the test sets no such
        // mark itself.
        EXPECT_NE(stack.find("caught here"), std::string::npos) << stack;
        EXPECT_NE(stack.find("(4242)"), std::string::npos) << stack;
    }
}

// An exception out of the handler counts like the answer false: the service stops after one run,
// and nothing reaches the caller of runNow.
TEST(Service, FailingHandlerEndsTheLoop)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) -> bool { throw failure(); }, pcPolicy);
    pcService->mHandleAnswer = [](QEL_Exception&) -> bool { throw std::runtime_error("handler failed"); };
    pcService->start();
    pcPolicy->runNow();
    EXPECT_EQ(pcService->mRuns, 1);
    EXPECT_EQ(pcService->getState(), S);
}

// The stop moves READY to STOPPING, and the loop then goes straight to STOPPED. R is missing from
// the recorded states, which matches the zero runs.
TEST(Service, StopBeforeTheFirstIterationMeansRunIsNeverCalled)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) { return true; }, pcPolicy);
    pcService->start();
    pcService->stop();
    EXPECT_EQ(pcService->getState(), P);
    EXPECT_EQ(pcPolicy->mStopRequests, 1);
    pcPolicy->runNow();
    EXPECT_EQ(pcService->mRuns, 0);
    EXPECT_EQ(pcService->states(), (std::vector<int32_t>{Y, P, S}));
}

// No state is recorded because none changes, yet the request is still passed on, so a policy must
// accept stopRequested for a service it was never given.
TEST(Service, StopOfAStoppedServiceChangesNothingButTellsThePolicy)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; }, pcPolicy);
    pcService->stop();
    EXPECT_EQ(pcService->getState(), S);
    EXPECT_TRUE(pcService->states().empty());
    EXPECT_EQ(pcPolicy->mStopRequests, 1);
}

// The refused second start must not spoil the first one: the service stays READY and still runs to
// its end.
TEST(Service, StartOutsideStoppedIsRefusedAndChangesNothing)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; }, pcPolicy);
    pcService->start();
    EXPECT_THROW(pcService->start(), QEL_IllegalStateException);
    EXPECT_EQ(pcService->getState(), Y);
    EXPECT_EQ(pcService->waitForState(Y | R), Y);  // already there: returns at once
    pcPolicy->runNow();
    EXPECT_EQ(pcService->getState(), S);
}

// The service enters READY before the missing policy is noticed and goes back to STOPPED as the
// exception leaves, hence the recorded pair Y, S.
TEST(Service, StartWithoutPolicyRaisesAndLeavesTheServiceStopped)
{
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; });
    EXPECT_FALSE(pcService->hasPolicy());
    EXPECT_TRUE(pcService->isIdle());
    EXPECT_THROW(pcService->start(), QEL_NullPointerException);
    EXPECT_EQ(pcService->getState(), S);
    EXPECT_EQ(pcService->states(), (std::vector<int32_t>{Y, S}));
}

TEST(Service, FailingStateObserverDoesNotStopTheChange)
{
    auto pcPolicy = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; }, pcPolicy);
    // Set before start, so the observer throws on all four changes. The states must equal those of
    // the FalseAtOnce case.
    pcService->mThrowOnChange = true;
    pcService->start();
    pcPolicy->runNow();
    EXPECT_EQ(pcService->getState(), S);
    EXPECT_EQ(pcService->states(), (std::vector<int32_t>{Y, R, Y, S}));
}

TEST(Service, PolicyCanBeReplacedAndRead)
{
    auto pcFirst = std::make_shared<ManualPolicy>();
    auto pcSecond = std::make_shared<ManualPolicy>();
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; }, pcFirst);
    EXPECT_EQ(pcService->getPolicy(), pcFirst);
    // Replaces the policy and starts in one call. The first policy must not see the service at
    // all, so its pointer stays null.
    pcService->startWithPolicy(pcSecond);
    EXPECT_EQ(pcService->getPolicy(), pcSecond);
    EXPECT_EQ(pcFirst->mpService, nullptr);
    EXPECT_EQ(pcSecond->mpService, pcService.get());
    // The service passes the question to its policy: the second one holds the service until runNow
    // clears the pointer.
    EXPECT_FALSE(pcService->isIdle());
    pcSecond->runNow();
    EXPECT_TRUE(pcService->isIdle());
}

// The default join asks isIdle before it pauses, so an idle policy returns
// at once.
TEST(Service, DefaultPolicyJoinOfAnIdlePolicyReturnsAtOnce)
{
    // Leaves join alone, so the call below reaches the base class version.
    class IdlePolicy : public QEL_Service::Policy {
    public:
        void start(QEL_Service*) override {}
        bool isIdle() override
        {
            ++mAsked;
            return true;
        }
        int mAsked = 0;
    };
    IdlePolicy policy;
    policy.join();
    EXPECT_EQ(policy.mAsked, 1);
}

TEST(Service, AssignmentToAnotherIsRefusedAndToItselfIsNothing)
{
    auto pcService = std::make_shared<ScriptedService>([](int) { return false; });
    auto pcOther = std::make_shared<ScriptedService>([](int) { return false; });
    QEL_Service& self = *pcService;
    // ScriptedService cannot be assigned itself, as its mutex and atomics cannot be copied. The
    // casts pick the assignment of the base class, which is the one tested.
    EXPECT_NO_THROW(static_cast<QEL_Service&>(*pcService) = self);
    EXPECT_THROW(static_cast<QEL_Service&>(*pcService) = *pcOther, QEL_IllegalAccessException);
}

TEST(ThreadService, StopWhileRunningEndsAfterTheCurrentIteration)
{
    // Holds the first iteration inside run, so the service is certain to be RUNNING when stop is
    // called.
    std::latch release(1);
    auto pcService = std::make_shared<ScriptedService>(
        [&](int) {
            release.wait();
            return true;
        },
        threadPolicy());
    pcService->start();
    EXPECT_EQ(pcService->waitForState(R), R);
    pcService->stop();
    // stop returns without waiting for the iteration, so the state stays STOPPING until the latch
    // opens.
    EXPECT_EQ(pcService->getState(), P);
    release.count_down();
    EXPECT_EQ(pcService->waitForState(S), S);
    pcService->join();
    // The step answered true, which would normally bring another iteration; the stop request
    // outweighs it.
    EXPECT_EQ(pcService->mRuns, 1);
    EXPECT_TRUE(pcService->isIdle());
    QEL_Thread::joinAllThreads();
}

TEST(ThreadService, RunsOnItsOwnThreadAndCanBeStartedAgainAfterJoin)
{
    // Even numbers go on and odd ones end the loop. Round 1 uses n = 0 and 1, round 2 uses n = 2
    // and 3. mRuns is not reset by a new start, so it reads 2 and then 4.
    auto pcService = std::make_shared<ScriptedService>([](int n) { return n % 2 == 0; }, threadPolicy());
    for (int round = 1; round <= 2; ++round) {
        pcService->start();
        EXPECT_EQ(pcService->waitForState(S), S);
        pcService->join();
        EXPECT_EQ(pcService->mRuns, 2 * round);
    }
    QEL_Thread::joinAllThreads();
    EXPECT_EQ(QEL_Thread::getRunningCount(), 0);
}

TEST(ThreadService, PolicyRunsOneServiceAtATime)
{
    // Keeps the first service busy until the refusal of the second has been checked.
    std::latch release(1);
    auto pcPolicy = threadPolicy();
    auto pcBusy = std::make_shared<ScriptedService>(
        [&](int) {
            release.wait();
            return false;
        },
        pcPolicy);
    auto pcSecond = std::make_shared<ScriptedService>([](int) { return false; }, pcPolicy);
    pcBusy->start();
    EXPECT_THROW(pcSecond->start(), QEL_IllegalStateException);
    // The refused start must leave the second service stopped, so that it can be started later.
    EXPECT_EQ(pcSecond->getState(), S);
    EXPECT_EQ(pcSecond->mRuns, 0);
    release.count_down();
    pcBusy->waitForState(S);
    // The join comes before the next start so that the shared policy has finished with the first
    // service.
    pcBusy->join();
    pcSecond->start();
    pcSecond->waitForState(S);
    pcSecond->join();
    EXPECT_EQ(pcSecond->mRuns, 1);
    QEL_Thread::joinAllThreads();
}

}  // namespace
