/*
 * Builds the object description for a file session in two stages: it first confirms that the file
 * can be read, then lets the base class fill the description and replaces its file attributes. The
 * reported size comes from the data mover's record of the file, so that record is consulted for
 * each object created.
 */
#include "common/datamover/qel-trevlesessionfactory.h"

#include "common/datamover/qel-datamover.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-formathelpers.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-datafileio.h"

QEL_TrevleSessionFactory::QEL_TrevleSessionFactory(const std::shared_ptr<SessionPool>& pcPool,
                                                   const QEL_WString& function, uint32_t blockSize,
                                                   const QEL_WString& optionFile, bool performanceTrace,
                                                   const QEL_FakeMode& fakeMode, QEL_DataMover* pDataMover)
    : QEL_SessionFactory(pcPool, function, blockSize, optionFile, performanceTrace, fakeMode, true),
      mpDataMover(pDataMover)
{}

QEL_TrevleSessionFactory& QEL_TrevleSessionFactory::operator=(const QEL_TrevleSessionFactory& other)
{
    // Self-assignment is harmless and returns normally; assigning from a different factory is
    // reported as an illegal access.
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleSessionFactory::~QEL_TrevleSessionFactory() noexcept(false) = default;

VornObjectInfo QEL_TrevleSessionFactory::createObjectInfo(const QEL_DataKey& dataKey, int32_t blockSize,
                                                          int32_t compression, int32_t multiplexCount, int32_t index,
                                                          int64_t fileSize)
{
    QEL_TRACE(APPLICATION_MIN,
              "QEL_TrevleSessionFactory::createObjectInfo(QEL_DataKey & key, size_t blockSize, "
              "int cmpr, int mux, size_t index)");
    const QEL_WString fileName = dataKey.getFileName();
    const QEL_FakeMode& fakeMode = getFakeMode();
    // The check is skipped only when fake mode is enabled and its disk side does nothing. It comes
    // before the base call, so an unreadable file fails with VQM0032E, its name and the system's
    // error text before any description is built.
    if (!(fakeMode.isEnabled() && fakeMode.isDiskDoNothing())) {
        const QEL_CString name = fileName.toAscii();
        const int error = korvane::platform::checkReadAccess(name.data());
        if (error != 0) {
            throw QEL_Exception(QEL_MsgString(32, "VQM0032E", name.data(), qel_errno_text(error).data()));
        }
    }
    VornObjectInfo info =
        QEL_SimpleSessionFactory::createObjectInfo(dataKey, blockSize, compression, multiplexCount, index, fileSize);
    // The fileSize argument goes to the base class only; fl_size takes the recorded size instead.
    const int64_t reported = mpDataMover->getFileRecord(fileName).fileSize;
    // Cleared first, so no attribute set by the base class survives beside the two assigned below.
    info.mFileAttributes = FileAttributes{};
    info.mFileAttributes.fl_size = reported;
    info.mFileAttributes.readToEOS = 1;
    return info;
}

QEL_WString QEL_TrevleSessionFactory::getRawDevicePrefix()
{
    // With the escapes resolved this is \\.\, the Windows prefix for opening a device rather than
    // a file.
    return QEL_WString(u"\\\\.\\");
}
