// The environment lock over one recursive std::mutex.
#include "platform/korvane-environmentlock.h"

#include <mutex>

namespace korvane::platform {

namespace {

// Made on first use and never destroyed: static destructors of other files
// may still read the environment at exit.
std::recursive_mutex& environmentMutex()
{
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace

EnvironmentLock::EnvironmentLock()
{
    environmentMutex().lock();
}

EnvironmentLock::~EnvironmentLock()
{
    environmentMutex().unlock();
}

}  // namespace korvane::platform
