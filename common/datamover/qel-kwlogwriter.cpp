#include "common/datamover/qel-kwlogwriter.h"

QEL_KWLogWriter::QEL_KWLogWriter(const QEL_WString& prefix, int32_t severityOffset,
                                 const std::shared_ptr<QEL_DravikConnector>& pcConnector)
    : QEL_LogWriter(prefix, severityOffset), mpConnector(pcConnector)
{
}

QEL_KWLogWriter::~QEL_KWLogWriter() = default;
