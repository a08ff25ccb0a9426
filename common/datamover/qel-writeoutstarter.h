#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Starts the write-out of restored files on a thread of its own. Starting
// it makes the file system allocate the file's blocks and queue its pages
// (about 0.1 ms a MiB here), work that otherwise lies on the restore's road
// between the end of one file and the request for the next. The starter
// takes a descriptor of its own, so the restore closes its file at once and
// reports that close's outcome as before; the start stays a hint: nothing
// waits for the device and nothing becomes durable that was not before.
//
// Threading: hand and drain from any thread; the starter's thread only
// starts and closes what it was handed.
class QEL_WriteOutStarter {
public:
    // The write-out's start for one descriptor: 0 or the errno.
    using Start = std::function<int(int fd)>;
    // Descriptors waiting beyond this many are left to their callers: a
    // device far behind is not given more to queue, and no restore waits.
    static constexpr size_t QUEUE_BOUND = 32;

    explicit QEL_WriteOutStarter(Start start, size_t bound = QUEUE_BOUND);
    // Starts what is waiting, then ends the thread.
    ~QEL_WriteOutStarter();
    QEL_WriteOutStarter(const QEL_WriteOutStarter&) = delete;
    QEL_WriteOutStarter& operator=(const QEL_WriteOutStarter&) = delete;

    // The process's starter, with the platform's start. Never destroyed: a
    // restore may still close a file while the process ends.
    static QEL_WriteOutStarter& instance();

    // Takes over the start for fd's file; false where it cannot (the queue is
    // full, no descriptor is left): the caller starts it itself.
    bool hand(int fd);
    // Returns when everything handed over has been started and its own
    // descriptor closed.
    void drain();

private:
    void run();

    const Start mStart;
    const size_t mBound;
    std::mutex mLock;
    std::condition_variable mWork;
    std::condition_variable mIdle;
    std::deque<int> mWaiting;
    size_t mBusy = 0;
    bool mEnding = false;
    // Started with the first hand-over: a process that restores nothing
    // has no such thread.
    std::thread mThread;
};
