#pragma once

// The stand-in daemon's library road, for a client in library mode: the
// library's init message (a config first when the settings ask for configs,
// then a number: the init answer), open requests (a queued answer, else for
// the write modes a backup message of the object to the settings' server;
// inquire and delete requests get the kept inquiry), storage-session state
// requests (answered, without limit on the client's side) and reports, the
// version-increment request (answered with or without a version delete),
// performance messages and the administration tool's 239 messages. Every one
// is recorded in the stand-in's transcript.
//
// Threading: the knobs are set by the test before the client connects, or
// between requests; mLock guards them against the connection's dispatching
// thread, which runs every handler.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializable.h"
#include "standin-dravik/standin-settings.h"

namespace standin {

class LibraryRoad {
public:
    using Recorder = std::function<void(const std::string&)>;

    LibraryRoad();
    ~LibraryRoad();
    LibraryRoad(const LibraryRoad&) = delete;
    LibraryRoad& operator=(const LibraryRoad&) = delete;

    static void registerClasses();
    // The road's handlers on a new connection.
    void install(const std::shared_ptr<QEL_PortalCommunicator>& communicator, const Settings& settings,
                 Recorder record);

    // The answer to the library's init message; 2 refuses the set-up.
    void setInitAnswer(uint32_t answer);
    // The next open request gets this object (a QEL_SormiOpenResponseMessage
    // as the daemon sends it, or any other object a test needs).
    void queueOpenAnswer(QEL_OnlyPointer<QEL_Serializable> answer);
    // The backup id of the backup messages the road builds.
    void setBackupId(const std::string& backupId);
    // What inquire and delete requests get; an empty inquiry without one.
    void setInquiry(const QEL_InquiredMessage& inquiry);
    // The version delete that answers the next version-increment requests;
    // none when not set.
    void setVersionDelete(const QEL_VersionDeleteMessage& request);

private:
    class Handlers;

    std::mutex mLock;
    uint32_t mInitAnswer = 0;
    std::deque<QEL_OnlyPointer<QEL_Serializable>> mOpenAnswers;
    std::string mBackupId = "2026122700000039";
    QEL_OnlyPointer<QEL_InquiredMessage> mpInquiry;
    QEL_OnlyPointer<QEL_VersionDeleteMessage> mpVersionDelete;

    friend class Handlers;
};

}  // namespace standin
