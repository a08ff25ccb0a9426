/*
 * Turns a list of files and servers into a message for the session factory, then moves the data of
 * every line between the session and a file. A backup, and the restore that takes an inquiry's
 * result, follow the same path: create the session, register a failure handler, fetch the head
 * task of each line, start, then run and join one thread per line. Failures come back two ways, as
 * an exception from a line's own work and as file names the handler collects, and a run succeeds
 * only when both are empty. The index-based restore first inquires the copies' servers, then hands
 * over to the other one.
 */
#include "tools/pipedrive/pipe-driver.h"

#include <exception>
#include <mutex>
#include <thread>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-restoremessage.h"
#include "common/pipeline/qel-filedrain.h"
#include "common/pipeline/qel-filefeeder.h"
#include "common/pipeline/qel-sessionmanager.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-list.h"

namespace pipedrive {

namespace {

// Remembers the first line failure of a session; called by the session
// manager with its lock held, on the thread that ended the line.
class FailureHandler : public QEL_SessionManager::EventHandler {
public:
    // The list is shared with the run that created the handler, because that run reads it after
    // its references to the session are gone.
    explicit FailureHandler(std::shared_ptr<std::vector<std::string>> pFailed) : mpFailed(std::move(pFailed)) {}
    void onFailure(QEL_SessionManager&, const QEL_DataKey& dataKey) override
    {
        mpFailed->push_back(dataKey.getFileName().toAscii().data());
    }

private:
    std::shared_ptr<std::vector<std::string>> mpFailed;
};

// The text is copied into the returned string before the temporaries that hold the characters are
// destroyed.
std::string textOf(const QEL_Exception& e)
{
    return e.getMessage().getText().toAscii().data();
}

// Runs the work of every line on a thread of its own and joins them; the
// first failure's text is kept.
template <class Work>
std::string runLines(size_t lines, Work work)
{
    // The threads use the mutex, the text and the work by reference, so all of them must be joined
    // before this function returns.
    std::mutex mutex;
    std::string first;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < lines; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Work may throw only the two kinds caught here; anything else would leave the thread
        // function and terminate the process.
        threads.emplace_back([&, i] {
            try {
                work(i);
            } catch (const QEL_Exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                if (first.empty()) {
                    first = textOf(e);
                }
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                if (first.empty()) {
                    first = e.what();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return first;
}

}  // namespace

// The factory is built on the pool, so the pool has to stay declared before it in the class, since
// members are initialised in declaration order.
Driver::Driver(const std::string& clientOptionFile, uint32_t blockSize, const QEL_FakeMode& fakeMode)
    : mpPool(std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(clientOptionFile.c_str()), 64,
                                                                fakeMode.isEnabled(), QEL_WString("SIMPLE"), 0)),
      mpcFactory(new QEL_SessionFactory(mpPool, QEL_WString("backup"), blockSize, QEL_WString(clientOptionFile.c_str()),
                                        false, fakeMode, false))
{}

Driver::~Driver() = default;

QEL_ServerInfo Driver::serverInfo(const Server& server)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(server.name.c_str()));
    info.setNodeName(QEL_WString(server.node.c_str()));
    info.setPassword(QEL_WString(server.password.c_str()));
    // The management class travels as the server label; a caller that needs an entry without one
    // blanks the label afterwards.
    info.setServerLabel(QEL_WString(server.managementClass.c_str()));
    return info;
}

BackupResult Driver::backup(const BackupSpec& spec)
{
    BackupResult result;
    result.files = spec.files;
    result.backupId = spec.backupId;
    // Sized before any thread starts, so each line writes its own element without a lock and the
    // vector never reallocates under them.
    result.bytes.assign(spec.files.size(), 0);
    QEL_BackupMessage message;
    for (const std::string& file : spec.files) {
        message.addDataKey(QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(spec.backupId.c_str())));
    }
    for (const Server& server : spec.servers) {
        QEL_ServerInfo info = serverInfo(server);
        message.addServer(info);
    }
    message.setCompression(spec.compression);
    message.setCopyNumber(1);
    message.setIdx(spec.index);

    auto pFailed = std::make_shared<std::vector<std::string>>();
    std::string failure;
    {
        // The scope releases the trigger, the heads and the session, in that order, before the
        // outcome is read below.
        QEL_CountedPointer<QEL_SessionManager> pcSession;
        try {
            pcSession = mpcFactory->createBackupSession(message);
        } catch (const QEL_Exception& e) {
            result.failure = textOf(e);
            return result;
        }
        // Registered before the start, so that a line failing at once is still recorded.
        pcSession->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new FailureHandler(pFailed)));
        const QEL_CreationInfo& info = pcSession->getCreationInfo();
        for (uint64_t i = 0; i < info.getMuxKeyCount(); ++i) {
            // Restores pick a copy by its position in this list.
            result.copies.push_back(info.getMuxKey(i));
        }
        std::vector<QEL_CountedPointer<QEL_Task>> heads;
        for (uint64_t i = 0; i < info.getLineCount(); ++i) {
            heads.push_back(pcSession->getTask(info.getDataKey(i)));
        }
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcSession->start();
        failure = runLines(heads.size(), [&](size_t i) {
            try {
                // Line i is fed from file i, so the session's lines must come in the order in
                // which the files were added to the message.
                result.bytes[i] = QEL_FileFeeder::feed(spec.files[i], *heads[i], spec.blockSize);
                heads[i]->closeBackup();
            } catch (...) {
                // The line ends; the session reports it.
                heads[i]->abort(false);
                // Rethrown after the abort so that runLines can keep the text; a failing
                // closeBackup takes this path too.
                throw;
            }
        });
    }
    result.succeeded = failure.empty() && pFailed->empty();
    // An exception's text wins over the handler's list. With no exception and a list starting with
    // /d/a, the result reads "line failed: /d/a".
    result.failure =
        !failure.empty() ? failure : (pFailed->empty() ? std::string() : "line failed: " + pFailed->front());
    return result;
}

// Exceptions pass through to the caller, unlike in backup and restore, which turn a factory
// exception into the result's failure text.
QEL_OnlyPointer<QEL_InquiredMessage> Driver::inquire(const std::vector<std::string>& files, const std::string& backupId,
                                                     const std::vector<QEL_ServerInfo>& servers, int32_t kind,
                                                     bool latestOnly)
{
    QEL_InquireMessage request(kind, latestOnly ? 1 : 0);
    for (const std::string& file : files) {
        request.addDataKey(QEL_DataKey(QEL_WString(file.c_str()), QEL_WString(backupId.c_str())));
    }
    for (const QEL_ServerInfo& server : servers) {
        request.addServer(server);
    }
    return mpcFactory->doInquire(request);
}

RestoreResult Driver::restore(const BackupResult& stored, const std::vector<size_t>& files,
                              const std::vector<std::string>& targets, const std::vector<size_t>& copyOrder)
{
    std::vector<std::string> names;
    for (size_t file : files) {
        // Targets follow the order of the requested indexes, not of the backup: indexes 2 and 0 of
        // files a, b, c give the names c, a, and c goes to the first target. An index out of range
        // throws std::out_of_range to the caller instead of filling in the failure.
        names.push_back(stored.files.at(file));
    }
    // The servers in the order of the copies to read, so that each file's
    // locations come in that order too.
    std::vector<QEL_ServerInfo> servers;
    for (size_t copy : copyOrder) {
        // A copy order of 1, 0 asks the second copy's server first.
        servers.push_back(stored.copies.at(copy).getServerInfo());
    }
    // Declared outside the try block because the restore below still reads from it.
    QEL_OnlyPointer<QEL_InquiredMessage> pFound;
    try {
        pFound = inquire(names, stored.backupId, servers);
    } catch (const QEL_Exception& e) {
        RestoreResult result;
        result.bytes.assign(files.size(), 0);
        result.failure = textOf(e);
        return result;
    }
    return restore(*pFound, names, stored.backupId, targets);
}

RestoreResult Driver::restore(const QEL_InquiredMessage& found, const std::vector<std::string>& names,
                              const std::string& backupId, const std::vector<std::string>& targets)
{
    RestoreResult result;
    result.bytes.assign(names.size(), 0);
    QEL_RestoreMessage message;
    QEL_List<QEL_MuxKey> locations;
    for (const std::string& name : names) {
        const QEL_DataKey key(QEL_WString(name.c_str()), QEL_WString(backupId.c_str()));
        const QEL_List<QEL_MuxKey> keyLocations = found.getLocations(key);
        if (keyLocations.size() == 0) {
            // One missing file fails the whole restore before a session is created, so no target
            // has been written yet.
            result.failure = "not found: " + name;
            return result;
        }
        // One stream: every file has its data in the same containers.
        if (locations.size() == 0) {
            locations = keyLocations;
        }
        message.addDataKey(key);
    }
    for (int32_t i = 0; i < locations.size(); ++i) {
        // Added in the order found, which carries the caller's choice of copy into the session.
        message.addMuxKey(locations.get(i));
    }

    auto pFailed = std::make_shared<std::vector<std::string>>();
    std::string failure;
    {
        QEL_CountedPointer<QEL_SessionManager> pcSession;
        try {
            pcSession = mpcFactory->createRestoreSession(message);
        } catch (const QEL_Exception& e) {
            result.failure = textOf(e);
            return result;
        }
        pcSession->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(new FailureHandler(pFailed)));
        const QEL_CreationInfo& info = pcSession->getCreationInfo();
        std::vector<QEL_CountedPointer<QEL_Task>> heads;
        for (uint64_t i = 0; i < info.getLineCount(); ++i) {
            heads.push_back(pcSession->getTask(info.getDataKey(i)));
        }
        QEL_CountedPointer<QEL_SessionManager::AbortTrigger> pcTrigger = pcSession->start();
        failure = runLines(heads.size(), [&](size_t i) {
            bool complete = false;
            try {
                // A target list that is too short throws here, inside the line's thread, and so
                // ends up as the failure text of the run.
                result.bytes[i] = QEL_FileDrain::drain(*heads[i], targets.at(i));
                complete = true;
            } catch (...) {
                heads[i]->abort(false);
                throw;
            }
            // Read to its end, the line ends.
            heads[i]->abort(complete);
        });
    }
    result.succeeded = failure.empty() && pFailed->empty();
    result.failure =
        !failure.empty() ? failure : (pFailed->empty() ? std::string() : "line failed: " + pFailed->front());
    return result;
}

}  // namespace pipedrive
