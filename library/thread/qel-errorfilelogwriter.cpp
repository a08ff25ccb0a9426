/*
 * Overrides the two calls that the inherited log and logStamped use for non-errors, so a message
 * is still classified and then ends in an empty body.
 */
#include "library/thread/qel-errorfilelogwriter.h"

#include "library/base/qel-exception.h"

QEL_ErrorFileLogWriter::QEL_ErrorFileLogWriter(const QEL_WString& prefix, uint64_t offset, std::FILE* pFile)
    : QEL_FileLogWriter(prefix, offset, pFile, nullptr)
{}

QEL_ErrorFileLogWriter& QEL_ErrorFileLogWriter::operator=(const QEL_ErrorFileLogWriter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

void QEL_ErrorFileLogWriter::info(const QEL_MsgString&) {}

void QEL_ErrorFileLogWriter::warning(const QEL_MsgString&) {}
