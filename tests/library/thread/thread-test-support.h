/*
 * Gives the thread tests a way to run a function as a library thread's service and an object whose
 * destruction can be counted from outside.
 */
#ifndef KORVANE_TESTS_LIBRARY_THREAD_THREAD_TEST_SUPPORT_H
#define KORVANE_TESTS_LIBRARY_THREAD_THREAD_TEST_SUPPORT_H

#include <atomic>
#include <functional>
#include <memory>

#include "library/thread/qel-thread.h"

namespace threadtest {

// A library thread's work given as a function.
class FunctionService : public QEL_Thread::Service {
public:
    explicit FunctionService(std::function<void()> work) : mWork(std::move(work)) {}
    void runThread() override { mWork(); }

private:
    // Owned by the service, but whatever it captured by reference must outlive the run.
    std::function<void()> mWork;
};

inline std::shared_ptr<FunctionService> service(std::function<void()> work)
{
    return std::make_shared<FunctionService>(std::move(work));
}

// A shared object that counts its destruction.
class Tracked : public std::enable_shared_from_this<Tracked> {
public:
    explicit Tracked(std::atomic<int>* pDeleted) : mpDeleted(pDeleted) {}
    ~Tracked() { ++*mpDeleted; }

private:
    // Atomic because the last owner may let go on another thread.
    std::atomic<int>* mpDeleted;
};

}  // namespace threadtest

#endif
