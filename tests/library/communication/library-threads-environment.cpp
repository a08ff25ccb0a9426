// A communicator's service thread ends with its loop; join waits for that,
// but the thread itself is joined with the others. The program joins every
// library thread before it exits, as the programs do, so none is left behind.

#include <gtest/gtest.h>

#include "library/thread/qel-thread.h"

namespace {

class LibraryThreadsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { QEL_Thread::joinAllThreads(); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new LibraryThreadsEnvironment());

}  // namespace
