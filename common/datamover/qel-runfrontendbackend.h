#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-wstring.h"

// Runs the front-end program before the operation and the back-end program
// after it, as the configuration names them. This build holds the constructor
// its callers need and the listener's answers; it runs no program yet.
//
// Threading: told on the connector's service thread and the owner's thread;
// the members are fixed at construction.
class QEL_RunFrontendBackend : public QEL_DataMover::EntryExitListener {
public:
    explicit QEL_RunFrontendBackend(const QEL_InitMessage& initMessage);
    ~QEL_RunFrontendBackend() override;
    bool onEntry(const QEL_ConfigMessage& config) override;
    bool onExit(int32_t code) override;

private:
    QEL_WString mFunction;
};
