/*
 * Builds and sends the request for an RMAN incremental restore, then ends the run with the code
 * from its answer. startRestore checks the stubs and the planner, sorts the stubs into datafiles
 * and files that are only reported, registers a handler for the answer and posts the request. When
 * the answer arrives, handleMessage passes its code to endRun in the base class.
 */
#include "dravik/handlers/qel-rmanincrementalrestoreresponsehandler.h"

#include "common/messages/qel-messagecast.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// The stub's key text begins with the id of the backup it belongs to.
constexpr size_t kBackupIdLength = 16;

}  // namespace

QEL_RMANIncrementalRestoreResponseHandler::QEL_RMANIncrementalRestoreResponseHandler(
    const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_RMANIncrementalResponseHandler(pcRun)
{}

QEL_RMANIncrementalRestoreResponseHandler::~QEL_RMANIncrementalRestoreResponseHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_RMANIncrementalRestoreResponseHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_RMANIncrementalRestoreMessage::Response& response =
        QEL_RMANIncrementalRestoreMessage::Response::asRMANIncrementalRestoreMessageResponse(*message);
    endRun(response.getReturnCode());
    return QEL_OnlyPointer<QEL_Serializable>();
}

// The list must hold at least one stub, because the first is read before any loop and its backup
// id becomes the id of the whole request.
void QEL_RMANIncrementalRestoreResponseHandler::startRestore(const std::shared_ptr<QEL_TrevleRun>& pcRun,
                                                             const QEL_List<QEL_StubKey>& stubs)
{
    QEL_TRACE(DRAVIK_MIN, "performing incremental restore");
    const QEL_WString backupId = stubs.get(0).getObjectKey().subString(0, kBackupIdLength);
    QEL_TRACE(DRAVIK_MIN, "first BID=" << backupId.toAscii().data());
    // The loop starts at 1 because stub 0 supplies the id to compare with. With one stub nothing
    // is compared; with three, stubs 1 and 2 are.
    for (int32_t s = 1; s < stubs.size(); ++s) {
        const QEL_WString other = stubs.get(s).getObjectKey().subString(0, kBackupIdLength);
        QEL_TRACE(DRAVIK_MIN, "compare aginst BID=" << other.toAscii().data());
        if (!(other == backupId)) {
            throw QEL_Exception(QEL_MsgString(7555, "CAN_NOT_RESTORE_MULTIPLE_INCR"));
        }
    }
    Para& planner = pcRun->planner();
    if (planner.isRedirectedRestore()) {
        throw QEL_Exception(QEL_MsgString(7556, "NO_REDIRECTED_RMAN_RESTORE"));
    }
    QEL_TrevleProfile& profile = QEL_castTo<QEL_TrevleProfile>(planner.getProfile(), __FILE__, __LINE__);
    QEL_RMANIncrementalRestoreMessage message(backupId.toAscii());
    message.setCatalogUser(profile.getIncrementalCatalogUser());
    // An empty password goes as well: the catalogue then refuses the logon.
    message.setCatalogPassword(storedCatalogPassword(planner));
    message.setCatalogConnectString(profile.getIncrementalCatalogConnectString());
    message.setChannels(profile.getIncrementalChannels());
    message.setProfilePath(planner.getProfilePath());
    for (int32_t s = 0; s < stubs.size(); ++s) {
        const QEL_StubKey& stub = stubs.get(s);
        const QEL_WString key = stub.getObjectKey();
        // The tail runs from the first colon to the end of the key. An id followed by ":tmp" gives
        // ":tmp" and is only reported; an id followed by ":1:tmp" gives ":1:tmp" and counts as a
        // datafile, as does a key without a colon, whose tail is empty.
        const int32_t colon = key.indexOf(u':');
        const QEL_WString tail = colon < 0 ? QEL_WString() : key.subString(static_cast<size_t>(colon));
        QEL_TRACE(DRAVIK_MIN, "temp file check " << tail.toAscii().data());
        // RMAN does not restore a temporary file; its stub says "tmp" in
        // place of the level, and the data mover only reports it restored.
        if (tail == QEL_WString(u":tmp")) {
            QEL_TRACE(DRAVIK_MIN,
                      "found temp file " << stub.getName().toAscii().data() << " - " << key.toAscii().data());
            message.addRestoredName(stub.getName().toAscii());
        } else {
            QEL_TRACE(DRAVIK_MIN, "adding " << stub.getName().toAscii().data() << " - " << key.toAscii().data());
            message.addDatafile(stub.getName().toAscii());
        }
    }
    std::shared_ptr<QEL_VornProcessConnection> pcConnection = pcRun->lockConnection();
    // Registered before the request is posted, so that even a quick answer finds its handler. The
    // connection takes over the new handler, which keeps the run alive.
    pcConnection->registerSerializableHandler(QEL_WString(QEL_RMANIncrementalRestoreMessage::Response::kClassName),
                                              new QEL_RMANIncrementalRestoreResponseHandler(pcRun));
    pcConnection->postSerializable(&message);
}
