/*
 * Varies the base association in one point: createRetrieveState supplies a retrieve state whose
 * handleInquireDone accepts several matches. The rest of the retrieve runs through the inherited
 * code.
 */
#include "dravik/processadmin/qel-ordexlfmprocessserviceassociation.h"

#include "library/thread/qel-defaulttrace.h"

QEL_OrdexLfmProcessServiceAssociation::OrdexLfmRetrieveState::OrdexLfmRetrieveState(const QEL_WString& name)
    : RetrieveState(name)
{}

QEL_OrdexLfmProcessServiceAssociation::OrdexLfmRetrieveState::~OrdexLfmRetrieveState() = default;

void QEL_OrdexLfmProcessServiceAssociation::OrdexLfmRetrieveState::handleInquireDone(
    const QEL_ServiceDoneMessage& message)
{
    QEL_TRACE(DRAVIK_MIN, "ORDEXLfmRetrieveState::handleInquireDone()");
    // The true is the whole difference of this state: it lets the inherited serve take the first
    // match.
    serve(message, true);
}

QEL_OrdexLfmProcessServiceAssociation::QEL_OrdexLfmProcessServiceAssociation(const ControlerPtr& pcControler)
    : QEL_SormiProcessServiceAssociation(pcControler)
{}

QEL_OrdexLfmProcessServiceAssociation::~QEL_OrdexLfmProcessServiceAssociation() = default;

QEL_OnlyPointer<QEL_SormiProcessServiceAssociation::State> QEL_OrdexLfmProcessServiceAssociation::createRetrieveState()
{
    // A new state for each call, handed over in the owning pointer.
    return QEL_OnlyPointer<State>(
        new OrdexLfmRetrieveState(QEL_WString(u"QEL_OrdexLfmProcessServiceAssociation::OrdexLfmRetrieveState")));
}
