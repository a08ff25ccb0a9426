#include "trevle/frontend/qel-trevleforhana.h"

#include "common/profiles/qel-trevleforhanainitmessage.h"

QEL_TrevleForHana::QEL_TrevleForHana(const QEL_CountedPointer<QEL_BriCallback>& pcCallback, int32_t level,
                                     const QEL_CString& externalBackupId, uint64_t count, const QEL_CString& user)
    : QEL_BriEntry(pcCallback), mLevel(level), mExternalBackupId(externalBackupId), mCount(count), mUser(user)
{
    getDataMover()->setHanaMode(true);
}

QEL_TrevleForHana::~QEL_TrevleForHana() = default;

QEL_OnlyPointer<QEL_InitMessage> QEL_TrevleForHana::createInitMessage()
{
    return QEL_OnlyPointer<QEL_InitMessage>(new QEL_TrevleForHanaInitMessage());
}

QEL_CString QEL_TrevleForHana::getServiceName() const
{
    return QEL_CString("lumohana");
}
