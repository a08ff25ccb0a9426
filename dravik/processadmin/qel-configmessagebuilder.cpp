/*
 * Copies one planner's parameters and present state field by field into a configuration message.
 * The library-service fill runs the trevle-run fill first and then adds its two values, so a field
 * added to the shared part reaches both kinds of message. Nothing is cached: each call reads the
 * planner anew.
 */
#include "dravik/processadmin/qel-configmessagebuilder.h"

#include <cstdint>

#include "common/messages/qel-configmessage.h"
#include "common/messages/qel-serverinfo.h"
#include "dravik/planner/qel-para.h"

QEL_ConfigMessageBuilder::QEL_ConfigMessageBuilder(QEL_Para& planner) : mPlanner(planner) {}

void QEL_ConfigMessageBuilder::fillTrevleRun(QEL_ConfigMessage& message) const
{
    const ParaParameters& parameters = mPlanner.getParameters();
    message.setBlockSize(parameters.buffsize);
    // Without a log server the message's server info is not set at all, and the level goes out as
    // 0 whatever log_level holds.
    if (parameters.log_server_given) {
        QEL_ServerInfo logServer;
        logServer.setServerName(parameters.log_server);
        logServer.setNodeName(mPlanner.getServerNodeName(parameters.log_server));
        logServer.setPassword(mPlanner.getServerPassword(parameters.log_server));
        message.setServerInfo(logServer);
        message.setServerLogValue(parameters.log_level);
    } else {
        message.setServerLogValue(0);
    }
    message.setFrontEndValue(parameters.report);
    message.setPlannerValue1(parameters.trace_flags);
    message.setPlannerText1(parameters.tracefile);
    message.setPlannerValue2(parameters.tracemax);
    message.setPerformanceMonitor(mPlanner.isPerfMonOn());
    message.setCommandFlagValue(parameters.batch);
    message.setFrontend(parameters.frontend);
    message.setBackend(parameters.backend);
    // The data mover's backup-id field holds 16 characters.
    const QEL_WString backupId = mPlanner.getBackupId();
    // An id of 20 characters is sent as its first 16; one of exactly 16 or fewer goes out
    // unchanged.
    message.setBid(backupId.length() > 16 ? backupId.subString(0, 16) : backupId);
    message.setSessionsLimit(static_cast<uint64_t>(mPlanner.getSessions()));
    message.setBuffCopyMode(parameters.buffcopy);
    message.setDirectIoValue(static_cast<uint32_t>(parameters.buffcount));
    message.setLogFlag(parameters.timestamps);
}

void QEL_ConfigMessageBuilder::fillLibraryService(QEL_ConfigMessage& message) const
{
    fillTrevleRun(message);
    message.setPlannerValue3(static_cast<uint32_t>(mPlanner.getMultiplexingFactor()));
    message.setPlannerValue4(mPlanner.getParameters().ordex_numbuff);
}
