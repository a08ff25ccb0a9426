#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "trevle/frontend/qel-brientry.h"

// The application object of trevle when SAP HANA starts it (program name
// "rodavezid"): the DE*Vured entry's connection and data-mover start-up with
// the HANA init message, the HANA service name and the HANA flag on the data
// mover. The init message is built from the HANA command line (level,
// external backup id, count, user) and SAPSYSTEMNAME; the DE*Vured
// environment words are not read. After a complete data backup the
// database size is asked of HANA.
//
// Threading: as QEL_BriEntry.
class QEL_TrevleForHana : public QEL_BriEntry {
public:
    QEL_TrevleForHana(const QEL_CountedPointer<QEL_BriCallback>& pcCallback, int32_t level,
                      const QEL_CString& externalBackupId, uint64_t count, const QEL_CString& user);
    ~QEL_TrevleForHana() override;

    // A QEL_TrevleForHanaInitMessage. Without SAPSYSTEMNAME: error 8629,
    // then QEL_Exception 1081.
    QEL_OnlyPointer<QEL_InitMessage> getInitMessage() override;
    QEL_OnlyPointer<QEL_InitMessage> createInitMessage() override;
    // The data mover's run with its default file access; at level 2 the
    // size query follows (error 7066 when it fails, the result unchanged).
    int32_t run(QEL_TrevleInitMessage& initMessage,
                const QEL_CountedPointer<QEL_DataMover::FileAccessHandler>& pcHandler) override;
    QEL_CString getServiceName() const override;
    QEL_CString getDefaultPort() const override;

    int32_t getLevel() const { return mLevel; }
    uint64_t getCount() const { return mCount; }
    // The database size of the last level-2 run's query; 0 when none ran or
    // it failed. The session factory takes no size, so it is kept here.
    uint64_t getProtectSize() const { return mProtectSize; }

private:
    int32_t mLevel;
    QEL_CString mExternalBackupId;
    uint64_t mCount;
    QEL_CString mUser;
    uint64_t mProtectSize;
};
