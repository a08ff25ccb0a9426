/*
 * Adds the missing line end before the file writer gets a message.
 */
#include "mmapi/qel-sbtlogwriter.h"

QEL_SbtLogWriter::QEL_SbtLogWriter(std::FILE* pFile) : QEL_FileLogWriter(QEL_WString(u"VQM"), 4, pFile, nullptr) {}

QEL_SbtLogWriter::~QEL_SbtLogWriter() = default;

void QEL_SbtLogWriter::write(const QEL_WString& text)
{
    // Length is tested first, as an empty text has no last character.
    if (text.length() > 0 && text.data()[text.length() - 1] == u'\n') {
        QEL_FileLogWriter::write(text);
        return;
    }
    QEL_WString line = text;
    line.append(u"\n");
    QEL_FileLogWriter::write(line);
}
