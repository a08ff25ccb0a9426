#pragma once

// The stand-in daemon: it listens on a free loopback port (written to a file
// when asked), serves one client connection at a time over the system's
// communicator and protocol messages, and plays the daemon's road in its
// simplest form: the version (answered with the numbers of the settings),
// the init message, then the config messages, each acknowledged by the
// client, then the answer to the init message (code and version delete of
// the settings). A backup with listed files plays the backup road between
// the last acknowledgement and the answer: the file information, one backup
// message per file (up to the settings' streams at once), "#SAVED" relayed
// for each saved file and log record 1204 for each failed one, the stop, and
// the answer 0 when every file was saved, else 2. Fault knobs are in the
// settings. Everything it receives is written to its transcript, secrets as
// "***".
//
// Threading: one serving thread accepts and runs each connection; the
// connection's communicator dispatches on its own thread. mLock guards the
// transcript, the counters, the current communicator and the stop flag.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-returnchannel.h"
#include "platform/qel-platformsocket.h"
#include "standin-dravik/standin-library.h"
#include "standin-dravik/standin-settings.h"

namespace standin {

class StandinDravik {
public:
    // Listens at once; the port goes into portFile when one is named.
    explicit StandinDravik(const Settings& settings, const std::string& portFile = std::string());
    ~StandinDravik();
    StandinDravik(const StandinDravik&) = delete;
    StandinDravik& operator=(const StandinDravik&) = delete;

    // The classes of its road, in both directions; a program calls it once
    // before serving, an in-process test before its client starts.
    static void registerClasses();

    uint16_t port() const { return mPort; }
    std::vector<std::string> transcript();
    // Waits (with a generous bound) until the transcript holds a line that
    // starts with the text; false when none came.
    bool waitFor(const std::string& start);
    // The number of connections served to their end.
    int32_t served();
    // The library road, played on every connection from the next one on;
    // without a call the stand-in serves no library client.
    LibraryRoad& library();
    // Serves until stop; the program's loop.
    void stop();

private:
    class Connection;
    void serve();
    void serveOne(const QEL_CountedPointer<QEL_Portal>& portal);
    void record(const std::string& line);

    Settings mSettings;
    QEL_PlatformSocket::Handle mListener = QEL_PlatformSocket::INVALID_HANDLE;
    uint16_t mPort = 0;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mTranscript;
    std::shared_ptr<QEL_PortalCommunicator> mpCurrent;
    int32_t mServed = 0;
    bool mStopping = false;
    std::unique_ptr<LibraryRoad> mpLibrary;  // mLock
    std::thread mThread;

    friend class Connection;
};

}  // namespace standin
