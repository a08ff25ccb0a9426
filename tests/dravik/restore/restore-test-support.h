#pragma once
#include <array>
#include <cxxabi.h>
#include <cstdint>
#include <string>
#include <vector>
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-serverinfo.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "library/base/catalogue-test-support.h"
#include "library/base/qel-exception.h"

namespace restoretest {

inline const QEL_WString kBid(u"ABCDEFGHIJKLMNOP");

inline QEL_ServerInfo server(const char* pName, const char* pClass = "MC1")
{
    QEL_ServerInfo info;
    info.setServerNumber(0);
    info.setServerName(QEL_WString(pName));
    info.setNodeName(QEL_WString("NODE"));
    info.setServerLabel(QEL_WString(pClass));
    return info;
}

// A stored object: copy 0 is a key without a copy part.
inline QEL_MuxKey key(const QEL_ServerInfo& on, int32_t copy, int32_t sequence, const char* pDescription = "obj",
                      std::array<uint32_t, 5> order = {}, uint8_t mediaClass = QEL_RestoreInfo::kDiskMedia,
                      const QEL_WString& bid = kBid)
{
    // The key's sequence number is the server number in its text; server
    // infos that differ only there are one server.
    QEL_ServerInfo numbered = on;
    numbered.setServerNumber(static_cast<uint32_t>(sequence));
    QEL_MuxKey muxKey(bid, QEL_CString(pDescription), numbered, copy > 0, copy > 0 ? copy - 1 : 0, sequence);
    muxKey.setRestoreInfo(new QEL_RestoreInfo(0, mediaClass, order));
    return muxKey;
}

// The message number of what the call raised, or 0.
// What a call raised, for a failing test's message.
template <class F>
std::string explain(F&& call)
{
    cattest::openCatalogue();
    try {
        call();
    } catch (const QEL_Exception& e) {
        return cattest::text(e.getMessage());
    } catch (...) {
        return std::string("raised ") + abi::__cxa_current_exception_type()->name();
    }
    return "";
}

template <class F>
int32_t raised(F&& call)
{
    cattest::openCatalogue();
    try {
        call();
    } catch (const QEL_Exception& e) {
        return e.getMsgString().getNumber();
    }
    return 0;
}

// One record of a restore list, as the planner's file records offer it.
struct Record {
    QEL_WString name;
    QEL_WString bid;
    QEL_WString target;
    QEL_WString getfilename() const { return name; }
    QEL_WString getBackupId() const { return bid; }
    QEL_WString getTargetPath() const { return target; }
};

// Records every verdict; answers false from the call given in failFrom on.
class RecordingOperations : public QEL_RestoreSupervisor::OperationsHandler {
public:
    explicit RecordingOperations(std::vector<std::string>* pLog, int32_t falseFrom = -1)
        : mpLog(pLog),
          mFalseFrom(falseFrom)
    {}
    bool handleObjectRestored(const QEL_DataKey& dataKey, QEL_RestoreSupervisor&) override
    {
        return record("restored " + name(dataKey));
    }
    bool handleObjectFailed(const QEL_DataKey& dataKey, QEL_RestoreSupervisor&, int32_t reason) override
    {
        return record("failed " + name(dataKey) + " " + std::to_string(reason));
    }
    void handleObjectRetried(const QEL_DataKey& dataKey, int32_t retryCount, QEL_RestoreSupervisor&) override
    {
        record("retried " + name(dataKey) + " " + std::to_string(retryCount));
    }
    void handleDataSourceAbandoned(QEL_DataSource* pSource, QEL_RestoreSupervisor&) override
    {
        record("abandoned copy " + std::to_string(pSource->getCopyNumber()));
    }

private:
    static std::string name(const QEL_DataKey& key) { return key.getFileName().toAscii().data(); }
    bool record(const std::string& line)
    {
        mpLog->push_back(line);
        return mFalseFrom < 0 || static_cast<int32_t>(mpLog->size()) < mFalseFrom;
    }
    std::vector<std::string>* mpLog;
    int32_t mFalseFrom;
};

// Answers the verdicts given, one per call, and records each call.
class ScriptedRetry : public QEL_RestoreSupervisor::RetryHandler {
public:
    ScriptedRetry(std::vector<std::string>* pLog, std::vector<int32_t> verdicts)
        : mpLog(pLog),
          mVerdicts(std::move(verdicts))
    {}
    bool isRetryAllowed() override { return true; }
    int32_t checkRetry(QEL_DataSource* pSource, int32_t status, QEL_RestoreSupervisor&) override
    {
        mpLog->push_back("check copy " + std::to_string(pSource->getCopyNumber()) + " status " +
                         std::to_string(status));
        pSource->incrementRetryCount();
        const int32_t verdict = mNext < mVerdicts.size() ? mVerdicts[mNext] : 2;
        ++mNext;
        return verdict;
    }

private:
    std::vector<std::string>* mpLog;
    std::vector<int32_t> mVerdicts;
    size_t mNext = 0;
};

}  // namespace restoretest
