#include "dravik/planner/qel-passwordrunprofile.h"

QEL_PasswordRunProfile::QEL_PasswordRunProfile(const QEL_TrevleProfile& profile) : QEL_TrevleProfile(profile) {}

QEL_PasswordRunProfile::~QEL_PasswordRunProfile() = default;

void QEL_PasswordRunProfile::validateParameter(const QEL_CString& keyword)
{
    // An Ordex node's file is a path pattern with its own checks.
    if (keyword == "CONFIG_FILE" && getOrdexNodeName().isEmpty() && (getInterfaceMode() & FILE_MODE) != 0) {
        getPathValue(keyword, 1, 2, QEL_CString(), QEL_CString());
        return;
    }
    QEL_TrevleProfile::validateParameter(keyword);
}
