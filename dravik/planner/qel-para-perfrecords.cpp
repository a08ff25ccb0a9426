/*
 * Reports a run to a monitor over a socket as performance records. init_perf_mon_socket opens the
 * connection, send_perf_stat describes the run, other senders report sessions, files and progress,
 * and send_perf_fin sends the result and closes the connection. The senders hand mPerfMon.send a
 * callback that builds the record from the planner's current state. A monitor that can't be
 * reached costs a warning, not the run. The mutex of mPerfMon also guards mPerfClosed.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dravik/acceptor/dravikoptions.h"
#include "dravik/acceptor/qel-bufferedportal.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/base/qel-time.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

// ---- performance records -------------------------------------------------------------------------------

bool QEL_Para::isMonitorEnabled()
{
    // A negative port counts as enabled here; its range is checked when connecting.
    return !Monitor_Host.isEmpty() && Monitor_Port != 0;
}

int64_t QEL_Para::currentTime() const
{
    return QEL_Time().getTime();
}

// Returns 0 when connected and also when no monitor is configured, and 1 when one is configured
// but could not be reached.
int32_t QEL_Para::init_perf_mon_socket(int32_t sessions, int32_t multiplexing)
{
    QEL_TRACE(DRAVIK_MIN, "init_perf_mon_socket(sessions=" << sessions << ", mux=" << multiplexing << ")");
    QEL_TRACE(DRAVIK_MIN, "Monitor_Host.data()=" << Monitor_Host.data());
    QEL_TRACE(DRAVIK_MIN, "Monitor_Port=" << Monitor_Port);
    const int32_t enabled = isMonitorEnabled() ? 1 : 0;
    // An earlier connection is closed first, so it is gone even if the new one fails.
    mPerfMon.close();
    if (Monitor_Host.isEmpty() || Monitor_Port == 0) {
        QEL_TRACE(DRAVIK_MIN, "No valid tools host and port specified.");
        // A host without a port is taken for a mistake and gets a warning. No host at all is the
        // normal way to run without a monitor and is only traced.
        if (!Monitor_Host.isEmpty()) {
            QEL_DefaultLog::warning(QEL_MsgString(1224, "VQM1224W"));
        }
        return enabled;
    }
    QEL_CountedPointer<QEL_BufferedPortal> pcPortal;
    try {
        // Checked before the cast to 16 bits, which would turn 65537 into port 1. The exception is
        // caught below and ends in the same warning as a failed connection.
        if (Monitor_Port < 0 || Monitor_Port > 65535) {
            throw QEL_IllegalParameterException("Monitor_Port", std::to_string(Monitor_Port).c_str(), __FILE__,
                                                __LINE__);
        }
        QEL_ClientSocketFactory factory;
        QEL_CountedPointer<QEL_Portal> pcSocket =
            factory.mConnect(static_cast<uint16_t>(Monitor_Port), Monitor_Host, getPerfMessageInterval());
        if (pcSocket.get() != nullptr) {
            // Sessions or a factor not (yet) set count as one, so the buffer
            // always holds a record or two.
            const uint64_t bufferSize = uint64_t(std::max(1, sessions)) * uint64_t(std::max(1, multiplexing)) * 200;
            pcPortal = new QEL_BufferedPortal(pcSocket, bufferSize,
                                              std::make_unique<QEL_BufferedPortal::DestructionWithTimedFlush>(
                                                  uint64_t(getPerfMessageInterval()), QEL_MsgString(1223, "VQM1223W")));
        }
    } catch (const QEL_Exception& exception) {
        QEL_CString text;
        QEL_TRACE(DRAVIK_MIN, narrowText(exception.getMsgString(), text) << "\n ignored.");
    } catch (...) {
        QEL_TRACE(DRAVIK_MIN, "caught exception (...); ignored.");
    }
    // Every failure ends here with a null portal, whether the factory returned no socket or
    // something was thrown.
    if (pcPortal.get() == nullptr) {
        QEL_DefaultLog::warning(QEL_MsgString(1224, "VQM1224W"));
        return enabled;
    }
    mPerfMon.open(pcPortal);
    QEL_TRACE(DRAVIK_MIN, "Socket connected");
    return 0;
}

QEL_CountedPointer<QEL_Portal> QEL_Para::getPerfMonSocket()
{
    return QEL_CountedPointer<QEL_Portal>(mPerfMon.getPortal().get());
}

bool QEL_Para::isPerfClosed()
{
    QEL_MutexLock lock(&mPerfMon.getMutex());
    return mPerfClosed;
}

QEL_PerfRecord::Stat QEL_Para::statFields() const
{
    QEL_PerfRecord::Stat fields;
    const int32_t function = Parameter.bi_function;
    QEL_CString mode;
    // A real run with a function outside these four throws. A simulation doesn't: it leaves the
    // first part of the mode empty and sends just the suffix.
    if (!mFakeMode.isEnabled()) {
        if (function == BACKUP || function == ARCHIVE) {
            mode = "backup";
        } else if (function == RESTORE || function == RETRIEVE) {
            mode = "restore";
        } else {
            throw QEL_IllegalParameterException("unknown function", "backup/restore", __FILE__, __LINE__);
        }
    } else {
        mode = function == BACKUP ? "backup" : function == RESTORE ? "restore" : "";
        const bool zarn = mFakeMode.isZarnDoNothing();
        const bool disk = mFakeMode.isDiskDoNothing();
        QEL_TRACE(DRAVIK_MAX, "getFakeModus().isZarnDoNothing()=" << zarn);
        QEL_TRACE(DRAVIK_MAX, "getFakeModus().isDiskDoNothing()=" << disk);
        // A simulated backup that skips both sides is sent as "backup_DO_NOTHING", and one that
        // skips neither as "backup_PROD_SIMULATION".
        mode.append(zarn && disk ? "_DO_NOTHING"
                    : zarn       ? "_ZARN_DO_NOTHING"
                    : disk       ? "_DISK_DO_NOTHING"
                                 : "_PROD_SIMULATION");
        QEL_TRACE(DRAVIK_MAX, "mode.data()=" << mode.data());
    }
    fields.sid = Parameter.sid;
    fields.mode = mode;
    fields.application = Parameter.application;
    fields.pBackupKind = Parameter.bi_backup == FULL             ? "full"
                         : Parameter.bi_backup == PARTIAL        ? "partial"
                         : Parameter.bi_backup == ARCHIVE_BACKUP ? "archive"
                                                                 : "other";
    // Either of the two parameters is enough to make the run online.
    fields.pOnline = Parameter.type == QEL_WString(u"file_online") || Parameter.bi_type == QEL_WString(u"ONLINE")
                         ? "online"
                         : "other";
    fields.pRequest = Parameter.bi_request == REQUEST_NEW   ? "data"
                      : Parameter.bi_request == REQUEST_OLD ? "control"
                                                            : "other";
    fields.bid = Parameter.bid;
    fields.startTime = mStartTime;
    fields.compression = getCompression() != 0;
    fields.totalSize = mTotalSize;
    fields.sessions = getSessions();
    fields.multiplexing = getMultiplexingFactor();
    // -1 goes with the empty file list: for this database type no files are added below.
    fields.numFiles = Parameter.database_type == DB_SORMI ? -1 : mNumFiles;
    if (Parameter.database_type != DB_SORMI) {
        if (function == BACKUP) {
            for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
                fields.files.push_back({pEntry->name, static_cast<double>(pEntry->size)});
            }
        } else if (function == RESTORE) {
            for (const std::unique_ptr<Fileinfo>& pEntry : mRestoreList) {
                // Only entries still waiting are listed, so the record has to be built before the
                // restore moves them on to another state.
                if (pEntry->state == Fileinfo::TO_RESTORE) {
                    fields.files.push_back({pEntry->name, static_cast<double>(pEntry->size)});
                }
            }
        }
    }
    fields.profile = Parameter.profile;
    fields.simulation = mFakeMode.isEnabled();
    fields.diskValue = static_cast<uint32_t>(mFakeMode.getDiskThroughput());
    fields.serverValue = static_cast<uint32_t>(mFakeMode.getServerThroughput());
    fields.networkValue = static_cast<uint32_t>(mFakeMode.getNetworkThroughput());
    return fields;
}

int32_t QEL_Para::send_perf_stat()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_stat()");
    // The fields are gathered inside the callback, so an exception from statFields comes up while
    // send is running.
    return mPerfMon.send(
        "sending stat info", [this] { return QEL_PerfRecord::stat(statFields()); }, uint64_t(getPerfMessageInterval()),
        true);
}

// pEntries points to an array of count entries, of which only the index is read. A count of 0
// gives a record without indexes.
int32_t QEL_Para::send_perf_agentinfostart(int32_t session, const QEL_WString& name, const Fileinfo* pEntries,
                                           int32_t count)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agentinfostart()");
    return mPerfMon.send(
        "sending agentinfo (start) info.",
        [&] {
            std::vector<int32_t> indexes;
            for (int32_t i = 0; i < count; ++i) {
                indexes.push_back(pEntries[i].index);
            }
            // Time is sent as the distance from mStartTime, not as clock time.
            return QEL_PerfRecord::agentinfoStart(session, currentTime() - mStartTime, name, indexes);
        },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::send_perf_agentinfostop(int32_t session)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agentinfostop()");
    return mPerfMon.send(
        "sending agentinfo (stop) info.", [session] { return QEL_PerfRecord::agentinfoStop(session); },
        uint64_t(getPerfMessageInterval()));
}

// Finds the number under which the monitor knows a file, or -1 if it isn't listed or the function
// is neither backup nor restore.
int32_t QEL_Para::perfIndexOf(const QEL_WString& name, int32_t copy)
{
    if (Parameter.bi_function == BACKUP) {
        for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
            // Copies of a file share its name but have their own index, so both must match.
            if (pEntry->copy == copy && pEntry->name == name) {
                return pEntry->index;
            }
        }
    } else if (Parameter.bi_function == RESTORE) {
        const FileinfoCache& cache = fileinfoCacheIterator();
        // A restore looks up the name alone and ignores copy.
        const auto found = cache.find(name);
        if (found != cache.end()) {
            return found->second->index;
        }
    }
    return -1;
}

int32_t QEL_Para::send_perf_agent(int32_t session, const QEL_PerformanceMessage::Head& sample, int32_t copy,
                                  uint64_t first, uint64_t second, uint64_t third)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_agent()");
    return mPerfMon.send(
        "sending file info.",
        [&] {
            const int32_t index = perfIndexOf(sample.mName, copy);
            // Subtracted as floating point, so a fraction of a second in the sample's time is
            // kept.
            const double seconds = sample.mTime - static_cast<double>(mStartTime);
            // third goes in before second here, which differs from the order of this method's own
            // parameters.
            std::string records = QEL_PerfRecord::file(session, seconds, index, sample.mBytesProcessed,
                                                       sample.mBytesCompressed, first, third, second);
            // Either of these states makes this the last sample of the file, so its end record is
            // added to the same text.
            if (sample.mState == 2 || sample.mState == 3) {
                // Written with its sample, so no other record comes between.
                QEL_TRACE(DRAVIK_MIN, "sending final file packet");
                records += QEL_PerfRecord::fileEnd(session, seconds, index);
            }
            return records;
        },
        uint64_t(getPerfMessageInterval()));
}

// Scales the elapsed time by the bytes still to come over the bytes sent. With mTotalSize 1000,
// mBytesAtLastPerf 400, mBytesSent 500 and 10 seconds elapsed, this is 600 * 10 / 500 = 12
// seconds. -1 means that no estimate can be given.
int64_t QEL_Para::remainingSeconds(int64_t elapsed) const
{
    // Nothing sent yet would mean a division by zero.
    if (mBytesSent == 0) {
        return -1;
    }
    const double estimate = std::trunc((mTotalSize - mBytesAtLastPerf) * static_cast<double>(elapsed) / mBytesSent);
    // Estimates of 30 days or more are given up. Written as a negated "less than", the test also
    // catches a value that is not a number, which must not reach the cast below.
    if (!(estimate < 2592000.0)) {
        return -1;
    }
    return static_cast<int64_t>(estimate);
}

int32_t QEL_Para::send_perf_dyn()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_dyn()");
    return mPerfMon.send(
        "sending dyn info.",
        [this] {
            const int32_t function = Parameter.bi_function;
            // Only backup and restore have a list whose states can be counted here.
            if (function != BACKUP && function != RESTORE) {
                return QEL_PerfRecord::dynWithoutCounts();
            }
            const FileList& list = function == BACKUP ? mFileList : mRestoreList;
            const int32_t savedState = function == BACKUP ? Fileinfo::SAVED : Fileinfo::RESTORED;
            int32_t saved = 0;
            std::vector<int32_t> newlySaved;
            for (const std::unique_ptr<Fileinfo>& pEntry : list) {
                if (pEntry->state != savedState) {
                    continue;
                }
                ++saved;
                // saved counts all finished files each time, but an index is sent only once. With
                // 3 files reported before and 2 finished since, the record says 5 saved and lists
                // 2 indexes. The flag is set while the record is built, not after it was sent.
                if (!pEntry->reported) {
                    pEntry->reported = true;
                    newlySaved.push_back(pEntry->index);
                    QEL_TRACE(DRAVIK_MAX, "dyn: saved file id = " << pEntry->index);
                }
            }
            const int64_t remaining = remainingSeconds(currentTime() - mStartTime);
            QEL_TRACE(DRAVIK_MAX, "dyn: saved files = " << saved);
            QEL_TRACE(DRAVIK_MAX, "getBytesTransferd()=" << mBytesSent);
            QEL_TRACE(DRAVIK_MAX, "dyn: saved amount = " << mBytesSent);
            QEL_TRACE(DRAVIK_MAX, "dyn: remaining time = " << remaining);
            return QEL_PerfRecord::dyn(saved, mBytesSent, remaining, newlySaved);
        },
        uint64_t(getPerfMessageInterval()));
}

int32_t QEL_Para::send_perf_info(int32_t session, const QEL_WString& text)
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_info()");
    return mPerfMon.send(
        "sending info2 info.",
        [&] { return QEL_PerfRecord::info(session, QEL_System::formatTime(currentTime(), "%H:%M:%S", 1025), text); },
        uint64_t(getPerfMessageInterval()));
}

// Sends mRc as it stands, so the return code has to be worked out before this call.
int32_t QEL_Para::send_perf_fin()
{
    QEL_TRACE(DRAVIK_MIN, "send_perf_fin()");
    const int32_t result = mPerfMon.send(
        "sending fin info.", [this] { return QEL_PerfRecord::fin(currentTime() - mStartTime, mRc); },
        uint64_t(getPerfMessageInterval()));
    // Closed only after the last record was handed to send, whatever that returned.
    mPerfMon.close();
    QEL_MutexLock lock(&mPerfMon.getMutex());
    // Set under the mutex that isPerfClosed takes, so other threads see the change properly. The
    // mutex is taken only after close has returned.
    mPerfClosed = true;
    return result;
}
