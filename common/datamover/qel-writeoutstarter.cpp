/*
 * Passes descriptors from the threads that restore files to one worker thread, which starts each
 * write-out and closes the descriptor. The queue, the busy count and the ending flag share one
 * lock; one condition wakes the worker, the other wakes whoever waits for it to fall idle. The
 * worker drops the lock while it works on a descriptor, so new ones can be queued meanwhile.
 */
#include "common/datamover/qel-writeoutstarter.h"

#include <utility>

#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-datafileio.h"

namespace io = korvane::platform;

QEL_WriteOutStarter::QEL_WriteOutStarter(Start start, size_t bound) : mStart(std::move(start)), mBound(bound) {}

QEL_WriteOutStarter::~QEL_WriteOutStarter()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEnding = true;
    }
    mWork.notify_one();
    if (mThread.joinable()) {
        mThread.join();
    }
}

QEL_WriteOutStarter& QEL_WriteOutStarter::instance()
{
    static QEL_WriteOutStarter* const starter = new QEL_WriteOutStarter(io::startWriteOut);
    return *starter;
}

bool QEL_WriteOutStarter::hand(int fd)
{
    std::unique_lock<std::mutex> guard(mLock);
    if (mEnding || mWaiting.size() >= mBound) {
        return false;
    }
    int error = 0;
    const int own = io::duplicateDataFile(fd, error);
    if (own < 0) {
        QEL_TRACE(FILEIO_MIN, "write-out not handed over, errno " << error);
        return false;
    }
    if (!mThread.joinable()) {
        mThread = std::thread([this] { run(); });
    }
    mWaiting.push_back(own);
    guard.unlock();
    mWork.notify_one();
    return true;
}

void QEL_WriteOutStarter::drain()
{
    std::unique_lock<std::mutex> guard(mLock);
    mIdle.wait(guard, [this] { return mWaiting.empty() && mBusy == 0; });
}

void QEL_WriteOutStarter::run()
{
    std::unique_lock<std::mutex> guard(mLock);
    for (;;) {
        mWork.wait(guard, [this] { return mEnding || !mWaiting.empty(); });
        // The ending flag alone does not stop the thread: with three descriptors waiting, the loop
        // takes all three and returns when it finds the queue empty.
        if (mWaiting.empty()) {
            return;
        }
        const int fd = mWaiting.front();
        mWaiting.pop_front();
        // Counted before the lock is dropped; otherwise drain could see an empty queue and return
        // while this descriptor is still open.
        ++mBusy;
        guard.unlock();
        const int error = mStart(fd);
        if (error != 0) {
            // Only a hint: the bytes are written all the same.
            QEL_TRACE(FILEIO_MIN, "write-out not started, errno " << error);
        }
        io::closeDataFile(fd);
        guard.lock();
        --mBusy;
        if (mWaiting.empty() && mBusy == 0) {
            mIdle.notify_all();
        }
    }
}
