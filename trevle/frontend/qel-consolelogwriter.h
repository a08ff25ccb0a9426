#pragma once

#include <cstdio>

#include "library/thread/qel-filelogwriter.h"

// trevle's writer for standard output, standard error and the -o file: a
// file writer that ends every message on a line of its own. The catalogue's
// texts carry no line end, while result lines carry their own ("\n#SAVED
// ...\n"); a text that already ends with a line end is written as it is, so
// the SAP tools read the result lines byte for byte. With errorsOnly the
// information and warning operations write nothing (standard error).
//
// Threading: as QEL_FileLogWriter (write holds the writer's mutex).
class QEL_ConsoleLogWriter : public QEL_FileLogWriter {
public:
    QEL_ConsoleLogWriter(std::FILE* pFile, bool errorsOnly);
    QEL_ConsoleLogWriter(const QEL_ConsoleLogWriter&) = delete;
    QEL_ConsoleLogWriter& operator=(const QEL_ConsoleLogWriter&) = delete;
    ~QEL_ConsoleLogWriter() override;

    void info(const QEL_MsgString& message) override;
    void warning(const QEL_MsgString& message) override;
    void write(const QEL_WString& text) override;

private:
    bool mErrorsOnly;
};
