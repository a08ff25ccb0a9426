#pragma once

#include <cstdint>
#include <functional>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

class QEL_Para;

// The backup id that every process of one SAP HANA full backup shares: the
// first process of the backup writes the planner's full id into
// "<root><SID>/SYS/global/hdb/opt/hdbconfig/.erpshared/<HANA id>.bid", later
// ones read it from there. The SID and the HANA id come from the peer, so
// they are checked before they become parts of a path (VQM9206E naming the
// field); the shared directory is the only one made (mode 0755; its parents
// are the SAP system's), and neither it nor the id file is used through a
// symbolic link. The root is DRAVIK_SAP_ROOT, by default "/usr/sap/".
//
// Threading: connections of one backup run it at once. The process-wide
// exchange lock is taken first, then the file lock of "<base>.lock", which
// orders the processes of the host; the file lock is re-entrant, so a step
// inside that takes both again passes.
class QEL_HanaBackupIdExchange {
public:
    // Checks and paths; VQM9206E for a SID that is not three letters or
    // digits, or an id that is empty or holds "/", ".." or a control
    // character.
    QEL_HanaBackupIdExchange(const QEL_WString& sid, const QEL_CString& hanaBid);

    // Takes the locks, reads the id or remembers to write it, runs the step
    // (the profile reading, which sets the planner's full id), writes the id
    // when none was there, registers the process with the run's counter
    // (when given) and returns the step's result. The planner learns the
    // base name and the HANA id before the step.
    int32_t run(QEL_Para& planner, const std::function<int32_t()>& step,
                const std::function<void()>& registerProcess = std::function<void()>());

    static QEL_CString sapRoot();
    const QEL_CString& getDirectory() const { return mDirectory; }
    const QEL_CString& getBase() const { return mBase; }

private:
    void makeSharedDirectory() const;

    QEL_CString mHanaBid;
    QEL_CString mDirectory;
    QEL_CString mBase;
};
