#pragma once

#include <cstdint>

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-wstring.h"

class QEL_RMANApplication;

// The data mover's callback inside morsk. RMAN is the caller and owns the
// process: no signal handler is installed, no password is asked for, no
// question is put to a user. Each storage session gets a success log that
// reports its objects into the log file RMAN named.
//
// Threading: called on the connector's service thread and on session
// threads; it keeps nothing but the application pointer (set once) and the
// base's guarded members.
class QEL_RmanCallback : public QEL_DataMover::Callback {
public:
    explicit QEL_RmanCallback(QEL_RMANApplication* pApplication);
    ~QEL_RmanCallback() override;

    // Installs nothing: RMAN's handlers stay.
    void sigset(int32_t signal, void (*handler)(int)) override;
    void onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager, QEL_DataMover& dataMover) override;
    // Refused: QEL_IllegalAccessException VQM9201E.
    QEL_WString getPassword(const QEL_WString& server, const QEL_WString& node) override;
    // False, at once.
    bool confirmContinue() override;

private:
    QEL_RMANApplication* mpApplication;  // not owned; outlives the callback's use
};
