/*
 * Keeps the four values given at construction in const members, which is why readers need no lock.
 */
#include "dravik/processadmin/qel-zarnserver.h"

QEL_ZarnServer::QEL_ZarnServer(const QEL_WString& serverName, const QEL_WString& nodeName, const QEL_WString& password,
                               const QEL_CString& options)
    : mServerName(serverName),
      mNodeName(nodeName),
      mPassword(password),
      mOptions(options)
{}

QEL_ZarnServer::~QEL_ZarnServer() noexcept(false) = default;
