#pragma once

#include <cstdint>

#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "library/base/qel-wstring.h"

// The controller of the clients that speak the library protocol (the RMAN
// library): named by the init message's function word, it gives each client
// connection a trace file of its own, describes stored objects per storage
// session, and tells the planner which run failed when its service failed.
//
// Threading: as its base. createBackupDescription takes no lock: a caller
// that shares the controller between threads holds the controller's lock.
class QEL_SormiServiceControler : public QEL_LumoServiceControler {
public:
    QEL_SormiServiceControler(const QEL_InitMessage& message, QEL_LumoServiceControlerFactory* pCreatingFactory);
    ~QEL_SormiServiceControler() noexcept override;

    QEL_WString getName() override;
    // The base's filling; then the trace file name gets "_" and the calling
    // thread's id, so each connection of the service traces apart.
    void fillConfigMessage(QEL_ConfigMessage& message) override;
    // First name "<bid>_<server>@<class>#<ss>0<counter:03> <max versions:05>",
    // second "<bid>_<counter>"; the counter then counts one up.
    void createBackupDescription(QEL_BackupDescription& description, const SessionPtr& pcSession) override;
    QEL_SormiServiceControler* asSormiServiceControler() { return this; }

    // The suffix of the first name, from the seconds of the creation time.
    static QEL_WString descriptionSuffix(int32_t seconds, int32_t counter, int32_t maxVersions);

private:
    int32_t mDescriptionCounter = 0;
    QEL_WString mServiceName;
};
