#pragma once

// A daemon connection with the initial handlers and a scripted data mover at
// the other end of a loopback connection: the data mover records what the
// daemon sends and answers it as the script says.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/numbered/backup-err-message.h"
#include "common/messages/numbered/backup-ok-message.h"
#include "common/messages/numbered/config-ok-message.h"
#include "common/messages/numbered/delete-err-message.h"
#include "common/messages/numbered/delete-ok-message.h"
#include "common/messages/numbered/deletemessage.h"
#include "common/messages/numbered/inquire-err-message.h"
#include "common/messages/numbered/inquire-ok-message.h"
#include "common/messages/numbered/errorpmessage.h"
#include "common/messages/numbered/inquiremessage.h"
#include "common/messages/numbered/logmessage.h"
#include "common/messages/numbered/password-err-message.h"
#include "common/messages/numbered/password-ok-message.h"
#include "common/messages/numbered/passwordmessage.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-restoreresponsemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-trevlerestoremessage.h"
#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "common/messages/qel-versionresponsemessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/messages/numbered/stop-ok-message.h"
#include "common/messages/numbered/stopmessage.h"
#include "dravik/acceptor/qel-vornprocessconnection.h"
#include "dravik/acceptor/serverrun.h"
#include "dravik/handlers/qel-initialhandlers.h"
#include "dravik/planner/para.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "common/profiles/qel-initmessage.h"
#include "library/communication/qel-messagehandler.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-tlslogwriter.h"
#include "tests/library/communication/qel-portalcommunicator-test-support.h"

namespace handlerstest {

using commtest::Events;
using socktest::narrow;

// Keeps the text of every record it is given.
class RecordingWriter : public QEL_LogWriter {
public:
    void log(const QEL_MsgString& message) override { mEvents.add(narrow(message.getText())); }
    // The three levels all end in log(), so the list keeps the order of records across levels but
    // not the level itself.
    void info(const QEL_MsgString& message) override { log(message); }
    void warning(const QEL_MsgString& message) override { log(message); }
    void error(const QEL_MsgString& message) override { log(message); }
    Events mEvents;
};

// A planner's client that goes nowhere.
class NoClient : public Para::Client {
public:
    // Both kinds of message are dropped, so a planner can run without a connection behind it.
    void postMessage(QEL_MessageBlock&) override {}
    void postSerializable(QEL_Serializable*) override {}
    // A fixed uid of 0, root's on Unix, whatever account runs the test.
    uint32_t getPeerUid() const override { return 0; }
};

// A numbered handler made of a function of the block.
class BlockHandler : public QEL_MessageHandler {
public:
    using Function = std::function<void(QEL_MessageBlock&)>;
    // The number goes to the base class as the message type handled. The function is kept for the
    // handler's lifetime, so whatever it captures has to live as long.
    BlockHandler(int32_t number, Function function) : QEL_MessageHandler(number), mFunction(std::move(function)) {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        mFunction(block);
        // The function returns nothing, so the result is 0 whatever it did; a test sees its effect
        // in what it records or posts.
        return 0;
    }

private:
    Function mFunction;
};

// ---- library clients ----

class RecordingAssociation : public QEL_VornProcessServiceAssociation {
public:
    explicit RecordingAssociation(const QEL_WString& name) : mName(name) {}
    QEL_WString getName() override { return mName; }
    void init(const QEL_InitMessage& /*message*/, QEL_OnlyPointer<QEL_ReturnChannel> channel) override
    {
        // The association answers the client itself.
        channel->sendInt(42);
    }

private:
    QEL_WString mName;
};

class RecordingFactory : public QEL_LumoServiceControlerFactory {
public:
    // Only the call is counted. The connection is not kept, so the factory does not prolong its
    // life.
    void registerHandlers(const std::shared_ptr<QEL_VornProcessConnection>& /*pcConnection*/) override
    {
        ++registrations;
    }
    void prepare(const QEL_InitMessage& /*message*/) override {}
    std::shared_ptr<QEL_VornProcessServiceAssociation> create(const QEL_InitMessage& message) override
    {
        ++created;
        // The association takes the message's function as its name, so getName() shows which
        // request it was made for.
        return std::make_shared<RecordingAssociation>(message.getFunction());
    }
    void terminateServiceControler(const QEL_ServiceKey& /*key*/) override { ++terminations; }

    // Read by the test after the answers it waits for.
    int32_t registrations = 0;
    int32_t created = 0;
    int32_t terminations = 0;
};

// The scripted data mover: what the daemon sent, as lines, and the answers
// the script gives.
class ScriptedDataMover {
public:
    // Registers a handler for each kind of message the daemon may send. The handlers capture this,
    // so the mover has to outlive their last call; the fixture ensures it by joining the
    // communicator in TearDown before its members are destroyed.
    explicit ScriptedDataMover(const std::shared_ptr<QEL_PortalCommunicator>& pcClient) : mpcClient(pcClient)
    {
        mpcClient->registerSerializableHandler(
            QEL_WString(QEL_BackupMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const QEL_BackupMessage& backup = QEL_BackupMessage::asBackupMessage(*object);
                // Index 0 with the file /a and the server SRVA, label L and no options, gives
                // "backup 0 files /a servers SRVA/L[]".
                std::string line = std::string("backup ") + std::to_string(backup.getIdx()) + " files";
                for (int32_t k = 0; k < backup.getDataKeys().size(); ++k) {
                    line += std::string(" ") + narrow(backup.getDataKeys().get(k).getFileName());
                }
                line += " servers";
                for (int32_t k = 0; k < backup.getServers().size(); ++k) {
                    const QEL_ServerInfo& server = backup.getServers().get(k);
                    line += std::string(" ") + narrow(server.getServerName()) + "/" + narrow(server.getServerLabel()) +
                            "[" + narrow(server.getSessionOptions()) + "]";
                }
                // Recorded before the answer is posted: once a test sees the daemon react to the
                // answer, the line is already in mLines. The other handlers that answer keep the
                // same order.
                record(line);
                // One verdict covers the whole request, however many files it carries.
                const bool fail = takeVerdict();
                if (fail) {
                    Backup_Err_Message reply;
                    // Either answer carries the request's own index, which tells the daemon which
                    // of several open backups it belongs to.
                    reply.setIdx(backup.getIdx());
                    mpcClient->postMessage(reply);
                } else {
                    Backup_OK_Message reply;
                    reply.setIdx(backup.getIdx());
                    mpcClient->postMessage(reply);
                }
                // The answer has already gone out through postMessage, so the handler has no
                // object of its own to return.
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        mpcClient->registerSerializableHandler(
            QEL_WString(QEL_ConfigMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const auto& config = static_cast<const QEL_ConfigMessage&>(*object);
                // Set for the server entries' handler below, which marks the entries arriving
                // after this point.
                mConfigured = true;
                // The configuration is recorded but not answered here. The test sends the answer
                // with configOk(), and so decides when the daemon may go on.
                record(std::string("config ") + narrow(config.getBid()));
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        // The server entries sent ahead for the client's logons, apart from
        // the lines: "<server> <node> <password> [<options>]", and
        // " after the configuration" when one came later.
        mpcClient->registerSerializableHandler(
            QEL_WString(QEL_ServerInfo::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const QEL_ServerInfo& server = QEL_ServerInfo::asServerInfo(*object);
                mAhead.add(narrow(server.getServerName()) + " " + narrow(server.getNodeName()) + " " +
                           narrow(server.getPassword()) + " [" + narrow(server.getSessionOptions()) + "]" +
                           (mConfigured ? " after the configuration" : ""));
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        mpcClient->registerSerializableHandler(QEL_WString(QEL_FileInformationMessage::kClassName),
                                               new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable>) {
                                                   // Only the arrival is recorded; the content of the
                                                   // message is not looked at.
                                                   record("file information");
                                                   return QEL_OnlyPointer<QEL_Serializable>();
                                               }));
        // The planner's errors and log records for the client's own log.
        mpcClient->registerMessageHandler(new BlockHandler(ErrorPMessage::TYPE, [this](QEL_MessageBlock& block) {
            ErrorPMessage error;
            block.readNested(error);
            // Errors and log records go to a list of their own, so they cannot slip between the
            // requests that a test compares as a whole in mLines.
            mNotices.add(std::string("error: ") + narrow(error.getErrorString()));
        }));
        mpcClient->registerMessageHandler(new BlockHandler(LogMessage::TYPE, [this](QEL_MessageBlock& block) {
            LogMessage log;
            block.readNested(log);
            mNotices.add(std::string("log ") + std::to_string(log.getMessageNumber()) + ": " +
                         narrow(log.getMessageText()));
        }));
        mpcClient->registerSerializableHandler(
            QEL_WString(QEL_InquireMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const QEL_InquireMessage& inquire = QEL_InquireMessage::asInquireMessage(*object);
                record(std::string("inquiry files ") + std::to_string(inquire.getDataKeys().size()));
                QEL_InquiredMessage inquired;
                for (int32_t k = 0; k < inquire.getDataKeys().size(); ++k) {
                    const QEL_DataKey& key = inquire.getDataKeys().get(k);
                    std::lock_guard<std::mutex> lock(mMutex);
                    // Each entry under the file's name adds a location, so a file stored as copies
                    // 1 and 2 gets two. A file without an entry adds none, and that absence is how
                    // the daemon learns it was never stored: two files asked for and one stored
                    // give one location.
                    for (const auto& [name, location] : mStored) {
                        if (name == narrow(key.getFileName())) {
                            inquired.addLocation(key, location, 100.0);
                        }
                    }
                }
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    // Stubs are not matched against the files asked for: each inquiry reports all
                    // of them, and they stay for the next one.
                    for (const auto& [name, objectKey] : mStubs) {
                        inquired.addStubKey(QEL_WString(name.c_str()), QEL_WString(objectKey.c_str()), 0,
                                            QEL_ServerInfo());
                    }
                }
                // Posted after both locks are released, so the mutex is not held while sending.
                mpcClient->postSerializable(&inquired);
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        mpcClient->registerSerializableHandler(
            QEL_WString(QEL_TrevleRestoreMessage::kClassName),
            new commtest::FunctionHandler([this](QEL_OnlyPointer<QEL_Serializable> object) {
                const auto& restore = static_cast<const QEL_RestoreMessage&>(*object);
                std::string line = std::string("restore session ") + std::to_string(restore.getSessionIndex());
                QEL_RestoreResponseMessage response;
                // The session index goes back unchanged, so the daemon can tell which of its
                // restore requests this answers.
                response.setSessionIndex(restore.getSessionIndex());
                // A failed request fails its files and reports its objects
                // readable again, as the data mover does.
                const bool fail = takeVerdict();
                for (int32_t k = 0; k < restore.getDataKeys().size(); ++k) {
                    line += std::string(" ") + narrow(restore.getDataKey(k).getFileName());
                    // 0 is a restored file, 1 a failed one.
                    response.putFileResult(restore.getDataKey(k), fail ? 1 : 0);
                    // With a mode of 0 the answer carries no attributes at all, instead of
                    // attributes with an empty mode.
                    if (mModes != 0) {
                        response.addAttrib(QEL_CString(narrow(restore.getDataKey(k).getFileName()).c_str()),
                                           mModes, 0, 0);
                    }
                }
                // The stored objects read, whose sessions the daemon then
                // gives back.
                for (int32_t m = 0; m < restore.getMuxKeys().size(); ++m) {
                    if (fail) {
                        response.putLocationResult(restore.getMuxKey(m), 0);
                    }
                    // Added after a failure as well, since the daemon gives back sessions for the
                    // objects listed here. With one session and two files, the second can go out
                    // only after the first one's answer has freed it.
                    response.addLocation(restore.getMuxKey(m));
                }
                record(line);
                mpcClient->postSerializable(&response);
                return QEL_OnlyPointer<QEL_Serializable>();
            }));
        mpcClient->registerMessageHandler(new BlockHandler(StopMessage::TYPE, [this](QEL_MessageBlock& block) {
            StopMessage stop;
            block.readNested(stop);
            // A stop succeeds in every case and takes no verdict, and neither does the inquiry for
            // files. Only backups, restores and the numbered inquire, delete and password requests
            // use up the script.
            record("stop");
            Stop_OK_Message reply;
            mpcClient->postMessage(reply);
        }));
        // This numbered request names a server and gets a plain yes or no. It is not the
        // QEL_InquireMessage above, which is answered with locations; the lines differ too,
        // "inquire" here and "inquiry files" there.
        mpcClient->registerMessageHandler(new BlockHandler(InquireMessage::TYPE, [this](QEL_MessageBlock& block) {
            InquireMessage inquire;
            block.readNested(inquire);
            record(std::string("inquire ") + narrow(inquire.getServerName()) + " files " +
                   std::to_string(inquire.getFile_count()) + " [" + narrow(inquire.getSessionOptions()) + "]");
            if (takeVerdict()) {
                Inquire_Err_Message reply;
                mpcClient->postMessage(reply);
            } else {
                Inquire_OK_Message reply;
                mpcClient->postMessage(reply);
            }
        }));
        mpcClient->registerMessageHandler(new BlockHandler(DeleteMessage::TYPE, [this](QEL_MessageBlock& block) {
            DeleteMessage deletion;
            block.readNested(deletion);
            // The count is tested first, so an empty list is never indexed. Only the first entry
            // decides: with a file name the line says "named", without one, or with no entry,
            // "ids".
            const bool named = deletion.getFile_count() > 0 && deletion.getFiles()[0].getFileName().length() > 0;
            record(std::string("delete ") + narrow(deletion.getServerName()) + (named ? " named" : " ids") + " [" +
                   narrow(deletion.getSessionOptions()) + "]");
            if (takeVerdict()) {
                Delete_Err_Message reply;
                mpcClient->postMessage(reply);
            } else {
                Delete_OK_Message reply;
                mpcClient->postMessage(reply);
            }
        }));
        mpcClient->registerMessageHandler(new BlockHandler(PasswordMessage::TYPE, [this](QEL_MessageBlock& block) {
            PasswordMessage change;
            block.readNested(change);
            record(std::string("password ") + narrow(change.getServerName()) + " [" +
                   narrow(change.getSessionOptions()) + "]");
            if (takeVerdict()) {
                Password_Err_Message reply;
                mpcClient->postMessage(reply);
            } else {
                Password_OK_Message reply;
                // The new password is derived from the server's name, so a test can predict it:
                // SRVA gets NEW_SRVA.
                reply.setNewPassword(QEL_WString(u"NEW_") + change.getServerName());
                reply.setBrevikserver(change.getServerName());
                mpcClient->postMessage(reply);
            }
        }));
    }

    // The next answers, in order: true fails the request; answers beyond
    // the script succeed.
    void script(std::deque<bool> verdicts)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Replaces whatever is left of an earlier script; it does not append to it.
        mVerdicts = std::move(verdicts);
    }
    void store(const std::string& name, const QEL_MuxKey& location)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A second call with the same name adds another location beside the first, which is how a
        // test sets up several copies of one file.
        mStored.emplace_back(name, location);
    }
    // An incremental stub object of the file, which the next inquiry reports.
    void storeStub(const std::string& name, const std::string& objectKey)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStubs.emplace_back(name, objectKey);
    }
    // The mode each restored file's answer reports (as the data mover does
    // for a file it wrote), 0 for none.
    void reportModes(uint32_t mode) { mModes = mode; }
    // Called from the test's thread, unlike the other answers, which the handlers post. The mover
    // never sends it on its own.
    void configOk()
    {
        Config_OK_Message reply;
        mpcClient->postMessage(reply);
    }
    Events mLines;
    Events mNotices;
    Events mAhead;

private:
    void record(const std::string& line) { mLines.add(line); }
    // Takes the next verdict off the front. With the script {true} the first request fails, and
    // the second finds the queue empty and succeeds, so a restore that is tried again works the
    // second time.
    bool takeVerdict()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mVerdicts.empty()) {
            return false;
        }
        const bool verdict = mVerdicts.front();
        mVerdicts.pop_front();
        return verdict;
    }

    std::shared_ptr<QEL_PortalCommunicator> mpcClient;
    std::atomic<bool> mConfigured{false};
    // Atomic because the test's thread sets it while a handler may be reading it; the mutex is not
    // taken for it.
    std::atomic<uint32_t> mModes{0};
    std::mutex mMutex;
    std::deque<bool> mVerdicts;                               // under mMutex
    std::vector<std::pair<std::string, QEL_MuxKey>> mStored;  // under mMutex
    std::vector<std::pair<std::string, std::string>> mStubs;  // under mMutex
};

// The daemon's end as the listener makes it, and a scripted data mover.
class DaemonConnectionTest : public socktest::CommunicationTest {
protected:
    void SetUp() override
    {
        CommunicationTest::SetUp();
        // Objects are rebuilt from a registered prototype of their class. Both ends live in this
        // process, so the daemon's classes and those the data mover reads are registered side by
        // side.
        registerDaemonClasses();
        // What the data mover's side reads.
        QEL_Serializable::registerClass(new QEL_VersionResponseMessage());
        QEL_Serializable::registerClass(new QEL_ConfigMessage());
        QEL_Serializable::registerClass(new QEL_BackupMessage());
        QEL_Serializable::registerClass(new QEL_FileInformationMessage());
        QEL_Serializable::registerClass(new QEL_TrevleInitMessage::Response(0));
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage());
        QEL_Serializable::registerClass(new QEL_VersionDeleteMessage::ZarnInfo());
        QEL_Serializable::registerClass(new QEL_TrevleRestoreMessage());
        socktest::Connection connection = socktest::connectLoopback(mListener, true);
        mpServerSocket = &static_cast<socktest::CountingSocket&>(*connection.server);
        mRecording = std::make_shared<commtest::RecordingCommunicator>(connection.client);
        // The same object under two types: mClient for the general interface, mRecording for a
        // test that needs what the recording subclass adds.
        mClient = mRecording;
        mClientLog = std::make_shared<RecordingWriter>();
        mClient->setLogWriter(mClientLog);
        // The mover registers its handlers here, before start(), so no message can arrive without
        // one.
        mMover = std::make_unique<ScriptedDataMover>(mClient);
        mServer = std::make_shared<QEL_VornProcessConnection>(connection.server, 0);
        mServerLog = std::make_shared<RecordingWriter>();
        mServer->setLogWriter(mServerLog);
        mLogWriter = std::make_shared<QEL_TlsLogWriter>(std::shared_ptr<QEL_LogWriter>());
        // As in the daemon: the default log writes through the per-thread
        // writer, which the handlers point at their connection's peer.
        QEL_DefaultLog::create(mLogWriter);
        // The handlers are moved out of the list into the connection, which leaves the list's
        // entries empty; it is not used after the loop.
        for (QEL_Dravik::InitialHandler& handler : QEL_InitialHandlers::make(mServer, mLogWriter)) {
            mServer->registerSerializableHandler(handler.className, std::move(handler.pHandler));
        }
    }
    void TearDown() override
    {
        // Each end is shut down and then joined, the daemon's first. After the loop no handler
        // runs any more, so the mover and the log writers can be destroyed.
        for (const std::shared_ptr<QEL_PortalCommunicator>& communicator :
             {std::static_pointer_cast<QEL_PortalCommunicator>(mServer), mClient}) {
            communicator->shutdown();
            communicator->join();
        }
        // Comes after the joins, so no connection thread is still logging while the default log is
        // changed. The log outlives the test and must not keep this fixture's writer.
        QEL_DefaultLog::replace(std::shared_ptr<QEL_LogWriter>(), mLogWriter);
    }
    // Kept out of SetUp so that a test can store files, script verdicts or add handlers before the
    // first message moves.
    void start()
    {
        mClient->start();
        mServer->start();
    }

    socktest::Listener mListener;
    std::shared_ptr<QEL_PortalCommunicator> mClient;
    std::shared_ptr<commtest::RecordingCommunicator> mRecording;
    std::shared_ptr<RecordingWriter> mClientLog;
    std::unique_ptr<ScriptedDataMover> mMover;
    std::shared_ptr<QEL_VornProcessConnection> mServer;
    socktest::CountingSocket* mpServerSocket = nullptr;  // the daemon's end, owned by mServer
    std::shared_ptr<RecordingWriter> mServerLog;
    std::shared_ptr<QEL_TlsLogWriter> mLogWriter;
};

}  // namespace handlerstest
