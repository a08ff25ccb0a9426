#ifndef KORVANE_LIBRARY_THREAD_QEL_ERRORFILELOGWRITER_H
#define KORVANE_LIBRARY_THREAD_QEL_ERRORFILELOGWRITER_H

#include "library/thread/qel-filelogwriter.h"

// A file writer that lets only errors and plain texts through: information
// and warnings are dropped without output and without setting a flag.
class QEL_ErrorFileLogWriter : public QEL_FileLogWriter {
public:
    QEL_ErrorFileLogWriter(const QEL_WString& prefix, uint64_t offset, std::FILE* pFile);
    QEL_ErrorFileLogWriter& operator=(const QEL_ErrorFileLogWriter& other);

    void info(const QEL_MsgString& message) override;
    void warning(const QEL_MsgString& message) override;
};

#endif
