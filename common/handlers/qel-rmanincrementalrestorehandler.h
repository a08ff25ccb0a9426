#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "common/messages/qel-rmanincrementalrestoremessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/communication/qel-serializable.h"

// Restores datafiles from an RMAN incremental backup: the instance is
// mounted, the recovery catalogue names the highest change number of the
// backup with the request's tag, rman restores and recovers up to the next
// one, and the instance's control file replaces the copy in the newest run
// directory under SAPBACKUP.
//
// The tag must be letters, digits and "_" (at most 30), checked before the
// mount; sqlplus and rman run with argument vectors and read 0600 files
// that hold the catalogue password, which the trace shows as "***".
//
// Threading: runs on the connector's service thread and blocks it while the
// tools run; it keeps no state.
class QEL_RMANIncrementalRestoreHandler : public QEL_VornHandler {
public:
    explicit QEL_RMANIncrementalRestoreHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector);
    QEL_RMANIncrementalRestoreHandler(const QEL_RMANIncrementalRestoreHandler&) = delete;
    QEL_RMANIncrementalRestoreHandler& operator=(const QEL_RMANIncrementalRestoreHandler&) = delete;
    ~QEL_RMANIncrementalRestoreHandler() override;

    // Always null; the response is sent when the request is done. A failure
    // between the mount and the shutdown leaves uncaught, no response.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    // The request without the response: 0 after a successful rman run, 2
    // otherwise. Restored names leave the request's datafile list.
    int32_t handleRequest(QEL_RMANIncrementalRestoreMessage& request);

    // Unfit tag, catalogue texts, profile path or datafile names raise
    // QEL_IllegalParameterException.
    static void checkRequest(const QEL_RMANIncrementalRestoreMessage& request);
    static std::string queryText(const QEL_RMANIncrementalRestoreMessage& request, uint64_t dbId,
                                 const std::string& password);
    // The change number of the query's output: the last non-empty line
    // without "Call"; 7552 with the output when it holds no number.
    static int64_t parseChangeNumber(const std::string& output);
    static std::string commandText(const QEL_RMANIncrementalRestoreMessage& request, int64_t changeNumber,
                                   const std::string& password);
    // The newest entry of the directory that is a directory; empty when
    // there is none.
    static QEL_CString newestRunDirectory(const QEL_CString& directory);
};
