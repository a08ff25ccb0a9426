#pragma once

#include <cstdint>
#include <memory>

#include "dravik/handlers/qel-trevlerun.h"
#include "library/base/qel-cstring.h"
#include "library/communication/qel-serializablehandler.h"

// What the answers of an RMAN incremental backup and restore share: the
// data mover reports RMAN's return code once RMAN is done, and that code is
// the run's; the run then stops like any other. The run's own report is not
// written, since RMAN's output was the report.
//
// Threading: the run's connection thread.
class QEL_RMANIncrementalResponseHandler : public QEL_SerializableHandler {
public:
    ~QEL_RMANIncrementalResponseHandler() override;

    // The catalogue password that the client's catalog_password run stored
    // in the run's server-entry file; empty when none is stored.
    static QEL_CString storedCatalogPassword(Para& planner);

protected:
    explicit QEL_RMANIncrementalResponseHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun);
    // The return code into the planner, the report off, then the stop
    // message.
    void endRun(int32_t returnCode);

private:
    std::shared_ptr<QEL_TrevleRun> mpcRun;
};
