#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "trevle/frontend/qel-brientry.h"

// The application object of trevle when SAP HANA starts it (program name
// "rodavezid"): the DE*Vured entry's connection and data-mover start-up with
// the HANA init message, the HANA service name and the HANA flag on the data
// mover. This form keeps the call values that the HANA init message will
// carry (level, external backup id, count, user).
//
// Threading: as QEL_BriEntry.
class QEL_TrevleForHana : public QEL_BriEntry {
public:
    QEL_TrevleForHana(const QEL_CountedPointer<QEL_BriCallback>& pcCallback, int32_t level,
                      const QEL_CString& externalBackupId, uint64_t count, const QEL_CString& user);
    ~QEL_TrevleForHana() override;

    QEL_OnlyPointer<QEL_InitMessage> createInitMessage() override;
    QEL_CString getServiceName() const override;

    int32_t getLevel() const { return mLevel; }
    const QEL_CString& getExternalBackupId() const { return mExternalBackupId; }
    uint64_t getCount() const { return mCount; }
    const QEL_CString& getUser() const { return mUser; }

private:
    int32_t mLevel;
    QEL_CString mExternalBackupId;
    uint64_t mCount;
    QEL_CString mUser;
};
