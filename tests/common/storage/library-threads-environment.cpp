// The session pool's reaper is a library thread; a test that only stops the
// pool leaves it ended but unjoined. The program joins every library thread
// before it exits, as the programs do, so none is left behind at exit.

#include <gtest/gtest.h>

#include "library/thread/qel-thread.h"

namespace {

class LibraryThreadsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { QEL_Thread::joinAllThreads(); }
};

const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new LibraryThreadsEnvironment());

}  // namespace
