/*
 * Sends both text channels through writeTo, which narrows a text, prints it and flushes it under
 * the writer's mutex. Severity calls and print arrive through the base class, which sets its flag
 * and then calls write.
 */
#include "library/thread/qel-filelogwriter.h"

#include "library/base/qel-exception.h"

namespace {

// Standard output and standard error outlive every writer: other writers and
// the program's own output still use them.
void release(std::FILE* pFile)
{
    if (pFile == nullptr)
        return;
    if (pFile == stdout || pFile == stderr)
        std::fflush(pFile);
    else
        std::fclose(pFile);
}

}  // namespace

QEL_FileLogWriter::QEL_FileLogWriter(const QEL_WString& prefix, uint64_t offset, std::FILE* pFile,
                                     std::FILE* pSecondFile)
    : QEL_LogWriter(prefix, offset),
      mFile(pFile),
      mSecondFile(pSecondFile),
      mType("FILE")
{}

QEL_FileLogWriter& QEL_FileLogWriter::operator=(const QEL_FileLogWriter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_FileLogWriter::~QEL_FileLogWriter()
{
    release(mFile);
    // One stream may serve as both outputs, and a second fclose on it would be undefined
    // behaviour.
    if (mSecondFile != mFile)
        release(mSecondFile);
}

bool QEL_FileLogWriter::hasSecondaryOutput()
{
    return mSecondFile != nullptr;
}

bool QEL_FileLogWriter::isOpen()
{
    return mFile != nullptr;
}

QEL_CString QEL_FileLogWriter::getType()
{
    return mType;
}

void QEL_FileLogWriter::write(const QEL_WString& text)
{
    writeTo(mFile, text);
}

void QEL_FileLogWriter::writeSecondary(const QEL_WString& text)
{
    writeTo(mSecondFile, text);
}

void QEL_FileLogWriter::writeTo(std::FILE* pFile, const QEL_WString& text)
{
    if (pFile == nullptr)
        return;
    QEL_MutexLock lock(&mMutex);
    const QEL_CString narrow = text.toAscii();
    // The text is passed as an argument because a percent sign in it would otherwise be read as a
    // conversion.
    std::fprintf(pFile, "%s", narrow.data());
    std::fflush(pFile);
}
