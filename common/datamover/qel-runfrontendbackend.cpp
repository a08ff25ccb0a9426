#include "common/datamover/qel-runfrontendbackend.h"

QEL_RunFrontendBackend::QEL_RunFrontendBackend(const QEL_InitMessage& initMessage)
    : mFunction(initMessage.getFunction())
{
}

QEL_RunFrontendBackend::~QEL_RunFrontendBackend() = default;

bool QEL_RunFrontendBackend::onEntry(const QEL_ConfigMessage& /*config*/)
{
    return true;
}

bool QEL_RunFrontendBackend::onExit(int32_t /*code*/)
{
    return true;
}
