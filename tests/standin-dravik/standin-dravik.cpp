/*
 * Plays the server side of a backup protocol on a loopback port, driven by Settings, so that a
 * client can be run against known answers. One thread accepts connections and serves them one
 * after another; for each it builds a communicator and a Connection and registers the handlers
 * before starting the communicator. The client's init message is held unanswered while
 * configurations go out, and the last acknowledgement starts the road for the client's function.
 * Backup, restore, inquiry and delete roads finish with a StopMessage, whose Stop_OK leads to the
 * init answer; the password road answers the init directly. Handlers write what arrives to a
 * transcript guarded by mLock, on which waitFor blocks.
 */
#include "standin-dravik/standin-dravik.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <fstream>

#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/numbered/delete-err-message.h"
#include "common/messages/numbered/delete-ok-message.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/errormessage.h"
#include "common/messages/numbered/inquire-ok-message.h"
#include "common/messages/numbered/inquiredmessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/vorn-filepart.h"
#include "common/messages/numbered/logmessage.h"
#include "common/messages/numbered/password-err-message.h"
#include "common/messages/numbered/password-ok-message.h"
#include "common/messages/numbered/passwordmessage.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "common/messages/numbered/stop-ok-message.h"
#include "common/messages/numbered/stopmessage.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-servicekey.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/profiles/qel-fakemode.h"
#include "common/profiles/qel-initmessage.h"
#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-clientsocketfactory.h"
#include "library/communication/qel-inetsocketaddr.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-serializablehandler.h"
#include "library/communication/qel-socket.h"
#include "platform/korvane-datafileio.h"
#include "platform/korvane-files.h"

namespace standin {

namespace {

// Copies by pointer and length, so a zero byte inside the text does not cut the result short.
std::string narrow(const QEL_WString& text)
{
    // Named so that the buffer behind data() lives until the string has been copied from it.
    const QEL_CString ascii = text.toAscii();
    return std::string(ascii.data(), ascii.length());
}

// Passes a bare C string without its length, so text after a zero byte is lost here, unlike in
// narrow.
QEL_WString wide(const std::string& text)
{
    return QEL_WString(QEL_CString(text.c_str()));
}

// A numbered message of a chosen type with no items, for the client to find
// no handler for.
class BareMessage : public QEL_Message {
public:
    // The type is chosen at run time and set in the header, because no message class of its own
    // stands behind the number.
    explicit BareMessage(int32_t type) { getHeader().setType(type); }
    using QEL_MessageBlock::write;
    // Nothing is written between the base class's part and the two end marks, which is what makes
    // the message bare.
    void write() override
    {
        openSection();
        QEL_Message::write();
        applyWriteManipulator(end);
        applyWriteManipulator(end);
    }
    void read() override { QEL_Message::read(); }
};

}  // namespace

// One client connection: its handlers and the init message's return channel
// until the last acknowledgement. Dispatched on the communicator's thread.
class StandinDravik::Connection {
public:
    // Takes the shared communicator but stores it weakly, so the methods below lock it before use
    // and give up when it is gone.
    Connection(StandinDravik& owner, const std::shared_ptr<QEL_PortalCommunicator>& communicator)
        : mOwner(owner),
          mpCommunicator(communicator)
    {}

    // Counts one received message; the close_after knob ends the connection.
    void received(const std::string& line)
    {
        mOwner.record(line);
        // Counted after the line is recorded, so the message that reaches the limit is still in
        // the transcript.
        ++mReceived;
        // Zero or less turns the limit off. With closeAfter 3 the third message is recorded, then
        // "closing", then the communicator is shut down. The calling handler still runs on after
        // this, and a further message would record "closing" again.
        if (mOwner.mSettings.closeAfter > 0 && mReceived >= mOwner.mSettings.closeAfter) {
            mOwner.record("closing");
            if (auto communicator = mpCommunicator.lock()) {
                communicator->shutdown();
            }
        }
    }

    // The client's version is recorded but not compared: the reply carries the version from the
    // settings and is marked compatible whatever the client sent.
    QEL_OnlyPointer<QEL_Serializable> onVersion(QEL_Serializable& object)
    {
        const QEL_Version& version = static_cast<const QEL_Version&>(object);
        received("QEL_Version " + narrow(version.getName()) + " " + narrow(version.toString()));
        const Settings& s = mOwner.mSettings;
        auto* response = new QEL_VersionResponseMessage();
        response->setVersion(
            new QEL_Version(wide(s.versionName), s.version[0], s.version[1], s.version[2], s.version[3]));
        response->setCompatible(true);
        return QEL_OnlyPointer<QEL_Serializable>(response);
    }

    // Starts the run but returns no reply. The init's return channel is taken over instead, so
    // that answerInit can send the result once the whole run is finished.
    QEL_OnlyPointer<QEL_Serializable> onInit(QEL_Serializable& object)
    {
        const QEL_InitMessage& init = static_cast<const QEL_InitMessage&>(object);
        mFunction = narrow(init.getFunction());
        // HANA reads its "#SAVED" lines from trevle itself.
        mHana = init.getClassName() == QEL_WString(u"QEL_TrevleForHanaInitMessage");
        received(narrow(object.getClassName()) + " function=" + mFunction);
        // Guards the cast below. An init message of another class carries no input list, and
        // mInputList then stays empty.
        if (init.isInstanceOf(QEL_WString(u"QEL_TrevleInitMessage"))) {
            const QEL_CString& list = static_cast<const QEL_TrevleInitMessage&>(init).getInputFileContent();
            mInputList.assign(list.data(), list.length());
        }
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return QEL_OnlyPointer<QEL_Serializable>();
        }
        // Taken before the first configuration is posted, so the channel is in place however soon
        // the run comes to answerInit.
        mpInitChannel = communicator->takeReturnChannel();
        const Settings& s = mOwner.mSettings;
        // Posts the configurations back to back without waiting between them; acknowledged counts
        // the answers and starts the road at the last one.
        for (int32_t i = 0; i < s.configs; ++i) {
            // Both classes are filled through the same base interface, so the setting changes just
            // the class the client receives.
            QEL_OnlyPointer<QEL_ConfigMessage> config(s.sormiConfig ? new QEL_SormiConfigMessage()
                                                                    : new QEL_ConfigMessage());
            QEL_ServerInfo server;
            server.setServerName(wide(s.server));
            server.setNodeName(wide(s.node));
            server.setPassword(wide(s.password));
            server.setServerLabel(wide(s.managementClass));
            config->setServerInfo(server);
            config->setBlockSize(s.blockSize);
            config->setServerLogValue(s.serverLogLevel);
            config->setFrontEndValue(s.successLogLevel);
            config->setPerformanceMonitor(s.performanceMonitor);
            // Only the first configuration carries the flag: with three configurations and
            // autoContinue 1 the values are 1, 0 and 0.
            config->setCommandFlagValue(i == 0 ? s.autoContinue : 0);
            config->setSessionsLimit(s.sessionLimit);
            config->setBuffCopyMode(wide(s.bufferCopyMode));
            config->setLogFlag(s.timeStamps);
            // The loop pass keeps ownership and deletes the message at its closing brace, so
            // postSerializable has to be finished with the pointer when it returns.
            communicator->postSerializable(config.get());
        }
        // Sent after the configurations and before any road message, so the client meets the
        // unknown type while its setup is still being acknowledged.
        if (s.unhandledMessage > 0) {
            BareMessage bare(s.unhandledMessage);
            communicator->postMessage(bare);
        }
        // With no configuration there is no acknowledgement to wait for, and acknowledged could
        // not match a count of zero, so the road starts here.
        if (s.configs == 0) {
            configsDone();
        }
        // An empty pointer means no immediate reply; the answer follows through mpInitChannel.
        return QEL_OnlyPointer<QEL_Serializable>();
    }

    // Reached from both Config_OK and the class-named service response, which count alike.
    void acknowledged(const std::string& line)
    {
        received(line);
        // Tests for equality rather than "at least", so the road starts exactly once. With two
        // configurations the second acknowledgement starts it, and a third would only be recorded.
        if (++mAcknowledged == mOwner.mSettings.configs) {
            configsDone();
        }
    }

    // The operation's road once the client is configured.
    void configsDone()
    {
        // A listed function whose list is empty fits none of the branches and falls to the last
        // one. A backup without files is therefore answered at once with initCode, with no
        // StopMessage.
        if (mFunction == "backup" && !mOwner.mSettings.files.empty()) {
            startBackupRoad();
        } else if (mFunction == "restore" && !mOwner.mSettings.restores.empty()) {
            // Both forms ask about the same lines. The numbered one ends after the inquiry, the
            // class-named one goes on to send restore messages.
            if (mOwner.mSettings.numberedRestore) {
                std::vector<std::pair<std::string, std::string>> parts;
                for (const Settings::RestoreLine& line : mOwner.mSettings.restores) {
                    parts.emplace_back(line.backupId, line.file);
                }
                startNumberedInquiry(parts);
            } else {
                startRestoreRoad();
            }
        } else if (inquiring() && !mOwner.mSettings.inquiries.empty()) {
            std::vector<std::pair<std::string, std::string>> parts;
            const Settings& s = mOwner.mSettings;
            // Without a configured prefix the first six characters of the backup id serve, so
            // "ABCDEFGH01" gives "ABCDEF". An id shorter than six characters is used whole.
            const std::string prefix = s.backupIdPrefix.empty() ? s.backupId.substr(0, 6) : s.backupIdPrefix;
            for (const Settings::InquireLine& line : s.inquiries) {
                // A line without an id of its own asks by prefix; other lines keep the id they
                // name.
                parts.emplace_back(line.backupId == "#NULL" ? prefix : line.backupId, line.file);
            }
            startNumberedInquiry(parts);
        } else if (mFunction == "password") {
            startPasswordRoad();
        } else if (mFunction == "delete") {
            startDeleteRoad();
        } else {
            answerInit(mOwner.mSettings.initCode);
        }
    }

    // The file information of the listed files (a FIFO is declared a pipe),
    // then one backup message per stream, as many at once as the settings
    // allow.
    void startBackupRoad()
    {
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        const Settings& s = mOwner.mSettings;
        QEL_FileInformationMessage information;
        mSizes.clear();
        for (size_t i = 0; i < s.files.size(); ++i) {
            korvane::platform::FileStatus status;
            // A path that cannot be read is no error here: it is still declared to the client,
            // with size 0, so that the client meets the missing file itself.
            const bool found = korvane::platform::statPath(s.files[i].c_str(), status) == 0;
            const bool pipe = found && (status.mode & korvane::platform::kTypeMask) == korvane::platform::kTypeFifo;
            // One entry is pushed per file, found or not, because sendNextBackup looks sizes up by
            // the file's position in the settings.
            mSizes.push_back(found && !pipe ? status.size : 0);
            // The client is given numbers from 1, while mSizes and mStreams count from 0: the file
            // at position 0 is declared as number 1.
            information.addFile(wide(s.files[i]), i + 1, mSizes.back(), false, 0, pipe ? 1 : 0);
        }
        communicator->postSerializable(&information);
        mStreams.clear();
        // Puts a stream without files in front. It takes index 0 and moves the real streams up by
        // one; its reply neither saves nor fails a file.
        if (s.emptyStream) {
            mStreams.emplace_back();
        }
        // Cuts the list into runs of filesPerStream: five files at two per stream give {0,1},
        // {2,3} and {4}. The step is filesPerStream itself, so it has to be at least 1 for the
        // loop to advance.
        for (size_t i = 0; i < s.files.size(); i += static_cast<size_t>(s.filesPerStream)) {
            mStreams.emplace_back();
            for (size_t j = i; j < s.files.size() && j < i + static_cast<size_t>(s.filesPerStream); ++j) {
                mStreams.back().push_back(j);
            }
        }
        // Fills the window. With three streams and a limit of two, streams 0 and 1 go out here and
        // streamEnded sends stream 2 when a reply comes in. sendNextBackup moves mNext on.
        for (int32_t k = 0; k < s.streams && mNext < mStreams.size(); ++k) {
            sendNextBackup(*communicator);
        }
        if (mStreams.empty()) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // Sends the stream at mNext and moves mNext on. The caller must have checked that a stream is
    // left, as the index is used unchecked.
    void sendNextBackup(QEL_PortalCommunicator& communicator)
    {
        const Settings& s = mOwner.mSettings;
        const size_t index = mNext++;
        QEL_BackupMessage message;
        int64_t size = 0;
        // The keys and the size come from the same list: files of 100 and 50 bytes make one
        // message with two keys and size 150. Pipes and missing files add 0.
        for (size_t file : mStreams[index]) {
            message.addDataKey(QEL_DataKey(wide(s.files[file]), wide(s.backupId)));
            size += mSizes[file];
        }
        QEL_ServerInfo server;
        server.setServerName(wide(s.server));
        server.setNodeName(wide(s.node));
        server.setPassword(wide(s.password));
        server.setServerLabel(wide(s.managementClass));
        message.addServer(server);
        // The stream's position in mStreams travels as the message index; a reply that quotes it
        // leads streamEnded back to the right files.
        message.setIdx(static_cast<int32_t>(index));
        message.setCopyNumber(1);
        message.setSizeValue(size);
        // Entered before the post, so the stream is already listed as out when its reply is
        // handled. Appending keeps the list in sending order.
        mOutstanding.push_back(index);
        communicator.postSerializable(&message);
    }

    // A stream's reply. An ErrorMessage names no stream; it is taken as the
    // oldest one still out, which is exact with one stream at a time. A
    // stream that failed fails each of its files.
    void streamEnded(int32_t index, bool saved, const std::string& line)
    {
        received(line);
        auto communicator = mpCommunicator.lock();
        // A reply with no stream out is recorded and then ignored; there would be nothing to take
        // from the list.
        if (!communicator || mOutstanding.empty()) {
            return;
        }
        // Begins at the oldest stream and moves only on an exact match. With streams 1 and 2 out,
        // index 2 picks stream 2, while -1 or an unknown index leaves stream 1 picked.
        auto it = mOutstanding.begin();
        for (auto candidate = mOutstanding.begin(); candidate != mOutstanding.end(); ++candidate) {
            if (index >= 0 && *candidate == static_cast<size_t>(index)) {
                it = candidate;
            }
        }
        // Must come before the erase, which invalidates the iterator.
        const std::vector<size_t> files = mStreams[*it];
        mOutstanding.erase(it);
        for (size_t file : files) {
            const std::string& name = mOwner.mSettings.files[file];
            LogMessage log;
            if (saved) {
                // Counted before the HANA check, since stopped compares this number with the file
                // count in those runs too.
                ++mSaved;
                if (mHana) {
                    continue;
                }
                // The line breaks on both sides put the result on a line of its own, whatever the
                // client has written before it.
                log.setMessageText(wide("\n#SAVED " + mOwner.mSettings.backupId + " " + name + "\n"));
                log.setMessageNumber(0);
            } else {
                // A failed file gets a message with its name but no count in mSaved, so stopped
                // later answers the init with 2.
                log.setMessageText(wide(name));
                log.setMessageNumber(1204);
            }
            communicator->postMessage(log);
        }
        // Each reply lets one more stream out, which keeps the number out steady. StopMessage
        // waits for both conditions: with three streams, two at a time, the first reply sends the
        // third stream, the second does nothing, and the third stops the run.
        if (mNext < mStreams.size()) {
            sendNextBackup(*communicator);
        } else if (mOutstanding.empty()) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // Filled from the settings on each call and returned by value, for the inquiry of the restore
    // road.
    QEL_ServerInfo serverInfo() const
    {
        const Settings& s = mOwner.mSettings;
        QEL_ServerInfo server;
        server.setServerName(wide(s.server));
        server.setNodeName(wide(s.node));
        server.setPassword(wide(s.password));
        server.setServerLabel(wide(s.managementClass));
        return server;
    }

    // The inquiry, the lookup of locations and the lookup of results all build their key here.
    // They must agree on both parts, or a file that was asked for would not be found again in the
    // answers.
    QEL_DataKey restoreKey(size_t line) const
    {
        const Settings::RestoreLine& entry = mOwner.mSettings.restores[line];
        return QEL_DataKey(wide(entry.file), wide(entry.backupId));
    }

    // Used twice: to choose the road, and in stopped, where an inquiry succeeds without any file
    // having been saved.
    bool inquiring() const { return mFunction == "inquire" || mFunction == "inquire_detail"; }

    // The numbered inquiry (107): one part per (backup id, file), the
    // settings' server and node.
    void startNumberedInquiry(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        // Set before the request goes out and not cleared again, so that errorAnswered takes an
        // ErrorMessage as the end of this inquiry and not as a failed backup stream.
        mNumbered = true;
        mFound.clear();
        // Sized in advance, because the request takes the parts as one contiguous array with a
        // count.
        std::vector<VORN_FilePart> parts(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Positions count from 0 in list order.
            parts[i].setPosition(static_cast<int32_t>(i));
            parts[i].setDescription(wide(entries[i].first));
            parts[i].setFileName(wide(entries[i].second));
        }
        const Settings& s = mOwner.mSettings;
        InquireMessage request;
        request.setFiles(parts.data(), static_cast<int32_t>(parts.size()));
        request.setServerName(wide(s.server));
        request.setNodeName(wide(s.node));
        request.setNodePassword(wide(s.password));
        request.setEchoNumber(7);
        communicator->postMessage(request);
    }

    // Called once per answer, before Inquire_OK closes the inquiry. The two names are kept as
    // plain strings for numberedDone to compare.
    void numberedFound(const InquiredMessage& found)
    {
        received("InquiredMessage " + narrow(found.getServerName()) + " " + narrow(found.getObjectDescription()) + " " +
                 narrow(found.getFileName()));
        mFound.push_back({narrow(found.getObjectDescription()), narrow(found.getFileName())});
    }

    // The end of the numbered inquiry: the run stops. Its answers carry no
    // container of the objects, so a restore run restores nothing on this
    // road; a list line counts as done when an answer named its file with a
    // description that begins with the line's backup id.
    void numberedDone(const std::string& line)
    {
        received(line);
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        // Only a restore run needs the count; stopped lets an inquiry succeed without it.
        if (mFunction == "restore") {
            for (const Settings::RestoreLine& entry : mOwner.mSettings.restores) {
                for (const NumberedFound& found : mFound) {
                    // The description may be longer than the id: an entry with id "ABC" is met by
                    // "ABC123" but not by "XABC". A description shorter than the id does not
                    // match.
                    if (found.file == entry.file &&
                        found.description.compare(0, entry.backupId.size(), entry.backupId) == 0) {
                        ++mSaved;
                        // Stops at the first match, so a line answered several times still counts
                        // once and mSaved cannot pass the number of lines.
                        break;
                    }
                }
            }
        }
        StopMessage stop;
        communicator->postMessage(stop);
    }

    // An ErrorMessage ends a numbered inquiry's road, else a backup stream.
    void errorAnswered(const std::string& line)
    {
        // An ErrorMessage carries no index, so -1 makes streamEnded choose the oldest stream.
        if (!mNumbered) {
            streamEnded(-1, false, line);
            return;
        }
        received(line);
        // Stops without counting a file, so a restore run is answered with 2, while an inquiry run
        // still gets 0.
        if (auto communicator = mpCommunicator.lock()) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // One class-named inquiry with a data key per list line.
    void startRestoreRoad()
    {
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        QEL_InquireMessage inquiry(1, 0);
        for (size_t i = 0; i < mOwner.mSettings.restores.size(); ++i) {
            // One request covers the whole list; the lines are told apart again in inquired by
            // their keys.
            inquiry.addDataKey(restoreKey(i));
        }
        inquiry.addServer(serverInfo());
        communicator->postSerializable(&inquiry);
    }

    // The inquiry's answer: one restore message per found file, each with
    // its locations and its target as destination.
    void inquired(const QEL_InquiredMessage& found)
    {
        received("QEL_InquiredMessage");
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        mRestoreMessages.clear();
        const Settings& s = mOwner.mSettings;
        // The message being filled. It is empty at the start and after a file without locations,
        // and the next file then begins a new one.
        std::shared_ptr<QEL_TrevleRestoreMessage> message;
        for (size_t i = 0; i < s.restores.size(); ++i) {
            const QEL_DataKey key = restoreKey(i);
            const QEL_List<QEL_MuxKey> locations = found.getLocations(key);
            // A line without locations is left out unless the settings want it sent anyway. It
            // still counts in the number that stopped expects.
            if (locations.size() == 0 && !s.restoreUnfound) {
                continue;
            }
            // A file without locations, and a file whose locations differ
            // from those of the message so far, begin a message of their own.
            const bool own = locations.size() == 0 || (message && message->getMuxKeys().size() != 0 &&
                                                       !(message->getMuxKeys().get(0) == locations.get(0)));
            // With two files per stream, A, B and C on one location and D on another give {A,B},
            // {C} and {D}: C is cut off by the limit, D by its location. Only the first location
            // of each is compared.
            if (!message || own || message->getDataKeys().size() >= s.filesPerStream) {
                message = std::make_shared<QEL_TrevleRestoreMessage>();
                // Read before the push below, so the session index equals the message's place in
                // mRestoreMessages, counting from 0.
                message->setSessionIndex(static_cast<int32_t>(mRestoreMessages.size()));
                mRestoreMessages.push_back(message);
                // Locations are entered only when a message begins. Files that join later share
                // them, which is why the comparison above decides who may join.
                for (int32_t j = 0; j < locations.size(); ++j) {
                    message->addMuxKey(locations.get(j));
                }
            }
            message->addDataKey(key);
            const std::string& target = s.restores[i].target;
            // Without a target the file goes back to its own name.
            message->putDestination(key, wide(target.empty() ? s.restores[i].file : target));
            // Closes the message. Without this the next file would join it, because a message with
            // no locations passes the comparison above and would keep its empty location list.
            if (locations.size() == 0) {
                message.reset();
            }
        }
        // From here on mNext counts restore messages and no longer backup streams.
        mNext = 0;
        // Sends the first messages up to the stream limit; restoreAnswered sends the others one by
        // one.
        for (int32_t k = 0; k < mOwner.mSettings.streams && mNext < mRestoreMessages.size(); ++k) {
            communicator->postSerializable(mRestoreMessages[mNext++].get());
            ++mRestoresOut;
        }
        // Nothing was found, so no restore answer will come to end the run. It stops here, and
        // with nothing counted in mSaved the init gets 2.
        if (mRestoreMessages.empty()) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // Takes one restore message's result: counts the files restored, reports each to the client,
    // then sends the next message or stops the run.
    void restoreAnswered(const QEL_RestoreResponseMessage& answer)
    {
        int32_t restored = 0;
        std::vector<std::string> names;
        const QEL_RestoreResponseMessage::FileResults& results = answer.getFileResults();
        // Goes through the configured lines and looks each up by key. Lines that belong to another
        // message have no entry in this answer and are passed over.
        for (size_t i = 0; i < mOwner.mSettings.restores.size(); ++i) {
            int32_t status = 1;
            // Both tests are needed: a key without an entry is not a success, and an entry counts
            // only with status 0.
            if (results.get(restoreKey(i), status) && status == 0) {
                ++restored;
                const std::string& file = mOwner.mSettings.restores[i].file;
                // Only the file name is quoted for HANA; the backup id stays bare in both forms.
                names.push_back(mOwner.mSettings.restores[i].backupId + " " + (mHana ? quoted(file) : file));
            }
        }
        received("QEL_RestoreResponseMessage " + std::to_string(answer.getSessionIndex()) +
                 " stop=" + std::to_string(answer.getStopFlag()) + " restored=" + std::to_string(restored) +
                 " results=" + std::to_string(results.size()) +
                 " attributes=" + std::to_string(answer.getAttribs().size()) +
                 " locations=" + std::to_string(answer.getLocations().size()) +
                 " failedLocations=" + std::to_string(answer.getFailedLocations().size()));
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        // Posted before the next restore message or the StopMessage, so the client has these lines
        // before the run moves on.
        for (const std::string& name : names) {
            LogMessage log;
            log.setMessageText(wide("\n#RESTORED " + name + "\n"));
            log.setMessageNumber(0);
            communicator->postMessage(log);
        }
        mSaved += static_cast<size_t>(restored);
        // Lowered before the decision below, so zero means that this was the last message out.
        --mRestoresOut;
        // A stop flag in the answer keeps the next message back. With one stream at a time nothing
        // is then out, and the run stops even though messages are left.
        if (mNext < mRestoreMessages.size() && answer.getStopFlag() == 0) {
            communicator->postSerializable(mRestoreMessages[mNext++].get());
            ++mRestoresOut;
        } else if (mRestoresOut == 0) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // One delete request (109) with a part per line of the client's input
    // list: "<bid> <file>", or in HANA form '#EBID "<bid>" "<file>"'.
    void startDeleteRoad()
    {
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        std::vector<VORN_FilePart> parts;
        std::istringstream lines(mInputList);
        std::string line;
        while (std::getline(lines, line)) {
            // getline removes only the line feed, so a list with carriage returns would otherwise
            // leave one at the end of the file name.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::string bid;
            std::string file;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            if (line.rfind("#EBID", 0) == 0) {
                std::vector<std::string> fields;
                // Takes the text between quotes, at most two pieces: #EBID "X1" "/tmp/a b" gives
                // X1 and /tmp/a b, blanks kept. A quote left open ends the search.
                for (size_t at = line.find('"'); at != std::string::npos && fields.size() < 2;) {
                    const size_t end = line.find('"', at + 1);
                    if (end == std::string::npos) {
                        break;
                    }
                    fields.push_back(line.substr(at + 1, end - at - 1));
                    at = line.find('"', end + 1);
                }
                // With fewer than two pieces the id stays empty, and the line is dropped below.
                if (fields.size() == 2) {
                    bid = fields[0];
                    file = fields[1];
                }
            } else {
                // Splits at white space, so further words are ignored. A line with an id alone
                // leaves the file name empty and is still sent.
                std::istringstream words(line);
                words >> bid >> file;
            }
            // Drops blank lines and HANA lines that could not be split.
            if (bid.empty()) {
                continue;
            }
            VORN_FilePart part;
            // Counts the parts kept so far and not the lines read, so skipped lines leave no gap
            // in the positions.
            part.setPosition(static_cast<int32_t>(parts.size()));
            part.setDescription(wide(bid));
            part.setFileName(wide(file));
            parts.push_back(part);
        }
        const Settings& s = mOwner.mSettings;
        DeleteMessage request;
        // A list without a usable line still sends a request, with a count of 0, and the run goes
        // on with the client's reply.
        request.setFiles(parts.data(), static_cast<int32_t>(parts.size()));
        request.setServerName(wide(s.server));
        request.setNodeName(wide(s.node));
        request.setNodePassword(wide(s.password));
        communicator->postMessage(request);
    }

    // HANA's form of a file name in a result line: in double quotes, a
    // quote inside escaped with a backslash.
    static std::string quoted(const std::string& file)
    {
        // A file named a"b comes out as "a\"b".
        std::string text = "\"";
        for (char c : file) {
            if (c == '"') {
                text += '\\';
            }
            text += c;
        }
        return text + "\"";
    }

    // The delete reply ends the run; an error reply makes it fail, except
    // in HANA runs, where the result lines tell each file's fate.
    void deleteAnswered(bool ok, const std::string& line)
    {
        received(line);
        // Reads as (ok or HANA) ? 0 : 2. The code is kept until Stop_OK, when stopped sends it as
        // the init's answer.
        mDeleteCode = ok || mHana ? 0 : 2;
        if (auto communicator = mpCommunicator.lock()) {
            StopMessage stop;
            communicator->postMessage(stop);
        }
    }

    // One request per listed (server, node); the init is answered when the
    // last one is.
    void startPasswordRoad()
    {
        // A copy, so that the default entry below can be added without changing the settings.
        std::vector<Settings::PasswordRequest> requests = mOwner.mSettings.passwordRequests;
        if (requests.empty()) {
            // Without a list the settings' own server and node make a single request.
            requests.push_back({mOwner.mSettings.server, mOwner.mSettings.node});
        }
        auto communicator = mpCommunicator.lock();
        if (!communicator) {
            return;
        }
        {
            // The full count is set before the first post. Were it raised request by request, a
            // quick first reply could bring it to zero and answer the init with requests still to
            // come.
            std::lock_guard<std::mutex> lock(mPasswordLock);
            mPasswordsOut = requests.size();
        }
        for (const Settings::PasswordRequest& request : requests) {
            PasswordMessage message;
            message.setServerName(wide(request.server));
            message.setNodeName(wide(request.node));
            communicator->postMessage(message);
        }
    }

    // The password itself is never recorded.
    void passwordAnswered(bool ok, const std::string& line)
    {
        received(line);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mPasswordLock);
            // One refusal is kept for the whole road: later successes do not clear it.
            mPasswordRefused = mPasswordRefused || !ok;
            // The test for zero comes first because the counter is unsigned: a reply too many
            // would otherwise wrap it round. Two requests make the second reply the last one.
            last = mPasswordsOut > 0 && --mPasswordsOut == 0;
        }
        // The init is answered outside the lock, which covers just the two fields.
        if (last) {
            answerInit(mPasswordRefused ? 2 : 0);
        }
    }

    void stopped()
    {
        received("Stop_OK");
        // A restore is measured by its list lines, other functions by the files to back up.
        const size_t expected =
            mFunction == "restore" ? mOwner.mSettings.restores.size() : mOwner.mSettings.files.size();
        const bool everySaved = mSaved == expected;
        // The delete road counts nothing in mSaved, so its code comes from the reply that
        // deleteAnswered kept.
        if (mFunction == "delete") {
            answerInit(mDeleteCode);
            return;
        }
        // Reads as (everySaved or inquiring) ? 0 : 2. Two of three files saved give 2, all three
        // give 0.
        answerInit(everySaved || inquiring() ? 0 : 2);
    }

    // Sends the one answer to the init message, with a version delete request attached when the
    // settings ask for it.
    void answerInit(int32_t code)
    {
        // Empty before the init arrives and again once it is answered, so a second call sends
        // nothing.
        if (mpInitChannel.get() == nullptr) {
            return;
        }
        QEL_OnlyPointer<QEL_VersionDeleteMessage> request;
        const Settings& s = mOwner.mSettings;
        if (s.versionDelete) {
            // Stays null when no backup id is set for the deletion; the request then goes out with
            // just the number of versions to keep.
            QEL_VersionDeleteMessage::ZarnInfo* pInfo = nullptr;
            if (!s.versionBackupId.empty()) {
                // As the daemon fills it: the stub server without a class,
                // the inquired server with its management class.
                pInfo = new QEL_VersionDeleteMessage::ZarnInfo();
                pInfo->setBackupIdPrefix(wide(s.versionPrefix));
                pInfo->setBackupId(wide(s.versionBackupId));
                QEL_ServerInfo server;
                server.setServerName(wide(s.server));
                server.setNodeName(wide(s.node));
                server.setPassword(wide(s.password));
                pInfo->addStubServer(server);
                server.setServerLabel(wide(s.managementClass));
                pInfo->addInquireServer(server);
            }
            request = new QEL_VersionDeleteMessage(pInfo);
            request->setVersionsToKeep(s.versionsToKeep);
        }
        // Hands the request over to the response. Without versionDelete it is empty and the
        // response carries the code alone.
        QEL_TrevleInitMessage::Response response(code, std::move(request));
        mpInitChannel->sendSerializable(&response);
        // Letting the channel go is also the mark that the init has been answered.
        mpInitChannel = QEL_OnlyPointer<QEL_ReturnChannel>();
    }

private:
    // The owner outlives the connection's work: it is served on the owner's thread, which the
    // destructor joins.
    StandinDravik& mOwner;
    // Weak because the communicator's handlers hold this connection; a strong pointer back would
    // keep both alive for good.
    std::weak_ptr<QEL_PortalCommunicator> mpCommunicator;
    // Set only between onInit and answerInit.
    QEL_OnlyPointer<QEL_ReturnChannel> mpInitChannel;
    // Messages that went through received, compared with closeAfter.
    int32_t mReceived = 0;
    int32_t mAcknowledged = 0;
    std::string mFunction;
    // Set from the init's class name. It suppresses the "#SAVED" lines, quotes file names in
    // "#RESTORED" lines and lets a failed delete end with 0.
    bool mHana = false;
    // The client's input list, as its init message carried it.
    std::string mInputList;
    // The delete road's answer to the init.
    int32_t mDeleteCode = 2;
    // The backup road: sizes by list position, the files of each stream, the
    // next stream to send, the streams out and the files saved.
    std::vector<int64_t> mSizes;
    // Holds positions in the settings' file list, not names, so the same number also finds the
    // size.
    std::vector<std::vector<size_t>> mStreams;
    // The numbered inquiry: whether it is on, and what its 229s named.
    struct NumberedFound {
        std::string description;
        std::string file;
    };
    // Decides whom an ErrorMessage concerns.
    bool mNumbered = false;
    std::vector<NumberedFound> mFound;
    // The restore road: the messages for the found files and how many are out.
    std::vector<std::shared_ptr<QEL_TrevleRestoreMessage>> mRestoreMessages;
    // Raised with each restore message sent and lowered with each answer; the run may stop only at
    // zero.
    int32_t mRestoresOut = 0;
    // The next item to send: a position in mStreams on the backup road, in mRestoreMessages on the
    // restore road.
    size_t mNext = 0;
    // Backup streams without a reply, oldest first. streamEnded relies on this order when a reply
    // names no stream.
    std::vector<size_t> mOutstanding;
    // Files saved, files restored, or list lines that a numbered inquiry answered, according to
    // the road; stopped compares it with the expected number.
    size_t mSaved = 0;
    // The password road: requests not yet answered, and whether one failed.
    std::mutex mPasswordLock;
    size_t mPasswordsOut = 0;       // mPasswordLock
    bool mPasswordRefused = false;  // mPasswordLock
};

namespace {

// Wraps a callable as a handler for class-named objects; what the callable returns is passed on as
// the handler's result.
template <class Function>
class ObjectHandler : public QEL_SerializableHandler {
public:
    explicit ObjectHandler(Function function) : mFunction(function) {}
    // The handler owns the message for the length of the call, so the callable must not keep the
    // reference it is given.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        return mFunction(*message);
    }

private:
    Function mFunction;
};

// Lets the compiler work out the type of a lambda, which a caller could not write down itself.
template <class Function>
QEL_OnlyPointer<QEL_SerializableHandler> objectHandler(Function function)
{
    return QEL_OnlyPointer<QEL_SerializableHandler>(new ObjectHandler<Function>(function));
}

// A numbered message of type M, read and handed on.
template <class M>
class NumberedHandler : public QEL_MessageHandler {
public:
    NumberedHandler(std::shared_ptr<void> keep, std::function<void(M&)> function)
        : QEL_MessageHandler(M::TYPE),
          mKeep(std::move(keep)),
          mFunction(std::move(function))
    {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        M message;
        // Fills the typed message from the block before the function sees it.
        block.readNested(message);
        mFunction(message);
        return 0;
    }

private:
    // Keeps alive the object that the function reaches through a raw pointer. As a pointer to void
    // it needs no knowledge of the type it holds.
    std::shared_ptr<void> mKeep;
    std::function<void(M&)> mFunction;
};

// The caller names M, so a lambda converts to the function type; M could not be deduced from a
// lambda.
template <class M>
QEL_OnlyPointer<QEL_MessageHandler> numbered(std::shared_ptr<void> keep, std::function<void(M&)> function)
{
    return QEL_OnlyPointer<QEL_MessageHandler>(new NumberedHandler<M>(std::move(keep), std::move(function)));
}

// Like NumberedHandler, but the type number is passed in and the function gets no message: only
// the arrival counts.
class AcknowledgementHandler : public QEL_MessageHandler {
public:
    AcknowledgementHandler(int32_t type, std::shared_ptr<void> keep, std::function<void()> function)
        : QEL_MessageHandler(type),
          mKeep(std::move(keep)),
          mFunction(std::move(function))
    {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        Config_OK_Message ok;
        block.readNested(ok);
        mFunction();
        return 0;
    }

private:
    std::shared_ptr<void> mKeep;
    std::function<void()> mFunction;
};

}  // namespace

// Registers one sample object of each class by hand. The constructor values, such as "dummy" and
// zeros, are fillers. LibraryRoad adds its own classes on the way.
void StandinDravik::registerClasses()
{
    QEL_Serializable::registerClass(new QEL_Version(QEL_WString(u"dummy"), 0, 0, 0, 0));
    QEL_Serializable::registerClass(new QEL_FakeMode());
    QEL_Serializable::registerClass(new QEL_Profile());
    QEL_Serializable::registerClass(new QEL_InitMessage());
    QEL_Serializable::registerClass(new QEL_TrevleInitMessage());
    QEL_Serializable::registerClass(new QEL_ServiceKey());
    QEL_Serializable::registerClass(new QEL_ServiceResponseMessage(0));
    QEL_Serializable::registerClass(new QEL_ServiceDoneMessage(0));
    QEL_Serializable::registerClass(new QEL_Exception(0));
    QEL_Serializable::registerClass(new QEL_VersionResponseMessage());
    QEL_Serializable::registerClass(new QEL_TrevleInitMessage::Response(0));
    QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
    QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
    QEL_Serializable::registerClass(new QEL_ServerInfo());
    QEL_Serializable::registerClass(new QEL_ConfigMessage());
    QEL_Serializable::registerClass(new QEL_SormiConfigMessage());
    LibraryRoad::registerClasses();
    QEL_Serializable::registerClass(new QEL_ZarnSessionStateMessage());
    QEL_Serializable::registerClass(new QEL_FileInformationMessage());
    QEL_Serializable::registerClass(new QEL_BackupMessage());
    QEL_Serializable::registerClass(new QEL_DataKey(QEL_WString(u"*"), QEL_WString(u"*")));
    QEL_Serializable::registerClass(new QEL_InquireMessage(1, 0));
    QEL_Serializable::registerClass(new QEL_InquiredMessage());
    QEL_Serializable::registerClass(new QEL_StubKey());
    QEL_Serializable::registerClass(new QEL_MuxKey());
    QEL_Serializable::registerClass(new QEL_RestoreInfo());
    QEL_Serializable::registerClass(new QEL_RestoreMessage());
    QEL_Serializable::registerClass(new QEL_TrevleRestoreMessage());
    QEL_Serializable::registerClass(new QEL_RestoreResponseMessage());
    QEL_Serializable::registerClass(new QEL_RestoreResponseMessage::Attrib());
}

StandinDravik::StandinDravik(const Settings& settings, const std::string& portFile) : mSettings(settings)
{
    // Port 0 lets the system pick a free port, which comes back in mPort, so several instances can
    // run side by side.
    const int32_t error = QEL_PlatformSocket::listenLoopback(QEL_PlatformSocket::FAMILY_INET, 0, &mListener, &mPort);
    if (error != 0) {
        // Thrown before the thread exists, so there is nothing to join.
        throw std::runtime_error("standin-dravik cannot listen on loopback: error " + std::to_string(error));
    }
    // Written once the socket is listening, so whoever reads the port from the file can connect
    // straight away.
    if (!portFile.empty()) {
        std::ofstream out(portFile);
        out << mPort << "\n";
    }
    // Started last, because serve uses the listener and the lock from its first moment.
    mThread = std::thread([this] { serve(); });
}

// The order matters: stop ends the accept and the current connection, the join waits for the
// thread, and only then is the listener closed, which accept was using until that point.
StandinDravik::~StandinDravik()
{
    stop();
    if (mThread.joinable()) {
        mThread.join();
    }
    QEL_PlatformSocket::close(mListener);
}

// May be called more than once; calls after the first return at once.
void StandinDravik::stop()
{
    std::shared_ptr<QEL_PortalCommunicator> current;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStopping) {
            return;
        }
        mStopping = true;
        // Copied under the lock and shut down outside it, because the handlers on that
        // communicator take the same lock in record.
        current = mpCurrent;
    }
    if (current) {
        current->shutdown();
    }
    // Wakes the accept with a connection of our own.
    try {
        // accept blocks and does not look at mStopping by itself. This connection makes it return,
        // and serve then sees the flag and closes the handle unserved.
        QEL_ClientSocketFactory factory;
        QEL_CountedPointer<QEL_Portal> wake = factory.mConnect(mPort, QEL_CString("127.0.0.1"), 0);
        wake->stop(2);
    } catch (const QEL_Exception&) {
        // The serving thread has ended already.
    }
}

// Serves one client at a time: serveOne returns only when its connection is over, and later
// clients wait in the listen queue.
void StandinDravik::serve()
{
    for (;;) {
        QEL_PlatformSocket::Handle handle = QEL_PlatformSocket::INVALID_HANDLE;
        unsigned char address[QEL_PlatformSocket::MAX_ADDRESS_LENGTH];
        uint32_t length = 0;
        // Called without the lock, since it may block for as long as no client comes.
        const int32_t error = QEL_PlatformSocket::accept(mListener, &handle, address, &length);
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Looked at before the error, so a failure while stopping leaves no "accept failed" in
            // the transcript.
            if (mStopping) {
                if (error == 0) {
                    QEL_PlatformSocket::close(handle);
                }
                return;
            }
        }
        // A failure at another time ends the thread for good: no further client is served.
        if (error != 0) {
            record("accept failed");
            return;
        }
        QEL_PlatformSocket::setNonBlocking(handle, 1);
        serveOne(QEL_CountedPointer<QEL_Portal>(new QEL_Socket(handle, new QEL_InetSocketAddr(address, length))));
    }
}

// Sets up one connection, runs it to its end and counts it. Handlers are registered before start,
// so the first message already finds its own.
void StandinDravik::serveOne(const QEL_CountedPointer<QEL_Portal>& portal)
{
    auto communicator = std::make_shared<QEL_PortalCommunicator>(portal);
    auto connection = std::make_shared<Connection>(*this, communicator);
    bool library = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mpLibrary) {
            // Runs under mLock, which record takes as well, so install must only store the
            // callback and not call it.
            mpLibrary->install(communicator, mSettings, [this](const std::string& line) { record(line); });
            library = true;
        }
    }
    communicator->registerSerializableHandler(
        QEL_WString(u"QEL_Version"),
        objectHandler([connection](QEL_Serializable& object) { return connection->onVersion(object); }));
    communicator->registerSerializableHandler(
        QEL_WString(u"QEL_InitMessage"),
        objectHandler([connection](QEL_Serializable& object) { return connection->onInit(object); }));
    // Counts as an acknowledgement just as Config_OK does, and wants no reply.
    communicator->registerSerializableHandler(
        QEL_WString(u"QEL_ServiceResponseMessage"), objectHandler([connection](QEL_Serializable& object) {
            const auto& done = static_cast<const QEL_ServiceResponseMessage&>(object);
            connection->acknowledged(narrow(object.getClassName()) + " " + narrow(done.getText()) + " " +
                                     std::to_string(done.getResult()));
            return QEL_OnlyPointer<QEL_Serializable>();
        }));
    // A storage session taken into use waits for an answer, whose arrival is
    // all that counts; a release is only reported. Neither is recorded: they
    // interleave with the streams in no fixed order. The library road answers
    // and records them itself.
    if (!library) {
        communicator->registerSerializableHandler(
            QEL_WString(u"QEL_ZarnSessionStateMessage"), objectHandler([](QEL_Serializable& object) {
                const auto& state = static_cast<const QEL_ZarnSessionStateMessage&>(object);
                // State 1 is answered with a copy of the message itself; other states get no
                // reply.
                if (state.getState() != 1) {
                    return QEL_OnlyPointer<QEL_Serializable>();
                }
                return QEL_OnlyPointer<QEL_Serializable>(state.clone());
            }));
    }
    communicator->registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler>(new AcknowledgementHandler(
        Config_OK_Message::TYPE, connection, [connection] { connection->acknowledged("Config_OK"); })));
    // A raw pointer for the lambdas below. The shared pointer passed beside each one keeps the
    // connection alive for as long as its handler.
    Connection* road = connection.get();
    communicator->registerMessageHandler(numbered<Backup_OK_Message>(connection, [road](Backup_OK_Message& m) {
        road->streamEnded(m.getIdx(), true, "Backup_OK " + std::to_string(m.getIdx()));
    }));
    // The index alone picks the stream; the codes and the text go only into the transcript.
    communicator->registerMessageHandler(numbered<Backup_Err_Message>(connection, [road](Backup_Err_Message& m) {
        road->streamEnded(m.getIdx(), false,
                          "Backup_Err " + std::to_string(m.getIdx()) + " " + std::to_string(m.getReturnCode()) + " " +
                              std::to_string(m.getThirdCode()) + " " + std::to_string(m.getFourthCode()) + " " +
                              std::to_string(m.getFifthCode()) + " '" + narrow(m.getErrorString()) + "'");
    }));
    communicator->registerMessageHandler(numbered<ErrorMessage>(connection, [road](ErrorMessage& m) {
        road->errorAnswered("ErrorMessage '" + narrow(m.getErrorString()) + "'");
    }));
    communicator->registerMessageHandler(
        numbered<Stop_OK_Message>(connection, [road](Stop_OK_Message&) { road->stopped(); }));
    communicator->registerMessageHandler(
        numbered<InquiredMessage>(connection, [road](InquiredMessage& m) { road->numberedFound(m); }));
    communicator->registerMessageHandler(numbered<Inquire_OK_Message>(connection, [road](Inquire_OK_Message& m) {
        road->numberedDone("Inquire_OK " + std::to_string(m.getEchoNumber()));
    }));
    communicator->registerMessageHandler(numbered<Delete_OK_Message>(
        connection, [road](Delete_OK_Message&) { road->deleteAnswered(true, "Delete_OK"); }));
    communicator->registerMessageHandler(numbered<Delete_Err_Message>(connection, [road](Delete_Err_Message& m) {
        road->deleteAnswered(false, "Delete_Err " + std::to_string(m.getReturnCode()) + " " +
                                        std::to_string(m.getThirdCode()) + " '" + narrow(m.getErrorString()) + "'");
    }));
    communicator->registerMessageHandler(numbered<Password_OK_Message>(connection, [road](Password_OK_Message& m) {
        road->passwordAnswered(true, "Password_OK " + narrow(m.getBrevikserver()) + " ***");
    }));
    communicator->registerMessageHandler(numbered<Password_Err_Message>(connection, [road](Password_Err_Message& m) {
        road->passwordAnswered(false, "Password_Err " + std::to_string(m.getReturnCode()) + " " +
                                          std::to_string(m.getThirdCode()) + " " + std::to_string(m.getFourthCode()) +
                                          " " + std::to_string(m.getFifthCode()) + " '" + narrow(m.getErrorString()) +
                                          "'");
    }));
    communicator->registerSerializableHandler(QEL_WString(u"QEL_InquiredMessage"),
                                              objectHandler([connection](QEL_Serializable& object) {
                                                  connection->inquired(QEL_InquiredMessage::asInquiredMessage(object));
                                                  return QEL_OnlyPointer<QEL_Serializable>();
                                              }));
    communicator->registerSerializableHandler(
        QEL_WString(u"QEL_RestoreResponseMessage"), objectHandler([connection](QEL_Serializable& object) {
            connection->restoreAnswered(QEL_RestoreResponseMessage::asRestoreResponseMessage(object));
            return QEL_OnlyPointer<QEL_Serializable>();
        }));
    {
        // The flag is tested and mpCurrent set under one lock. So either this sees the stop, or
        // stop sees the communicator and shuts it down; neither can miss the other.
        std::lock_guard<std::mutex> lock(mLock);
        if (mStopping) {
            return;
        }
        mpCurrent = communicator;
    }
    communicator->start();
    // Blocks until the connection is over, whether the client, closeAfter or stop ended it.
    communicator->join();
    communicator->shutdown();
    {
        // mpCurrent is cleared so that a later stop does not reach for a finished communicator.
        std::lock_guard<std::mutex> lock(mLock);
        mpCurrent.reset();
        ++mServed;
        mChanged.notify_all();
    }
    // Recorded after the count was raised, so whoever waits for this line finds the connection in
    // served(). It stands outside the block because record takes the lock itself.
    record("connection ended");
}

// Called from the serving thread and from the communicators' handlers, hence the lock; it also
// wakes waitFor.
void StandinDravik::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mLock);
    mTranscript.push_back(line);
    mChanged.notify_all();
}

// Returns a copy, so the caller can read it while further lines are added.
std::vector<std::string> StandinDravik::transcript()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mTranscript;
}

// Returns true as soon as a line begins with the given text, false after 30 seconds. Lines already
// there count, also those of earlier connections.
bool StandinDravik::waitFor(const std::string& start)
{
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [&] {
        for (const std::string& line : mTranscript) {
            // Compares only the beginning: "Backup_OK 1" is also met by "Backup_OK 12".
            if (line.compare(0, start.size(), start) == 0) {
                return true;
            }
        }
        return false;
    });
}

// The first call creates the library and thereby switches it on for connections set up afterwards;
// without a call serveOne answers the session states itself.
LibraryRoad& StandinDravik::library()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mpLibrary) {
        mpLibrary = std::make_unique<LibraryRoad>();
    }
    return *mpLibrary;
}

// Counts connections that ran to their end; one given up in serveOne because of a stop is not
// included.
int32_t StandinDravik::served()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mServed;
}

}  // namespace standin
