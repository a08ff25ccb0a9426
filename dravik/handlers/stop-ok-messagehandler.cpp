/*
 * Closes a run when its stop reply arrives: handle() takes the return channel, lets the planner
 * finish its remaining work, and then sends the planner's return code. The planner belongs to the
 * shared run, while the channel belongs to this handler until the first call takes it. A
 * QEL_Exception from the end of the log or from building the version deletion does not hold back
 * the answer.
 */
#include "dravik/handlers/stop-ok-messagehandler.h"

#include "common/messages/numbered/stop-ok-message.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-exception.h"
#include "common/messages/qel-versiondeletemessage.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

Stop_OK_MessageHandler::Stop_OK_MessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun,
                                               QEL_OnlyPointer<QEL_ReturnChannel> channel)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun),
      mpChannel(std::move(channel))
{}

Stop_OK_MessageHandler::~Stop_OK_MessageHandler() = default;

int32_t Stop_OK_MessageHandler::handle(QEL_MessageBlock& block)
{
    Stop_OK_Message reply;
    block.readNested(reply);
    // Ownership moves to a local pointer, so the member is empty for a second call and the channel
    // is given up on every way out of this method.
    QEL_OnlyPointer<QEL_ReturnChannel> channel(mpChannel.release());
    if (channel.get() == nullptr) {
        QEL_TRACE(DRAVIK_MIN, "init message answered already");
        return 0;
    }
    Para& planner = mpcRun->planner();
    try {
        auto* pProfile = dynamic_cast<QEL_TrevleProfile*>(&planner.getProfile());
        // A profile of another type gives a null pointer and gets the end of the log too.
        if (pProfile == nullptr || pProfile->getIncrementalType() == QEL_TrevleProfile::INCREMENTAL_NO) {
            planner.writeEndOfLog();
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(DRAVIK_MIN, "ignored exception " << exception.getMessage().toAscii().data());
    }
    planner.send_perf_fin();
    if (planner.get_bi_function() == QEL_Para::PASSWORD) {
        planner.savevqmfile(planner.getRc());
    }
    // A SAP HANA run deletes its versions once the catalogue has the whole
    // backup (the planner's mark); every other run hands the instruction to
    // its client with the answer.
    QEL_OnlyPointer<QEL_VersionDeleteMessage> versionDelete;
    if (planner.getParameters().database_type == QEL_Para::DB_HANA) {
        planner.checkHanaFullBackupProgress();
    } else {
        try {
            versionDelete = planner.createVersionDeleteMessage();
        } catch (const QEL_Exception& exception) {
            // The answer still goes out: without it the client would wait
            // for ever.
            QEL_DefaultLog::error(exception.getMessage());
        }
    }
    // For a HANA run, or after a caught exception, versionDelete is still empty here.
    QEL_TrevleInitMessage::Response response(planner.getRc(), std::move(versionDelete));
    channel->sendSerializable(&response);
    return 0;
}
