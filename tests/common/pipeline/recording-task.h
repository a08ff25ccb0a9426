#pragma once

// A task at the end of a test pipeline: it records what it is written, hands
// out prepared messages when read, and fails or holds on request. Its
// recorded state is read by the test thread while pipeline threads write it,
// so it guards itself with a mutex and lets the test wait for a count through
// a condition, never by time.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/pipeline/qel-datamessage.h"
#include "common/pipeline/qel-task.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"

namespace pipetest {

// Blocks the threads that arrive until it is opened.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

// A data message whose payload is the text.
inline QEL_OnlyPointer<QEL_DataMessage> makeMessage(const QEL_CountedPointer<QEL_DataBlockAllocator>& pcAllocator,
                                                    const std::string& payload, uint32_t payloadSize = 16)
{
    QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(payloadSize, pcAllocator));
    pMessage->append(payload.data(), static_cast<uint32_t>(payload.size()));
    return pMessage;
}

inline std::string payloadOf(const QEL_DataMessage& message)
{
    const QEL_DataBlock& block = message.getDataBlock();
    return std::string(block.getDataStart(), block.getDataEnd());
}

class RecordingTask : public QEL_Task {
public:
    explicit RecordingTask(Mode mode) : QEL_Task(mode, QEL_WString(u"pcRecordingTask"), 0x400, 0x800) {}

    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    QEL_WString getClassName() const override { return QEL_WString(u"RecordingTask"); }
    bool isA(const QEL_WString& name) const override
    {
        return name == QEL_WString(u"RecordingTask") || QEL_Task::isA(name);
    }

    // Behaviour, set before the task is used.
    int32_t failWriteAt = -1;  // index of the written message whose write fails
    int32_t failReadAt = -1;   // index of the read that fails
    bool failClose = false;
    Gate* pHold = nullptr;  // the write of index holdAt waits here
    int32_t holdAt = 0;
    std::function<void()> onClose;  // runs inside doCloseBackup
    std::function<void()> onRead;   // runs at the start of every read

    // Messages read hands out, then the end of the data.
    void prepareRead(QEL_OnlyPointer<QEL_DataMessage> pMessage)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mToRead.push_back(std::move(pMessage));
    }

    std::vector<std::string> written()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWritten;
    }
    int32_t closes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCloses;
    }
    int32_t aborts()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAborts;
    }
    int32_t writesEntered()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWritesEntered;
    }
    // The written count when closeBackup reached this task; -1 before.
    int32_t writtenAtClose()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWrittenAtClose;
    }
    // Waits until the count of writes entered reaches n.
    void waitForWritesEntered(int32_t n)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mWritesEntered >= n; });
    }
    void waitForAbort()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mAborts > 0; });
    }

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage) override
    {
        int32_t index;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            index = mWritesEntered++;
            mChanged.notify_all();
        }
        if (index == holdAt && pHold != nullptr) {
            pHold->pass();
        }
        if (index == failWriteAt) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", "recording-task", index, "write fails on purpose"));
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mWritten.push_back(payloadOf(*pMessage));
    }

    QEL_OnlyPointer<QEL_DataMessage> doRead() override
    {
        if (onRead) {
            onRead();
        }
        std::lock_guard<std::mutex> lock(mMutex);
        const int32_t index = mReads++;
        if (index == failReadAt) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", "recording-task", index, "read fails on purpose"));
        }
        if (mToRead.empty()) {
            return QEL_OnlyPointer<QEL_DataMessage>();
        }
        QEL_OnlyPointer<QEL_DataMessage> pMessage = std::move(mToRead.front());
        mToRead.pop_front();
        return pMessage;
    }

    void doCloseBackup() override
    {
        if (onClose) {
            onClose();
        }
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCloses;
        mWrittenAtClose = static_cast<int32_t>(mWritten.size());
        if (failClose) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", "recording-task", 0, "close fails on purpose"));
        }
    }

    void doAbort() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mAborts;
        mChanged.notify_all();
    }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mWritten;
    std::deque<QEL_OnlyPointer<QEL_DataMessage>> mToRead;
    int32_t mWritesEntered = 0;
    int32_t mReads = 0;
    int32_t mCloses = 0;
    int32_t mAborts = 0;
    int32_t mWrittenAtClose = -1;
};

}  // namespace pipetest
