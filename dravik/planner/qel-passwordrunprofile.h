#pragma once

#include "common/profiles/qel-trevleprofile.h"
#include "library/base/qel-cstring.h"

// The profile as a password run reads it. Only a password run can fill the
// server-entry file, so on a new installation CONFIG_FILE names a file that
// does not exist yet: this copy asks only that its directory exists, where
// every other run wants the file itself. Everything else is the profile's
// own check.
//
// Threading: as QEL_TrevleProfile, a value used by one thread.
class QEL_PasswordRunProfile : public QEL_TrevleProfile {
public:
    explicit QEL_PasswordRunProfile(const QEL_TrevleProfile& profile);
    ~QEL_PasswordRunProfile() override;
    QEL_PasswordRunProfile& operator=(const QEL_PasswordRunProfile&) = delete;

    void validateParameter(const QEL_CString& keyword) override;
};
