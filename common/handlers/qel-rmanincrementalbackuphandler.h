#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"
#include "common/handlers/qel-vornhandler.h"
#include "common/messages/qel-rmanincrementalbackupmessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-weakreference.h"
#include "library/communication/qel-serializable.h"

// Backs up the datafiles of the local Oracle instance incrementally with
// rman: the instance is mounted on a copy of its control file (named by
// VORN_BACKUP_CONTROLFILE) through a temporary parameter file, rman sends the
// pieces through the media-management library, and one incremental stub per
// storage server and datafile records the run for later restores and
// deletes. The control file copy is used up by every request that gets past
// the parameter file.
//
// rman runs with an argument vector and reads its command file on standard
// input; the catalogue password is only in that 0600 file, and every copy
// of the file in the trace shows "***" in its place.
//
// Threading: runs on the connector's service thread and blocks it while rman
// runs; the members are set at construction and only read afterwards.
class QEL_RMANIncrementalBackupHandler : public QEL_VornHandler {
public:
    QEL_RMANIncrementalBackupHandler(const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover);
    QEL_RMANIncrementalBackupHandler(const QEL_RMANIncrementalBackupHandler&) = delete;
    QEL_RMANIncrementalBackupHandler& operator=(const QEL_RMANIncrementalBackupHandler&) = delete;
    ~QEL_RMANIncrementalBackupHandler() override;

    // Always null; the response is sent when the request is done. A failure
    // leaves uncaught and no response goes.
    QEL_OnlyPointer<QEL_Serializable> handleMessage(QEL_OnlyPointer<QEL_Serializable> message) override;
    // The request without the response: 0 when rman succeeded, 2 otherwise.
    int32_t handleRequest(const QEL_RMANIncrementalBackupMessage& request);
    // The kept name of a 0600 parameter file: the instance's parameters with
    // the control file copy as its only control file. 7548 without a copy,
    // 7544 when the copy is missing, VQM9200E for a dump or archive
    // directory that is missing.
    QEL_CString createParameterFile();
    // Logs the exception's message as an error; false.
    virtual bool reportException(const QEL_Exception& exception);

    // The command text (catalogue connection first) for the datafile names;
    // temporary files are left out of the backup command. The password is
    // written as given (pass "***" for the trace). Unfit request texts raise
    // QEL_IllegalParameterException before anything is written.
    static std::string commandText(const QEL_RMANIncrementalBackupMessage& request,
                                   const std::vector<std::string>& names, const std::vector<std::string>& tempFiles,
                                   const std::string& password);
    // The non-empty lines of the datafile list file, blanks around them
    // dropped.
    static std::vector<std::string> readNames(const QEL_CString& listFile);

private:
    QEL_WeakReference mDataMover;
    QEL_CString mControlFileCopy;
};
