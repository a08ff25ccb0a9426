// A test program ends as the programs do: every library thread is joined
// before the process exits, also those of tests that only stopped their
// services (a pool's reaper, a communicator's loop), so no ended thread is
// left unjoined at exit for the thread checker to report.

#include <gtest/gtest.h>

#include "library/thread/qel-thread.h"

namespace {

class LibraryThreadsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { QEL_Thread::joinAllThreads(); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new LibraryThreadsEnvironment());

}  // namespace
