// The RMAN application with its daemon and storage replaced by one map per
// process, so the SBT layer, the application's own rules and the driver run
// without a daemon. Settings from the environment:
//   MORSK_FAKE_MEDIA        "16" (disk, the default) or "<class>:<volume>"
//   MORSK_FAKE_FAIL_DELETE  a name whose deletion fails like a store fault
// The log shows what the daemon would have been told: each library-mode
// start as "library mode: function=<word> BRVI_CONFIG=<message's>
// env=<process's> api=<the storage API's>" after "daemon host=<h>
// port=<p>", each open as "open <name> mode <m> value <v>".

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-serverinfo.h"
#include "common/storage/qel-zarnapi.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "mmapi/qel-rmanapplication.h"

namespace {

// Guards the map behind store(). It is not recursive, so code holding it must not call close() on
// a piece open for writing.
std::mutex storeLock;
// Does not lock by itself: callers take storeLock first and hold it as long as they use the
// reference. The map is built at the first call, so it does not depend on the order of static
// initialization, and pieces outlive the application object that stored them.
std::map<std::string, std::string>& store()
{
    static std::map<std::string, std::string> pieces;  // storeLock
    return pieces;
}

std::string narrow(const QEL_WString& text)
{
    // Kept in a variable so that the bytes stay alive while they are copied.
    const QEL_CString ascii = text.toAscii();
    return std::string(ascii.data(), ascii.length());
}

// One open piece with its own buffer. A writer starts empty and reaches the store only at close(),
// so a piece that is never closed is never seen. A reader works on the copy taken when it was
// opened, so a later deletion or replacement does not disturb it.
class FakePiece : public QEL_SbtPieceFile {
public:
    FakePiece(std::string name, bool writing, std::string data)
        : mName(std::move(name)),
          mWriting(writing),
          mData(std::move(data))
    {}

    void write(const void* pData, uint64_t length) override
    {
        // A closed piece refuses writes even if opened for writing, as its data has already been
        // stored. When both reasons apply, the message says "closed".
        if (!mWriting || mClosed) {
            throw QEL_IllegalStateException(
                QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, mClosed ? "closed" : "mode"));
        }
        mData.append(static_cast<const char*>(pData), length);
    }

    // Returns 0 while bytes come and -2 once none do. Ten bytes read with a length of 4 give
    // counts of 4, 4 and 2, all with 0, then a count of 0 with -2. The short last block is thus
    // not yet the end, and a length of 0 also answers -2.
    int64_t read(void* pBuffer, uint64_t length, uint64_t* pCount) override
    {
        // Cannot wrap below zero, since the position only advances by counts capped at what is
        // left.
        const uint64_t left = mData.size() - mPosition;
        const uint64_t count = left < length ? left : length;
        std::memcpy(pBuffer, mData.data() + mPosition, count);
        mPosition += count;
        if (pCount != nullptr) {
            *pCount = count;
        }
        return count > 0 ? 0 : -2;
    }

    void close() override
    {
        // A second close must not store again, or it could bring back a deleted piece or replace a
        // newer one of the same name.
        if (mClosed) {
            return;
        }
        mClosed = true;
        if (mWriting) {
            // The whole piece appears in one step under the lock, replacing any earlier piece of
            // that name.
            std::lock_guard<std::mutex> lock(storeLock);
            store()[mName] = mData;
        }
    }

private:
    std::string mName;
    bool mWriting;
    std::string mData;
    uint64_t mPosition = 0;
    bool mClosed = false;
};

class FakeRmanApplication : public QEL_RMANApplication {
protected:
    // Only logs, and contacts neither host nor port. The three configuration values stand side by
    // side so that a test can see where they differ.
    void startLibraryMode(QEL_InitMessage& message, const QEL_CString& host, const QEL_CString& port) override
    {
        QEL_DefaultLog::print(QEL_WString(
            QEL_CString((std::string("daemon host=") + host.data() + " port=" + port.data() + "\n").c_str())));
        QEL_DefaultLog::print(QEL_WString(QEL_CString(
            ("library mode: function=" + narrow(message.getFunction()) +
             " BRVI_CONFIG=" + narrow(message.getBrviConfig()) + " env=" + QEL_System::getenv("BRVI_CONFIG").data() +
             " api=" + narrow(QEL_ZarnApi::instance()->getBrviConfig()) + "\n")
                .c_str())));
    }

    QEL_CountedPointer<QEL_SbtPieceFile> openPiece(const QEL_SormiOpenMessage& request) override
    {
        const std::string name = narrow(request.getObjectName());
        // Modes 3 and 4 write; any other value is treated as reading.
        const bool writing = request.getOpenMode() == 3 || request.getOpenMode() == 4;
        QEL_DefaultLog::print(
            QEL_WString(QEL_CString(("open " + name + " mode " + std::to_string(request.getOpenMode()) + " value " +
                                     std::to_string(request.getBlockSize()) + "\n")
                                        .c_str())));
        std::string data;
        // Only a reader needs the piece to exist. Opening for writing leaves the store alone, so
        // an existing piece stays readable until the new one is closed.
        if (!writing) {
            std::lock_guard<std::mutex> lock(storeLock);
            const auto found = store().find(name);
            if (found == store().end()) {
                throw QEL_Exception(QEL_MsgString(7059, "VQM7059E", name.c_str()));
            }
            data = found->second;
        }
        return QEL_CountedPointer<QEL_SbtPieceFile>(new FakePiece(name, writing, data));
    }

    // An unknown name gives an answer without locations, not an exception as in openPiece and
    // deletePiece. A known one gets a single location made from the environment setting, not from
    // the stored data.
    QEL_OnlyPointer<QEL_InquiredMessage> inquirePiece(const QEL_SormiOpenMessage& request) override
    {
        QEL_OnlyPointer<QEL_InquiredMessage> pAnswer(new QEL_InquiredMessage(request, 0));
        const std::string name = narrow(request.getObjectName());
        {
            // Held for the lookup only; the rest of the answer does not touch the map.
            std::lock_guard<std::mutex> lock(storeLock);
            if (store().count(name) == 0) {
                return pAnswer;
            }
        }
        uint32_t mediaClass = QEL_RestoreInfo::kDiskMedia;
        uint32_t volume = 0;
        const QEL_CString media = QEL_System::getenv("MORSK_FAKE_MEDIA");
        if (!media.isEmpty()) {
            // Parsing stops at the colon, so "5:12" gives class 5 and volume 12, while "5" alone
            // leaves the volume at 0. The class is narrowed to 8 bits below, so values above 255
            // lose their upper bits.
            mediaClass = static_cast<uint32_t>(std::strtoul(media.data(), nullptr, 10));
            if (const char* pColon = std::strchr(media.data(), ':')) {
                volume = static_cast<uint32_t>(std::strtoul(pColon + 1, nullptr, 10));
            }
        }
        QEL_MuxKey location(QEL_WString(u"KV20261227000001"), QEL_CString("piece"), QEL_ServerInfo(), false, 0, 0);
        location.setRestoreInfo(
            new QEL_RestoreInfo(0, static_cast<uint8_t>(mediaClass), QEL_RestoreInfo::Position{volume, 0, 0, 0, 0}));
        pAnswer->addLocation(QEL_DataKey(request.getObjectName(), QEL_WString(u"KV20261227000001")), location, 0);
        return pAnswer;
    }

    QEL_List<QEL_WString> deletePiece(const QEL_SormiOpenMessage& request) override
    {
        const std::string name = narrow(request.getObjectName());
        // Tested before the store is touched, so the piece is still there after the simulated
        // fault. Its number, 7055, differs from the 7059 of a missing piece.
        if (QEL_System::getenv("MORSK_FAKE_FAIL_DELETE") == QEL_CString(name.c_str())) {
            throw QEL_Exception(QEL_MsgString(7055, "VQM7055E", ("deletion of " + name + " failed").c_str()));
        }
        std::lock_guard<std::mutex> lock(storeLock);
        // Erases by exact name, so '*' is an ordinary character here, and a count of 0 means no
        // such piece.
        if (store().erase(name) == 0) {
            throw QEL_Exception(QEL_MsgString(7059, "VQM7059E", name.c_str()));
        }
        QEL_List<QEL_WString> deleted;
        deleted.append(request.getObjectName());
        return deleted;
    }
};

// Each kind gets the same fake. Every call makes a new object, but all of them see the same pieces
// through store().
QEL_SbtApplication* createFake(QEL_SbtApplication::Kind /*kind*/)
{
    return new FakeRmanApplication();
}

// Installed while the library loads, before RMAN's first call.
const bool installed = (QEL_SbtApplication::setCreator(createFake), true);

}  // namespace
