#pragma once

// Stand-ins for the ends of a session's lines: a head task that counts its
// releases, a tail task that records the stubs it is asked to write, a sink
// that records block headers, and event handlers that write what they hear
// into one shared log. Every record is guarded, since lines end on the
// threads that drive them.

#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/pipeline/qel-tailtask.h"
#include "library/base/qel-illegalstateexception.h"
#include "recording-task.h"

namespace pipetest {

// The parts one after another; appended, since the operator+ forms draw a
// false warning from g++ 12 in Release builds.
inline std::string cat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts) {
        text.append(part);
    }
    return text;
}

inline std::string fileOf(const QEL_DataKey& key)
{
    return std::string(key.getFileName().toAscii().data());
}

// A head (or middle) task that counts its releases.
class CountingTask : public RecordingTask {
public:
    explicit CountingTask(Mode mode) : RecordingTask(mode) {}
    int32_t releases()
    {
        std::lock_guard<std::mutex> lock(mCountMutex);
        return mReleases;
    }
    bool failStart = false;
    // 1: the release fails with a library exception, 2: with anything else.
    int32_t failRelease = 0;

protected:
    void doStart() override
    {
        if (failStart) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "session-test", 1, "start fails"));
        }
    }
    void doReleaseResource() override
    {
        {
            std::lock_guard<std::mutex> lock(mCountMutex);
            ++mReleases;
        }
        if (failRelease == 1) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "session-test", 3, "release fails"));
        }
        if (failRelease == 2) {
            throw std::runtime_error("release fails");
        }
    }

private:
    std::mutex mCountMutex;
    int32_t mReleases = 0;
};

// Claims the compression task's class name, and gives out half of what it
// takes in.
class HalvingTask : public CountingTask {
public:
    explicit HalvingTask(Mode mode) : CountingTask(mode) {}
    QEL_WString getClassName() const override { return QEL_WString(u"QEL_CompressTask"); }
    bool isA(const QEL_WString& name) const override
    {
        return name == QEL_WString(u"QEL_CompressTask") || CountingTask::isA(name);
    }
    uint64_t getTotalOut() override { return getTotalIn() / 2; }
};

class StubTailTask : public QEL_TailTask {
public:
    explicit StubTailTask(Mode mode) : QEL_TailTask(mode, QEL_WString(u"pcStubTailTask"), 0x40, 0x80) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    void writeStubs(VornObjectInfo& record, const QEL_DataKey& dataKey) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStubs.push_back(cat({fileOf(dataKey), "#", std::to_string(record.info.iFileNum)}));
    }
    std::vector<std::string> stubs()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStubs;
    }
    int32_t releases()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReleases;
    }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> /*pMessage*/) override {}
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }
    void doReleaseResource() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mReleases;
    }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    std::mutex mMutex;
    std::vector<std::string> mStubs;
    int32_t mReleases = 0;
};

// What the handlers heard, in order, as "<handler> <event> <detail>".
class EventLog {
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    int32_t count(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        int32_t n = 0;
        for (const std::string& l : mLines) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

inline std::string joined(const QEL_SessionManager::KeyList& keys)
{
    std::string text;
    for (const QEL_DataKey& key : keys) {
        if (!text.empty()) {
            text.append(",");
        }
        text.append(fileOf(key));
    }
    return text;
}

class LoggingHandler : public QEL_SessionManager::EventHandler {
public:
    LoggingHandler(std::string name, EventLog& log) : mName(std::move(name)), mLog(log) {}
    bool failSuccess = false;

    void onSessionStart(QEL_SessionManager& /*manager*/) override { mLog.add(cat({mName, " sessionStart"})); }
    void onStart(QEL_SessionManager& /*manager*/, const QEL_DataKey& key) override
    {
        mLog.add(cat({mName, " start ", fileOf(key)}));
    }
    void onSuccess(QEL_SessionManager& /*manager*/, const QEL_DataKey& key) override
    {
        mLog.add(cat({mName, " success ", fileOf(key)}));
        if (failSuccess) {
            throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", "session-test", 2, "handler fails"));
        }
    }
    void onFailure(QEL_SessionManager& /*manager*/, const QEL_DataKey& key) override
    {
        mLog.add(cat({mName, " failure ", fileOf(key)}));
    }
    void onSessionDone(QEL_SessionManager& /*manager*/, const QEL_SessionManager::KeyList& succeeded,
                       const QEL_SessionManager::KeyList& pending) override
    {
        mLog.add(cat({mName, " done [", joined(succeeded), "] [", joined(pending), "]"}));
    }
    void onHandlerError(QEL_Exception& exception, QEL_SessionManager& /*manager*/) override
    {
        mLog.add(cat({mName, " error ", std::to_string(exception.getMessage().getNumber())}));
    }

private:
    std::string mName;
    EventLog& mLog;
};

// A sink that records each block's mux index, sequence and payload.
class HeaderSink : public RecordingTask {
public:
    explicit HeaderSink(Mode mode) : RecordingTask(mode) {}
    std::vector<std::string> headers()
    {
        std::lock_guard<std::mutex> lock(mHeaderMutex);
        return mHeaders;
    }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        {
            std::lock_guard<std::mutex> lock(mHeaderMutex);
            const dsStruct64_t sequence = pMessage->getSequence();
            std::string header = std::to_string(pMessage->getMuxIndex());
            header.append(":").append(std::to_string(sequence.lo)).append(":").append(payloadOf(*pMessage));
            mHeaders.push_back(header);
        }
        RecordingTask::doWrite(std::move(pMessage));
    }

private:
    std::mutex mHeaderMutex;
    std::vector<std::string> mHeaders;
};

}  // namespace pipetest
