#pragma once

#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"

// The association of the Ordex log-file-management client: a library
// association whose retrieve serves the first of several matching objects
// (the client names a log file whose copies may sit under several backup
// ids) instead of refusing them.
//
// Threading: as its base.
class QEL_OrdexLfmProcessServiceAssociation : public QEL_SormiProcessServiceAssociation {
public:
    class OrdexLfmRetrieveState : public RetrieveState {
    public:
        explicit OrdexLfmRetrieveState(const QEL_WString& name);
        ~OrdexLfmRetrieveState() override;
        void handleInquireDone(const QEL_ServiceDoneMessage& message) override;
    };

    explicit QEL_OrdexLfmProcessServiceAssociation(const ControlerPtr& pcControler);
    ~QEL_OrdexLfmProcessServiceAssociation() override;

    QEL_OnlyPointer<State> createRetrieveState() override;
    QEL_OrdexLfmProcessServiceAssociation* asOrdexLfmProcessServiceAssociation() { return this; }
};
