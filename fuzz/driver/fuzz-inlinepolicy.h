#pragma once

// For the targets that drive a service (a communicator's loop, a task's
// dispatcher): the service runs on the thread that starts it, to its end,
// before start returns. No thread is made for an input, and the order of
// what the service does is the same on every run of the same input, so the
// coverage an input gives is its own.

#include "library/thread/qel-service.h"

namespace fuzzsupport {

// Threading: used by the fuzzing thread alone.
class InlinePolicy : public QEL_Service::Policy {
public:
    void start(QEL_Service* pService) override { pService->runThread(); }
    bool isIdle() override { return true; }
    void join() override {}
};

}  // namespace fuzzsupport
