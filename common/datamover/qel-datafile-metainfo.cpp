// The meta information of QEL_DataFile: the base, the backup variants and the
// restore variant with the choice of offsets and window.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/datamover/qel-datafile.h"
#include "common/pipeline/qel-fakecompressiondatablockallocator.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-datafileio.h"

namespace io = korvane::platform;

namespace {

[[noreturn]] void illegalState(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
}

[[noreturn]] void notOfKind(const QEL_DataFile& dataFile)
{
    const QEL_CString name = dataFile.getFileName().toAscii();
    throw QEL_IllegalParameterException(QEL_MsgString(4010, "VQM4010E", name.data()), dataFile.getFileName(),
                                        QEL_WString(u"ISREG"));
}

uint32_t typeOf(uint64_t mode)
{
    return static_cast<uint32_t>(mode) & io::kTypeMask;
}

bool diskSimulation(const QEL_FakeMode& fakeMode)
{
    return fakeMode.isEnabled() && fakeMode.isDiskDoNothing();
}

// A decimal value as the home platform's 32-bit conversion reads it: leading
// digits, anything else 0.
int64_t decimalValue(const QEL_CString& text)
{
    // strtol stops at the first character that is not a digit, so "512k" gives 512 and "abc" gives
    // 0. A leading sign is accepted, so "-8" gives -8.
    return static_cast<int32_t>(std::strtol(text.data(), nullptr, 10));
}

// Stored records come from the server: a size and offset that add up beyond
// 64 bits end at the largest offset instead of wrapping.
int64_t endOf(int64_t offset, int64_t size)
{
    int64_t end = 0;
    // A signed sum can overflow just when both values have the same sign, so the sign of offset
    // alone tells the direction: INT64_MAX plus 1 ends at INT64_MAX, INT64_MIN plus -1 at
    // INT64_MIN.
    if (__builtin_add_overflow(offset, size, &end)) {
        return offset > 0 ? INT64_MAX : INT64_MIN;
    }
    return end;
}

}  // namespace

// --- MetaInfo ---------------------------------------------------------------------

QEL_DataFile::MetaInfo::MetaInfo(bool backup) : mBackup(backup), mFileAttributes{}
{
    mFileAttributes.readToEOS = 1;
}

QEL_DataFile::MetaInfo::~MetaInfo() = default;

int64_t QEL_DataFile::MetaInfo::getFileStartOffset()
{
    return 0;
}

bool QEL_DataFile::MetaInfo::isFileReadToEOF()
{
    return true;
}

// The base class has no end to give, because isFileReadToEOF answers true. openForBackup calls
// this just when that answer is false, so a subclass that changes one has to override the other.
// getDataEndOffset and isReadToEOS are paired in the same way for restore.
int64_t QEL_DataFile::MetaInfo::getFileEndOffset()
{
    illegalState(__LINE__);
}

// In a backup a short read means the end of the source and is accepted at whatever offset it
// occurs. Without an override, a variant that is no backup treats it as an error.
bool QEL_DataFile::MetaInfo::isEOFAllowed(int64_t /*offset*/)
{
    return mBackup;
}

int64_t QEL_DataFile::MetaInfo::getDataStartOffset()
{
    return 0;
}

bool QEL_DataFile::MetaInfo::isReadToEOS()
{
    return true;
}

int64_t QEL_DataFile::MetaInfo::getDataEndOffset()
{
    illegalState(__LINE__);
}

bool QEL_DataFile::MetaInfo::isRegularTarget()
{
    return false;
}

bool QEL_DataFile::MetaInfo::isSeekSupported()
{
    return true;
}

void QEL_DataFile::MetaInfo::updateFileAttributes(FileAttributes& attributes, const FileStatus& /*status*/,
                                                  QEL_DataFile& /*dataFile*/)
{
    if (typeOf(attributes.fl_mode) != io::kTypeRegular) {
        throw QEL_IllegalParameterException(std::to_string(attributes.fl_mode).c_str(), "ISREG",
                                            QEL_sourceName(__FILE__), __LINE__);
    }
    setFileAttributes(attributes);
}

void QEL_DataFile::MetaInfo::setFileAttributes(const FileAttributes& attributes)
{
    mFileAttributes = attributes;
    QEL_TRACE(FILEIO_MIN, "mFileAttributes " << mFileAttributes);
}

QEL_OnlyPointer<QEL_DataFile::MetaInfo> QEL_DataFile::MetaInfo::createBackupMetaInfo(
    const QEL_FileInformationMessage::Info& record, const QEL_FakeMode& fakeMode)
{
    const bool simulated = diskSimulation(fakeMode);
    QEL_OnlyPointer<MetaInfo> pMetaInfo;
    // This test comes before the one for simulation, so plannerNumber 1 picks the pipe variant
    // even in fake mode. The raw branch without simulation ends in the exception that the
    // OracleRawBackup constructor throws.
    if (record.plannerNumber == 1) {
        pMetaInfo = new SapFifoBackup();
    } else if (record.plannerFlag) {
        if (simulated) {
            pMetaInfo = new FakeMetaInfo(record.fileSize);
        } else {
            pMetaInfo = new OracleRawBackup(record.fileSize);
        }
    } else if (simulated) {
        pMetaInfo = new FakeMetaInfo();
    } else {
        pMetaInfo = new SapRegularFileBackup();
    }
    if (simulated && fakeMode.getCompressionSetting() != 0) {
        // The rate is plannerValue over fileSize, so 250 of 1000 gives 0.25. A zero in either
        // falls back to 0.5, which also keeps the division away from a zero size.
        const double rate = record.plannerValue == 0 || record.fileSize == 0
                                ? 0.5
                                : static_cast<double>(record.plannerValue) / static_cast<double>(record.fileSize);
        pMetaInfo->getPropertyTable().insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
            new QEL_FakeCompressionDataBlockAllocator::Property(rate, fakeMode.getCompressionSetting())));
    }
    return pMetaInfo;
}

// Compares the stored device with the target's, lets QEL_USE_DATA_OFFSET overrule the verdict,
// then picks the offsets. The other environment variables are applied to the finished record, so
// they win over both outcomes.
QEL_OnlyPointer<QEL_DataFile::RestoreMetaInfo> QEL_DataFile::MetaInfo::createRestoreMetaInfo(
    const FileAttributes& stored, const FileStatus& target, QEL_DataFile& dataFile)
{
    const bool rawSource = stored.devType == 'O' && stored.devSubType == '|';
    // A record that names no device counts as changed even if the target matches it completely.
    // typeChanged is false in that case, so this start value decides.
    bool deviceChanged = stored.devType == 0 && stored.devSubType == 0;
    const uint32_t storedType = typeOf(stored.fl_mode);
    const uint32_t targetType = typeOf(target.status.mode);
    const bool typeChanged =
        storedType != targetType || stored.devType != target.devType || stored.devSubType != target.devSubType;
    if (typeChanged) {
        const bool namesNoDevice = stored.devType == 0 && stored.devSubType == 0;
        // No warning when the file types agree and the record merely lacks the device fields. The
        // device still counts as changed.
        if (!(storedType == targetType && namesNoDevice)) {
            const QEL_CString name = dataFile.getFileName().toAscii();
            QEL_DefaultLog::warning(QEL_MsgString(
                4011, "VQM4011W", static_cast<int32_t>(storedType), static_cast<int32_t>(stored.devType),
                static_cast<int32_t>(stored.devSubType), static_cast<int32_t>(targetType),
                static_cast<int32_t>(target.devType), static_cast<int32_t>(target.devSubType), name.data()));
        }
        deviceChanged = true;
    }
    if (QEL_System::isEnvSet("QEL_USE_DATA_OFFSET")) {
        const QEL_CString value = QEL_System::getenv("QEL_USE_DATA_OFFSET");
        QEL_TRACE(FILEIO_MIN, "QEL_USE_DATA_OFFSET=" << value.data());
        if (value == "YES") {
            deviceChanged = true;
        } else if (value == "NO") {
            deviceChanged = false;
        }
    }
    const bool regularTarget = targetType == io::kTypeRegular;
    QEL_OnlyPointer<RestoreMetaInfo> pMetaInfo;
    if (deviceChanged) {
        QEL_TRACE(FILEIO_MIN, "device type changed or unrecognized");
        // The source's header is left out on a different device: writing starts at file offset 0
        // and the first dataOffset bytes of the stream are dropped. With dataOffset 8192, stream
        // byte 8192 becomes file byte 0.
        pMetaInfo = new RestoreMetaInfo(0, stored.dataOffset, stored.readToEOS == 1, regularTarget, false);
    } else {
        QEL_TRACE(FILEIO_MIN, "restore to same device type");
        // Both offsets are the target's osHeader, so stream and file positions stay equal and that
        // much of the target is not written. With osHeader 8192, stream byte 8192 lands at file
        // offset 8192.
        pMetaInfo = new RestoreMetaInfo(target.osHeader, target.osHeader, true, regularTarget, rawSource);
    }
    RestoreMetaInfo& info = *pMetaInfo;
    // The stored record has to be in place, since getDataEndOffset and isEOFAllowed calculate from
    // its size, and restoreFileAttributes later takes mode and times from it.
    info.setFileAttributes(stored);
    QEL_TRACE(FILEIO_MIN, "mFileStartOffset=" << info.mFileStartOffset << ", mDataStartOffset=" << info.mDataStartOffset
                                              << ", mReadToEOS=" << info.mReadToEOS);
    if (QEL_System::isEnvSet("QEL_USE_FLSIZE")) {
        // NO means that the stream is written to its end whatever the stored size; another value
        // limits the writing to fl_size bytes.
        info.mReadToEOS = QEL_System::getenv("QEL_USE_FLSIZE") == "NO";
        QEL_TRACE(FILEIO_MIN, "mReadToEOS=" << info.mReadToEOS);
    }
    if (QEL_System::isEnvSet("QEL_DATA_OFFSET")) {
        info.mDataStartOffset = decimalValue(QEL_System::getenv("QEL_DATA_OFFSET"));
        QEL_TRACE(FILEIO_MIN, "mDataStartOffset=" << info.mDataStartOffset);
    }
    if (QEL_System::isEnvSet("QEL_FILE_OFFSET")) {
        info.mFileStartOffset = decimalValue(QEL_System::getenv("QEL_FILE_OFFSET"));
        QEL_TRACE(FILEIO_MIN, "mFileStartOffset=" << info.mFileStartOffset);
    }
    return pMetaInfo;
}

// --- Backup variants --------------------------------------------------------------

QEL_DataFile::SapRegularFileBackup::SapRegularFileBackup() : MetaInfo(true) {}

void QEL_DataFile::SapRegularFileBackup::updateFileAttributes(FileAttributes& attributes, const FileStatus& /*status*/,
                                                              QEL_DataFile& dataFile)
{
    if (typeOf(attributes.fl_mode) != io::kTypeRegular) {
        notOfKind(dataFile);
    }
    setFileAttributes(attributes);
}

QEL_DataFile::SapFifoBackup::SapFifoBackup() : MetaInfo(true) {}

// fl_size is cleared in the caller's record too, as that is passed by reference. openForBackup
// refills the record after the open, so the second call has to clear it again.
void QEL_DataFile::SapFifoBackup::updateFileAttributes(FileAttributes& attributes, const FileStatus& /*status*/,
                                                       QEL_DataFile& dataFile)
{
    if (typeOf(attributes.fl_mode) != io::kTypeFifo) {
        notOfKind(dataFile);
    }
    // A pipe has no size of its own; the stream is what was read.
    attributes.fl_size = 0;
    setFileAttributes(attributes);
}

QEL_DataFile::FakeMetaInfo::FakeMetaInfo() : mReadToEnd(true), mSize(0) {}

QEL_DataFile::FakeMetaInfo::FakeMetaInfo(int64_t size) : mReadToEnd(false), mSize(size) {}

// The size from the status replaces the one given to the constructor, so a variant built without a
// size also becomes bounded once openForBackup has looked at the file.
void QEL_DataFile::FakeMetaInfo::updateFileAttributes(FileAttributes& attributes, const FileStatus& status,
                                                      QEL_DataFile& dataFile)
{
    mSize = status.status.size;
    mReadToEnd = false;
    SapRegularFileBackup::updateFileAttributes(attributes, status, dataFile);
}

QEL_DataFile::OracleRawBackup::OracleRawBackup(int64_t /*rawLength*/) : MetaInfo(true)
{
    throw QEL_InstantiationException(QEL_MsgString(9205, "VQM9205E",
                                                   QEL_WString(u"no raw device support on Linux").data(),
                                                   QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

// --- RestoreMetaInfo --------------------------------------------------------------

QEL_DataFile::RestoreMetaInfo::RestoreMetaInfo(int64_t fileStartOffset, int64_t dataStartOffset, bool readToEOS,
                                               bool regularTarget, bool rawSource)
    : MetaInfo(false),
      mFileStartOffset(fileStartOffset),
      mDataStartOffset(dataStartOffset),
      mReadToEOS(readToEOS),
      mRegularTarget(regularTarget),
      mRawSource(rawSource)
{}

int64_t QEL_DataFile::RestoreMetaInfo::getDataEndOffset()
{
    // A size of 1000 and a data start of 8192 give 9192; openForRestore subtracts the start again
    // and gets 1000 bytes to write. A negative size puts the end before the start, which it
    // rejects.
    return endOf(mFileAttributes.fl_size, mDataStartOffset);
}

bool QEL_DataFile::RestoreMetaInfo::isEOFAllowed(int64_t offset)
{
    // A short write is accepted just for a source recorded as a character device, and then from
    // the point where header and contents are out: dataOffset 8192 and size 1000 allow it from
    // offset 9192 on.
    return typeOf(mFileAttributes.fl_mode) == io::kTypeCharacter &&
           offset >= endOf(mFileAttributes.dataOffset, mFileAttributes.fl_size);
}
