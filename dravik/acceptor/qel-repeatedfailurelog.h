#pragma once

#include <cstdint>
#include <string>

// Decides how the server run reports a listener that keeps failing the same
// way (for example accept answering EMFILE while the process has no
// descriptor left): the first failure is reported at once, repeats of the
// same text are counted instead and bring a wait before the next listener
// (100 ms, doubling up to 1 s), and the count is reported once a minute
// while it goes on and once when it ends (another failure, a listener run
// that ends without one, or the end of the run). A new failure text starts
// over.
//
// Threading: used by the server run's thread only; times are the caller's
// milliseconds, so the decisions can be checked without waiting.
class QEL_RepeatedFailureLog {
public:
    static constexpr uint32_t FIRST_DELAY = 100;
    static constexpr uint32_t LONGEST_DELAY = 1000;
    static constexpr uint64_t SUMMARY_INTERVAL = 60000;

    struct Step {
        bool reportFailure = false;  // report this failure as it stands
        uint32_t summaryCount = 0;   // > 0: report that the failure summaryText repeated this often
        std::string summaryText;
        uint32_t delay = 0;  // wait this long before the next listener
    };

    Step failure(const std::string& text, uint64_t now);
    // The listener ended without a failure, or the run ends.
    Step settle();

private:
    std::string mText;         // the failure being repeated; empty for none
    uint32_t mUnreported = 0;  // repeats not yet reported
    uint64_t mLastReport = 0;
    uint32_t mDelay = FIRST_DELAY;
};
