#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-wstring.h"

// Runs the profile's front-end command line before an operation and its
// back-end command line after it, through the command interpreter: they are
// the administrator's own shell lines. Both learn the operation from
// BACK_FILELIST (the input list of a trevle run, empty for a library client)
// and BACK_RUNID (the backup id), set in the process environment at entry.
// A failed command is logged and answered with false; the data mover goes on.
//
// Threading: onEntry runs on the connector's service thread, onExit on the
// thread that ends the data mover; the data mover tells them one after the
// other, so the kept back-end command needs no lock of its own.
class QEL_RunFrontendBackend : public QEL_DataMover::EntryExitListener {
public:
    explicit QEL_RunFrontendBackend(const QEL_InitMessage& initMessage);
    QEL_RunFrontendBackend(const QEL_RunFrontendBackend&) = delete;
    QEL_RunFrontendBackend& operator=(const QEL_RunFrontendBackend&) = delete;
    ~QEL_RunFrontendBackend() override;

    bool onEntry(const QEL_ConfigMessage& config) override;
    bool onExit(int32_t code) override;

private:
    QEL_WString mInputFile;
    QEL_WString mBackend;
};
