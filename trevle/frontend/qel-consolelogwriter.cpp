/*
 * Filters messages by kind and completes missing line ends before handing the text to the file
 * writer.
 */
#include "trevle/frontend/qel-consolelogwriter.h"

QEL_ConsoleLogWriter::QEL_ConsoleLogWriter(std::FILE* pFile, bool errorsOnly)
    : QEL_FileLogWriter(QEL_WString("VQM"), 4, pFile, nullptr),
      mErrorsOnly(errorsOnly)
{}

QEL_ConsoleLogWriter::~QEL_ConsoleLogWriter() = default;

void QEL_ConsoleLogWriter::info(const QEL_MsgString& message)
{
    if (!mErrorsOnly) {
        QEL_FileLogWriter::info(message);
    }
}

void QEL_ConsoleLogWriter::warning(const QEL_MsgString& message)
{
    if (!mErrorsOnly) {
        QEL_FileLogWriter::warning(message);
    }
}

void QEL_ConsoleLogWriter::write(const QEL_WString& text)
{
    // A text "abc" goes out as "abc\n", while "abc\n" stays unchanged. An empty text becomes a
    // single line end; the length test also keeps the index from running below zero.
    if (text.length() > 0 && text[text.length() - 1] == u'\n') {
        QEL_FileLogWriter::write(text);
        return;
    }
    QEL_WString line = text;
    line += u"\n";
    QEL_FileLogWriter::write(line);
}
