#pragma once

#include <cstdio>

#include "library/thread/qel-filelogwriter.h"

// The writer of the log file that RMAN names for a session: the file writer,
// with each message on a line of its own, as the catalogue's texts carry no
// line end. It owns the stream and closes it when the last holder goes, so
// no thread that still holds the writer ever writes into a closed file.
//
// Threading: as the file writer (its mutex serialises the writes).
class QEL_SbtLogWriter : public QEL_FileLogWriter {
public:
    // A null stream writes nothing.
    explicit QEL_SbtLogWriter(std::FILE* pFile);
    ~QEL_SbtLogWriter() override;

    void write(const QEL_WString& text) override;
};
