/*
 * Reports a run's errors, parameters and results to the client and turns inquired stored objects
 * into restore requests. On the restore path addInquiredLocations records the stored copies,
 * addInquiredData hands the inquiry to the supervisor, a builder marks the entries and counts its
 * request, and handleRestore takes the answer, gives sessions back and lowers the count. That
 * pending count decides whether a shortage of sessions is final or may pass once an answer
 * arrives. The supervisor must be set before a builder runs, or VQM9211E is raised. After the
 * stop, answers just lower the count.
 */
#include "dravik/planner/para.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "common/messages/numbered/errorpmessage.h"
#include "common/messages/numbered/logmessage.h"
#include "common/messages/numbered/stopmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-parameterecho.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "platform/korvane-files.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"

Para::Client::~Client() = default;

Para::Para(const std::shared_ptr<Client>& pcClient, const QEL_WString& profilePath)
    : QEL_Para(profilePath),
      mpcClient(pcClient)
{
    Parameter.profile = profilePath;
    // The client is asked for its user id right here, so the pointer passed in must not be null.
    setReadAccess(QEL_ReadAccess::forUser(mpcClient->getPeerUid()));
}

Para::~Para() = default;

void Para::error(const QEL_WString& text, int32_t rc, bool stop)
{
    // Set before the early return, so a library run still gets its return code although nothing is
    // posted for it.
    mRc = rc;
    if (Parameter.database_type == DB_SORMI) {
        return;
    }
    ErrorPMessage message;
    message.setErrorString(text);
    message.setErrorNumber(rc);
    mpcClient->postMessage(message);
    send_perf_info(-1, text);
    mEndTime = QEL_Time().getTime();
    if (stop) {
        send_stop_msg(2);
    }
}

void Para::error(const QEL_CString& text, int32_t rc, bool stop)
{
    error(QEL_WString(text), rc, stop);
}

void Para::send_stop_msg(int32_t /*rc*/)
{
    // Runs on repeated calls as well, ahead of the test below, so sessions counted since the first
    // stop are cleared too.
    for (const std::unique_ptr<Brevikserver>& pServer : servers) {
        pServer->setSessionUseCount(0);
    }
    if (mStopSent) {
        return;
    }
    mStopSent = true;
    StopMessage message;
    mpcClient->postMessage(message);
    // The stop counts as one pending message of its own. hasPendingRestoreMessages therefore stays
    // true until handleRestore is called once more and takes its short path for a stopped run.
    ++mPendingRestoreMessages;
}

// A function other than backup or restore leaves the list null and gives a message without files.
// Restore entries keep the index they already have; backup entries are renumbered on each call.
QEL_OnlyPointer<QEL_FileInformationMessage> Para::buildFileInformation()
{
    FileList* pList = nullptr;
    if (Parameter.bi_function == BACKUP) {
        FileList& list = getBackupFileList();
        // With 1.3 buckets per entry plus one, the map holds the whole list without rehashing at
        // the default load factor.
        std::unordered_map<QEL_WString, int32_t, NameHash> numbers(static_cast<size_t>(list.size() * 1.3) + 1);
        int32_t next = 0;
        for (const std::unique_ptr<Fileinfo>& pEntry : list) {
            // emplace leaves a known name's number alone, and the counter moves on just for a new
            // name: the names A, B, A get the indexes 1, 2, 1.
            const auto [it, added] = numbers.emplace(pEntry->name, next + 1);
            if (added) {
                ++next;
            }
            pEntry->index = it->second;
        }
        pList = &list;
    } else if (Parameter.bi_function == RESTORE) {
        pList = &getRestoreList();
    }
    const size_t files = pList != nullptr ? pList->size() : 0;
    // The list size is clamped before it is narrowed to 32 bits, so a huge list cannot turn into a
    // negative count.
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage(new QEL_FileInformationMessage(
        static_cast<int32_t>(std::min<size_t>(files, std::numeric_limits<int32_t>::max()))));
    if (pList != nullptr) {
        for (const std::unique_ptr<Fileinfo>& pEntry : *pList) {
            if (pEntry->state != Fileinfo::OTHER_COPY) {
                pMessage->addFile(pEntry->name, static_cast<uint64_t>(pEntry->index), pEntry->size, pEntry->sizeGiven,
                                  static_cast<int64_t>(pEntry->compressedSize), pEntry->fileType);
            }
        }
    }
    return pMessage;
}

void Para::sendFileInformation(Client& target)
{
    QEL_OnlyPointer<QEL_FileInformationMessage> pMessage = buildFileInformation();
    target.postSerializable(pMessage.get());
}

void Para::sendErrorRecord(const QEL_WString& fileName)
{
    if (Parameter.database_type == DB_SORMI) {
        return;
    }
    LogMessage message;
    message.setMessageNumber(1204);
    message.setMessageText(fileName);
    mpcClient->postMessage(message);
}

// Just the number and the finished text travel to the client; the default log gets the message
// object itself.
void Para::deliver(const QEL_MsgString& message, bool toClient)
{
    if (!toClient) {
        QEL_DefaultLog::log(message);
        return;
    }
    LogMessage record;
    record.setMessageNumber(message.getNumber());
    record.setMessageText(message.getText());
    mpcClient->postMessage(record);
}

void Para::send_parameters()
{
    for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::parameters(*this)) {
        deliver(line.message, line.toClient);
    }
}

void Para::writeFileReport()
{
    for (const QEL_ParameterEcho::Line& line : QEL_ParameterEcho::fileReport(*this)) {
        deliver(line.message, line.toClient);
    }
}

void Para::writeEndOfLog()
{
    writeFileReport();
    // Taken after the file report, so the rates below cover the time up to this point. It also
    // replaces an end time that error() recorded earlier.
    mEndTime = currentTime();
    const int32_t function = Parameter.bi_function;
    if (function == BACKUP || function == RESTORE) {
        const double seconds = static_cast<double>(mEndTime - mStartTime);
        // A run with no measurable duration reports 0 instead of dividing by zero. 2^30 bytes in
        // 100 seconds give 36 GB/h and 10.24 MB/sec.
        const double gigabytesPerHour = seconds > 0 ? mBytesSent / 1073741824.0 / seconds * 3600.0 : 0;
        const double megabytesPerSecond = seconds > 0 ? mBytesSent / 1048576.0 / seconds : 0;
        const QEL_CString perHour = QEL_System::formatDecimal3(gigabytesPerHour);
        const QEL_CString perSecond = QEL_System::formatDecimal3(megabytesPerSecond);
        deliver(QEL_MsgString(1215, "VQM1215I", perHour.data(), perSecond.data()), true);
        QEL_WString rate(u"Average transmission rate was ");
        rate.append(QEL_WString(perHour)).append(u" GB/h (").append(QEL_WString(perSecond)).append(u" MB/sec).\n");
        send_perf_info(-1, rate);
    }
    if (function == BACKUP) {
        double sizes = 0;
        double compressed = 0;
        for (const std::unique_ptr<Fileinfo>& pEntry : getBackupFileList()) {
            // Files in other states would distort the factor, as their data was not completely
            // transferred.
            if (pEntry->state == Fileinfo::SAVED || pEntry->state == Fileinfo::RESTORED) {
                sizes += static_cast<double>(pEntry->size);
                compressed += pEntry->compressedSize;
            }
        }
        // Original size over compressed size: 300 MB stored as 100 MB give 3. Without any
        // compressed bytes the factor is 1, meaning no compression.
        const double factor = compressed > 0 ? sizes / compressed : 1.0;
        const QEL_CString text = QEL_System::formatDecimal3(factor);
        QEL_TRACE(DRAVIK_MIN, "averagecompressfactor=" << text.data());
        QEL_WString info(u"Average compression factor was ");
        info.append(QEL_WString(text)).append(u".\n");
        send_perf_info(-1, info);
        deliver(QEL_MsgString(1227, "VQM1227I", text.data()), true);
    }
}

// ---- restore requests and their answers ---------------------------------------

void Para::setRestoreSupervisor(const QEL_CountedPointer<QEL_RestoreSupervisor>& pcSupervisor)
{
    mpcSupervisor = pcSupervisor;
}

// The caller passes its own __LINE__, so the error names the place that needed the supervisor and
// not this helper.
QEL_RestoreSupervisor& Para::supervisor(int32_t line)
{
    if (mpcSupervisor.get() == nullptr) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, "no restore supervisor"));
    }
    return *mpcSupervisor;
}

bool Para::finishRestore()
{
    if (mpcSupervisor.get() == nullptr) {
        return false;
    }
    mpcSupervisor->shutdown();
    return mpcSupervisor->wasSuccessful();
}

// Makes one record per stored location, not per file: a file found in three places gives three
// records with the same name and size, told apart by what their key texts say.
void Para::addInquiredLocations(const QEL_InquiredMessage& inquired)
{
    // One walk over the answer, taking each entry where it stands: a copy
    // of its key list, two look-ups by key and a copy of the locations
    // cost three times the allocations of the record itself.
    inquired.forEachLocation([this](const QEL_DataKey& key, const QEL_InquiredMessage::Data& data) {
        QEL_UnsafeCollectionIterator<QEL_MuxKey> locations(data.mMuxKeys, true);
        while (locations.next()) {
            const QEL_MuxKey& location = locations.current();
            auto pRecord = std::make_unique<Fileinfo>(key.getFileName().toAscii());
            // The key text names the backup: without its id the restore list
            // finds no stored copy of the requested backup.
            pRecord->setMuxKey(location.getFullBackupDescription());
            pRecord->backupId = location.getBid();
            pRecord->size = static_cast<int64_t>(data.mFileSize);
            if (location.hasRestoreInfo()) {
                // The record owns its restore information, so it takes a clone and does not depend
                // on the lifetime of the answer.
                pRecord->restoreInfo.reset(location.peekRestoreInfo().clone());
            }
            addInquireinfo(pRecord);
        }
    });
}

bool Para::addInquiredData(const QEL_InquiredMessage& inquired)
{
    // Sessions are freed and the restore list is built before the supervisor sees the inquiry. The
    // requests that follow look up their entries by name and need that list in place.
    freeBrevikserver();
    genrestorelist();
    return supervisor(__LINE__).addInquiredData(inquired);
}

// Looks at the file name of the key and ignores its backup id. For copies 1, 2 and 3 with copy 2
// requested, entry 2 becomes RESTORING and entries 1 and 3 become OTHER_COPY, which keeps
// getNextFileRestoreMessage from picking them again. The states of the other copies are changed
// even when the result is null.
Fileinfo* Para::setFileinfoRestoring(const QEL_DataKey& key, int32_t copy)
{
    Fileinfo* pFound = nullptr;
    const auto [first, last] = fileinfoCacheIterator().equal_range(key.getFileName());
    for (auto it = first; it != last; ++it) {
        if (it->second->copy == copy) {
            it->second->state = Fileinfo::RESTORING;
            pFound = it->second;
        } else {
            it->second->state = Fileinfo::OTHER_COPY;
        }
    }
    return pFound;
}

void Para::markRestoring(const QEL_DataKey& key, const QEL_MuxKey& muxKey, int32_t sessionIndex, int32_t muxKeys)
{
    Fileinfo* pEntry = setFileinfoRestoring(key, muxKey.getCopyNumber());
    if (pEntry == nullptr) {
        const QEL_CString name = key.getFileName().toAscii();
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), name.data()));
    }
    // Stored one higher than the supervisor's index, as in the performance records; handleRestore
    // adds the same 1 when it reports the session's stop.
    pEntry->session = sessionIndex + 1;
    QEL_TRACE(DRAVIK_MIN, "restoring " << pEntry->name.toAscii().data() << " in session " << sessionIndex + 1
                                       << " with " << muxKeys << " stored objects");
    // The start record names the one entry; the request's count of stored
    // objects is in the trace above, as the record holds entries only.
    send_perf_agentinfostart(sessionIndex + 1, muxKey.getServerName(), pEntry, 1);
}

void Para::markRequest(const QEL_RestoreMessage& message)
{
    const int32_t muxKeys = message.getMuxKeys().size();
    for (int32_t d = 0; d < message.getDataKeys().size(); ++d) {
        // Pairs every data key with every stored object of the request: two files and three
        // objects make six calls. A later call for the same name overrides the states set by an
        // earlier one.
        for (int32_t m = 0; m < muxKeys; ++m) {
            markRestoring(message.getDataKey(d), message.getMuxKey(m), message.getSessionIndex(), muxKeys);
        }
    }
}

QEL_OnlyPointer<QEL_RestoreMessage> Para::getRestoreMessage(int32_t sessionIndex)
{
    QEL_RestoreSupervisor& restore = supervisor(__LINE__);
    QEL_OnlyPointer<QEL_RestoreMessage> pMessage = restore.getRestoreMessageForSession(sessionIndex);
    if (pMessage.get() == nullptr) {
        return pMessage;
    }
    // The supervisor picks the server along with the request, so the session can be asked for just
    // after the message exists. The index comes from the message, not from the argument.
    requestSessionForServer(restore.getServerInfo(pMessage->getSessionIndex()));
    markRequest(*pMessage);
    // Counted after the marking: if an entry is missing, the exception leaves before the count
    // rises, and nobody waits for an answer to a request that was not sent.
    ++mPendingRestoreMessages;
    return pMessage;
}

QEL_OnlyPointer<QEL_RestoreMessage> Para::getRestoreMessageForServer(const QEL_ServerInfo& server)
{
    QEL_RestoreSupervisor& restore = supervisor(__LINE__);
    // Here the server is known beforehand, so the session is taken first. A refusal ends the call
    // before the supervisor has handed out any file.
    if (!requestSessionForServer(server)) {
        return {};
    }
    QEL_OnlyPointer<QEL_RestoreMessage> pMessage = restore.getRestoreMessageForServer(server);
    if (pMessage.get() == nullptr) {
        // Without a request no answer will come, and it is handleRestore that otherwise gives
        // sessions back, so this one has to be returned here.
        releaseSessionForServer(server);
        return pMessage;
    }
    markRequest(*pMessage);
    ++mPendingRestoreMessages;
    return pMessage;
}

QEL_OnlyPointer<QEL_RestoreMessage> Para::getNextFileRestoreMessage()
{
    QEL_RestoreSupervisor& restore = supervisor(__LINE__);
    const QEL_WString any(u"*");
    FileList& list = getRestoreList();
    // The start position is kept between calls and is set to the front of the list when it is not
    // valid. It must not outlive a change that invalidates the list's iterators.
    if (!mRestoreStartValid) {
        mRestoreStart = list.begin();
        mRestoreStartValid = true;
    }
    // Restored and failed entries stay behind the start: each answer's walk
    // begins at the first entry still waiting.
    while (mRestoreStart != list.end() && (*mRestoreStart)->state != Fileinfo::TO_RESTORE) {
        ++mRestoreStart;
    }
    for (auto it = mRestoreStart; it != list.end(); ++it) {
        const std::unique_ptr<Fileinfo>& pEntry = *it;
        // Entries behind the start can be in other states too, for example further copies that
        // became OTHER_COPY when their file was requested.
        if (pEntry->state != Fileinfo::TO_RESTORE) {
            continue;
        }
        const QEL_WString fileName = pEntry->name;
        for (const std::unique_ptr<Brevikserver>& pServer : servers) {
            QEL_OnlyPointer<QEL_RestoreMessage> pMessage =
                restore.getSequentialRestoreMessage(fileName, pServer->getBREVIKServername());
            // This server has no request to offer for the file; the next one in order is tried.
            if (pMessage.get() == nullptr) {
                continue;
            }
            const int32_t muxKeys = pMessage->getMuxKeys().size();
            int32_t granted = 0;
            // One session is asked for per stored object. With answers still pending, a refusal is
            // tolerated and the loop goes on counting, because sessions will come back.
            for (int32_t m = 0; m < muxKeys; ++m) {
                if (requestSessionForServer(pMessage->getMuxKey(m).getServerInfo())) {
                    ++granted;
                    continue;
                }
                if (granted == 0 && m == 0) {
                    try {
                        // The supervisor has already handed the file out in this message. A
                        // refusal for the first object makes its target restorable again, so that
                        // another server or a later call can take it; an error in doing so is
                        // traced and does not end the walk.
                        restore.setTargetRestorable(fileName);
                    } catch (const QEL_Exception& exception) {
                        QEL_TRACE(DRAVIK_MIN,
                                  "target not made restorable again: " << exception.getMessage().toAscii().data());
                    }
                }
                // With nothing pending no answer can free a session, so waiting would not help.
                // Two objects with the first granted and the second refused raise 8650 with the
                // values 2, 2 and 1.
                if (mPendingRestoreMessages == 0) {
                    throw QEL_Exception(
                        QEL_MsgString(8650, "REDO_LOG_RESTORE_SESSION_MISSING", muxKeys, muxKeys, granted));
                }
            }
            if (granted == 0) {
                continue;
            }
            for (int32_t m = 0; m < muxKeys; ++m) {
                // The "*" merely fills the key's backup id, since the marking searches by file
                // name and copy number.
                markRestoring(QEL_DataKey(fileName, any), pMessage->getMuxKey(m), pMessage->getSessionIndex(), muxKeys);
            }
            ++mPendingRestoreMessages;
            return pMessage;
        }
        // No server led to a request for this file. With answers pending the entry stays
        // TO_RESTORE and is tried again on a later call; otherwise it is given up and the walk
        // moves on to the next file.
        if (mPendingRestoreMessages == 0) {
            pEntry->state = Fileinfo::NO_SESSION;
        }
    }
    return {};
}

// Each answer must be passed in once, as every call lowers the pending count by one.
bool Para::handleRestore(const QEL_RestoreResponseMessage& response, bool withModes)
{
    // send_stop_msg has already set the session counts to zero, so giving sessions back here would
    // count them twice.
    if (mStopSent) {
        --mPendingRestoreMessages;
        return false;
    }
    for (int32_t m = 0; m < response.getLocations().size(); ++m) {
        // One session per stored location, matching what the request took. They are free again
        // before the caller can ask for the next request.
        releaseSessionForServer(response.getLocations().get(m).getServerInfo());
    }
    QEL_RestoreSupervisor& restore = supervisor(__LINE__);
    const bool goesOn = restore.handleRestoreResponse(response);
    send_perf_dyn();
    if (!goesOn) {
        // A session without further work does not end the run while others are busy. The stop goes
        // out when the supervisor has finished, with the return code computed first.
        if (restore.isFinished()) {
            calc_rc();
            send_stop_msg(mRc);
        }
        send_perf_agentinfostop(response.getSessionIndex() + 1);
    }
    if (withModes) {
        applyRestoredModes(response);
    }
    // For the last answer the count goes from 1 to 2 through the stop message and back to 1 here;
    // the next call, on the stopped path, brings it to 0.
    --mPendingRestoreMessages;
    return goesOn;
}

void Para::applyRestoredModes(const QEL_RestoreResponseMessage& response)
{
    QEL_TrevleProfile* pProfile = nullptr;
    try {
        // A profile that cannot be obtained, or is of another type, counts as one that does not
        // ask for file attributes, so modes stay untouched and the restore result is unaffected.
        pProfile = dynamic_cast<QEL_TrevleProfile*>(&getProfile());
    } catch (const QEL_Exception&) {
        pProfile = nullptr;
    }
    if (pProfile != nullptr && pProfile->isRestoreFileAttributes()) {
        const QEL_List<QEL_RestoreResponseMessage::Attrib>& attribs = response.getAttribs();
        for (int32_t i = 0; i < attribs.size(); ++i) {
            const QEL_RestoreResponseMessage::Attrib& attrib = attribs.get(i);
            setFileAttrib(attrib.getFileName(), attrib.getMode(), attrib.getUid(), attrib.getGid());
        }
    }
}

QEL_RestoreSupervisor::ServerIterator Para::getRestoreServers()
{
    return supervisor(__LINE__).getServerIterator();
}

void Para::setFileAttrib(const QEL_CString& fileName, int64_t mode, int64_t /*uid*/, int64_t /*gid*/)
{
    // A peer's answer names the file: only a file this restore brings back
    // may change, and only at its restore destination.
    const QEL_WString name(fileName);
    const auto [first, last] = fileinfoCacheIterator().equal_range(name);
    if (first == last) {
        QEL_TRACE(DRAVIK_MIN, "attributes of " << fileName.data() << " ignored: not in the restore list");
        return;
    }
    // Where the requests told the data mover to write: resolving the target
    // again would ask the file system once more whether it is a directory.
    QEL_WString destination;
    // Without a supervisor, or when it knows no destination for the name, the path is worked out
    // from the first entry of that name.
    if (mpcSupervisor.get() == nullptr || !mpcSupervisor->findDestination(name, destination)) {
        destination = first->second->getTargetPath();
    }
    const QEL_CString target = destination.toAscii();
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    const uint32_t wanted = static_cast<uint32_t>(mode) & 07777;
    // The client's rights: a mode the client could not set itself is never
    // set for it.
    std::unique_ptr<QEL_ClientFileScope> pAsClient;
    try {
        // From here until the reset the file is accessed with the client's identity. If that
        // identity cannot be taken on, the method logs the error and leaves the mode as it is.
        pAsClient = std::make_unique<QEL_ClientFileScope>(getClientIdentity(), target);
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::error(exception.getMessage());
        return;
    }
    // One look at the name itself: a link is left alone, and a file that is
    // not a link has the mode the look shows.
    korvane::platform::FileStatus status;
    const bool seen = korvane::platform::statLink(target.data(), status) == 0;
    if (seen && status.isLink) {
        QEL_TRACE(DRAVIK_MIN, "attributes of " << target.data() << " ignored: a symbolic link");
        return;
    }
    // Spares the change call when the bits already match. A failed look does not end the method:
    // the change is still tried, and its own error is reported.
    if (seen && (status.mode & 07777) == wanted) {
        return;
    }
    const int error = korvane::platform::changeModeNoFollow(target.data(), wanted);
    // Ends the client's identity before the warning is logged, so the log is written with the
    // process's own rights. The early returns above end it through the destructor.
    pAsClient.reset();
    if (error != 0) {
        QEL_CString where(QEL_sourceName(__FILE__));
        where.append(":").append(std::to_string(__LINE__).c_str());
        QEL_DefaultLog::warning(QEL_MsgString(4000, "VQM4000W", target.data(), int32_t(error), where.data()));
    }
}
