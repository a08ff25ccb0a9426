#ifndef KORVANE_LIBRARY_THREAD_QEL_FILELOGWRITER_H
#define KORVANE_LIBRARY_THREAD_QEL_FILELOGWRITER_H

#include "library/thread/qel-logwriter.h"

#include <cstdio>

// Writes texts to one or two C streams (standard output, standard error or an
// output file), each text as it is, without a line end, flushed at once.
// The writer owns its streams and closes them when it goes, except standard
// output and standard error, which belong to the process and are only flushed.
//
// Threading: write and writeSecondary hold mMutex, so texts to one stream
// never interleave, also when several fan-out writers share this writer.
class QEL_FileLogWriter : public QEL_LogWriter {
public:
    // Either stream may be null; a null stream writes nothing.
    QEL_FileLogWriter(const QEL_WString& prefix, uint64_t offset, std::FILE* pFile, std::FILE* pSecondFile);
    QEL_FileLogWriter(const QEL_FileLogWriter&) = delete;
    QEL_FileLogWriter& operator=(const QEL_FileLogWriter& other);
    ~QEL_FileLogWriter() override;

    bool hasSecondaryOutput() override;
    bool isOpen() override;
    QEL_CString getType() override;
    void write(const QEL_WString& text) override;
    void writeSecondary(const QEL_WString& text) override;

private:
    void writeTo(std::FILE* pFile, const QEL_WString& text);

    std::FILE* mFile;
    std::FILE* mSecondFile;
    QEL_CString mType;
};

#endif
