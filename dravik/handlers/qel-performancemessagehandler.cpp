/*
 * Takes a periodic performance report, averages its load figures and passes each flagged sample to
 * the planner's monitor. Server, session and management class are not in the sample; they come
 * from the planner's file cache, looked up by file name and copy number. Samples in state 2 or 3
 * also store their times and sizes in the cache and add to the byte totals, and for a backup or
 * restore they can yield a summary line.
 */
#include "dravik/handlers/qel-performancemessagehandler.h"

#include <cmath>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"

QEL_PerformanceMessageHandler::QEL_PerformanceMessageHandler(const QEL_CountedPointer<Para>& pcPlanner)
    : mpcPlanner(pcPlanner)
{}

QEL_PerformanceMessageHandler::~QEL_PerformanceMessageHandler() = default;

QEL_WString QEL_PerformanceMessageHandler::summaryLine(const QEL_PerformanceMessage::Head& sample, int32_t session,
                                                       const QEL_WString& server, const QEL_WString& mgmtClass)
{
    char size[64];
    std::snprintf(size, sizeof(size), "%.0f", sample.mBytesProcessed);
    QEL_CString factor("NA");
    // The factor is processed by compressed bytes, so 2000 over 1000 gives 2. The test for more
    // than 0 prevents a division by zero; without a usable value the text stays "NA".
    if (sample.mState == 3 && sample.mBytesCompressed > 0) {
        factor = QEL_System::formatDecimal3(sample.mBytesProcessed / sample.mBytesCompressed);
    }
    QEL_CString rate("NA");
    // Both times are widened to signed 64 bits first, so an end before the start gives a negative
    // difference rather than a wrapped one.
    const int64_t seconds = static_cast<int64_t>(sample.mEndTime) - static_cast<int64_t>(sample.mStartTime);
    if (seconds != 0) {
        // Bytes become GiB per hour: 1073741824 bytes are 1 GiB, and in 10 seconds that makes 1 /
        // 10 * 3600 = 360.
        rate = QEL_System::formatDecimal3(sample.mBytesProcessed * std::ldexp(1.0, -30) / static_cast<double>(seconds) *
                                          3600.0);
    }
    const QEL_CString start = QEL_System::formatTime(sample.mStartTime, "%H:%M:%S", 16);
    const QEL_CString end = QEL_System::formatTime(sample.mEndTime, "%H:%M:%S", 16);
    return QEL_MsgString(1155, "VQM1155X", start.data(), end.data(), sample.mName.toAscii().data(), session, size,
                         factor.data(), rate.data(), server.toAscii().data(), mgmtClass.toAscii().data());
}

QEL_OnlyPointer<QEL_Serializable> QEL_PerformanceMessageHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_PerformanceMessageHandler::handleMessage");
    const QEL_PerformanceMessage& report = QEL_castTo<QEL_PerformanceMessage>(*message, __FILE__, __LINE__);
    Para& planner = *mpcPlanner;
    uint64_t readerLoad = 0;
    uint64_t compressionLoad = 0;
    uint64_t running = 0;
    for (int32_t i = 0; i < report.getSamples().size(); ++i) {
        const QEL_PerformanceMessage::Head& sample = report.getSamples().get(i);
        // Only samples in state 0 count for the averages, whether or not they are flagged for
        // reporting.
        if (sample.mState == 0) {
            readerLoad += sample.mReaderLoad;
            compressionLoad += sample.mCompressionLoad;
            ++running;
        }
    }
    // Integer division drops the fraction: loads of 10 and 15 give 25 / 2 = 12. Without a sample
    // in state 0 the average is 0.
    const uint64_t a1 = running == 0 ? 0 : readerLoad / running;
    const uint64_t a2 = running == 0 ? 0 : compressionLoad / running;
    uint64_t storageLoad = 0;
    uint32_t copy = 0;
    const int32_t tails = report.getCounters().size();
    for (int32_t i = 0; i < tails; ++i) {
        storageLoad += report.getCounters().get(i).mStorageLoad;
    }
    const uint64_t a3 = tails == 0 ? 0 : storageLoad / static_cast<uint64_t>(tails);
    if (tails > 0) {
        // The last counter's copy number applies to every sample of the report; without counters
        // it stays 0.
        copy = report.getCounters().get(tails - 1).mCopyNumber;
    }
    for (int32_t i = 0; i < report.getSamples().size(); ++i) {
        const QEL_PerformanceMessage::Head& sample = report.getSamples().get(i);
        if (!sample.mReportFlag) {
            continue;
        }
        const auto& cache = planner.fileinfoCacheIterator();
        // One name can have several entries, one per copy for instance. The range is used again
        // further down, so the calls in between must not invalidate its iterators.
        const auto range = cache.equal_range(sample.mName);
        int32_t session = 0;
        QEL_WString server;
        QEL_WString mgmtClass;
        for (auto it = range.first; it != range.second; ++it) {
            // The first entry with the report's copy number wins. If none matches, session 0 and
            // empty texts are reported.
            if (it->second->copy == static_cast<int32_t>(copy)) {
                session = it->second->session;
                server = it->second->server;
                mgmtClass = it->second->mgmtClass;
                break;
            }
        }
        QEL_TRACE(DRAVIK_MIN, "session " << session);
        planner.send_perf_agent(session, sample, static_cast<int32_t>(copy), a1, a2, a3);
        // Samples in other states end here, having only been sent to the monitor.
        if (sample.mState != 2 && sample.mState != 3) {
            continue;
        }
        QEL_TRACE(DRAVIK_MIN, "setting start/end-time for file '" << sample.mName.toAscii().data() << "'");
        // All entries of the name are updated, whatever their copy number, unlike in the search
        // above.
        for (auto it = range.first; it != range.second; ++it) {
            it->second->startTime = sample.mStartTime;
            it->second->endTime = sample.mEndTime;
            it->second->compressedSize = sample.mBytesCompressed;
            it->second->size = static_cast<int64_t>(sample.mBytesProcessed);
        }
        // Once per sample, not per entry: a file listed twice is still moved once.
        planner.addBytesSent(sample.mBytesProcessed);
        // State 2 adds to the bytes sent but not to the bytes finished; state 3 adds to both.
        if (sample.mState == 3) {
            planner.addBytesFinished(sample.mBytesProcessed);
        }
        QEL_TRACE(DRAVIK_MAX, "getBytesTransferd()=" << planner.getBytesTransferd());
        const int32_t function = planner.get_bi_function();
        // The line goes only to a monitor (and the trace): each costs the
        // catalogue text, two local times and the numbers' formatting.
        if ((function == QEL_Para::BACKUP || function == QEL_Para::RESTORE) &&
            (planner.isPerfMonOn() || traceEnabled(DRAVIK_MIN))) {
            const QEL_WString line = summaryLine(sample, session, server, mgmtClass);
            QEL_TRACE(DRAVIK_MIN, "Msg : '" << line.toAscii().data() << "'");
            planner.send_perf_info(session, line);
        }
    }
    return QEL_OnlyPointer<QEL_Serializable>();
}
