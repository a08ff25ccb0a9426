/*
 * Runs one service of a client connection as a state machine: each public operation takes
 * mOperationLock and is passed to the current state object, which does the work or refuses it. An
 * association starts in EntryState, where init sends the client its configuration; the reply to
 * that selects the state for the association's name. Opens then either reserve sessions at once
 * (backup, archive) or first inquire the storage servers and answer when the result arrives. A
 * return channel is set to null once it is answered or handed on, and the error path relies on
 * that. Sessions are shared through the controller and examined under its lock.
 */
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/messages/qel-backupmessage.h"
#include "common/messages/qel-datakey.h"
#include "common/messages/qel-incrementversionmessage.h"
#include "common/messages/qel-inquiredmessage.h"
#include "common/messages/qel-inquiremessage.h"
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
#include "common/messages/qel-versiondeletemessage.h"
#include "common/messages/qel-zarnsessionstatemessage.h"
#include "common/profiles/qel-initmessage.h"
#include "dravik/planner/qel-para.h"
#include "dravik/planner/qel-serverprobe.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-zarnserver.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-list.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-number.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

constexpr const char16_t* kPrefix = u"QEL_SormiProcessServiceAssociation::";

// The full name is more than a label: refuse puts it into the error text, so a refused call shows
// which state the association was in. stateName(u"EntryState") gives
// "QEL_SormiProcessServiceAssociation::EntryState".
QEL_WString stateName(const char16_t* pClass)
{
    QEL_WString name(kPrefix);
    name += pClass;
    return name;
}

QEL_MsgString sessionStateError(int32_t line)
{
    return QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line);
}

// Builds the exception only for its message text and does not throw it, so the operation ends
// normally after the client has its error. The channel is cleared afterwards, since a channel that
// is still set counts as unanswered and could get a second reply from onState. With no channel the
// error goes nowhere.
void sendSessionStateError(QEL_OnlyPointer<QEL_ReturnChannel>& channel, int32_t line)
{
    if (channel.get() != nullptr) {
        channel->sendError(QEL_IllegalStateException(sessionStateError(line)).getMessage());
        channel = static_cast<QEL_ReturnChannel*>(nullptr);
    }
}

// Where a session writes: its server, node, password, class and options.
// Both values stay 0; the caller names the session where it must.
QEL_ServerInfo sessionInfo(const QEL_ZarnSession& session)
{
    QEL_ServerInfo server;
    server.setServerName(session.getServerName());
    server.setNodeName(session.getNodeName());
    server.setPassword(session.getPassword());
    server.setServerLabel(session.getManagementClass());
    server.setSessionOptions(QEL_WString(session.getOptions()));
    return server;
}

// Sends at most one answer: the channel is cleared after the send, and a call with a null channel
// does nothing. The copy is needed because the answer comes in as const while the send takes a
// pointer to an object that may be changed.
void answerOpen(QEL_OnlyPointer<QEL_ReturnChannel>& channel, const QEL_SormiOpenResponseMessage& answer)
{
    if (channel.get() != nullptr) {
        QEL_SormiOpenResponseMessage copy(answer);
        channel->sendSerializable(&copy);
        channel = static_cast<QEL_ReturnChannel*>(nullptr);
    }
}

// The samples of a finished object end its open request at the controller.
void reportSamples(QEL_SormiProcessServiceAssociation& association, const QEL_PerformanceMessage& message)
{
    // The activity listener sees the whole message first, before requests are finished at the
    // controller.
    association.notifyProgress(message);
    const QEL_List<QEL_PerformanceMessage::Head>& samples = message.getSamples();
    for (int32_t i = 0; i < samples.size(); ++i) {
        const QEL_PerformanceMessage::Head& sample = samples.get(i);
        // State 3 finishes the request as succeeded and state 2 as failed; other states leave it
        // open. Samples with states 1, 3 and 2 thus cause two finishService calls, the first with
        // true and the second with false.
        if (sample.mState == 3 || sample.mState == 2) {
            // The request is built anew from the message class name and the object name, the same
            // pair that openService announced with requestService. The literal must therefore keep
            // matching the class name of the open message.
            association.getControler()->finishService(QEL_OnlyPointer<QEL_ServiceRequest>(new QEL_ServiceRequest(
                                                          QEL_WString(u"QEL_SormiOpenMessage"), sample.mName)),
                                                      sample.mState == 3);
        }
    }
}

}  // namespace

// ---- State --------------------------------------------------------------

QEL_SormiProcessServiceAssociation::State::State(const QEL_WString& name) : mName(name) {}

QEL_SormiProcessServiceAssociation::State::~State() = default;

// A state has no association until setState gives it one, so code that needs the association must
// not run in a state's constructor.
QEL_SormiProcessServiceAssociation& QEL_SormiProcessServiceAssociation::State::getAssociation() const
{
    if (mpAssociation == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return *mpAssociation;
}

// Ends the operation by throwing. If the operation came with a channel that is not yet answered,
// onState sends the message to the client; otherwise the exception reaches the caller. The line
// passed in tells which operation was refused.
void QEL_SormiProcessServiceAssociation::State::refuse(int32_t line) const
{
    throw QEL_IllegalStateException(
        QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, mName.toAscii().data()));
}

// Puts a note in the place where the other overload puts the state's name, for refusals where the
// reason says more than the state.
void QEL_SormiProcessServiceAssociation::State::refuse(int32_t line, const char* pNote) const
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, pNote));
}

// The operations of the base class refuse by default, so a derived state overrides just what it
// supports. The base class is also used as a state of its own after a failed init, and then these
// defaults apply directly.
void QEL_SormiProcessServiceAssociation::State::initVorn(const QEL_InitMessage& /*message*/,
                                                         QEL_OnlyPointer<QEL_ReturnChannel>& /*channel*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::openService(const QEL_SormiOpenMessage& /*message*/,
                                                            QEL_OnlyPointer<QEL_ReturnChannel>& /*channel*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::closeService(const QEL_SormiCloseMessage& /*message*/,
                                                             QEL_OnlyPointer<QEL_ReturnChannel>& /*channel*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::handleServiceResponse(const QEL_ServiceResponseMessage& /*message*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::handleServiceStarted(const QEL_ServiceStartedMessage& /*message*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::handleServiceDone(const QEL_ServiceDoneMessage& /*message*/)
{
    refuse(__LINE__);
}

// Works in the base class and is not overridden by the states below, so session reports are
// accepted whatever state the association is in. It finds the session by index, moves it to the
// reported state, answers 0 and then tells the observers. An unknown session, an unknown state or
// a repeated start gets an error and changes nothing.
void QEL_SormiProcessServiceAssociation::State::changeZarnSessionState(const QEL_ZarnSessionStateMessage& message,
                                                                       QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "changeZarnSessionState: " << message.toString().data());
    QEL_LumoServiceControler& controler = *getAssociation().getControler();
    std::shared_ptr<QEL_ZarnSession> pcFound;
    // The walk holds the controller's lock until the session has told its
    // observers, so the controller's observer re-enters it.
    const auto sessions = controler.getSessions();
    for (const auto& pcSession : sessions) {
        // The sign is tested before the cast, as a negative index would turn into a large unsigned
        // number: -1 becomes 4294967295 and could match a session id of that value.
        if (pcSession->getIndex() >= 0 && uint32_t(pcSession->getIndex()) == message.getSessionId()) {
            pcFound = pcSession;
            break;
        }
    }
    if (!pcFound) {
        sendSessionStateError(channel, __LINE__);
        return;
    }
    // The reported numbers are not the stored ones: reported 0 is stored as 0 (free), but reported
    // 1 is stored as 2, because 1 is the mark openService sets when it reserves a session. A
    // session used for a backup goes 0, 1 on the open, 2 on the report of its start, and back to 0
    // on the report of its end.
    switch (message.getState()) {
    case 0:
        pcFound->setState(0);
        break;
    case 1:
        // A second start report for a session that is already in use is an error. A start from 0
        // is accepted as well as one from the reserved state 1.
        if (pcFound->getState() == 2) {
            sendSessionStateError(channel, __LINE__);
            return;
        }
        pcFound->setState(2);
        break;
    default:
        sendSessionStateError(channel, __LINE__);
        return;
    }
    // The client is answered before the observers run, so an exception from an observer finds the
    // channel cleared and goes to the caller instead of being sent as a second reply.
    if (channel.get() != nullptr) {
        QEL_Number zero(int32_t(0));
        channel->sendSerializable(&zero);
        channel = static_cast<QEL_ReturnChannel*>(nullptr);
    }
    pcFound->notifyObservers();
}

void QEL_SormiProcessServiceAssociation::State::handleProgress(const QEL_PerformanceMessage& /*message*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::handleServiceNotice(const QEL_ServiceMessage& /*message*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::incrementVersion(const QEL_IncrementVersionMessage& /*message*/,
                                                                 QEL_OnlyPointer<QEL_ReturnChannel>& /*channel*/)
{
    refuse(__LINE__);
}

void QEL_SormiProcessServiceAssociation::State::handleSessionError(uint32_t /*handle*/)
{
    refuse(__LINE__);
}

// ---- EntryState ---------------------------------------------------------

QEL_SormiProcessServiceAssociation::EntryState::EntryState(const QEL_WString& name) : State(name) {}

QEL_SormiProcessServiceAssociation::EntryState::~EntryState() = default;

// Moves the stored request out, so the init is reported to the controller at most once; a further
// call finds nothing and returns.
void QEL_SormiProcessServiceAssociation::EntryState::finishInit(bool succeeded)
{
    if (mpInitRequest.get() != nullptr) {
        getAssociation().getControler()->finishService(std::move(mpInitRequest), succeeded);
    }
}

// Takes one of two ways. With a ready controller it sends the configuration to the client and
// keeps the channel open until handleServiceDone brings the client's reply. Otherwise it answers
// at once with 2, finishes the init as failed and leaves EntryState for good.
void QEL_SormiProcessServiceAssociation::EntryState::initVorn(const QEL_InitMessage& message,
                                                              QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "EntryState::initVorn " << message.getClassName().toAscii().data());
    // Holds the same class name and empty object name that init announced to the controller, for
    // finishInit to hand back later.
    mpInitRequest = new QEL_ServiceRequest(message.getClassName(), QEL_WString());
    QEL_SormiProcessServiceAssociation& association = getAssociation();
    QEL_LumoServiceControler& controler = *association.getControler();
    if (controler.isReady()) {
        // The client's reply names its service by the key's function word,
        // should it not bring the request's handle back.
        QEL_OnlyPointer<QEL_ServiceMessage> pConfig(new QEL_SormiConfigMessage(
            controler.getServiceKey() != nullptr ? controler.getServiceKey()->clone() : nullptr));
        controler.fillConfigMessage(static_cast<QEL_SormiConfigMessage&>(*pConfig));
        // The channel is stored before the request goes out and stays with this state. The
        // caller's channel is empty from here on, so an exception from sendRequest is not sent to
        // the client by onState but thrown on.
        mpChannel = std::move(channel);
        mConfigHandle = association.sendRequest(std::move(pConfig));
        return;
    }
    if (channel.get() != nullptr) {
        // The same value that handleServiceDone takes as a failed configuration when the client
        // reports it.
        QEL_Number failed(int32_t(2));
        channel->sendSerializable(&failed);
        channel = static_cast<QEL_ReturnChannel*>(nullptr);
    }
    finishInit(false);
    // The plain State refuses initVorn too, so an association whose init failed cannot be set up
    // again. This object stays alive until onState returns, although it is no longer the current
    // state.
    association.setState(association.createState());
}

// Ends the init that initVorn left open. The client's result is passed back as the answer to the
// init, and unless it is 2 the association moves on to the state for its name. For example, result
// 0 on the association "restore" answers 0, finishes the init as succeeded and installs
// RestoreState.
void QEL_SormiProcessServiceAssociation::EntryState::handleServiceDone(const QEL_ServiceDoneMessage& message)
{
    QEL_TRACE(DRAVIK_MIN, "EntryState::handleServiceDone");
    QEL_SormiProcessServiceAssociation& association = getAssociation();
    if (mpChannel.get() == nullptr || message.getText() != QEL_WString(QEL_SormiConfigMessage::kClassName)) {
        QEL_TRACE(DRAVIK_MIN, "Response is not for QEL_SormiConfigMessage");
        // Without a channel there is no init waiting, and no one to send the error to, so the
        // refusal is thrown to the caller of serviceDone.
        if (mpChannel.get() == nullptr) {
            refuse(__LINE__, "no returnChannel");
        }
        mpChannel->sendError(
            QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__),
                                                    message.getText().toAscii().data()))
                .getMessage());
        // The init is over for the client, but the state stays EntryState, so a further init is
        // still accepted.
        mpChannel = static_cast<QEL_ReturnChannel*>(nullptr);
        finishInit(false);
        return;
    }
    const int32_t result = message.getResult();
    QEL_Number answer(result);
    mpChannel->sendSerializable(&answer);
    mpChannel = static_cast<QEL_ReturnChannel*>(nullptr);
    // The handle from sendRequest is given back once the reply has been taken, whether the result
    // was good or bad.
    association.releaseRequest(mConfigHandle);
    if (result == 2) {
        QEL_TRACE(DRAVIK_MIN, "ConfigErrorMessage");
        finishInit(false);
        association.setState(association.createState());
        return;
    }
    // The words compared here are those the open handler uses for lookup, so a new function needs
    // a word there and a branch here.
    const QEL_WString name = association.getName();
    QEL_OnlyPointer<State> pNext;
    if (name == QEL_WString(u"backup")) {
        pNext = association.createBackupState();
    } else if (name == QEL_WString(u"restore")) {
        pNext = association.createRestoreState();
    } else if (name == QEL_WString(u"inquire")) {
        pNext = association.createInquireState();
    } else if (name == QEL_WString(u"delete")) {
        pNext = association.createDeleteState();
    } else if (name == QEL_WString(u"archive")) {
        pNext = association.createArchiveState();
    } else if (name == QEL_WString(u"retrieve")) {
        pNext = association.createRetrieveState();
    }
    if (pNext.get() == nullptr) {
        // The state is replaced before the throw, so the association ends up refusing further work
        // instead of waiting in EntryState.
        association.setState(association.createState());
        throw QEL_IllegalParameterException(name, QEL_WString(u"backup, restore, archive, retrieve, inquire, delete"),
                                            __FILE__, __LINE__);
    }
    // Runs while this state is still the current one; setState then retires it.
    finishInit(true);
    association.setState(std::move(pNext));
}

// ---- function states ----------------------------------------------------

QEL_SormiProcessServiceAssociation::BackupState::BackupState(const QEL_WString& name) : State(name)
{
    QEL_TRACE(DRAVIK_MIN, "ctor BackupState " << name.toAscii().data());
}

QEL_SormiProcessServiceAssociation::BackupState::~BackupState()
{
    QEL_TRACE(DRAVIK_MIN, "dtor BackupState");
}

// Gives the client as many free sessions as the controller asks for, or none. With two needed and
// session states 0, 1, 0, the first is reserved, the second skipped, and the third brings the
// count to zero, so the answer lists the first and the third. If the walk ends too early, the
// reserved sessions go back to 0 and the open fails.
void QEL_SormiProcessServiceAssociation::BackupState::openService(const QEL_SormiOpenMessage& message,
                                                                  QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "BackupState::openService " << message.getObjectName().toAscii().data());
    QEL_SormiProcessServiceAssociation& association = getAssociation();
    QEL_LumoServiceControler& controler = *association.getControler();
    // Ends a failed open on both sides: the client gets the status, and the controller is told
    // that the request announced by openService has failed. Both are needed, as the controller
    // does not learn of the answer from the channel.
    auto failed = [&](int32_t status) {
        answerOpen(channel, QEL_SormiOpenResponseMessage(status));
        controler.finishService(QEL_OnlyPointer<QEL_ServiceRequest>(
                                    new QEL_ServiceRequest(message.getClassName(), message.getObjectName())),
                                false);
    };
    // Kept apart from the case of busy sessions, so the client can tell a service with no sessions
    // from one where a later open may succeed.
    if (controler.getSessionCount() == 0) {
        failed(QEL_SormiOpenResponseMessage::NO_SESSIONS_AT_ALL);
        return;
    }
    std::vector<std::shared_ptr<QEL_ZarnSession>> reserved;
    {
        // Examined and reserved in one walk under the controller's lock, so
        // two opens on different connections never take the same session.
        const auto sessions = controler.getSessions();
        // Counts down with each session reserved; reaching zero is the only way to a successful
        // answer.
        int32_t needed = controler.getNeededSessions();
        QEL_TRACE(DRAVIK_MIN, "needSessions=" << needed);
        const QEL_Para& planner = controler.getPlanner();
        QEL_BackupMessage backup;
        backup.addDataKey(QEL_DataKey(message.getObjectName(), controler.getBackupId()));
        backup.setVersionsToKeep(uint32_t(planner.getParameters().max_versions));
        backup.setCompression(planner.getCompression());
        backup.setHanaFlag(planner.getParameters().bi_backup == QEL_Para::ARCHIVE_BACKUP);
        backup.setIdx(0);
        backup.setCopyNumber(1);
        backup.setSizeValue(0);
        // Any free session will do, whatever its server, because a backup writes new data. A
        // restore has to match the server instead.
        for (const auto& pcSession : sessions) {
            QEL_TRACE(DRAVIK_MIN, "check session to srv: " << pcSession->getServerName().toAscii().data()
                                                           << " idx=" << pcSession->getIndex());
            // Skips sessions that are reserved (1) as well as those in use (2).
            if (pcSession->getState() != 0) {
                continue;
            }
            QEL_TRACE(DRAVIK_MIN, "session OK.");
            // The session's index travels in the second value: that is what
            // the data mover reports back in its session states and
            // performance triples; addServer renumbers the first.
            QEL_ServerInfo server = sessionInfo(*pcSession);
            server.setServerValue(uint32_t(pcSession->getIndex()));
            association.notifyOpen(server, message.getObjectName());
            backup.addServer(server);
            pcSession->setState(1);
            reserved.push_back(pcSession);
            if (--needed == 0) {
                // The answer is sent once the last session is added, so it lists the sessions in
                // the order of the walk. The observers hear of the new states only when the set is
                // complete.
                answerOpen(channel, QEL_SormiOpenResponseMessage(backup));
                for (const auto& pcReserved : reserved) {
                    pcReserved->notifyObservers();
                }
                return;
            }
        }
        QEL_TRACE(DRAVIK_MIN, needed << " sessions are missing");
        // The flag decides how the shortage is reported: as an exception that onState turns into
        // an error on the still open channel, or as a status in a normal open response.
        if (message.getOpenFlag()) {
            // The client gets this as the answer to its open; what was
            // reserved for it goes back below.
            for (const auto& pcReserved : reserved) {
                pcReserved->setState(0);
                pcReserved->notifyObservers();
            }
            refuse(__LINE__, "TBD_3303 implement");
        }
        // The client never hears of the sessions reserved so far; left
        // reserved they would starve every later open of the service.
        for (const auto& pcReserved : reserved) {
            pcReserved->setState(0);
            pcReserved->notifyObservers();
        }
    }
    // Stands outside the block, so the session walk and its lock have ended before the client and
    // the controller are told.
    failed(QEL_SormiOpenResponseMessage::NO_IDLE_SESSIONS);
}

// Progress is what ends an open here, since the open itself only hands out sessions. Archive
// inherits this.
void QEL_SormiProcessServiceAssociation::BackupState::handleProgress(const QEL_PerformanceMessage& message)
{
    reportSamples(getAssociation(), message);
}

// Answers 0 in each case; what tells the client to delete old versions is the attachment. It is
// added only when countVersionRequest returns true for the reported value and the planner keeps a
// limited number of versions. The attachment names the servers to search and the servers to write
// stubs to.
void QEL_SormiProcessServiceAssociation::BackupState::incrementVersion(const QEL_IncrementVersionMessage& message,
                                                                       QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "incrementVersion()");
    QEL_TRACE(DRAVIK_MIN, "Made version increment requests: " << message.getValue());
    QEL_LumoServiceControler& controler = *getAssociation().getControler();
    QEL_ServiceResponseMessage answer(int32_t(0));
    bool attached = false;
    if (controler.countVersionRequest(message.getValue())) {
        // The planner is read and marked under the controller's lock, as
        // every other use of it after the set-up.
        const auto sessions = controler.getSessions();
        QEL_Para& planner = controler.getPlanner();
        // A limit of 0 means that no versions are given up, so the answer goes out without an
        // attachment.
        if (planner.getParameters().max_versions > 0) {
            planner.setVersioning(true);
            QEL_OnlyPointer<QEL_VersionDeleteMessage::ZarnInfo> pInfo(new QEL_VersionDeleteMessage::ZarnInfo());
            QEL_TRACE(DRAVIK_MIN, "determine all servers to inquire during version delete");
            // Every server marked usable, not only those this run writes to:
            // the versions to give up may lie on any of them.
            for (const auto& pServer : planner.getBrevikservers()) {
                if (!pServer->usable(QEL_Para::INQUIRE)) {
                    continue;
                }
                QEL_TRACE(DRAVIK_MIN, pServer->getBREVIKServername().toAscii().data());
                // Built by hand and not by sessionInfo, because the source is a planner server and
                // not a session; its options come from QEL_ServerProbe.
                QEL_ServerInfo server;
                server.setServerName(pServer->getBREVIKServername());
                server.setNodeName(pServer->getNodeName());
                server.setPassword(pServer->getPassword());
                server.setSessionOptions(QEL_ServerProbe::sessionOptions(*pServer));
                pInfo->addInquireServer(server);
            }
            QEL_TRACE(DRAVIK_MIN, "determine all servers where we want to store a version stub");
            // Adds one entry per session, so a server with two sessions is added twice, each time
            // with that session's own options and class.
            for (const auto& pcSession : sessions) {
                pInfo->addStubServer(sessionInfo(*pcSession));
            }
            QEL_TRACE(DRAVIK_MIN, "assemble VersionDeleteMessage");
            pInfo->setBackupIdPrefix(planner.getBackupIdPrefix());
            pInfo->setBackupId(controler.getBackupId());
            // release passes the info on to the message, and the message later goes on to the
            // answer in the same way, so neither local pointer still holds it.
            QEL_OnlyPointer<QEL_VersionDeleteMessage> pDelete(new QEL_VersionDeleteMessage(pInfo.release()));
            pDelete->setVersionsToKeep(planner.getParameters().max_versions);
            QEL_TRACE(DRAVIK_MIN, "version delete is required");
            answer.setAttachment(pDelete.release());
            attached = true;
        }
    }
    if (!attached) {
        QEL_TRACE(DRAVIK_MIN, "no version delete");
    }
    channel->sendSerializable(&answer);
    channel = static_cast<QEL_ReturnChannel*>(nullptr);
}

// sessionError brings no channel, so this refusal is thrown to its caller and the client is not
// told by this path.
void QEL_SormiProcessServiceAssociation::BackupState::handleSessionError(uint32_t /*handle*/)
{
    refuse(__LINE__, "session errors are not handled in backup and archive");
}

// Archive works as a backup: the open, the progress and the version count are those of
// BackupState, and the name shows the difference in errors and traces.
QEL_SormiProcessServiceAssociation::ArchiveState::ArchiveState(const QEL_WString& name) : BackupState(name)
{
    QEL_TRACE(DRAVIK_MIN, "ctor ArchiveState " << name.toAscii().data());
}

QEL_SormiProcessServiceAssociation::ArchiveState::~ArchiveState()
{
    QEL_TRACE(DRAVIK_MIN, "dtor ArchiveState");
}

// Base of the states that must ask the storage servers before they can answer an open. The open
// leaves an entry in mPending, and the done message takes it out again.
QEL_SormiProcessServiceAssociation::InquireState::InquireState(const QEL_WString& name) : State(name)
{
    QEL_TRACE(DRAVIK_MIN, "ctor InquireState" << name.toAscii().data());
}

QEL_SormiProcessServiceAssociation::InquireState::~InquireState()
{
    QEL_TRACE(DRAVIK_MIN, "dtor InquireState");
}

// Starts the inquiry for one open and returns without answering; the channel goes with the request
// and comes back through takeChannelFor. The kind is 0 for inquire and delete and 1 for restore
// and retrieve.
void QEL_SormiProcessServiceAssociation::InquireState::sendInquiry(const QEL_SormiOpenMessage& message,
                                                                   int32_t inquiryKind,
                                                                   QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_SormiProcessServiceAssociation& association = getAssociation();
    QEL_LumoServiceControler& controler = *association.getControler();
    QEL_OnlyPointer<QEL_InquireMessage> pInquiry(new QEL_InquireMessage(inquiryKind, 0));
    // The star makes the query cover every backup id that begins with the prefix: "X1_" becomes
    // "X1_*".
    QEL_WString backupId = controler.getBackupIdPrefix();
    backupId += u"*";
    pInquiry->addDataKey(QEL_DataKey(message.getObjectName(), backupId));
    {
        // The block ends the walk over the servers before the request is sent.
        const auto servers = controler.getServers();
        for (const auto& pcServer : servers) {
            QEL_ServerInfo server;
            server.setServerName(pcServer->getServerName());
            server.setNodeName(pcServer->getNodeName());
            server.setPassword(pcServer->getPassword());
            server.setSessionOptions(QEL_WString(pcServer->getOptions()));
            pInquiry->addServer(server);
        }
    }
    const uint32_t handle =
        association.sendRequest(QEL_OnlyPointer<QEL_ServiceMessage>(pInquiry.release()), std::move(channel));
    // Recorded after the send, as the handle is not known earlier. The result cannot overtake it
    // on another thread, since serviceDone waits for mOperationLock, which is held here.
    mPending.push_back(Pending{handle, message.getObjectName()});
}

// Finds the open that a result belongs to, returns that open's channel and strips the result of
// objects the client did not ask for. It must run before the result is used or sent, and only once
// per result, because it uses up both the pending entry and the channel.
QEL_OnlyPointer<QEL_ReturnChannel> QEL_SormiProcessServiceAssociation::InquireState::takeChannelFor(
    QEL_InquiredMessage& result)
{
    uint32_t handle = 0;
    QEL_WString name;
    bool known = false;
    QEL_OnlyPointer<QEL_Serializable> pAttachment(result.getAttachment());
    if (pAttachment.get() != nullptr) {
        // With a number attached, the result is matched by handle, so several inquiries can be
        // under way and finish in any order.
        handle = QEL_Number::checkedCast(pAttachment.get())->toUnsignedInt();
        for (auto it = mPending.begin(); it != mPending.end(); ++it) {
            if (it->handle == handle) {
                name = it->name;
                known = true;
                mPending.erase(it);
                break;
            }
        }
    } else if (!mPending.empty()) {
        // Without a handle the oldest inquiry is taken, which is right as long as such results
        // arrive in the order of the opens.
        handle = mPending.front().handle;
        name = mPending.front().name;
        known = true;
        mPending.pop_front();
    }
    // With no attachment and nothing pending the handle is still 0. A handle for which no channel
    // is found ends in the exception below, before the result is changed.
    QEL_OnlyPointer<QEL_ReturnChannel> channel = getAssociation().takeReturnChannel(handle);
    if (channel.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    // The storage query reads '*' and '?' in the object name as wildcards,
    // so the result may hold other objects, which the client would then
    // report, read or delete as the one it named.
    const QEL_List<QEL_DataKey> keys = result.getDataKeys();
    // Backup ids of the entries that stay. They are collected in a first pass, because a foreign
    // entry may come before the kept one that shares its id.
    std::vector<QEL_WString> keptIds;
    for (int32_t i = 0; i < keys.size(); ++i) {
        if (known && keys.get(i).getFileName() == name) {
            keptIds.push_back(keys.get(i).getBackupId());
        }
    }
    // Walks a separate list, because the loop removes entries from the result. Suppose "log*" was
    // opened and the result holds "log*" with id A, and "log1" with ids A and B. The first stays,
    // both "log1" entries lose their locations, and only the one with id B also loses its stub
    // keys. If no pending entry was found, nothing counts as kept and all keys are stripped.
    for (int32_t i = 0; i < keys.size(); ++i) {
        const QEL_DataKey& key = keys.get(i);
        if (known && key.getFileName() == name) {
            continue;
        }
        QEL_TRACE(DRAVIK_MIN, "not the object opened: " << key.getFileName().toAscii().data());
        const QEL_List<QEL_MuxKey> locations = result.getLocations(key);
        for (int32_t l = 0; l < locations.size(); ++l) {
            result.removeLocation(key, locations.get(l));
        }
        // Stub keys are left alone while an entry that stays has the same backup id, since
        // removing them could take away what that entry needs.
        if (std::find(keptIds.begin(), keptIds.end(), key.getBackupId()) == keptIds.end()) {
            result.removeStubKeys(key);
        }
    }
    return channel;
}

void QEL_SormiProcessServiceAssociation::InquireState::openService(const QEL_SormiOpenMessage& message,
                                                                   QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "InquireState::openService()");
    sendInquiry(message, 0, channel);
}

void QEL_SormiProcessServiceAssociation::InquireState::handleServiceDone(const QEL_ServiceDoneMessage& message)
{
    handleInquireDone(message);
}

void QEL_SormiProcessServiceAssociation::InquireState::handleInquireDone(const QEL_ServiceDoneMessage& message)
{
    // The result is the open's answer, edited in place; the done message is
    // the association's to pass on.
    QEL_InquiredMessage& result = QEL_InquiredMessage::asInquiredMessage(const_cast<QEL_ServiceDoneMessage&>(message));
    // Comes before the send, as it also removes the foreign objects from the result.
    QEL_OnlyPointer<QEL_ReturnChannel> channel = takeChannelFor(result);
    channel->sendSerializable(&result);
    QEL_WString fileName;
    const QEL_List<QEL_DataKey> dataKeys = result.getDataKeys();
    if (!dataKeys.isEmpty()) {
        QEL_TRACE(DRAVIK_MIN, "InquiredMessage has DataKeys. Get FileName.");
        fileName = dataKeys.getFirst().getFileName();
    }
    // Result 2 finishes the open as failed and other values as succeeded. This means that an
    // inquiry that found nothing is not a failure by itself.
    getAssociation().getControler()->finishService(
        QEL_OnlyPointer<QEL_ServiceRequest>(new QEL_ServiceRequest(QEL_WString(u"QEL_SormiOpenMessage"), fileName)),
        result.getResult() != 2);
}

// A delete opens like an inquiry: the client gets the found keys and locations as its answer, and
// no session is reserved for it.
QEL_SormiProcessServiceAssociation::DeleteState::DeleteState(const QEL_WString& name) : InquireState(name)
{
    QEL_TRACE(DRAVIK_MIN, "ctor DeleteState " << name.toAscii().data());
}

QEL_SormiProcessServiceAssociation::DeleteState::~DeleteState()
{
    QEL_TRACE(DRAVIK_MIN, "dtor DeleteState");
}

QEL_SormiProcessServiceAssociation::RestoreState::RestoreState(const QEL_WString& name) : InquireState(name) {}

QEL_SormiProcessServiceAssociation::RestoreState::~RestoreState() = default;

// The restore cannot pick sessions yet, because it first has to learn which servers hold the
// object. The open is answered in serve.
void QEL_SormiProcessServiceAssociation::RestoreState::openService(const QEL_SormiOpenMessage& message,
                                                                   QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_TRACE(DRAVIK_MIN, "RestoreState::openService()");
    sendInquiry(message, 1, channel);
}

void QEL_SormiProcessServiceAssociation::RestoreState::handleServiceDone(const QEL_ServiceDoneMessage& message)
{
    if (message.getText() != QEL_WString(u"QEL_InquireMessage")) {
        refuse(__LINE__, "TBD_3304 implement");
    }
    handleInquireDone(message);
}

void QEL_SormiProcessServiceAssociation::RestoreState::handleInquireDone(const QEL_ServiceDoneMessage& message)
{
    QEL_TRACE(DRAVIK_MIN, "RestoreState::handleInquireDone()");
    serve(message, false);
}

// Turns an inquiry result into the answer to the open. No key gives FILE_NOT_FOUND, and several
// keys give MULTIPLE_FILES_FOUND unless takeFirst is set. With exactly one key, or with the first
// of several, createRestoreMessage looks for sessions.
void QEL_SormiProcessServiceAssociation::RestoreState::serve(const QEL_ServiceDoneMessage& message, bool takeFirst)
{
    QEL_InquiredMessage& result = QEL_InquiredMessage::asInquiredMessage(const_cast<QEL_ServiceDoneMessage&>(message));
    QEL_OnlyPointer<QEL_ReturnChannel> channel = takeChannelFor(result);
    const QEL_List<QEL_DataKey> dataKeys = result.getDataKeys();
    int32_t status = QEL_SormiOpenResponseMessage::FILE_NOT_FOUND;
    if (dataKeys.size() > 1 && !takeFirst) {
        status = QEL_SormiOpenResponseMessage::MULTIPLE_FILES_FOUND;
    } else if (!dataKeys.isEmpty()) {
        status = createRestoreMessage(result, dataKeys.getFirst(), channel);
    }
    // A status of 0 means createRestoreMessage has already answered on the channel, so only the
    // failures are sent here.
    if (status != 0) {
        answerOpen(channel, QEL_SormiOpenResponseMessage(status));
    }
}

// Picks one free session for each copy of the object, on a server that holds the copy, and answers
// the open with the chosen locations. It returns 0 after answering; any other value is a status
// that the caller still has to send. Take copy 1 on servers A and B and copy 2 on B, with one free
// session on each: copy 1 is read from A, its location on B is skipped, and copy 2 gets the
// session on B.
int32_t QEL_SormiProcessServiceAssociation::RestoreState::createRestoreMessage(
    const QEL_InquiredMessage& result, const QEL_DataKey& dataKey, QEL_OnlyPointer<QEL_ReturnChannel>& channel)
{
    QEL_SormiProcessServiceAssociation& association = getAssociation();
    QEL_LumoServiceControler& controler = *association.getControler();
    if (controler.getSessionCount() == 0) {
        return QEL_SormiOpenResponseMessage::NO_SESSIONS_AT_ALL;
    }
    QEL_TRACE(DRAVIK_MIN, "creating restoreMessage for " << dataKey.toString().data());
    QEL_RestoreMessage restore;
    restore.addDataKey(dataKey);
    const QEL_List<QEL_MuxKey> locations = result.getLocations(dataKey);
    QEL_TRACE(DRAVIK_MIN, "found " << locations.size() << " copies of this file");
    std::vector<int32_t> served;
    std::vector<QEL_MuxKey> kept;
    std::vector<std::shared_ptr<QEL_ZarnSession>> reserved;
    {
        const auto sessions = controler.getSessions();
        for (int32_t i = 0; i < locations.size(); ++i) {
            const QEL_MuxKey& location = locations.get(i);
            const int32_t copy = location.getCopyNumber();
            const QEL_WString serverName = location.getServerInfo().getServerName();
            QEL_TRACE(DRAVIK_MIN, serverName.toAscii().data() << " check for copy " << copy);
            // A copy counts as served only after a session was found for it. If the server of one
            // location has no free session, a later location of the same copy still gets its
            // chance.
            if (std::find(served.begin(), served.end(), copy) != served.end()) {
                continue;
            }
            for (const auto& pcSession : sessions) {
                QEL_TRACE(DRAVIK_MIN, "check session " << pcSession->getIndex() << " to server "
                                                       << pcSession->getServerName().toAscii().data());
                // The session must belong to the server that holds this copy, so a free session on
                // another server is of no use.
                if (pcSession->getState() != 0 || pcSession->getServerName() != serverName) {
                    continue;
                }
                QEL_TRACE(DRAVIK_MIN, "Ok. found one. adding DataSource " << location.toString().data());
                served.push_back(copy);
                // As in a backup, the session travels in the second value,
                // the one the data mover reports back.
                QEL_ServerInfo server = location.getServerInfo();
                server.setServerValue(uint32_t(pcSession->getIndex()));
                QEL_MuxKey chosen(location.getFullBackupDescription(), server);
                // The new key is built from the description and the server alone, so the restore
                // info has to be carried over separately.
                if (location.hasRestoreInfo()) {
                    chosen.setRestoreInfo(location.peekRestoreInfo().clone());
                }
                // Marked at once, so that the next copy in this same walk does not take the
                // session again.
                pcSession->setState(1);
                reserved.push_back(pcSession);
                association.notifyOpen(server, dataKey.getFileName());
                kept.push_back(chosen);
                break;
            }
        }
        // Runs after the choice is complete but still within the walk over the sessions.
        for (const auto& pcSession : reserved) {
            pcSession->notifyObservers();
        }
    }
    // Fewer sessions than copies is not an error: with two copies and one session found, the
    // restore starts with that one. Only an empty choice fails, and then nothing has to be given
    // back, as a session is reserved only together with an entry in kept.
    if (kept.empty()) {
        return QEL_SormiOpenResponseMessage::NO_IDLE_SESSIONS;
    }
    // The locations were found in the order of the inquiry result; the client gets them by rising
    // copy number, so copies 2, 1 are sent as 1, 2.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QEL_MuxKey& a, const QEL_MuxKey& b) { return a.getCopyNumber() < b.getCopyNumber(); });
    for (const QEL_MuxKey& location : kept) {
        restore.addMuxKey(location);
    }
    answerOpen(channel, QEL_SormiOpenResponseMessage(restore));
    return 0;
}

// Ends the open request by its samples, as in a backup, because the answer to the open only starts
// the reading.
void QEL_SormiProcessServiceAssociation::RestoreState::handleProgress(const QEL_PerformanceMessage& message)
{
    reportSamples(getAssociation(), message);
}

void QEL_SormiProcessServiceAssociation::RestoreState::handleSessionError(uint32_t /*handle*/)
{
    refuse(__LINE__, "session errors are not handled in restore and retrieve");
}

// Retrieve is to restore what archive is to backup: the same behaviour under another name.
QEL_SormiProcessServiceAssociation::RetrieveState::RetrieveState(const QEL_WString& name) : RestoreState(name)
{
    QEL_TRACE(DRAVIK_MIN, "ctor RetrieveState " << name.toAscii().data());
}

QEL_SormiProcessServiceAssociation::RetrieveState::~RetrieveState()
{
    QEL_TRACE(DRAVIK_MIN, "dtor RetrieveState");
}

// ---- the association ----------------------------------------------------

QEL_SormiProcessServiceAssociation::QEL_SormiProcessServiceAssociation(const ControlerPtr& pcControler)
    : QEL_VornProcessServiceAssociation(pcControler)
{
    QEL_MutexLock lock(&mOperationLock);
    // setState takes mOperationLock again on the same thread, here and within each operation that
    // changes state, so the lock must be one that its holder can take repeatedly.
    setState(createEntryState());
}

QEL_SormiProcessServiceAssociation::~QEL_SormiProcessServiceAssociation()
{
    // Waits for an operation still running on another thread, so that its state is not deleted
    // under it.
    QEL_MutexLock lock(&mOperationLock);
    mpRetired = static_cast<State*>(nullptr);
    mpState = static_cast<State*>(nullptr);
}

// The single way into the state objects. It holds the lock for the whole operation, so operations
// of one association run one after another. The state is picked once at the start, and the
// operation stays with it even when it installs another one.
template <class Operation>
void QEL_SormiProcessServiceAssociation::onState(Operation operation)
{
    QEL_MutexLock lock(&mOperationLock);
    // Deletes the replaced state when the operation is over, also when it ends by an exception. It
    // is declared after the lock and so is destroyed first, which keeps the deletion under the
    // lock.
    struct Retire {
        QEL_OnlyPointer<State>& retired;
        ~Retire() { retired = static_cast<State*>(nullptr); }
    } retire{mpRetired};
    operation(*mpState);
}

// Adds the error path for operations with a channel: an exception becomes the client's answer if
// the channel is still set. If the state has already answered or stored the channel, the exception
// is thrown on, so the client does not get two replies.
template <class Operation>
void QEL_SormiProcessServiceAssociation::onState(QEL_OnlyPointer<QEL_ReturnChannel>& channel, Operation operation)
{
    try {
        onState(operation);
    } catch (const QEL_Exception& exception) {
        if (channel.get() == nullptr) {
            throw;
        }
        channel->sendError(exception.getMessage());
        channel = static_cast<QEL_ReturnChannel*>(nullptr);
    }
}

// Installs the new state and keeps the old one in mpRetired, because the caller is often a method
// of that old state and must be able to return. An operation should change the state only once: a
// second change would delete the state that is still running. A null pointer or the current state
// itself changes nothing.
void QEL_SormiProcessServiceAssociation::setState(QEL_OnlyPointer<State> pState)
{
    QEL_MutexLock lock(&mOperationLock);
    if (pState.get() == nullptr || pState.get() == mpState.get()) {
        return;
    }
    QEL_TRACE(DRAVIK_MIN, "setState " << pState->getName().toAscii().data());
    // Done before the state becomes current, as its methods reach the controller through the
    // association.
    pState->setAssociation(this);
    QEL_OnlyPointer<State> pOld = std::move(mpState);
    mpState = std::move(pState);
    if (pOld.get() != nullptr) {
        // An earlier retired state of the same operation goes now.
        mpRetired = std::move(pOld);
    }
}

// Returns a copy made under the lock, and so waits for a running operation; the state may have
// changed again by the time the caller looks at the name.
QEL_WString QEL_SormiProcessServiceAssociation::getStateName()
{
    QEL_MutexLock lock(&mOperationLock);
    return mpState->getName();
}

void QEL_SormiProcessServiceAssociation::init(const QEL_InitMessage& message,
                                              QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    // Stands outside onState, so an exception from the controller goes to the caller and not to
    // the channel. In openService the same call is made inside, where such an exception is sent to
    // the client.
    getControler()->requestService(
        QEL_OnlyPointer<QEL_ServiceRequest>(new QEL_ServiceRequest(message.getClassName(), QEL_WString())));
    onState(channel, [&](State& state) { state.initVorn(message, channel); });
}

void QEL_SormiProcessServiceAssociation::openService(const QEL_SormiOpenMessage& message,
                                                     QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    QEL_TRACE(DRAVIK_MIN, "openService");
    onState(channel, [&](State& state) {
        QEL_TRACE(DRAVIK_MIN, "got mutex lock");
        // Announced before the state runs, because the state may finish the request within the
        // same call, as a backup does when no session is free.
        getControler()->requestService(QEL_OnlyPointer<QEL_ServiceRequest>(
            new QEL_ServiceRequest(message.getClassName(), message.getObjectName())));
        QEL_TRACE(DRAVIK_MIN, "service requested");
        state.openService(message, channel);
        QEL_TRACE(DRAVIK_MIN, "service open");
    });
}

void QEL_SormiProcessServiceAssociation::closeService(const QEL_SormiCloseMessage& message,
                                                      QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    onState(channel, [&](State& state) { state.closeService(message, channel); });
}

// This and the other operations without a channel use the plain onState, so a refusal by the state
// is thrown to the caller.
void QEL_SormiProcessServiceAssociation::serviceResponse(const QEL_ServiceResponseMessage& message)
{
    onState([&](State& state) { state.handleServiceResponse(message); });
}

void QEL_SormiProcessServiceAssociation::serviceDone(const QEL_ServiceDoneMessage& message)
{
    onState([&](State& state) { state.handleServiceDone(message); });
}

void QEL_SormiProcessServiceAssociation::serviceStarted(const QEL_ServiceStartedMessage& message)
{
    onState([&](State& state) { state.handleServiceStarted(message); });
}

void QEL_SormiProcessServiceAssociation::progress(const QEL_PerformanceMessage& message)
{
    onState([&](State& state) { state.handleProgress(message); });
}

void QEL_SormiProcessServiceAssociation::sessionState(const QEL_ZarnSessionStateMessage& message,
                                                      QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    onState(channel, [&](State& state) { state.changeZarnSessionState(message, channel); });
}

void QEL_SormiProcessServiceAssociation::incrementVersion(const QEL_IncrementVersionMessage& message,
                                                          QEL_OnlyPointer<QEL_ReturnChannel> channel)
{
    onState(channel, [&](State& state) { state.incrementVersion(message, channel); });
}

void QEL_SormiProcessServiceAssociation::sessionError(uint32_t handle)
{
    onState([&](State& state) { state.handleSessionError(handle); });
}

void QEL_SormiProcessServiceAssociation::serviceNotice(const QEL_ServiceMessage& message)
{
    onState([&](State& state) { state.handleServiceNotice(message); });
}

// The factories return a state that does not belong to an association yet; setState makes the
// link.
QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createEntryState()
{
    return QEL_OnlyPointer<State>(new EntryState(stateName(u"EntryState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createBackupState()
{
    return QEL_OnlyPointer<State>(new BackupState(stateName(u"BackupState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createRestoreState()
{
    return QEL_OnlyPointer<State>(new RestoreState(stateName(u"RestoreState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createDeleteState()
{
    return QEL_OnlyPointer<State>(new DeleteState(stateName(u"DeleteState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createArchiveState()
{
    return QEL_OnlyPointer<State>(new ArchiveState(stateName(u"ArchiveState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createRetrieveState()
{
    return QEL_OnlyPointer<State>(new RetrieveState(stateName(u"RetrieveState")));
}

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createInquireState()
{
    return QEL_OnlyPointer<State>(new InquireState(stateName(u"InquireState")));
}

// The plain State is where an association ends after a failed init: it still takes session reports
// and refuses the other operations.
QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_SormiProcessServiceAssociation::createState()
{
    return QEL_OnlyPointer<State>(new State(stateName(u"State")));
}

// A listener is optional, and without one the call does nothing. The states call this while they
// hold the operation lock and are walking the sessions, so a listener should return quickly.
void QEL_SormiProcessServiceAssociation::notifyOpen(const QEL_ServerInfo& server, const QEL_WString& objectName)
{
    if (getActivityListener() != nullptr) {
        getActivityListener()->onOpen(server, objectName);
    }
}

void QEL_SormiProcessServiceAssociation::notifyProgress(const QEL_PerformanceMessage& message)
{
    if (getActivityListener() != nullptr) {
        getActivityListener()->onProgress(message);
    }
}
