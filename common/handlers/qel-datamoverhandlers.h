#pragma once

#include <memory>

#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-dravikconnector.h"

// The handlers a data mover registers on each new connector to the daemon:
// the config message, and the restore, inquire, file-information, error,
// log and stop handlers as each lands. install hands the registration to
// the data mover, which sits below the handlers; a front end calls it once
// before its first init.
//
// Threading: install may be called from any thread; registerAll runs in the
// data mover's init, before the connector starts.
class QEL_DataMoverHandlers {
public:
    static void install();
    static void registerAll(QEL_DataMover& dataMover, const std::shared_ptr<QEL_DravikConnector>& pcConnector);
};
