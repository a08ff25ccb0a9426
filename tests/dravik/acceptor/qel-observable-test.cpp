// Observables: when observers are called, the changed mark, failing
// observers, ownership of the observers, and use from several threads.

#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dravik/acceptor/qel-observable.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "tests/dravik/acceptor/acceptor-test-support.h"

namespace {

using acceptortest::raisedId;

// Checks QEL_Observable through observers that count their calls and then, depending on Behaviour,
// return, throw or set the mark again. The counters belong to the test body and the observers only
// point to them, so they can still be read after the observable has deleted its observers. The
// table-driven test plays a string of mark, clear and notify steps and compares calls, reported
// failures and the final mark. The separate tests cover ownership, calls made from inside update,
// assignment and concurrent use. In each of them an observer is handed over through a
// QEL_OnlyPointer, which is empty afterwards.
enum class Behaviour { Count, RaiseSystem, RaiseOther, MarkAgain };

class RecordingObserver : public QEL_Observer {
public:
    // Both pointers are borrowed: the integers must outlive the observer, since the destructor
    // still writes through pDeleted.
    RecordingObserver(Behaviour behaviour, int* pCalls, int* pDeleted)
        : mBehaviour(behaviour),
          mpCalls(pCalls),
          mpDeleted(pDeleted)
    {}
    ~RecordingObserver() override { ++*mpDeleted; }

    void update(QEL_Observable& observable) override
    {
        // Counted before the switch, so a call that ends in an exception is counted like one that
        // returns.
        ++*mpCalls;
        switch (mBehaviour) {
        case Behaviour::Count:
            break;
        case Behaviour::RaiseSystem:
            throw QEL_IllegalParameterException("x", "y", __FILE__, __LINE__);
        // Not a QEL_Exception, yet onObserverException accepts nothing else. The table expects
        // this failure to arrive there as VQM9204E, while the QEL exception above keeps its own
        // VQM9206E.
        case Behaviour::RaiseOther:
            throw std::runtime_error("not of the family");
        case Behaviour::MarkAgain:
            // Runs inside notifyObservers on the same thread, so setChanged has to work while a
            // notification is in progress.
            observable.setChanged();
            break;
        }
    }

private:
    Behaviour mBehaviour;
    int* mpCalls;
    int* mpDeleted;
};

// Keeps the identifier of every failure it is handed.
class RecordingObservable : public QEL_Observable {
public:
    void onObserverException(const QEL_Exception& exception) override
    {
        // An identifier such as VQM9206E is eight characters long and starts the message text. The
        // rest, with its parameters, is cut off so that the rows can compare identifiers alone.
        mFailures.push_back(cattest::text(exception.getMsgString()).substr(0, 8));
    }
    std::vector<std::string> mFailures;
};

// One row of the table: the observers in the order they are added, the steps to play and the state
// expected afterwards. There is a single call count for all observers, so a row can only describe
// rounds in which each of them is called equally often.
struct NotifyCase {
    const char* name;
    std::vector<Behaviour> observers;
    // M setChanged, C clearChanged, N notifyObservers, in this order.
    const char* steps;
    int callsEach;                      // how often every observer was called
    std::vector<std::string> failures;  // what onObserverException received, in order
    bool changedAtEnd;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the row.
void PrintTo(const NotifyCase& notify, std::ostream* out)
{
    *out << notify.name;
}

class ObservableNotifyTest : public ::testing::TestWithParam<NotifyCase> {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_P(ObservableNotifyTest, CallsAndFailures)
{
    const NotifyCase& notify = GetParam();
    // Sized once and never grown, because each observer keeps the address of its element and a
    // reallocation would leave those pointers dangling.
    std::vector<int> calls(notify.observers.size(), 0);
    int deleted = 0;
    {
        // The inner block ends the observable's life before the last check, so deletions can be
        // compared on both sides of its destructor: none before, one for each observer after.
        RecordingObservable observable;
        for (size_t i = 0; i < notify.observers.size(); ++i) {
            QEL_OnlyPointer<QEL_Observer> pObserver(new RecordingObserver(notify.observers[i], &calls[i], &deleted));
            // Takes the holder by reference and empties it. From here on the observable alone owns
            // the observer.
            observable.addObserver(pObserver);
            EXPECT_EQ(pObserver.get(), nullptr) << "the observable took it over";
        }
        // Plays the steps from left to right. With "MNN" the first N finds the mark, clears it and
        // calls the observers, and the second N finds no mark and calls nobody, which leaves one
        // call each.
        for (const char* pStep = notify.steps; *pStep != '\0'; ++pStep) {
            switch (*pStep) {
            case 'M':
                observable.setChanged();
                break;
            case 'C':
                observable.clearChanged();
                break;
            case 'N':
                EXPECT_EQ(raisedId([&] { observable.notifyObservers(); }), "") << "failures stay inside";
                break;
            }
        }
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i], notify.callsEach) << "observer " << i;
        }
        // Compares order as well as content: the failures must arrive in the order in which the
        // observers were added.
        EXPECT_EQ(observable.mFailures, notify.failures);
        EXPECT_EQ(observable.hasChanged(), notify.changedAtEnd);
        // Neither a notification nor an exception thrown by an observer may delete it.
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, static_cast<int>(notify.observers.size())) << "the observable deletes its observers";
}

using B = Behaviour;

// The row with MarkAgain and "MNN" shows the cycle: the first N clears the mark and the observer
// sets it again, the second N therefore calls it once more, and the mark is set again at the end.
// That gives two calls and changedAtEnd true. Row names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObservableNotifyTest,
    ::testing::Values(
        NotifyCase{"NotMarkedCallsNobody", {B::Count, B::Count}, "N", 0, {}, false},
        NotifyCase{"OneMarkNotifiesOnce", {B::Count, B::Count}, "MNN", 1, {}, false},
        NotifyCase{"EachMarkNotifiesOnce", {B::Count}, "MNMN", 2, {}, false},
        NotifyCase{"ClearedMarkCallsNobody", {B::Count}, "MCN", 0, {}, false},
        NotifyCase{"MarkStaysUntilNotified", {B::Count}, "MM", 0, {}, true},
        NotifyCase{"FailingObserversDoNotStopTheOthers",
                   {B::Count, B::RaiseSystem, B::Count, B::RaiseOther, B::Count},
                   "MN",
                   1,
                   {"VQM9206E", "VQM9204E"},
                   false},
        NotifyCase{
            "EveryFailureIsReportedOncePerNotification", {B::RaiseSystem}, "MNMN", 2, {"VQM9206E", "VQM9206E"}, false},
        // The mark is cleared before the observers run, so a new mark made
        // while they run is there for the next notification.
        NotifyCase{"ObserverThatMarksAgainLeavesTheMark", {B::MarkAgain, B::Count}, "MN", 1, {}, true},
        NotifyCase{"MarkMadeDuringANotificationNotifiesAgain", {B::MarkAgain}, "MNN", 2, {}, true},
        NotifyCase{"NoObservers", {}, "MN", 0, {}, false}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

class ObservableTest : public ::testing::Test {
protected:
    void SetUp() override { cattest::openCatalogue(); }
};

TEST_F(ObservableTest, DefaultReactionToAFailureIsNone)
{
    int calls = 0;
    int deleted = 0;
    // Declared after the counters, so it is destroyed before them and the observer's destructor
    // can still increment deleted. The plain base class is used here to reach its own
    // onObserverException, which lets the failure pass without a trace.
    QEL_Observable observable;
    QEL_OnlyPointer<QEL_Observer> pFailing(new RecordingObserver(B::RaiseOther, &calls, &deleted));
    observable.addObserver(pFailing);
    observable.setChanged();
    EXPECT_EQ(raisedId([&] { observable.notifyObservers(); }), "");
    EXPECT_EQ(calls, 1);
}

TEST_F(ObservableTest, DeletedObserverIsNoLongerCalledAndBelongsToTheCallerAgain)
{
    int calls[2] = {0, 0};
    int deleted = 0;
    // The raw pointer is kept because the holder is emptied by addObserver, and both
    // deleteObserver and the final delete need the address.
    RecordingObserver* pKept = new RecordingObserver(B::Count, &calls[0], &deleted);
    {
        QEL_Observable observable;
        QEL_OnlyPointer<QEL_Observer> pFirst(pKept);
        QEL_OnlyPointer<QEL_Observer> pSecond(new RecordingObserver(B::Count, &calls[1], &deleted));
        observable.addObserver(pFirst);
        observable.addObserver(pSecond);
        // Takes the observer out of the list without destroying it. If it deleted the object as
        // well, the count after the block would be 2 and the delete below would free it twice.
        observable.deleteObserver(pKept);
        observable.setChanged();
        observable.notifyObservers();
        EXPECT_EQ(calls[0], 0);
        EXPECT_EQ(calls[1], 1);
    }
    EXPECT_EQ(deleted, 1) << "only the observer still in the list";
    delete pKept;
    EXPECT_EQ(deleted, 2);
}

// An observer that adds another while it runs: the lock is recursive, and the
// new observer is called in the same round because it stands behind it.
TEST_F(ObservableTest, ObserverMayUseTheObservableWhileItRuns)
{
    int added = 0;
    int deleted = 0;
    // Starts as true, so the false expected below can only come from update having run and read a
    // cleared mark.
    bool sawMark = true;
    // Does not count its own deletion, so the single deletion expected at the end is that of the
    // observer it adds.
    struct Adder : QEL_Observer {
        int* pAdded;
        int* pDeleted;
        bool* pSawMark;
        void update(QEL_Observable& observable) override
        {
            *pSawMark = observable.hasChanged();
            // Every run of update adds one more observer. The test notifies once, so exactly one
            // is created.
            QEL_OnlyPointer<QEL_Observer> pNew(new RecordingObserver(B::Count, pAdded, pDeleted));
            observable.addObserver(pNew);
            observable.deleteObserver(nullptr);  // finds nothing, removes nothing
        }
    };
    {
        QEL_Observable observable;
        Adder* pAdder = new Adder();
        pAdder->pAdded = &added;
        pAdder->pDeleted = &deleted;
        pAdder->pSawMark = &sawMark;
        QEL_OnlyPointer<QEL_Observer> pObserver(pAdder);
        observable.addObserver(pObserver);
        observable.setChanged();
        observable.notifyObservers();
    }
    EXPECT_FALSE(sawMark) << "cleared before the observers run";
    EXPECT_EQ(added, 1);
    EXPECT_EQ(deleted, 1);
}

TEST_F(ObservableTest, EmptyHolderAddsNothingAndAssignmentOnlyToItself)
{
    QEL_Observable first;
    QEL_Observable second;
    QEL_OnlyPointer<QEL_Observer> pNone;
    // An empty holder must not leave a null entry in the list, because the notification below
    // would then call update through it.
    first.addObserver(pNone);
    first.setChanged();
    EXPECT_EQ(raisedId([&] { first.notifyObservers(); }), "");
    EXPECT_EQ(raisedId([&] { first = first; }), "");
    // Assigning a different observable raises an exception, whereas the self-assignment above
    // passes quietly.
    EXPECT_EQ(raisedId([&] { first = second; }), "VQM9201E");
}

// Threads that mark, clear, notify and add at once; the observable's mutex
// keeps the flag and the list consistent (checked under ThreadSanitizer).
TEST_F(ObservableTest, ThreadsMarkNotifyAndAddAtOnce)
{
    constexpr int kRounds = 200;
    int calls[3] = {0, 0, 0};
    int deleted = 0;
    {
        QEL_Observable observable;
        // Holds the three worker threads until all have arrived, so that their loops overlap. The
        // main thread takes no part and only joins.
        std::barrier start(3);
        std::thread marker([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                observable.setChanged();
                (void)observable.hasChanged();
            }
        });
        std::thread notifier([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                // Whether this call reaches an observer depends on the timing of the marker
                // thread, and clearChanged may drop a mark that nobody has seen. The number of
                // calls from these loops is therefore not fixed.
                observable.notifyObservers();
                observable.clearChanged();
            }
        });
        std::thread adder([&] {
            start.arrive_and_wait();
            // Iterates by reference, so &count is the address of the array element and stays valid
            // after the loop.
            for (int& count : calls) {
                QEL_OnlyPointer<QEL_Observer> pObserver(new RecordingObserver(B::Count, &count, &deleted));
                observable.addObserver(pObserver);
            }
        });
        // All three joins come before the counters are read. They are plain integers, and the
        // joins order the threads' writes before the reads below.
        marker.join();
        notifier.join();
        adder.join();
        // Observer counters were changed only under the observable's mutex.
        observable.setChanged();
        // With the mark set and all three observers in the list, this round calls each at least
        // once, even if the threads never did. Hence the check for one or more calls.
        observable.notifyObservers();
        for (int count : calls) {
            EXPECT_GE(count, 1);
        }
    }
    EXPECT_EQ(deleted, 3);
}

}  // namespace
