/*
 * Turns the events of one association into monitor records. onOpen enters the object in mFiles,
 * and progress and completion look it up there by name, so an object must be opened before its
 * records can be written. onProgress calls onComplete itself for a sample that has ended. Records
 * leave through sendPacket, which drops the connection at the first failure and turns later calls
 * into no-ops.
 */
#include "dravik/processadmin/qel-perfmonactivitylistener.h"

#include <cmath>

#include "dravik/planner/qel-para.h"
#include "dravik/planner/qel-perfmonconnection.h"
#include "dravik/planner/qel-perfrecord.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

// The controller must not be null, as its stopwatch is read here.
QEL_PerfmonActivityListener::QEL_PerfmonActivityListener(const std::shared_ptr<QEL_LumoServiceControler>& pcControler,
                                                         QEL_PerfMonConnection& connection)
    : mpcControler(pcControler),
      mpConnection(&connection),
      mStopwatch(pcControler->getStopwatch())
{
    QEL_TRACE(DRAVIK_MIN, "QEL_PerfmonActivityListener created");
}

QEL_PerfmonActivityListener::~QEL_PerfmonActivityListener() = default;

// Ticks are milliseconds and the division drops the fraction. Example with a wrap: created at
// 4294960000, now 4000; adding 4294967296 gives a difference of 11296, so 11 seconds.
int64_t QEL_PerfmonActivityListener::elapsedSeconds() const
{
    const uint64_t created = mStopwatch.getCreated();
    uint64_t now = mStopwatch.getTicks();
    if (now < created) {
        // The 32-bit tick counter wrapped since the creation.
        now += uint64_t(1) << 32;
    }
    return int64_t((now - created) / 1000);
}

double QEL_PerfmonActivityListener::secondsSinceStart(double time) const
{
    return time - double(toEpochMilliseconds(mStopwatch.getCreated())) / 1000.0;
}

// Takes no lock itself, so the caller must hold the controller's. With the connection gone, build
// is not run; work that must happen regardless belongs outside it.
void QEL_PerfmonActivityListener::sendPacket(const char* pSending, const std::function<std::string()>& build)
{
    if (mpConnection == nullptr) {
        return;
    }
    // A result of 0 means the record was dealt with and the connection stays in use.
    if (mpConnection->send(pSending, build, uint64_t(QEL_Para::getPerfMessageInterval())) == 0) {
        return;
    }
    // The connection has logged VQM1223W and is off for the planner and for
    // every listener of the service; the controller only drops its flag.
    mpConnection = nullptr;
    mpcControler->disablePerformanceMonitor();
}

// The caller must hold the controller's lock. Opening a known name again keeps its id and appends
// the server, and onComplete later writes one line for each entry in that list.
int32_t QEL_PerfmonActivityListener::registerFile(const QEL_WString& objectName, const QEL_ServerInfo& server)
{
    QEL_TRACE(DRAVIK_MIN,
              "registerFile(" << objectName.toAscii().data() << ", " << server.getServerName().toAscii().data() << ")");
    auto found = mFiles.find(objectName);
    if (found == mFiles.end()) {
        FileInformation information;
        information.id = mpcControler->getFileId(objectName) + 1;
        QEL_TRACE(DRAVIK_MIN, "adding new FileInformation object. id = " << information.id);
        found = mFiles.emplace(objectName, std::move(information)).first;
    }
    found->second.servers.push_back(server);
    return found->second.id;
}

void QEL_PerfmonActivityListener::onOpen(const QEL_ServerInfo& server, const QEL_WString& objectName)
{
    QEL_MutexLock lock(&mpcControler->getLock());
    QEL_TRACE(DRAVIK_MIN, "onOpen");
    const int32_t id = registerFile(objectName, server);
    // Sent before the agentinfo record, which refers to the object by this id.
    sendPacket("sending fileinfo info.", [&] { return QEL_PerfRecord::fileinfo(objectName, id); });
    const int32_t session = int32_t(server.getServerValue()) + 1;
    const int64_t seconds = elapsedSeconds();
    sendPacket("sending agentinfo (start) info.",
               [&] { return QEL_PerfRecord::agentinfoStart(session, seconds, server.getServerName(), {id}); });
}

// Works in two passes, because the load averages must be complete before the first record is
// written. A message with 2 known samples and 3 counters gives 6 file records.
void QEL_PerfmonActivityListener::onProgress(const QEL_PerformanceMessage& message)
{
    QEL_MutexLock lock(&mpcControler->getLock());
    const QEL_List<QEL_PerformanceMessage::Head>& samples = message.getSamples();
    const QEL_List<QEL_PerformanceMessage::Tail>& counters = message.getCounters();
    uint64_t firstLoad = 0;
    uint64_t secondLoad = 0;
    uint64_t reading = 0;
    for (int32_t i = 0; i < samples.size(); ++i) {
        const QEL_PerformanceMessage::Head& sample = samples.get(i);
        // Only samples in state 0 enter the averages, whether or not this listener knows their
        // object. Reader loads of 40 and 61 in state 0 and 90 in state 2 give 101 / 2 = 50 in
        // whole numbers.
        if (sample.mState == 0) {
            firstLoad += sample.mReaderLoad;
            secondLoad += sample.mCompressionLoad;
            ++reading;
        }
    }
    // Without a sample in state 0 the loads stay 0 and the division by zero is avoided.
    if (reading > 0) {
        firstLoad /= reading;
        secondLoad /= reading;
    }
    for (int32_t i = 0; i < samples.size(); ++i) {
        const QEL_PerformanceMessage::Head& sample = samples.get(i);
        const auto found = mFiles.find(sample.mName);
        if (found == mFiles.end()) {
            continue;
        }
        const int32_t id = found->second.id;
        const double seconds = secondsSinceStart(sample.mTime);
        // States 2 and 3 both end the object, but only 3 is passed to onComplete as a success.
        const bool ended = sample.mState == 2 || sample.mState == 3;
        for (int32_t c = 0; c < counters.size(); ++c) {
            const QEL_PerformanceMessage::Tail& counter = counters.get(c);
            const int32_t session = int32_t(counter.mServerValue) + 1;
            sendPacket("sending file info.", [&] {
                std::string records =
                    QEL_PerfRecord::file(session, seconds, id, sample.mBytesProcessed, sample.mBytesCompressed,
                                         firstLoad, counter.mStorageLoad, secondLoad);
                if (ended) {
                    // Written with its progress record, so nothing comes between.
                    QEL_TRACE(DRAVIK_MIN, "sending final file packet");
                    records += QEL_PerfRecord::fileEnd(session, seconds, id);
                }
                return records;
            });
        }
        // Runs after the counter loop, so the end records precede the completion's records. It
        // also runs when the message has no counters. onComplete takes the controller's lock a
        // second time, which works because that lock is recursive.
        if (ended) {
            onComplete(sample.mState == 3, sample.mName, sample.mStartTime, sample.mEndTime, sample.mBytesProcessed,
                       sample.mBytesCompressed);
        }
    }
}

void QEL_PerfmonActivityListener::onComplete(bool success, const QEL_WString& objectName, int64_t startTime,
                                             int64_t endTime, double bytes, double compressed)
{
    QEL_MutexLock lock(&mpcControler->getLock());
    QEL_TRACE(DRAVIK_MIN, "onComplete(success = " << success << ", fileName=" << objectName.toAscii().data() << ")");
    // A failure reaches the controller through the request's end instead.
    if (!success) {
        return;
    }
    const auto found = mFiles.find(objectName);
    if (found == mFiles.end()) {
        return;
    }
    const FileInformation& information = found->second;
    const int64_t duration = endTime - startTime;
    // Bytes times 2^-30 gives GiB, and dividing by seconds and multiplying by 3600 gives GiB per
    // hour: 10 GiB in 120 seconds is 300. A duration under one second has no usable rate and shows
    // NA.
    const QEL_CString rate = duration < 1
                                 ? QEL_CString("NA")
                                 : QEL_System::formatDecimal3(bytes * std::ldexp(1.0, -30) / double(duration) * 3600.0);
    // Original size over compressed size, so 10 GiB stored as 4 GiB gives 2.5; a compressed size
    // of 0 shows NA instead of dividing by it.
    const QEL_CString factor = compressed > 0 ? QEL_System::formatDecimal3(bytes / compressed) : QEL_CString("NA");
    const std::string size = QEL_PerfRecord::whole(bytes);
    const QEL_CString start = QEL_System::formatTime(startTime, "%H:%M:%S", 16);
    const QEL_CString end = QEL_System::formatTime(endTime, "%H:%M:%S", 16);
    // Counted once per object, outside the session loop: 100 bytes served by two sessions add 1
    // file but 200 bytes.
    const int32_t files = mpcControler->addFilesProcessed(1);
    // One line and one "dyn" per session that served the object: its bytes
    // count once per session in the controller's totals.
    for (const QEL_ServerInfo& server : information.servers) {
        const QEL_MsgString line(QEL_MsgString::English, 1155, "VQM1155X", start.data(), end.data(),
                                 objectName.toAscii().data(), int32_t(server.getServerValue()) + 1, size.c_str(),
                                 factor.data(), rate.data(), server.getServerName().toAscii().data(),
                                 server.getServerLabel().toAscii().data());
        sendInfo(line.getText(), &information);
        // The totals are raised outside the record's builder, so they keep growing after the
        // connection has been dropped.
        const double total = mpcControler->addBytesProcessed(bytes);
        mpcControler->addBytesCompressed(compressed);
        sendPacket("sending dyn info.", [&] { return QEL_PerfRecord::dyn(files, total, -1, {information.id}); });
    }
}

// Text that belongs to no object, hence the null file.
void QEL_PerfmonActivityListener::onInfo(const QEL_WString& text)
{
    sendInfo(text, nullptr);
}

void QEL_PerfmonActivityListener::sendInfo(const QEL_WString& text, const FileInformation* pFile)
{
    // Taken here for onInfo, which holds no lock; a call from onComplete nests it.
    QEL_MutexLock lock(&mpcControler->getLock());
    QEL_TRACE(DRAVIK_MAX, "sendInfo");
    // The id -1 stands for no object; registered ids are the controller's number plus 1.
    const int32_t id = pFile != nullptr ? pFile->id : -1;
    sendPacket("sending info2 info.", [&] {
        return QEL_PerfRecord::info(id, QEL_System::formatTime(QEL_Time().getTime(), "%H:%M:%S", 16), text);
    });
}
