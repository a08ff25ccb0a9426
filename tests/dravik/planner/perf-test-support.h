#pragma once

// A portal that keeps what the performance records write, and the buffered
// portal a planner's connection is made of.

#include <memory>
#include <regex>
#include <string>

#include "dravik/acceptor/qel-bufferedportal.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-portal.h"
#include "library/thread/qel-mutexlock.h"

namespace plannertest {

// Keeps every byte written; fails every write once told to.
class RecordingPortal : public QEL_Portal {
public:
    void write(const void* pBuffer, size_t size, int32_t /*timeout*/) override
    {
        QEL_MutexLock lock(&mMutex);
        ++writes;
        if (fail) {
            throw QEL_IllegalParameterException("peer", "gone", __FILE__, __LINE__);
        }
        mBytes.append(static_cast<const char*>(pBuffer), size);
    }
    void read(void* /*pBuffer*/, size_t /*size*/, int32_t /*timeout*/) override {}
    void stop(int32_t /*how*/) override {}
    std::string bytes()
    {
        QEL_MutexLock lock(&mMutex);
        return mBytes;
    }
    void setFail(bool failing)
    {
        QEL_MutexLock lock(&mMutex);
        fail = failing;
    }
    int32_t writes = 0;

private:
    QEL_Mutex mMutex;
    std::string mBytes;
    bool fail = false;
};

inline QEL_CountedPointer<QEL_BufferedPortal> bufferedOver(QEL_Portal* pPortal, uint64_t size = 4096)
{
    return QEL_CountedPointer<QEL_BufferedPortal>(new QEL_BufferedPortal(
        QEL_CountedPointer<QEL_Portal>(pPortal), size,
        std::make_unique<QEL_BufferedPortal::DestructionWithTimedFlush>(5000, QEL_MsgString(1223, "VQM1223W"))));
}

// The local time of "info" records is the machine's: masked.
inline std::string maskTimes(const std::string& text)
{
    return std::regex_replace(text, std::regex("\n[0-9]{2}:[0-9]{2}:[0-9]{2}\n"), "\nHH:MM:SS\n");
}

}  // namespace plannertest
