/*
 * Answers a library client from a set of callbacks that install binds to one connection's
 * communicator, by class name for objects and by type number for the info message. A callback
 * records what arrived, then returns the reply object or an empty pointer. The init request is the
 * exception: its return channel is kept while the configs go out, and the number follows once the
 * last of them is acknowledged. The callbacks of a connection share one Handlers object, while the
 * prepared answers live in LibraryRoad, carry over between connections and are used under its
 * mLock.
 */
#include "standin-dravik/standin-library.h"

#include <utility>

#include "common/messages/numbered/infomessage.h"
#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-restoreinfo.h"
#include "common/messages/qel-restoremessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicedonemessage.h"
#include "common/messages/qel-serviceresponsemessage.h"
#include "common/messages/qel-sormiconfigmessage.h"
#include "common/messages/qel-sormiopenmessage.h"
#include "common/messages/qel-sormiopenresponsemessage.h"
#include "common/messages/qel-stubkey.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/profiles/qel-rmaninitmessage.h"
#include "common/profiles/qel-sorminitmessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-number.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messagehandler.h"
#include "library/communication/qel-serializablehandler.h"

namespace standin {

namespace {

// The server value of the entries the road hands out: the session number the
// client reports in its state messages.
constexpr uint32_t kServerValue = 17;

std::string narrow(const QEL_WString& text)
{
    // The converted text needs a name of its own: data() points into it, and it must live until
    // the std::string has copied the characters.
    const QEL_CString ascii = text.toAscii();
    return std::string(ascii.data(), ascii.length());
}

QEL_WString wide(const std::string& text)
{
    // Goes through c_str(), so the text ends at its first null character.
    return QEL_WString(QEL_CString(text.c_str()));
}

// Builds the one server entry used both in the configs and in the backup answers of onOpen, so the
// client sees the same names and session number in both. The management class travels as the
// server label.
QEL_ServerInfo serverOf(const Settings& s)
{
    QEL_ServerInfo server;
    server.setServerName(wide(s.server));
    server.setNodeName(wide(s.node));
    server.setPassword(wide(s.password));
    server.setServerLabel(wide(s.managementClass));
    server.setServerValue(kServerValue);
    return server;
}

// Adapts a callable to the handler interface. The message is owned by the parameter and ends with
// the call, so the callable gets a reference that it must not keep; what it returns is passed on
// as the reply. The message is dereferenced unchecked and must not be empty.
template <class Function>
class ObjectHandler : public QEL_SerializableHandler {
public:
    explicit ObjectHandler(Function function) : mFunction(std::move(function)) {}
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override
    {
        return mFunction(*message);
    }

private:
    Function mFunction;
};

// Deduces the callable's type, which a lambda's caller could not write out as a template argument.
template <class Function>
QEL_OnlyPointer<QEL_SerializableHandler> objectHandler(Function function)
{
    return QEL_OnlyPointer<QEL_SerializableHandler>(new ObjectHandler<Function>(std::move(function)));
}

// Handles the info message, which comes as a numbered message and not as a serializable object, so
// it is decoded from the block here. A text "abc" is recorded as "239 abc".
class InfoHandler : public QEL_MessageHandler {
public:
    explicit InfoHandler(LibraryRoad::Recorder record)
        : QEL_MessageHandler(InfoMessage::TYPE),
          mRecord(std::move(record))
    {}
    int32_t handle(QEL_MessageBlock& block) override
    {
        InfoMessage message;
        block.readNested(message);
        mRecord("239 " + narrow(message.getInfoText()));
        return 0;
    }

private:
    LibraryRoad::Recorder mRecord;
};

}  // namespace

// One connection's state: the held init request until its configs are done.
// Runs on the connection's dispatching thread only.
class LibraryRoad::Handlers {
public:
    Handlers(LibraryRoad& road, const std::shared_ptr<QEL_PortalCommunicator>& communicator, const Settings& settings,
             Recorder record)
        : mRoad(road),
          mpCommunicator(communicator),
          mSettings(settings),
          mRecord(std::move(record))
    {}

    // Starts the set-up: keeps the return channel, posts the configs and leaves the answer to
    // onDone. It serves both init classes through a cast to QEL_SormiInitMessage, so the recorded
    // class name is what tells them apart.
    QEL_OnlyPointer<QEL_Serializable> onInit(QEL_Serializable& object)
    {
        const QEL_SormiInitMessage& init = static_cast<const QEL_SormiInitMessage&>(object);
        mRecord(narrow(object.getClassName()) + " function=" + narrow(init.getFunction()) +
                " application=" + narrow(init.getApplicationType()));
        auto communicator = mpCommunicator.lock();
        // The communicator may already be gone, since only a weak pointer is held; then there is
        // no channel to keep and nothing to send.
        if (!communicator) {
            return QEL_OnlyPointer<QEL_Serializable>();
        }
        // Taking the channel lets answerInit send the number after this callback has returned. The
        // count starts again with it, so a second init on the same connection waits for its own
        // acknowledgements.
        mpInitChannel = communicator->takeReturnChannel();
        mAcknowledged = 0;
        const Settings& s = mSettings;
        for (int32_t i = 0; i < s.configs; ++i) {
            QEL_SormiConfigMessage config;
            config.setServerInfo(serverOf(s));
            config.setBlockSize(s.blockSize);
            config.setServerLogValue(s.serverLogLevel);
            config.setFrontEndValue(s.successLogLevel);
            config.setPerformanceMonitor(s.performanceMonitor);
            // Only the first config carries the flag: with configs = 3 and autoContinue = 5 the
            // client gets 5, 0, 0.
            config.setCommandFlagValue(i == 0 ? s.autoContinue : 0);
            config.setSessionsLimit(s.sessionLimit);
            config.setBuffCopyMode(wide(s.bufferCopyMode));
            config.setLogFlag(s.timeStamps);
            communicator->postSerializable(&config);
        }
        // Without configs no acknowledgement will bring the count to its end, so the answer goes
        // out at once.
        if (s.configs == 0) {
            answerInit();
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }

    // Counts the acknowledgements of the configs. With configs = 2 the first gives 1 and nothing
    // happens, the second gives 2 and releases the init answer; a further one gives 3 and no
    // longer matches.
    QEL_OnlyPointer<QEL_Serializable> onDone(QEL_Serializable& object)
    {
        const auto& done = static_cast<const QEL_ServiceResponseMessage&>(object);
        mRecord(narrow(object.getClassName()) + " " + narrow(done.getText()) + " " + std::to_string(done.getResult()));
        if (++mAcknowledged == mSettings.configs) {
            answerInit();
        }
        return QEL_OnlyPointer<QEL_Serializable>();
    }

    QEL_OnlyPointer<QEL_Serializable> onOpen(QEL_Serializable& object)
    {
        const QEL_SormiOpenMessage& open = QEL_SormiOpenMessage::asSormiOpenMessage(object);
        const int32_t mode = open.getOpenMode();
        mRecord("QEL_SormiOpenMessage " + narrow(open.getObjectName()) + " mode=" + std::to_string(mode));
        // Held to the end of the callback, because the queue, the backup id and the kept inquiry
        // are all read below while a test may be setting them.
        std::lock_guard<std::mutex> lock(mRoad.mLock);
        // A queued answer wins whatever the open mode is, and is used up by this one request. The
        // mode decides only when the queue is empty.
        if (!mRoad.mOpenAnswers.empty()) {
            QEL_OnlyPointer<QEL_Serializable> answer = std::move(mRoad.mOpenAnswers.front());
            mRoad.mOpenAnswers.pop_front();
            return answer;
        }
        switch (mode) {
        case QEL_SormiOpenMessage::INQUIRE:
        case QEL_SormiOpenMessage::DELETE:
            if (mRoad.mpInquiry.get() != nullptr) {
                // A clone goes out, so the kept inquiry can answer later requests too.
                return QEL_OnlyPointer<QEL_Serializable>(mRoad.mpInquiry->clone());
            }
            return QEL_OnlyPointer<QEL_Serializable>(new QEL_InquiredMessage(open, 0));
        case QEL_SormiOpenMessage::BACKUP:
        case QEL_SormiOpenMessage::ARCHIVE: {
            // The write modes get a backup message with one data key, made of the object's own
            // name and the road's backup id, and one server. The id comes from the road, not from
            // the settings.
            QEL_BackupMessage backup;
            backup.addDataKey(QEL_DataKey(open.getObjectName(), wide(mRoad.mBackupId)));
            QEL_ServerInfo server = serverOf(mSettings);
            backup.addServer(server);
            backup.setCopyNumber(1);
            backup.setIdx(0);
            return QEL_OnlyPointer<QEL_Serializable>(new QEL_SormiOpenResponseMessage(backup));
        }
        // The remaining modes find nothing by default; a test that wants another outcome queues an
        // answer first.
        default:
            return QEL_OnlyPointer<QEL_Serializable>(
                new QEL_SormiOpenResponseMessage(QEL_SormiOpenResponseMessage::FILE_NOT_FOUND));
        }
    }

    // Records the report and changes no state; the empty pointer carries no reply object.
    QEL_OnlyPointer<QEL_Serializable> onState(QEL_Serializable& object)
    {
        const QEL_ZarnSessionStateMessage& state = QEL_ZarnSessionStateMessage::asZarnSessionStateMessage(object);
        mRecord("QEL_ZarnSessionStateMessage " + narrow(state.getName()) +
                " state=" + std::to_string(state.getState()) + " id=" + std::to_string(state.getSessionId()));
        return QEL_OnlyPointer<QEL_Serializable>();
    }

    QEL_OnlyPointer<QEL_Serializable> onIncrement(QEL_Serializable& object)
    {
        const QEL_IncrementVersionMessage& increment = QEL_IncrementVersionMessage::asIncrementVersionMessage(object);
        mRecord("QEL_IncrementVersionMessage " + std::to_string(increment.getValue()));
        QEL_OnlyPointer<QEL_ServiceResponseMessage> response(
            new QEL_ServiceResponseMessage(nullptr, QEL_WString(u"QEL_IncrementVersionMessage"), 0));
        // Covers the test and the clone together, so setVersionDelete cannot replace the object
        // between them. The kept request is cloned and therefore attached again to later
        // responses, until it is replaced.
        std::lock_guard<std::mutex> lock(mRoad.mLock);
        if (mRoad.mpVersionDelete.get() != nullptr) {
            response->setAttachment(mRoad.mpVersionDelete->clone());
        }
        // release() hands the object from the derived pointer type to the base one without a copy.
        return QEL_OnlyPointer<QEL_Serializable>(response.release());
    }

    // Records only how many samples came, not their contents.
    QEL_OnlyPointer<QEL_Serializable> onPerformance(QEL_Serializable& object)
    {
        const QEL_PerformanceMessage& performance = QEL_PerformanceMessage::asPerformanceMessage(object);
        mRecord("QEL_PerformanceMessage heads=" + std::to_string(performance.getSamples().size()));
        return QEL_OnlyPointer<QEL_Serializable>();
    }

private:
    // Sends the init answer and gives up the channel, so one init request is answered at most once
    // even if this is called again.
    void answerInit()
    {
        if (mpInitChannel.get() == nullptr) {
            return;
        }
        uint32_t answer = 0;
        {
            // The number is read at this late moment, so a setInitAnswer call made while configs
            // are still outstanding takes effect. The lock ends before the send, which keeps
            // network work outside it.
            std::lock_guard<std::mutex> lock(mRoad.mLock);
            answer = mRoad.mInitAnswer;
        }
        QEL_Number number(answer);
        mpInitChannel->sendSerializable(&number);
        mpInitChannel = QEL_OnlyPointer<QEL_ReturnChannel>();
    }

    // A plain reference: the road must outlive the connections it was installed on.
    LibraryRoad& mRoad;
    // Weak, because the communicator is given handlers that share this object; a shared pointer
    // back would keep both alive.
    std::weak_ptr<QEL_PortalCommunicator> mpCommunicator;
    Settings mSettings;
    Recorder mRecord;
    // Holds a channel only between an init request and its answer.
    QEL_OnlyPointer<QEL_ReturnChannel> mpInitChannel;
    int32_t mAcknowledged = 0;
};

LibraryRoad::LibraryRoad() = default;
LibraryRoad::~LibraryRoad() = default;

// Uses no member, so one call serves all roads in the process. InfoMessage is not listed because
// install binds it by its type number.
void LibraryRoad::registerClasses()
{
    QEL_Serializable::registerClass(new QEL_SormiInitMessage());
    QEL_Serializable::registerClass(new QEL_RmanInitMessage());
    QEL_Serializable::registerClass(new QEL_SormiOpenMessage(QEL_WString(), 0, false, 0));
    QEL_Serializable::registerClass(new QEL_SormiOpenResponseMessage(0));
    QEL_Serializable::registerClass(new QEL_ZarnSessionStateMessage());
    QEL_Serializable::registerClass(new QEL_IncrementVersionMessage());
    QEL_Serializable::registerClass(new QEL_PerformanceMessage());
    QEL_Serializable::registerClass(new QEL_BackupMessage());
    QEL_Serializable::registerClass(new QEL_RestoreMessage());
    QEL_Serializable::registerClass(new QEL_InquiredMessage());
    QEL_Serializable::registerClass(new QEL_Number(0));
    QEL_Serializable::registerClass(new QEL_DataKey());
    QEL_Serializable::registerClass(new QEL_MuxKey());
    QEL_Serializable::registerClass(new QEL_RestoreInfo());
    QEL_Serializable::registerClass(new QEL_StubKey());
}

void LibraryRoad::install(const std::shared_ptr<QEL_PortalCommunicator>& communicator, const Settings& settings,
                          Recorder record)
{
    // The lambdas below copy this shared pointer, so the state lives as long as the last handler
    // that uses it. A new connection gets new state, with no held channel and a count of 0.
    auto handlers = std::make_shared<Handlers>(*this, communicator, settings, record);
    auto on = [&](const char16_t* className, QEL_OnlyPointer<QEL_Serializable> (Handlers::*member)(QEL_Serializable&)) {
        communicator->registerSerializableHandler(
            QEL_WString(className),
            objectHandler([handlers, member](QEL_Serializable& object) { return ((*handlers).*member)(object); }));
    };
    on(u"QEL_SormiInitMessage", &Handlers::onInit);
    on(u"QEL_RmanInitMessage", &Handlers::onInit);
    on(u"QEL_ServiceDoneMessage", &Handlers::onDone);
    on(u"QEL_SormiOpenMessage", &Handlers::onOpen);
    on(u"QEL_ZarnSessionStateMessage", &Handlers::onState);
    on(u"QEL_IncrementVersionMessage", &Handlers::onIncrement);
    on(u"QEL_PerformanceMessage", &Handlers::onPerformance);
    communicator->registerMessageHandler(QEL_OnlyPointer<QEL_MessageHandler>(new InfoHandler(record)));
}

void LibraryRoad::setInitAnswer(uint32_t answer)
{
    std::lock_guard<std::mutex> lock(mLock);
    mInitAnswer = answer;
}

// Takes ownership; answers are handed out in the order queued, on whichever connection opens next.
void LibraryRoad::queueOpenAnswer(QEL_OnlyPointer<QEL_Serializable> answer)
{
    std::lock_guard<std::mutex> lock(mLock);
    mOpenAnswers.push_back(std::move(answer));
}

void LibraryRoad::setBackupId(const std::string& backupId)
{
    std::lock_guard<std::mutex> lock(mLock);
    mBackupId = backupId;
}

// Keeps a clone, so the caller's object may change or end afterwards. A second call replaces the
// first inquiry.
void LibraryRoad::setInquiry(const QEL_InquiredMessage& inquiry)
{
    std::lock_guard<std::mutex> lock(mLock);
    mpInquiry = inquiry.clone();
}

void LibraryRoad::setVersionDelete(const QEL_VersionDeleteMessage& request)
{
    std::lock_guard<std::mutex> lock(mLock);
    mpVersionDelete = request.clone();
}

}  // namespace standin
