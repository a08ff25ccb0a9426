/*
 * Compares each failure with the last one: a repeat is counted, while a new text first settles the
 * old count.
 */
#include "dravik/acceptor/qel-repeatedfailurelog.h"

QEL_RepeatedFailureLog::Step QEL_RepeatedFailureLog::failure(const std::string& text, uint64_t now)
{
    Step step;
    // An empty text never counts as a repeat, since empty means none.
    if (!mText.empty() && text == mText) {
        ++mUnreported;
        if (now - mLastReport >= SUMMARY_INTERVAL) {
            step.summaryCount = mUnreported;
            step.summaryText = mText;
            mUnreported = 0;
            mLastReport = now;
        }
        step.delay = mDelay;
        // Successive repeats wait 100, 200, 400, 800 and then 1000 ms, as 1600 is capped.
        mDelay = mDelay * 2 > LONGEST_DELAY ? LONGEST_DELAY : mDelay * 2;
        return step;
    }
    step = settle();
    step.reportFailure = true;
    mText = text;
    mLastReport = now;
    return step;
}

QEL_RepeatedFailureLog::Step QEL_RepeatedFailureLog::settle()
{
    Step step;
    if (mUnreported > 0) {
        step.summaryCount = mUnreported;
        step.summaryText = mText;
    }
    mText.clear();
    mUnreported = 0;
    mDelay = FIRST_DELAY;
    return step;
}
