/*
 * Starts a backup-interface run from the client's init message. handleMessage creates the planner,
 * ties it to the connection through the shutdown callback and the run's handlers, and fills it
 * from the message, the profile and the input file. It then probes the servers, checks the setup
 * and posts the configuration, after which the registered handlers carry the run on. The order
 * matters, since later steps read what earlier ones put into the planner. Each early exit sends a
 * stop message before it returns.
 */
#include "dravik/handlers/qel-trevleinitmessagehandler.h"

#include <vector>

#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-serverinfo.h"
#include "common/messages/qel-servicekey.h"
#include "common/profiles/qel-trevleforhanainitmessage.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "dravik/handlers/backup-err-messagehandler.h"
#include "dravik/handlers/backup-ok-messagehandler.h"
#include "dravik/handlers/config-ok-messagehandler.h"
#include "dravik/handlers/delete-err-messagehandler.h"
#include "dravik/handlers/delete-ok-messagehandler.h"
#include "dravik/handlers/errormessagehandler.h"
#include "dravik/handlers/infomessagehandler.h"
#include "dravik/handlers/inquire-err-messagehandler.h"
#include "dravik/handlers/inquire-ok-messagehandler.h"
#include "dravik/handlers/openmessagehandler.h"
#include "dravik/handlers/password-err-messagehandler.h"
#include "dravik/handlers/password-ok-messagehandler.h"
#include "dravik/handlers/qel-changeconfigmessagehandler.h"
#include "dravik/handlers/qel-hanabackupidexchange.h"
#include "common/dbcontrol/qel-stringutilfunctions.h"
#include "dravik/handlers/qel-performancemessagehandler.h"
#include "dravik/handlers/qel-processconncallback.h"
#include "dravik/handlers/qel-statuscheckmessagehandler.h"
#include "dravik/handlers/qel-trevleinquiredhandler.h"
#include "dravik/handlers/qel-trevlerestoreresponsehandler.h"
#include "dravik/handlers/stop-ok-messagehandler.h"
#include "dravik/handlers/qel-runclient.h"
#include "dravik/processadmin/qel-configmessagebuilder.h"
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-time.h"

QEL_TrevleInitMessageHandler::QEL_TrevleInitMessageHandler(
    const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
    const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter)
    : QEL_InitMessageHandler(pcConnection, pcLogWriter)
{}

QEL_TrevleInitMessageHandler::~QEL_TrevleInitMessageHandler() = default;

// Most handlers share one run object; the change-configuration and performance handlers hold the
// planner directly. The connection owns the handlers, so the run lives on through them even when
// the caller drops the returned pointer.
std::shared_ptr<QEL_TrevleRun> QEL_TrevleInitMessageHandler::registerRunHandlers(
    const QEL_CountedPointer<Para>& pcPlanner, const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
    QEL_OnlyPointer<QEL_ReturnChannel> initChannel)
{
    auto pcRun = std::make_shared<QEL_TrevleRun>(pcPlanner, pcConnection);
    QEL_VornProcessConnection& connection = *pcConnection;
    connection.registerSerializableHandler(QEL_WString(u"QEL_ChangeConfigMessage"),
                                           new QEL_ChangeConfigMessageHandler(pcPlanner));
    connection.registerSerializableHandler(QEL_WString(u"QEL_PerformanceMessage"),
                                           new QEL_PerformanceMessageHandler(pcPlanner));
    connection.registerMessageHandler(new Config_OK_MessageHandler(pcRun));
    connection.registerMessageHandler(new Backup_OK_MessageHandler(pcRun));
    connection.registerMessageHandler(new Backup_Err_MessageHandler(pcRun));
    connection.registerMessageHandler(new Delete_OK_MessageHandler(pcRun));
    connection.registerMessageHandler(new Delete_Err_MessageHandler(pcRun));
    connection.registerMessageHandler(new Inquire_OK_MessageHandler(pcRun));
    connection.registerMessageHandler(new Inquire_Err_MessageHandler(pcRun));
    connection.registerSerializableHandler(QEL_WString(u"QEL_InquiredMessage"), new QEL_TrevleInquiredHandler(pcRun));
    connection.registerSerializableHandler(QEL_WString(u"QEL_RestoreResponseMessage"),
                                           new QEL_TrevleRestoreResponseHandler(pcRun, pcConnection));
    // The init message's return channel moves into this handler, so it can be handed over only
    // once for a run.
    connection.registerMessageHandler(new Stop_OK_MessageHandler(pcRun, std::move(initChannel)));
    connection.registerMessageHandler(new ErrorMessageHandler(pcRun));
    connection.registerMessageHandler(new OpenMessageHandler(pcRun));
    connection.registerMessageHandler(new Password_OK_MessageHandler(pcRun));
    connection.registerMessageHandler(new Password_Err_MessageHandler(pcRun));
    connection.registerMessageHandler(new InfoMessageHandler(pcRun));
    return pcRun;
}

// Stops simulations of the same SID so that they do not run beside the current one. For SID "ABC",
// a simulated "ABC" planner is stopped with code 2, while a real "ABC" planner and a simulated
// "XYZ" planner are left alone. A QEL_Exception ends the loop and is only traced, so it does not
// fail the new run.
void QEL_TrevleInitMessageHandler::cancelSimulations(const QEL_CountedPointer<Para>& pcCurrent, const QEL_WString& sid)
{
    QEL_TRACE(DRAVIK_MIN, "cancelSimulations() for SID " << sid.toAscii().data());
    try {
        for (const QEL_CountedPointer<QEL_Para>& pcPlanner : QEL_Para::getRunningPlanners()) {
            // The current planner is in the running list too and has the same SID; without this
            // test a run that is itself a simulation would stop itself.
            if (pcPlanner.get() == pcCurrent.get()) {
                continue;
            }
            const QEL_Para::Identity identity = pcPlanner->getIdentity();
            if (!(identity.sid == sid) || !pcPlanner->getFakeModus().isEnabled()) {
                continue;
            }
            QEL_TRACE(DRAVIK_MIN, "killing the simulation: SID " << identity.sid.toAscii().data() << " function "
                                                                 << identity.function);
            QEL_DefaultLog::error(QEL_MsgString(8201, "VQM8201E"));
            pcPlanner->send_stop_msg(2);
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN,
                  "ignored exception while canceling the simulation: " << exception.getMessage().toAscii().data());
    }
}

// Returns the parser's result, where 0 lets the run go on. The database type is set before the
// parse on both paths. A message that is not for HANA also brings its backup id and starts the
// work on the id early.
int32_t QEL_TrevleInitMessageHandler::readProfile(Para& planner, const QEL_TrevleInitMessage& message)
{
    // The cast gives null for a missing profile as well as for one of another type; both raise
    // with the profile path as the offending value.
    auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(message.getProfile());
    if (pProfile == nullptr) {
        throw QEL_IllegalParameterException(QEL_CString("profile"), message.getProfilePath().toAscii(), __FILE__,
                                            __LINE__);
    }
    const auto* pHana = message.isInstanceOf(QEL_WString(QEL_TrevleForHanaInitMessage::kClassName))
                            ? dynamic_cast<const QEL_TrevleForHanaInitMessage*>(&message)
                            : nullptr;
    if (pHana == nullptr) {
        planner.setDatabaseType(QEL_CString("TREVLE"), message.getApplicationType());
        planner.set_bid(QEL_WString(message.getBackupId()));
        // Begun before the parse so that both can proceed together; handleMessage collects the
        // result with completeBackupId.
        planner.startBackupIdAhead(*pProfile);
        return planner.parse(*pProfile);
    }
    planner.setDatabaseType(QEL_CString("HANA"), message.getApplicationType());
    planner.setRetrievalPath(QEL_WString(pHana->getRetrievalPath()));
    // Both values are read before the profile is parsed, so they must already be in the planner
    // from the init message.
    if (planner.get_bi_function() == QEL_Para::BACKUP && planner.getParameters().bi_backup == QEL_Para::FULL) {
        // For a full HANA backup the parse is handed to the exchange as a callback instead of
        // being called directly. The callbacks refer to the planner and the message, so they must
        // not outlive this call.
        QEL_HanaBackupIdExchange exchange(message.getSid(), pHana->getHanaBid());
        return exchange.run(
            planner, [&planner, pProfile]() { return planner.parse(*pProfile); },
            [&planner, pHana]() {
                // Each "#PIPE" in the input text counts as one pipe: a text with three of them
                // gives 3, which goes to the planner together with the message's HANA number.
                const uint32_t pipes =
                    QEL_StringUtilFunctions::countOccurrences(pHana->getInputFileContent(), QEL_CString("#PIPE"));
                QEL_TRACE(DRAVIK_MIN, "numPipes=" << pipes);
                planner.updateNumberOfHanaPipes(static_cast<uint64_t>(pHana->getHanaNumber()), pipes);
            });
    }
    return planner.parse(*pProfile);
}

// Posts one message for each usable server. This happens before the send hold in handleMessage
// exists, so the servers are not kept back until the setup checks are done.
void QEL_TrevleInitMessageHandler::sendServersAhead(Para& planner, QEL_VornProcessConnection& connection)
{
    for (Brevikserver* pServer : planner.getUsableServers()) {
        QEL_ServerInfo server;
        server.setServerName(pServer->getBREVIKServername());
        server.setNodeName(pServer->getNodeName());
        server.setPassword(pServer->getPassword());
        server.setSessionOptions(QEL_TrevleRun::sessionOptions(pServer, true));
        QEL_TRACE(DRAVIK_MIN, "server sent ahead: " << server.getServerName().toAscii().data());
        connection.postSerializable(&server);
    }
}

// The failed files are printed and the return code is set before the stop message, because that
// message begins the end of the run. Only HANA runs get these two steps.
void QEL_TrevleInitMessageHandler::errorExit(Para& planner, bool hana)
{
    if (hana) {
        planner.printFailedFiles();
        planner.setRc(0);
    }
    planner.send_stop_msg(0);
}

QEL_OnlyPointer<QEL_Serializable> QEL_TrevleInitMessageHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(DRAVIK_MIN, "QEL_TrevleInitMessageHandler::handleMessage()");
    // This strong reference keeps the connection alive for the whole method, although the
    // planner's client holds it only weakly.
    const std::shared_ptr<QEL_VornProcessConnection> pcConnection = lockConnection();
    // Routed before the message is examined, so that errors logged during the setup reach the
    // client.
    QEL_StatusCheckMessageHandler::routeThreadLogTo(pcConnection, getLogWriter());
    const QEL_TrevleInitMessage& init = QEL_TrevleInitMessage::asTrevleInitMessage(*message);
    const bool hana = init.isInstanceOf(QEL_WString(QEL_TrevleForHanaInitMessage::kClassName));
    // The service key is released from the init message into the configuration message, which is
    // filled and posted only near the end.
    QEL_ConfigMessage config(init.getServiceKey().release());

    QEL_CountedPointer<Para> pcPlanner(new Para(std::make_shared<QEL_RunClient>(pcConnection), init.getProfilePath()));
    // Set before the lengthy setup, so that a client that goes away during it still stops the
    // planner.
    pcConnection->setShutdownCallback(new QEL_ProcessConnCallback(pcPlanner));
    registerRunHandlers(pcPlanner, pcConnection, pcConnection->takeReturnChannel());

    Para& planner = *pcPlanner;
    planner.setFromInitMessage(init);
    // The rate at the end and the performance records count from here.
    planner.setStartTime(korvane::platform::now());
    planner.set_input_file(init.getInputFile());
    planner.set_input_text(init.getInputFileContent());
    planner.setClientDir(init.getWorkingDirectory());
    QEL_TRACE(DRAVIK_MIN, "received SID = " << init.getSid().toAscii().data());
    QEL_TRACE(DRAVIK_MIN, "parsing '" << init.getProfilePath().toAscii().data() << "'");

    // The run's backup id is made while the list is read and the servers
    // are probed, not before.
    planner.setBackupIdBesideSetUp(true);
    const int32_t parsed = readProfile(planner, init);
    QEL_TRACE(DRAVIK_MIN, "parser returned : " << parsed);
    // The input file has not been read at this point, so there are no failed files to list and
    // errorExit is not used.
    if (parsed != 0) {
        planner.send_stop_msg(0);
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    // Applied after the parse, so the command flag has the last word; without the flag the planner
    // keeps the batch setting it has.
    if (init.getCommandFlag()) {
        planner.setBatch(1);
    }
    planner.set_tracefile();
    QEL_TRACE(DRAVIK_MIN, "==============================InitMessage");

    const ParaParameters& parameters = planner.getParameters();
    // Starts at 1 so that functions without an input file pass the check below. DB_SORMI backups
    // and restores get 1 as well, because their files are not read here.
    int32_t count = 1;
    switch (parameters.bi_function) {
    case QEL_Para::BACKUP:
        count = parameters.database_type == QEL_Para::DB_SORMI ? 1 : planner.readbackupfile();
        break;
    case QEL_Para::RESTORE:
        count = parameters.database_type == QEL_Para::DB_SORMI ? 1 : planner.readrestorefile();
        break;
    case QEL_Para::INQUIRE:
    case QEL_Para::INQUIRE_DETAIL:
        count = planner.readinquirefile();
        break;
    default:
        break;
    }
    QEL_TRACE(DRAVIK_MIN, "Checking for errors in reading the inputfile ...");
    // A count of 3 goes on, 0 logs VQM1213E and stops, and -1 stops without that message.
    if (count < 1) {
        QEL_TRACE(DRAVIK_MIN, "Oooops. Errors found ... giving up.");
        if (count == 0) {
            // Nothing else names the reason: the run would end with its
            // code alone.
            QEL_DefaultLog::error(QEL_MsgString(1213, "VQM1213E"));
        }
        errorExit(planner, hana);
        return QEL_OnlyPointer<QEL_Serializable>();
    }
    QEL_TRACE(DRAVIK_MIN, "OK. No errors found");
    // The servers are probed for every function except PASSWORD, but sent ahead only for a backup
    // or restore. A nonzero result merely skips the sending; the run still goes on to the setup
    // checks.
    if (parameters.bi_function != QEL_Para::PASSWORD && planner.brevik_init() == 0 &&
        (parameters.bi_function == QEL_Para::BACKUP || parameters.bi_function == QEL_Para::RESTORE)) {
        sendServersAhead(planner, *pcConnection);
    }
    // What follows the id's pause (the parameter echo, the configuration and
    // the file information, or the stop) reaches the client in one write,
    // not one write and one wake-up of the client per line. Released before
    // each return, so that a failed write raises as a failed post did.
    QEL_PortalCommunicator::SendHold held(pcConnection);
    // Captures the hold by reference, and every return below goes through it.
    const auto done = [&held] {
        held.release();
        return QEL_OnlyPointer<QEL_Serializable>();
    };
    if (parameters.bi_function != QEL_Para::PASSWORD) {
        // The id has to be complete before the setup is checked and the parameters are echoed. If
        // it fails, the run stops with neither step done.
        if (planner.completeBackupId() != 0) {
            planner.send_stop_msg(0);
            return done();
        }
        const int32_t checked = planner.check_setup();
        // The effective parameters are echoed even when the checks failed.
        planner.send_parameters();
        if (checked != 0) {
            errorExit(planner, hana);
            return done();
        }
    }

    if (parameters.bi_function == QEL_Para::BACKUP || parameters.bi_function == QEL_Para::RESTORE) {
        // An ARCHIVE_BACKUP run leaves simulations of its SID running.
        if (parameters.bi_backup != QEL_Para::ARCHIVE_BACKUP) {
            cancelSimulations(pcPlanner, parameters.sid);
        }
        // Leftovers are cleared only for a new request from BRBACKUP; other callers and requests
        // leave an existing service controller alone.
        if (parameters.bi_request == QEL_Para::REQUEST_NEW && parameters.bi_caller == QEL_Para::BRBACKUP) {
            QEL_TRACE(DRAVIK_MIN, "this is a new backup - checking for leftovers from previous one");
            QEL_LumoServiceControlerFactory::terminateRmanServiceControler(init);
        }
        planner.init_perf_mon_socket(planner.getSessions(), planner.getMultiplexingFactor());
    }
    // After the monitor is open: the message carries its flag.
    QEL_ConfigMessageBuilder(planner).fillTrevleRun(config);
    // Waits for the busy mark before the configuration goes out, so the client cannot react to it
    // while the planner is still unmarked.
    planner.waitUntilMarkedBusy();
    pcConnection->postSerializable(&config);
    QEL_TRACE(DRAVIK_MIN, "QEL_CSTR(msg.getIn_file())=" << init.getInputFile().toAscii().data());
    QEL_TRACE(DRAVIK_MIN, "==============================ConfigMessage");
    // The file information follows the configuration, and the missing files are reported last. A
    // restore sends nothing further here and continues in the registered handlers.
    if (parameters.bi_function == QEL_Para::BACKUP) {
        planner.sendFileInformation(planner.getClient());
        planner.send_perf_stat();
        planner.reportMissingFiles();
    }
    return done();
}
