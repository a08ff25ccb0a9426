#pragma once

// Lets a test wait until another thread has reached a point that writes a
// known trace line, without sleeping: the trace goes into a stream that
// signals when the line appears.

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>

#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"

namespace pipetest {

class TraceWatch {
public:
    // Traces under the flags while it lives.
    explicit TraceWatch(uint32_t flags) : mBuffer(*this), mStream(&mBuffer)
    {
        startTrace(&mStream, false);
        setTraceFlags(flags);
    }
    // A thread that passed the trace check just before may still write its
    // line; it lands in the null stream instead of this one.
    ~TraceWatch()
    {
        QEL_MutexLock lock(&traceLock);
        stopTrace();
        traceStream = &getNullTraceStream();
    }
    TraceWatch(const TraceWatch&) = delete;
    TraceWatch& operator=(const TraceWatch&) = delete;

    // Waits until a line holding the text has been written.
    void waitFor(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mText.find(text) != std::string::npos; });
    }

private:
    // Trace lines end with std::endl, whose flush lands here, with traceLock
    // held by the writer.
    class Buffer : public std::stringbuf {
    public:
        explicit Buffer(TraceWatch& watch) : mWatch(watch) {}

    protected:
        int sync() override
        {
            std::lock_guard<std::mutex> lock(mWatch.mMutex);
            mWatch.mText += str();
            str("");
            mWatch.mChanged.notify_all();
            return 0;
        }

    private:
        TraceWatch& mWatch;
    };

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mText;  // guarded by mMutex
    Buffer mBuffer;
    std::ostream mStream;
};

}  // namespace pipetest
