/*
 * Delivers SIGINT and SIGTERM as the return value of a waiting thread, without handlers.
 * blockStopSignals has to run before other threads start: they inherit its mask, and a thread with
 * these signals unblocked could take one with its default action, ending the process. SIGUSR1
 * paired with gWakeRequested ends the wait from inside.
 */
#include "platform/korvane-signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

// Set before the wake-up is sent, so a SIGUSR1 from outside the process
// does not end the waiter.
std::atomic<bool> gWakeRequested{false};

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

static_assert(SIGNAL_INTERRUPT == SIGINT && SIGNAL_TERMINATE == SIGTERM, "signal numbers of this system");

int blockStopSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Writing to a closed pipe or socket then fails with EPIPE instead of ending the process.
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return errno;
    }
    const sigset_t set = stopSignals();
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int32_t waitForStopSignal()
{
    const sigset_t set = stopSignals();
    for (;;) {
        int signal = 0;
        const int error = ::sigwait(&set, &signal);
        if (error == EINTR) {
            continue;
        }
        if (error != 0) {
            return -1;
        }
        if (signal == SIGUSR1) {
            // Clears the request as it is read, so it cannot end a later wait too.
            if (gWakeRequested.exchange(false)) {
                return 0;
            }
            continue;
        }
        return signal;
    }
}

void wakeStopSignalWaiter()
{
    gWakeRequested.store(true);
    ::kill(::getpid(), SIGUSR1);
}

}  // namespace korvane::platform
