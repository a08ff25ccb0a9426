#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"

class QEL_ErrnoException;

// A failed file operation. The kind chooses the message; the number of the
// exception stays -1 in every form (only the text is set).
class QEL_FileIOException : public QEL_Exception {
public:
    enum Kind : int32_t {
        RENAME = 1,          // VQM4001E (name is "old, new"), error number, error text
        OPEN = 2,            // VQM4008E: opening and the existence test
        CLOSE_WRITE = 3,     // VQM4002E: closing and writing
        STATUS = 4,          // VQM4007E: size, mode and time queries
        DATAFILE = 5,        // VQM4009E with the file name only
        DATAFILE_ERRNO = 6,  // VQM4014E
    };

    QEL_FileIOException(const QEL_CString& fileName, int32_t errorNumber, int32_t kind, int32_t appendStackTrace = 0);
    QEL_FileIOException(const QEL_CString& fileName, const QEL_ErrnoException& error, int32_t kind,
                        int32_t appendStackTrace = 0);
    // The kind is ignored; the text is the message's.
    QEL_FileIOException(const QEL_CString& fileName, const QEL_MsgString& message, int32_t kind,
                        int32_t appendStackTrace = 0);
    QEL_FileIOException(const QEL_FileIOException& other);
    QEL_FileIOException& operator=(const QEL_FileIOException& other);
    ~QEL_FileIOException() override;
    QEL_FileIOException* clone() const override;
    [[noreturn]] void raise() const override;

private:
    void setKindText(const QEL_CString& fileName, int32_t errorNumber, const QEL_CString& errorText, int32_t kind);
};
