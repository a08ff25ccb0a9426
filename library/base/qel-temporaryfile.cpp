/*
 * Reserves a uniquely named file by creating it, then either hands back just the name or keeps the
 * file open behind an object that writes to it and finally removes it. Both ways start in
 * createUnique, which yields an open descriptor and an absolute name. The static function closes
 * the descriptor; the constructor turns it into a stream that a QEL_File adopts. Writes fetch that
 * file through openFile, so they must come before close.
 */
#include "library/base/qel-temporaryfile.h"

#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-files.h"
#include "platform/korvane-process.h"

namespace {
const char kPrefix[] = "zarnerp";

[[noreturn]] void raiseNoTemporaryFile(int32_t line)
{
    throw QEL_InstantiationException(
        QEL_MsgString(9205, "VQM9205E", u"QEL_TemporaryFile", QEL_sourceName(__FILE__), line),
        QEL_WString("QEL_TemporaryFile"));
}

// A new file of mode 0600 in the temporary directory, opened exclusively.
int createUnique(QEL_CString& name)
{
    std::string created;
    int fd = -1;
    int error =
        korvane::platform::createUniqueFile(std::string(QEL_System::getTempDirectory().data()), kPrefix, created, fd);
    if (error == 0) {
        // Absolute, so that a later change of directory cannot lose the file.
        name = QEL_System::makeAbsolutePath(QEL_CString(created.data(), created.size()));
    }
    // On failure the name is left as it was and -1 is returned, which callers turn into an
    // exception.
    return error == 0 ? fd : -1;
}
}  // namespace

// The empty file stays on disk, and nothing here removes it later; that is up to the caller.
QEL_CString QEL_TemporaryFile::createTempFileName()
{
    QEL_CString name;
    int fd = createUnique(name);
    if (fd < 0) {
        raiseNoTemporaryFile(__LINE__);
    }
    korvane::platform::closeDescriptor(fd);
    QEL_TRACE(APPLICATION_MIN, "tmpFileName.data() = " << name);
    return name;
}

QEL_TemporaryFile::QEL_TemporaryFile() : mRemoveOnDelete(false)
{
    int fd = createUnique(mFileName);
    if (fd < 0) {
        raiseNoTemporaryFile(__LINE__);
    }
    int error = 0;
    std::FILE* stream = korvane::platform::openDescriptorStream(fd, "wb", error);
    if (stream == nullptr) {
        // A constructor that throws gets no destructor call, so the file already created has to be
        // removed by hand here.
        korvane::platform::removeFile(mFileName.data());
        raiseNoTemporaryFile(__LINE__);
    }
    mpFile = std::make_unique<QEL_File>();
    mpFile->adopt(stream, mFileName, QEL_CString("wb"));
    // Set last, once the stream has been adopted.
    mRemoveOnDelete = true;
    QEL_TRACE(APPLICATION_MIN, "Created tmp file '" << mFileName << "' for " << QEL_File::getUid(mFileName) << "."
                                                    << QEL_File::getGid(mFileName));
}

QEL_TemporaryFile::~QEL_TemporaryFile()
{
    try {
        // Closing comes before removal, so that nothing is still being written when the name goes.
        // After an earlier close this does nothing, but the removal below still takes place.
        mpFile.reset();
    } catch (...) {
        // The file's own destructor lets nothing out; this only guards reset.
    }
    QEL_TRACE(APPLICATION_MIN, "removeOnDelete = " << mRemoveOnDelete);
    if (mRemoveOnDelete) {
        QEL_TRACE(APPLICATION_MIN, "removing " << mFileName);
        korvane::platform::removeFile(mFileName.data());
    }
}

// A second object with the same name would remove the file while the first still relied on it.
QEL_TemporaryFile& QEL_TemporaryFile::operator=(const QEL_TemporaryFile& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// The line is that of the calling method, so the exception points to the write that came too late.
QEL_File& QEL_TemporaryFile::openFile(int32_t line)
{
    if (!mpFile) {
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
    }
    return *mpFile;
}

size_t QEL_TemporaryFile::write(const QEL_CString& text)
{
    return openFile(__LINE__).write(text);
}

size_t QEL_TemporaryFile::write(const QEL_WString& text)
{
    return openFile(__LINE__).write(text.toAscii());
}

void QEL_TemporaryFile::writeLine(const QEL_CString& text)
{
    QEL_File& file = openFile(__LINE__);
    file.write(text);
    file.write(QEL_CString("\n"));
}

void QEL_TemporaryFile::writeLine(const QEL_WString& text)
{
    writeLine(text.toAscii());
}

void QEL_TemporaryFile::close()
{
    // Closing twice is allowed; the second call finds nothing to do.
    if (mpFile) {
        // Released first, so that a failing close still leaves the object
        // closed.
        std::unique_ptr<QEL_File> file = std::move(mpFile);
        file->close();
    }
}
