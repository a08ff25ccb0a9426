/*
 * Gives the three notifications empty bodies, so a derived listener overrides just the events it
 * wants and the others pass without effect; none of the arguments is looked at.
 */
#include "dravik/processadmin/qel-vornprocessserviceassociationactivitylistener.h"

void QEL_VornProcessServiceAssociationActivityListener::onOpen(const QEL_ServerInfo& /*server*/,
                                                               const QEL_WString& /*objectName*/)
{}

void QEL_VornProcessServiceAssociationActivityListener::onProgress(const QEL_PerformanceMessage& /*message*/) {}

void QEL_VornProcessServiceAssociationActivityListener::onInfo(const QEL_WString& /*text*/) {}

QEL_VornProcessServiceAssociationActivityListener::~QEL_VornProcessServiceAssociationActivityListener() = default;
