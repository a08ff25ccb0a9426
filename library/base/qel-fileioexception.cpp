/*
 * Builds the exception for a failed file operation, with a text selected by the operation's kind.
 * Two constructors obtain an error number and its description, from the system or from a given
 * errno exception, and hand them to setKindText; the third takes a finished message instead. Each
 * starts the base with an empty message and sets the text in its body.
 */
#include "library/base/qel-fileioexception.h"

#include "library/base/qel-errnoexception.h"

namespace {

// The base starts from an empty message without number, so the exception's
// number stays -1 whatever text the kind gives it.
QEL_MsgString emptyMessage()
{
    return QEL_MsgString(-1, QEL_WString(), nullptr);
}

}  // namespace

QEL_FileIOException::QEL_FileIOException(const QEL_CString& fileName, int32_t errorNumber, int32_t kind,
                                         int32_t appendStackTrace)
    : QEL_Exception(emptyMessage(), appendStackTrace, 3)
{
    setKindText(fileName, errorNumber, QEL_ErrnoException::systemErrorText(errorNumber), kind);
}

QEL_FileIOException::QEL_FileIOException(const QEL_CString& fileName, const QEL_ErrnoException& error, int32_t kind,
                                         int32_t appendStackTrace)
    : QEL_Exception(emptyMessage(), appendStackTrace, 3)
{
    setKindText(fileName, error.getErrorNumber(), error.getErrorText(), kind);
}

QEL_FileIOException::QEL_FileIOException(const QEL_CString& /*fileName*/, const QEL_MsgString& message,
                                         int32_t /*kind*/, int32_t appendStackTrace)
    : QEL_Exception(emptyMessage(), appendStackTrace, 3)
{
    // The file name is ignored as well, so it appears in the text only if the message already
    // contains it.
    setText(message);
}

QEL_FileIOException::QEL_FileIOException(const QEL_FileIOException& other) = default;

QEL_FileIOException& QEL_FileIOException::operator=(const QEL_FileIOException& other)
{
    QEL_Exception::operator=(other);
    return *this;
}

QEL_FileIOException::~QEL_FileIOException() = default;

QEL_FileIOException* QEL_FileIOException::clone() const
{
    return new QEL_FileIOException(*this);
}

void QEL_FileIOException::raise() const
{
    // Throws a copy typed as this class, so a handler for QEL_FileIOException matches even when
    // raise is called through a base reference.
    throw QEL_FileIOException(*this);
}

void QEL_FileIOException::setKindText(const QEL_CString& fileName, int32_t errorNumber, const QEL_CString& errorText,
                                      int32_t kind)
{
    const char* name = fileName.data();
    const char* error = errorText.data();
    switch (kind) {
    case RENAME:
        setText(QEL_MsgString(4001, "VQM4001E", name, errorNumber, error));
        break;
    case OPEN:
        setText(QEL_MsgString(4008, "VQM4008E", name, errorNumber, error));
        break;
    case CLOSE_WRITE:
        setText(QEL_MsgString(4002, "VQM4002E", name, errorNumber, error));
        break;
    case STATUS:
        setText(QEL_MsgString(4007, "VQM4007E", name, errorNumber, error));
        break;
    case DATAFILE:
        // This message takes the name alone; the error number and text are dropped.
        setText(QEL_MsgString(4009, "VQM4009E", name));
        break;
    case DATAFILE_ERRNO:
        setText(QEL_MsgString(4014, "VQM4014E", name, errorNumber, error));
        break;
    default:
        // An unlisted kind, such as 0 or 7, sets no text and leaves the constructor's empty
        // message in place.
        break;
    }
}
