/*
 * Names a service by the function word of its init message, fills in its configuration and builds
 * the two names of each backup object. A running counter that starts at zero goes into both names,
 * so they can be matched and the second differs from call to call. When the service ends without
 * success, the destructor leaves its run id in QEL_Para, where it outlives this object.
 */
#include "dravik/processadmin/qel-sormiservicecontroler.h"

#include <cstdio>
#include <ctime>

#include "common/profiles/qel-initmessage.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-pslayer.h"
#include "platform/korvane-time.h"

QEL_SormiServiceControler::QEL_SormiServiceControler(const QEL_InitMessage& message,
                                                     QEL_LumoServiceControlerFactory* pCreatingFactory)
    : QEL_LumoServiceControler(message, pCreatingFactory),
      mServiceName(message.getFunction())
{
    QEL_TRACE(DRAVIK_MIN, "QEL_SormiServiceControler ctor called for service: " << mServiceName.toAscii().data());
}

QEL_SormiServiceControler::~QEL_SormiServiceControler() noexcept
{
    QEL_TRACE(DRAVIK_MIN, "QEL_SormiServiceControler dtor called");
    // Asked once, while the base part is still intact, so that the trace and the decision below
    // use the same answer.
    const bool successful = wasSuccessful();
    QEL_TRACE(DRAVIK_MIN,
              "pcPara->get_bi_function() = " << getPlanner().get_bi_function() << ", wasSuccessful() = " << successful);
    if (!successful) {
        // Tells a later backup of the same run not to delete versions.
        QEL_Para::setLastFailedSormiRunId(QEL_WString(getPlanner().get_bi_run()));
    }
}

QEL_WString QEL_SormiServiceControler::getName()
{
    return mServiceName;
}

void QEL_SormiServiceControler::fillConfigMessage(QEL_ConfigMessage& message)
{
    // The base fills the message first, so the trace file set below is the one that stays.
    QEL_LumoServiceControler::fillConfigMessage(message);
    QEL_WString traceFile = getPlanner().getParameters().tracefile;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%u", pslayer::currentThreadId());
    traceFile += QEL_WString(suffix);
    message.setPlannerText1(traceFile);
}

QEL_WString QEL_SormiServiceControler::descriptionSuffix(int32_t seconds, int32_t counter, int32_t maxVersions)
{
    char suffix[64];
    // The widths are minimums: 5, 12 and 3 give "#050012 00003", while a counter of 1000 takes
    // four digits and lengthens the name.
    std::snprintf(suffix, sizeof suffix, "#%02d0%03d %05d", seconds, counter, maxVersions);
    return QEL_WString(suffix);
}

void QEL_SormiServiceControler::createBackupDescription(QEL_BackupDescription& description, const SessionPtr& pcSession)
{
    std::tm created{};
    korvane::platform::localTime(getCreationTime(), created);
    const int32_t maxVersions = getPlanner().getParameters().max_versions;
    QEL_WString first = getBackupId();
    first += QEL_WString(u"_");
    first += pcSession->getServerName();
    first += QEL_WString(u"@");
    first += pcSession->getManagementClass();
    first += descriptionSuffix(created.tm_sec, mDescriptionCounter, maxVersions);
    char counter[24];
    std::snprintf(counter, sizeof counter, "_%d", mDescriptionCounter);
    QEL_WString second = getBackupId();
    second += QEL_WString(counter);
    // Counted up only after both names have used the same value, and before the setters, so a
    // number is spent even if one of them throws.
    ++mDescriptionCounter;
    description.setDescription(first);
    description.setName(second);
}
